// ECHO's feedback moved while a sine plays through the engine, as a listener hears it: whatever was
// written into the lines while the feedback moved comes back one echo later, and every later
// repeat carries it again. A move of the feedback must leave no tick there: the largest second
// difference of the output stays near that of the same sine through a feedback held at the move's
// end from the start.

#include "core/ParamLayout.h"
#include "dsp/Coefficients.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace qorv::kyt;

namespace
{
    constexpr double rate = 48000.0;
    constexpr double bpm = 120.0;
    constexpr float amplitude = 0.25f;
    constexpr float feedbackAfter = 0.3f;
    constexpr double moveStart = 1.0, moveEnd = 1.25; // seconds
    constexpr double echoSeconds = 0.375;             // ECHO's default time, 1/8 dotted at 120 bpm

    enum class Move { held, ramp, jump };

    /** DIGITAL at level 0.6, its feedback from 0 to feedbackAfter: held there from the start, in a
        straight line over [moveStart, moveEnd] with one value per host block (as a host automates),
        or at once at moveEnd. A 220 Hz sine at 0.25 plays through the engine in host blocks, each
        cut into chunks of 32 as the processor cuts them. The output is the left channel. */
    std::vector<float> render (Move move, int hostBlock)
    {
        Engine engine { paramDefaults() };
        engine.prepare (rate, 512);
        engine.params[param::qorvMode] = 0;
        engine.params[param::echoLevel] = 0.6f;
        engine.params[param::echoType] = (float) EchoKind::digital;

        const int frames = (int) std::lround ((moveEnd + 2.0 * echoSeconds + 0.1) * rate);
        std::vector<float> out ((size_t) frames), right ((size_t) Engine::maxChunk);
        const double spb = samplesPerBeat (bpm, rate);
        for (int pos = 0; pos < frames; pos += hostBlock)
        {
            const double t = pos / rate;
            float feedback = 0.0f;
            if (move == Move::held || t >= moveEnd)
                feedback = feedbackAfter;
            else if (move == Move::ramp && t >= moveStart)
                feedback = (float) (feedbackAfter * (t - moveStart) / (moveEnd - moveStart));
            engine.params[param::echoFeedback] = feedback;

            TransportInfo transport;
            transport.bpm = bpm;
            transport.ppq = pos / spb;
            transport.isPlaying = 1;
            transport.hasPpq = 1;
            float inPeak = 0.0f, outPeak = 0.0f;
            const int n = std::min (hostBlock, frames - pos);
            for (int off = 0; off < n; off += Engine::maxChunk)
            {
                const int count = std::min (Engine::maxChunk, n - off);
                for (int i = 0; i < count; ++i)
                    out[(size_t) (pos + off + i)] = right[(size_t) i] =
                        (float) (amplitude * std::sin (twoPi * 220.0 * (pos + off + i) / rate));
                engine.chunkOffset = off;
                transport.ppq = engine.renderChunk (out.data() + pos + off, right.data(), count, transport, inPeak, outPeak);
            }
        }
        return out;
    }

    /** The largest |x[n] - 2 x[n - 1] + x[n - 2]| over [from, to) seconds. */
    double largestSecondDifference (const std::vector<float>& x, double from, double to)
    {
        double largest = 0.0;
        const auto end = std::min (x.size(), (size_t) std::lround (to * rate));
        for (auto n = std::max<size_t> (2, (size_t) std::lround (from * rate)); n < end; ++n)
            largest = std::max (largest, std::abs ((double) x[n] - 2.0 * x[n - 1] + x[n - 2]));
        return largest;
    }
} // namespace

TEST (EchoFeedbackMoves, LeaveNoTickWhereTheirEchoesComeBack)
{
    // From the first echo of the move's start to past the echo of its end: what the move wrote,
    // heard once and repeated once.
    const double from = moveStart + echoSeconds, to = moveEnd + 2.0 * echoSeconds;
    // A chunk-long step of the gain writes a step into the line; a smooth move only bends the
    // sine's own curve a little (the output's level moves with the feedback).
    constexpr double limit = 1.5;

    const struct { Move move; const char* name; } moves[] { { Move::ramp, "ramp over 250 ms" }, { Move::jump, "jump" } };
    for (const int hostBlock : { 32, 512 })
    {
        const double held = largestSecondDifference (render (Move::held, hostBlock), from, to);
        for (const auto& m : moves)
        {
            const double ratio = largestSecondDifference (render (m.move, hostBlock), from, to) / held;
            std::printf ("[   INFO   ] feedback 0 to %.1f, %s, host blocks of %d: %.2fx the held feedback's\n",
                         (double) feedbackAfter, m.name, hostBlock, ratio);
            EXPECT_LE (ratio, limit) << m.name << " in host blocks of " << hostBlock;
        }
    }
}
