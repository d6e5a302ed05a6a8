// Included by the per-width files only: the one body every width runs.

#include "RotorWidths.h"

#include "dsp/Rotor.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Stereo.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt::test
{

template <int W>
RotorResult runRotors (const RotorProbe& p)
{
    using namespace simd;
    using F = Floats<W>;
    using D = Doubles<W>;
    using S = Stereo<W>;
    const size_t n = p.starts.size();
    const size_t all = n * (size_t) p.turns;
    RotorResult r;
    for (auto* v : { &r.floatSines, &r.floatCosines, &r.stereoSines, &r.stereoCosines })
        v->assign (all, 0.0f);
    for (auto* v : { &r.doubleSines, &r.doubleCosines, &r.pairSines, &r.pairCosines, &r.anchoredSines, &r.anchoredCosines })
        v->assign (all, 0.0);

    std::vector<float> startSin (n), startCos (n), stepSin (n), stepCos (n);
    for (size_t i = 0; i < n; ++i)
    {
        startSin[i] = (float) std::sin (p.starts[i]);
        startCos[i] = (float) std::cos (p.starts[i]);
        stepSin[i] = (float) std::sin (p.steps[i]);
        stepCos[i] = (float) std::cos (p.steps[i]);
    }

    for (size_t i = 0; i < n; i += W)
    {
        Rotor<F> f { Load<W>::at (startSin.data() + i), Load<W>::at (startCos.data() + i) };
        const Rotor<F> fTurn { Load<W>::at (stepSin.data() + i), Load<W>::at (stepCos.data() + i) };
        std::vector<double> ds (W), dc (W), ts (W), tc (W);
        for (int k = 0; k < W; ++k)
        {
            const Rotor<double> at = rotorAt (p.starts[i + (size_t) k]);
            const Rotor<double> by = rotorAt (p.steps[i + (size_t) k]);
            ds[(size_t) k] = at.sine, dc[(size_t) k] = at.cosine, ts[(size_t) k] = by.sine, tc[(size_t) k] = by.cosine;
        }
        Rotor<D> d { Load<W>::at (ds.data()), Load<W>::at (dc.data()) };
        const Rotor<D> dTurn { Load<W>::at (ts.data()), Load<W>::at (tc.data()) };
        for (int t = 0; t < p.turns; ++t)
        {
            f.turn (fTurn);
            d.turn (dTurn);
            const size_t at = (size_t) t * n + i;
            store (r.floatSines.data() + at, f.sine);
            store (r.floatCosines.data() + at, f.cosine);
            store (r.doubleSines.data() + at, d.sine);
            store (r.doubleCosines.data() + at, d.cosine);
        }
    }

    // Two lanes at a time side by side: a pair of doubles, a stereo frame of floats.
    for (size_t i = 0; i + 1 < n; i += 2)
    {
        auto pair = pairOf<W> (rotorAt (p.starts[i]), rotorAt (p.starts[i + 1]));
        const auto pairTurn = pairOf<W> (rotorAt (p.steps[i]), rotorAt (p.steps[i + 1]));
        Rotor<S> frame { S::of (startSin[i], startSin[i + 1]), S::of (startCos[i], startCos[i + 1]) };
        const Rotor<S> frameTurn { S::of (stepSin[i], stepSin[i + 1]), S::of (stepCos[i], stepCos[i + 1]) };
        for (int t = 0; t < p.turns; ++t)
        {
            pair.turn (pairTurn);
            frame.turn (frameTurn);
            const size_t at = (size_t) t * n + i;
            const Rotor<double> low = lowOf (pair), high = highOf (pair);
            r.pairSines[at] = low.sine, r.pairCosines[at] = low.cosine;
            r.pairSines[at + 1] = high.sine, r.pairCosines[at + 1] = high.cosine;
            r.stereoSines[at] = frame.sine.left(), r.stereoSines[at + 1] = frame.sine.right();
            r.stereoCosines[at] = frame.cosine.left(), r.stereoCosines[at + 1] = frame.cosine.right();
        }
    }

    // Two lanes at a time as anchored rotors, in pieces between which a unit would keep them.
    using Pairs = simd::Pairs<W>;
    for (size_t i = 0; i + 1 < n; i += 2)
    {
        AnchoredRotor<simd::Pair, anchoredSteps> kept;
        const auto turn = pairOf<W> (rotorAt (p.steps[i]), rotorAt (p.steps[i + 1]));
        for (int t = 0, piece = 0; t < p.turns; ++piece)
        {
            if (piece % 3 == 0)
                kept.anchorNext();
            auto running = kept.template atWidth<W>();
            for (const int end = std::min (p.turns, t + pieceLength (piece)); t < end; ++t)
            {
                running.step (turn,
                              [&]() noexcept
                              {
                                  return Pairs::of (p.starts[i] + (double) t * p.steps[i],
                                                    p.starts[i + 1] + (double) t * p.steps[i + 1]);
                              },
                              asksAnchor (t));
                const size_t at = (size_t) t * n + i;
                const Rotor<double> low = lowOf (running.now()), high = highOf (running.now());
                r.anchoredSines[at] = low.sine, r.anchoredCosines[at] = low.cosine;
                r.anchoredSines[at + 1] = high.sine, r.anchoredCosines[at + 1] = high.cosine;
            }
            kept = running.template atWidth<1>();
        }
    }
    return r;
}

} // namespace qorv::kyt::test
