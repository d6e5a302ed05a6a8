// Every factory preset played through the processor over a drum loop and a chord progression:
// one row of measurements per preset, checked against what a usable preset must do. The table
// tool (qorv_preset_table) prints the same measurements at full rate for designing the presets.

#include "PresetSound.h"

#include "content/FactoryPresets.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qorv::test;

namespace
{
    // A lower rate than a session's keeps the 212 renders quick; the stages scale with the rate.
    constexpr double rate = 24000.0;
    constexpr double seconds = 10.0;
    constexpr double settled = 3.0;
    constexpr double hitAt = 3.0;

    int from() { return (int) (settled * rate); }
    int to() { return (int) (seconds * rate); }

    struct Signals
    {
        juce::AudioBuffer<float> drums = makeDrumLoop (rate, seconds);
        juce::AudioBuffer<float> chords = makeChords (rate, seconds);
        juce::AudioBuffer<float> hit = makeLoneHit (rate, seconds, hitAt);
        // INIT's output: the sound every preset is compared with.
        juce::AudioBuffer<float> initDrums = renderPreset ({ 0 }, drums, rate);
        juce::AudioBuffer<float> initChords = renderPreset ({ 0 }, chords, rate);
        juce::AudioBuffer<float> initLoop = renderPreset ({ 0, false, true }, drums, rate);
        double initTail = rmsDb (renderPreset ({ 0 }, hit, rate), (int) ((hitAt + 0.3) * rate), hit.getNumSamples());
    };

    const Signals& signals()
    {
        static const auto s = std::make_unique<Signals>();
        return *s;
    }

    /** One preset's measurements, in dB. */
    struct Row
    {
        bool finite = true;
        double peak = -200, clipped = 0, drumsLevel = 0, chordsLevel = 0, change = -200, dipMotion = 0, tail = 0;
    };

    Row measure (int program)
    {
        const auto& s = signals();
        const auto& preset = qorv::kyt::factoryPresets()[(size_t) program];
        Row row;

        const auto drums = renderPreset ({ program }, s.drums, rate);
        const auto chords = renderPreset ({ program }, s.chords, rate);
        row.finite = allFinite (drums) && allFinite (chords);
        row.peak = std::max (peakDb (drums), peakDb (chords));
        row.clipped = std::max (clippedShare (drums, from(), to()), clippedShare (chords, from(), to()));
        row.drumsLevel = loudnessDb (drums, from(), to(), rate) - loudnessDb (s.drums, from(), to(), rate);
        row.chordsLevel = loudnessDb (chords, from(), to(), rate) - loudnessDb (s.chords, from(), to(), rate);

        const double drumsIn = rmsDb (s.drums, from(), to()), chordsIn = rmsDb (s.chords, from(), to());
        row.change = std::max (differenceDb (drums, s.initDrums, from(), to()) - drumsIn,
                               differenceDb (chords, s.initChords, from(), to()) - chordsIn);
        if (preset.category == "LOOPER")
        {
            // What a LOOPER preset promises is how it plays a loop.
            const auto loop = renderPreset ({ program, false, true }, s.drums, rate);
            row.change = std::max (row.change, differenceDb (loop, s.initLoop, from(), to()) - drumsIn);
        }

        if (presetHasDips (program))
        {
            const auto still = renderPreset ({ program, true }, s.chords, rate);
            const auto stillDrums = renderPreset ({ program, true }, s.drums, rate);
            row.dipMotion = std::max (differenceDb (chords, still, from(), to()) - chordsIn,
                                      differenceDb (drums, stillDrums, from(), to()) - drumsIn);
        }

        if (preset.category == "ECHO")
        {
            const auto hit = renderPreset ({ program }, s.hit, rate);
            row.tail = rmsDb (hit, (int) ((hitAt + 0.3) * rate), hit.getNumSamples()) - s.initTail;
        }
        return row;
    }

    const char* const categories[] { "REPEAT", "GRAIN", "PULSE",        "TAPE",         "ECHO",        "SPACE",  "MOTION", "DRUMS",
                                     "VOCALS", "KEYS & GUITAR", "EXPERIMENTAL", "PERFORMANCE", "ROBOT", "LOOPER", "FILTER" };

    struct PresetSound : ::testing::TestWithParam<const char*>
    {
    };
} // namespace

TEST_P (PresetSound, EveryPresetOfTheCategorySoundsAsItPromises)
{
    const juce::String category (GetParam());
    const auto& presets = qorv::kyt::factoryPresets();
    int checked = 0;

    for (int program = 1; program < (int) presets.size(); ++program)
    {
        const auto& p = presets[(size_t) program];
        if (p.category != category)
            continue;
        ++checked;
        SCOPED_TRACE (p.name);
        const auto row = measure (program);

        EXPECT_TRUE (row.finite);
        EXPECT_LE (row.peak, 0.0) << "above full scale";
        EXPECT_LT (row.clipped, 0.01) << "in the soft clip too often";

        // Loudness near the input's: on average within 7 dB, each signal within 10 dB (the presets
        // are designed to 6 and 9 at 44.1 kHz; this is the guard). The pitched-down grains of
        // "Black Hole", whose settings are published as they are, sit lower.
        const double spread = p.name == "Black Hole" ? 13.0 : 10.0;
        EXPECT_LE (std::abs (row.drumsLevel + row.chordsLevel) / 2.0, spread - 3.0) << row.drumsLevel << " / " << row.chordsLevel;
        EXPECT_LE (std::abs (row.drumsLevel), spread);
        EXPECT_LE (std::abs (row.chordsLevel), spread);

        EXPECT_GT (row.change, -30.0) << "sounds like INIT";
        if (presetHasDips (program))
        {
            EXPECT_GT (row.dipMotion, -30.0) << "its DIPs move nothing that is heard";
        }
        if (category == "ECHO")
        {
            EXPECT_GT (row.tail, 10.0) << "no echo after a lone hit";
        }
    }
    EXPECT_GT (checked, 0);
}

INSTANTIATE_TEST_SUITE_P (FactoryPresets, PresetSound, ::testing::ValuesIn (categories),
                          [] (const ::testing::TestParamInfo<const char*>& info)
                          {
                              auto name = juce::String (info.param).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
                              return std::string (name.toRawUTF8());
                          });

//==============================================================================
// Presets whose names promise a sound, each measured by what it promises: dark ones add little
// above 1 kHz, runaway echoes grow once the input stops, frozen ones hold long after it (a chord
// they held stays near the level it had while it played), a smash flattens the drums' peaks.
TEST (PresetPromises, NamesThatPromiseASoundKeepIt)
{
    const auto& s = signals();
    const int stop = (int) (3.0 * rate);
    auto stopping = s.drums;
    stopping.clear (stop, stopping.getNumSamples() - stop);
    const double drumsDb = rmsDb (s.drums, (int) rate, stop);
    const double drumsCrest = crestDb (s.drums, from(), to());
    // A chord held for a bar (2 s), then 12 s of silence.
    const auto chord = makeHeldChord (rate, 14.0);
    const int chordStop = (int) (2.0 * rate);

    struct Character
    {
        double brightnessHz, slopeDbPerSecond, heldSeconds, crestUnderInputDb, chordHeldSeconds;
    };
    const auto characterOf = [&] (const char* name)
    {
        const auto& presets = qorv::kyt::factoryPresets();
        int program = 0;
        while (program < (int) presets.size() && presets[(size_t) program].name != name)
            ++program;

        const auto played = renderPreset ({ program }, s.drums, rate);
        auto added = played;
        for (int c = 0; c < 2; ++c)
            added.addFrom (c, 0, s.drums, c, 0, s.drums.getNumSamples(), -1.0f);
        const auto after = renderPreset ({ program }, stopping, rate);
        const auto chordAfter = renderPreset ({ program }, chord, rate);
        const double chordDb = rmsDb (chordAfter, (int) (0.5 * rate), chordStop);
        return Character { meanFrequency (added, from(), to(), rate),
                           levelSlopeDb (after, stop + (int) rate, stop + 4 * (int) rate, rate),
                           secondsAbove (after, stop, drumsDb - 40.0, rate),
                           drumsCrest - crestDb (played, from(), to()),
                           secondsHeldWithin (chordAfter, chordStop, chordDb, 12.0, rate) };
    };

    const struct
    {
        const char* preset;
        const char* promise;
        double (*measure) (const Character&);
        double atLeast;
    } promises[] {
        { "Dark Tunnel", "adds nothing bright (Hz under 1000)", [] (const Character& c) { return -c.brightnessHz; }, -1000.0 },
        { "Kick Ghost", "adds nothing bright (Hz under 1000)", [] (const Character& c) { return -c.brightnessHz; }, -1000.0 },
        { "Runaway Echo", "grows once the input stops (dB/s)", [] (const Character& c) { return c.slopeDbPerSecond; }, 0.0 },
        { "Runaway Chip", "grows once the input stops (dB/s)", [] (const Character& c) { return c.slopeDbPerSecond; }, 0.0 },
        { "Freeze Frame", "holds within 40 dB of the input (s)", [] (const Character& c) { return c.heldSeconds; }, 5.0 },
        { "Vocal Freeze Pad", "holds within 40 dB of the input (s)", [] (const Character& c) { return c.heldSeconds; }, 5.0 },
        { "Freeze Frame", "holds a chord within 12 dB of its level (s)", [] (const Character& c) { return c.chordHeldSeconds; }, 10.0 },
        { "Vocal Freeze Pad", "holds a chord within 12 dB of its level (s)", [] (const Character& c) { return c.chordHeldSeconds; }, 10.0 },
        { "Drum Smash", "flattens the peaks (crest dB under the input's)", [] (const Character& c) { return c.crestUnderInputDb; }, 8.0 },
    };

    for (const auto& p : promises)
    {
        const auto character = characterOf (p.preset);
        EXPECT_GE (p.measure (character), p.atLeast) << p.preset << " " << p.promise;
    }
}
