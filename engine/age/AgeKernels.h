#pragma once

// AGE's loops that run over a run of samples at once, written once over the SIMD batch and
// instantiated per width (AgeKernelsPlain.cpp, AgeKernelsSse2.cpp, AgeKernelsAvx2.cpp). Every
// width gives the plain width's bits. Audio thread only: the arrays given, nothing else.

namespace qorv::kyt::ageKernels
{

/** The wow's and the flutter's amounts across the chunk: from + span * t at progress t. */
struct Glides
{
    float wowFrom, wowSpan, flutterFrom, flutterSpan;
};

/** What turns the amounts and the sines into a delay, in samples. */
struct DelayShape
{
    float wowDepth, flutterDepth, maxDelay;
};

/** Which samples the wow and flutter move: 1 where their amounts add up to more than 0, else 0.
    `count` is a multiple of W. */
template <int W>
void moves (const Glides& glides, const float* t, float* moves, int count) noexcept;

/** The wow and flutter's delay of each sample, held to 0 .. maxDelay, or -1 where it does not
    move (its sines are stale then). `count` is a multiple of W. */
template <int W>
void delays (const Glides& glides, const DelayShape& shape, const float* t, const double* wowSine,
             const double* flutterSine, const double* overtoneSine, const float* moves, float* delays, int count) noexcept;

/** Where the reads of a run fall in a ring of `size` slots whose writes start at `head` (a run is
    shorter than the ring): the write slot of each sample, the slot before the read point, the slot
    after it (wrapping) and the fraction between them. `count` is a multiple of W. */
template <int W>
void readPoints (int head, int size, const float* delays, int* heads, int* index, int* next, float* part, int count) noexcept;

/** The loss's image and hiss after its filters: mid and narrowed side, the hiss scaled by the
    loss squared and silenced by the bypass. Samples whose loss is not above 0 are left as they
    are. Any count. */
template <int W>
void lossImage (const float* amount, const float* filteredLeft, const float* filteredRight, const float* noise,
                const float* bypass, float* left, float* right, int count) noexcept;

} // namespace qorv::kyt::ageKernels
