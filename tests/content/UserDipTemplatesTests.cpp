/*
 * Tests the user DIP template file: saving, reading, deleting, and clamping the values that are
 * read back. The TemplatesFile fixture clears the music folder before it works out the file's
 * path. readUserTemplates reports whether the file was unreadable along with the templates, while
 * loadUserTemplates gives only the list. Saves and deletes return whether they saved, a note, the
 * resulting templates and any file kept aside. Each save or delete starts from the file as it is
 * now, so instances working in turn keep each other's templates.
 */
#include "TestSupport.h"

#include "content/UserDataFolder.h"
#include "content/UserDipTemplates.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qorv::kyt;

namespace
{
    struct TemplatesFile : ::testing::Test
    {
        // The comma expression clears the music folder, and because this member is declared first,
        // that happens before file and folder are set.
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        juce::File file = userTemplatesFile();
        juce::File folder = file.getParentDirectory();

        void write (const juce::String& text) const
        {
            folder.createDirectory();
            // The null line-ending argument writes the text exactly as given, so byte-level tests
            // see their own input.
            ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
        }

        /** A file of one TEMPLATE element with the given attributes. */
        void writeTemplate (const juce::String& attributes) const
        {
            write ("<QORV_KYT_DIP_TEMPLATES><TEMPLATE name=\"T\" " + attributes + "/></QORV_KYT_DIP_TEMPLATES>");
        }

        // Throws when there is not exactly one template, so a parse that finds nothing fails
        // instead of reading past the list.
        DipTemplate readOne() const
        {
            const auto list = loadUserTemplates();
            if (list.size() != 1)
                throw std::runtime_error ("expected one template");
            return list.front();
        }

        // Files only and not recursive: it counts what sits beside the templates file, such as a
        // kept-aside copy.
        juce::Array<juce::File> folderFiles() const { return folder.findChildFiles (juce::File::findFiles, false); }
    };

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        return data;
    }

    DipTemplate named (const juce::String& name, float depth = 0.5f)
    {
        // The depth argument goes to dip 3, as the later checks of depth[3] show.
        return DipTemplate (name, 2, 7, { { 3, depth } }, { { param::qorvMode, 2.0f } });
    }

    std::vector<juce::String> namesOf (const std::vector<DipTemplate>& list)
    {
        std::vector<juce::String> names;
        for (const auto& t : list)
            names.push_back (t.name);
        return names;
    }

    void expectSameTemplate (const DipTemplate& a, const DipTemplate& b)
    {
        EXPECT_EQ (a.name, b.name);
        EXPECT_EQ (a.shape, b.shape) << a.name;
        EXPECT_EQ (a.rate, b.rate) << a.name;
        for (int j = 0; j < 16; ++j)
        {
            // Depths are written with three decimals (as in "-0.250"), so they come back within
            // 0.0005.
            EXPECT_NEAR (a.depth[(size_t) j], b.depth[(size_t) j], 0.0005f) << a.name;
            EXPECT_EQ (a.sourceOf (j), b.sourceOf (j)) << a.name;
        }
        EXPECT_EQ (a.hasSteps, b.hasSteps) << a.name;
        for (int i = 0; i < 64; ++i)
        {
            EXPECT_NEAR (a.steps[(size_t) i], b.steps[(size_t) i], 0.0005f) << a.name;
        }
        EXPECT_EQ (a.stepLength, b.stepLength) << a.name;
        EXPECT_EQ (a.stepRate, b.stepRate) << a.name;
        EXPECT_EQ (a.stepGlide, b.stepGlide) << a.name;
        EXPECT_EQ (a.stepGate, b.stepGate) << a.name;
        ASSERT_EQ (a.wake.size(), b.wake.size()) << a.name;
        for (size_t k = 0; k < a.wake.size(); ++k)
        {
            EXPECT_EQ (a.wake[k].first, b.wake[k].first) << a.name;
            // Wake values are written with four decimals (as in "14.0000"), which is why the
            // tolerance is tighter.
            EXPECT_NEAR (a.wake[k].second, b.wake[k].second, 0.00005f) << a.name;
        }
    }
} // namespace

TEST_F (TemplatesFile, EveryFactoryTemplateSurvivesARoundTrip)
{
    auto list = factoryDipTemplates();
    // Written as -0.250, which stays within the 0.0005 tolerance used when it is read back.
    list[0].depth[2] = -0.2504f; // rounds to three decimals
    list[1].stepGlide = 0.7f;
    list[1].stepGate = 1.0f;

    const auto result = saveUserTemplates (list);
    ASSERT_TRUE (result.saved);
    EXPECT_TRUE (result.note.isEmpty());
    EXPECT_EQ (result.templates.size(), list.size());

    const auto read = readUserTemplates();
    EXPECT_FALSE (read.unreadable);
    ASSERT_EQ (read.templates.size(), list.size());
    for (size_t n = 0; n < list.size(); ++n)
        expectSameTemplate (read.templates[n], list[n]);

    // The file as the system writes it.
    const auto text = file.loadFileAsString();
    // The header is followed by CRLF and a blank line before the root element.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QORV_KYT_DIP_TEMPLATES>"));
    EXPECT_TRUE (text.contains ("name=\"FILTER SWEEP\" shape=\"4\" rate=\"8\""));
    EXPECT_TRUE (text.contains ("dips=\"0.000 0.000 -0.250 0.000 0.000 0.000 0.000 0.500 0.000"));
    // Sixteen source digits, one for each dip.
    EXPECT_TRUE (text.contains ("src=\"0000000000000000\""));
    // Glide and gate are written at full double precision (0.7f prints as 0.699999988079071), so
    // they round-trip exactly, as the EXPECT_EQ in expectSameTemplate requires.
    EXPECT_TRUE (text.contains ("stepGlide=\"0.699999988079071\""));
    EXPECT_TRUE (text.contains ("stepGate=\"1.0\""));
    EXPECT_TRUE (text.contains ("wake=\"color_type=14.0000 color_a=0.3500 color_b=0.4500\""));
    // Nothing is left beside it.
    EXPECT_EQ (folderFiles().size(), 1);
}

TEST_F (TemplatesFile, AttributesReadAsTheyAlwaysHave)
{
    const struct Case
    {
        const char* attributes;
        std::function<void (const DipTemplate&)> check;
    } cases[] {
        { "", [] (const DipTemplate& t) { EXPECT_EQ (t.shape, 1); EXPECT_EQ (t.rate, 4); EXPECT_EQ (t.stepLength, 16);
                                          EXPECT_EQ (t.stepRate, 2); EXPECT_FALSE (t.hasSteps); } },
        { "src=\"0120\"", [] (const DipTemplate& t) {
              EXPECT_EQ (t.sourceOf (0), 0); EXPECT_EQ (t.sourceOf (1), 1); EXPECT_EQ (t.sourceOf (2), 2);
              for (int j = 3; j < 16; ++j) EXPECT_EQ (t.sourceOf (j), 0); } },
        { "wake=\"qorv_mode\"", [] (const DipTemplate& t) {
              // A bare name with no "=value" still yields one pair, here {0, 0}.
              ASSERT_EQ (t.wake.size(), 1u); EXPECT_EQ (t.wake[0], (std::pair<int, float> { 0, 0.0f })); } },
        // Two blanks make an empty entry that takes its place.
        { "dips=\"0.5  0.25\"", [] (const DipTemplate& t) {
              EXPECT_EQ (t.depth[0], 0.5f); EXPECT_EQ (t.depth[1], 0.0f); EXPECT_EQ (t.depth[2], 0.25f); } },
        { "dips=\"x 0.3\" steps=\"abc 0.5\"", [] (const DipTemplate& t) {
              // A word that is not a number reads as 0 but keeps its slot, so 0.3 still lands in
              // dip 1.
              EXPECT_EQ (t.depth[0], 0.0f); EXPECT_EQ (t.depth[1], 0.3f); EXPECT_EQ (t.steps[1], 0.5f); } },
        { "hasSteps=\"  yes\"", [] (const DipTemplate& t) { EXPECT_TRUE (t.hasSteps); } },
        { "hasSteps=\"no\"", [] (const DipTemplate& t) { EXPECT_FALSE (t.hasSteps); } },
        { "shape=\"3abc\" rate=\"7.9\"", [] (const DipTemplate& t) { EXPECT_EQ (t.shape, 3); EXPECT_EQ (t.rate, 7); } },
    };

    for (const auto& c : cases)
    {
        writeTemplate (c.attributes);
        SCOPED_TRACE (c.attributes);
        c.check (readOne());
    }

    // Templates without a name are skipped; the ones after them still count.
    write ("<QORV_KYT_DIP_TEMPLATES><TEMPLATE name=\"A\"/><TEMPLATE/><TEMPLATE name=\"\"/><OTHER name=\"X\"/>"
           "<TEMPLATE name=\"B\"/></QORV_KYT_DIP_TEMPLATES>");
    // Elements other than TEMPLATE are ignored, like the templates without a name.
    EXPECT_EQ (namesOf (loadUserTemplates()), (std::vector<juce::String> { "A", "B" }));
}

TEST_F (TemplatesFile, ValuesFromTheFileAreCheckedAndClamped)
{
    const struct Case
    {
        const char* attributes;
        std::function<void (const DipTemplate&)> check;
    } cases[] {
        { "shape=\"0\" rate=\"-4\"", [] (const DipTemplate& t) { EXPECT_EQ (t.shape, 1); EXPECT_EQ (t.rate, 0); } },
        { "shape=\"99\" rate=\"99999999999999999999\"", [] (const DipTemplate& t) { EXPECT_EQ (t.shape, 5); EXPECT_EQ (t.rate, 10); } },
        { "stepLength=\"0\" stepRate=\"-1\"", [] (const DipTemplate& t) { EXPECT_EQ (t.stepLength, 1); EXPECT_EQ (t.stepRate, 0); } },
        { "stepLength=\"-99999999999999999999\" stepRate=\"11\"",
          [] (const DipTemplate& t) { EXPECT_EQ (t.stepLength, 1); EXPECT_EQ (t.stepRate, 10); } },
        { "stepLength=\"65\"", [] (const DipTemplate& t) { EXPECT_EQ (t.stepLength, 64); } },
        { "dips=\"nan 1e400 -1e400 inf 2.5 -7 1e300 0.5\"", [] (const DipTemplate& t) {
              // NaN, infinities and 1e400 (too large for a double) give 0, while finite values
              // clamp to -1..1: 2.5 gives 1, -7 gives -1 and 1e300 gives 1.
              const float expected[] { 0, 0, 0, 0, 1, -1, 1, 0.5f };
              for (int j = 0; j < 8; ++j) EXPECT_EQ (t.depth[(size_t) j], expected[j]) << j; } },
        { "steps=\"nan 1e400 -0.5 1.5 1e300 0.25\"", [] (const DipTemplate& t) {
              // Steps clamp to 0..1 in the same way, and non-finite values give 0.
              const float expected[] { 0, 0, 0, 1, 1, 0.25f };
              for (int i = 0; i < 6; ++i) EXPECT_EQ (t.steps[(size_t) i], expected[i]) << i; } },
        { "stepGlide=\"nan\" stepGate=\"1e400\"", [] (const DipTemplate& t) { EXPECT_EQ (t.stepGlide, 0.0f); EXPECT_EQ (t.stepGate, 0.0f); } },
        { "stepGlide=\"5\" stepGate=\"-2\"", [] (const DipTemplate& t) { EXPECT_EQ (t.stepGlide, 1.0f); EXPECT_EQ (t.stepGate, 0.0f); } },
        // Only parameters a saved template can hold, spelled exactly; values clamped; no numbers dropped.
        { "wake=\"bypass=1 output_gain=12 seq_step1=1 QORV_MODE=1 nothing=1 qorv_capture=1 color_type=99 "
          "echo_level=nan space_level=1e400 space_size=-3 qorv_size=250\"",
          [] (const DipTemplate& t) {
              // Traced: bypass, output_gain, seq_step1, QORV_MODE (wrong case), nothing and
              // qorv_capture are dropped; color_type 99 clamps to 15; echo_level nan and
              // space_level 1e400 are dropped; space_size -3 clamps to 0; and qorv_size 250 is
              // kept.
              const WakeList expected { { param::colorType, 15.0f }, { param::spaceSize, 0.0f }, { param::qorvSize, 250.0f } };
              EXPECT_EQ (t.wake, expected); } },
    };

    for (const auto& c : cases)
    {
        writeTemplate (c.attributes);
        SCOPED_TRACE (c.attributes);
        c.check (readOne());
    }
}

TEST_F (TemplatesFile, WakePairsThatNameNoParameterAreDroppedWhenWritten)
{
    auto t = named ("BAD WAKE");
    // Indexes that name no parameter and the NaN value are all left out of the written file.
    t.wake = { { -3, 1.0f }, { param::colorType, 14.0f }, { 195, 1.0f }, { 500, 0.2f }, { param::spaceLevel, std::nanf ("") } };
    ASSERT_TRUE (saveUserTemplates ({ t }).saved);

    EXPECT_TRUE (file.loadFileAsString().contains ("wake=\"color_type=14.0000\""));
    EXPECT_EQ (readOne().wake, (WakeList { { param::colorType, 14.0f } }));
}

TEST_F (TemplatesFile, AnUnreadableFileIsEmptyAndKeptAsideBeforeTheNextSave)
{
    // Builds text nested the given number of levels deep.
    const auto deep = [] (int levels)
    {
        juce::MemoryOutputStream s;
        s << "<QORV_KYT_DIP_TEMPLATES>";
        for (int i = 0; i < levels; ++i)
            s << "<a>";
        for (int i = 0; i < levels; ++i)
            s << "</a>";
        s << "</QORV_KYT_DIP_TEMPLATES>";
        return s.toString();
    };

    juce::MemoryOutputStream big;
    big << "<QORV_KYT_DIP_TEMPLATES>";
    // Repeats a template line until the text passes 5 MiB.
    while (big.getDataSize() < 5 * 1024 * 1024)
        big << "<TEMPLATE name=\"FILLER\" dips=\"0.500 0.000 0.000 0.000\"/>";
    big << "</QORV_KYT_DIP_TEMPLATES>";

    const struct Case { const char* what; juce::String text; } cases[] {
        { "not XML", "these are my templates, not XML" },
        { "truncated", "<QORV_KYT_DIP_TEMPLATES><TEMPLATE name=\"MINE\" shape=\"2\" ra" },
        { "another root", "<QORV_KYT><TEMPLATE name=\"MINE\"/></QORV_KYT>" },
        { "100 000 levels", deep (100000) },
        { "5 MB", big.toString() },
        { "entities", "<!DOCTYPE r [<!ENTITY e \"<TEMPLATE name='X'/>\">]><QORV_KYT_DIP_TEMPLATES>&e;</QORV_KYT_DIP_TEMPLATES>" },
        { "binary", juce::String::fromUTF8 ("\x01\x02\xff\xfe<\x00", 6) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        qorv::test::clearMusicFolder();
        write (c.text);
        // The raw bytes are kept so the test can show that nothing rewrote the file.
        const auto original = bytesOf (file);

        const auto read = readUserTemplates();
        EXPECT_TRUE (read.unreadable);
        EXPECT_TRUE (read.templates.empty());

        // Deleting finds nothing to delete and writes nothing.
        const auto deleted = deleteUserTemplate ("MINE");
        EXPECT_FALSE (deleted.saved);
        EXPECT_EQ (bytesOf (file), original);

        // Saving over an unreadable file leaves only the new template in the live file.
        const auto saved = saveUserTemplate (named ("NEW"));
        ASSERT_TRUE (saved.saved);
        EXPECT_EQ (namesOf (loadUserTemplates()), (std::vector<juce::String> { "NEW" }));

        // The old file is kept whole beside the new one, and the caller is told where.
        ASSERT_TRUE (saved.keptUnreadable.existsAsFile());
        EXPECT_EQ (saved.keptUnreadable.getParentDirectory(), folder);
        EXPECT_TRUE (saved.keptUnreadable.getFileName().startsWith ("DIP Templates (unreadable "));
        EXPECT_EQ (bytesOf (saved.keptUnreadable), original);
        EXPECT_TRUE (saved.note.contains (saved.keptUnreadable.getFileName())) << saved.note;
        // The live file plus the one kept copy.
        EXPECT_EQ (folderFiles().size(), 2);

        // A second save finds a readable file and keeps nothing more aside.
        const auto again = saveUserTemplate (named ("NEWER"));
        EXPECT_TRUE (again.saved);
        // An empty juce::File means nothing was kept aside.
        EXPECT_EQ (again.keptUnreadable, juce::File());
        EXPECT_EQ (folderFiles().size(), 2);
    }

    // An empty file holds nothing to lose: it is simply replaced.
    qorv::test::clearMusicFolder();
    write ("");
    // An empty file is not counted as unreadable.
    EXPECT_FALSE (readUserTemplates().unreadable);
    EXPECT_TRUE (saveUserTemplate (named ("NEW")).saved);
    EXPECT_EQ (folderFiles().size(), 1);
}

TEST_F (TemplatesFile, AWriteThatCannotHappenIsReportedAndTheOldFileStays)
{
    // Unwritable places that hold for any user, the administrator included.
    const struct Case { const char* what; std::function<juce::File()> setUp; } cases[] {
        { "the folder is a file", [this] {
              folder.getParentDirectory().createDirectory();
              folder.replaceWithText ("in the way");
              // A plain file stands where the folder should be.
              return file; } },
        { "the file is a folder that holds a file", [this] {
              // The template path is taken by a folder that is not empty.
              file.getChildFile ("inside").create();
              return file; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        qorv::test::clearMusicFolder();
        const auto target = c.setUp();
        // This overload writes to the given target instead of the default file.
        const auto result = saveUserTemplates ({ named ("LOST") }, target);
        EXPECT_FALSE (result.saved);
        EXPECT_TRUE (result.note.startsWith ("COULD NOT WRITE")) << result.note;
        EXPECT_TRUE (result.templates.empty());
    }

    // A read-only folder: the templates already there stay whole.
    qorv::test::clearMusicFolder();
    ASSERT_TRUE (saveUserTemplates ({ named ("KEPT") }).saved);
    const auto before = bytesOf (file);
    // Removes write permission from the folder; the probe file shows whether the system enforces
    // that for this user.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    const bool folderIsReadOnly = ! folder.getChildFile ("probe").create().wasOk();

    const auto result = saveUserTemplate (named ("NEW"));
    if (folderIsReadOnly) // the administrator writes anyway; the cases above cover that
    {
        EXPECT_FALSE (result.saved);
        // After a failed save, the result lists what the file still holds.
        EXPECT_EQ (namesOf (result.templates), (std::vector<juce::String> { "KEPT" }));
        EXPECT_EQ (bytesOf (file), before);
    }
    // Gives write permission back so that later clearing can delete the folder.
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
}

TEST_F (TemplatesFile, TwoInstancesSavingAndDeletingInTurnLoseNothing)
{
    EXPECT_TRUE (saveUserTemplate (named ("FIRST")).saved);
    EXPECT_TRUE (saveUserTemplate (named ("SECOND")).saved);
    EXPECT_TRUE (saveUserTemplate (named ("FIRST AGAIN")).saved);
    EXPECT_EQ (namesOf (loadUserTemplates()), (std::vector<juce::String> { "FIRST", "SECOND", "FIRST AGAIN" }));

    // Saving under a name that exists replaces it and moves it to the end.
    const auto replaced = saveUserTemplate (named ("FIRST", -0.75f));
    EXPECT_EQ (namesOf (replaced.templates), (std::vector<juce::String> { "SECOND", "FIRST AGAIN", "FIRST" }));
    EXPECT_EQ (loadUserTemplates().back().depth[3], -0.75f);

    // The first instance deletes by name from the file as it is now, not from its old copy.
    const auto deleted = deleteUserTemplate ("SECOND");
    EXPECT_TRUE (deleted.saved);
    EXPECT_EQ (namesOf (deleted.templates), (std::vector<juce::String> { "FIRST AGAIN", "FIRST" }));
    EXPECT_EQ (namesOf (loadUserTemplates()), namesOf (deleted.templates));

    // The second deletes what the first already deleted: nothing else goes.
    const auto again = deleteUserTemplate ("SECOND");
    // Deleting a name that is gone still counts as saved and keeps the rest.
    EXPECT_TRUE (again.saved);
    EXPECT_EQ (namesOf (loadUserTemplates()), (std::vector<juce::String> { "FIRST AGAIN", "FIRST" }));
    EXPECT_EQ (folderFiles().size(), 1);
}
