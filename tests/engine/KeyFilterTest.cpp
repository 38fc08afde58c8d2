/*
 * Exercises KeyFilter, a low-pass and a high-pass section run one after the other, through its
 * public fields and filterSample. The tests cover construction defaults, the mapping from
 * parameter value to cutoff, switching sections out at the range ends, what happens to the
 * histories across cutoff and rate changes, frequency response measured with sines, and recovery
 * from non-finite or oversized samples. makeFilter builds each filter by setting the sample rate
 * before the two cutoffs. measuredGainDb takes its filter by value, so each measurement starts
 * from the caller's state and leaves that state unchanged.
 */
#include "engine/KeyFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kestrune {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Cutoffs are given as parameter values, not hertz; the rate is set first so the coefficients
// built by setCutoff use the intended rate.
KeyFilter makeFilter(float lowPassValue, float highPassValue, float rate = 44100.0f) {
    KeyFilter filter;
    filter.setSampleRate(rate);
    filter.setCutoff(KeyFilter::kLowPass, lowPassValue);
    filter.setCutoff(KeyFilter::kHighPass, highPassValue);
    return filter;
}

// Steady-state gain in dB for a sine of the given frequency.
double measuredGainDb(KeyFilter filter, double hertz, double rate) {
    // The first 20000 samples let the start-up transient die out, and only the next 20000 are
    // summed, so the power ratio is the steady-state gain. For example, a section that passes the
    // sine at 1/sqrt(2) of its amplitude gives a ratio of 0.5 and 10*log10(0.5) = -3.01 dB.
    const int settle = 20000;
    const int measure = 20000;
    double inputPower = 0.0;
    double outputPower = 0.0;
    for (int n = 0; n < settle + measure; ++n) {
        // The phase is computed in double from n, so the test sine does not drift over the 40000
        // samples.
        const float x = static_cast<float>(0.5 * std::sin(2.0 * kPi * hertz * n / rate));
        const float y = filter.filterSample(x);
        if (n >= settle) {
            inputPower += static_cast<double>(x) * x;
            outputPower += static_cast<double>(y) * y;
        }
    }
    // A ratio of summed powers ignores the phase shift the filter adds, which a sample-by-sample
    // comparison would not.
    return 10.0 * std::log10(outputPower / inputPower);
}

// A default-constructed filter already has non-zero b0 in both coefficient sets, so it can filter
// before any setter is called.
TEST(KeyFilter, ConstructionRunsBothSectionsAtTheirDefaultCutoffs) {
    KeyFilter filter;
    EXPECT_TRUE(filter.lowPassEnabled);
    EXPECT_TRUE(filter.highPassEnabled);
    EXPECT_EQ(filter.lowPassCutoff, 15000.0f);
    EXPECT_EQ(filter.highPassCutoff, 200.0f);
    EXPECT_EQ(filter.quality, 0.707f);
    EXPECT_NE(filter.lowPassCoefficients[KeyFilter::kB0], 0.0f);
    EXPECT_NE(filter.highPassCoefficients[KeyFilter::kB0], 0.0f);
}

TEST(KeyFilter, InitProgramCutoffsRunBothSections) {
    const KeyFilter filter = makeFilter(0.9f, 0.05f);
    EXPECT_TRUE(filter.lowPassEnabled);
    EXPECT_TRUE(filter.highPassEnabled);
    // These pin the parameter-to-hertz mapping at the two values makeFilter receives here, to
    // within half a hertz and a hundredth of a hertz.
    EXPECT_NEAR(filter.lowPassCutoff, 12039.5f, 0.5f);
    EXPECT_NEAR(filter.highPassCutoff, 28.15f, 0.01f);
}

// A low-pass value of 1 and a high-pass value of 0 disable both sections, so filterSample returns
// normal samples unchanged, 1e-30 included. Subnormals of either sign are flushed to +0.
TEST(KeyFilter, RangeEndsSwitchTheSectionsOut) {
    KeyFilter filter = makeFilter(1.0f, 0.0f);
    EXPECT_FALSE(filter.lowPassEnabled);
    EXPECT_FALSE(filter.highPassEnabled);
    const float samples[] = {0.25f, -1.0f, 3.5f, 1e-30f};
    for (float x : samples) {
        EXPECT_EQ(filter.filterSample(x), x);
    }
    // Subnormal inputs come out as +0.
    const float subnormal = std::numeric_limits<float>::denorm_min() * 5.0f;
    EXPECT_EQ(std::signbit(filter.filterSample(-subnormal)), false);
    EXPECT_EQ(filter.filterSample(subnormal), 0.0f);
}

TEST(KeyFilter, JustBelowTheTopTheLowPassStaysIn) {
    // 0.999 is close to the top of the range but must not count as its end; the low-pass stays in
    // at about 19901 Hz.
    const KeyFilter filter = makeFilter(0.999f, 0.05f);
    EXPECT_TRUE(filter.lowPassEnabled);
    EXPECT_NEAR(filter.lowPassCutoff, 19901.0f, 1.0f);
}

TEST(KeyFilter, SwitchingTheHighPassOutKeepsTheLowPassHistory) {
    KeyFilter filter = makeFilter(0.9f, 0.05f);
    // 100 samples of a sine leave both histories non-zero (the ASSERT checks the high-pass output
    // state). Then only the switched-out section's history is zeroed, and the low-pass carries on
    // from where it was.
    for (int n = 0; n < 100; ++n) {
        filter.filterSample(static_cast<float>(std::sin(0.1 * n)));
    }
    const auto lowPassBefore = filter.lowPassHistory;
    ASSERT_NE(filter.highPassHistory[KeyFilter::kY1], 0.0f);
    filter.setCutoff(KeyFilter::kHighPass, 0.0f);
    EXPECT_EQ(filter.lowPassHistory, lowPassBefore);
    for (float value : filter.highPassHistory) {
        EXPECT_EQ(value, 0.0f);
    }
    EXPECT_TRUE(filter.lowPassEnabled);
    EXPECT_FALSE(filter.highPassEnabled);
}

TEST(KeyFilter, SampleRateChangeKeepsHistories) {
    KeyFilter filter = makeFilter(0.9f, 0.05f);
    for (int n = 0; n < 100; ++n) {
        filter.filterSample(static_cast<float>(std::sin(0.1 * n)));
    }
    const auto lowPassHistory = filter.lowPassHistory;
    const auto highPassHistory = filter.highPassHistory;
    const auto lowPassCoefficients = filter.lowPassCoefficients;
    // A rate change recomputes the coefficients (the low-pass set differs) but keeps both
    // histories and both enabled flags, so the signal continues without a reset.
    filter.setSampleRate(48000.0f);
    EXPECT_EQ(filter.lowPassHistory, lowPassHistory);
    EXPECT_EQ(filter.highPassHistory, highPassHistory);
    EXPECT_NE(filter.lowPassCoefficients, lowPassCoefficients);
    EXPECT_TRUE(filter.lowPassEnabled);
    EXPECT_TRUE(filter.highPassEnabled);
}

// The section not under test gets its off value (high-pass 0 or low-pass 1), so the gain measured
// at the cutoff comes from one section alone.
struct ResponseCase {
    const char* name;
    float lowPassValue;
    float highPassValue;
    bool atLowPassCutoff; // otherwise at the high-pass cutoff
};

class KeyFilterResponse : public ::testing::TestWithParam<ResponseCase> {};

// Both sections are Butterworth-like (Q 0.707): about -3 dB at the cutoff.
TEST_P(KeyFilterResponse, IsAboutMinusThreeDecibelsAtTheCutoff) {
    const ResponseCase& c = GetParam();
    const KeyFilter filter = makeFilter(c.lowPassValue, c.highPassValue);
    // The test sine runs at the cutoff the filter itself computed, so this checks the section
    // design, not the value mapping.
    const double cutoff = c.atLowPassCutoff ? filter.lowPassCutoff : filter.highPassCutoff;
    EXPECT_NEAR(measuredGainDb(filter, cutoff, 44100.0), -3.01, 0.1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Sections, KeyFilterResponse,
                         ::testing::Values(ResponseCase{"lowPass 0.9", 0.9f, 0.0f, true},
                                           ResponseCase{"lowPass 0.5", 0.5f, 0.0f, true},
                                           ResponseCase{"highPass 0.25", 1.0f, 0.25f, false},
                                           ResponseCase{"highPass 0.5", 1.0f, 0.5f, false}));

TEST(KeyFilter, PassbandBetweenTheCutoffsIsFlat) {
    // With 0.9 and 0.05 the cutoffs sit near 12040 Hz and 28 Hz (see the init-program test), so
    // 1000 Hz is far from both and the gain must be within 0.05 dB of 0.
    const KeyFilter filter = makeFilter(0.9f, 0.05f);
    EXPECT_NEAR(measuredGainDb(filter, 1000.0, 44100.0), 0.0, 0.05);
}

// Below 44100 Hz high parameter values put the cutoffs at or above half the sample rate; the
// sections are then designed just below it and stay stable.
TEST(KeyFilter, CutoffsAboveHalfTheSampleRateStayStable) {
    const float rates[] = {8000.0f, 22050.0f, 32000.0f, 40000.0f};
    for (float rate : rates) {
        KeyFilter filter = makeFilter(0.999f, 0.99f, rate);
        ASSERT_TRUE(filter.lowPassEnabled);
        ASSERT_TRUE(filter.highPassEnabled);
        // The fixed seed makes the noise repeatable. 200000 samples with peaks up to 1 pass
        // through both sections; an unstable section would grow without bound, so a peak under 10
        // shows stability.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        float largest = 0.0f;
        for (int n = 0; n < 200000; ++n) {
            largest = std::max(largest, std::fabs(filter.filterSample(noise(random))));
        }
        EXPECT_LT(largest, 10.0f) << "at " << rate << " Hz";
        // The clamped low-pass alone still passes the low range.
        EXPECT_NEAR(measuredGainDb(makeFilter(0.999f, 0.0f, rate), 100.0, rate), 0.0, 0.1)
            << "at " << rate << " Hz";
    }
}

struct BadSampleCase {
    const char* name;
    float value;
};

class KeyFilterBadSample : public ::testing::TestWithParam<BadSampleCase> {};

// A bad sample gives 0 and clears the section it broke; once the input is sane again the output
// converges to what a filter that had seen silence there gives (up to the rounding noise of
// two float32 filters that started from different states).
TEST_P(KeyFilterBadSample, DoesNotPoisonTheHistory) {
    // reference is copied before any sample is run, so both filters start from the same state.
    // During n = 1000..1002 the reference gets 0 where filter gets the bad value.
    KeyFilter filter = makeFilter(0.9f, 0.05f);
    KeyFilter reference = filter;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int n = 0; n < 20000; ++n) {
        const float x = noise(random);
        const bool bad = n >= 1000 && n < 1003;
        const float y = filter.filterSample(bad ? GetParam().value : x);
        const float expected = reference.filterSample(bad ? 0.0f : x);
        // Every output must be finite, including the three bad samples themselves.
        ASSERT_TRUE(std::isfinite(y)) << GetParam().name << " at " << n;
        // By n = 15000 the difference left by the cleared section has decayed, so outputs must
        // agree to within 1e-4.
        if (n > 15000) {
            ASSERT_NEAR(y, expected, 1e-4f) << GetParam().name << " at " << n;
        }
    }
}

// 1000000.0625f is the next float above 1e6 (float spacing there is 1/16), so that case checks a
// magnitude only just past the limit.
INSTANTIATE_TEST_SUITE_P(
    Values, KeyFilterBadSample,
    ::testing::Values(BadSampleCase{"NaN", std::numeric_limits<float>::quiet_NaN()},
                      BadSampleCase{"inf", std::numeric_limits<float>::infinity()},
                      BadSampleCase{"-inf", -std::numeric_limits<float>::infinity()},
                      BadSampleCase{"1e30", 1e30f}, BadSampleCase{"-2e6", -2e6f},
                      BadSampleCase{"just beyond 1e6", 1000000.0625f}));

// The largest finite samples overflow the sections; they restart from silence instead of keeping
// an infinity, and the ringing of what did fit decays like any signal.
TEST(KeyFilter, OverflowingInputStaysFiniteAndDecays) {
    // Three samples of float max overflow inside the section arithmetic. The 200000 zeros that
    // follow must all give finite output, and the final sample under 1e-6 shows the ringing has
    // decayed.
    KeyFilter filter = makeFilter(0.9f, 0.05f);
    const float huge = std::numeric_limits<float>::max();
    for (int n = 0; n < 200000; ++n) {
        const float y = filter.filterSample(n < 3 ? huge : 0.0f);
        ASSERT_TRUE(std::isfinite(y)) << "at " << n;
    }
    EXPECT_LT(std::fabs(filter.filterSample(0.0f)), 1e-6f);
}

} // namespace
} // namespace kestrune
