#include "model/ParamSpec.h"

#include "model/ChoiceTables.h"
#include "model/EffectType.h"

namespace qorv::kyt
{

namespace
{
    using K = ParamKind;

    struct Row
    {
        int index;
        const char* id;
        const char* name;
        const char* unit;
        ParamKind kind;
        float minValue, maxValue, defaultValue, centre;
        std::vector<std::string> choices;
    };

    /** The texts of a list whose entries stand for values. */
    template <typename Value, std::size_t size>
    std::vector<std::string> textsOf (const Choice<Value> (&list)[size])
    {
        std::vector<std::string> texts;
        for (const auto& choice : list)
            texts.emplace_back (choice.text);
        return texts;
    }

    std::vector<std::string> effectChoices()
    {
        return { std::begin (effectTypeNames), std::end (effectTypeNames) };
    }

    std::vector<std::string> stepCountChoices()
    {
        std::vector<std::string> list;
        for (int n = 1; n <= param::numSteps; ++n)
            list.push_back (std::to_string (n) + (n == 1 ? " STEP" : " STEPS"));
        return list;
    }

    std::vector<ParamSpec> buildParamSpecs()
    {
        std::vector<ParamSpec> table (numParams);

        const auto effects = effectChoices();
        const auto stepCounts = stepCountChoices();
        const auto notes = textsOf (noteLengthChoices);
        const auto rates = textsOf (rateChoices);
        const std::vector<std::string> none;

        const std::vector<Row> rows {
            // Memory qorv
            { 0, "qorv_mode", "Qorv Mode", "", K::Choice, 0, 3, 0, 0, { "OFF", "REPEAT", "GRAIN", "PULSE" } },
            { 1, "qorv_focus", "Focus", "s", K::Float, 0, 60, 0, 2, none },
            { 2, "qorv_length", "Length", "", K::Choice, 0, 13, 10, 0, notes },
            { 3, "qorv_speed", "Speed", "x", K::Float, -2, 2, 1, 0, none },
            { 4, "qorv_pitch", "Pitch", "st", K::Float, -24, 24, 0, 0, none },
            { 5, "qorv_size", "Grain Size", "ms", K::Float, 10, 1000, 120, 120, none },
            { 6, "qorv_blur", "Blur", "", K::Float, 0, 1, 0.2f, 0, none },
            { 7, "qorv_density", "Density", "", K::Float, 0, 1, 0.5f, 0, none },
            { 8, "qorv_regen", "Regen", "", K::Float, 0, 1.2f, 0, 0, none },
            { 9, "qorv_mix", "Qorv Mix", "", K::Float, 0, 1, 1, 0, none },
            { 10, "qorv_capture", "Capture", "", K::Bool, 0, 1, 0, 0, none },
            { 11, "qorv_reverse", "Reverse", "", K::Bool, 0, 1, 0, 0, none },
            // Effect slots
            { 12, "color_type", "Color Type", "", K::Choice, 0, 15, 0, 0, effects },
            { 13, "color_a", "Color A", "", K::Float, 0, 1, 0.5f, 0, none },
            { 14, "color_b", "Color B", "", K::Float, 0, 1, 0.5f, 0, none },
            { 15, "color_mix", "Color Mix", "", K::Float, 0, 1, 1, 0, none },
            { 16, "motion_type", "Motion Type", "", K::Choice, 0, 15, 0, 0, effects },
            { 17, "motion_a", "Motion A", "", K::Float, 0, 1, 0.5f, 0, none },
            { 18, "motion_b", "Motion B", "", K::Float, 0, 1, 0.5f, 0, none },
            { 19, "motion_mix", "Motion Mix", "", K::Float, 0, 1, 0.5f, 0, none },
            // AGE
            { 20, "age_wow", "Wow", "", K::Float, 0, 1, 0, 0, none },
            { 21, "age_flutter", "Flutter", "", K::Float, 0, 1, 0, 0, none },
            { 22, "age_saturate", "Saturate", "", K::Float, 0, 1, 0, 0, none },
            { 23, "age_loss", "Loss", "", K::Float, 0, 1, 0, 0, none },
            { 24, "age_dropout", "Dropout", "", K::Float, 0, 1, 0, 0, none },
            // ECHO
            { 25, "echo_level", "Echo", "", K::Float, 0, 1, 0, 0, none },
            { 26, "echo_div", "Echo Time", "", K::Choice, 0, 13, 6, 0, notes },
            { 27, "echo_feedback", "Echo Feedback", "", K::Float, 0, 1.25f, 0.45f, 0, none },
            { 28, "echo_tone", "Echo Tone", "", K::Float, 0, 1, 0.6f, 0, none },
            { 29, "echo_wow", "Echo Wow", "", K::Float, 0, 1, 0.2f, 0, none },
            { 30, "echo_pingpong", "Ping Pong", "", K::Bool, 0, 1, 0, 0, none },
            // SPACE
            { 31, "space_level", "Space", "", K::Float, 0, 1, 0, 0, none },
            { 32, "space_size", "Space Size", "", K::Float, 0, 1, 0.6f, 0, none },
            { 33, "space_decay", "Space Decay", "s", K::Float, 0.2f, 30, 3.5f, 4, none },
            { 34, "space_damp", "Space Damp", "", K::Float, 0, 1, 0.4f, 0, none },
            { 35, "space_pre", "Space Pre", "ms", K::Float, 0, 250, 12, 40, none },
            { 36, "space_freeze", "Freeze", "", K::Bool, 0, 1, 0, 0, none },
            // Output and RAMP
            { 37, "wet_mix", "Mix", "", K::Float, 0, 1, 1, 0, none },
            { 38, "output_gain", "Output", "dB", K::Float, -24, 12, 0, 0, none },
            { 39, "bypass", "Bypass", "", K::Bool, 0, 1, 0, 0, none },
            { 40, "ramp_shape", "Ramp", "", K::Choice, 0, 5, 0, 0, { "OFF", "BOUNCE", "RISE", "FALL", "SINE", "RANDOM" } },
            { 41, "ramp_rate", "Ramp Rate", "", K::Choice, 0, 10, 8, 0, rates },
            // STEPS settings
            { 74, "seq_rate", "Steps Rate", "", K::Choice, 0, 10, 2, 0, rates },
            { 75, "seq_length", "Steps Length", "", K::Choice, 0, 63, 15, 0, stepCounts },
            { 76, "seq_glide", "Steps Glide", "", K::Float, 0, 1, 0, 0, none },
            { 77, "seq_gate", "Steps Gate", "", K::Float, 0, 1, 0, 0, none },
            // Looper playback
            { 158, "loop_level", "Loop Level", "", K::Float, 0, 1, 1, 0, none },
            { 159, "loop_fade", "Loop Fade", "", K::Float, 0, 1, 0, 0, none },
            { 160, "loop_speed", "Loop Speed", "", K::Choice, 0, 2, 1, 0, textsOf (loopSpeedChoices) },
            { 161, "loop_reverse", "Loop Reverse", "", K::Bool, 0, 1, 0, 0, none },
            { 162, "loop_place", "Loop Place", "", K::Choice, 0, 1, 0, 0, { "THROUGH FX", "ON TOP" } },
            { 163, "loop_sync", "Loop Sync", "", K::Bool, 0, 1, 1, 0, none },
            { 164, "loop_bars", "Loop Bars", "", K::Choice, 0, 4, 0, 0, textsOf (loopBarChoices) },
            { 165, "loop_pitch", "Loop Pitch", "st", K::Float, -24, 24, 0, 0, none },
            { 166, "loop_tempo", "Loop Tempo", "", K::Choice, 0, 1, 0, 0, { "STRETCH", "TAPE" } },
            // Reach and loop section
            { 167, "qorv_reach", "Reach", "", K::Choice, 0, 2, 0, 0, { "NOW", "BARS AGO", "SONG BAR" } },
            { 168, "qorv_bars_ago", "Bars Ago", "bars", K::Int, 1, 64, 4, 0, none },
            { 169, "qorv_song_bar", "Song Bar", "", K::Int, 1, 999, 1, 0, none },
            { 170, "loop_start", "Loop Start", "", K::Float, 0, 1, 0, 0, none },
            { 171, "loop_end", "Loop End", "", K::Float, 0, 1, 1, 0, none },
            // FILTER
            { 172, "filter_type", "Filter", "", K::Choice, 0, 6, 0, 0, { "OFF", "LP 24", "LP 12", "BP", "HP 12", "HP 24", "NOTCH" } },
            { 173, "filter_cutoff", "Cutoff", "Hz", K::Float, 20, 20000, 2000, 800, none },
            { 174, "filter_reso", "Resonance", "", K::Float, 0, 1, 0.2f, 0, none },
            { 175, "filter_drive", "Filter Drive", "", K::Float, 0, 1, 0, 0, none },
            { 176, "filter_env", "Filter Env", "", K::Float, -1, 1, 0, 0, none },
            // ENV
            { 177, "env_attack", "Attack", "s", K::Float, 0.001f, 10, 0.005f, 0.15f, none },
            { 178, "env_decay", "Decay", "s", K::Float, 0.005f, 10, 0.25f, 0.6f, none },
            { 179, "env_sustain", "Sustain", "", K::Float, 0, 1, 0.3f, 0, none },
            { 180, "env_release", "Release", "s", K::Float, 0.005f, 10, 0.3f, 0.8f, none },
            { 181, "env_trigger", "Env Trigger", "", K::Choice, 0, 3, 0, 0, { "INPUT", "MIDI", "STEPS", "BEAT" } },
            { 182, "env_threshold", "Threshold", "dB", K::Float, -60, 0, -30, 0, none },
            // Module switches
            { 183, "qorv_on", "Qorv On", "", K::Bool, 0, 1, 1, 0, none },
            { 184, "filter_on", "Filter On", "", K::Bool, 0, 1, 1, 0, none },
            { 185, "color_on", "Color On", "", K::Bool, 0, 1, 1, 0, none },
            { 186, "motion_on", "Motion On", "", K::Bool, 0, 1, 1, 0, none },
            { 187, "age_on", "Age On", "", K::Bool, 0, 1, 1, 0, none },
            { 188, "echo_on", "Echo On", "", K::Bool, 0, 1, 1, 0, none },
            { 189, "space_on", "Space On", "", K::Bool, 0, 1, 1, 0, none },
            { 190, "ramp_on", "Ramp On", "", K::Bool, 0, 1, 1, 0, none },
            { 191, "steps_on", "Steps On", "", K::Bool, 0, 1, 1, 0, none },
            { 192, "env_on", "Env On", "", K::Bool, 0, 1, 1, 0, none },
            // ECHO and SPACE kinds
            { 193, "echo_type", "Echo Type", "", K::Choice, 0, 3, 0, 0, { "TAPE", "DIGITAL", "BUCKET", "REVERSE" } },
            { 194, "space_type", "Space Type", "", K::Choice, 0, 5, 0, 0, { "HALL", "ROOM", "PLATE", "SPRING", "SHIMMER", "CLOUD" } },
        };

        for (const auto& row : rows)
        {
            auto& e = table[(size_t) row.index];
            e.id = row.id;
            e.name = row.name;
            e.unit = row.unit;
            e.kind = row.kind;
            e.minValue = row.minValue;
            e.maxValue = row.maxValue;
            e.defaultValue = row.defaultValue;
            e.centre = row.centre;

            if (row.kind == K::Choice)
            {
                // The maximum always follows the list, so the two can never disagree.
                e.choices = row.choices;
                e.minValue = 0.0f;
                e.maxValue = (float) e.choices.size() - 1.0f;
            }
        }

        for (int j = 0; j < param::numDips; ++j)
        {
            const auto n = std::to_string (j + 1);

            auto& on = table[(size_t) param::dipOn (j)];
            on.id = "dip" + n + "_on";
            on.name = "DIP " + n;
            on.kind = K::Bool;

            auto& depth = table[(size_t) param::dipDepth (j)];
            depth.id = "dip" + n + "_depth";
            depth.name = "DIP " + n + " Depth";
            depth.minValue = -1.0f;
            depth.defaultValue = 0.5f;

            auto& source = table[(size_t) param::dipSource (j)];
            source.id = "dip" + n + "_src";
            source.name = "DIP " + n + " Source";
            source.kind = K::Choice;
            source.choices = { "RAMP", "STEPS", "ENV" };
            source.maxValue = 2.0f;
        }

        for (int k = 0; k < param::numSteps; ++k)
        {
            auto& s = table[(size_t) param::step (k)];
            s.id = "seq_step" + std::to_string (k + 1);
            s.name = "Step " + std::to_string (k + 1);
        }

        return table;
    }
} // namespace

const std::vector<ParamSpec>& paramSpecs()
{
    static const std::vector<ParamSpec> table = buildParamSpecs();
    return table;
}

int paramIndexOf (const std::string& id)
{
    const auto& specs = paramSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id)
            return (int) i;
    return -1;
}

} // namespace qorv::kyt
