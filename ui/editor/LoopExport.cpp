#include "ui/editor/LoopExport.h"

#include "content/UserDataFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qorv::kyt::ui
{

namespace
{
    constexpr int bitsPerSample = 24;
    constexpr int maxStemBytes = 200;      // leaves room for " (NNN).wav" below the usual 255
    constexpr int highestNumber = 999;     // " (999)" is the last name tried
    constexpr mode_t fileMode = 0644;

    /** A status text for an errno of opening or writing. */
    juce::String problemOf (int error)
    {
        switch (error)
        {
            case EACCES:
            case EPERM:
            case EROFS: return loopFileProblem::readOnly;
            case ENOSPC:
            case EDQUOT:
            case EFBIG: return loopFileProblem::diskFull;
            default: return loopFileProblem::notWritten;
        }
    }

    /** The WAV, header and samples, as bytes. Empty when the writer cannot be made or fails. */
    juce::MemoryBlock encodeWav (const float* left, const float* right, int frames, double sampleRate)
    {
        juce::MemoryBlock bytes;
        juce::WavAudioFormat wav;
        // The writer owns the stream once it is made; made or not, the stream writes into bytes.
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, 2, bitsPerSample, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();

        const float* channels[] { left, right };
        const bool ok = writer->writeFromFloatArrays (channels, 2, frames);
        writer.reset(); // completes the header
        if (! ok)
            return {};
        return bytes;
    }

    /** Writes all of data to fd; errno of the first failure, 0 when all went. */
    int writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            data += n;
            size -= (size_t) n;
        }
        return 0;
    }

    /** Creates the first free name of the row stem.wav, stem (2).wav, ... as a new empty file.
        Creating it exclusively is what claims the name: of two writers trying one name at the
        same moment exactly one succeeds and the other goes on to the next. */
    int claimNewFile (const juce::File& folder, const juce::String& stem, juce::File& claimed, int& error)
    {
        for (int n = 1; n <= highestNumber; ++n)
        {
            const auto name = n == 1 ? stem + ".wav" : stem + " (" + juce::String (n) + ").wav";
            const auto file = folder.getChildFile (name);
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC,
                                   fileMode);
            if (fd >= 0)
            {
                claimed = file;
                return fd;
            }
            if (errno != EEXIST)
            {
                error = errno;
                return -1;
            }
        }
        error = EEXIST;
        return -1;
    }
} // namespace

juce::File loopsFolder()
{
    return userDataFolder().getChildFile ("Loops");
}

juce::String loopFileStem (const juce::String& productName, juce::Time time)
{
    return productName + " LOOP " + time.formatted ("%Y-%m-%d %H-%M-%S");
}

juce::String legalFileStem (const juce::String& stem)
{
    juce::String s;
    for (auto c : juce::File::createLegalFileName (stem))
        if (c >= 0x20 && c != 0x7f)
            s += juce::String::charToString (c);

    s = s.trimCharactersAtStart (". ").trimEnd();
    while (s.getNumBytesAsUTF8() > (size_t) maxStemBytes)
        s = s.dropLastCharacters (1);
    s = s.trimEnd();
    return s.isEmpty() ? juce::String ("LOOP") : s;
}

LoopFileResult writeLoopFile (const float* left, const float* right, int frames, double sampleRate,
                              const juce::File& folder, const juce::String& stem)
{
    LoopFileResult result;
    if (left == nullptr || right == nullptr || frames <= 0 || ! (sampleRate > 0.0))
    {
        result.problem = loopFileProblem::noLoop;
        return result;
    }

    if (folder.createDirectory().failed() || ! folder.isDirectory())
    {
        result.problem = loopFileProblem::folderNotMade;
        return result;
    }

    // Encoded first, so that nothing is created for a loop that cannot be encoded.
    const auto bytes = encodeWav (left, right, frames, sampleRate);
    if (bytes.isEmpty())
    {
        result.problem = loopFileProblem::notWritten;
        return result;
    }

    juce::File file;
    int error = 0;
    const int fd = claimNewFile (folder, legalFileStem (stem), file, error);
    if (fd < 0)
    {
        result.problem = error == EEXIST ? juce::String (loopFileProblem::noFreeName) : problemOf (error);
        return result;
    }

    error = writeAll (fd, static_cast<const char*> (bytes.getData()), bytes.getSize());
    // A write can also fail only when the file is closed (a full disk over the network).
    if (::close (fd) != 0 && error == 0)
        error = errno;

    if (error != 0)
    {
        // Half a WAV is worse than none: the user would find it and take it for the loop.
        ::unlink (file.getFullPathName().toRawUTF8());
        result.problem = problemOf (error);
        return result;
    }

    result.file = file;
    return result;
}

} // namespace qorv::kyt::ui
