// What ECHO and SPACE both owe their callers, held for each unit by one test: a unit set up for
// every single sample (as an effect slot runs it) sounds as one set up once per chunk (as the
// engine runs it), and a unit run in place on its input's buffers sounds as one run into others.

#include "BlockUnitSignals.h"

#include "engine/echo/EchoUnit.h"
#include "engine/space/SpaceUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

using namespace qorv::kyt;
using qorv::test::noise;
using qorv::test::runApartAndInPlace;
using qorv::test::runChunkedAndSingly;

namespace
{
/** A unit's kinds, the chunks of its run, and settings that move every chunk of 32 and switch the
    kind's options now and then. */
template <typename Unit>
struct Moving;

template <>
struct Moving<EchoUnit>
{
    static constexpr int kinds = numEchoKinds;
    static constexpr size_t chunks = 190;

    static EchoSettings at (int kind, size_t start)
    {
        EchoSettings s;
        s.kind = kind;
        s.time = 300.0 + (double) (start / 32 % 7) * 40.0;
        s.feedback = 0.6f;
        s.tone = 1000.0f + 100.0f * (float) (start / 32 % 5);
        s.wow = 0.7f;
        s.pingPong = (start / 320) % 2 == 1;
        s.level = 1.0f;
        return s;
    }
};

template <>
struct Moving<SpaceUnit>
{
    static constexpr int kinds = numSpaceKinds;
    static constexpr size_t chunks = 150;

    static SpaceSettings at (int kind, size_t start)
    {
        const auto chunk = (float) (start / 32);
        SpaceSettings s;
        s.kind = kind;
        s.decay = 1.0f + std::fmod (chunk, 5.0f);
        s.size = std::fmod (chunk * 0.13f, 1.0f);
        s.damp = std::fmod (chunk * 0.07f, 1.0f);
        s.preDelay = std::fmod (chunk * 7.0f, 60.0f);
        s.freeze = (start / 640) % 3 == 2;
        s.level = 1.0f;
        return s;
    }
};

template <typename Unit>
class RingingUnits : public ::testing::Test
{
};

struct UnitName
{
    template <typename Unit>
    static std::string GetName (int)
    {
        return std::is_same_v<Unit, EchoUnit> ? "EchoUnit" : "SpaceUnit";
    }
};

/** The two runs `run` makes of the unit over noise, with settings that move, sound the same
    for every kind. */
template <typename Unit, typename Run>
void expectBothRunsSoundTheSame (Run run)
{
    using M = Moving<Unit>;
    constexpr double rate = 8000.0;
    const auto input = noise (32 * M::chunks, 1500, 0.8f);

    for (int kind = 0; kind < M::kinds; ++kind)
    {
        const auto [a, b] = run (rate, input, [kind] (size_t start) { return M::at (kind, start); });
        ASSERT_EQ (a.left, b.left) << "kind " << kind;
        ASSERT_EQ (a.right, b.right) << "kind " << kind;
    }
}

using Units = ::testing::Types<EchoUnit, SpaceUnit>;
TYPED_TEST_SUITE (RingingUnits, Units, UnitName);
} // namespace

TYPED_TEST (RingingUnits, OneSampleCallsSoundLikeChunks)
{
    // An effect slot runs the unit one sample at a time, setting it up for every sample; the
    // engine sets it up once per chunk of 32. With the same settings per chunk both sound the same.
    expectBothRunsSoundTheSame<TypeParam> ([] (double rate, const auto& input, auto settingsAt)
                                           { return runChunkedAndSingly<TypeParam> (rate, input, settingsAt); });
}

TYPED_TEST (RingingUnits, RunsInPlaceAsOnOtherBuffers)
{
    // The engine runs the unit in place on its wet buffers: the sound must be that of a run
    // into other buffers.
    expectBothRunsSoundTheSame<TypeParam> ([] (double rate, const auto& input, auto settingsAt)
                                           { return runApartAndInPlace<TypeParam> (rate, input, settingsAt); });
}
