// The bound of the processing loop: the serial recurrences of one sample frame alone, with the
// engine's arithmetic and nothing else. Per channel two key-filter sections (each a feedback sum
// in double rounded to float32), then for the frame the detector's rise, hold and release step
// (a running release product) and the attack smoother (rounded to float32). No flushing, range
// checks, knee, gain or output: whatever the engine adds to this is overhead. Stereo runs both
// channels' sections in one SSE2 register pair.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace kestrune::bench {

struct BoundCoefficients {
    double low[5] = {0.29, 0.58, 0.29, -0.04, 0.2}; // b0 b1 b2 a1 a2
    double high[5] = {0.997, -1.994, 0.997, -1.994, 0.994};
    double smootherA = 0.3;
    double smootherB = 0.4;
    double decayStep = 0.9995;
    std::uint32_t holdSamples = 441;
};

// Filters the key of n frames of `channels` (1 or 2) arrays and runs the detector and smoother on
// it; answers the last smoothed value so that nothing is optimised away.
template <int Channels>
float recurrenceBound(const BoundCoefficients& k, const float* in0, const float* in1, int32_t n) {
    static_assert(Channels == 1 || Channels == 2);
    auto pair = [](double v) { return _mm_set1_pd(v); };
    const __m128d lb0 = pair(k.low[0]), lb1 = pair(k.low[1]), lb2 = pair(k.low[2]);
    const __m128d la1 = pair(k.low[3]), la2 = pair(k.low[4]);
    const __m128d hb0 = pair(k.high[0]), hb1 = pair(k.high[1]), hb2 = pair(k.high[2]);
    const __m128d ha1 = pair(k.high[3]), ha2 = pair(k.high[4]);
    __m128d lx1 = _mm_setzero_pd(), lx2 = lx1, ly1 = lx1, ly2 = lx1;
    __m128d hx1 = lx1, hx2 = lx1, hy1 = lx1, hy2 = lx1;
    const __m128d a = _mm_set_sd(k.smootherA), b = _mm_set_sd(k.smootherB);
    const __m128d step = _mm_set_sd(k.decayStep), one = _mm_set_sd(1.0);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128d envelope = _mm_setzero_pd(), held = envelope, decay = one;
    __m128d smoothIn = envelope, smoothOut = envelope;
    std::uint32_t holdCount = 0;
    auto select = [](__m128d m, __m128d x, __m128d y) {
        return _mm_or_pd(_mm_and_pd(m, x), _mm_andnot_pd(m, y));
    };
    for (int32_t i = 0; i < n; ++i) {
        __m128 xf;
        if constexpr (Channels == 2) {
            xf = _mm_unpacklo_ps(_mm_load_ss(in0 + i), _mm_load_ss(in1 + i));
        } else {
            xf = _mm_load_ss(in0 + i);
        }
        const __m128d x = _mm_cvtps_pd(xf);
        __m128d s = _mm_add_pd(_mm_mul_pd(lb2, lx2), _mm_mul_pd(lb0, x));
        s = _mm_sub_pd(_mm_sub_pd(_mm_add_pd(s, _mm_mul_pd(lb1, lx1)), _mm_mul_pd(la1, ly1)),
                       _mm_mul_pd(la2, ly2));
        const __m128d ly = _mm_cvtps_pd(_mm_cvtpd_ps(s));
        lx2 = lx1, lx1 = x, ly2 = ly1, ly1 = ly;
        s = _mm_add_pd(_mm_mul_pd(hb2, hx2), _mm_mul_pd(hb0, ly));
        s = _mm_sub_pd(_mm_sub_pd(_mm_add_pd(s, _mm_mul_pd(hb1, hx1)), _mm_mul_pd(ha1, hy1)),
                       _mm_mul_pd(ha2, hy2));
        const __m128 hyf = _mm_cvtpd_ps(s);
        hx2 = hx1, hx1 = ly, hy2 = hy1, hy1 = _mm_cvtps_pd(hyf);

        // Detector: the louder magnitude; rise, hold or one release step.
        const __m128 m = _mm_and_ps(hyf, magnitude);
        const __m128 levelF = Channels == 2 ? _mm_max_ss(_mm_shuffle_ps(m, m, 1), m) : m;
        const __m128d level = _mm_cvtss_sd(one, levelF);
        const __m128d rise = _mm_cmplt_sd(envelope, level);
        const std::uint32_t risen = static_cast<std::uint32_t>(_mm_movemask_pd(rise)) & 1u;
        const std::uint32_t holding = (holdCount < k.holdSamples ? 1u : 0u) & (risen ^ 1u);
        holdCount = (holdCount + holding) & (risen - 1u);
        const __m128d releasing =
            _mm_castsi128_pd(_mm_cvtsi64_si128(-static_cast<long long>(holding ^ 1u)));
        const __m128d product = _mm_mul_sd(held, decay);
        const __m128d released = _mm_cvtss_sd(one, _mm_cvtsd_ss(_mm_castpd_ps(one), product));
        envelope = select(rise, level, select(releasing, released, envelope));
        held = select(rise, level, held);
        decay = select(rise, one, select(releasing, _mm_mul_sd(decay, step), decay));

        // Smoother.
        const __m128d sum =
            _mm_add_sd(_mm_mul_sd(_mm_add_sd(envelope, smoothIn), a), _mm_mul_sd(smoothOut, b));
        smoothOut = _mm_cvtss_sd(one, _mm_cvtsd_ss(_mm_castpd_ps(one), sum));
        smoothIn = envelope;
    }
    return static_cast<float>(_mm_cvtsd_f64(smoothOut));
}

} // namespace kestrune::bench
