#include "ui/look/HelpTexts.h"

#include "model/DipTargets.h"
#include "model/ParamSpec.h"

#include <utility>

namespace qorv::kyt
{

namespace
{
    // The user vocabulary: modes, choices and gestures named exactly as the controls show them.
    // Families (DIPs, steps, sources, module switches) are made below.
    const std::pair<int, const char*> literalTexts[] {
        { 0, "The MEMORY QORV: what it does with the memory. REPEAT plays a window of it as a loop in time, GRAIN turns it into a cloud of grains, PULSE re-slices it on the beat. OFF: just the effects." }, // qorv_mode
        { 1, "FOCUS: how many seconds back the qorv looks (REACH NOW). Drag on the ring to aim it." }, // qorv_focus
        { 2, "LENGTH: how wide the qorv window is (REPEAT, GRAIN), or the step (PULSE), in time with the music." }, // qorv_length
        { 3, "SPEED: how fast the window plays (0 = stopped tape, below 0 = backwards). In GRAIN: how fast the cloud moves through it." }, // qorv_speed
        { 4, "PITCH: the qorv plays higher or lower, in semitones." }, // qorv_pitch
        { 5, "SIZE: how long each grain is (GRAIN); GATE: how long each slice sounds (PULSE)." }, // qorv_size
        { 6, "BLUR: how loose it is. Grains spread out and pan, slices shuffle and jump octaves, REPEAT starts a little off each time." }, // qorv_blur
        { 7, "DENSITY: how many grains a second (GRAIN); CHANCE: how often a step plays (PULSE)." }, // qorv_density
        { 8, "REGEN: what the qorv plays goes back into the memory, so it builds on itself. Past 100 % it grows until it saturates." }, // qorv_regen
        { 9, "QORV MIX: how much of the qorv against the live sound, before the effects." }, // qorv_mix
        { 10, "CAPTURE: the memory stops listening. What is in the qorv window stays, as a loop you can play with." }, // qorv_capture
        { 11, "REVERSE: the qorv plays backwards." }, // qorv_reverse
        { 12, "COLOR: the first effect slot (DRIVE, LOFI, FILTER, RING ...). A and B are named after the effect." }, // color_type
        { 13, "COLOR A: the effect's first control (its name changes with the effect)." }, // color_a
        { 14, "COLOR B: the effect's second control (its name changes with the effect)." }, // color_b
        { 15, "COLOR MIX: how much of the effect." }, // color_mix
        { 16, "MOTION: the second effect slot, after AGE (CHORUS, PHASER, FLANGER, FREQ SHIFT ...)." }, // motion_type
        { 17, "MOTION A: the effect's first control (its name changes with the effect)." }, // motion_a
        { 18, "MOTION B: the effect's second control (its name changes with the effect)." }, // motion_b
        { 19, "MOTION MIX: how much of the effect." }, // motion_mix
        { 20, "WOW: slow tape pitch drift." }, // age_wow
        { 21, "FLUTTER: fast tape wobble." }, // age_flutter
        { 22, "SATURATE: tape drive, warm to crushed." }, // age_saturate
        { 23, "LOSS: the highs and lows go, the image narrows, hiss comes up: old tape." }, // age_loss
        { 24, "DROPOUT: now and then the tape lifts off the head and the sound dips." }, // age_dropout
        { 25, "ECHO: how loud the echoes are." }, // echo_level
        { 26, "ECHO TIME, in time with the music." }, // echo_div
        { 27, "FEEDBACK: how many repeats. Past 100 % they build into the tape's saturation." }, // echo_feedback
        { 28, "TONE: dark repeats (left) to bright (right)." }, // echo_tone
        { 29, "WOW: the echo wobbles: the tape (TAPE), the chip's clock (BUCKET), a slow clean chorus (DIGITAL)." }, // echo_wow
        { 30, "PING PONG: the echoes bounce left and right." }, // echo_pingpong
        { 31, "SPACE: how much reverb." }, // space_level
        { 32, "SIZE: a small room to a huge hall." }, // space_size
        { 33, "DECAY: how long the reverb rings." }, // space_decay
        { 34, "DAMP: how dark the tail gets." }, // space_damp
        { 35, "PRE: a gap before the reverb starts." }, // space_pre
        { 36, "FREEZE: the reverb tail holds forever; nothing new goes in." }, // space_freeze
        { 37, "MIX: the dry sound (left) against everything ZEMBROVA does (right)." }, // wet_mix
        { 38, "OUTPUT: the level at the end. Nothing ever passes -1 dBFS." }, // output_gain
        { 39, "BYPASS: the dry sound. The echoes and reverb ring out for a moment and stop (FREEZE lets go). The memory keeps listening." }, // bypass
        { 40, "RAMP: a sweep that moves every DIP set to RAMP. OFF, BOUNCE, RISE, FALL, SINE or RANDOM." }, // ramp_shape
        { 41, "RAMP RATE: how long one sweep takes, 1/64 to 16 bars (fast ones wobble at audio speed)." }, // ramp_rate
        { 74, "STEPS RATE: how long each step lasts." }, // seq_rate
        { 75, "STEPS LENGTH: how many steps before it starts again (up to 64)." }, // seq_length
        { 76, "GLIDE: slide from step to step (0 = jumps: robotic)." }, // seq_glide
        { 77, "GATE: the steps also open and close the sound (trance gate, stutter)." }, // seq_gate
        { 158, "LEVEL: how loud the loop plays." }, // loop_level
        { 159, "FADE: the loop loses a little on every pass, so it slowly forgets." }, // loop_fade
        { 160, "SPEED: half speed (an octave down), normal, or double (an octave up), like tape." }, // loop_speed
        { 161, "REVERSE: the loop plays backwards." }, // loop_reverse
        { 162, "THROUGH FX: the loop plays back through the qorv and every effect (they stay live on it). ON TOP: the loop is the finished sound, played over everything." }, // loop_place
        { 163, "SYNC: recording starts and stops on a bar line, so the loop is whole bars, and it follows the DAW." }, // loop_sync
        { 164, "BARS: the loop's length (it closes by itself). FREE: press LOOP again to close it." }, // loop_bars
        { 165, "PITCH: the loop higher or lower, without changing its time." }, // loop_pitch
        { 166, "When the DAW's tempo changes: STRETCH keeps the loop's pitch, TAPE lets it follow." }, // loop_tempo
        { 167, "REACH: how far back the qorv looks. NOW = seconds back, BARS AGO = the same place n bars earlier, SONG BAR = a bar of the song (the verse inside the chorus)." }, // qorv_reach
        { 168, "BARS AGO: the qorv plays what happened this many bars earlier, on the beat." }, // qorv_bars_ago
        { 169, "BAR: the bar of the song the qorv plays (it has to have been played; the ring says if not)." }, // qorv_song_bar
        { 170, "START: where the part of the loop that plays begins. Drag on the tape strip to choose a section." }, // loop_start
        { 171, "END: where the part of the loop that plays ends. Double-click the strip: the whole loop." }, // loop_end
        { 172, "FILTER: a resonant filter right after the qorv (it shapes the qorv and the loop too). LP = darker, HP = thinner, BP = a band, NOTCH = a gap." }, // filter_type
        { 173, "CUTOFF: where the filter cuts." }, // filter_cutoff
        { 174, "RESO: the peak at the cutoff; high = it sings." }, // filter_reso
        { 175, "DRIVE: warmth and grit before the filter." }, // filter_drive
        { 176, "ENV: how far the envelope moves the cutoff, up (+) or down (-), up to 6 octaves. The classic envelope filter." }, // filter_env
        { 177, "ATTACK: how fast the envelope rises." }, // env_attack
        { 178, "DECAY: how fast it falls to the sustain." }, // env_decay
        { 179, "SUSTAIN: where it stays while held." }, // env_sustain
        { 180, "RELEASE: how fast it falls when let go." }, // env_release
        { 181, "TRIGGER: what starts the envelope. INPUT = the hits in what you play, MIDI = notes, STEPS = each step that is up, BEAT = every beat." }, // env_trigger
        { 182, "THRESH: how loud a hit has to be to start the envelope (TRIGGER INPUT)." }, // env_threshold
        { 193, "What kind of ECHO. TAPE: warm, it bends and saturates. DIGITAL: clean and exact. BUCKET: an old analog chip, dark and gritty. REVERSE: every repeat backwards." }, // echo_type
        { 194, "What kind of SPACE. HALL: a big room. ROOM: walls close by. PLATE: a bright metal sheet, dense at once. SPRING: the boing of an amp's springs. SHIMMER: rises an octave as it rings. CLOUD: a long smeared wash (it lingers past its DECAY)." }, // space_type
    };

    constexpr const char* stepText
        = "A STEP: draw it with the mouse. Every DIP set to STEPS follows these values, one step at a time.";
    constexpr const char* dipSourceText = "What moves this DIP: RAMP (a sweep), STEPS (the step pattern) or ENV "
                                          "(the envelope, on hits, notes, steps or beats).";
    constexpr const char* moduleSwitchText
        = "ON / OFF: off, it is not there; every setting stays for when you switch it back on.";

    bool isStep (int index) noexcept
    {
        return (index >= param::step (0) && index <= param::step (15))
            || (index >= param::step (16) && index <= param::step (param::numSteps - 1));
    }
} // namespace

juce::String helpText (int index)
{
    if (index < 0 || index >= numParams)
        return {};

    for (const auto& [i, text] : literalTexts)
        if (i == index)
            return text;

    for (int j = 0; j < param::numDips; ++j)
    {
        const juce::String target (dipTargetNames[(size_t) j]);
        if (index == param::dipOn (j))
            return "DIP " + juce::String (j + 1) + ": on, the RAMP (or STEPS) moves " + target + ". Click the switch.";
        if (index == param::dipDepth (j))
            return "DEPTH: how far the RAMP or STEPS pushes " + target + ", up (+) or down (-). Double-click: 0.";
        if (index == param::dipSource (j))
            return dipSourceText;
    }

    if (isStep (index))
        return stepText;

    if (index >= param::firstModuleSwitch && index <= param::lastModuleSwitch)
        return moduleSwitchText;

    return {};
}

} // namespace qorv::kyt
