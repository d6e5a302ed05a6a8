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
    // The slice must fit in the line beside the first joins of the next one, which is written while
    // the last repeat's end still sounds.
    const int longest = slot.longLines.length() - 4 - joinFade;
    state.slice = slice < 32 ? 32 : std::min (slice, longest);
    const int extraPlays = mostPlays - fewestPlays;
    state.total = state.slice * (readInt ((float) extraPlays * b, 0, extraPlays) + fewestPlays);
    state.count = 0;
    // A join turns back over the slice's last two fades' worth: the slice holds three of them.
    state.fade = std::min (joinFade, state.slice / 3);
    state.handOver = repeatsPlayed ? std::min (lastFade, state.fade) : 0;
    state.handOverFade = lastFade;
}

void Stutter::process (float& left, float& right, float a, float b, SlotContext& slot) noexcept
{
    auto& lines = slot.longLines;
    if (state.total <= 0 || state.count >= state.total)
        startCycle (a, b, slot);

    const int slice = state.slice;
    const int fade = state.fade;
    const int count = state.count++;

    // A join crosses from the sound that is ending to the sound that takes over, along the fade
    // curve: it starts where the ending sound is and arrives where the new sound is.
    const auto join = [&] (int at, int length, float fromLeft, float fromRight, float toLeft, float toRight)
    {
        const float g = fadeCurve ((float) at / (float) length);
        left = fromLeft + g * (toLeft - fromLeft);
        right = fromRight + g * (toRight - fromRight);
    };

    if (count < slice)
    {
        // The slice is heard live while it is recorded.
        const float inLeft = left, inRight = right;
        if (count < state.handOver)
        {
            // The last repeat's end, read backwards, fades into the new slice: sample
            // `slice - 2 fade - count` of the last slice, which ended `count` writes ago.
            const int back = 2 * state.handOverFade + 2 * count;
            join (count, state.handOver, lines.tap (back, 0), lines.tap (back, 1), inLeft, inRight);
        }
        lines.write (inLeft, 0);
        lines.write (inRight, 1);
        lines.advance();
        return;
    }

    // Sample k of the slice, which ended just behind the write index. A repeat holds nothing but
    // the slice: a slice has no sound of its own that runs on past its end or leads into its
    // head, so each repeat's end fades into the same end read backwards (from where the fade
    // starts), and that fades into the next head. Both reads stay inside the slice, the repeats
    // stay on the slice's grid, and every join leaves the sound as smooth as it was.
    const auto fromSlice = [&] (int k, int channel) { return lines.tap (slice - k, channel); };
    const int repeated = count - slice;
    const int i = repeated % slice;
    if (i < fade)
    {
        if (repeated < slice)
        {
            // The first repeat: the live sound, heard as it comes in, fades into the head.
            join (i, fade, left, right, fromSlice (i, 0), fromSlice (i, 1));
        }
        else
        {
            const int back = slice - 2 * fade - i;
            join (i, fade, fromSlice (back, 0), fromSlice (back, 1), fromSlice (i, 0), fromSlice (i, 1));
        }
        return;
    }
    if (i >= slice - fade)
    {
        const int back = 2 * (slice - fade) - i;
        join (i - (slice - fade), fade, fromSlice (i, 0), fromSlice (i, 1), fromSlice (back, 0), fromSlice (back, 1));
        return;
    }
    left = fromSlice (i, 0);
    right = fromSlice (i, 1);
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
