// The processing loop of one block: key filtering, detector step, gain and output write, fused
// into one pass per sample frame with the filter and detector state held in registers.
//
// The arithmetic of every value is that of KeyFilter::filterSample, GateDetector::gateStep /
// duckStep, gateGain and duckGain; only the order of independent work differs. The two key
// channels of the stereo loop run side by side in one SSE2 register pair, with one test per
// frame for the rare values that need the per-sample formulas (subnormal or out-of-range
// section results, out-of-range inputs). The gain mode, key listen and the running filter
// sections are fixed per block and compiled into separate loops, so the loop tests none of them.
// The branches left inside the loop follow the envelope's phase and the knee and gain pieces;
// on drum-like material they change a few times per thousand frames and are predicted (a version
// computing every piece and selecting by masks measured slower on the reference machine). SSE2
// is part of every x86-64 target, so no run-time dispatch is needed and every build gives the
// same bits.
//
// The release power is the one difference in arithmetic: instead of one std::pow per sample it is
// carried as a running product, resynchronised with an exact power at the start of every block
// and at the start of every release (so at most 512 products accumulate, a relative error below
// 1e-13 before the float32 rounding). ExactRelease = true computes the power every sample; the
// tests use it to compare this loop bit for bit with the plain per-sample formulas.
#pragma once

#include "engine/FloatBits.h"
#include "engine/GateDetector.h"
#include "engine/KeyFilter.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrune {

// The engine fields the gain step reads, taken once per block.
struct GateSettings {
    float thresholdGain = 0.0f;
    float expandAmount = 0.0f;
    float rangeGain = 0.0f;
    bool keyListen = false;
    bool duckMode = false;
};

namespace kernel {

// ---- SSE2 helpers ----

inline __m128i magnitudeBits(__m128 x) {
    return _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7fffffff));
}

// Lanes whose value is subnormal, beyond kLargestMagnitude, infinite or not a number: the results
// of a filter section that need more than a plain history shift. Zero is an ordinary result.
inline __m128i unusualResults(__m128 y) {
    const __m128i m = magnitudeBits(y);
    const __m128i subnormal =
        _mm_and_si128(_mm_cmpgt_epi32(m, _mm_setzero_si128()),
                      _mm_cmplt_epi32(m, _mm_set1_epi32(static_cast<int>(kSmallestNormalBits))));
    const __m128i large =
        _mm_cmpgt_epi32(m, _mm_set1_epi32(static_cast<int>(kLargestMagnitudeBits)));
    return _mm_or_si128(subnormal, large);
}

// The range of a block's section results, gathered with two float operations per frame: each
// result's magnitude bits less one, read as a float. Zero becomes a NaN, which the minimum and
// maximum pass over; a subnormal stays below the smallest normal value, less one; a magnitude
// beyond kLargestMagnitude, an infinity included, stays above kLargestMagnitude less one. A NaN
// result can follow only one of those (the first unusual result of finite operands is finite or
// infinite), so a block with any unusual result has its minimum or maximum out of bounds.
struct ResultRange {
    __m128 least = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kLargestMagnitudeBits - 1)));
    __m128 most = _mm_setzero_ps();

    void add(__m128 y) {
        const __m128 shifted =
            _mm_castsi128_ps(_mm_add_epi32(magnitudeBits(y), _mm_set1_epi32(-1)));
        least = _mm_min_ps(shifted, least);
        most = _mm_max_ps(shifted, most);
    }

    bool unusual() const {
        const __m128 low = _mm_cmplt_ps(
            least, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kSmallestNormalBits - 1))));
        const __m128 high = _mm_cmpgt_ps(
            most, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kLargestMagnitudeBits - 1))));
        return _mm_movemask_ps(_mm_or_ps(low, high)) != 0;
    }
};

// ---- key filters, both channels side by side (lane c is channel c) ----

struct PairCoefficients {
    __m128d b0, b1, b2, a1, a2;

    void load(const KeyFilter::Coefficients& c0, const KeyFilter::Coefficients& c1) {
        b0 = _mm_set_pd(c1[KeyFilter::kB0], c0[KeyFilter::kB0]);
        b1 = _mm_set_pd(c1[KeyFilter::kB1], c0[KeyFilter::kB1]);
        b2 = _mm_set_pd(c1[KeyFilter::kB2], c0[KeyFilter::kB2]);
        a1 = _mm_set_pd(c1[KeyFilter::kA1], c0[KeyFilter::kA1]);
        a2 = _mm_set_pd(c1[KeyFilter::kA2], c0[KeyFilter::kA2]);
    }
};

// Float32 history values carried in double: widening and narrowing them is exact.
struct PairHistory {
    __m128d x1, x2, y1, y2;

    void load(const KeyFilter::History& h0, const KeyFilter::History& h1) {
        x1 = _mm_set_pd(h1[KeyFilter::kX1], h0[KeyFilter::kX1]);
        x2 = _mm_set_pd(h1[KeyFilter::kX2], h0[KeyFilter::kX2]);
        y1 = _mm_set_pd(h1[KeyFilter::kY1], h0[KeyFilter::kY1]);
        y2 = _mm_set_pd(h1[KeyFilter::kY2], h0[KeyFilter::kY2]);
    }

    void store(KeyFilter::History& h, int lane) const {
        auto part = [lane](__m128d v) {
            return static_cast<float>(lane == 0 ? _mm_cvtsd_f64(v)
                                                : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
        };
        h[KeyFilter::kX1] = part(x1);
        h[KeyFilter::kX2] = part(x2);
        h[KeyFilter::kY1] = part(y1);
        h[KeyFilter::kY2] = part(y2);
    }

    // The section sum in the order of the per-sample formula, for both lanes.
    __m128d sum(const PairCoefficients& c, __m128d x) const {
        __m128d s = _mm_add_pd(_mm_mul_pd(c.b2, x2), _mm_mul_pd(c.b0, x));
        s = _mm_add_pd(s, _mm_mul_pd(c.b1, x1));
        s = _mm_sub_pd(s, _mm_mul_pd(c.a1, y1));
        return _mm_sub_pd(s, _mm_mul_pd(c.a2, y2));
    }

    void shift(__m128d x, __m128d y) {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
};

// One section of one lane by the per-sample formula, with its flush and its reset. x is a
// flushed float32 value carried in double.
inline double exactSection(const PairCoefficients& c, PairHistory& h, int lane, double x) {
    auto get = [lane](__m128d v) {
        return lane == 0 ? _mm_cvtsd_f64(v) : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    };
    auto put = [lane](__m128d& v, double value) {
        v = lane == 0 ? _mm_move_sd(v, _mm_set_sd(value)) : _mm_unpacklo_pd(v, _mm_set_sd(value));
    };
    const double sum = get(c.b2) * get(h.x2) + get(c.b0) * x + get(c.b1) * get(h.x1) -
                       get(c.a1) * get(h.y1) - get(c.a2) * get(h.y2);
    const float y = static_cast<float>(sum);
    if (isOutOfRange(static_cast<float>(x)) || isOutOfRange(y)) {
        put(h.x1, 0.0);
        put(h.x2, 0.0);
        put(h.y1, 0.0);
        put(h.y2, 0.0);
        return 0.0;
    }
    const double out = flushSubnormal(y);
    put(h.x2, get(h.x1));
    put(h.x1, x);
    put(h.y2, get(h.y1));
    put(h.y1, out);
    return out;
}

inline constexpr int kLowPassBit = 1;
inline constexpr int kHighPassBit = 2;

// The filter step of one frame by the per-sample formulas, for the rare frames whose input or
// section results are unusual; answers the filtered key of both lanes.
// True when every sample of both key arrays is zero or a normal value up to kLargestMagnitude,
// four samples at a time.
inline bool ordinaryKeys(const float* key0, const float* key1, int32_t n) {
    __m128i unusual = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        unusual = _mm_or_si128(unusual, unusualResults(_mm_loadu_ps(key0 + i)));
        unusual = _mm_or_si128(unusual, unusualResults(_mm_loadu_ps(key1 + i)));
    }
    for (; i < n; ++i) {
        unusual = _mm_or_si128(unusual, unusualResults(_mm_set_ps(0.0f, 0.0f, key0[i], key1[i])));
    }
    return _mm_movemask_epi8(unusual) == 0;
}

struct ExactKeyResult {
    PairHistory low, high;
    __m128 key;
};

// Takes and answers the histories by value, so that the loop's own copies stay in registers.
template <int Sections>
[[gnu::noinline]] ExactKeyResult exactKeyStep(const PairCoefficients& lowC, PairHistory low,
                                              const PairCoefficients& highC, PairHistory high,
                                              __m128 x) {
    alignas(16) float in[4];
    alignas(16) float key[4] = {};
    _mm_store_ps(in, x);
    for (int lane = 0; lane < 2; ++lane) {
        double y = flushSubnormal(in[lane]);
        if constexpr ((Sections & kLowPassBit) != 0) {
            y = exactSection(lowC, low, lane, y);
        }
        if constexpr ((Sections & kHighPassBit) != 0) {
            y = exactSection(highC, high, lane, flushSubnormal(static_cast<float>(y)));
        }
        key[lane] = static_cast<float>(y);
    }
    return {low, high, _mm_load_ps(key)};
}

// One filter section with coefficients and history widened to double (the history values are
// float32 values, so widening and narrowing them is exact).
struct Section {
    double b0, b1, b2, a1, a2;
    double x1, x2, y1, y2;
    bool enabled;

    void load(const KeyFilter::Coefficients& c, const KeyFilter::History& h, bool on) {
        b0 = c[KeyFilter::kB0];
        b1 = c[KeyFilter::kB1];
        b2 = c[KeyFilter::kB2];
        a1 = c[KeyFilter::kA1];
        a2 = c[KeyFilter::kA2];
        x1 = h[KeyFilter::kX1];
        x2 = h[KeyFilter::kX2];
        y1 = h[KeyFilter::kY1];
        y2 = h[KeyFilter::kY2];
        enabled = on;
    }

    void store(KeyFilter::History& h) const {
        h[KeyFilter::kX1] = static_cast<float>(x1);
        h[KeyFilter::kX2] = static_cast<float>(x2);
        h[KeyFilter::kY1] = static_cast<float>(y1);
        h[KeyFilter::kY2] = static_cast<float>(y2);
    }

    // x and the result are float32 values carried in double; a result or an input beyond
    // kLargestMagnitude resets the section, as an infinity or a NaN does.
    double run(double x) {
        const double sum = b2 * x2 + b0 * x + b1 * x1 - a1 * y1 - a2 * y2;
        float y = static_cast<float>(sum);
        if (!isNormalInRange(y) || isOutOfRange(static_cast<float>(x))) [[unlikely]] {
            if (isOutOfRange(y) || isOutOfRange(static_cast<float>(x))) {
                x1 = x2 = y1 = y2 = 0.0;
                return 0.0;
            }
            y = 0.0f;
        }
        const double yd = y;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = yd;
        return yd;
    }
};

struct Filter {
    Section lowPass, highPass;

    void load(const KeyFilter& f) {
        lowPass.load(f.lowPassCoefficients, f.lowPassHistory, f.lowPassEnabled);
        highPass.load(f.highPassCoefficients, f.highPassHistory, f.highPassEnabled);
    }

    void store(KeyFilter& f) const {
        lowPass.store(f.lowPassHistory);
        highPass.store(f.highPassHistory);
    }

    // KeyFilter::filterSample; the high-pass input needs no second flush here, since both
    // the flushed input and the low-pass output are already free of subnormal values.
    // Sections selects the running sections.
    template <int Sections>
    float run(float x) {
        double y = flushSubnormal(x);
        if constexpr ((Sections & kLowPassBit) != 0) {
            y = lowPass.run(y);
        }
        if constexpr ((Sections & kHighPassBit) != 0) {
            y = highPass.run(y);
        }
        return static_cast<float>(y);
    }
};

// The hold lasts while holdCount * dt < holdSeconds (in double). That test is monotonic in the
// count, so it equals holdCount < the first count for which it fails; found here exactly.
inline std::uint64_t holdSampleCount(double holdSeconds, double dt) {
    constexpr std::uint64_t kMax = std::uint64_t{1} << 32; // beyond every uint32 count
    auto holds = [&](std::uint64_t count) { return static_cast<double>(count) * dt < holdSeconds; };
    const double estimate = holdSeconds / dt;
    std::uint64_t count = 0;
    if (estimate >= static_cast<double>(kMax)) {
        count = kMax;
    } else if (estimate > 0.0) {
        count = static_cast<std::uint64_t>(estimate);
    }
    while (count > 0 && !holds(count - 1)) {
        --count;
    }
    while (count < kMax && holds(count)) {
        ++count;
    }
    return count;
}

// The release runs while releaseCount <= releaseLimit: the largest count that still runs, or -1
// for none.
inline std::int64_t lastReleaseCount(double releaseLimit) {
    if (!(releaseLimit >= 0.0)) {
        return -1;
    }
    constexpr double kMax = 4294967296.0; // beyond every uint32 count
    return static_cast<std::int64_t>(releaseLimit < kMax ? std::floor(releaseLimit) : kMax);
}

// The block's frames at most: the length of the key buffers.
inline constexpr int32_t kMaxFrames = 512;

// Writes (or adds) one frame's output samples; the second channel's only in a stereo loop.
template <int Channels, bool Accumulate>
inline void storeFrame(float* out0, float* out1, int32_t i, float y0, float y1) {
    if constexpr (Accumulate) {
        out0[i] += y0;
        if constexpr (Channels == 2) {
            out1[i] += y1;
        }
    } else {
        out0[i] = y0;
        if constexpr (Channels == 2) {
            out1[i] = y1;
        }
    }
}

// Writes (or adds) gains[i] * in[c][i] to out[c][i] for both channels, four frames at a time; every
// group reads all its inputs before it writes, so outputs may replace inputs in place.
template <int Channels, bool Accumulate>
void applyGains(const float* gains, const float* in0, const float* in1, float* out0, float* out1,
                int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 g = _mm_load_ps(gains + i);
        __m128 y0 = _mm_mul_ps(g, _mm_loadu_ps(in0 + i));
        [[maybe_unused]] __m128 y1 = y0;
        if constexpr (Channels == 2) {
            y1 = _mm_mul_ps(g, _mm_loadu_ps(in1 + i));
        }
        if constexpr (Accumulate) {
            const __m128 o0 = _mm_loadu_ps(out0 + i);
            if constexpr (Channels == 2) {
                y1 = _mm_add_ps(_mm_loadu_ps(out1 + i), y1);
            }
            y0 = _mm_add_ps(o0, y0);
        }
        _mm_storeu_ps(out0 + i, y0);
        if constexpr (Channels == 2) {
            _mm_storeu_ps(out1 + i, y1);
        }
    }
    for (; i < n; ++i) {
        storeFrame<Channels, Accumulate>(out0, out1, i, gains[i] * in0[i], gains[i] * in1[i]);
    }
}

// The larger of meter and the largest of gains[0, n), as `if (meter < g) meter = g` gives it
// frame by frame.
inline float largestGain(const float* gains, int32_t n, float meter) {
    __m128 most = _mm_set1_ps(meter);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Where the comparison fails the running maximum stays, so a NaN gain is passed over.
        most = _mm_max_ps(_mm_load_ps(gains + i), most);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, most);
    for (float lane : lanes) {
        if (meter < lane) {
            meter = lane;
        }
    }
    for (; i < n; ++i) {
        if (meter < gains[i]) {
            meter = gains[i];
        }
    }
    return meter;
}

// The loop for one combination of running filter sections, gain mode (Duck: the duck gain,
// otherwise the gate gain) and key listen.
//
// Speculative (stereo, ordinary keys, a section running): the frames run without the per-frame
// test for rare section results; the loop only gathers whether any occurred, and keeps the gains
// in a buffer of its own rather than writing the outputs. When none occurred it applies the gains
// and stores the state; otherwise it leaves outputs, filters and detector untouched and answers
// false in `done`, and the caller runs the slice again by the loop that tests every frame.
template <int Channels, bool Accumulate, bool ExactRelease, int Sections, bool Duck, bool KeyListen,
          bool OrdinaryKeys, bool Speculative = false>
float runBlock(KeyFilter* filters, GateDetector& detector, float* const* keyBuffers,
               const GateSettings& settings, const float* const* keyInputs,
               const float* const* inputs, float* const* outputs, int32_t n, float meter,
               bool* done = nullptr) {
    static_assert(!Speculative || (Channels == 2 && OrdinaryKeys && Sections != 0));
    constexpr bool kLowPass = (Sections & kLowPassBit) != 0;
    constexpr bool kHighPass = (Sections & kHighPassBit) != 0;
    // Mono: one scalar filter. Stereo: both channels' sections side by side (lane c is channel
    // c).
    [[maybe_unused]] Filter filter;
    [[maybe_unused]] PairCoefficients lowC;
    [[maybe_unused]] PairCoefficients highC;
    [[maybe_unused]] PairHistory low;
    [[maybe_unused]] PairHistory high;
    KeyFilter& f0 = filters[0];
    KeyFilter& f1 = filters[Channels - 1];
    if constexpr (Channels == 1) {
        filter.load(f0);
    } else {
        lowC.load(f0.lowPassCoefficients, f1.lowPassCoefficients);
        highC.load(f0.highPassCoefficients, f1.highPassCoefficients);
        low.load(f0.lowPassHistory, f1.lowPassHistory);
        high.load(f0.highPassHistory, f1.highPassHistory);
    }
    const __m128i exponentBits = _mm_set1_epi32(static_cast<int>(kFloatExponentMask));
    const __m128i largestBits = _mm_set1_epi32(static_cast<int>(kLargestMagnitudeBits));
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));

    // ---- detector state and settings ----
    GateDetector& d = detector;
    float envelope = d.envelope;
    double heldLevel = d.heldLevel;
    std::uint32_t releaseCount = d.releaseCount;
    std::uint32_t holdCount = d.holdCount;
    float shortReleaseFactor = d.shortReleaseFactor;
    // float32 values carried in double: widening and narrowing them is exact.
    double smoothedInput = d.smoother.lastInput;
    double smoothedOutput = d.smoother.lastOutput;

    const double smootherA = d.smoother.inputCoefficient;
    const double smootherB = d.smoother.feedbackCoefficient;
    const double dt = d.sampleTime;
    const std::uint64_t holdSamples = holdSampleCount(d.holdSeconds, dt);
    const std::int64_t lastRelease = lastReleaseCount(d.releaseLimit);
    const bool shortRelease = d.releaseValue < GateDetector::kShortReleaseLimit;
    const float kneeLow = d.kneeLow;
    const float kneeHigh = d.kneeHigh;
    const double kneeA = d.kneeA;
    const double kneeB = d.kneeB;
    const double kneeC = d.kneeC;
    const double threshold = d.threshold;
    const double e = GateDetector::kE;

    auto timeConstant = [&]() {
        return GateDetector::timeConstantFor(d.releaseSeconds, d.releaseValue, shortReleaseFactor);
    };
    double tau = timeConstant();
    double decayStep = ExactRelease ? 0.0 : std::pow(e, -dt / tau);
    double decay = ExactRelease ? 0.0 : std::pow(e, -static_cast<double>(releaseCount) * dt / tau);
    bool stepStale = false;

    // ---- gain settings ----
    const double range = settings.rangeGain;
    const double openPart = 1.0 - range;
    const double expand = settings.expandAmount;
    const double gainThreshold = settings.thresholdGain;
    const double r = 1.0 / gainThreshold;
    const double expandDivisor = static_cast<double>(static_cast<float>(r)) - 1.0;
    const bool canExpand = expandDivisor > 0.0;

    float* key0 = keyBuffers[0];
    float* key1 = keyBuffers[Channels - 1];
    const float* keyIn0 = keyInputs[0];
    const float* keyIn1 = keyInputs[Channels - 1];
    const float* in0 = inputs[0];
    const float* in1 = inputs[Channels - 1];
    float* out0 = outputs[0];
    float* out1 = outputs[Channels - 1];

    // Speculative: the gains of the frames, and whether any section result was rare.
    [[maybe_unused]] alignas(16) float gains[Speculative ? kMaxFrames : 1];
    [[maybe_unused]] ResultRange results;

    for (int32_t i = 0; i < n; ++i) {
        // ---- key ----
        float k0;
        float k1;
        float level;
        if constexpr (Channels == 1) {
            k0 = filter.template run<Sections>(keyIn0[i]);
            k1 = k0;
            level = keyLevel(k0, k0);
        } else {
            const __m128 raw = _mm_unpacklo_ps(_mm_load_ss(keyIn0 + i), _mm_load_ss(keyIn1 + i));
            // Zero and subnormal inputs (exponent bits all zero) become +0; ordinary keys have
            // none.
            __m128 flushed = raw;
            if constexpr (!OrdinaryKeys) {
                const __m128i exponent = _mm_and_si128(_mm_castps_si128(raw), exponentBits);
                flushed = _mm_andnot_ps(
                    _mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128())), raw);
            }
            const __m128d x = _mm_cvtps_pd(flushed);
            __m128 keyF = flushed;
            __m128 lowF = _mm_setzero_ps();
            __m128d lowY = x;
            if constexpr (kLowPass) {
                lowF = _mm_cvtpd_ps(low.sum(lowC, x));
                lowY = _mm_cvtps_pd(lowF);
                keyF = lowF;
            }
            __m128 highF = _mm_setzero_ps();
            if constexpr (kHighPass) {
                highF = _mm_cvtpd_ps(high.sum(highC, lowY));
                keyF = highF;
            }
            if constexpr (Sections != 0) {
                if constexpr (Speculative) {
                    results.add(_mm_movelh_ps(lowF, highF));
                    if constexpr (kLowPass) {
                        low.shift(x, lowY);
                    }
                    if constexpr (kHighPass) {
                        high.shift(lowY, _mm_cvtps_pd(highF));
                    }
                } else {
                    // Inputs beyond kLargestMagnitude and results that are subnormal or out of
                    // range take the per-sample formulas, lane by lane.
                    __m128i unusual = unusualResults(_mm_movelh_ps(lowF, highF));
                    if constexpr (!OrdinaryKeys) {
                        unusual =
                            _mm_or_si128(unusual, _mm_cmpgt_epi32(magnitudeBits(raw), largestBits));
                    }
                    if (_mm_movemask_epi8(unusual) != 0) [[unlikely]] {
                        const ExactKeyResult exact =
                            exactKeyStep<Sections>(lowC, low, highC, high, raw);
                        low = exact.low;
                        high = exact.high;
                        keyF = exact.key;
                    } else {
                        if constexpr (kLowPass) {
                            low.shift(x, lowY);
                        }
                        if constexpr (kHighPass) {
                            high.shift(lowY, _mm_cvtps_pd(highF));
                        }
                    }
                }
            }
            const __m128 second = _mm_shuffle_ps(keyF, keyF, 1);
            k0 = _mm_cvtss_f32(keyF);
            k1 = _mm_cvtss_f32(second);
            // keyLevel of both lanes: magnitudes beyond kLargestMagnitude count as silence
            // (speculative blocks with such a key are done again, so they need no mask).
            const __m128 magnitude = _mm_and_ps(keyF, magnitudeMask);
            __m128 usable = magnitude;
            if constexpr (!Speculative) {
                usable =
                    _mm_and_ps(magnitude, _mm_cmple_ps(magnitude, _mm_set1_ps(kLargestMagnitude)));
            }
            level = _mm_cvtss_f32(_mm_max_ss(_mm_shuffle_ps(usable, usable, 1), usable));
        }
        // The key buffers are read only by key listen.
        if constexpr (KeyListen) {
            key0[i] = k0;
            if constexpr (Channels == 2) {
                key1[i] = k1;
            }
        }

        // ---- envelope ----
        float env;
        if (envelope < level) {
            envelope = level;
            heldLevel = level;
            releaseCount = 0;
            holdCount = 0;
            if (shortRelease) {
                if (shortReleaseFactor < 1.0f) {
                    shortReleaseFactor = 1.0f;
                } else {
                    float factor =
                        static_cast<float>(1.0 - 0.4 * (static_cast<double>(level) - 1.0));
                    if (factor < 0.01) {
                        factor = 0.01f;
                    }
                    shortReleaseFactor = factor;
                }
                stepStale = true;
            }
            env = level;
        } else if (holdCount < holdSamples) {
            holdCount += 1;
            env = envelope;
        } else {
            if (static_cast<std::int64_t>(releaseCount) <= lastRelease) {
                double power;
                if constexpr (ExactRelease) {
                    power = std::pow(e, -static_cast<double>(releaseCount) * dt / timeConstant());
                } else {
                    if (releaseCount == 0) {
                        if (stepStale) {
                            tau = timeConstant();
                            decayStep = std::pow(e, -dt / tau);
                            stepStale = false;
                        }
                        decay = 1.0;
                    }
                    power = decay;
                    decay *= decayStep;
                    // Far below anything a float32 envelope can show; keeps the product out
                    // of the slow subnormal range.
                    if (decay < 1e-200) {
                        decay = 0.0;
                    }
                }
                envelope = static_cast<float>(heldLevel * power);
                releaseCount += 1;
            }
            env = envelope;
        }

        // ---- smoother ----
        const float sx = flushSubnormal(env);
        const double sxd = sx;
        float s =
            static_cast<float>((sxd + smoothedInput) * smootherA + smoothedOutput * smootherB);
        double nextInput = sxd;
        if (!isNormalInRange(s) && s != 0.0f) [[unlikely]] {
            // Subnormal: flushed. Out of range: the history restarts from silence.
            if (isOutOfRange(s)) {
                nextInput = 0.0;
            }
            s = 0.0f;
        }
        smoothedOutput = s;
        smoothedInput = nextInput;

        // ---- knee ----
        float excess = 0.0f;
        if (s < kneeLow) {
            excess = 0.0f;
        } else if (s <= kneeHigh) {
            const double v = s;
            excess = static_cast<float>(v - (v * (v * kneeA + kneeB) + kneeC));
        } else if (s > kneeHigh) {
            excess = static_cast<float>(static_cast<double>(s) - threshold);
        }

        // ---- gain ----
        float g;
        if constexpr (Duck) {
            const float duck = static_cast<float>(threshold / (excess + threshold));
            g = static_cast<float>(range + openPart * static_cast<double>(duck));
        } else {
            const double u = static_cast<double>(excess) * r;
            if (u < 1.0) {
                g = static_cast<float>(range + openPart * u);
            } else if (canExpand) {
                g = static_cast<float>(1.0 + expand * (u - 1.0) / expandDivisor);
            } else {
                g = 1.0f;
            }
        }

        // ---- output ----
        if constexpr (Speculative) {
            gains[i] = g;
            continue;
        }
        float y0 = g * in0[i];
        float y1 = g * in1[i];
        if constexpr (KeyListen) {
            y0 = k0;
            y1 = k1;
        }
        storeFrame<Channels, Accumulate>(out0, out1, i, y0, y1);
        if (meter < g) {
            meter = g;
        }
    }

    if constexpr (Speculative) {
        if (results.unusual()) {
            *done = false;
            return meter;
        }
        *done = true;
        meter = largestGain(gains, n, meter);
        if constexpr (KeyListen) {
            for (int32_t i = 0; i < n; ++i) {
                if constexpr (Accumulate) {
                    out0[i] += key0[i];
                    out1[i] += key1[i];
                } else {
                    out0[i] = key0[i];
                    out1[i] = key1[i];
                }
            }
        } else {
            applyGains<Channels, Accumulate>(gains, in0, in1, out0, out1, n);
        }
    }

    // ---- write the state back ----
    if constexpr (Channels == 1) {
        filter.store(f0);
    } else {
        if constexpr (kLowPass) {
            low.store(f0.lowPassHistory, 0);
            low.store(f1.lowPassHistory, 1);
        }
        if constexpr (kHighPass) {
            high.store(f0.highPassHistory, 0);
            high.store(f1.highPassHistory, 1);
        }
    }
    d.envelope = envelope;
    d.heldLevel = static_cast<float>(heldLevel);
    d.releaseCount = releaseCount;
    d.holdCount = holdCount;
    d.shortReleaseFactor = shortReleaseFactor;
    d.smoother.lastInput = static_cast<float>(smoothedInput);
    d.smoother.lastOutput = static_cast<float>(smoothedOutput);
    return meter;
}

template <int Channels, bool Accumulate, bool ExactRelease, int Sections>
float runBlockForMode(KeyFilter* filters, GateDetector& detector, float* const* keyBuffers,
                      const GateSettings& settings, const float* const* keyInputs,
                      const float* const* inputs, float* const* outputs, int32_t n, float meter) {
    // Stereo keys that hold only zero and normal values up to kLargestMagnitude (the rule)
    // need no per-frame input test; the loop for others tests every frame.
    const bool ordinary =
        Channels == 2 && Sections != 0 && ordinaryKeys(keyInputs[0], keyInputs[Channels - 1], n);
    auto run = [&]<bool Duck, bool KeyListen>() {
        if (ordinary) {
            // A slice with a rare section result runs again, testing every frame.
            if constexpr (Channels == 2 && Sections != 0) {
                bool done = false;
                const float speculated =
                    runBlock<Channels, Accumulate, ExactRelease, Sections, Duck, KeyListen, true,
                             true>(filters, detector, keyBuffers, settings, keyInputs, inputs,
                                   outputs, n, meter, &done);
                if (done) {
                    return speculated;
                }
            }
            return runBlock<Channels, Accumulate, ExactRelease, Sections, Duck, KeyListen, true>(
                filters, detector, keyBuffers, settings, keyInputs, inputs, outputs, n, meter);
        }
        return runBlock<Channels, Accumulate, ExactRelease, Sections, Duck, KeyListen, false>(
            filters, detector, keyBuffers, settings, keyInputs, inputs, outputs, n, meter);
    };
    if (settings.duckMode) {
        return settings.keyListen ? run.template operator()<true, true>()
                                  : run.template operator()<true, false>();
    }
    return settings.keyListen ? run.template operator()<false, true>()
                              : run.template operator()<false, false>();
}

// One slice of at most kMaxFrames frames.
template <int Channels, bool Accumulate, bool ExactRelease>
float runSlice(KeyFilter* filters, GateDetector& detector, float* const* keyBuffers,
               const GateSettings& settings, const float* const* keyInputs,
               const float* const* inputs, float* const* outputs, int32_t n, float meter) {
    // The running sections are fixed for the slice, and the loop is compiled for each
    // combination. The effect always sets both channels' key filters alike; filters set apart
    // by a direct caller are run by their own per-sample formulas into the key buffers, which
    // then key the loop with no section running.
    const int sections = (filters[0].lowPassEnabled ? kLowPassBit : 0) |
                         (filters[0].highPassEnabled ? kHighPassBit : 0);
    if (Channels == 2 && (filters[1].lowPassEnabled != filters[0].lowPassEnabled ||
                          filters[1].highPassEnabled != filters[0].highPassEnabled)) {
        for (int c = 0; c < Channels; ++c) {
            for (int32_t i = 0; i < n; ++i) {
                keyBuffers[c][i] = filters[c].filterSample(keyInputs[c][i]);
            }
        }
        const float* filtered[2] = {keyBuffers[0], keyBuffers[Channels - 1]};
        return runBlockForMode<Channels, Accumulate, ExactRelease, 0>(
            filters, detector, keyBuffers, settings, filtered, inputs, outputs, n, meter);
    }
    constexpr int kBoth = kLowPassBit | kHighPassBit;
    switch (sections) {
    case kBoth:
        return runBlockForMode<Channels, Accumulate, ExactRelease, kBoth>(
            filters, detector, keyBuffers, settings, keyInputs, inputs, outputs, n, meter);
    case kLowPassBit:
        return runBlockForMode<Channels, Accumulate, ExactRelease, kLowPassBit>(
            filters, detector, keyBuffers, settings, keyInputs, inputs, outputs, n, meter);
    case kHighPassBit:
        return runBlockForMode<Channels, Accumulate, ExactRelease, kHighPassBit>(
            filters, detector, keyBuffers, settings, keyInputs, inputs, outputs, n, meter);
    default:
        return runBlockForMode<Channels, Accumulate, ExactRelease, 0>(
            filters, detector, keyBuffers, settings, keyInputs, inputs, outputs, n, meter);
    }
}

} // namespace kernel

// Processes frames [0, n) of the given channel arrays (already offset to the block) and returns
// the larger of meter and the largest gain of the block. Channels is 1 or 2; with 1 only
// keyInputs[0], inputs[0], outputs[0], filters[0] and keyBuffers[0] are used. The key buffers
// hold 512 frames; a longer call runs in slices of 512 (the meter is not halved between them).
//
// The key filters, the detector and the meter follow keyInputs; the gain multiplies inputs, and
// key listen writes the filtered key. keyInputs may be inputs itself (the effect's own input is
// its key) or a separate side-chain. The key arrays may alias the input arrays but not the
// outputs or keyBuffers.
template <int Channels, bool Accumulate, bool ExactRelease = false>
float runGateBlock(KeyFilter* filters, GateDetector& detector, float* const* keyBuffers,
                   const GateSettings& settings, const float* const* keyInputs,
                   const float* const* inputs, float* const* outputs, int32_t n, float meter) {
    static_assert(Channels == 1 || Channels == 2);
    // Longer calls run as slices the key buffers hold; the meter runs on across them.
    for (int32_t offset = 0; offset < n; offset += kernel::kMaxFrames) {
        const int32_t count = n - offset < kernel::kMaxFrames ? n - offset : kernel::kMaxFrames;
        const float* key[2] = {keyInputs[0] + offset, keyInputs[Channels - 1] + offset};
        const float* in[2] = {inputs[0] + offset, inputs[Channels - 1] + offset};
        float* out[2] = {outputs[0] + offset, outputs[Channels - 1] + offset};
        meter = kernel::runSlice<Channels, Accumulate, ExactRelease>(
            filters, detector, keyBuffers, settings, key, in, out, count, meter);
    }
    return meter;
}

// The effect's own input is its key.
template <int Channels, bool Accumulate, bool ExactRelease = false>
float runGateBlock(KeyFilter* filters, GateDetector& detector, float* const* keyBuffers,
                   const GateSettings& settings, float* const* inputs, float* const* outputs,
                   int32_t n, float meter) {
    return runGateBlock<Channels, Accumulate, ExactRelease>(filters, detector, keyBuffers, settings,
                                                            inputs, inputs, outputs, n, meter);
}

} // namespace kestrune
