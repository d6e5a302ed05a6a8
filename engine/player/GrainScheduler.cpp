/*
 * Plays GRAIN and PULSE one sample at a time. Each sets the window shown for display, may start
 * one voice in the pool, and returns the sum of the sounding voices. GRAIN starts a grain when the
 * schedule's countdown runs out, spaces grains at random around half a grain period, and places
 * them by the window phase. PULSE tests each new slice of its clock once and may fire a slice from
 * up to `slots` slices back. Both clamp each voice's start between the guard behind now and the
 * oldest frame it can read.
 */
#include "engine/player/QorvInternals.h"

#include "dsp/DspShared.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

StereoFrame MemoryQorv::grain (double back, const MemoryReader& reader, juce::Random& random) noexcept
{
    winLength = window;
    winStart = (double) reader.now() - back - window;
    schedule.phase = GrainSchedule::phaseAfter (schedule.phase, grainPhaseStep);

    const double perSecond = grainsPerSecond;
    if (schedule.grainDue())
    {
        const double r1 = random.nextDouble();
        // The next grain comes sampleRate / (2 x grainsPerSecond) samples on, stretched by up to
        // plus or minus blur/2, and at least 1; e.g. 48000 Hz at density 0.5 (about 6.32 per
        // second) with blur 0 gives about 3795.
        schedule.countdown += std::max (1.0, (1.0 + (r1 - 0.5) * blur) * sampleRate / (2.0 * perSecond));
        const double r2 = random.nextDouble();
        // Place 0 is the window's oldest frame and values near 1 its newest; jitter is wrapped
        // back into [0, 1).
        const double place = fraction ((r2 - 0.5) * blur + schedule.phase);
        const float r3 = random.nextFloat();
        const auto pan = (float) (blur * (2.0 * r3 - 1.0));
        const double inc = direction * pitchRatio;

        // Keep the whole grain inside the memory: a forward grain ends behind the writer (which
        // moves on by the grain's length unless CAPTURE holds it), a backward grain ends before
        // the writer comes round to it.
        const double span = std::abs (inc) * grainLength;
        const double lag = capture ? 0.0 : (double) grainLength;
        const double minBack = inc > 0.0 ? std::max (0.0, span - lag) + nowGuardFrames : (double) nowGuardFrames;
        const double maxBack = std::max (capacity - 16.0 - lag - (inc < 0.0 ? span : 0.0) - reader.writerLead(),
                                         minBack);
        // maxBack is never below minBack, so a memory too small for the grain starts it at
        // minBack.
        const double dist = std::clamp ((1.0 - place) * window + back, minBack, maxBack);
        pool.startVoice ((double) reader.now() - dist, inc, grainLength, pan, VoicePool::hann);
    }

    // Only GRAIN scales by the overlap level; PULSE returns its voices as they are.
    return voices (reader) * nextNormalise();
}

StereoFrame MemoryQorv::pulse (double clock, double back, const MemoryReader& reader, juce::Random& random) noexcept
{
    const double slice = std::max (noteSamples, shortestWindow);
    // e.g. a maxWindow of 48000 and a slice of 12000 give 4 slots.
    const int slots = std::clamp ((int) (maxWindow / slice), 1, maxPulseSlots);
    winLength = slots * slice;
    winStart = (double) reader.now() - back - winLength;

    constexpr double farthestSlice = 1.0e15; // keeps the conversion to int64 defined
    const double sliceClock = std::clamp (std::floor (clock / beats), -farthestSlice, farthestSlice);
    const auto q = (std::int64_t) sliceClock;
    if (schedule.newSlice (q))
    {
        const float r1 = random.nextFloat();
        if (density > r1 && std::abs (speed) > pulseFiresAboveSpeed)
        {
            const float r2 = random.nextFloat();
            // With chance blur, a random slice 1..slots back; otherwise the one just behind.
            const int slicesBack = blur > r2 ? 1 + random.nextInt (slots) : 1;
            const float r4 = random.nextFloat();
            double slicePitch = pitch;
            if (blur * 0.4 > r4)
                slicePitch += random.nextBool() ? 12.0 : -12.0;

            const double inc = direction * std::exp2 (slicePitch / 12.0) * speed;
            // A slice plays two slices' length, but never longer than a grain.
            const int sliceLength = (int) std::min (2.0 * slice, (double) grainLength);
            const double span = std::abs (inc) * sliceLength;
            double dist0 = slicesBack * slice + back;
            double reverseSpan = 0.0;
            if (inc < 0.0)
            {
                // A backward slice is moved up to one slice newer so it reads back over the slice
                // it aims at.
                dist0 -= std::min (span, slice);
                reverseSpan = span;
            }

            const float r6 = random.nextFloat();
            const auto pan = (float) (blur * 0.6 * (2.0 * r6 - 1.0));

            const double lag = capture ? 0.0 : (double) sliceLength;
            const double minBack = inc > 0.0 ? std::max (0.0, span - lag) + nowGuardFrames : (double) nowGuardFrames;
            const double maxBack = std::max (capacity - 16.0 - lag - reverseSpan - reader.writerLead(), minBack);
            const double dist = std::clamp (dist0, minBack, maxBack);
            pool.startVoice ((double) reader.now() - dist, inc, sliceLength, pan, VoicePool::trapezoid);
        }
    }

    return voices (reader);
}

} // namespace qorv::kyt
