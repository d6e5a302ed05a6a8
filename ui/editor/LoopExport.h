#pragma once

// The loop as a WAV file: the folder it goes to, its name, and the writing itself, which never
// shares a file with another writer, never writes into a file that was there before, and leaves
// nothing behind when it fails. Message thread (the writing blocks while it runs).

#include <juce_core/juce_core.h>

namespace qorv::kyt::ui
{

/** Where dragged-out loops are kept: "Loops" in the user data folder. Not created here. */
juce::File loopsFolder();

/** The name, without ".wav", of a loop dragged out at a time: the product's name, " LOOP ", and
    the local time as "%Y-%m-%d %H-%M-%S". */
juce::String loopFileStem (const juce::String& productName, juce::Time time);

/** A name that is safe as one file name in a folder, whatever it came from: no path separators
    or characters the file systems refuse, no control characters, no leading dots or blanks (no
    hidden file, no "..") and at most 200 bytes of UTF-8; "LOOP" when nothing is left. */
juce::String legalFileStem (const juce::String& stem);

/** What came of writing a loop. */
struct LoopFileResult
{
    juce::File file;      // the file written; File() when none
    juce::String problem; // empty when written; otherwise what went wrong, in the status line's words

    bool written() const noexcept { return problem.isEmpty(); }
};

/** Writes frames of a stereo loop as a 2-channel 24-bit PCM WAV at sampleRate into a new file of
    folder (created when missing): legalFileStem (stem) + ".wav", or with " (2)", " (3)" ... before
    ".wav" when that name is taken. The name is claimed by creating the file exclusively, so two
    writers at the same moment (two instances, two programs) get two files and an existing file
    is never touched. When anything fails, the file made for it is removed again and problem
    says what went wrong. */
LoopFileResult writeLoopFile (const float* left, const float* right, int frames, double sampleRate,
                              const juce::File& folder, const juce::String& stem);

/** Texts of LoopFileResult::problem. */
namespace loopFileProblem
{
    inline constexpr const char* noLoop = "THERE IS NO LOOP";
    inline constexpr const char* folderNotMade = "THE LOOPS FOLDER CANNOT BE MADE";
    inline constexpr const char* readOnly = "THE LOOPS FOLDER IS READ-ONLY";
    inline constexpr const char* diskFull = "THE DISK IS FULL";
    inline constexpr const char* notWritten = "THE WAV COULD NOT BE WRITTEN";
    inline constexpr const char* noFreeName = "EVERY NAME FOR IT IS TAKEN";
} // namespace loopFileProblem

} // namespace qorv::kyt::ui
