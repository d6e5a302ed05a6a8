#pragma once

// The one place that picks how many lanes the kernels run: once per process call, the widest this
// processor runs and the build holds, unless a test, the benchmark or the render table's
// "--wide off" holds it narrower. Every width gives the same bits (see Batch.h), so this only picks
// the fastest. Audio-thread safe: two flags read, nothing waited on.

#include <atomic>
#include <type_traits>

namespace qorv::kyt::simd
{

/** Lanes a kernel runs: plain floats (the reference), SSE2, AVX2. */
enum class Width
{
    plain = 1,
    four = 4,
    eight = 8
};

namespace detail
{
    // Constant-initialised, so reading it never waits on a guard.
    inline std::atomic<int> widestAllowed { 8 };
} // namespace detail

/** The widest width this build holds and this processor runs. */
inline Width widestBuilt() noexcept
{
#if defined(QORV_SIMD_PLAIN)
    return Width::plain;
#elif defined(__GNUC__) && defined(__x86_64__)
    // The runtime's processor model is filled in before main: this reads a flag.
    return __builtin_cpu_supports ("avx2") ? Width::eight : Width::four;
#elif defined(__SSE2__)
    return Width::four;
#else
    return Width::plain;
#endif
}

/** The width the kernels run at: the widest built, no wider than setWidest allows. */
inline Width widest() noexcept
{
    const int built = (int) widestBuilt();
    const int allowed = detail::widestAllowed.load (std::memory_order_relaxed);
    return (Width) (allowed < built ? allowed : built);
}

/** Holds the kernels to `width` at most (Width::eight lets them run the widest): for tests that
    hear every width, for profilers that cannot decode AVX2, and for "--wide off". Takes effect from
    the next process call. */
inline void setWidest (Width width) noexcept
{
    detail::widestAllowed.store ((int) width, std::memory_order_relaxed);
}

/** Calls f with std::integral_constant<int, W> for the width given: the kernel it names is
    instantiated at every width in its own file, each built for its instruction set. */
template <typename F>
inline decltype (auto) atWidth (Width width, F&& f)
{
#if ! defined(QORV_SIMD_PLAIN)
    if (width == Width::eight)
        return f (std::integral_constant<int, 8>());
    if (width == Width::four)
        return f (std::integral_constant<int, 4>());
#endif
    (void) width;
    return f (std::integral_constant<int, 1>());
}

} // namespace qorv::kyt::simd
