/*
 * Conditions the gate's key signal through a low-pass and a high-pass biquad in series, each
 * switched off when its cutoff reaches the end of the range. Setting a rate or a cutoff recomputes
 * both coefficient sets. filterSample then runs each enabled section over its own history. A
 * section's history is cleared when it is switched off, so it restarts from silence when switched
 * back on.
 */
#include "engine/KeyFilter.h"

#include "engine/FloatBits.h"
#include "engine/ValueMappings.h"

#include <cmath>

namespace kestrune {

namespace {

// A low-pass cutoff at or above this, or a high-pass cutoff at or below kHighPassSwitchOut,
// switches that section off.
constexpr float kLowPassSwitchOut = 19999.99f;
constexpr float kHighPassSwitchOut = 20.01f;

float storedCoefficient(double value) {
    return flushSubnormal(static_cast<float>(value));
}

double angularFrequency(float cutoff, float sampleRate) {
    // At 44100 Hz a 1000 Hz cutoff gives w = 6283 / 44100, about 0.1425 radians per sample.
    const double w = 6.283 * static_cast<double>(cutoff) / static_cast<double>(sampleRate);
    // The negated comparisons also catch a NaN from a degenerate rate or cutoff.
    if (!(w <= KeyFilter::kMaxAngularFrequency)) {
        return KeyFilter::kMaxAngularFrequency;
    }
    if (!(w >= 0.0)) {
        return 0.0;
    }
    return w;
}

} // namespace

// The coefficients come from the members' initial rate and cutoffs. Both sections start enabled
// whatever those cutoffs are, until setCutoff decides otherwise.
KeyFilter::KeyFilter() {
    computeCoefficients();
    highPassEnabled = true;
    lowPassEnabled = true;
}

void KeyFilter::setSampleRate(float rate) {
    sampleRate = rate;
    computeCoefficients();
}

// Any other section number changes no cutoff, but it still recomputes the coefficients and clears
// the history of any section already off.
void KeyFilter::setCutoff(int section, float value) {
    if (section == kLowPass) {
        lowPassCutoff = frequencyFromValue(value);
        lowPassEnabled = lowPassCutoff < kLowPassSwitchOut;
    } else if (section == kHighPass) {
        highPassCutoff = frequencyFromValue(value);
        highPassEnabled = highPassCutoff > kHighPassSwitchOut;
    }
    computeCoefficients();
    if (!lowPassEnabled) {
        clearLowPassHistory();
    }
    if (!highPassEnabled) {
        clearHighPassHistory();
    }
}

void KeyFilter::computeCoefficients() {
    // Low-pass: only cos w is rounded to float32.
    {
        const double w = angularFrequency(lowPassCutoff, sampleRate);
        const double c = static_cast<float>(std::cos(w));
        const double s = std::sin(w);
        const double alpha = s / (2.0 * static_cast<double>(quality));
        // The coefficients are stored already divided by a0, so a0 is never kept and
        // runFilterSection treats the output term as having coefficient 1.
        const double a0 = 1.0 + alpha;
        const double b0 = ((1.0 - c) / 2.0) / a0;
        lowPassCoefficients[kB0] = storedCoefficient(b0);
        lowPassCoefficients[kB1] = storedCoefficient((1.0 - c) / a0);
        lowPassCoefficients[kB2] = storedCoefficient(b0);
        lowPassCoefficients[kA1] = storedCoefficient((-2.0 * c) / a0);
        lowPassCoefficients[kA2] = storedCoefficient((1.0 - alpha) / a0);
    }
    // High-pass: alpha and a0 are rounded to float32; its Q is fixed by the 0.7072136 factor.
    {
        const double w = angularFrequency(highPassCutoff, sampleRate);
        const double c = std::cos(w);
        const double s = std::sin(w);
        const double alpha = static_cast<float>(s * 0.7072136);
        const double a0 = static_cast<float>(1.0 + alpha);
        const double b0 = ((1.0 + c) / 2.0) / a0;
        highPassCoefficients[kB0] = storedCoefficient(b0);
        highPassCoefficients[kB1] = storedCoefficient(-(1.0 + c) / a0);
        highPassCoefficients[kB2] = storedCoefficient(b0);
        highPassCoefficients[kA1] = storedCoefficient((-2.0 * c) / a0);
        highPassCoefficients[kA2] = storedCoefficient((1.0 - alpha) / a0);
    }
}

float runFilterSection(const KeyFilter::Coefficients& c, KeyFilter::History& h, float x) {
    // Direct form: y = b0*x + b1*x1 + b2*x2 - a1*y1 - a2*y2, summed in double and rounded once to
    // float.
    const double sum = static_cast<double>(c[KeyFilter::kB2]) * h[KeyFilter::kX2] +
                       static_cast<double>(c[KeyFilter::kB0]) * x +
                       static_cast<double>(c[KeyFilter::kB1]) * h[KeyFilter::kX1] -
                       static_cast<double>(c[KeyFilter::kA1]) * h[KeyFilter::kY1] -
                       static_cast<double>(c[KeyFilter::kA2]) * h[KeyFilter::kY2];
    const float y = static_cast<float>(sum);
    // An input or result beyond kLargestMagnitude (infinities and NaNs included) must not stay in
    // the history; start again from silence.
    if (isOutOfRange(x) || isOutOfRange(y)) {
        h = {};
        return 0.0f;
    }
    const float out = flushSubnormal(y);
    // The history shifts only after a good sample: x1 moves to x2 and y1 to y2 before the new
    // input and the flushed output take their places.
    h[KeyFilter::kX2] = h[KeyFilter::kX1];
    h[KeyFilter::kX1] = x;
    h[KeyFilter::kY2] = h[KeyFilter::kY1];
    h[KeyFilter::kY1] = out;
    return out;
}

float KeyFilter::filterSample(float x) {
    float y = flushSubnormal(x);
    // With both sections off, the input only passes through flushSubnormal.
    if (lowPassEnabled) {
        y = runFilterSection(lowPassCoefficients, lowPassHistory, y);
    }
    if (highPassEnabled) {
        y = runFilterSection(highPassCoefficients, highPassHistory, flushSubnormal(y));
    }
    return y;
}

void KeyFilter::clearLowPassHistory() {
    lowPassHistory = {};
}

void KeyFilter::clearHighPassHistory() {
    highPassHistory = {};
}

} // namespace kestrune
