#pragma once

// Choice lists whose entries stand for a value other than their index: each entry is the text the
// host and the editor show beside the value the engine uses. The parameter table takes its texts
// from here and the engine its values, so the two never disagree in count or order. Plain C++,
// header only (the looper's own test build compiles without the model's sources).

#include <cstddef>

namespace qorv::kyt
{

/** One entry of a choice list: its text and the value it stands for. */
template <typename Value>
struct Choice
{
    const char* text;
    Value value;
};

/** `qorv_length` and `echo_div`: note lengths, in beats. */
inline constexpr Choice<double> noteLengthChoices[] {
    { "1/32", 0.125 },     { "1/16T", 1.0 / 6.0 }, { "1/16", 0.25 },  { "1/16D", 0.375 }, { "1/8T", 1.0 / 3.0 },
    { "1/8", 0.5 },        { "1/8D", 0.75 },       { "1/4T", 2.0 / 3.0 }, { "1/4", 1.0 },  { "1/4D", 1.5 },
    { "1/2", 2.0 },        { "1 BAR", 4.0 },       { "2 BARS", 8.0 }, { "4 BARS", 16.0 },
};

/** `ramp_rate` and `seq_rate`: the length of one RAMP cycle or one step, in beats. */
inline constexpr Choice<double> rateChoices[] {
    { "1/64", 0.0625 }, { "1/32", 0.125 },  { "1/16", 0.25 },   { "1/8", 0.5 },     { "1/4", 1.0 },      { "1/2", 2.0 },
    { "1 BAR", 4.0 },   { "2 BARS", 8.0 }, { "4 BARS", 16.0 }, { "8 BARS", 32.0 }, { "16 BARS", 64.0 },
};

/** `loop_speed`: the looper's playback speed. */
inline constexpr Choice<double> loopSpeedChoices[] { { "1/2x", 0.5 }, { "1x", 1.0 }, { "2x", 2.0 } };

/** `loop_bars`: the bars a synced recording is cut to; 0 is FREE (as long as it was recorded). */
inline constexpr Choice<int> loopBarChoices[] { { "FREE", 0 }, { "1 BAR", 1 }, { "2 BARS", 2 }, { "4 BARS", 4 }, { "8 BARS", 8 } };

/** The number of entries of a list. */
template <typename Value, std::size_t size>
constexpr int numChoices (const Choice<Value> (&)[size]) noexcept
{
    return (int) size;
}

} // namespace qorv::kyt
