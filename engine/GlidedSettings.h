#pragma once

// Which field of which unit's settings each gliding parameter lands in: the engine glides a unit's
// settings by walking its list, and a test holds the lists to the rows of the parameter table that
// say they glide, so that a row marked to glide always reaches a glide and no other row does.

#include "model/ParamSpec.h"
#include "engine/age/Age.h"
#include "engine/echo/EchoUnit.h"
#include "engine/Filter.h"
#include "engine/player/MemoryQorv.h"
#include "engine/space/SpaceUnit.h"
#include "engine/store/MemoryStore.h"

namespace qorv::kyt
{

/** A parameter whose setting glides, and the field of the unit's settings it becomes. The glide
    takes the field as the settings map made it (a tone in Hz, a feedback held down under bypass). */
template <typename Settings>
struct GlidedField
{
    int param;
    float Settings::*field;
};

/** The glided fields of each unit's settings, in the order the engine glides them. */
namespace glided
{
    inline constexpr GlidedField<WriterSettings> writer[] { { param::qorvRegen, &WriterSettings::regen } };
    inline constexpr GlidedField<QorvSettings> qorv[] { { param::qorvSize, &QorvSettings::grainSize },
                                                        { param::qorvDensity, &QorvSettings::density } };
    inline constexpr GlidedField<FilterSettings> filter[] { { param::filterReso, &FilterSettings::resonance },
                                                            { param::filterDrive, &FilterSettings::drive } };
    inline constexpr GlidedField<AgeSettings> age[] { { param::ageWow, &AgeSettings::wow },
                                                      { param::ageFlutter, &AgeSettings::flutter },
                                                      { param::ageSaturate, &AgeSettings::saturate },
                                                      { param::ageLoss, &AgeSettings::loss },
                                                      { param::ageDropout, &AgeSettings::dropout } };
    inline constexpr GlidedField<EchoSettings> echo[] { { param::echoFeedback, &EchoSettings::feedback },
                                                        { param::echoTone, &EchoSettings::tone },
                                                        { param::echoWow, &EchoSettings::wow } };
    inline constexpr GlidedField<SpaceSettings> space[] { { param::spaceDecay, &SpaceSettings::decay },
                                                          { param::spaceDamp, &SpaceSettings::damp } };

    /** Calls visit with each unit's list, for whoever must see them all. */
    template <typename Visit>
    void eachList (Visit&& visit)
    {
        visit (writer);
        visit (qorv);
        visit (filter);
        visit (age);
        visit (echo);
        visit (space);
    }
} // namespace glided

/** Glides every listed field of `settings`: field := glide (its parameter, field, jump). */
template <typename Settings, std::size_t n, typename Glide>
void glideFields (Settings& settings, const GlidedField<Settings> (&fields)[n], Glide&& glide, bool jump = false) noexcept
{
    for (const auto& f : fields)
        settings.*(f.field) = glide (f.param, settings.*(f.field), jump);
}

} // namespace qorv::kyt
