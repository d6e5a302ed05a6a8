/*
 * Tests where the user data folder lives and the one-time copy of an older edition's folder into
 * it. Folders clears the test music folder when it is built, then names the maker's folder and the
 * current and older edition folders inside it. copyOlderUserDataFolder copies only when the
 * current folder is missing and the older one is a folder, and it copies rather than moves.
 * userDataFolder makes that attempt at most once per process.
 */
#include "TestSupport.h"

#include "content/UserDataFolder.h"

#include <gtest/gtest.h>

using namespace qorv::kyt;

namespace
{
    struct Folders
    {
        juce::File music = qorv::test::musicFolder();
        juce::File maker = music.getChildFile ("Tolvaran");
        juce::File current = maker.getChildFile ("QORV ZEMBROVA");
        juce::File older = maker.getChildFile ("QORV KYT");

        // Each test starts from an empty music folder.
        Folders() { qorv::test::clearMusicFolder(); }

        void fillOlder() const
        {
            older.createDirectory();
            older.getChildFile ("MIDI Map.xml").replaceWithText ("<MIDI_MAP/>");
            older.getChildFile ("Presets/Warm.zembrova").create();
            older.getChildFile ("Presets/Warm.zembrova").replaceWithText ("<QORV_KYT/>");
        }
    };
} // namespace

TEST (UserDataFolder, LivesInTheMakersFolderInsideMusic)
{
    const Folders f;
    EXPECT_EQ (userDataFolder(), f.current);
    // The current folder's path comes back even when nothing was there to copy.
    EXPECT_EQ (copyOlderUserDataFolder (f.music), f.current);
}

TEST (UserDataFolder, CopiesTheOlderFolderWhenTheNewOneIsMissing)
{
    const Folders f;
    f.fillOlder();

    copyOlderUserDataFolder (f.music);

    EXPECT_EQ (f.current.getChildFile ("MIDI Map.xml").loadFileAsString(), "<MIDI_MAP/>");
    EXPECT_EQ (f.current.getChildFile ("Presets/Warm.zembrova").loadFileAsString(), "<QORV_KYT/>");
    // Copied, not moved: the older edition keeps its folder unchanged.
    EXPECT_EQ (f.older.getChildFile ("MIDI Map.xml").loadFileAsString(), "<MIDI_MAP/>");
    EXPECT_TRUE (f.older.getChildFile ("Presets/Warm.zembrova").existsAsFile());
}

TEST (UserDataFolder, LeavesAnExistingNewFolderAlone)
{
    const Folders f;
    f.fillOlder();
    f.current.createDirectory();

    copyOlderUserDataFolder (f.music);

    // An existing current folder blocks the copy, even when it is empty.
    EXPECT_FALSE (f.current.getChildFile ("MIDI Map.xml").exists());
}

TEST (UserDataFolder, CopiesNothingWithoutAnOlderFolder)
{
    {
        const Folders f; // older missing
        copyOlderUserDataFolder (f.music);
        EXPECT_FALSE (f.current.exists());
    }
    {
        const Folders f; // older is a file
        f.maker.createDirectory();
        f.older.replaceWithText ("not a folder");
        copyOlderUserDataFolder (f.music);
        EXPECT_FALSE (f.current.exists());
    }
}

TEST (UserDataFolder, IsCopiedAtMostOncePerProcess)
{
    userDataFolder(); // whatever happened before, the one attempt of this process is used up

    const Folders f;
    f.fillOlder();
    EXPECT_EQ (userDataFolder(), f.current);
    // The first call in this process used up the attempt, so this call only gives the path and
    // copies nothing.
    EXPECT_FALSE (f.current.exists());
}
