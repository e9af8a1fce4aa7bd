// Quarn's four sampling methods: the nearest chip output, linear
// interpolation between cycles, and windowed-sinc resampling from a ring of
// every cycle's output with interpolated or nearest impulse responses.
// Positions are 16.16 fixed point.
#include "quarn/sid.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quarn {

int SID::clock(cycle_count &delta, short *buf, int n, int interleave) {
    switch (sampling) {
    case SAMPLE_INTERPOLATE:
        return clock_interpolate(delta, buf, n, interleave);
    case SAMPLE_RESAMPLE_INTERPOLATE:
        return clock_resample_interpolate(delta, buf, n, interleave);
    case SAMPLE_RESAMPLE_FAST:
        return clock_resample_fast(delta, buf, n, interleave);
    default:
        return clock_fast(delta, buf, n, interleave);
    }
}

// The chip output nearest to each sample point; whole runs of cycles at once.
int SID::clock_fast(cycle_count &delta, short *buf, int n, int interleave) {
    int s = 0;
    for (;;) {
        // A batch where it can be taken, with at least a cycle between samples.
        if (cycles_per_sample >= (1 << FIXP_SHIFT) && fast_batch_ready()) {
            // Sample k of the batch (from 1) falls (start + k * cycles_per_sample)
            // >> FIXP_SHIFT cycles in, start holding the half cycle that rounds
            // to the nearest; as many as fall within delta, found at once.
            const int64_t start = int64_t{sample_offset} + (1 << (FIXP_SHIFT - 1));
            const int64_t room = (int64_t{delta} + 1) * (1 << FIXP_SHIFT) - 1 - start;
            const int64_t fit = room < 0 ? 0 : room / cycles_per_sample;
            const int count =
                static_cast<int>(std::min<int64_t>(fit, std::min(n - s, SAMPLES_MAX)));
            if (count > 0) {
                const int64_t position = start + int64_t{count} * cycles_per_sample;
                const cycle_count total = static_cast<cycle_count>(position >> FIXP_SHIFT);
                clock_fast_batch(count, start, total, buf + s * interleave, interleave);
                sample_offset =
                    static_cast<cycle_count>(position & FIXP_MASK) - (1 << (FIXP_SHIFT - 1));
                delta -= total;
                s += count;
                continue;
            }
        }
        const cycle_count next_sample_offset =
            sample_offset + cycles_per_sample + (1 << (FIXP_SHIFT - 1));
        const cycle_count delta_sample = next_sample_offset >> FIXP_SHIFT;
        if (delta_sample > delta) {
            break;
        }
        if (s >= n) {
            return s;
        }
        clock(delta_sample);
        delta -= delta_sample;
        sample_offset = (next_sample_offset & FIXP_MASK) - (1 << (FIXP_SHIFT - 1));
        buf[s++ * interleave] = static_cast<short>(output());
    }
    clock(delta);
    sample_offset -= delta << FIXP_SHIFT;
    delta = 0;
    return s;
}

// The samples due in `delta` from the current sample_offset, at most `room`
// of them and `most` cycles in all: their cycle counts in `distance`, their
// sum in `total`; returns how many.
int SID::plan_batch(cycle_count delta, int room, cycle_count most, cycle_count *distance,
                    cycle_count &total) const {
    cycle_count offset = sample_offset;
    total = 0;
    int count = 0;
    for (; count < room; count++) {
        const cycle_count next_sample_offset = offset + cycles_per_sample;
        const cycle_count delta_sample = next_sample_offset >> FIXP_SHIFT;
        if (delta_sample > delta - total || delta_sample > most - total) {
            break;
        }
        distance[count] = delta_sample;
        total += delta_sample;
        offset = next_sample_offset & FIXP_MASK;
    }
    return count;
}

// Linear interpolation between the outputs of the two cycles around each
// sample point; every cycle clocked singly.
int SID::clock_interpolate(cycle_count &delta, short *buf, int n, int interleave) {
    int s = 0;
    // The samples due are taken a batch at a time: their cycles are clocked
    // in one go, each cycle's output kept, and the samples made from those.
    sound_sample each[BATCH_MAX];
    cycle_count distance[BATCH_MAX];
    for (;;) {
        cycle_count total = 0;
        const int count = plan_batch(delta, n - s, BATCH_MAX, distance, total);
        if (count == 0) {
            const cycle_count next_sample_offset = sample_offset + cycles_per_sample;
            const cycle_count delta_sample = next_sample_offset >> FIXP_SHIFT;
            if (delta_sample > delta) {
                break;
            }
            if (s >= n) {
                return s;
            }
            // A sample longer than a batch: its cycles without keeping them.
            age_bus_value_for(delta_sample);
            clock_singly<run_output::before_last>(delta_sample);
            delta -= delta_sample;
            sample_offset = next_sample_offset & FIXP_MASK;
            const short sample_now = static_cast<short>(output());
            buf[s++ * interleave] = static_cast<short>(
                sample_prev +
                ((int64_t{sample_offset} * (sample_now - sample_prev)) >> FIXP_SHIFT));
            sample_prev = sample_now;
            continue;
        }
        const sound_sample before = extfilt.output();
        age_bus_value_for(total);
        clock_singly<run_output::each>(total, each);
        delta -= total;
        // Each sample: the output before its last cycle and after it.
        int end = 0;
        for (int k = 0; k < count; k++) {
            end += distance[k];
            if (distance[k] > 0) {
                sample_prev = static_cast<short>(scaled(end >= 2 ? each[end - 2] : before));
            }
            sample_offset = (sample_offset + cycles_per_sample) & FIXP_MASK;
            const short sample_now = static_cast<short>(scaled(end >= 1 ? each[end - 1] : before));
            buf[s++ * interleave] = static_cast<short>(
                sample_prev +
                ((int64_t{sample_offset} * (sample_now - sample_prev)) >> FIXP_SHIFT));
            sample_prev = sample_now;
        }
    }
    age_bus_value_for(delta);
    clock_singly<run_output::before_last>(delta);
    sample_offset -= delta << FIXP_SHIFT;
    delta = 0;
    return s;
}

namespace {

// The sum of products over n coefficients, in 32 bits with wrap-around: a sum
// of a whole response stays inside 32 bits unless the result is far beyond
// full scale. Pairs of products summed in 32 bits give the same total modulo
// 2^32 as single products, so the vector forms below give the same result.
int32_t convolve_plain(const short *ring, const short *coefficients, int n) {
    uint32_t v = 0;
    for (int j = 0; j < n; j++) {
        v += static_cast<uint32_t>(int32_t{ring[j]} * int32_t{coefficients[j]});
    }
    return static_cast<int32_t>(v);
}

#if defined(__x86_64__) || defined(__i386__)

// Eight products at a time (part of every x86-64 processor).
__attribute__((target("sse2"))) int32_t convolve_sse2(const short *ring, const short *coefficients,
                                                      int n) {
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m128i *r = reinterpret_cast<const __m128i *>(ring + j);
        const __m128i *c = reinterpret_cast<const __m128i *>(coefficients + j);
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_loadu_si128(r), _mm_loadu_si128(c)));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_loadu_si128(r + 1), _mm_loadu_si128(c + 1)));
    }
    __m128i acc = _mm_add_epi32(acc0, acc1);
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
    return static_cast<int32_t>(
        v + static_cast<uint32_t>(convolve_plain(ring + j, coefficients + j, n - j)));
}

// Sixteen products at a time, where the processor has them.
__attribute__((target("avx2"))) int32_t convolve_avx2(const short *ring, const short *coefficients,
                                                      int n) {
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    int j = 0;
    for (; j + 32 <= n; j += 32) {
        const __m256i *r = reinterpret_cast<const __m256i *>(ring + j);
        const __m256i *c = reinterpret_cast<const __m256i *>(coefficients + j);
        acc0 =
            _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_loadu_si256(r), _mm256_loadu_si256(c)));
        acc1 = _mm256_add_epi32(
            acc1, _mm256_madd_epi16(_mm256_loadu_si256(r + 1), _mm256_loadu_si256(c + 1)));
    }
    const __m256i acc8 = _mm256_add_epi32(acc0, acc1);
    __m128i acc = _mm_add_epi32(_mm256_castsi256_si128(acc8), _mm256_extracti128_si256(acc8, 1));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
    return static_cast<int32_t>(
        v + static_cast<uint32_t>(convolve_plain(ring + j, coefficients + j, n - j)));
}

// The widest form the processor has, chosen at the first convolution.
int32_t convolve_best(const short *ring, const short *coefficients, int n) {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2 ? convolve_avx2(ring, coefficients, n) : convolve_sse2(ring, coefficients, n);
}

#else

int32_t convolve_best(const short *ring, const short *coefficients, int n) {
    return convolve_plain(ring, coefficients, n);
}

#endif

} // namespace

int64_t SID::convolve(const short *ring, const short *coefficients) const {
    return convolve_best(ring, coefficients, fir_N);
}

namespace {

short saturate(int64_t v) {
    const int64_t half = 1 << 15;
    return static_cast<short>(v >= half ? half - 1 : v < -half ? -half : v);
}

} // namespace

// The resampled output at the current sample_offset for the ring written up
// to `index`: with linear interpolation between the two impulse responses
// around the sample point, or with the nearest of many.
template <bool interpolated> short SID::resampled(int index) const {
    const short *sample_start = sample + index - fir_N + RINGSIZE;
    // In 64 bits: at very high engine rates fir_RES reaches 2^16 and more.
    const int64_t fir_position = int64_t{sample_offset} * fir_RES;
    int fir_offset = static_cast<int>(fir_position >> FIXP_SHIFT);
    const int64_t v1 = convolve(sample_start, fir + fir_offset * fir_N);
    if constexpr (!interpolated) {
        return saturate(v1 >> FIR_SHIFT);
    }
    const int fir_offset_rmd = static_cast<int>(fir_position & FIXP_MASK);
    // The next response; past the last one it is the first, a sample back.
    if (++fir_offset == fir_RES) {
        fir_offset = 0;
        --sample_start;
    }
    const int64_t v2 = convolve(sample_start, fir + fir_offset * fir_N);
    const int64_t v = v1 + ((fir_offset_rmd * (v2 - v1)) >> FIXP_SHIFT);
    return saturate(v >> FIR_SHIFT);
}

// Both resampling methods: every cycle's output goes into the ring, the
// cycles of a batch of samples in one go (no more than the ring holds beyond
// one impulse response), then each sample from its place in the ring.
template <bool interpolated>
int SID::clock_resample(cycle_count &delta, short *buf, int n, int interleave) {
    int s = 0;
    cycle_count distance[BATCH_MAX];
    const cycle_count most = std::min(BATCH_MAX, RINGSIZE - fir_N);
    for (;;) {
        cycle_count total = 0;
        const int count = plan_batch(delta, n - s, most, distance, total);
        if (count == 0) {
            const cycle_count next_sample_offset = sample_offset + cycles_per_sample;
            const cycle_count delta_sample = next_sample_offset >> FIXP_SHIFT;
            if (delta_sample > delta) {
                break;
            }
            if (s >= n) {
                return s;
            }
            age_bus_value_for(delta_sample);
            clock_singly<run_output::ring>(delta_sample);
            delta -= delta_sample;
            sample_offset = next_sample_offset & FIXP_MASK;
            buf[s++ * interleave] = resampled<interpolated>(sample_index);
            continue;
        }
        const int index = sample_index;
        age_bus_value_for(total);
        clock_singly<run_output::ring>(total);
        delta -= total;
        int end = 0;
        for (int k = 0; k < count; k++) {
            end += distance[k];
            sample_offset = (sample_offset + cycles_per_sample) & FIXP_MASK;
            buf[s++ * interleave] = resampled<interpolated>((index + end) & (RINGSIZE - 1));
        }
    }
    age_bus_value_for(delta);
    clock_singly<run_output::ring>(delta);
    sample_offset -= delta << FIXP_SHIFT;
    delta = 0;
    return s;
}

int SID::clock_resample_interpolate(cycle_count &delta, short *buf, int n, int interleave) {
    return clock_resample<true>(delta, buf, n, interleave);
}

int SID::clock_resample_fast(cycle_count &delta, short *buf, int n, int interleave) {
    return clock_resample<false>(delta, buf, n, interleave);
}

} // namespace quarn
