/*
 * Builds the one table that describes every parameter: id, name, unit, kind, range, default, skew
 * centre, choice texts, module, caption, help and flags. buildParamSpecs starts from numParams
 * default specs and copies each hand-written Row into the slot its index names. It then generates
 * the DIP triples and the step values in loops. paramSpecs builds this once and hands out the same
 * table after. The lookups below (by id, by module, a module's switch) all go through paramSpecs,
 * so whichever call comes first builds the table.
 */
#include "model/ParamSpec.h"

#include "model/ChoiceTables.h"
#include "model/DipTargets.h"
#include "model/EffectType.h"

#include <algorithm>

namespace qorv::kyt
{

namespace
{
    using K = ParamKind;
    using M = Module;

    /** What a row says beside its values, as flags (the ParamSpec fields of the same names). */
    namespace T
    {
        // Combine them with |, as in T::glides | T::rolled; a row whose traits are 0 leaves
        // isKind, glides and rolled all false.
        enum : unsigned
        {
            kind = 1u << 0,
            glides = 1u << 1,
            rolled = 1u << 2,
        };
    } // namespace T

    // One hand-written parameter, filled by aggregate initialisation, so each entry in the rows
    // list must give its values in exactly this field order.
    struct Row
    {
        // The parameter's slot in the table: rows may appear in any order, because this value, not
        // the row's position, decides where the row lands.
        int index;
        const char* id;
        const char* name;
        const char* unit;
        ParamKind kind;
        // For Choice rows, min and max are replaced later by the list's bounds. paramSkew only
        // bends the range when the centre lies strictly between min and max, so a row with minimum
        // 0 and centre 0 stays linear.
        float minValue, maxValue, defaultValue, centre;
        // Copied into the spec only for Choice rows; other rows pass the empty list.
        std::vector<std::string> choices;
        Module module;
        const char* caption;
        // An OR of the T flags.
        unsigned traits;
        const char* help;
    };

    // moduleName indexes this by the Module's integer value, so the entries must follow the enum's
    // order, one per module.
    constexpr const char* moduleNames[numModules] {
        "QORV", "FILTER", "ENV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE", "OUTPUT", "RAMP", "STEPS", "DIPS", "LOOPER",
    };

    /** The group a DIP template wakes a parameter's module with. */
    Group wakeGroupOf (Module module) noexcept
    {
        // Only these six modules get a group of their own; FILTER, ENV, OUTPUT and every other
        // module fall to Group::Other.
        switch (module)
        {
            case M::Qorv:   return Group::Qorv;
            case M::Color:  return Group::Color;
            case M::Motion: return Group::Motion;
            case M::Age:    return Group::Age;
            case M::Echo:   return Group::Echo;
            case M::Space:  return Group::Space;
            default:        return Group::Other;
        }
    }

    // The help texts are the user's vocabulary: modes, choices and gestures named exactly as the
    // controls show them. The families' texts are made where the families are.
    constexpr const char* moduleSwitchText
        = "ON / OFF: off, it is not there; every setting stays for when you switch it back on.";
    // Shared by every step parameter made in the step loop.
    constexpr const char* stepText
        = "A STEP: draw it with the mouse. Every DIP set to STEPS follows these values, one step at a time.";
    // Shared by the source parameter of every DIP; the three names match the choices the DIP loop
    // gives that parameter.
    constexpr const char* dipSourceText = "What moves this DIP: RAMP (a sweep), STEPS (the step pattern) or ENV "
                                          "(the envelope, on hits, notes, steps or beats).";

    /** The texts of a list whose entries stand for values. */
    template <typename Value, std::size_t size>
    std::vector<std::string> textsOf (const Choice<Value> (&list)[size])
    {
        // Keeps the list's order, so choice index i of the parameter is entry i of the list it was
        // read from.
        std::vector<std::string> texts;
        for (const auto& choice : list)
            texts.emplace_back (choice.text);
        return texts;
    }

    std::vector<std::string> effectChoices()
    {
        // All numEffectTypes names in value order, so a type parameter's choice index equals its
        // EffectType value.
        return { std::begin (effectTypeNames), std::end (effectTypeNames) };
    }

    std::vector<std::string> stepCountChoices()
    {
        // One text per possible length, counting from 1: n = 1 gives "1 STEP", n = 3 gives "3
        // STEPS", up to param::numSteps.
        std::vector<std::string> list;
        for (int n = 1; n <= param::numSteps; ++n)
            list.push_back (std::to_string (n) + (n == 1 ? " STEP" : " STEPS"));
        return list;
    }

    std::vector<ParamSpec> buildParamSpecs()
    {
        // Value-initialised specs. A slot that no row and neither loop fills keeps ParamSpec's own
        // defaults, and the loops below only set the fields they name.
        std::vector<ParamSpec> table (numParams);

        // Each shared list is built once here and copied into every row that uses it.
        const auto effects = effectChoices();
        const auto stepCounts = stepCountChoices();
        const auto notes = textsOf (noteLengthChoices);
        const auto rates = textsOf (rateChoices);
        // The choice list for every row that is not a Choice.
        const std::vector<std::string> none;

        // Each row gives index, id, name, unit, kind, min, max, default, centre, choices, module,
        // caption, traits and help. If two rows named the same index, the later row would
        // overwrite the earlier one in the copy loop.
        const std::vector<Row> rows {
            // Memory qorv
            { param::qorvMode, "qorv_mode", "Qorv Mode", "", K::Choice, 0, 3, 0, 0, { "OFF", "REPEAT", "GRAIN", "PULSE" }, M::Qorv, "", T::kind | T::rolled,
              "The MEMORY QORV: what it does with the memory. REPEAT plays a window of it as a loop in time, GRAIN turns it into a cloud of grains, PULSE re-slices it on the beat. OFF: just the effects." },
            { param::qorvFocus, "qorv_focus", "Focus", "s", K::Float, 0, 60, 0, 2, none, M::Qorv, "FOCUS", T::rolled,
              "FOCUS: how many seconds back the qorv looks (REACH NOW). Drag on the ring to aim it." },
            { param::qorvLength, "qorv_length", "Length", "", K::Choice, 0, 13, 10, 0, notes, M::Qorv, "", T::rolled,
              "LENGTH: how wide the qorv window is (REPEAT, GRAIN), or the step (PULSE), in time with the music." },
            { param::qorvSpeed, "qorv_speed", "Speed", "x", K::Float, -2, 2, 1, 0, none, M::Qorv, "SPEED", T::rolled,
              "SPEED: how fast the window plays (0 = stopped tape, below 0 = backwards). In GRAIN: how fast the cloud moves through it." },
            { param::qorvPitch, "qorv_pitch", "Pitch", "st", K::Float, -24, 24, 0, 0, none, M::Qorv, "PITCH", T::rolled,
              "PITCH: the qorv plays higher or lower, in semitones." },
            { param::qorvSize, "qorv_size", "Grain Size", "ms", K::Float, 10, 1000, 120, 120, none, M::Qorv, "SIZE", T::glides | T::rolled,
              "SIZE: how long each grain is (GRAIN); GATE: how long each slice sounds (PULSE)." },
            { param::qorvBlur, "qorv_blur", "Blur", "", K::Float, 0, 1, 0.2f, 0, none, M::Qorv, "BLUR", T::rolled,
              "BLUR: how loose it is. Grains spread out and pan, slices shuffle and jump octaves, REPEAT starts a little off each time." },
            { param::qorvDensity, "qorv_density", "Density", "", K::Float, 0, 1, 0.5f, 0, none, M::Qorv, "DENSITY", T::glides | T::rolled,
              "DENSITY: how many grains a second (GRAIN); CHANCE: how often a step plays (PULSE)." },
            { param::qorvRegen, "qorv_regen", "Regen", "", K::Float, 0, 1.2f, 0, 0, none, M::Qorv, "REGEN", T::glides | T::rolled,
              "REGEN: what the qorv plays goes back into the memory, so it builds on itself. Past 100 % it grows until it saturates." },
            { param::qorvMix, "qorv_mix", "Qorv Mix", "", K::Float, 0, 1, 1, 0, none, M::Qorv, "QORV MIX", T::rolled,
              "QORV MIX: how much of the qorv against the live sound, before the effects." },
            { param::qorvCapture, "qorv_capture", "Capture", "", K::Bool, 0, 1, 0, 0, none, M::Qorv, "", 0,
              "CAPTURE: the memory stops listening. What is in the qorv window stays, as a loop you can play with." },
            { param::qorvReverse, "qorv_reverse", "Reverse", "", K::Bool, 0, 1, 0, 0, none, M::Qorv, "", 0,
              "REVERSE: the qorv plays backwards." },
            // Effect slots
            { param::colorType, "color_type", "Color Type", "", K::Choice, 0, 15, 0, 0, effects, M::Color, "", T::kind | T::rolled,
              "COLOR: the first effect slot (DRIVE, LOFI, FILTER, RING ...). A and B are named after the effect." },
            { param::colorA, "color_a", "Color A", "", K::Float, 0, 1, 0.5f, 0, none, M::Color, "A", T::rolled,
              "COLOR A: the effect's first control (its name changes with the effect)." },
            { param::colorB, "color_b", "Color B", "", K::Float, 0, 1, 0.5f, 0, none, M::Color, "B", T::rolled,
              "COLOR B: the effect's second control (its name changes with the effect)." },
            { param::colorMix, "color_mix", "Color Mix", "", K::Float, 0, 1, 1, 0, none, M::Color, "MIX", T::rolled,
              "COLOR MIX: how much of the effect." },
            { param::motionType, "motion_type", "Motion Type", "", K::Choice, 0, 15, 0, 0, effects, M::Motion, "", T::kind | T::rolled,
              "MOTION: the second effect slot, after AGE (CHORUS, PHASER, FLANGER, FREQ SHIFT ...)." },
            { param::motionA, "motion_a", "Motion A", "", K::Float, 0, 1, 0.5f, 0, none, M::Motion, "A", T::rolled,
              "MOTION A: the effect's first control (its name changes with the effect)." },
            { param::motionB, "motion_b", "Motion B", "", K::Float, 0, 1, 0.5f, 0, none, M::Motion, "B", T::rolled,
              "MOTION B: the effect's second control (its name changes with the effect)." },
            { param::motionMix, "motion_mix", "Motion Mix", "", K::Float, 0, 1, 0.5f, 0, none, M::Motion, "MIX", T::rolled,
              "MOTION MIX: how much of the effect." },
            // AGE
            { param::ageWow, "age_wow", "Wow", "", K::Float, 0, 1, 0, 0, none, M::Age, "WOW", T::glides | T::rolled,
              "WOW: slow tape pitch drift." },
            { param::ageFlutter, "age_flutter", "Flutter", "", K::Float, 0, 1, 0, 0, none, M::Age, "FLUTTER", T::glides | T::rolled,
              "FLUTTER: fast tape wobble." },
            { param::ageSaturate, "age_saturate", "Saturate", "", K::Float, 0, 1, 0, 0, none, M::Age, "SATURATE", T::glides | T::rolled,
              "SATURATE: tape drive, warm to crushed." },
            { param::ageLoss, "age_loss", "Loss", "", K::Float, 0, 1, 0, 0, none, M::Age, "LOSS", T::glides | T::rolled,
              "LOSS: the highs and lows go, the image narrows, hiss comes up: old tape." },
            { param::ageDropout, "age_dropout", "Dropout", "", K::Float, 0, 1, 0, 0, none, M::Age, "DROPOUT", T::glides | T::rolled,
              "DROPOUT: now and then the tape lifts off the head and the sound dips." },
            // ECHO
            { param::echoLevel, "echo_level", "Echo", "", K::Float, 0, 1, 0, 0, none, M::Echo, "LEVEL", T::rolled,
              "ECHO: how loud the echoes are." },
            { param::echoDiv, "echo_div", "Echo Time", "", K::Choice, 0, 13, 6, 0, notes, M::Echo, "", T::rolled,
              "ECHO TIME, in time with the music." },
            { param::echoFeedback, "echo_feedback", "Echo Feedback", "", K::Float, 0, 1.25f, 0.45f, 0, none, M::Echo, "FEEDBACK", T::glides | T::rolled,
              "FEEDBACK: how many repeats. Past 100 % they build into the tape's saturation." },
            { param::echoTone, "echo_tone", "Echo Tone", "", K::Float, 0, 1, 0.6f, 0, none, M::Echo, "TONE", T::glides | T::rolled,
              "TONE: dark repeats (left) to bright (right)." },
            { param::echoWow, "echo_wow", "Echo Wow", "", K::Float, 0, 1, 0.2f, 0, none, M::Echo, "WOW", T::glides | T::rolled,
              "WOW: the echo wobbles: the tape (TAPE), the chip's clock (BUCKET), a slow clean chorus (DIGITAL)." },
            { param::echoPingpong, "echo_pingpong", "Ping Pong", "", K::Bool, 0, 1, 0, 0, none, M::Echo, "PING PONG", T::rolled,
              "PING PONG: the echoes bounce left and right." },
            // SPACE
            { param::spaceLevel, "space_level", "Space", "", K::Float, 0, 1, 0, 0, none, M::Space, "LEVEL", T::rolled,
              "SPACE: how much reverb." },
            { param::spaceSize, "space_size", "Space Size", "", K::Float, 0, 1, 0.6f, 0, none, M::Space, "SIZE", T::rolled,
              "SIZE: a small room to a huge hall." },
            { param::spaceDecay, "space_decay", "Space Decay", "s", K::Float, 0.2f, 30, 3.5f, 4, none, M::Space, "DECAY", T::glides | T::rolled,
              "DECAY: how long the reverb rings." },
            { param::spaceDamp, "space_damp", "Space Damp", "", K::Float, 0, 1, 0.4f, 0, none, M::Space, "DAMP", T::glides | T::rolled,
              "DAMP: how dark the tail gets." },
            { param::spacePre, "space_pre", "Space Pre", "ms", K::Float, 0, 250, 12, 40, none, M::Space, "PRE", T::rolled,
              "PRE: a gap before the reverb starts." },
            { param::spaceFreeze, "space_freeze", "Freeze", "", K::Bool, 0, 1, 0, 0, none, M::Space, "FREEZE", 0,
              "FREEZE: the reverb tail holds forever; nothing new goes in." },
            // Output and RAMP
            { param::wetMix, "wet_mix", "Mix", "", K::Float, 0, 1, 1, 0, none, M::Output, "MIX", 0,
              "MIX: the dry sound (left) against everything ZEMBROVA does (right)." },
            { param::outputGain, "output_gain", "Output", "dB", K::Float, -24, 12, 0, 0, none, M::Output, "OUTPUT", 0,
              "OUTPUT: the level at the end. Nothing ever passes -1 dBFS." },
            { param::bypass, "bypass", "Bypass", "", K::Bool, 0, 1, 0, 0, none, M::Output, "", 0,
              "BYPASS: the dry sound. The echoes and reverb ring out for a moment and stop (FREEZE lets go). The memory keeps listening." },
            { param::rampShape, "ramp_shape", "Ramp", "", K::Choice, 0, 5, 0, 0, { "OFF", "BOUNCE", "RISE", "FALL", "SINE", "RANDOM" }, M::Ramp, "", 0,
              "RAMP: a sweep that moves every DIP set to RAMP. OFF, BOUNCE, RISE, FALL, SINE or RANDOM." },
            { param::rampRate, "ramp_rate", "Ramp Rate", "", K::Choice, 0, 10, 8, 0, rates, M::Ramp, "", 0,
              "RAMP RATE: how long one sweep takes, 1/64 to 16 bars (fast ones wobble at audio speed)." },
            // STEPS settings
            { param::seqRate, "seq_rate", "Steps Rate", "", K::Choice, 0, 10, 2, 0, rates, M::Steps, "", T::rolled,
              "STEPS RATE: how long each step lasts." },
            { param::seqLength, "seq_length", "Steps Length", "", K::Choice, 0, 63, 15, 0, stepCounts, M::Steps, "", 0,
              "STEPS LENGTH: how many steps before it starts again (up to 64)." },
            { param::seqGlide, "seq_glide", "Steps Glide", "", K::Float, 0, 1, 0, 0, none, M::Steps, "GLIDE", T::rolled,
              "GLIDE: slide from step to step (0 = jumps: robotic)." },
            { param::seqGate, "seq_gate", "Steps Gate", "", K::Float, 0, 1, 0, 0, none, M::Steps, "GATE", 0,
              "GATE: the steps also open and close the sound (trance gate, stutter)." },
            // Looper playback
            { param::loopLevel, "loop_level", "Loop Level", "", K::Float, 0, 1, 1, 0, none, M::Looper, "LEVEL", 0,
              "LEVEL: how loud the loop plays." },
            { param::loopFade, "loop_fade", "Loop Fade", "", K::Float, 0, 1, 0, 0, none, M::Looper, "FADE", T::rolled,
              "FADE: the loop loses a little on every pass, so it slowly forgets." },
            { param::loopSpeed, "loop_speed", "Loop Speed", "", K::Choice, 0, 2, 1, 0, textsOf (loopSpeedChoices), M::Looper, "", T::rolled,
              "SPEED: half speed (an octave down), normal, or double (an octave up), like tape." },
            { param::loopReverse, "loop_reverse", "Loop Reverse", "", K::Bool, 0, 1, 0, 0, none, M::Looper, "", T::rolled,
              "REVERSE: the loop plays backwards." },
            { param::loopPlace, "loop_place", "Loop Place", "", K::Choice, 0, 1, 0, 0, { "THROUGH FX", "ON TOP" }, M::Looper, "", 0,
              "THROUGH FX: the loop plays back through the qorv and every effect (they stay live on it). ON TOP: the loop is the finished sound, played over everything." },
            { param::loopSync, "loop_sync", "Loop Sync", "", K::Bool, 0, 1, 1, 0, none, M::Looper, "SYNC", 0,
              "SYNC: recording starts and stops on a bar line, so the loop is whole bars, and it follows the DAW." },
            { param::loopBars, "loop_bars", "Loop Bars", "", K::Choice, 0, 4, 0, 0, textsOf (loopBarChoices), M::Looper, "", 0,
              "BARS: the loop's length (it closes by itself). FREE: press LOOP again to close it." },
            { param::loopPitch, "loop_pitch", "Loop Pitch", "st", K::Float, -24, 24, 0, 0, none, M::Looper, "PITCH", T::rolled,
              "PITCH: the loop higher or lower, without changing its time." },
            { param::loopTempo, "loop_tempo", "Loop Tempo", "", K::Choice, 0, 1, 0, 0, { "STRETCH", "TAPE" }, M::Looper, "", 0,
              "When the DAW's tempo changes: STRETCH keeps the loop's pitch, TAPE lets it follow." },
            // Reach and loop section
            { param::qorvReach, "qorv_reach", "Reach", "", K::Choice, 0, 2, 0, 0, { "NOW", "BARS AGO", "SONG BAR" }, M::Qorv, "", 0,
              "REACH: how far back the qorv looks. NOW = seconds back, BARS AGO = the same place n bars earlier, SONG BAR = a bar of the song (the verse inside the chorus)." },
            { param::qorvBarsAgo, "qorv_bars_ago", "Bars Ago", "bars", K::Int, 1, 64, 4, 0, none, M::Qorv, "BARS AGO", 0,
              "BARS AGO: the qorv plays what happened this many bars earlier, on the beat." },
            { param::qorvSongBar, "qorv_song_bar", "Song Bar", "", K::Int, 1, 999, 1, 0, none, M::Qorv, "BAR", 0,
              "BAR: the bar of the song the qorv plays (it has to have been played; the ring says if not)." },
            { param::loopStart, "loop_start", "Loop Start", "", K::Float, 0, 1, 0, 0, none, M::Looper, "", 0,
              "START: where the part of the loop that plays begins. Drag on the tape strip to choose a section." },
            { param::loopEnd, "loop_end", "Loop End", "", K::Float, 0, 1, 1, 0, none, M::Looper, "", 0,
              "END: where the part of the loop that plays ends. Double-click the strip: the whole loop." },
            // FILTER
            { param::filterType, "filter_type", "Filter", "", K::Choice, 0, 6, 0, 0, { "OFF", "LP 24", "LP 12", "BP", "HP 12", "HP 24", "NOTCH" }, M::Filter, "", T::kind,
              "FILTER: a resonant filter right after the qorv (it shapes the qorv and the loop too). LP = darker, HP = thinner, BP = a band, NOTCH = a gap." },
            { param::filterCutoff, "filter_cutoff", "Cutoff", "Hz", K::Float, 20, 20000, 2000, 800, none, M::Filter, "CUTOFF", 0,
              "CUTOFF: where the filter cuts." },
            { param::filterReso, "filter_reso", "Resonance", "", K::Float, 0, 1, 0.2f, 0, none, M::Filter, "RESO", T::glides,
              "RESO: the peak at the cutoff; high = it sings." },
            { param::filterDrive, "filter_drive", "Filter Drive", "", K::Float, 0, 1, 0, 0, none, M::Filter, "DRIVE", T::glides,
              "DRIVE: warmth and grit before the filter." },
            { param::filterEnv, "filter_env", "Filter Env", "", K::Float, -1, 1, 0, 0, none, M::Filter, "ENV", 0,
              "ENV: how far the envelope moves the cutoff, up (+) or down (-), up to 6 octaves. The classic envelope filter." },
            // ENV
            { param::envAttack, "env_attack", "Attack", "s", K::Float, 0.001f, 10, 0.005f, 0.15f, none, M::Env, "ATTACK", 0,
              "ATTACK: how fast the envelope rises." },
            { param::envDecay, "env_decay", "Decay", "s", K::Float, 0.005f, 10, 0.25f, 0.6f, none, M::Env, "DECAY", 0,
              "DECAY: how fast it falls to the sustain." },
            { param::envSustain, "env_sustain", "Sustain", "", K::Float, 0, 1, 0.3f, 0, none, M::Env, "SUSTAIN", 0,
              "SUSTAIN: where it stays while held." },
            { param::envRelease, "env_release", "Release", "s", K::Float, 0.005f, 10, 0.3f, 0.8f, none, M::Env, "RELEASE", 0,
              "RELEASE: how fast it falls when let go." },
            { param::envTrigger, "env_trigger", "Env Trigger", "", K::Choice, 0, 3, 0, 0, { "INPUT", "MIDI", "STEPS", "BEAT" }, M::Env, "", 0,
              "TRIGGER: what starts the envelope. INPUT = the hits in what you play, MIDI = notes, STEPS = each step that is up, BEAT = every beat." },
            { param::envThreshold, "env_threshold", "Threshold", "dB", K::Float, -60, 0, -30, 0, none, M::Env, "THRESH", 0,
              "THRESH: how loud a hit has to be to start the envelope (TRIGGER INPUT)." },
            // Module switches
            { param::qorvOn, "qorv_on", "Qorv On", "", K::Bool, 0, 1, 1, 0, none, M::Qorv, "", 0,
              moduleSwitchText },
            { param::filterOn, "filter_on", "Filter On", "", K::Bool, 0, 1, 1, 0, none, M::Filter, "", 0,
              moduleSwitchText },
            { param::colorOn, "color_on", "Color On", "", K::Bool, 0, 1, 1, 0, none, M::Color, "", 0,
              moduleSwitchText },
            { param::motionOn, "motion_on", "Motion On", "", K::Bool, 0, 1, 1, 0, none, M::Motion, "", 0,
              moduleSwitchText },
            { param::ageOn, "age_on", "Age On", "", K::Bool, 0, 1, 1, 0, none, M::Age, "", 0,
              moduleSwitchText },
            { param::echoOn, "echo_on", "Echo On", "", K::Bool, 0, 1, 1, 0, none, M::Echo, "", 0,
              moduleSwitchText },
            { param::spaceOn, "space_on", "Space On", "", K::Bool, 0, 1, 1, 0, none, M::Space, "", 0,
              moduleSwitchText },
            { param::rampOn, "ramp_on", "Ramp On", "", K::Bool, 0, 1, 1, 0, none, M::Ramp, "", 0,
              moduleSwitchText },
            { param::stepsOn, "steps_on", "Steps On", "", K::Bool, 0, 1, 1, 0, none, M::Steps, "", 0,
              moduleSwitchText },
            { param::envOn, "env_on", "Env On", "", K::Bool, 0, 1, 1, 0, none, M::Env, "", 0,
              moduleSwitchText },
            // ECHO and SPACE kinds
            { param::echoType, "echo_type", "Echo Type", "", K::Choice, 0, 3, 0, 0, { "TAPE", "DIGITAL", "BUCKET", "REVERSE" }, M::Echo, "", T::kind | T::rolled,
              "What kind of ECHO. TAPE: warm, it bends and saturates. DIGITAL: clean and exact. BUCKET: an old analog chip, dark and gritty. REVERSE: every repeat backwards." },
            { param::spaceType, "space_type", "Space Type", "", K::Choice, 0, 5, 0, 0, { "HALL", "ROOM", "PLATE", "SPRING", "SHIMMER", "CLOUD" }, M::Space, "", T::kind | T::rolled,
              "What kind of SPACE. HALL: a big room. ROOM: walls close by. PLATE: a bright metal sheet, dense at once. SPRING: the boing of an amp's springs. SHIMMER: rises an octave as it rings. CLOUD: a long smeared wash (it lingers past its DECAY)." },
        };

        // Copies each row field by field into its slot; the choice texts are left out here and set
        // only for Choice rows.
        for (const auto& row : rows)
        {
            // row.index must be below numParams, since the table has exactly that many slots and
            // is indexed without a check.
            auto& e = table[(size_t) row.index];
            e.id = row.id;
            e.name = row.name;
            e.unit = row.unit;
            e.kind = row.kind;
            e.minValue = row.minValue;
            e.maxValue = row.maxValue;
            e.defaultValue = row.defaultValue;
            e.centre = row.centre;
            e.module = row.module;
            e.caption = row.caption;
            e.help = row.help;
            // Each trait bit becomes its own bool, so the spec carries no bit mask.
            e.isKind = (row.traits & T::kind) != 0;
            e.glides = (row.traits & T::glides) != 0;
            e.rolled = (row.traits & T::rolled) != 0;
            // A DIP template wakes an effect through its first block of settings only (indices
            // up to FREEZE): its switch, its kind and everything after belong to no group.
            e.group = row.index <= param::spaceFreeze ? wakeGroupOf (row.module) : Group::Other;

            // Example: qorvMode lists four texts, so its range becomes 0..3 whatever the row said,
            // and the row's minimum is forced to 0 as well.
            if (row.kind == K::Choice)
            {
                // The maximum always follows the list, so the two can never disagree.
                e.choices = row.choices;
                e.minValue = 0.0f;
                // The size comes from the list, so a list of one entry gives a maximum of 0.
                e.maxValue = (float) e.choices.size() - 1.0f;
            }
        }

        // Every DIP gets three parameters, on, depth and source, placed by param::dipOn, dipDepth
        // and dipSource. Numbering starts at 1, so j = 0 gives the ids dip1_on, dip1_depth and
        // dip1_src.
        for (int j = 0; j < param::numDips; ++j)
        {
            const auto n = std::to_string (j + 1);
            // The target's display name, read by DIP position, so dipTargetNames needs at least
            // numDips entries.
            const std::string target = dipTargetNames[(size_t) j];

            // Only id, name, kind and help are set here; range, default, caption and flags are
            // those of a default ParamSpec.
            auto& on = table[(size_t) param::dipOn (j)];
            on.id = "dip" + n + "_on";
            on.name = "DIP " + n;
            on.kind = K::Bool;
            // The help names what this DIP moves, using the target text read above.
            on.help = "DIP " + n + ": on, the RAMP (or STEPS) moves " + target + ". Click the switch.";

            // Depth runs up from -1 with a default of 0.5; its maximum, kind and skew centre are
            // left as a default ParamSpec has them.
            auto& depth = table[(size_t) param::dipDepth (j)];
            depth.id = "dip" + n + "_depth";
            depth.name = "DIP " + n + " Depth";
            depth.minValue = -1.0f;
            depth.defaultValue = 0.5f;
            depth.help = "DEPTH: how far the RAMP or STEPS pushes " + target + ", up (+) or down (-). Double-click: 0.";

            // Unlike the row loop, this maximum is set by hand, so it has to change along with the
            // three choices.
            auto& source = table[(size_t) param::dipSource (j)];
            source.id = "dip" + n + "_src";
            source.name = "DIP " + n + " Source";
            source.kind = K::Choice;
            source.choices = { "RAMP", "STEPS", "ENV" };
            // Three choices give a maximum of 2; the minimum is left at the ParamSpec default.
            source.maxValue = 2.0f;
            source.help = dipSourceText;

            // The module is set once for all three. The group is not set, so DIP parameters keep
            // ParamSpec's default group.
            for (auto* e : { &on, &depth, &source })
                e->module = M::Dips;
        }

        // One parameter per step, numbered from 1 (seq_step1, seq_step2, ...). Only id, name,
        // module and help are set, so kind, range and default are those of a default ParamSpec.
        for (int k = 0; k < param::numSteps; ++k)
        {
            auto& s = table[(size_t) param::step (k)];
            s.id = "seq_step" + std::to_string (k + 1);
            s.name = "Step " + std::to_string (k + 1);
            s.module = M::Steps;
            s.help = stepText;
        }

        return table;
    }
} // namespace

const std::vector<ParamSpec>& paramSpecs()
{
    // A function-local static is initialised once, on the first call from any thread, and every
    // later call returns the same table. Nothing changes it afterwards, so references to its
    // entries stay valid.
    static const std::vector<ParamSpec> table = buildParamSpecs();
    return table;
}

// A linear scan over every spec: it returns the first index whose id matches exactly, or -1 when
// none does.
int paramIndexOf (const std::string& id)
{
    const auto& specs = paramSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id)
            return (int) i;
    return -1;
}

const char* moduleName (Module module) noexcept
{
    // A value outside 0..numModules - 1 gives an empty string instead of reading past the array.
    const int m = (int) module;
    return m >= 0 && m < numModules ? moduleNames[m] : "";
}

// Indices come out in table order, so hand-written and generated parameters of a module appear by
// index, not by their order in the rows.
std::vector<int> paramsOf (Module module)
{
    std::vector<int> indices;
    const auto& specs = paramSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].module == module)
            indices.push_back ((int) i);
    return indices;
}

// Moves the parameters marked isKind to the front. stable_partition keeps the order within each
// part: [12, 13, 15] with only 13 a kind gives [13, 12, 15]. Each index must be a table slot,
// since it is read without a range check.
std::vector<int> kindFirst (std::vector<int> indices)
{
    const auto& specs = paramSpecs();
    std::stable_partition (indices.begin(), indices.end(), [&specs] (int i) { return specs[(size_t) i].isKind; });
    return indices;
}

// Scans the module-switch block from param::firstModuleSwitch to lastModuleSwitch inclusive. It
// returns the first switch whose module matches, or -1 when that block has none for the module.
int switchOf (Module module)
{
    // paramSpecs is called on every pass, but after the first call it only returns the static
    // table.
    for (int i = param::firstModuleSwitch; i <= param::lastModuleSwitch; ++i)
        if (paramSpecs()[(size_t) i].module == module)
            return i;
    return -1;
}

} // namespace qorv::kyt
