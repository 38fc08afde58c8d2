#include "lv2/PortTable.h"

#include "engine/ValueMappings.h"

#include <cmath>
#include <limits>

namespace kestrune::lv2 {

namespace {

// Linear scales: unit = low + span * x. The low ends are float32 values (the port minimum is
// exactly low), and the spans are the design's nominal ones, so that the round values people and
// programs use (-57 dB, 10 ms, 202.7 ms) come back as the float32 nearest the decimal value.
struct LinearScale {
    double low;
    double span;
};

// Attack: 1000 * (0.1 * x + 0.00005) ms. Its low end is 0.05 ms as a float32, so that the port
// minimum means exactly 0, as it does on every other linear port.
constexpr LinearScale kThresholdScale{-60.0, 60.0};
constexpr LinearScale kAttackScale{static_cast<double>(0.05f), 100.0};
constexpr LinearScale kHoldScale{0.0, 1000.0};
constexpr LinearScale kReleaseScale{3.0, 1997.0};

// Key filters: 19981^sqrt(x) + 19 Hz.
constexpr double kFrequencyBase = 19981.0;
constexpr double kFrequencyOffset = 19.0;
// Upward expansion: ratio 29 * x^2 + 1.
constexpr double kRatioScale = 29.0;

bool isLinear(int setting, LinearScale& scale) {
    switch (kSettings[setting].engineIndex) {
    case kParamThreshold:
        scale = kThresholdScale;
        return true;
    case kParamAttack:
        scale = kAttackScale;
        return true;
    case kParamHold:
        scale = kHoldScale;
        return true;
    case kParamRelease:
        scale = kReleaseScale;
        return true;
    default:
        return false;
    }
}

float clampValue(double x) {
    if (x <= 0.0) {
        return 0.0f;
    }
    if (x >= 1.0) {
        return 1.0f;
    }
    return static_cast<float>(x);
}

bool validSetting(int setting) {
    return setting >= 0 && setting < kSettingCount;
}

} // namespace

double unitFromValue(int setting, float value) {
    if (!validSetting(setting)) {
        return 0.0;
    }
    const double x = value;
    LinearScale scale{};
    if (isLinear(setting, scale)) {
        return scale.low + scale.span * x;
    }
    switch (kSettings[setting].engineIndex) {
    case kParamExpandRatio:
        return kRatioScale * (x * x) + 1.0;
    case kParamRange:
        if (!(x > 0.0)) {
            return kRangeFloorDb;
        }
        return std::fmax(20.0 * std::log10(x), static_cast<double>(kRangeFloorDb));
    case kParamLowPass:
    case kParamHighPass:
        // The engine's own mapping: its float32 result is what the filters are designed at.
        return frequencyFromValue(value);
    default: // the two switches: the engine's test
        return x >= 0.5 ? 1.0 : 0.0;
    }
}

float valueFromUnit(int setting, float unit) {
    if (!validSetting(setting) || std::isnan(unit)) {
        return -1.0f;
    }
    const double u = unit;
    LinearScale scale{};
    if (isLinear(setting, scale)) {
        return clampValue((u - scale.low) / scale.span);
    }
    switch (kSettings[setting].engineIndex) {
    case kParamExpandRatio:
        if (!(u > 1.0)) {
            return 0.0f;
        }
        return clampValue(std::sqrt((u - 1.0) / kRatioScale));
    case kParamRange:
        if (u <= kRangeFloorDb) {
            return 0.0f;
        }
        return clampValue(std::pow(10.0, u / 20.0));
    case kParamLowPass:
    case kParamHighPass: {
        if (!(u > kFrequencyOffset + 1.0)) {
            return 0.0f;
        }
        const double root = std::log(u - kFrequencyOffset) / std::log(kFrequencyBase);
        return clampValue(root * root);
    }
    default:
        return u >= 0.5 ? 1.0f : 0.0f;
    }
}

float portValueFor(int setting, float value) {
    if (!validSetting(setting)) {
        return 0.0f;
    }
    const float x = std::isnan(value) ? 0.0f : clampValue(value);
    const float nearest = static_cast<float>(unitFromValue(setting, x));
    if (valueFromUnit(setting, nearest) == x) {
        return nearest;
    }
    // Where the port's float32 grid is fine enough, a neighbour of the nearest value maps back
    // exactly; take the closest such one.
    constexpr int kSearchSteps = 64;
    float below = nearest;
    float above = nearest;
    for (int step = 0; step < kSearchSteps; ++step) {
        below = std::nextafter(below, -std::numeric_limits<float>::infinity());
        above = std::nextafter(above, std::numeric_limits<float>::infinity());
        if (valueFromUnit(setting, above) == x && above <= portMaximum(setting)) {
            return above;
        }
        if (valueFromUnit(setting, below) == x && below >= portMinimum(setting)) {
            return below;
        }
    }
    return nearest;
}

float portMinimum(int setting) {
    return static_cast<float>(unitFromValue(setting, 0.0f));
}

float portMaximum(int setting) {
    return static_cast<float>(unitFromValue(setting, 1.0f));
}

float portDefault(int setting) {
    if (!validSetting(setting)) {
        return 0.0f;
    }
    const GateProgram init;
    return portValueFor(setting, init.values[kSettings[setting].engineIndex]);
}

float gainPortValue(float gain) {
    if (!(gain > 0.0f)) { // zero, negative or not a number
        return kRangeFloorDb;
    }
    const double db = 20.0 * std::log10(static_cast<double>(gain));
    if (db <= kRangeFloorDb) {
        return kRangeFloorDb;
    }
    if (db >= kGainCeilingDb) {
        return kGainCeilingDb;
    }
    return static_cast<float>(db);
}

} // namespace kestrune::lv2
