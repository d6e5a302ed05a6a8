#pragma once

// The shape of a short crossfade, and the gains built on it for the changes of type or kind a
// stage makes while the sound goes on. Plain C++, audio thread apart from FadeGain::prepare.

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

/** A fade from 0 to 1 as `progress` goes from 0 to 1 (held there outside), 3p² − 2p³. It leaves
    and reaches its ends with zero slope: a straight fade turns the signal at a corner, and over a
    few milliseconds that corner is heard as a click. fadeCurve (p) + fadeCurve (1 − p) = 1, so two
    sounds crossfaded with it keep their sum. */
inline float fadeCurve (float progress) noexcept
{
    const float p = std::clamp (progress, 0.0f, 1.0f);
    return p * p * (3.0f - 2.0f * p);
}

/** The gains of the signal going and the signal coming in a crossfade. */
struct CrossfadeGains
{
    float out = 1.0f;
    float in = 0.0f;
};

/** The crossfade's gains where the incoming signal has risen to `amount` (0..1, from a FadeGain).
    Equal gain keeps the level of two signals that are alike (two filters of one sound); equal
    power keeps that of two unrelated ones, whose powers add. */
inline CrossfadeGains crossfadeGains (float amount, bool equalPower) noexcept
{
    if (! equalPower)
        return { 1.0f - amount, amount };
    constexpr float quarterTurn = 1.57079632679f;
    return { std::cos (quarterTurn * amount), std::sin (quarterTurn * amount) };
}

/** A gain that glides between 0 and 1 along fadeCurve, a whole way taking the fade's length. It
    can turn back half-way. */
class FadeGain
{
public:
    /** The fade's length in seconds at a rate (at least one sample); the gain stays where it is. */
    void prepare (double seconds, double sampleRate) noexcept
    {
        step = 1.0f / (float) std::max (1.0, std::round (seconds * sampleRate));
    }

    /** Stands at 1 (up) or 0 at once. */
    void jumpTo (bool up) noexcept { position = up ? 1.0f : 0.0f; }

    /** One sample's step towards 1 (up) or 0; returns the gain after it. */
    float next (bool up) noexcept
    {
        position = up ? std::min (1.0f, position + step) : std::max (0.0f, position - step);
        return fadeCurve (position);
    }

    float value() const noexcept { return fadeCurve (position); }
    bool isUp() const noexcept { return position >= 1.0f; }
    bool isDown() const noexcept { return position <= 0.0f; }

private:
    float position = 1.0f; // 0..1 along the way; the gain is its fadeCurve
    float step = 1.0f;
};

} // namespace qorv::kyt
