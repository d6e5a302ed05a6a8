#pragma once

#include <juce_core/juce_core.h>

namespace qorv::kyt
{

inline constexpr const char* makerFolderName = "Tolvaran";
inline constexpr const char* productFolderName = "QORV ZEMBROVA";
inline constexpr const char* olderProductFolderName = "QORV KYT";

/** The user's folder of this product inside their Music folder. Never creates it. The first
    call in the process copies the older edition's folder once when the new one is missing.
    Message thread only. */
juce::File userDataFolder();

/** The one-time migration itself: copies musicFolder/maker/older into musicFolder/maker/product
    when the latter does not exist and the former is a folder. Returns the product folder. */
juce::File copyOlderUserDataFolder (const juce::File& musicFolder);

} // namespace qorv::kyt
