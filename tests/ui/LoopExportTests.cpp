// The loop as a WAV file: its name, its header and samples, two writers at once, a folder that
// refuses, and a write that fails half-way.

#include "TestSupport.h"

#include "content/UserDataFolder.h"
#include "ui/editor/LoopExport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qorv::kyt::ui;

namespace
{
    constexpr double rate = 44100.0;

    /** A loop whose every frame differs: a sine on the left, a ramp over 0.9 from rampStart on the right. */
    struct KnownLoop
    {
        explicit KnownLoop (int n, float rampStart = -0.9f) : left ((size_t) n), right ((size_t) n)
        {
            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = 0.7f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / rate);
                right[(size_t) i] = rampStart + 0.9f * (float) i / (float) n;
            }
        }

        LoopFileResult writeTo (const juce::File& folder, const juce::String& stem) const
        {
            return writeLoopFile (left.data(), right.data(), (int) left.size(), rate, folder, stem);
        }

        std::vector<float> left, right;
    };

    /** A fresh folder of its own under /tmp, removed again at the end. */
    struct ScratchFolder
    {
        ScratchFolder()
        {
            char pattern[] = "/tmp/qorv-loops-XXXXXX";
            folder = juce::File (juce::String (mkdtemp (pattern)));
        }
        ~ScratchFolder()
        {
            ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
            folder.deleteRecursively();
        }
        juce::Array<juce::File> files() const { return folder.findChildFiles (juce::File::findFiles, false); }

        juce::File folder;
    };

    std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }

    /** The WAV holds exactly the loop, within the 24-bit step and never worse than 16 bits. */
    void expectHolds (const juce::File& file, const KnownLoop& loop)
    {
        auto reader = readWav (file);
        ASSERT_NE (reader, nullptr) << file.getFullPathName();
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_FALSE (reader->usesFloatingPointData);
        const int n = (int) loop.left.size();
        ASSERT_EQ (reader->lengthInSamples, n);

        juce::AudioBuffer<float> read (2, n);
        ASSERT_TRUE (reader->read (&read, 0, n, 0, true, true));
        float worst = 0.0f;
        for (int i = 0; i < n; ++i)
            worst = std::max ({ worst, std::abs (read.getSample (0, i) - loop.left[(size_t) i]),
                                std::abs (read.getSample (1, i) - loop.right[(size_t) i]) });
        EXPECT_LT (worst, 1.0f / 32768.0f);
        EXPECT_LT (worst, 2.0f / 8388608.0f); // 24 bits, not fewer
    }

    juce::uint32 le32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint16 le16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }
} // namespace

//==============================================================================
TEST (LoopFile, NameIsTheProductLoopAndTheLocalTime)
{
    const juce::Time when (2024, 4, 3, 5, 6, 7, 0, true); // months count from 0
    EXPECT_EQ (loopFileStem ("QORV ZEMBROVA", when), "QORV ZEMBROVA LOOP 2024-05-03 05-06-07");
    EXPECT_EQ (legalFileStem (loopFileStem ("QORV ZEMBROVA", when)), "QORV ZEMBROVA LOOP 2024-05-03 05-06-07");
    EXPECT_EQ (loopsFolder(), qorv::kyt::userDataFolder().getChildFile ("Loops"));
}

TEST (LoopFile, NamesFromOutsideStayOneFileInTheFolder)
{
    struct Case
    {
        juce::String stem, legal;
    };
    const juce::String longName = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 300);
    const Case cases[] {
        { "../../etc/passwd", "etcpasswd" },
        { "..", "LOOP" },
        { "", "LOOP" },
        { "   ", "LOOP" },
        { ".hidden take", "hidden take" },
        { "a/b\\c:d*e?f\"g<h>i|j", "abcdefghij" },
        { "line\nbreak\ttab", "linebreaktab" },
        { juce::String (juce::CharPointer_UTF8 ("Kl\xc3\xa4nge (live)")), juce::String (juce::CharPointer_UTF8 ("Kl\xc3\xa4nge (live)")) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (legalFileStem (c.stem), c.legal) << c.stem;

    const auto cut = legalFileStem (longName);
    EXPECT_LE (cut.getNumBytesAsUTF8(), 200u);
    EXPECT_GT (cut.getNumBytesAsUTF8(), 190u);

    // Written, a hostile name still lands in the folder, as one new file.
    ScratchFolder scratch;
    const KnownLoop loop (1000);
    for (const auto& c : cases)
    {
        const auto result = loop.writeTo (scratch.folder, c.stem);
        ASSERT_TRUE (result.written()) << c.stem << ": " << result.problem;
        EXPECT_EQ (result.file.getParentDirectory(), scratch.folder) << c.stem;
    }
    EXPECT_EQ (scratch.files().size(), (int) std::size (cases));
}

TEST (LoopFile, IsA24BitStereoPcmWavOfTheWholeLoop)
{
    ScratchFolder scratch;
    const KnownLoop loop (22050);
    const auto result = loop.writeTo (scratch.folder, "QORV ZEMBROVA LOOP 2024-05-03 05-06-07");
    ASSERT_TRUE (result.written()) << result.problem;
    EXPECT_EQ (result.file.getFileName(), "QORV ZEMBROVA LOOP 2024-05-03 05-06-07.wav");
    expectHolds (result.file, loop);

    // The header as a reader without the framework sees it.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (result.file.loadFileAsData (bytes));
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    ASSERT_GT (bytes.getSize(), 44u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) b, 4), "RIFF");
    EXPECT_EQ (le32 (b + 4), bytes.getSize() - 8);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) b + 8, 4), "WAVE");

    bool sawFormat = false, sawData = false;
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto id = juce::String::fromUTF8 ((const char*) b + at, 4);
        const auto size = le32 (b + at + 4);
        const auto* body = b + at + 8;
        if (id == "fmt ")
        {
            sawFormat = true;
            const auto tag = le16 (body);
            EXPECT_TRUE (tag == 1 || (tag == 0xfffe && le16 (body + 24) == 1)) << tag; // PCM, plain or extensible
            EXPECT_EQ (le16 (body + 2), 2);                                           // channels
            EXPECT_EQ (le32 (body + 4), 44100u);                                     // frames per second
            EXPECT_EQ (le32 (body + 8), 44100u * 6u);                                // bytes per second
            EXPECT_EQ (le16 (body + 12), 6);                                         // bytes per frame
            EXPECT_EQ (le16 (body + 14), 24);                                        // bits per sample
        }
        if (id == "data")
        {
            sawData = true;
            EXPECT_EQ (size, 22050u * 6u);
        }
        at += 8 + size + (size & 1u);
    }
    EXPECT_TRUE (sawFormat);
    EXPECT_TRUE (sawData);
}

TEST (LoopFile, TwoInTheSameSecondGetTwoNamesAndAFileThatWasThereIsNeverTouched)
{
    ScratchFolder scratch;
    const juce::String stem ("QORV ZEMBROVA LOOP 2024-05-03 05-06-07");

    // Someone else's file under the first name: it must stay as it is, not be appended to.
    const auto theirs = scratch.folder.getChildFile (stem + ".wav");
    ASSERT_TRUE (theirs.replaceWithText ("not ours"));

    const KnownLoop first (3000, -0.9f), second (4000, -0.5f);
    const auto a = first.writeTo (scratch.folder, stem);
    const auto b = second.writeTo (scratch.folder, stem);
    ASSERT_TRUE (a.written() && b.written());
    EXPECT_EQ (a.file.getFileName(), stem + " (2).wav");
    EXPECT_EQ (b.file.getFileName(), stem + " (3).wav");
    EXPECT_EQ (theirs.loadFileAsString(), "not ours");
    expectHolds (a.file, first);
    expectHolds (b.file, second);
}

TEST (LoopFile, WritersRacingForOneNameNeverShareAFile)
{
    // Two instances dragging out in the same second: each file is claimed by creating it, so
    // each writer gets its own and every file holds exactly one writer's loop.
    ScratchFolder scratch;
    const juce::String stem ("QORV ZEMBROVA LOOP 2024-05-03 05-06-07");
    constexpr int perWriter = 6;
    const KnownLoop loops[] { KnownLoop (20000, -0.9f), KnownLoop (20000, 0.0f) };
    std::vector<LoopFileResult> results[2];

    std::atomic<int> ready { 0 };
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back ([&, w]
                              {
                                  ++ready;
                                  while (ready.load() < 2) {}
                                  for (int k = 0; k < perWriter; ++k)
                                      results[w].push_back (loops[w].writeTo (scratch.folder, stem));
                              });
    for (auto& t : writers)
        t.join();

    std::set<juce::String> names;
    for (int w = 0; w < 2; ++w)
        for (const auto& r : results[w])
        {
            ASSERT_TRUE (r.written()) << r.problem;
            names.insert (r.file.getFileName());
            expectHolds (r.file, loops[w]);
        }
    EXPECT_EQ (names.size(), (size_t) (2 * perWriter));
    EXPECT_EQ (scratch.files().size(), 2 * perWriter);
}

TEST (LoopFile, AFolderThatRefusesLeavesNoFileAndSaysWhy)
{
    const KnownLoop loop (1000);

    // "Loops" is a file, so the folder cannot be made.
    {
        ScratchFolder scratch;
        const auto blocked = scratch.folder.getChildFile ("Loops");
        ASSERT_TRUE (blocked.replaceWithText ("a file"));
        const auto result = loop.writeTo (blocked, "x");
        EXPECT_FALSE (result.written());
        EXPECT_EQ (result.problem, loopFileProblem::folderNotMade);
        EXPECT_EQ (result.file, juce::File());
    }

    // A read-only folder. The superuser may write anywhere, so the write runs as nobody then.
    {
        ScratchFolder scratch;
        ASSERT_EQ (::chmod (scratch.folder.getFullPathName().toRawUTF8(), 0555), 0);
        const bool asRoot = ::geteuid() == 0;
        if (asRoot)
        {
            ASSERT_EQ (::seteuid (65534), 0);
        }
        const auto result = loop.writeTo (scratch.folder, "x");
        if (asRoot)
        {
            ASSERT_EQ (::seteuid (0), 0);
        }

        EXPECT_FALSE (result.written());
        EXPECT_EQ (result.problem, loopFileProblem::readOnly);
        EXPECT_EQ (scratch.files().size(), 0);
    }
}

TEST (LoopFile, AWriteThatFailsHalfWayLeavesNothingBehind)
{
    // The process may write files of at most 64 KB; a loop of 2 s is 529 KB. The write fails
    // part-way with "file too large", as it would on a full disk.
    ScratchFolder scratch;
    const KnownLoop loop ((int) (2 * rate));

    auto* const oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    const auto result = loop.writeTo (scratch.folder, "QORV ZEMBROVA LOOP 2024-05-03 05-06-07");

    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &old), 0);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (result.written());
    EXPECT_EQ (result.problem, loopFileProblem::diskFull);
    EXPECT_EQ (result.file, juce::File());
    EXPECT_EQ (scratch.files().size(), 0) << "a partial WAV was left behind";

    // With room again the same loop is written whole, under the first name.
    const auto again = loop.writeTo (scratch.folder, "QORV ZEMBROVA LOOP 2024-05-03 05-06-07");
    ASSERT_TRUE (again.written());
    EXPECT_EQ (again.file.getFileName(), "QORV ZEMBROVA LOOP 2024-05-03 05-06-07.wav");
    expectHolds (again.file, loop);
}

TEST (LoopFile, NoLoopWritesNothing)
{
    ScratchFolder scratch;
    const float sample = 0.0f;
    EXPECT_EQ (writeLoopFile (&sample, &sample, 0, rate, scratch.folder, "x").problem, loopFileProblem::noLoop);
    EXPECT_EQ (writeLoopFile (nullptr, &sample, 1, rate, scratch.folder, "x").problem, loopFileProblem::noLoop);
    EXPECT_EQ (writeLoopFile (&sample, &sample, 1, 0.0, scratch.folder, "x").problem, loopFileProblem::noLoop);
    EXPECT_EQ (scratch.files().size(), 0);
}
