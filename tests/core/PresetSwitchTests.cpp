// Program changes while a chord is held: the switch from one factory preset to the next must be
// heard as the two sounds meeting, never as a click. The largest second difference in the second
// after the switch stays within 3x that of the sound on either side of it (ChangeClick.h): the old
// preset kept, the new one from the start, the input. ECHO's time glides to a new time, bending
// the pitch of what its lines hold; that sweep is the sound of the new time, so a render that
// changes the echo's time alone at the switch is a side of the switch too. A slot that changes
// its type runs the new one unheard while it warms up, so the old type, with its knobs, goes on
// in the new preset's chain for that long: the new preset with those kept is a side of the switch
// over that time.

#include "ChangeClick.h"
#include "PresetSound.h"

#include "content/FactoryPresets.h"
#include "engine/effects/EffectSlot.h"
#include "model/ParamSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace qorv::test;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int switchAt = 44032; // 1 s into the held chord, at a host block's start
    constexpr int window = 44100;   // the second after it: the chord is held until 2 s

    /** Above this a switch clicks: 3x the steady sound's largest second difference. */
    constexpr double clickLimit = 3.0;

    Stereo stereoOf (const juce::AudioBuffer<float>& b)
    {
        Stereo s ((size_t) b.getNumSamples());
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            s.left[(size_t) i] = b.getSample (0, i);
            s.right[(size_t) i] = b.getSample (1, i);
        }
        return s;
    }

    int programNamed (const char* name)
    {
        const auto& presets = qorv::kyt::factoryPresets();
        for (size_t p = 0; p < presets.size(); ++p)
            if (presets[p].name == name)
                return (int) p;
        ADD_FAILURE() << "no preset " << name;
        return 0;
    }

    /** Every parameter but those in `kept`. */
    std::vector<int> allBut (const std::vector<int>& kept)
    {
        std::vector<int> params;
        for (int p = 0; p < qorv::kyt::numParams; ++p)
            if (std::find (kept.begin(), kept.end(), p) == kept.end())
                params.push_back (p);
        return params;
    }

    /** How far above the steady sound a switch from one preset to another clicks, as a factor.
        `outgoing` names the old preset's parameters still heard while a slot's new type warms up. */
    double switchClick (int from, int to, const juce::AudioBuffer<float>& chord, const std::vector<int>& outgoing)
    {
        const auto input = stereoOf (chord);
        const auto old = stereoOf (renderPreset ({ from }, chord, rate));
        const auto fresh = stereoOf (renderPreset ({ to }, chord, rate));
        const auto switched = stereoOf (renderPreset ({ from, false, false, to, switchAt }, chord, rate));
        const auto timeSwept = stereoOf (renderPreset ({ from, false, false, to, switchAt, { qorv::kyt::param::echoDiv } }, chord, rate));

        const auto begin = (std::size_t) switchAt, end = begin + (std::size_t) window;
        using qorv::kyt::EffectSlot;
        const auto outgoingHeard = begin + (std::size_t) ((EffectSlot::warmUpSeconds + EffectSlot::changeFadeSeconds) * rate);
        const auto freshWithOutgoing = outgoing.empty() ? old : stereoOf (renderPreset ({ from, false, false, to, 0, allBut (outgoing) }, chord, rate));
        const double db = changeClickDb (switched, begin, end, { { &old, end }, { &fresh, end }, { &input, end }, { &timeSwept, end },
                                                                 { &freshWithOutgoing, outgoingHeard } });
        return std::pow (10.0, db / 20.0);
    }
} // namespace

TEST (PresetSwitches, ProgramChangesUnderAHeldChordDoNotClick)
{
    const auto chord = makeHeldChord (rate, 3.0);
    const struct
    {
        const char* from;
        const char* to;
        const char* what;             // what jumps between them
        std::vector<int> outgoing {}; // what of the old preset goes on while a slot's new type warms up
    } cases[] {
        { "Hollow Notch", "Singing Resonance", "the filter's resonance and drive, and its type" },
        { "Thin Air", "Phone Line", "the filter's resonance and drive, and its type" },
        { "Down Sweep", "Beat Pump Filter", "the filter's type and cutoff" },
        { "Ring Bell", "Wavefolder", "COLOR's type and both knobs" },
        { "Worn Breaks", "Kick Ghost", "COLOR's type (LOFI to OFF) and knobs, AGE leaving" },
        { "Worn Beat Tape", "Hot Tape", "COLOR's type (LOFI to OFF) and knobs" },
        { "Glitch Kit", "Pitch Up Pulse", "COLOR's type (LOFI to OFF) and knobs, PULSE" },
        { "Build Up", "Breakdown", "COLOR's type and a DIP on its A" },
        { "Tide Sweep", "Resonator Strings", "MOTION leaving, COLOR coming" },
        { "Clean Repeats", "Digital Ping Pong", "ECHO's time (a 10 ms glide) and its ping-pong" },
        { "Clean Repeats", "Bucket Dub", "ECHO's kind" },
        { "Digital Ping Pong", "Bucket Dub", "ECHO's kind and time" },
        { "Fog Delay", "Slapback", "ECHO's time (a 120 ms glide), SPACE leaving" },
        { "Echo Into Space", "Reverse Reverb", "ECHO's time and SPACE" },
        { "Vocal Freeze Pad", "Fjord Guitar", "GRAIN's density and size" },
        { "Scatter Pan", "Freeze Frame", "GRAIN's size" },
        // AGE's loss goes at once, and the outgoing LOFI's steps are heard without it.
        { "Static Storm", "Build Up", "COLOR's type (LOFI to DJ FILTER), AGE leaving",
          { qorv::kyt::param::colorType, qorv::kyt::param::colorA, qorv::kyt::param::colorB } },
    };

    for (const auto& c : cases)
    {
        const double click = switchClick (programNamed (c.from), programNamed (c.to), chord, c.outgoing);
        std::printf ("[   INFO   ] %s -> %s: %.1fx\n", c.from, c.to, click);
        EXPECT_LE (click, clickLimit) << c.from << " -> " << c.to << ": " << c.what;
    }
}
