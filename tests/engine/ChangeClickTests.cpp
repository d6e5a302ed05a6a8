// Changes of type or kind while the sound goes on: a slot's effect type, ECHO's and SPACE's kind,
// the FILTER type, and the switches that start ECHO's and SPACE's lines (on, level up from 0,
// ping-pong). Each must be heard as a crossfade, never as a click: the largest second difference
// in a window after the change stays within twice that of the sound on either side of it
// (ChangeClick.h). Outside the change nothing moves: before it the old state sounds bit for bit,
// and once it is over nothing of the old state is left.

#include "ChangeClick.h"

#include "model/ParamMaths.h"
#include "model/ParamSpec.h"
#include "engine/echo/EchoUnit.h"
#include "engine/effects/EffectSlot.h"
#include "engine/Engine.h"
#include "engine/Filter.h"
#include "engine/space/SpaceUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace qorv::kyt;
using qorv::test::Stereo;

namespace
{
    constexpr double rate = 44100.0;
    constexpr std::size_t changeAt = 11008; // 0.25 s, at a chunk boundary
    constexpr int chunk = 32;

    /** Every crossfade is over within this: the slot's warm-up and fade take 40 ms. */
    constexpr std::size_t changeWindow = 2205; // 50 ms

    /** Above this a change clicks. A crossfade of a few milliseconds between two sounds of a low
        tone adds its own slopes, and an equal-power one of two tones that meet in phase reaches
        +3 dB; a step of 1 % of the tone's level is +20 dB. */
    constexpr double clickLimitDb = 6.0;

    /** The delay of ECHO at its default time, 1/8 dotted at 120 bpm, and of the slot's ECHO at
        A = 0.5, 3/4 of a beat. */
    constexpr double echoDelay = 16537.5;

    struct Signal
    {
        const char* name;
        Stereo samples;
    };

    /** A 220 Hz sine, and a drum hit that started 30 ms before the change. */
    std::vector<Signal> signalsOf (std::size_t length)
    {
        return { { "sine", qorv::test::sineSignal (length, rate, 220.0, 0.3f) },
                 { "drum", qorv::test::drumSignal (length, rate, changeAt - 1323, 0.5f) } };
    }

    /** [0, changeAt) of two renders bit for bit the same. */
    bool sameBeforeTheChange (const Stereo& a, const Stereo& b)
    {
        return std::equal (a.left.begin(), a.left.begin() + (long) changeAt, b.left.begin())
               && std::equal (a.right.begin(), a.right.begin() + (long) changeAt, b.right.begin());
    }

    /** [from, end) of two renders bit for bit the same. */
    bool sameFrom (const Stereo& a, const Stereo& b, std::size_t from)
    {
        return std::equal (a.left.begin() + (long) from, a.left.end(), b.left.begin() + (long) from)
               && std::equal (a.right.begin() + (long) from, a.right.end(), b.right.begin() + (long) from);
    }

    /** Runs `input` chunk by chunk: `step` (the chunk's first sample, its length, whether the change
        has come) renders the chunk into `out`, which starts as a copy of the input. */
    Stereo renderInChunks (const Stereo& input, const std::function<void (Stereo& out, std::size_t first, int count, bool changed)>& step)
    {
        Stereo out = input;
        for (std::size_t first = 0; first < out.size(); first += chunk)
            step (out, first, (int) std::min<std::size_t> (chunk, out.size() - first), first >= changeAt);
        return out;
    }

    //==========================================================================
    // The units on their own, as the engine runs them.

    /** The slot at full mix, A 0.35 and B 0.6, 120 bpm. */
    Stereo renderSlot (const Stereo& input, int before, int after)
    {
        constexpr float a = 0.35f, b = 0.6f;
        EffectSlot slot;
        slot.prepare (rate);
        return renderInChunks (input, [&] (Stereo& out, std::size_t first, int count, bool changed)
        {
            slot.setSettings ({ changed ? after : before, a, b, 22050.0 });
            const std::vector<float> knobA ((std::size_t) count, a), knobB ((std::size_t) count, b),
                mix ((std::size_t) count, 1.0f);
            slot.process (&out.left[first], &out.right[first], knobA.data(), knobB.data(), mix.data(), count);
        });
    }

    /** The slot silent (mix 0) until the change, then turned on by a smooth 5 ms ramp of its mix. */
    Stereo renderSlotTurnedOn (const Stereo& input, int type, bool onFromStart)
    {
        constexpr float a = 0.35f, b = 0.6f;
        constexpr double ramp = 0.005 * rate;
        EffectSlot slot;
        slot.prepare (rate);
        return renderInChunks (input, [&] (Stereo& out, std::size_t first, int count, bool)
        {
            slot.setSettings ({ type, a, b, 22050.0 });
            const std::vector<float> knobA ((std::size_t) count, a), knobB ((std::size_t) count, b);
            std::vector<float> mix ((std::size_t) count);
            for (std::size_t n = first; n < first + (std::size_t) count; ++n)
            {
                const double t = onFromStart ? ramp : ((double) n - (double) changeAt) / ramp;
                mix[n - first] = (float) (t <= 0.0 ? 0.0 : (t >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (3.141592653589793 * t)));
            }
            slot.process (&out.left[first], &out.right[first], knobA.data(), knobB.data(), mix.data(), count);
        });
    }

    /** ECHO at its defaults and a level of 0.6, added to the input as the engine adds it. */
    Stereo renderEcho (const Stereo& input, int before, int after)
    {
        EchoUnit unit;
        unit.prepare (rate);
        EchoSettings settings { echoDelay, 0.45f, 500.0f * std::pow (24.0f, 0.6f), 0.2f, false, 0.6f, 0 };
        return renderInChunks (input, [&] (Stereo& out, std::size_t first, int count, bool changed)
        {
            settings.kind = changed ? after : before;
            unit.setSettings (settings);
            unit.process (input.left.data() + first, input.right.data() + first, out.left.data() + first,
                          out.right.data() + first, count);
        });
    }

    /** SPACE at its defaults and a level of 0.5, added to the input. */
    Stereo renderSpace (const Stereo& input, int before, int after)
    {
        SpaceUnit unit;
        unit.prepare (rate);
        SpaceSettings settings { 0.6f, 3.5f, 0.4f, 12.0f, false, 0.5f, 0 };
        return renderInChunks (input, [&] (Stereo& out, std::size_t first, int count, bool changed)
        {
            settings.kind = changed ? after : before;
            unit.setSettings (settings);
            unit.process (input.left.data() + first, input.right.data() + first, out.left.data() + first,
                          out.right.data() + first, count);
        });
    }

    /** FILTER at 600 Hz, resonance 0.4, switched on. */
    Stereo renderFilter (const Stereo& input, int before, int after)
    {
        Filter filter;
        filter.prepare (rate);
        return renderInChunks (input, [&] (Stereo& out, std::size_t first, int count, bool changed)
        {
            filter.setSettings ({ changed ? after : before, 600.0f, 0.4f, 0.0f, 0.0f, false, 1.0f, count });
            for (std::size_t n = first; n < first + (std::size_t) count; ++n)
                filter.process (out.left[n], out.right[n], 0.0f);
        });
    }

    //==========================================================================
    // The whole engine, 120 bpm on its own clock: a parameter set changes at the change.

    struct Setting
    {
        int index;
        float value;
    };

    /** States 0 and 1: the base settings, and the base settings with the change. */
    std::function<Stereo (const Stereo&, int, int)> engineWith (std::vector<Setting> base, std::vector<Setting> change)
    {
        return [base, change] (const Stereo& input, int before, int after)
        {
            Engine engine { paramDefaults() };
            engine.prepare (rate, 512);
            TransportInfo transport;
            return renderInChunks (input, [&] (Stereo& out, std::size_t first, int count, bool changed)
            {
                engine.params = paramDefaults();
                for (const auto& s : base)
                    engine.params[(size_t) s.index] = s.value;
                if ((changed ? after : before) == 1)
                    for (const auto& s : change)
                        engine.params[(size_t) s.index] = s.value;
                float inPeak = 0.0f, outPeak = 0.0f;
                engine.renderChunk (out.left.data() + first, out.right.data() + first, count, transport, inPeak, outPeak);
            });
        };
    }

    //==========================================================================
    struct ClickCase
    {
        std::string group; // the kind of change, for the figures
        std::string name;
        std::function<Stereo (const Stereo&, int, int)> render;
        int before, after;
        std::size_t window;   // samples after the change that are measured
        std::size_t oldHeard; // samples after the change in which the old state may still be heard
    };

    std::vector<ClickCase> unitCases()
    {
        using namespace param;
        std::vector<ClickCase> cases;
        const auto echoWindow = (std::size_t) echoDelay + changeWindow; // up to the first new echo
        const std::size_t spaceWindow = 13230; // 0.3 s: the first reflections and more

        for (int from = 0; from < numEchoKinds; ++from)
            for (int to = 0; to < numEchoKinds; ++to)
                if (from != to)
                    cases.push_back ({ "ECHO kind", std::to_string (from) + " to " + std::to_string (to), renderEcho,
                                       from, to, echoWindow, changeWindow });
        for (int from = 0; from < numSpaceKinds; ++from)
            for (int to = 0; to < numSpaceKinds; ++to)
                if (from != to)
                    cases.push_back ({ "SPACE kind", std::to_string (from) + " to " + std::to_string (to), renderSpace,
                                       from, to, spaceWindow, changeWindow });
        for (int from = 0; from <= (int) FilterType::notch; ++from)
            for (int to = 0; to <= (int) FilterType::notch; ++to)
                if (from != to)
                    cases.push_back ({ "FILTER type", std::to_string (from) + " to " + std::to_string (to), renderFilter,
                                       from, to, changeWindow, changeWindow });

        // Through the engine: the switches that start ECHO's and SPACE's lines mid-sound (what
        // was written before the change is heard for an echo time after it), and the slots.
        const std::vector<Setting> echoAt { { echoLevel, 0.6f } }, spaceAt { { spaceLevel, 0.5f } };
        const auto switched = [&] (const char* group, const char* name, std::vector<Setting> base, std::vector<Setting> change,
                                   std::size_t window)
        { cases.push_back ({ group, name, engineWith (base, change), 0, 1, window, window }); };
        switched ("ECHO switches", "on", { { echoLevel, 0.6f }, { echoOn, 0.0f } }, { { echoOn, 1.0f } }, echoWindow);
        switched ("ECHO switches", "level up from 0", {}, echoAt, echoWindow);
        switched ("ECHO switches", "ping-pong on", echoAt, { { echoPingpong, 1.0f } }, echoWindow);
        switched ("ECHO switches", "ping-pong off", { { echoLevel, 0.6f }, { echoPingpong, 1.0f } }, { { echoPingpong, 0.0f } },
                  echoWindow);
        switched ("ECHO switches", "kind TAPE to REVERSE", echoAt, { { echoType, 3.0f } }, echoWindow);
        switched ("SPACE switches", "on", { { spaceLevel, 0.5f }, { spaceOn, 0.0f } }, { { spaceOn, 1.0f } }, spaceWindow);
        switched ("SPACE switches", "level up from 0", {}, spaceAt, spaceWindow);
        switched ("SPACE switches", "kind HALL to SHIMMER", spaceAt, { { spaceType, 4.0f } }, spaceWindow);
        switched ("engine slots", "COLOR OFF to CHORUS", {}, { { colorType, (float) EffectType::Chorus } }, changeWindow);
        switched ("engine slots", "MOTION DRIVE to RESONATOR", { { motionType, (float) EffectType::Drive }, { motionMix, 1.0f } },
                  { { motionType, (float) EffectType::Resonator } }, changeWindow);
        switched ("engine slots", "COLOR OFF to ECHO", {}, { { colorType, (float) EffectType::Echo } }, echoWindow);
        switched ("engine slots", "FILTER OFF to BP", { { filterCutoff, 600.0f }, { filterReso, 0.4f } },
                  { { filterType, (float) FilterType::bp } }, changeWindow);
        return cases;
    }

    /** The click of one change on one signal, in dB above the steady sound. */
    double clickOf (const ClickCase& c, const Signal& signal)
    {
        const auto old = c.render (signal.samples, c.before, c.before);
        const auto fresh = c.render (signal.samples, c.after, c.after);
        const auto changed = c.render (signal.samples, c.before, c.after);
        EXPECT_TRUE (sameBeforeTheChange (changed, old)) << c.group << " " << c.name << " on the " << signal.name;

        const std::size_t end = changeAt + c.window;
        return qorv::test::changeClickDb (changed, changeAt, end,
                                          { { &old, changeAt + c.oldHeard }, { &fresh, end }, { &signal.samples, end } });
    }
} // namespace

//==============================================================================
TEST (ChangeClicks, EverySlotTypeChangeCrossfadesWithoutAClick)
{
    // All 240 changes between the sixteen types at full mix, on a sine and on a drum hit.
    for (const auto& signal : signalsOf (changeAt + 2 * changeWindow))
    {
        std::vector<Stereo> steady;
        for (int t = 0; t < numEffectTypes; ++t)
            steady.push_back (renderSlot (signal.samples, t, t));

        double worst = -100.0;
        for (int from = 0; from < numEffectTypes; ++from)
            for (int to = 0; to < numEffectTypes; ++to)
            {
                if (from == to)
                    continue;
                const auto changed = renderSlot (signal.samples, from, to);
                EXPECT_TRUE (sameBeforeTheChange (changed, steady[(size_t) from]));
                const std::size_t end = changeAt + changeWindow;
                const double db = qorv::test::changeClickDb (changed, changeAt, end,
                                                             { { &steady[(size_t) from], end },
                                                               { &steady[(size_t) to], end },
                                                               { &signal.samples, end } });
                worst = std::max (worst, db);
                EXPECT_LE (db, clickLimitDb) << signal.name << ": " << effectTypeNames[from] << " to " << effectTypeNames[to];
            }
        std::printf ("[   INFO   ] slot type changes, %s: at most %+.1f dB\n", signal.name, worst);
    }
}

TEST (ChangeClicks, StutterSwitchedInJoinsItsRepeatsWithoutAClick)
{
    // The change itself lies inside STUTTER's first live slice (1/8 beat, 62.5 ms), so the window
    // above never reaches a join of its repeats. Here it runs on over the first cycle's joins
    // (live to repeat, repeat to repeat) and the next cycle's return to the live input, measured
    // against the sine, which every join must leave as smooth as it was.
    const std::size_t window = 18000; // 0.41 s: the slice and its five repeats, and the next slice
    const auto signal = qorv::test::sineSignal (changeAt + window, rate, 220.0, 0.3f);
    const auto stutter = (int) EffectType::Stutter;
    for (const int from : { (int) EffectType::Off, (int) EffectType::Drive, (int) EffectType::TapeStop })
    {
        const auto old = renderSlot (signal, from, from);
        const auto changed = renderSlot (signal, from, stutter);
        const std::size_t end = changeAt + window;
        const double db = qorv::test::changeClickDb (changed, changeAt, end,
                                                     { { &old, changeAt + changeWindow }, { &signal, end } });
        std::printf ("[   INFO   ] %s to STUTTER over its joins: %+.1f dB\n", effectTypeNames[from], db);
        EXPECT_LE (db, clickLimitDb) << effectTypeNames[from] << " to STUTTER";
    }
}

TEST (ChangeClicks, ASlotTurnedOnStartsItsEffectWithoutAStep)
{
    // Turned on mid-sound (its mix rising from 0), the slot's effect starts from silence; its
    // input fades in, so an effect that reads its lines some milliseconds back (CHORUS, FLANGER,
    // RESONATOR) does not step from the silence of its empty lines into the sound.
    for (const auto& signal : signalsOf (changeAt + 2 * changeWindow))
    {
        double worst = -100.0;
        for (int type = 1; type < numEffectTypes; ++type)
        {
            const auto on = renderSlotTurnedOn (signal.samples, type, true);
            const auto turnedOn = renderSlotTurnedOn (signal.samples, type, false);
            const std::size_t end = changeAt + changeWindow;
            const double db = qorv::test::changeClickDb (turnedOn, changeAt, end, { { &on, end }, { &signal.samples, end } });
            worst = std::max (worst, db);
            EXPECT_LE (db, clickLimitDb) << signal.name << ": " << effectTypeNames[type];
        }
        std::printf ("[   INFO   ] slot turned on, %s: at most %+.1f dB\n", signal.name, worst);
    }
}

TEST (ChangeClicks, AfterASlotTypeChangeNothingOfTheOldTypeIsLeft)
{
    // Once the change is over the new type sounds bit for bit the same whatever came before it (it
    // started from silence at the change), as after OFF. Only FILTER and DJ FILTER hand their
    // damping on to each other, so that moving between them keeps the resonance.
    const auto signal = signalsOf (changeAt + 2 * changeWindow)[1].samples;
    for (int to = 1; to < numEffectTypes; ++to)
    {
        const auto fromOff = renderSlot (signal, 0, to);
        for (int from = 1; from < numEffectTypes; ++from)
        {
            const bool filters = (from == (int) EffectType::Filter || from == (int) EffectType::DjFilter)
                                 && (to == (int) EffectType::Filter || to == (int) EffectType::DjFilter);
            if (from == to || filters)
                continue;
            EXPECT_TRUE (sameFrom (renderSlot (signal, from, to), fromOff, changeAt + changeWindow))
                << effectTypeNames[from] << " to " << effectTypeNames[to];
        }
    }
}

/** Every shards-th case from the shard's own first, so that ctest runs the shards side by side
    (neighbouring cases are alike in cost: each shard gets some of every group). */
struct KindChanges : ::testing::TestWithParam<int>
{
    static constexpr int shards = 8;
};

TEST_P (KindChanges, AndStartsOfTheLinesCrossfadeWithoutAClick)
{
    std::string group;
    double worst = -100.0;
    const auto report = [&]
    {
        if (! group.empty())
            std::printf ("[   INFO   ] %s (shard %d): at most %+.1f dB\n", group.c_str(), GetParam(), worst);
    };
    const auto all = unitCases();
    for (size_t i = (size_t) GetParam(); i < all.size(); i += KindChanges::shards)
    {
        const auto& c = all[i];
        if (c.group != group)
        {
            report();
            group = c.group;
            worst = -100.0;
        }
        for (const auto& signal : signalsOf (changeAt + c.window + 441))
        {
            const double db = clickOf (c, signal);
            worst = std::max (worst, db);
            EXPECT_LE (db, clickLimitDb) << c.group << " " << c.name << " on the " << signal.name;
        }
    }
    report();
}

INSTANTIATE_TEST_SUITE_P (ChangeClicks, KindChanges, ::testing::Range (0, KindChanges::shards));

TEST (ChangeClicks, AfterAKindChangeNothingOfTheOldKindIsLeft)
{
    // Once the old kind has faded out (a few milliseconds, rounded up to a chunk) the new kind
    // sounds the same whatever kind it came from: ECHO and SPACE bit for bit (they start empty),
    // FILTER within -120 dB (between kinds of one structure it goes on from the old state, whose
    // trace dies away within milliseconds).
    const struct { const char* unit; std::function<Stereo (const Stereo&, int, int)> render; int count; double tolerance; } units[] {
        { "ECHO", renderEcho, numEchoKinds, 0.0 },
        { "SPACE", renderSpace, numSpaceKinds, 0.0 },
        { "FILTER", renderFilter, (int) FilterType::notch + 1, 1.0e-6 },
    };
    const std::size_t after = changeAt + changeWindow;
    const auto signal = signalsOf (after + 22050)[1].samples;

    for (const auto& unit : units)
        for (int to = 0; to < unit.count; ++to)
        {
            const auto reference = unit.render (signal, to == 0 ? 1 : 0, to);
            for (int from = 0; from < unit.count; ++from)
            {
                if (from == to)
                    continue;
                const auto changed = unit.render (signal, from, to);
                EXPECT_LE (qorv::test::largestDifference (changed, reference, after, changed.size()), unit.tolerance)
                    << unit.unit << " " << from << " to " << to;
            }
        }
}
