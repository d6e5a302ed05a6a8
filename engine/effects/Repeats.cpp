#include "engine/effects/Repeats.h"

#include "dsp/DspShared.h"
#include "dsp/Fade.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qorv::kyt::effects
{

namespace
{
    /** Lengths of the STUTTER slice in beats, chosen by A. */
    constexpr double stutterBeats[] { 1.0 / 16.0, 1.0 / 8.0, 1.0 / 4.0, 1.0 / 2.0, 1.0 };
    constexpr int lastStutterLength = (int) std::size (stutterBeats) - 1;

    /** STUTTER plays a slice at least twice and at most nine times. */
    constexpr int fewestPlays = 2;
    constexpr int mostPlays = 9;
    /** STUTTER's joins crossfade as long as the slot's changes of type do. */
    constexpr double stutterJoinSeconds = 0.005;

    /** TAPE STOP: the read position may fall at most this many samples short of a whole line behind
        the write position; the tape fades out over the last `tapeFadeSeconds` of lag before it. */
    constexpr int tapeLagMargin = 8;
    constexpr double tapeFadeSeconds = 0.1;
} // namespace

void Stutter::prepare (double sampleRate) noexcept
{
    joinFade = std::max (1, (int) std::lround (stutterJoinSeconds * sampleRate));
}

void Stutter::startCycle (float a, float b, const SlotContext& slot) noexcept
{
    // A cycle that played before hands its last repeat over to the new live slice.
    const bool repeatsPlayed = state.total > 0;
    const int lastFade = state.fade;

    const double beats = stutterBeats[readInt (lastStutterLength * a, 0, lastStutterLength)];
    const auto slice = (int) std::lround (slot.samplesPerBeat * beats);
    // The slice and one join's worth of the sound after it must fit in the line.
    const int longest = slot.longLines.length() - 4 - joinFade;
    state.slice = slice < 32 ? 32 : std::min (slice, longest);
    const int extraPlays = mostPlays - fewestPlays;
    state.total = state.slice * (readInt ((float) extraPlays * b, 0, extraPlays) + fewestPlays);
    state.count = 0;
    state.fade = std::min (joinFade, state.slice / 2);
    state.handOver = repeatsPlayed ? std::min (lastFade, state.fade) : 0;
    state.handOverDelay = lastFade;
}

void Stutter::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    auto& lines = slot.longLines;
    if (state.total <= 0 || state.count >= state.total)
        startCycle (a, b, slot);

    const int slice = state.slice;
    const int fade = state.fade;
    const int count = state.count++;

    // A join crosses from the sound that ran on past a slice's end (as recorded, or as it comes
    // in live) to the sound that takes over, along the fade curve: it starts where that end
    // left off and arrives where the new sound is.
    const auto join = [&] (int at, int length, float fromLeft, float fromRight, float toLeft, float toRight)
    {
        const float g = fadeCurve ((float) at / (float) length);
        left = fromLeft + g * (toLeft - fromLeft);
        right = fromRight + g * (toRight - fromRight);
    };

    if (count < slice + fade)
    {
        // The slice is heard live while it is recorded, and so is one join's worth of the sound
        // that follows it: every join fades from that.
        const float inLeft = left, inRight = right;
        if (count < state.handOver)
        {
            // The last cycle's final repeat runs on into the new slice.
            join (count, state.handOver, lines.tap (state.handOverDelay, 0), lines.tap (state.handOverDelay, 1), inLeft,
                  inRight);
        }
        else if (count >= slice)
        {
            // The first repeat starts: the live sound fades into the slice's head, `slice` behind.
            join (count - slice, fade, inLeft, inRight, lines.tap (slice, 0), lines.tap (slice, 1));
        }
        lines.write (inLeft, 0);
        lines.write (inRight, 1);
        lines.advance();
        return;
    }

    // Sample i of the slice; the slice and its run-on end just behind the write index.
    const int i = (count - slice) % slice;
    const int behind = slice + fade - i;
    if (i < fade)
    {
        // The slice ran on `fade - i` behind the write index.
        join (i, fade, lines.tap (fade - i, 0), lines.tap (fade - i, 1), lines.tap (behind, 0), lines.tap (behind, 1));
        return;
    }
    left = lines.tap (behind, 0);
    right = lines.tap (behind, 1);
}

void TapeStop::prepare (double sampleRate) noexcept
{
    blendStep = (float) (1.0 / (0.005 * sampleRate));
}

void TapeStop::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    auto& lines = slot.longLines;
    const int length = lines.length();
    const int write = lines.writeIndex();
    const double sampleRate = slot.sampleRate;
    const double target = 1.0 - b;
    if (a != state.knob || sampleRate != state.sampleRate)
    {
        state.knob = a;
        state.sampleRate = sampleRate;
        state.step = 1.0 / ((0.05 + 1.95 * a) * sampleRate); // 0.05 .. 2 s for a whole stop or start
    }
    const double step = state.step;
    state.speed += std::clamp (target - state.speed, -step, step);

    lines.write (left, 0);
    lines.write (right, 1);

    // A slow tape falls behind by (1 - speed) samples per sample. Once it is a whole line behind
    // less the margin it is held there (silent, see below) instead of being overtaken by the
    // write position, which would bring present audio back at full level.
    const double longestLag = (double) (length - tapeLagMargin);
    double lag = write - state.read;
    if (lag < 0.0)
        lag += length;
    if (lag > longestLag)
    {
        lag = longestLag;
        state.read = write - longestLag;
        if (state.read < 0.0)
            state.read += length;
    }

    const bool running = target >= 0.999;
    double speed = state.speed;
    if (running && state.speed >= 0.999)
        speed = 1.0 + std::min (0.5, lag / (0.15 * sampleRate)); // the tape catches up

    const bool inStep = running && lag < 2.0;
    if (inStep)
    {
        state.read = write;
        lag = 0.0;
    }

    // Between the direct input and the tape read (at least 2 samples late) the output crossfades
    // over 5 ms, so leaving and rejoining the input makes no step.
    state.blend = inStep ? std::max (0.0f, state.blend - blendStep) : std::min (1.0f, state.blend + blendStep);

    if (state.blend > 0.0f)
    {
        const double fadeLength = tapeFadeSeconds * sampleRate;
        const double runOut = std::clamp ((longestLag - lag) / fadeLength, 0.0, 1.0);
        const auto gain = (float) (std::min (1.0, 4.0 * speed) * runOut);
        const double delay = std::max (2.0, lag);
        const float tapeLeft = gain * lines.read<Interpolation::cubic> (delay, 0);
        const float tapeRight = gain * lines.read<Interpolation::cubic> (delay, 1);
        left += state.blend * (tapeLeft - left);
        right += state.blend * (tapeRight - right);
    }

    if (! inStep)
    {
        state.read += speed;
        if (state.read >= length)
            state.read -= length;
    }

    lines.advance();
}

} // namespace qorv::kyt::effects
