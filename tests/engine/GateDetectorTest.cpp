/*
 * Unit tests pin down GateDetector's per-sample behaviour and the gain helpers it feeds. Hold and
 * release timing are checked through envelopeStep, the full key path through gateStep, and the
 * static curve through kneeExcess. The results then go into gateGain and duckGain, as the effect
 * would use them. Settings are applied with setHold, setRelease, setAttack and setThreshold before
 * stepping. Several tests read or seed public fields such as holdCount, shortReleaseFactor and
 * envelope between steps. Expected values assume a sample step of 1/44100 rounded to float.
 */
#include "engine/GateDetector.h"
#include "engine/ValueMappings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrune {
namespace {

// The step is rounded through float, and the expected hold count of 4411 depends on that: 4410 *
// kDt still falls below 0.1 s.
constexpr double kDt = static_cast<float>(1.0 / 44100.0);

TEST(GateDetector, SilenceAfterConstructionStaysClosed) {
    GateDetector detector;
    for (int n = 0; n < 1000; ++n) {
        const float excess = detector.gateStep(0.0f, 0.0f);
        EXPECT_EQ(excess, 0.0f);
        // An excess of 0 with range 0 gives gain 0, so the gate is fully closed.
        EXPECT_EQ(gateGain(excess, detector.threshold, 0.0f, 0.0f), 0.0f);
    }
    EXPECT_EQ(detector.envelope, 0.0f);
    GateDetector ducker;
    for (int n = 0; n < 1000; ++n) {
        // In silence the duck value is 1, which duckGain leaves at 1 whatever the range.
        EXPECT_EQ(duckGain(ducker.duckStep(0.0f, 0.0f), 0.25f), 1.0f);
    }
}

TEST(GateDetector, ImpulseHoldsThenReleasesExponentially) {
    GateDetector detector;
    detector.setHold(0.1f);
    detector.setRelease(0.1f);
    // The release curve below is compared against 0.5 * exp(-n * kDt / tau).
    const double tau = releaseSecondsFromValue(0.1f);

    // A rise returns the new level at once, with no smoothing in envelopeStep.
    EXPECT_EQ(detector.envelopeStep(0.5f), 0.5f);
    // 4410 * dt is still below 0.1 s: hold counts 0 .. 4410, 4411 samples.
    for (int n = 0; n < 4411; ++n) {
        ASSERT_EQ(detector.envelopeStep(0.0f), 0.5f) << "hold sample " << n;
    }
    // The count stops at 4411 once the hold has run out.
    EXPECT_EQ(detector.holdCount, 4411u);
    for (int n = 0; n < 20000; ++n) {
        // At n = 0 the factor is exp(0) = 1, so the first release sample still equals the peak and
        // decay starts one sample later.
        const double expected = 0.5 * std::exp(-n * kDt / tau);
        ASSERT_NEAR(detector.envelopeStep(0.0f), expected, expected * 1e-6) << "release " << n;
    }
}

TEST(GateDetector, ReleaseFreezesAfterTenSeconds) {
    GateDetector detector;
    detector.setHold(0.0f);
    detector.setRelease(1.0f); // tau = 2 s
    detector.envelopeStep(1.0f);
    float last = 0.0f;
    for (int n = 0; n <= 441000; ++n) {
        last = detector.envelopeStep(0.0f);
    }
    // The 441001 silent steps span about 10 s, so the result is exp(-10 s / 2 s) = exp(-5), about
    // 0.0067.
    EXPECT_NEAR(last, std::exp(-5.0), 1e-6);
    // Once frozen, further silence leaves the value unchanged bit for bit.
    for (int n = 0; n < 50000; ++n) {
        ASSERT_EQ(detector.envelopeStep(0.0f), last);
    }
    // The next rise starts a new release from its own peak.
    EXPECT_EQ(detector.envelopeStep(0.01f), 0.01f);
    // With hold 0, the first step after a rise still returns the peak.
    EXPECT_EQ(detector.envelopeStep(0.0f), 0.01f);
    EXPECT_LT(detector.envelopeStep(0.0f), 0.01f);
}

TEST(GateDetector, EqualLevelIsNoRise) {
    GateDetector plain;
    GateDetector touched;
    for (GateDetector* d : {&plain, &touched}) {
        d->setHold(0.01f);
        d->setRelease(0.1f);
        d->envelopeStep(0.5f);
    }
    for (int n = 0; n < 3000; ++n) {
        const float a = plain.envelopeStep(0.0f);
        // The touched detector sees its own envelope again every 100 samples, in hold and in
        // the release: neither restarts.
        const float level = (n % 100 == 99) ? touched.envelope.load() : 0.0f;
        const float b = touched.envelopeStep(level);
        ASSERT_EQ(a, b) << "sample " << n;
    }
}

TEST(GateDetector, AttackSetsTheSmootherCutoff) {
    GateDetector detector;
    detector.setAttack(0.0f);
    // Attack 0 gives a 20000 Hz cutoff, which is copied into the smoother.
    EXPECT_EQ(detector.attackCutoff, 20000.0f);
    EXPECT_EQ(detector.smoother.cutoff, 20000.0f);
    detector.setAttack(1.0f);
    EXPECT_NEAR(detector.attackCutoff, 9.995f, 0.001f);
}

struct KneeCase {
    double position; // in units of T
    double excess;   // in units of T
};

TEST(GateDetector, KneeExcessFollowsTheQuadraticKnee) {
    // The cases trace (x - 0.3T)^2 / (2.8T) from 0.3T to 1.7T, then x - T beyond. For example,
    // 1.0T gives 0.49 / 2.8 = 0.175.
    const KneeCase cases[] = {{0.0, 0.0}, {0.29, 0.0}, {0.3, 0.0},  {1.0, 0.175},
                              {1.7, 0.7}, {2.0, 1.0},  {10.0, 9.0}, {0.65, 0.35 * 0.35 / 2.8}};
    for (float value : {0.0f, 0.05f, 0.5f, 0.9f}) {
        GateDetector detector;
        detector.setThreshold(value);
        // threshold holds the mapped gain, not the 0..1 value.
        const double t = detector.threshold;
        for (const KneeCase& c : cases) {
            const float x = static_cast<float>(c.position * t);
            EXPECT_NEAR(detector.kneeExcess(x), c.excess * t, 2e-6 * t)
                << "at " << c.position << " T, threshold value " << value;
        }
        // Zero up to the float32 rounding of the knee coefficients.
        EXPECT_NEAR(detector.kneeExcess(detector.kneeLow), 0.0, 2e-7 * t);
        // A NaN level yields no excess.
        EXPECT_EQ(detector.kneeExcess(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    }
}

struct ShortReleaseCase {
    float peak;
    float factorBefore;
    float factorAfter;
};

TEST(GateDetector, ShortReleaseFactorFollowsThePeak) {
    // Each case seeds the factor and then applies one rise to the peak. The listed result is what
    // that rise leaves in the factor.
    const ShortReleaseCase cases[] = {
        {0.01f, 1.0f, 1.396f}, // quiet peaks release slowest
        {1.0f, 1.2f, 1.0f},    // full scale: 0.003 s
        {2.0f, 1.0f, 0.6f},    // above full scale the factor falls below 1 ...
        {0.5f, 0.6f, 1.0f},    // ... and the next rise resets it
        {5.0f, 1.0f, 0.01f},   // never below 0.01
    };
    for (const ShortReleaseCase& c : cases) {
        GateDetector detector;
        detector.setRelease(0.0f);
        detector.shortReleaseFactor = c.factorBefore;
        detector.envelopeStep(c.peak);
        EXPECT_NEAR(detector.shortReleaseFactor, c.factorAfter, 1e-6) << "peak " << c.peak;
    }
}

TEST(GateDetector, ShortReleaseScalesTheTimeConstant) {
    GateDetector detector;
    detector.setHold(0.0f);
    detector.setRelease(0.0f);
    detector.envelopeStep(1.0f); // factor 1.0: tau = 0.003 s
    detector.envelopeStep(0.0f);
    // Factor 1 gives tau 0.003 s. Step 144 is release sample 0, and the step at 149 is sample 100:
    // exp(-0.00227 / 0.003), about 0.47.
    const double expected = std::exp(-100 * kDt / 0.003);
    for (int n = 1; n < 100; ++n) {
        detector.envelopeStep(0.0f);
    }
    EXPECT_NEAR(detector.envelopeStep(0.0f), expected, expected * 1e-5);

    // A normal release value ignores the factor.
    GateDetector normal;
    normal.setHold(0.0f);
    normal.setRelease(1e-6f);
    normal.shortReleaseFactor = 0.5f;
    // A release of 1e-6 is not 0, so the time constant comes from releaseSecondsFromValue and the
    // 0.5 factor has no effect.
    EXPECT_NEAR(normal.releaseTimeConstant(), releaseSecondsFromValue(1e-6f), 1e-12);
}

TEST(GateGain, GateCurvePoints) {
    const double t = thresholdGainFromValue(0.5f);
    GateDetector detector;
    detector.setThreshold(0.5f);
    auto gainAt = [&](double position, float expand, float range) {
        const float s = static_cast<float>(position * t);
        return gateGain(detector.kneeExcess(s), detector.threshold, expand, range);
    };
    // Range 0, no expansion: closed below 0.3T, 0.7 at 1.7T, open from 2T on.
    EXPECT_EQ(gainAt(0.1, 0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(gainAt(0.3, 0.0f, 0.0f), 0.0f, 1e-6f);
    // An excess of 0.7T divided by T gives 0.7.
    EXPECT_NEAR(gainAt(1.7, 0.0f, 0.0f), 0.7f, 1e-5f);
    EXPECT_NEAR(gainAt(2.0, 0.0f, 0.0f), 1.0f, 1e-5f);
    EXPECT_EQ(gainAt(20.0, 0.0f, 0.0f), 1.0f);
    // Range 0.5: the floor is 0.5, the gate still opens fully at 2T.
    EXPECT_EQ(gainAt(0.01, 0.0f, 0.5f), 0.5f);
    EXPECT_NEAR(gainAt(2.0, 0.0f, 0.5f), 1.0f, 1e-5f);
    // Range 1: never below 1.
    for (double position : {0.0, 0.5, 1.0, 1.7, 2.0, 5.0}) {
        EXPECT_GE(gainAt(position, 0.0f, 1.0f), 1.0f - 1e-6f) << position;
    }
}

TEST(GateGain, UpwardExpansionReachesAlmostThreeTimesAtFullScale) {
    GateDetector detector;
    detector.setThreshold(0.0f);
    const float expand = ratioFromValue(0.2626f);
    const float gain = gateGain(detector.kneeExcess(1.0f), detector.threshold, expand, 0.0f);
    const double r = 1.0 / detector.threshold;
    // With r = 1/T, full scale gives 1 + expand * (r - 2) / (r - 1). This comes to about 2.998 for
    // the expand mapped from 0.2626.
    EXPECT_NEAR(gain, 1.0 + expand * (r - 2.0) / (r - 1.0), 1e-5);
    EXPECT_NEAR(gain, 2.998f, 0.001f);
}

// At the top threshold (T = 1.0) the expansion slope would divide by zero for envelopes of 2.0
// and more; the gain stays at 1 there instead.
TEST(GateGain, TopThresholdKeepsTheGainFinite) {
    GateDetector detector;
    detector.setThreshold(1.0f);
    // A threshold value of 1 maps to a gain of exactly 1.
    ASSERT_EQ(detector.threshold, 1.0f);
    for (float s : {1.9f, 2.0f, 2.5f, 100.0f}) {
        // An expansion of 29 at T = 1 must still yield a finite gain of at most 1.
        const float gain = gateGain(detector.kneeExcess(s), detector.threshold, 29.0f, 0.0f);
        EXPECT_TRUE(std::isfinite(gain)) << s;
        EXPECT_LE(gain, 1.0f) << s;
    }
    EXPECT_EQ(gateGain(detector.kneeExcess(2.0f), 1.0f, 0.0f, 0.0f), 1.0f);
}

TEST(DuckGain, OpenWhileQuietFloorWhileLoud) {
    for (float range : {0.0f, 0.3f, 1.0f}) {
        EXPECT_EQ(duckGain(1.0f, range), 1.0f);
    }
    GateDetector detector;
    detector.setThreshold(0.5f);
    const double t = detector.threshold;
    // Far above the threshold the duck value approaches T / s.
    const double s = 100.0 * t;
    // Far above the threshold the excess is about s - T, so the duck value T / (excess + T) is
    // about T / s = 0.01.
    const double duck = t / (detector.kneeExcess(static_cast<float>(s)) + t);
    EXPECT_NEAR(duck, t / s, 1e-6);
    // duckGain blends range + (1 - range) * duck, here 0.25 + 0.75 * 0.01.
    EXPECT_NEAR(duckGain(static_cast<float>(duck), 0.25f), 0.25 + 0.75 * duck, 1e-6);
}

TEST(GateDetector, NonFiniteKeySamplesDoNotRaiseTheEnvelope) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // keyLevel takes the larger magnitude of the two samples it accepts. Non-finite samples count
    // as 0, so a NaN paired with -0.25 gives 0.25.
    EXPECT_EQ(keyLevel(nan, -0.25f), 0.25f);
    EXPECT_EQ(keyLevel(0.25f, -inf), 0.25f);
    EXPECT_EQ(keyLevel(inf, nan), 0.0f);
    // Magnitudes beyond 1e6 (+120 dBFS) count as silence too; 1e6 itself is a level.
    EXPECT_EQ(keyLevel(-1e6f, 0.25f), 1e6f);
    // One float step above 1e6 is already dropped.
    EXPECT_EQ(keyLevel(std::nextafter(1e6f, inf), -0.25f), 0.25f);
    EXPECT_EQ(keyLevel(1e30f, -1e20f), 0.0f);

    GateDetector detector;
    GateDetector reference;
    for (int n = 0; n < 5000; ++n) {
        const float x = (n % 500 == 0) ? 0.5f : 0.0f;
        const bool bad = n % 700 == 350;
        // The bad samples fall at n = 350, 1050 and so on up to 4550, and none of these is a
        // multiple of 500. The reference's 0 therefore equals x there.
        const float a = detector.gateStep(bad ? inf : x, bad ? nan : x);
        const float b = reference.gateStep(bad ? 0.0f : x, bad ? 0.0f : x);
        ASSERT_EQ(a, b) << "sample " << n;
    }
}

TEST(GateDetector, ResetClearsTheEnvelopeButNotTheHoldCountOrFactor) {
    GateDetector detector;
    detector.setRelease(0.0f);
    detector.setHold(0.1f);
    // A level of 2 with release 0 sets the factor to 0.6, as in the short-release cases.
    detector.gateStep(2.0f, 0.0f);
    // One silent step counts one hold sample.
    detector.gateStep(0.0f, 0.0f);
    detector.reset();
    EXPECT_EQ(detector.envelope, 0.0f);
    EXPECT_EQ(detector.heldLevel, 0.0f);
    EXPECT_EQ(detector.releaseCount, 0u);
    EXPECT_EQ(detector.smoother.lastInput, 0.0f);
    EXPECT_EQ(detector.smoother.lastOutput, 0.0f);
    // reset leaves the hold count at 1 and the factor at 0.6.
    EXPECT_EQ(detector.holdCount, 1u);
    EXPECT_NEAR(detector.shortReleaseFactor, 0.6f, 1e-6f);
}

} // namespace
} // namespace kestrune
