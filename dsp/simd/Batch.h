#pragma once

// The one SIMD vocabulary of the engine: a batch of floats, doubles and ints for each width the
// engine runs at, and the few operations whose instructions differ between widths. A hot loop is
// written once over these (a kernel templated on the width W); plain float, double and int are
// width 1 and the reference every other width must match.
//
// The bit contract. Every width gives the same bits as width 1 because each lane goes through the
// very same IEEE operations in the very same order: no operation here reassociates, estimates a
// reciprocal or fuses a multiply and an add. The last needs the compiler too: all engine and dsp
// code is built with -ffp-contract=off (set once, in the top CMakeLists.txt), so a build with
// -mfma or -march=native keeps every a * b + c as two roundings. Min and max are the instructions'
// own (a < b ? a : b, the second operand for a NaN), rounding to int is to nearest as the current
// mode rounds (as lrintf), truncation is the cast's.
//
// Width 4 is SSE2 (the x86-64 baseline), width 8 AVX2: its types exist only in the translation
// units built with -mavx2, the per-width kernel files. Every operation is forced inline, so no copy
// of one compiled for AVX2 can be picked by the linker for code that runs without it (a test
// checks the objects: Simd.NoAvx2CodeSharedWithOtherObjects).
// Audio-thread safe: registers and the memory they are given, nothing else.
//
// The vocabulary in brief. Floats<W>, Doubles<W>, Ints<W>: the batches of width W (float,
// double, int at width 1). Load<W> names the width: Load<W>::all (x) fills a batch with x (the one
// broadcast; Pairs<W>, IntPairs<W> and a frame type fill theirs with their own `all`, and Fill<T>
// names it by type for a formula written once over a double, a pair or a D2), ::at and ::aligned
// load, store and storeAligned store. A comparison gives the batch's Mask (bool at
// width 1), which only picks: keepWhere, zeroWhere, select, any, all, both, andNot, minusOneWhere.
// Each width's definitions stand together: width 1 in BatchPlain.h, four lanes and the pairs in
// BatchSse2.h, eight lanes in BatchAvx2.h. Beside them: Stereo.h (both channels of a frame in one
// batch), Registers.h (the two helpers that exist for instruction counts only), and the gathers
// of the kernels that read rings: LineGathers.h (SPACE's lines), Int16Frames.h (the memory).

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ! defined(QORV_SIMD_PLAIN) && defined(__SSE2__)
#define QORV_SIMD_FOUR 1
#endif
#if ! defined(QORV_SIMD_PLAIN) && defined(__AVX2__)
#define QORV_SIMD_EIGHT 1
#include <immintrin.h>
#endif

#define QORV_SIMD_INLINE inline __attribute__ ((always_inline))

#include "dsp/simd/BatchPlain.h"
#include "dsp/simd/BatchSse2.h"
#include "dsp/simd/BatchAvx2.h"
