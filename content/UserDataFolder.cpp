#include "content/UserDataFolder.h"

namespace qorv::kyt
{

juce::File copyOlderUserDataFolder (const juce::File& musicFolder)
{
    const auto maker = musicFolder.getChildFile (makerFolderName);
    const auto result = maker.getChildFile (productFolderName);
    const auto older = maker.getChildFile (olderProductFolderName);

    // The older folder is copied, never moved: an older edition may still be installed.
    if (! result.exists() && older.isDirectory())
        older.copyDirectoryTo (result);

    return result;
}

juce::File userDataFolder()
{
    // Shared by every instance in the process; set before copying so a copy that fails
    // half-way is not retried until the next process, which then finds the new folder.
    static bool copyAttempted = false;

    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    if (copyAttempted)
        return music.getChildFile (makerFolderName).getChildFile (productFolderName);

    copyAttempted = true;
    return copyOlderUserDataFolder (music);
}

} // namespace qorv::kyt
