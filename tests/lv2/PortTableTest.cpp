// The LV2 ports' unit mappings: programs survive the trip through the ports bit for bit, the
// scales agree with the engine's own mappings, the ends of every range are the ends of the
// normalised range, and the trip of any value is measured against a stated bound.
#include "lv2/PortTable.h"
#include "engine/GateProgram.h"
#include "engine/ValueMappings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace kestrune::lv2 {
namespace {

std::int64_t orderedBits(float x) {
    std::int32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits < 0 ? -static_cast<std::int64_t>(bits & 0x7fffffff) : bits;
}

// Distance in float32 steps.
std::int64_t ulpDistance(float a, float b) {
    const std::int64_t d = orderedBits(a) - orderedBits(b);
    return d < 0 ? -d : d;
}

TEST(Lv2PortTable, EveryProgramValueComesBackExactlyFromItsPortValue) {
    for (const GateProgram& program : makeFactoryPrograms()) {
        for (int s = 0; s < kSettingCount; ++s) {
            const float value = program.values[kSettings[s].engineIndex];
            const float port = portValueFor(s, value);
            EXPECT_EQ(valueFromUnit(s, port), value)
                << program.name.data() << " " << kSettings[s].symbol << " port " << port;
            EXPECT_GE(port, portMinimum(s));
            EXPECT_LE(port, portMaximum(s));
        }
    }
}

TEST(Lv2PortTable, DefaultsAreTheInitProgramAndRangesTheMappingsAtZeroAndOne) {
    struct Expected {
        const char* symbol;
        float minimum, maximum, defaultValue;
    };
    // The values people read: the design's mappings of 0, 1 and the "init" program.
    const Expected table[] = {
        {"threshold", -60.0f, 0.0f, -57.0f},  {"attack", 0.05f, 100.05f, 0.05f},
        {"hold", 0.0f, 1000.0f, 10.0f},       {"release", 3.0f, 2000.0f, 202.7f},
        {"ratio", 1.0f, 30.0f, 1.0f},         {"range", kRangeFloorDb, 0.0f, kRangeFloorDb},
        {"key_listen", 0.0f, 1.0f, 0.0f},     {"lpf", 20.0f, 20000.0f, 12039.531f},
        {"hpf", 20.0f, 20000.0f, 28.154766f}, {"duck", 0.0f, 1.0f, 0.0f},
    };
    for (int s = 0; s < kSettingCount; ++s) {
        SCOPED_TRACE(kSettings[s].symbol);
        EXPECT_STREQ(kSettings[s].symbol, table[s].symbol);
        EXPECT_FLOAT_EQ(portMinimum(s), table[s].minimum);
        EXPECT_FLOAT_EQ(portMaximum(s), table[s].maximum);
        EXPECT_FLOAT_EQ(portDefault(s), table[s].defaultValue);
        EXPECT_EQ(valueFromUnit(s, portMinimum(s)), 0.0f);
        EXPECT_EQ(valueFromUnit(s, portMaximum(s)), 1.0f);
    }
}

TEST(Lv2PortTable, UnitsAgreeWithTheEngineMappings) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const float x = i == 0 ? 1.0f : uniform(random);
        for (int s = 0; s < kSettingCount; ++s) {
            const double unit = unitFromValue(s, x);
            switch (kSettings[s].engineIndex) {
            case kParamThreshold:
                EXPECT_NEAR(std::pow(10.0, unit / 20.0) / thresholdGainFromValue(x), 1.0, 1e-6);
                break;
            case kParamAttack:
                EXPECT_NEAR(unit, 1000.0 * (0.1 * x + 0.00005), 1e-6);
                break;
            case kParamHold:
                EXPECT_NEAR(unit, 1000.0 * holdSecondsFromValue(x), 1e-4);
                break;
            case kParamRelease:
                EXPECT_NEAR(unit, 1000.0 * releaseSecondsFromValue(x), 1e-3);
                break;
            case kParamExpandRatio:
                EXPECT_NEAR(unit, ratioFromValue(x) + 1.0, 1e-5);
                break;
            case kParamRange:
                if (x > 1e-5f) {
                    EXPECT_NEAR(std::pow(10.0, unit / 20.0), x, 1e-6 * x);
                } else {
                    EXPECT_EQ(unit, kRangeFloorDb);
                }
                break;
            case kParamLowPass:
            case kParamHighPass:
                EXPECT_EQ(unit, frequencyFromValue(x));
                break;
            default:
                EXPECT_EQ(unit, x >= 0.5f ? 1.0 : 0.0);
                break;
            }
        }
    }
}

// Port values are float32 numbers in the unit, so where one float32 step of the unit spans
// several normalised values (near the bottom of the threshold, ratio and filter scales) a value
// can only come back to within the port's own precision. The bound: the unit value of what comes
// back is within one float32 step of the port value from the unit value asked for. Away from
// those bottoms the error in normalised float32 steps is printed, with the share of values that
// come back exactly.
TEST(Lv2PortTable, AnyValueComesBackWithinThePortPrecision) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int s = 0; s < kSettingCount; ++s) {
        double worstSteps = 0.0;
        double worstAbsolute = 0.0;
        std::int64_t worstUpperUlps = 0;
        int exact = 0;
        constexpr int kSamples = 50000;
        for (int i = 0; i < kSamples; ++i) {
            float x = uniform(random);
            if (kSettings[s].unit == Unit::Toggle) {
                x = x < 0.5f ? 0.0f : 1.0f;
            }
            const float port = portValueFor(s, x);
            const float back = valueFromUnit(s, port);
            exact += back == x ? 1 : 0;
            const double unitStep =
                std::nextafter(std::fabs(port), std::numeric_limits<float>::infinity()) -
                std::fabs(port);
            const double steps = std::fabs(unitFromValue(s, back) - unitFromValue(s, x)) / unitStep;
            worstSteps = std::max(worstSteps, steps);
            worstAbsolute = std::max(worstAbsolute, std::fabs(static_cast<double>(back) - x));
            if (x >= 0.05f) {
                worstUpperUlps = std::max(worstUpperUlps, ulpDistance(back, x));
            }
        }
        EXPECT_LE(worstSteps, 1.0) << kSettings[s].symbol;
        std::printf("%-10s exact %5.1f%%, worst %.2f port steps, %lld ulp above 0.05, "
                    "largest normalised error %.3g\n",
                    kSettings[s].symbol, 100.0 * exact / kSamples, worstSteps,
                    static_cast<long long>(worstUpperUlps), worstAbsolute);
    }
}

TEST(Lv2PortTable, BadValuesHaveDefinedAnswers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int s = 0; s < kSettingCount; ++s) {
        SCOPED_TRACE(kSettings[s].symbol);
        EXPECT_EQ(valueFromUnit(s, nan), -1.0f);
        EXPECT_EQ(valueFromUnit(s, inf), 1.0f);
        EXPECT_EQ(valueFromUnit(s, -inf), 0.0f);
        EXPECT_EQ(valueFromUnit(s, portMaximum(s) * 2.0f + 1.0f), 1.0f);
        EXPECT_EQ(portValueFor(s, nan), portMinimum(s));
        EXPECT_EQ(portValueFor(s, 7.0f), portMaximum(s));
        EXPECT_EQ(portValueFor(s, -7.0f), portMinimum(s));
    }
    EXPECT_EQ(valueFromUnit(-1, 0.0f), -1.0f);
    EXPECT_EQ(valueFromUnit(kSettingCount, 0.0f), -1.0f);
    EXPECT_EQ(portValueFor(kSettingCount, 0.5f), 0.0f);
}

TEST(Lv2PortTable, GainPortReadsDecibelsWithinItsRange) {
    EXPECT_EQ(gainPortValue(1.0f), 0.0f);
    EXPECT_NEAR(gainPortValue(0.5f), -6.0206f, 1e-4);
    EXPECT_NEAR(gainPortValue(3.0f), 9.5424f, 1e-4);
    EXPECT_EQ(gainPortValue(0.0f), kRangeFloorDb);
    EXPECT_EQ(gainPortValue(1e-9f), kRangeFloorDb);
    EXPECT_EQ(gainPortValue(-1.0f), kRangeFloorDb);
    EXPECT_EQ(gainPortValue(std::numeric_limits<float>::quiet_NaN()), kRangeFloorDb);
    EXPECT_EQ(gainPortValue(1e9f), kGainCeilingDb);
}

} // namespace
} // namespace kestrune::lv2
