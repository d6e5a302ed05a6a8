// Renders a table of settings through the whole processor and writes each render as raw 32-bit
// float (interleaved stereo) beside a 64-bit hash of its bytes. A change that must not change the
// sound records the table before and after and compares:
//
//     qorv_render_table OUT_DIR                 writes OUT_DIR/<case>.f32 and prints "<case> <hash>"
//     qorv_render_table OUT_DIR --compare REF   also prints each case's largest difference from
//                                               REF/<case>.f32 in dB below full scale, and fails
//                                               when one is above the limit (--limit DB, default
//                                               bit-identical)
//     qorv_render_table OUT_DIR --wide off      renders on the engine's 128-bit loops, where the
//                                               processor would take the 256-bit ones: the two
//                                               must give the same hashes
//     qorv_render_table OUT_DIR --wide plain    the same with the kernels written over the batch
//                                               held to plain floats (the reference width)
//     qorv_render_table OUT_DIR --save-state FILE   writes the state after one looper case

#include "core/QorvKytProcessor.h"
#include "dsp/simd/Width.h"
#include "model/ParamSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qorv::kyt;

namespace
{
// One parameter change: index picks the entry of the processor's params, and value is in that
// parameter's own units, which renderCase turns into the 0..1 range with convertTo0to1 before
// setting it.
struct Setting
{
    int index;
    float value;
};

/** A looper command at a time in seconds. */
struct LoopCue
{
    // Compared with each block's first frame, so a cue is posted before the first block that
    // starts at or after this time and can land up to one block late.
    double seconds;
    // Handed unchanged to postLoopCommand.
    int bits;
};

// One render: the settings are applied in order before any audio, then seconds of the beat input
// go through in blocks, with the looper cues posted on the way and, when midiNotes is set, a
// repeating note sent as MIDI.
struct Case
{
    std::string name;
    std::vector<Setting> settings;
    std::vector<LoopCue> loopCues {};
    double seconds = 3.0;
    bool midiNotes = false;
};

// Builds a fresh list on every call: 28 rows written out plus 46 made in the loops below, 74 cases
// in all, each rendered at every rate and block size main walks.
std::vector<Case> cases()
{
    using namespace param;
    std::vector<Case> list {
        { "init", {} },
        { "bypass", { { bypass, 1 } } },
        { "output_plus12", { { outputGain, 12 } } },
        { "wet_half", { { wetMix, 0.5f }, { echoLevel, 0.6f } } },
        { "repeat", { { qorvMode, 1 }, { qorvFocus, 0.5f }, { qorvLength, 5 } } },
        { "repeat_reverse_pitch", { { qorvMode, 1 }, { qorvReverse, 1 }, { qorvPitch, 7 }, { qorvSpeed, -1.3f } } },
        { "repeat_bars_ago", { { qorvMode, 1 }, { qorvReach, 1 }, { qorvBarsAgo, 1 }, { qorvLength, 8 } } },
        { "repeat_capture_regen", { { qorvMode, 1 }, { qorvCapture, 1 }, { qorvRegen, 0.8f }, { qorvLength, 2 } } },
        { "grain", { { qorvMode, 2 }, { qorvDensity, 0.8f }, { qorvSize, 80 }, { qorvBlur, 0.6f } } },
        { "grain_worst", { { qorvMode, 2 }, { qorvDensity, 1 }, { qorvSize, 1000 }, { qorvBlur, 1 },
                           { qorvPitch, 24 }, { qorvRegen, 1.2f }, { qorvReverse, 1 } } },
        { "pulse", { { qorvMode, 3 }, { qorvLength, 4 }, { seqGate, 0.5f }, { qorvMix, 0.7f } } },
        { "age_all", { { ageWow, 1 }, { ageFlutter, 1 }, { ageSaturate, 1 }, { ageLoss, 1 }, { ageDropout, 1 } } },
        { "age_mild", { { ageWow, 0.3f }, { ageSaturate, 0.4f }, { ageLoss, 0.2f } } },
        { "env_input_filter", { { filterType, 1 }, { filterEnv, 1 }, { envTrigger, 0 }, { envThreshold, -40 } } },
        { "env_midi", { { filterType, 3 }, { filterEnv, -0.8f }, { envTrigger, 1 } }, {}, 3.0, true },
        { "env_steps", { { filterType, 2 }, { filterEnv, 0.7f }, { envTrigger, 2 } } },
        { "env_beat", { { filterType, 4 }, { filterEnv, 0.7f }, { envTrigger, 3 }, { envAttack, 0.02f } } },
        { "ramp_dips", { { rampShape, 1 }, { rampRate, 4 }, { filterType, 1 }, { dipOn (0), 1 }, { dipDepth (0), -0.8f },
                         { dipOn (5), 1 }, { dipDepth (5), 0.6f }, { echoLevel, 0.4f } } },
        { "ramp_random", { { rampShape, 5 }, { rampRate, 3 }, { dipOn (2), 1 }, { dipDepth (2), 1 }, { dipOn (9), 1 } } },
        { "steps_gate_glide", { { seqGate, 0.8f }, { seqGlide, 0.5f }, { seqLength, 7 }, { seqRate, 3 },
                                { step (1), 1 }, { step (3), 0.5f }, { step (6), 0.25f }, { dipOn (3), 1 },
                                { dipSource (3), 1 }, { dipDepth (3), 1 } } },
        { "dips_all", {} },
        { "looper_free", { { loopSync, 0 } }, { { 0.1, 1 }, { 1.1, 1 }, { 1.6, 1 }, { 2.3, 1 }, { 2.9, 8 }, { 3.3, 16 } }, 4.0 },
        { "looper_synced", { { loopBars, 1 }, { loopFade, 0.3f } }, { { 0.0, 1 }, { 2.2, 1 }, { 4.4, 1 }, { 5.0, 2 } }, 6.0 },
        { "looper_on_top_pitch", { { loopPlace, 1 }, { loopSync, 0 }, { loopPitch, -5 }, { loopReverse, 1 },
                                   { loopSpeed, 2 }, { loopStart, 0.2f }, { loopEnd, 0.7f } },
                                 { { 0.1, 1 }, { 1.3, 1 }, { 3.0, 4 }, { 3.5, 8 } }, 4.0 },
        { "looper_tape", { { loopSync, 0 }, { loopTempo, 1 }, { loopPitch, 3 } }, { { 0.0, 1 }, { 1.0, 1 } }, 3.0 },
        { "space_frozen", { { spaceLevel, 0.8f }, { spaceFreeze, 1 } } },
        { "echo_pingpong_feedback", { { echoLevel, 1 }, { echoFeedback, 1.25f }, { echoPingpong, 1 }, { echoWow, 1 } } },
        { "modules_off", { { qorvMode, 1 }, { qorvOn, 0 }, { filterType, 1 }, { filterOn, 0 }, { ageWow, 1 }, { ageOn, 0 },
                           { echoLevel, 1 }, { echoOn, 0 }, { spaceLevel, 1 }, { spaceOn, 0 } } },
    };

    // All sixteen DIPs, with mixed sources, on everything the other rows wake.
    auto& all = std::find_if (list.begin(), list.end(), [] (const Case& c) { return c.name == "dips_all"; })->settings;
    // Filled in here rather than in the row above because the DIP entries come from a loop; the
    // find_if result is used without a check, so the "dips_all" row must stay in the list.
    all = { { rampShape, 4 }, { rampRate, 3 }, { seqRate, 2 }, { step (0), 1 }, { step (2), 0.6f },
            { filterType, 1 }, { colorType, 5 }, { motionType, 6 }, { ageWow, 0.2f }, { echoLevel, 0.3f },
            { spaceLevel, 0.3f }, { qorvMode, 1 } };
    for (int j = 0; j < numDips; ++j)
    {
        all.push_back ({ dipOn (j), 1 });
        // Sign alternates and size grows with j: j = 0 gives 0.3, j = 1 gives -0.34, j = 15 gives
        // -0.9.
        all.push_back ({ dipDepth (j), (j % 2 == 0 ? 1.0f : -1.0f) * (0.3f + 0.04f * (float) j) });
        // Sources cycle through 0, 1 and 2.
        all.push_back ({ dipSource (j), (float) (j % 3) });
    }

    // Types 1 through 15 only, each at the same A and B.
    for (int t = 1; t < 16; ++t)
    {
        list.push_back ({ "color_type_" + std::to_string (t), { { colorType, (float) t }, { colorA, 0.7f }, { colorB, 0.3f } } });
        list.push_back ({ "motion_type_" + std::to_string (t),
                          { { motionType, (float) t }, { motionA, 0.35f }, { motionB, 0.8f }, { motionMix, 1 } } });
    }
    // Kinds 0 to 3, with echoDiv stepping from 3 to 6.
    for (int k = 0; k < 4; ++k)
        list.push_back ({ "echo_kind_" + std::to_string (k), { { echoType, (float) k }, { echoLevel, 0.7f },
                                                                { echoDiv, (float) (3 + k) }, { echoFeedback, 0.7f } } });
    // Kinds 0 to 5, with decay stepping from 2 to 7 seconds.
    for (int k = 0; k < 6; ++k)
        list.push_back ({ "space_kind_" + std::to_string (k), { { spaceType, (float) k }, { spaceLevel, 0.7f },
                                                                 { spaceDecay, 2.0f + (float) k }, { spacePre, 30 } } });
    // Types 1 to 6 at the same resonance, drive and cutoff.
    for (int f = 1; f < 7; ++f)
        list.push_back ({ "filter_type_" + std::to_string (f), { { filterType, (float) f }, { filterReso, 0.8f },
                                                                  { filterDrive, 0.5f }, { filterCutoff, 900 } } });
    return list;
}

/** Beats at 120 bpm: a noise hit with a fast decay on every beat, over a three-note chord. */
juce::AudioBuffer<float> makeInput (double rate, double seconds)
{
    // Rounded, so 3 s at 44100 Hz gives 132300 frames.
    const int frames = (int) std::lround (rate * seconds);
    juce::AudioBuffer<float> input (2, frames);
    // A fixed seed keeps the input the same on every run; draws alternate left and right within
    // each frame, so the two channels get different noise.
    juce::Random random (99);
    // Half a second per beat, which is 120 bpm: 22050 frames at 44100 Hz.
    const int beat = (int) std::lround (rate * 0.5);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        // Falls by a factor of e every 30 ms and restarts at 1 on each beat's first frame.
        const double hit = std::exp (-(double) (i % beat) / (0.03 * rate));
        for (int c = 0; c < 2; ++c)
        {
            // The middle sine is shifted by the channel index in radians, so left and right
            // differ; the chord alone peaks below 0.36 and the noise adds at most 0.5.
            const double chord = 0.12 * (std::sin (2 * M_PI * 220.0 * t) + std::sin (2 * M_PI * 277.18 * t + c)
                                         + std::sin (2 * M_PI * 329.63 * t));
            const double noise = 0.5 * hit * (2.0 * random.nextDouble() - 1.0);
            input.setSample (c, i, (float) (chord + noise));
        }
    }
    return input;
}

/** The processor's own looper entry point, in one place so the tool follows it. */
void postLoopCommand (QorvKytProcessor& processor, int bits)
{
    processor.engine.looper.post (bits);
}

// Reports whatever info holds at the moment; renderCase rewrites it before each block, so the
// processor sees a transport playing at 120 bpm from frame 0.
struct PlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

std::vector<float> renderCase (const Case& c, double rate, int blockSize, juce::MemoryBlock* stateOut = nullptr)
{
    // A new processor for every render, so no state carries from one case to the next.
    QorvKytProcessor processor;
    PlayHead head;
    processor.setPlayHead (&head);
    // Two in, two out at the case's rate, set before prepareToPlay.
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    for (const auto& s : c.settings)
    {
        auto* p = processor.params[(size_t) s.index];
        // Goes through the host-notifying path, as automation from a host would.
        p->setValueNotifyingHost (p->convertTo0to1 (s.value));
    }
    processor.timerCallback(); // the message side runs once, as in a host, before the audio

    const auto input = makeInput (rate, c.seconds);
    const int frames = input.getNumSamples();
    std::vector<float> out ((size_t) frames * 2);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    size_t nextCue = 0;
    // The message-side callback runs once per 0.1 s of audio: every 4410 frames at 44100 Hz.
    const int timerPeriod = (int) std::lround (rate * 0.1);
    int sinceTimer = 0;

    for (int pos = 0; pos < frames; pos += blockSize)
    {
        const int n = std::min (blockSize, frames - pos);
        // Worked through: a cue at 1.1 s at 44100 Hz is frame 48510; with 64-frame blocks it is
        // posted at 48512, with 1000-frame blocks at 49000, so each block size has its own
        // reference.
        while (nextCue < c.loopCues.size() && c.loopCues[nextCue].seconds * rate <= pos)
            postLoopCommand (processor, c.loopCues[nextCue++].bits);

        head.info.setBpm (120.0);
        head.info.setIsPlaying (true);
        // At 120 bpm there are two quarter notes per second, so the position in quarters is
        // seconds times two.
        head.info.setPpqPosition (pos / rate * 2.0);
        head.info.setTimeInSamples (pos);

        midi.clear();
        if (c.midiNotes)
        {
            // A note-on every 0.75 s and its note-off a third of that later: at 44100 Hz, every
            // 33075 frames, off 11025 frames after each on.
            const int noteEvery = (int) std::lround (rate * 0.75);
            for (int i = 0; i < n; ++i)
            {
                if ((pos + i) % noteEvery == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i);
                if ((pos + i) % noteEvery == noteEvery / 3)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), i);
            }
        }

        // Only the last block can be shorter; since the buffer was made at blockSize, the
        // reallocation flag lets it shrink without new memory.
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, pos, n);
        processor.processBlock (block, midi);
        // Written interleaved, left then right per frame, which is the layout of the .f32 files.
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) (pos + i) * 2 + (size_t) ch] = block.getSample (ch, i);

        // The overshoot is kept, so over many blocks the callback keeps to its period on average,
        // but it runs at most once per block.
        sinceTimer += n;
        if (sinceTimer >= timerPeriod)
        {
            sinceTimer -= timerPeriod;
            processor.timerCallback();
        }
    }
    // Taken after all the audio, before resources are released, so the state holds what the looper
    // recorded.
    if (stateOut != nullptr)
        processor.getStateInformation (*stateOut);
    processor.releaseResources();
    return out;
}

// Works on the raw bytes, not on values: each byte is XORed in and then multiplied, so the result
// depends on order, and bit patterns that compare equal as floats, such as +0 and -0, hash
// differently.
std::uint64_t hashOf (const std::vector<float>& samples)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*> (samples.data());
    for (size_t i = 0; i < samples.size() * sizeof (float); ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

/** The largest difference in dB below full scale; -inf when identical. */
double differenceDb (const std::vector<float>& a, const juce::File& reference)
{
    juce::MemoryBlock data;
    // A missing file or one of another length reports 1000 dB, above any sensible limit, so that
    // case fails.
    if (! reference.loadFileAsData (data) || data.getSize() != a.size() * sizeof (float))
        return 1000.0;
    const auto* b = static_cast<const float*> (data.getData());
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // NaN in only one of the two fails the case; NaN in both at the same place adds nothing,
        // because std::max keeps worst when compared with NaN.
        if (std::isnan (a[i]) != std::isnan (b[i]))
            return 1000.0;
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    }
    // Relative to full scale 1.0: a largest difference of 0.001 gives -60 dB.
    return worst == 0.0 ? -INFINITY : 20.0 * std::log10 (worst);
}
} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 for a missing output folder, apart from 1 for failing cases or a state that
    // could not be written.
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUT_DIR [--compare REF_DIR] [--limit DB] [--only NAME] [--wide off|plain]\n", argv[0]);
        return 2;
    }
    // Keeps the framework initialised for all of main, before any processor is made.
    const juce::ScopedJuceInitialiser_GUI framework;
    // Resolved against the working folder; getChildFile also takes an absolute path as it stands.
    const juce::File outDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    outDir.createDirectory();
    juce::File refDir;
    // With no --limit only -inf passes, meaning every case must be bit-identical to its reference.
    double limitDb = -INFINITY;
    std::string only;
    // Options are read in pairs from argv[2] on; an unknown option and its value are skipped, and
    // a trailing option with no value is ignored.
    for (int i = 2; i + 1 < argc; i += 2)
    {
        // For --wide, "plain" picks the plain width, "off" the four-wide one, and any other word
        // the eight-wide one.
        if (std::strcmp (argv[i], "--compare") == 0)
            refDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
        else if (std::strcmp (argv[i], "--limit") == 0)
            limitDb = std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--only") == 0)
            only = argv[i + 1];
        else if (std::strcmp (argv[i], "--wide") == 0)
            simd::setWidest (std::strcmp (argv[i + 1], "plain") == 0 ? simd::Width::plain
                             : std::strcmp (argv[i + 1], "off") != 0 ? simd::Width::eight
                                                                      : simd::Width::four);
    }

    // Only this exact form saves a state; the pair loop above has already passed over it without
    // effect.
    if (argc == 4 && std::strcmp (argv[2], "--save-state") == 0)
    {
        // A state with a loop and settings away from the defaults, for checking that states saved
        // by this build load in later ones.
        for (const auto& c : cases())
            if (c.name == "looper_free")
            {
                juce::MemoryBlock state;
                // Rendered at 48000 Hz with 512-frame blocks, a configuration the table below does
                // not use; the audio is dropped and only the state is written.
                renderCase (c, 48000.0, 512, &state);
                return juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]).replaceWithData (state.getData(), state.getSize()) ? 0 : 1;
            }
    }

    int failures = 0;
    // Four configurations, two rates by two block sizes, each running every case.
    for (const double rate : { 44100.0, 96000.0 })
        for (const int blockSize : { 64, 1000 })
            for (const auto& c : cases())
            {
                // --only matches any part of the case name, so "looper" picks all four looper
                // rows.
                if (! only.empty() && c.name.find (only) == std::string::npos)
                    continue;
                // For example "init_44100_64", which is both the file name and the name printed
                // with the hash.
                const auto name = c.name + "_" + std::to_string ((int) rate) + "_" + std::to_string (blockSize);
                const auto samples = renderCase (c, rate, blockSize);
                const auto file = outDir.getChildFile (name + ".f32");
                file.replaceWithData (samples.data(), samples.size() * sizeof (float));
                // The hash printed as 16 hexadecimal digits.
                std::printf ("%s %016llx", name.c_str(), (unsigned long long) hashOf (samples));
                // A default File means no --compare was given, so nothing is checked and failures
                // stays 0.
                if (refDir != juce::File())
                {
                    const double db = differenceDb (samples, refDir.getChildFile (name + ".f32"));
                    // The -inf test lets bit-identical cases pass even when the limit is set to
                    // -inf.
                    const bool ok = db <= limitDb || (std::isinf (db) && db < 0);
                    std::printf (" %s %.1f dB", ok ? "ok" : "DIFFERS", db);
                    failures += ok ? 0 : 1;
                }
                std::printf ("\n");
                // Flushed per case so each line shows as soon as its render ends.
                std::fflush (stdout);
            }
    if (refDir != juce::File())
        std::printf ("%d case(s) above the limit\n", failures);
    // 1 when any case went over the limit, otherwise 0.
    return failures == 0 ? 0 : 1;
}
