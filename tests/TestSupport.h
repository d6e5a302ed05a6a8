#pragma once

#include <juce_core/juce_core.h>

namespace qorv::test
{

/** Points HOME (and the XDG folders) at a new temporary folder for this process. */
void useTemporaryHome();

/** The Music folder under the temporary HOME. */
juce::File musicFolder();

/** Removes everything the previous test left in the temporary Music folder. */
void clearMusicFolder();

} // namespace qorv::test
