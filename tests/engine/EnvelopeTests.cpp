/*
 * Drives one Envelope sample by sample, cutting each run the way the engine does and recording
 * every sample's level and stage in a Trace. Settings are rebuilt from the parameter vector p at
 * every chunk and carry that sub-block's note events, so tests change p and then call run. The
 * tests check that the ADSR stages take their set times, and that MIDI notes act at their own
 * sample. They also cover the input detector's threshold, its hold before a retrigger and its
 * release, the STEPS and BEAT triggers, and extreme settings and inputs. A last test checks that
 * the run form of process matches the per-sample form bit for bit.
 */
#include "core/ParamLayout.h"
#include "engine/Envelope.h"
#include "engine/Modulation.h"
#include "engine/UnitSettings.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace qorv::kyt;

namespace
{
    // Largest chunk run hands the envelope; a sub-block is walked in offsets 0, 32, 64 and so on.
    constexpr int chunk = 32;

    /** A note event at an absolute sample of the run. */
    struct Note
    {
        // Absolute sample of the whole run; run turns it into an offset inside the sub-block that
        // holds it.
        int sample;
        bool on;
    };

    // One entry per rendered sample, with level and stage at the same index.
    struct Trace
    {
        std::vector<float> level;
        std::vector<EnvStage> stage;

        // Returns the first index at or after from whose stage is s, or -1 if no sample has it.
        int firstIndexOf (EnvStage s, int from = 0) const
        {
            for (int n = from; n < (int) stage.size(); ++n)
                if (stage[(size_t) n] == s)
                    return n;
            return -1;
        }

        /** Samples at which the envelope (re)started: entered ATTACK from another stage. */
        std::vector<int> starts() const
        {
            std::vector<int> result;
            // Sample 0 counts as a start when it is already in ATTACK, since there is no earlier
            // sample to compare.
            for (size_t n = 0; n < stage.size(); ++n)
                if (stage[n] == EnvStage::Attack && (n == 0 || stage[n - 1] != EnvStage::Attack))
                    result.push_back ((int) n);
            return result;
        }
    };

    class EnvelopeRun : public ::testing::Test
    {
    protected:
        // The envelope is prepared again at the new rate; tests of the input trigger move to 8000
        // Hz so that 1 ms is 8 samples.
        void prepareAt (double newRate)
        {
            rate = newRate;
            envelope.prepare (rate);
        }

        void SetUp() override
        {
            // At 1000 samples a second, a setting in seconds times 1000 is its length in samples.
            prepareAt (1000.0);
            p[param::envTrigger] = (float) (int) EnvTrigger::Midi;
        }

        /** Renders the way the engine does: sub-blocks of subBlock samples with their note events,
            cut into chunks of at most 32 samples. input(n) is the input sample and beat(n) the
            beat clock of sample n. */
        Trace run (int samples, const std::vector<Note>& notes = {}, std::function<float (int)> input = {},
                   std::function<double (int)> beat = {}, bool beatRunning = true, int subBlock = 100)
        {
            Trace trace;
            std::vector<NoteEvent> events;
            events.reserve (64);

            // Each sub-block collects only the notes that fall inside it, so a note at 95 with
            // subBlock 100 is delivered as offset 95 of the first sub-block.
            for (int start = 0; start < samples; start += subBlock)
            {
                const int length = std::min (subBlock, samples - start);
                events.clear();
                for (const auto& note : notes)
                    if (note.sample >= start && note.sample < start + length)
                        events.push_back ({ note.sample - start, (std::uint8_t) (note.on ? 1 : 0) });

                for (int offset = 0; offset < length; offset += chunk)
                {
                    // Every chunk of a sub-block gets the same event list and its own chunkOffset.
                    // The events are all pushed before this loop, so events.data() does not move
                    // while the chunks read it.
                    auto settings = map.envelope (p);
                    settings.notes = events.data();
                    settings.noteCount = (int) events.size();
                    settings.chunkOffset = offset;
                    settings.stepTrigger = &stepTrigger;
                    envelope.setSettings (settings);
                    for (int i = offset; i < std::min (length, offset + chunk); ++i)
                    {
                        const int n = start + i;
                        const float x = input ? input (n) : 0.0f;
                        // The right channel is half the left; without a beat function the clock
                        // stays at 0.
                        envelope.process (x, 0.5f * x, beat ? beat (n) : 0.0, beatRunning);
                        trace.level.push_back (envelope.value());
                        trace.stage.push_back (envelope.stage());
                    }
                }
            }
            return trace;
        }

        /** The envelope's settings from p, with the STEPS trigger word it takes. */
        EnvelopeSettings settingsTaking (int& word) const
        {
            // The word is taken by reference so the envelope reads, and may change, the caller's
            // integer, such as the one Steps exposes.
            auto settings = map.envelope (p);
            settings.stepTrigger = &word;
            return settings;
        }

        // Kept alongside the envelope so the fixture knows the rate it last prepared.
        double rate = 1000.0;
        Envelope envelope;
        const UnitSettings map;
        ParamVector p = paramDefaults();
        // The STEPS trigger word every run passes; 0 unless a test sets it.
        int stepTrigger = 0;
    };

    // About 0.0123: a stage counts as done once its remaining distance to the target is below this
    // fraction of where it began.
    const float stageEnd = std::exp (-4.4f); // what is left of an exponential stage after its set time
} // namespace

//==============================================================================
TEST_F (EnvelopeRun, AttackDecayAndReleaseTakeTheirSetTimesInSamples)
{
    struct Case
    {
        float attack, decay, sustain, release; // seconds; at 1000 samples a second
    };
    const Case cases[] {
        { 0.1f, 0.2f, 0.5f, 0.3f },
        { 0.001f, 0.005f, 0.25f, 0.005f }, // the shortest settings: one sample of attack
        { 2.0f, 1.0f, 0.8f, 4.0f },
    };

    for (const auto& c : cases)
    {
        p[param::envAttack] = c.attack;
        p[param::envDecay] = c.decay;
        p[param::envSustain] = c.sustain;
        p[param::envRelease] = c.release;
        envelope.reset();

        const int noteOn = 10;
        // The note-off leaves time for the attack, twice the decay and 100 samples more, so
        // sustain is reached. For the first case: 10 + 100 + 400 + 100 = 610. The run then lasts
        // three release times plus 50 samples, so the level can reach IDLE.
        const int noteOff = noteOn + (int) (1000 * (c.attack + 2 * c.decay)) + 100;
        const auto t = run (noteOff + (int) (3000 * c.release) + 50, { { noteOn, true }, { noteOff, false } });

        EXPECT_EQ (t.stage[noteOn - 1], EnvStage::Idle);
        EXPECT_GT (t.level[noteOn], 0.0f);

        const int peak = t.firstIndexOf (EnvStage::Decay);
        ASSERT_GE (peak, 0);
        EXPECT_EQ (t.level[(size_t) peak], 1.0f);
        // The attack counts the note-on sample itself, so a 0.1 s attack puts the first DECAY
        // sample about 100 samples after sample 10.
        EXPECT_NEAR (peak - noteOn + 1, 1000 * c.attack, 1.0) << c.attack;

        int decayed = peak;
        // Walks forward until the gap above sustain is under stageEnd of the full fall from 1 to
        // sustain.
        while (t.level[(size_t) decayed] - c.sustain > (1.0f - c.sustain) * stageEnd)
            ++decayed;
        EXPECT_NEAR (decayed - peak, 1000 * c.decay, 1.0) << c.decay;

        EXPECT_EQ (t.stage[noteOff - 1], EnvStage::Sustain);
        EXPECT_EQ (t.level[noteOff - 1], c.sustain);
        EXPECT_EQ (t.stage[noteOff], EnvStage::Release);

        int released = noteOff;
        // The release is measured from sustain down to stageEnd of sustain.
        while (t.level[(size_t) released] > c.sustain * stageEnd)
            ++released;
        EXPECT_NEAR (released - noteOff + 1, 1000 * c.release, 1.0) << c.release;

        EXPECT_EQ (t.stage.back(), EnvStage::Idle);
        EXPECT_EQ (t.level.back(), 0.0f);
    }
}

// A 0.1 s attack is 100 samples, so each attack sample climbs by 0.01. The note at 200 lands
// during the release started at 150.
TEST_F (EnvelopeRun, RetriggerClimbsFromTheCurrentLevel)
{
    p[param::envAttack] = 0.1f;
    p[param::envRelease] = 1.0f;
    const auto t = run (400, { { 0, true }, { 150, false }, { 200, true } });

    EXPECT_EQ (t.stage[200], EnvStage::Attack);
    EXPECT_GT (t.level[200], t.level[199]);
    EXPECT_NEAR (t.level[200] - t.level[199], 0.01f, 1.0e-5f); // one attack step, no drop to 0
}

//==============================================================================
TEST_F (EnvelopeRun, MidiNotesStartAndReleaseAtTheirSample)
{
    struct Check
    {
        int sample;
        EnvStage stage;
    };
    struct Case
    {
        const char* what;
        std::vector<Note> notes;
        std::vector<Check> checks;
    };
    // With sub-blocks of 100, sample 70 falls in the third chunk of the first sub-block. The note
    // at 95 is held across the sub-block edge at 100. Events at one sample act in list order.
    const std::vector<Case> cases {
        { "note-on in a later chunk", { { 70, true } }, { { 69, EnvStage::Idle }, { 70, EnvStage::Attack } } },
        { "two held, one released", { { 10, true }, { 20, true }, { 300, false }, { 520, false } },
          { { 301, EnvStage::Sustain }, { 519, EnvStage::Sustain }, { 520, EnvStage::Release } } },
        { "held across sub-blocks", { { 95, true }, { 405, false } },
          { { 95, EnvStage::Attack }, { 404, EnvStage::Sustain }, { 405, EnvStage::Release } } },
        { "on and off at one sample", { { 50, true }, { 50, false } }, { { 50, EnvStage::Attack } } },
        { "off then on at one sample", { { 10, true }, { 400, false }, { 400, true } },
          { { 399, EnvStage::Sustain }, { 400, EnvStage::Attack } } },
        { "stray note-offs ignored", { { 5, false }, { 10, true }, { 20, false }, { 21, false }, { 30, true } },
          { { 5, EnvStage::Idle }, { 10, EnvStage::Attack }, { 20, EnvStage::Release }, { 30, EnvStage::Attack } } },
    };

    // A 1 s release keeps RELEASE visible at every check made after a note-off.
    p[param::envAttack] = 0.05f;
    p[param::envDecay] = 0.1f;
    p[param::envRelease] = 1.0f;
    for (const auto& c : cases)
    {
        envelope.reset();
        const auto t = run (600, c.notes);
        for (const auto& check : c.checks)
            EXPECT_EQ (t.stage[(size_t) check.sample], check.stage) << c.what << " at " << check.sample;
    }
}

//==============================================================================
TEST_F (EnvelopeRun, InputBurstAfterSilenceStartsOnItsFirstSample)
{
    // At 8000 Hz the burst starts at 2000, a quarter second of silence in.
    prepareAt (8000.0);
    p[param::envTrigger] = (float) (int) EnvTrigger::Input;

    struct Case
    {
        float amplitude;
        float thresholdDb;
        int start; // -1 none
    };
    // A quiet burst crosses a low threshold only after part of the follower's 0.5 ms (4-sample) rise.
    const Case cases[] { { 0.5f, -30.0f, 2000 }, { 0.01f, -30.0f, -1 }, { 0.01f, -45.0f, 2003 }, { 0.9f, 0.0f, -1 } };

    // An amplitude of 0.9 never reaches a 0 dB threshold, and 0.01 (-40 dB) stays under -30 dB. At
    // -45 dB it crosses only once the follower has risen, three samples late.
    for (const auto& c : cases)
    {
        p[param::envThreshold] = c.thresholdDb;
        envelope.reset();
        // The burst is a cosine, so its first sample is at full amplitude.
        const auto t = run (4000, {}, [&] (int n) {
            return n < 2000 ? 0.0f : c.amplitude * std::cos (0.17f * (float) (n - 2000));
        });

        if (c.start >= 0)
        {
            EXPECT_EQ (t.starts(), std::vector<int> { c.start }) << c.amplitude << " over " << c.thresholdDb;
        }
        else
        {
            EXPECT_TRUE (t.starts().empty()) << c.amplitude << " over " << c.thresholdDb;
        }
    }
}

TEST_F (EnvelopeRun, InputHeldToneIsOneHit)
{
    prepareAt (8000.0);
    p[param::envTrigger] = (float) (int) EnvTrigger::Input;

    // 1.5 s of a steady 220 Hz tone after silence: one start, and the gate stays open.
    const auto t = run (12800, {}, [] (int n) {
        return n < 800 ? 0.0f : 0.5f * std::cos (juce::MathConstants<float>::twoPi * 220.0f * (float) n / 8000.0f);
    });

    EXPECT_EQ (t.starts(), std::vector<int> { 800 });
    EXPECT_EQ (t.firstIndexOf (EnvStage::Release), -1);
}

TEST_F (EnvelopeRun, InputSecondHitRetriggersOnlyAfterSixtyMilliseconds)
{
    prepareAt (8000.0);
    p[param::envTrigger] = (float) (int) EnvTrigger::Input;

    struct Case
    {
        int gapMs; // silence between two 10 ms hits
        std::vector<int> starts;
    };
    const Case cases[] { { 30, { 800 } }, { 120, { 800, 1840 } }, { 300, { 800, 3280 } } };

    for (const auto& c : cases)
    {
        envelope.reset();
        // Each hit lasts 80 samples. The second begins at 880 plus 8 samples per millisecond of
        // gap: 1120, 1840 or 3280. Only the later two bring a second start.
        const int second = 880 + c.gapMs * 8;
        const auto t = run (6000, {}, [&] (int n) {
            return (n >= 800 && n < 880) || (n >= second && n < second + 80) ? 0.5f : 0.0f;
        });
        EXPECT_EQ (t.starts(), c.starts) << c.gapMs << " ms";
    }
}

TEST_F (EnvelopeRun, InputReleasesThirtyMillisecondsAfterFallingBelowHalfTheThreshold)
{
    prepareAt (8000.0);
    p[param::envTrigger] = (float) (int) EnvTrigger::Input;
    p[param::envThreshold] = -30.0f;

    // A 10 ms hit of 0.5 ending at sample 880: the 30 ms (240-sample) follower first sits below
    // half the threshold (0.0158) on silent sample 240 x ln (0.5 / 0.0158) = 829, index 1708,
    // which is the first of the 240 samples of hold.
    const auto t = run (4000, {}, [] (int n) { return n >= 800 && n < 880 ? 0.5f : 0.0f; });

    const int release = t.firstIndexOf (EnvStage::Release);
    // 1708 plus the 239 further samples of hold gives 1947, give or take 2.
    EXPECT_NEAR (release, 1708 + 239, 2);
    EXPECT_EQ (t.starts(), std::vector<int> { 800 });
}

//==============================================================================
TEST_F (EnvelopeRun, StepsTriggerStartsOnRaisedStepsAndReleasesOnLowOnes)
{
    p[param::envTrigger] = (float) (int) EnvTrigger::Steps;
    p[param::envAttack] = 0.01f;
    // The steps are 0.8, 0.0, 0.6 and 0.05. Steps 0 and 2 count as raised; the 0.0 and 0.05 steps
    // count as low.
    p[param::seqRate] = 2;   // 1/16: a quarter beat
    p[param::seqLength] = 3; // four steps
    const float levels[] { 0.8f, 0.0f, 0.6f, 0.05f };
    for (int k = 0; k < 4; ++k)
        p[(size_t) param::step (k)] = levels[k];

    // 256 samples a beat: a step lasts 64 samples, two chunks.
    Steps steps;
    Trace t;
    steps.setSettings (map.steps (p));
    for (int c = 0; c < 16; ++c)
    {
        // Beat position of the chunk's first sample, at 256 samples a beat: chunk c starts at c ×
        // 32 / 256.
        steps.process (c * chunk / 256.0, 256.0, chunk);
        envelope.setSettings (settingsTaking (steps.trigger()));
        // Under the STEPS trigger the envelope takes the word and leaves it at 0.
        EXPECT_EQ (steps.trigger(), 0);
        for (int i = 0; i < chunk; ++i)
        {
            envelope.process (0.0f, 0.0f, 0.0, true);
            t.stage.push_back (envelope.stage());
        }
    }

    // Steps last 64 samples and four of them repeat every 256. Raised steps begin at 0, 128, 256
    // and 384, and each is followed 64 samples later by a low one.
    for (const int start : { 0, 128, 256, 384 })
    {
        EXPECT_EQ (t.stage[(size_t) start], EnvStage::Attack) << start;
        EXPECT_EQ (t.stage[(size_t) start + 64], EnvStage::Release) << start + 64;
    }

    // Chosen another trigger, a raised step waits for the next step change.
    p[param::envTrigger] = (float) (int) EnvTrigger::Midi;
    steps.reset();
    steps.process (0.0, 256.0, chunk);
    envelope.setSettings (settingsTaking (steps.trigger()));
    // Under another trigger the word stays at 1 after setSettings, waiting to be read.
    EXPECT_EQ (steps.trigger(), 1);
}

TEST_F (EnvelopeRun, BeatTriggerStartsOnEveryBeatWithAHalfBeatGate)
{
    p[param::envTrigger] = (float) (int) EnvTrigger::Beat;
    p[param::envAttack] = 0.01f;

    // 250 samples a beat.
    const auto t = run (1000, {}, {}, [] (int n) { return n / 250.0; });
    EXPECT_EQ (t.starts(), (std::vector<int> { 0, 250, 500, 750 }));
    for (const int release : { 125, 375, 625, 875 })
    {
        EXPECT_NE (t.stage[(size_t) release - 1], EnvStage::Release) << release;
        EXPECT_EQ (t.stage[(size_t) release], EnvStage::Release) << release;
    }

    // A position before the song start fires too.
    envelope.reset();
    // The clock runs from -0.9 up past -0.5 within 100 samples, and still a start is seen at
    // sample 0.
    const auto early = run (100, {}, {}, [] (int n) { return -0.9 + n / 250.0; });
    EXPECT_EQ (early.starts(), std::vector<int> { 0 });
}

TEST_F (EnvelopeRun, BeatTriggerWithTheHostStoppedStartsNothingAndReleasesInTheSecondHalf)
{
    p[param::envTrigger] = (float) (int) EnvTrigger::Beat;
    p[param::envAttack] = 0.01f;

    run (100, {}, {}, [] (int n) { return 2.0 + n / 250.0; }); // started on beat 2
    ASSERT_TRUE (envelope.isOpen());

    struct Case
    {
        double position; // where the stopped host stands
        EnvStage stage;
    };
    // With the host stopped, the clock stays put. Beats 2.4 and 5.2 stand in the first half of a
    // beat and the gate stays open; 5.75 is in the second half, which releases.
    const Case cases[] { { 2.4, EnvStage::Sustain }, { 5.2, EnvStage::Sustain }, { 5.75, EnvStage::Release } };

    // A 5-sample decay lets the gate reach SUSTAIN within the 64 samples rendered.
    p[param::envDecay] = 0.005f;
    for (const auto& c : cases)
    {
        const auto t = run (64, {}, {}, [&] (int) { return c.position; }, false);
        EXPECT_TRUE (t.starts().empty()) << c.position;
        EXPECT_EQ (t.stage.back(), c.stage) << c.position;
    }
}

//==============================================================================
TEST_F (EnvelopeRun, NoNaNAndNoLevelOutsideZeroToOneAtTheExtremes)
{
    const int ids[] { param::envAttack, param::envDecay, param::envSustain, param::envRelease, param::envThreshold };
    const float inputs[] { 0.0f, 1.0f, -1.0f, 1.0e30f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), 1.0e-30f };

    // Each corner's bit k picks the maximum or minimum of setting k, so 32 corners cover every mix
    // of the five extremes. stepTrigger cycles through -1, 0 and 1.
    for (int kind = 0; kind <= 4; ++kind) // 4 reads as BEAT
        for (int corner = 0; corner < 32; ++corner)
        {
            for (int k = 0; k < 5; ++k)
            {
                const auto& s = paramSpecs()[(size_t) ids[k]];
                p[(size_t) ids[k]] = (corner >> k) & 1 ? s.maxValue : s.minValue;
            }
            p[param::envTrigger] = (float) kind;
            stepTrigger = corner % 3 - 1;
            envelope.reset();

            // Every 50 samples, a 10-sample burst of the next odd input. The beat clock starts at
            // -1e15 and advances a third of a beat per sample.
            const auto t = run (300, { { 1, true }, { 40, false }, { 41, true } },
                                [&] (int n) { return n % 50 < 10 ? inputs[(n / 50) % 7] : 0.0f; },
                                [] (int n) { return -1.0e15 + n / 3.0; });
            for (const float v : t.level)
            {
                ASSERT_TRUE (std::isfinite (v)) << kind << " " << corner;
                ASSERT_GE (v, 0.0f);
                ASSERT_LE (v, 1.0f);
            }
        }

    // A NaN input leaves the detector working.
    prepareAt (8000.0);
    // p returns to its defaults, which drops the corner settings and the MIDI trigger SetUp chose.
    p = paramDefaults();
    const auto t = run (4000, {}, [] (int n) {
        return n < 10 ? std::numeric_limits<float>::quiet_NaN() : n < 2000 ? 0.0f : 0.5f;
    });
    EXPECT_EQ (t.starts(), std::vector<int> { 2000 });
}

TEST (EnvelopeInputRun, ARunGivesTheBitsOfTheSamplesOneAtATime)
{
    // The run works out the input's levels four at a time before the detector: broken samples,
    // equal magnitudes of either sign and zeros of either sign must give what the sample-by-sample
    // path gives, over runs of every length up to past the run's inner piece.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float odd[] { nan, -nan, inf, -inf, 0.0f, -0.0f, 0.7f, -0.7f, 1.0e-30f, 2.0f };
    const int total = 12000;
    std::vector<float> left ((size_t) total), right ((size_t) total);
    unsigned seed = 11;
    for (int n = 0; n < total; ++n)
    {
        // A linear congruential generator with a fixed seed, so every run sees the same noise.
        seed = seed * 1664525u + 1013904223u;
        // The last 300 samples of every 3000 form a loud burst; the rest is quiet noise at 0.01.
        const bool burst = n % 3000 >= 2700; // after a long quiet, so each is a hit
        // The top 24 bits of the seed, divided by 2^24, give [0, 1), which is mapped to [-1, 1)
        // and scaled.
        const float noise = ((float) (seed >> 8) / 16777216.0f * 2.0f - 1.0f) * (burst ? 0.9f : 0.01f);
        left[(size_t) n] = burst && n % 7 == 3 ? odd[(size_t) (n / 7) % 10] : noise;
        // Every eleventh sample puts the negated left sample on the right, giving equal magnitudes
        // of opposite sign.
        right[(size_t) n] = burst && n % 5 == 1 ? odd[(size_t) (n / 5 + 3) % 10] : (n % 11 == 0 ? -left[(size_t) n] : 0.5f * noise);
    }

    EnvelopeSettings settings;
    settings.attack = 0.002f;
    settings.decay = 0.05f;
    settings.release = 0.04f;
    settings.thresholdDb = -20.0f;
    Envelope bySample, byRun;
    bySample.prepare (8000.0);
    byRun.prepare (8000.0);
    std::vector<float> sampleValues ((size_t) total), runValues ((size_t) total);
    for (int start = 0, chunkIndex = 0; start < total; ++chunkIndex)
    {
        // Chunk lengths are 1 + (i × 17) mod 71. Since 17 and 71 share no factor, 71 chunks in a
        // row take every length from 1 to 71, for example 1, 18, 35.
        const int n = std::min (1 + (chunkIndex * 17) % 71, total - start);
        // Both envelopes receive the same settings at each chunk, so any work setSettings does is
        // matched.
        bySample.setSettings (settings);
        byRun.setSettings (settings);
        for (int i = start; i < start + n; ++i)
            sampleValues[(size_t) i] = bySample.process (left[(size_t) i], right[(size_t) i], 0.0, false);
        byRun.process (left.data() + start, right.data() + start, 0.0, 0.0, false, runValues.data() + start, n);
        start += n;
    }
    // memcmp compares bits, so results equal in value but different in bits, such as 0 and -0,
    // fail here.
    EXPECT_EQ (std::memcmp (sampleValues.data(), runValues.data(), sampleValues.size() * sizeof (float)), 0);
    int rises = 0;
    // Counts upward crossings of 0.1, to make sure the equal outputs are not just silence.
    for (size_t n = 1; n < sampleValues.size(); ++n)
        rises += sampleValues[n] > 0.1f && sampleValues[n - 1] <= 0.1f ? 1 : 0;
    EXPECT_GE (rises, 3) << "the detector did not hear the bursts";
}
