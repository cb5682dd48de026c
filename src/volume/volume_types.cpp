#include "volume/volume_types.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace volume {

ValueSpan ValueSpanOf(const float* values, size_t count) {
    ValueSpan span;
    size_t i = 0;
#ifdef __SSE2__
    // minps(x, lo) yields lo when x is NaN, exactly like the scalar comparison in Add. Four pairs
    // of accumulators so that the loop is not held up by each instruction's latency.
    __m128 lo[4], hi[4];
    for (int k = 0; k < 4; ++k) lo[k] = _mm_set1_ps(span.lo), hi[k] = _mm_set1_ps(span.hi);
    for (; i + 16 <= count; i += 16) {
        for (int k = 0; k < 4; ++k) {
            const __m128 x = _mm_loadu_ps(values + i + 4 * k);
            lo[k] = _mm_min_ps(x, lo[k]);
            hi[k] = _mm_max_ps(x, hi[k]);
        }
    }
    alignas(16) float los[4], his[4];
    _mm_store_ps(los, _mm_min_ps(_mm_min_ps(lo[0], lo[1]), _mm_min_ps(lo[2], lo[3])));
    _mm_store_ps(his, _mm_max_ps(_mm_max_ps(hi[0], hi[1]), _mm_max_ps(hi[2], hi[3])));
    for (int k = 0; k < 4; ++k) span.Add({los[k], his[k]});
#endif
    for (; i < count; ++i) span.Add({values[i], values[i]});
    return span;
}

const char* ApplyModeLabel(int32_t mode) {
    static const char* const labels[] = {"outside", "over", "replace", "inside over", "inside replace"};
    return mode >= 0 && mode < ApplyModeCount ? labels[mode] : "";
}

const char* EraseScopeLabel(int32_t scope) {
    return scope == 0 ? "selected" : scope == 1 ? "all" : "";
}

const char* OrientationName(int32_t orientation) {
    static const char* const names[] = {"Axial", "Coronal", "Sagittal"};
    return orientation >= 0 && orientation < 3 ? names[orientation] : "";
}

}  // namespace volume
