#include "core/ParamLayout.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qorv::kyt;

namespace
{
    struct EngineFixture : ::testing::Test
    {
        static constexpr double rate = 8000.0;
        Engine engine { paramDefaults() };

        EngineFixture() { engine.prepare (rate, 512); }

        /** Renders a constant level through the engine for `frames` samples, returns the last
            output sample of the left channel. */
        float settle (float level, int frames = 800, TransportInfo transport = {})
        {
            float last = 0.0f;
            float block[Engine::maxChunk], other[Engine::maxChunk];
            for (int done = 0; done < frames; done += Engine::maxChunk)
            {
                std::fill (block, block + Engine::maxChunk, level);
                std::fill (other, other + Engine::maxChunk, level);
                float inPeak = 0.0f, outPeak = 0.0f;
                engine.renderChunk (block, other, Engine::maxChunk, transport, inPeak, outPeak);
                last = block[Engine::maxChunk - 1];
            }
            return last;
        }

        double advance (const TransportInfo& transport, int count = Engine::maxChunk)
        {
            float l[Engine::maxChunk] {}, r[Engine::maxChunk] {};
            float inPeak = 0.0f, outPeak = 0.0f;
            return engine.renderChunk (l, r, count, transport, inPeak, outPeak);
        }
    };
} // namespace

TEST_F (EngineFixture, OutputStageAppliesGainThenTheSoftClip)
{
    const struct { float input; float gainDb; float expected; } cases[] {
        { 0.5f, 0.0f, 0.5f },
        { 0.25f, 6.0f, 0.25f * std::pow (10.0f, 6.0f / 20.0f) },
        { 0.5f, -24.0f, 0.5f * std::pow (10.0f, -24.0f / 20.0f) },
        { 0.7f, 0.0f, 0.7f },                                           // the knee itself passes
        { 0.8f, 0.0f, 0.7f + 0.19f * std::tanh (0.1f / 0.19f) },        // above the knee it bends
        { -0.8f, 0.0f, -(0.7f + 0.19f * std::tanh (0.1f / 0.19f)) },
        { 1.0f, 12.0f, 0.7f + 0.19f * std::tanh ((3.981072f - 0.7f) / 0.19f) },
    };

    for (const auto& c : cases)
    {
        engine.params[param::outputGain] = c.gainDb;
        EXPECT_NEAR (settle (c.input), c.expected, 1.0e-5f) << c.input << " at " << c.gainDb << " dB";
    }
}

TEST_F (EngineFixture, OutputNeverExceedsTheClipCeiling)
{
    engine.params[param::outputGain] = 12.0f;
    for (float level : { 1.0f, -1.0f, 8.0f, -1000.0f })
        EXPECT_LE (std::abs (settle (level, 96)), 0.89f) << level;
}

TEST_F (EngineFixture, BypassPassesTheDrySideAtUnity)
{
    // With the steps' gate fully closed the wet side is silent, so what remains is the dry side.
    engine.params[param::seqGate] = 1.0f;
    engine.params[param::wetMix] = 1.0f;
    EXPECT_NEAR (settle (0.5f), 0.0f, 1.0e-6f);

    engine.params[param::bypass] = 1.0f;
    EXPECT_NEAR (settle (0.5f), 0.5f, 1.0e-6f);

    // Bypass follows the output gain.
    engine.params[param::outputGain] = -6.0f;
    EXPECT_NEAR (settle (0.5f), 0.5f * std::pow (10.0f, -6.0f / 20.0f), 1.0e-5f);
}

TEST_F (EngineFixture, BypassSettlesWithinAFewMilliseconds)
{
    engine.params[param::seqGate] = 1.0f;
    settle (0.5f);
    engine.params[param::bypass] = 1.0f;
    // 4 ms smoothing: after 4 ms (32 samples at 8 kHz) part-way, after 100 ms there.
    const float early = settle (0.5f, 32);
    EXPECT_GT (early, 0.1f);
    EXPECT_LT (early, 0.5f);
    EXPECT_NEAR (settle (0.5f, 800), 0.5f, 1.0e-6f);
}

TEST (SamplesPerBeat, ClampsTheTempo)
{
    const struct { double bpm; double expected; } cases[] {
        { 120.0, 24000.0 }, { 60.0, 48000.0 }, { 20.0, 144000.0 }, { 19.99, 144000.0 },
        { 10.0, 144000.0 }, { 0.0, 144000.0 }, { -5.0, 144000.0 }, { 400.0, 7200.0 },
        { 1000.0, 7200.0 }, { std::nan (""), 144000.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (samplesPerBeat (c.bpm, 48000.0), c.expected) << c.bpm;
}

TEST_F (EngineFixture, ClockFollowsTheHostOnlyWhileItPlaysWithAPosition)
{
    const double spb = samplesPerBeat (120.0, rate); // 4000
    const double step = Engine::maxChunk / spb;

    TransportInfo playing { 120.0, 8.0, 1, 1 };
    EXPECT_DOUBLE_EQ (advance (playing), 8.0 + step);

    // Stopped with a position: the own clock runs on from where the host left it.
    TransportInfo stopped { 120.0, 3.0, 0, 1 };
    EXPECT_DOUBLE_EQ (advance (stopped), 8.0 + 2 * step);
    EXPECT_DOUBLE_EQ (advance (stopped), 8.0 + 3 * step);

    // Playing without a position: the own clock keeps running instead of restarting at 0.
    TransportInfo noPosition { 120.0, 0.0, 1, 0 };
    EXPECT_DOUBLE_EQ (advance (noPosition), 8.0 + 4 * step);
    EXPECT_DOUBLE_EQ (advance (noPosition), 8.0 + 5 * step);

    // A slow tempo counts as 20 bpm.
    TransportInfo slow { 5.0, 0.0, 0, 0 };
    const double before = engine.clock();
    EXPECT_DOUBLE_EQ (advance (slow, 16), before + 16.0 / (3.0 * rate));
}

TEST_F (EngineFixture, ClockSurvivesPreparation)
{
    advance ({ 120.0, 5.0, 1, 1 });
    const double clock = engine.clock();
    engine.prepare (rate, 256);
    EXPECT_DOUBLE_EQ (engine.clock(), clock);
}

TEST_F (EngineFixture, ModulationMovesTheValuesTheStagesRead)
{
    // DIP 16 pushes the wet mix; with every step at 1 and depth -1 it reaches the minimum.
    for (int k = 0; k < 16; ++k)
        engine.params[(size_t) param::step (k)] = 1.0f;
    engine.params[(size_t) param::dipOn (15)] = 1.0f;
    engine.params[(size_t) param::dipDepth (15)] = -1.0f;
    engine.params[(size_t) param::dipSource (15)] = 1.0f; // STEPS
    engine.params[param::wetMix] = 1.0f;

    settle (0.5f, 64);
    EXPECT_EQ (engine.params[param::wetMix], 1.0f);
    EXPECT_NEAR (engine.modulated()[param::wetMix], 0.0f, 1.0e-6f);
    EXPECT_EQ (engine.telemetry.stepValue.load(), 1.0f);
    EXPECT_EQ (engine.telemetry.rampDisplayValue.load(), -1.0f); // RAMP is OFF by default

    engine.params[param::rampShape] = 2.0f; // RISE
    settle (0.5f, 64);
    EXPECT_GE (engine.telemetry.rampDisplayValue.load(), 0.0f);
}

namespace
{
    /** An impulse through the engine after the mix has settled; returns the output that follows. */
    std::vector<float> impulseResponse (Engine& engine, int frames, TransportInfo transport)
    {
        std::vector<float> left ((size_t) frames), right ((size_t) frames);
        float l[Engine::maxChunk] {}, r[Engine::maxChunk] {};
        float inPeak = 0.0f, outPeak = 0.0f;
        for (int i = 0; i < 50; ++i) // settle the mix on silence
        {
            std::fill (l, l + Engine::maxChunk, 0.0f);
            std::fill (r, r + Engine::maxChunk, 0.0f);
            engine.renderChunk (l, r, Engine::maxChunk, transport, inPeak, outPeak);
        }
        left[0] = right[0] = 0.5f;
        for (int pos = 0; pos < frames; pos += Engine::maxChunk)
        {
            const int n = std::min (Engine::maxChunk, frames - pos);
            engine.renderChunk (left.data() + pos, right.data() + pos, n, transport, inPeak, outPeak);
        }
        return left;
    }
} // namespace

TEST_F (EngineFixture, EchoLandsOnTheBeatDivisionOfTheHostTempo)
{
    // 1/8 dotted at 120 bpm and 8 kHz: 0.75 beats of 4000 samples.
    engine.params[param::echoLevel] = 1.0f;
    engine.params[param::echoType] = 1.0f; // DIGITAL
    engine.params[param::echoDiv] = 6.0f;
    engine.params[param::echoFeedback] = 0.0f;
    engine.params[param::echoWow] = 0.0f;

    const auto out = impulseResponse (engine, 4000, { 120.0, 0.0, 1, 1 });
    const auto loudest = std::max_element (out.begin() + 1, out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (loudest - out.begin(), 3000);
    EXPECT_GT (std::abs (*loudest), 0.1f);
}

TEST_F (EngineFixture, SpaceIsHeardOnlyWhileItsSendAndSwitchAreOn)
{
    const struct { float level; float on; bool tail; } cases[] { { 0.0f, 1.0f, false }, { 0.8f, 1.0f, true }, { 0.8f, 0.0f, false } };
    for (const auto& c : cases)
    {
        Engine fresh { paramDefaults() };
        fresh.prepare (rate, 512);
        fresh.params[param::spaceLevel] = c.level;
        fresh.params[param::spaceOn] = c.on;
        const auto out = impulseResponse (fresh, 4000, {});
        float tail = 0.0f;
        for (size_t i = 800; i < out.size(); ++i)
            tail = std::max (tail, std::abs (out[i]));
        EXPECT_EQ (tail > 1.0e-4f, c.tail) << c.level << " " << c.on << " tail " << tail;
    }
}

TEST_F (EngineFixture, SlotsSwitchedToEchoOrSpaceAreHeardBeforeTheMessageThreadRuns)
{
    // An offline render runs faster than real time: no timer of the message thread has run between
    // the preparation and the first block, yet a slot switched to ECHO or SPACE is heard at once.
    const struct { int type, mix; EffectType effect; } cases[] {
        { param::colorType, param::colorMix, EffectType::Echo },
        { param::colorType, param::colorMix, EffectType::Space },
        { param::motionType, param::motionMix, EffectType::Echo },
        { param::motionType, param::motionMix, EffectType::Space },
    };
    for (const auto& c : cases)
    {
        Engine fresh { paramDefaults() };
        fresh.prepare (rate, 512);
        fresh.params[(size_t) c.type] = (float) c.effect;
        fresh.params[(size_t) c.mix] = 1.0f;
        const auto out = impulseResponse (fresh, 8000, { 120.0, 0.0, 1, 1 });
        float tail = 0.0f;
        for (size_t i = 800; i < out.size(); ++i)
            tail = std::max (tail, std::abs (out[i]));
        EXPECT_GT (tail, 1.0e-3f) << (c.type == param::colorType ? "COLOR " : "MOTION ") << effectTypeNames[(int) c.effect];
    }
}

TEST_F (EngineFixture, MemoryQorvReplaysThePastIntoTheWetPath)
{
    // Half a second of tone, then silence: with a mode on, the silence carries what was heard.
    const struct { float mode; bool heard; } cases[] { { 0.0f, false }, { 1.0f, true }, { 2.0f, true }, { 3.0f, true } };
    for (const auto& c : cases)
    {
        Engine fresh { paramDefaults() };
        fresh.prepare (rate, 512);
        fresh.params[param::qorvMode] = c.mode;
        fresh.params[param::qorvFocus] = 0.2f;
        fresh.params[param::qorvLength] = 2.0f; // 1/16: windows well inside the tone
        fresh.params[param::qorvMix] = 1.0f;

        const TransportInfo transport { 120.0, 0.0, 1, 1 };
        float l[Engine::maxChunk], r[Engine::maxChunk], inPeak = 0.0f, outPeak = 0.0f;
        double ppq = 0.0;
        float loudestInSilence = 0.0f;
        for (int chunk = 0; chunk < 250; ++chunk) // 1 s at 8 kHz
        {
            for (int i = 0; i < Engine::maxChunk; ++i)
                l[i] = r[i] = chunk < 125 ? 0.5f * (float) std::sin (0.3 * (chunk * Engine::maxChunk + i)) : 0.0f;
            ppq = fresh.renderChunk (l, r, Engine::maxChunk, { transport.bpm, ppq, 1, 1 }, inPeak, outPeak);
            if (chunk >= 140)
                for (int i = 0; i < Engine::maxChunk; ++i)
                    loudestInSilence = std::max (loudestInSilence, std::abs (l[i]));
        }
        EXPECT_EQ (loudestInSilence > 0.05f, c.heard) << "mode " << c.mode << ": " << loudestInSilence;
        fresh.publishSubBlock (0.0f, 0.0f, {});
        EXPECT_EQ (fresh.telemetry.windowStart.load() >= 0.0f, c.heard) << c.mode;
    }
}

namespace
{
    /** Renders `frames` samples of a signal through the engine in chunks; returns the left output. */
    std::vector<float> renderSignal (Engine& engine, const std::vector<float>& input, TransportInfo transport = {})
    {
        std::vector<float> left (input), right (input);
        float inPeak = 0.0f, outPeak = 0.0f;
        for (size_t pos = 0; pos < input.size(); pos += Engine::maxChunk)
        {
            const int n = (int) std::min<size_t> (Engine::maxChunk, input.size() - pos);
            engine.renderChunk (left.data() + pos, right.data() + pos, n, transport, inPeak, outPeak);
        }
        return left;
    }

    float peakBetween (const std::vector<float>& v, size_t from, size_t to)
    {
        float peak = 0.0f;
        for (size_t i = from; i < std::min (to, v.size()); ++i)
            peak = std::max (peak, std::abs (v[i]));
        return peak;
    }
} // namespace

TEST_F (EngineFixture, StepsGateDucksTheWetSoundByItsDepth)
{
    for (float gate : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        Engine fresh { paramDefaults() };
        fresh.prepare (rate, 512);
        fresh.params[param::seqGate] = gate; // every step is 0, so the gate is as low as it goes
        const auto out = renderSignal (fresh, std::vector<float> (1600, 0.4f));
        EXPECT_NEAR (out.back(), 0.4f * (1.0f - gate), 1.0e-5f) << gate;
    }
}

TEST_F (EngineFixture, LoopSitsBeforeTheEffectsOrOnTop)
{
    // With the steps' gate closed and the mix all wet, nothing of the input reaches the output:
    // a loop through the effects is silenced with it, a loop on top is heard.
    for (float place : { 0.0f, 1.0f })
    {
        Engine fresh { paramDefaults() };
        fresh.prepare (rate, 512);
        fresh.params[param::seqGate] = 1.0f;
        fresh.params[param::loopPlace] = place;
        const std::vector<float> loop (4000, 0.3f);
        ASSERT_TRUE (fresh.looper.handOverLoop (loop.data(), loop.data(), 4000, rate, { 3, false, 0.0, 0.0, 4000.0, 1, 0 }));

        const auto out = renderSignal (fresh, std::vector<float> (3200, 0.0f));
        EXPECT_NEAR (peakBetween (out, 1600, 3200), place == 1.0f ? 0.3f : 0.0f, 1.0e-3f) << place;
    }
}

TEST_F (EngineFixture, BypassHoldsTheEchoFeedbackAtHalf)
{
    // 1/16 at 120 bpm and 8 kHz: an echo every 1000 samples. Feedback 1.25 would hold or grow;
    // under bypass every repeat is at most half the one before.
    engine.params[param::echoLevel] = 1.0f;
    engine.params[param::echoType] = 1.0f;
    engine.params[param::echoDiv] = 2.0f;
    engine.params[param::echoFeedback] = 1.25f;
    engine.params[param::echoWow] = 0.0f;
    const TransportInfo transport { 120.0, 0.0, 1, 1 };

    std::vector<float> input (1500, 0.0f);
    input[0] = 0.5f;
    renderSignal (engine, input, transport);
    engine.params[param::bypass] = 1.0f;
    const auto out = renderSignal (engine, std::vector<float> (6000, 0.0f), transport);

    float previous = peakBetween (out, 400, 600);
    ASSERT_GT (previous, 0.05f);
    for (size_t start = 1400; start < 5000; start += 1000)
    {
        const float next = peakBetween (out, start, start + 200);
        EXPECT_LE (next, 0.5f * previous + 1.0e-4f) << start;
        previous = next;
    }
}

TEST_F (EngineFixture, FrozenSpaceLetsNothingNewIn)
{
    // Two engines with the same history; one then hears a click while frozen. Past the click
    // itself their outputs are the same: the room did not take it in.
    Engine a { paramDefaults() }, b { paramDefaults() };
    for (auto* e : { &a, &b })
    {
        e->prepare (rate, 512);
        e->params[param::spaceLevel] = 1.0f;
        e->params[param::spaceDecay] = 10.0f;
    }

    const auto noise = [] { std::vector<float> v (4000); juce::Random r (3); for (auto& x : v) x = r.nextFloat() - 0.5f; return v; }();
    renderSignal (a, noise);
    renderSignal (b, noise);
    for (auto* e : { &a, &b })
        e->params[param::spaceFreeze] = 1.0f;

    std::vector<float> click (4000, 0.0f), silence (4000, 0.0f);
    click[100] = 0.8f;
    const auto withClick = renderSignal (a, click);
    const auto without = renderSignal (b, silence);

    EXPECT_GT (peakBetween (without, 200, 4000), 0.01f); // the frozen room still sounds
    float difference = 0.0f;
    for (size_t i = 102; i < 4000; ++i)
        difference = std::max (difference, std::abs (withClick[i] - without[i]));
    EXPECT_LT (difference, 1.0e-6f);
}

TEST_F (EngineFixture, ReadsAnotherMemoryOnlyAtItsOwnRate)
{
    const struct { double otherRate; bool readsOther; } cases[] { { rate, true }, { rate + 0.4, true }, { 44100.0, false } };
    for (const auto& c : cases)
    {
        Engine other { paramDefaults() };
        other.prepare (c.otherRate, 512);
        engine.fromStore.store (other.ownStore.get(), std::memory_order_release);
        renderSignal (engine, std::vector<float> (64, 0.0f));
        engine.publishSubBlock (0.0f, 0.0f, {});
        EXPECT_EQ (engine.telemetry.readingOther.load(), c.readsOther) << c.otherRate;
        engine.fromStore.store (nullptr, std::memory_order_release);
    }
}
