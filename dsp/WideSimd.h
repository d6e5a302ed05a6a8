#pragma once

// Whether the hottest loops may take their 256-bit (AVX2) versions. Those versions do the same
// floating-point operations on the same values in the same order as the 128-bit ones, only eight
// lanes at a time, so the sound is the same to the bit either way; this only picks the faster.
// Audio-thread safe: two flags read, nothing waited on.

#include <atomic>

namespace qorv::kyt::wideSimd
{

namespace detail
{
    // Constant-initialised, so reading it never waits on a guard.
    inline std::atomic<bool> allowed { true };
} // namespace detail

/** True where this processor runs AVX2 and nothing turned the wide versions off. */
inline bool enabled() noexcept
{
#if defined(__GNUC__) && defined(__x86_64__)
    // The runtime's processor model is filled in before main: this reads a flag.
    return detail::allowed.load (std::memory_order_relaxed) && __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

/** Turns the wide versions off or back on: for tests that hear both versions, and for profilers
    that cannot decode AVX2. Takes effect from the next run of samples. */
inline void setAllowed (bool allowed) noexcept
{
    detail::allowed.store (allowed, std::memory_order_relaxed);
}

} // namespace qorv::kyt::wideSimd
