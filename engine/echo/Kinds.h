#pragma once

// ECHO's numbers per kind, and those its set-up and its sample loop share.

#include "engine/echo/EchoUnit.h"

namespace qorv::kyt::echo
{

// Per kind: glide time constant (s), feedback high-pass corner (Hz), slow wow rate (Hz).
inline constexpr double glideSeconds[numEchoKinds] { 0.12, 0.01, 0.12, 0.12 };
inline constexpr double highPassHz[numEchoKinds] { 90.0, 30.0, 140.0, 90.0 };
inline constexpr double slowWowHz[numEchoKinds] { 0.55, 0.55, 0.9, 0.55 };
inline constexpr double fastWowHz = 6.3;
inline constexpr double slowWowSeconds = 0.0035; // the slow oscillator swings +-3.5 ms at full depth
inline constexpr double fastWowSeconds = 0.0006; // the fast one +-0.6 ms
inline constexpr float bucketToneHz = 3000.0f;
inline constexpr float bucketWowScale = 0.35f;
inline constexpr double reverseMinWindow = 64.0;
// After the farthest read, the tone and high-pass filters settle for this long (the 30 Hz
// high-pass falls by e^-9 in it).
inline constexpr double settleSeconds = 0.05;

// EchoUnit::run takes its input and adds its output a piece of at most this many samples at a time.
inline constexpr int pieceSamples = 64;

} // namespace qorv::kyt::echo
