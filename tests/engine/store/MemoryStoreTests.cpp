#include "dsp/DspShared.h"
#include "dsp/simd/Width.h"
#include "engine/store/MemoryStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace qorv::kyt;

namespace
{
    // At 2048 Hz a beat at 120 bpm lasts exactly 1024 samples and the ring holds 368640 frames,
    // so ring wraps and limits come quickly.
    constexpr double rate = 2048.0;
    constexpr double beat120 = 1024.0;

    /** Frame k of a ramp: k on the left (exact in 16 bits below 32768), 1.0 on the right. */
    StereoFrame rampFrame (std::int64_t k)
    {
        return { (float) (k % 32749) / MemoryStore::unitValue, 1.0f };
    }

    /** Own memory with its writer and reader, driven chunk by chunk like the engine does. */
    struct Memory
    {
        std::shared_ptr<MemoryStore> store = MemoryStore::make (rate);
        std::atomic<MemoryStore*> from { nullptr };
        MemoryWriter writer;
        MemoryReader reader;
        float regen = 0.0f;
        float qorvGain = 1.0f;
        bool capture = false;
        double beatClock = 0.0;
        bool clockRuns = false;

        Memory()
        {
            writer.prepare (store.get());
            reader.prepare (store.get(), 32);
        }

        /** Writes `frames` frames of the input made by `input` (frame count -> pair). */
        template <typename Input>
        void write (std::int64_t frames, Input input, StereoFrame qorv = {})
        {
            for (std::int64_t done = 0; done < frames;)
            {
                const int n = (int) std::min<std::int64_t> (32, frames - done);
                reader.chooseMemory (from, rate, capture, writer);
                writer.setSettings ({ regen, qorvGain, capture, beat120 });
                for (int i = 0; i < n; ++i)
                {
                    reader.beginSample (writer);
                    writer.process (input (writer.framesWritten()), qorv, beatClock, clockRuns);
                    if (clockRuns)
                        beatClock += 1.0 / beat120;
                }
                done += n;
            }
            writer.publishCurrentBar();
        }

        void writeRamp (std::int64_t frames)
        {
            write (frames, rampFrame);
        }
    };

    std::int16_t storedAfterOneFrame (float in, float qorv, float regen, float qorvGain)
    {
        Memory m;
        m.regen = regen;
        m.qorvGain = qorvGain;
        m.write (1, [in] (std::int64_t) { return StereoFrame { in, -in }; }, { qorv, -qorv });
        EXPECT_EQ (m.store->right[0], (std::int16_t) -m.store->left[0]);
        return m.store->left[0];
    }
} // namespace

TEST (MemoryStore, HoldsOneHundredEightySecondsButAtLeast1024Frames)
{
    const struct { double rate; int frames; } cases[] {
        { 5.0, 1024 }, { 1.0, 1024 }, { 0.0, 1024 }, { 2048.0, 368640 }, { 44100.0, 7938000 }, { 48000.0, 8640000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MemoryStore::capacityFor (c.rate), c.frames) << c.rate;

    const auto store = MemoryStore::make (rate);
    EXPECT_EQ (store->capacity, 368640);
    EXPECT_EQ (store->left.size(), (size_t) 368640);
    EXPECT_EQ (store->right.size(), (size_t) 368640);
    EXPECT_EQ (store->totalWritten.load(), 0);
    EXPECT_EQ (store->barStart[0].load(), -1);
    EXPECT_EQ (store->barStart[1023].load(), -1);
    EXPECT_EQ (store->currentBar.load(), 0);
    EXPECT_NE (MemoryStore::make (rate)->serial, store->serial);
}

TEST (MemoryWriter, StoresSixteenBitSamplesAndSoftClipsOnlyWhatRegenFeedsBack)
{
    const auto clipped = (std::int16_t) std::nearbyint (softClip (1.0f, 0.9f, 0.3f) * 16384.0f);
    const struct { float in, qorv, regen, qorvGain; std::int16_t stored; } cases[] {
        { 1.5f, 0.0f, 0.0f, 1.0f, 24576 },              // no REGEN: no soft clip
        { 3.0f, 0.0f, 0.0f, 1.0f, 32767 },              // beyond +-2 clamps
        { -3.0f, 0.0f, 0.0f, 1.0f, -32767 },
        { 0.5f, 1.0f, 0.5f, 1.0f, clipped },            // 0.5 + 1.0 x 0.5 soft clipped
        { 1.5f, 1.0f, 1.2f, 0.0f, 24576 },              // the qorv switch off stops REGEN
        { 0.5f / 16384.0f, 0.0f, 0.0f, 1.0f, 0 },       // halves round to even
        { 1.5f / 16384.0f, 0.0f, 0.0f, 1.0f, 2 },
        { 2.5f / 16384.0f, 0.0f, 0.0f, 1.0f, 2 },
        { -1.5f / 16384.0f, 0.0f, 0.0f, 1.0f, -2 },
        { std::nanf (""), 0.0f, 0.0f, 1.0f, 0 },
        { 5.0f, 5.0f, 1.2f, 1.0f, (std::int16_t) std::nearbyint (softClip (11.0f, 0.9f, 0.3f) * 16384.0f) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (storedAfterOneFrame (c.in, c.qorv, c.regen, c.qorvGain), c.stored) << c.in << " " << c.regen;

    // The feedback clip never lets more than 1.2 into the memory.
    EXPECT_LE (storedAfterOneFrame (1.0e30f, 1.0e30f, 1.2f, 1.0f), (std::int16_t) std::ceil (1.2 * 16384.0));
}

TEST (MemoryWriter, DatesEachSongBarFromTheBeatClock)
{
    Memory m;
    m.writeRamp (5000); // host stopped: no bar
    EXPECT_EQ (m.writer.lastBar(), -1);
    EXPECT_EQ (m.store->currentBar.load(), 0);

    // The host starts at beat 6, halfway through bar 1: the bar began two beats before.
    m.clockRuns = true;
    m.beatClock = 6.0;
    m.writeRamp (1);
    EXPECT_EQ (m.store->barStart[1].load(), 5000 - 2 * 1024);
    EXPECT_EQ (m.store->barStart[0].load(), -1);
    EXPECT_EQ (m.store->currentBar.load(), 2);

    m.writeRamp (2048 + 4096);
    EXPECT_EQ (m.store->barStart[2].load(), 5000 + 2048);
    EXPECT_EQ (m.store->barStart[3].load(), 5000 + 2048 + 4096);
    EXPECT_EQ (m.store->currentBar.load(), 4);

    // Stopped again: no further bar starts, and no bar is being written.
    m.clockRuns = false;
    m.writeRamp (10000);
    EXPECT_EQ (m.writer.lastBar(), -1);
    EXPECT_EQ (m.store->currentBar.load(), 0);
    EXPECT_EQ (m.store->barStart[4].load(), -1);

    // Bars past 1023 get no start, but they are still the bar being written.
    m.clockRuns = true;
    m.beatClock = 1023.5 * 4.0;
    m.writeRamp (4096);
    EXPECT_GE (m.store->barStart[1023].load(), 0);
    EXPECT_EQ (m.writer.lastBar(), 1024);
    EXPECT_EQ (m.store->currentBar.load(), 1025);

    // A clock before the song (a count-in) records nothing.
    m.beatClock = -8.0;
    m.writeRamp (2);
    EXPECT_EQ (m.writer.lastBar(), -2);
    EXPECT_EQ (m.store->currentBar.load(), 0);
}

TEST (MemoryWriter, OverviewKeepsThePeakOfEachBinWithTheFirstFrameOfTheNext)
{
    // At 100 Hz the ring holds 18000 frames: ten frames per bin.
    auto store = MemoryStore::make (100.0);
    MemoryWriter writer;
    writer.prepare (store.get());
    writer.setSettings ({ 0.0f, 1.0f, false, 50.0 });

    auto level = [] (int k) -> float
    {
        switch (k)
        {
            case 30: return 0.9f;    // first frame of bin 3: closes bin 2
            case 45: return -0.7f;   // bin 4
            case 61: return 1.0e-5f; // below one step of the 16-bit ring: the overview still shows it
            case 60: case 62: case 63: case 64: case 65: case 66: case 67: case 68: case 69: case 70: return 0.0f;
            case 83: return 5.0f;    // beyond what the ring holds
            default: return 0.01f;
        }
    };
    for (int k = 0; k < 18000 + 11; ++k)
        writer.process ({ level (k % 18000), 0.0f }, {}, 0.0, false);

    EXPECT_FLOAT_EQ (store->overview[1].load(), 0.01f);
    EXPECT_FLOAT_EQ (store->overview[2].load(), 0.9f);
    EXPECT_FLOAT_EQ (store->overview[3].load(), 0.01f);
    EXPECT_FLOAT_EQ (store->overview[4].load(), 0.7f);
    EXPECT_FLOAT_EQ (store->overview[5].load(), 0.01f);
    EXPECT_FLOAT_EQ (store->overview[6].load(), 1.0e-5f);
    EXPECT_FLOAT_EQ (store->overview[8].load(), 32767.0f / 16384.0f);
    EXPECT_FLOAT_EQ (store->overview[1799].load(), 0.01f); // closed when the writer wrapped to bin 0
    EXPECT_EQ (store->left[61], 0);

    // The second lap refreshes bin 0 from its own frames.
    EXPECT_FLOAT_EQ (store->overview[0].load(), 0.01f);
}

TEST (MemoryWriter, OverviewBinsFollowTheRingWhereBinsAreUnevenOrSkipped)
{
    // Rings that 1800 bins do not divide: bins of 10 or 11 frames (101 Hz), and fewer frames than
    // bins (7 Hz, 1260 frames: some bins hold no frame). Over two laps of changing levels every
    // bin must show the peak of its frames and of the first frame of the next, as worked out
    // here frame by frame from each frame's bin.
    for (const double ringRate : { 101.0, 7.0 })
    {
        auto store = MemoryStore::make (ringRate);
        const auto capacity = (std::int64_t) store->capacity;
        constexpr std::int64_t bins = MemoryStore::numOverviewBins;
        MemoryWriter writer;
        writer.prepare (store.get());
        writer.setSettings ({ 0.0f, 1.0f, false, 50.0 });

        std::vector<float> expected ((size_t) bins, 0.0f);
        std::int64_t openBin = 0;
        float peak = 0.0f;
        for (std::int64_t k = 0; k < 2 * capacity + 1; ++k)
        {
            const float level = (float) ((k * 7919) % 1000) / 2048.0f;
            writer.process ({ level, 0.0f }, {}, 0.0, false);

            peak = std::max (peak, level);
            const auto bin = (k % capacity) * bins / capacity;
            if (bin != openBin)
            {
                expected[(size_t) openBin] = peak;
                openBin = bin;
                peak = 0.0f;
            }
        }

        for (std::int64_t b = 0; b < bins; ++b)
            EXPECT_EQ (store->overview[b].load(), expected[(size_t) b]) << ringRate << " Hz, bin " << b;
    }
}

TEST (MemoryWriter, CaptureHoldsTheMemoryStillAndTheWriterResumesWhereItStopped)
{
    Memory m;
    m.clockRuns = true;
    m.writeRamp (3000);
    const auto ring = m.store->left;
    const auto overview = m.store->overview[5].load();
    const auto index = m.writer.writeIndex();

    m.capture = true;
    m.write (20000, [] (std::int64_t) { return StereoFrame { 1.5f, 1.5f }; });
    EXPECT_EQ (m.store->totalWritten.load(), 3000);
    EXPECT_EQ (m.writer.writeIndex(), index);
    EXPECT_EQ (m.reader.now(), 3000);
    EXPECT_EQ (m.reader.nowIndex(), (double) index);
    EXPECT_EQ (m.store->left, ring);
    EXPECT_EQ (m.store->barStart[2].load(), -1);
    EXPECT_EQ (m.store->overview[5].load(), overview);

    m.capture = false;
    m.write (1, [] (std::int64_t) { return StereoFrame { 1.5f, 1.5f }; });
    EXPECT_EQ (m.store->left[(size_t) index], 24576);
    EXPECT_EQ (m.store->totalWritten.load(), 3001);
}

TEST (MemoryStore, CubicReadWrapsAroundTheEndOfTheRing)
{
    auto store = MemoryStore::make (rate);
    const int cap = store->capacity;
    // A ramp whose frames 0..7 sit at ring indices cap-4 .. cap-1, 0 .. 3.
    for (int m = 0; m < 8; ++m)
        store->left[(size_t) ((cap - 4 + m) % cap)] = (std::int16_t) (100 * m);

    const struct { double position; float value; } cases[] {
        { cap - 2.0, 200.0f }, { cap - 1.5, 250.0f }, { cap - 1.0, 300.0f },
        { cap - 0.5, 350.0f }, { cap - 0.25, 375.0f }, { 0.5, 450.0f }, { 1.5, 550.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (store->readCubic (c.position).left * 16384.0f, c.value, 1.0e-3f) << c.position;

    for (std::int64_t frame : { (std::int64_t) cap - 1, (std::int64_t) 2 * cap - 1, (std::int64_t) -1 })
        EXPECT_NEAR (store->readCubicAt (frame, 0.5f).left * 16384.0f, 350.0f, 1.0e-3f) << frame;
}

TEST (MemoryReader, ReadsOnlyFramesStillInTheMemory)
{
    Memory m;
    const auto cap = m.store->capacity;
    m.writeRamp (cap + 5000);
    m.reader.chooseMemory (m.from, rate, false, m.writer);
    m.reader.beginSample (m.writer);
    const auto now = m.reader.now();
    EXPECT_EQ (now, cap + 5000);
    EXPECT_EQ (m.reader.oldestReadable(), now - cap);
    EXPECT_EQ (m.reader.newestReadable(), now - 1);

    const auto frameRead = [&] (double frame) { return m.reader.read (frame).left * 16384.0f; };
    EXPECT_NEAR (frameRead ((double) now - cap + 1), (float) ((now - cap + 1) % 32749), 1.0e-3);
    EXPECT_NEAR (frameRead ((double) now - cap + 1.5), (float) ((now - cap + 1) % 32749) + 0.5f, 1.0e-3);
    EXPECT_NEAR (frameRead ((double) now - 2.5), (float) ((now - 3) % 32749) + 0.5f, 1.0e-3);
    EXPECT_EQ (frameRead ((double) now - 1.5), 0.0f);      // its last neighbour is not written yet
    EXPECT_EQ (frameRead ((double) now - cap + 0.5), 0.0f); // its first neighbour is overwritten
    EXPECT_EQ (frameRead (std::nan ("")), 0.0f);
}

TEST (MemoryReader, ReadsAnotherMemoryAndFreezesItsNowUnderCapture)
{
    Memory m;
    m.writeRamp (1000);
    Memory second, third;
    second.writeRamp (50000);
    third.writeRamp (70000);

    const auto chunk = [&]
    {
        m.reader.chooseMemory (m.from, rate, m.capture, m.writer);
        m.reader.beginSample (m.writer);
    };

    // FROM naming the own memory is no FROM at all.
    m.from = m.store.get();
    chunk();
    EXPECT_FALSE (m.reader.readingOther());
    EXPECT_EQ (m.reader.now(), 1000);

    // Another memory: its "now" follows its writer chunk by chunk.
    m.from = second.store.get();
    chunk();
    EXPECT_TRUE (m.reader.readingOther());
    EXPECT_EQ (m.reader.store(), second.store.get());
    EXPECT_EQ (m.reader.now(), 50000);
    EXPECT_EQ (m.reader.nowIndex(), 50000.0);
    EXPECT_EQ (m.reader.frameShift(), 50000 - 1000);
    EXPECT_EQ (m.reader.newestReadable(), 49999);
    EXPECT_EQ (m.reader.oldestReadable(), 50000 + 4 * 32 - second.store->capacity);

    // CAPTURE freezes it at the count of the first captured chunk, while its writer goes on.
    m.capture = true;
    second.writeRamp (100);
    chunk();
    EXPECT_EQ (m.reader.now(), 50100);
    EXPECT_EQ (m.reader.frozenCount(), 50100);
    second.writeRamp (300);
    chunk();
    EXPECT_EQ (m.reader.now(), 50100);
    EXPECT_EQ (m.reader.newestReadable(), 50399);
    EXPECT_EQ (m.reader.frameShift(), 0);

    // Another FROM under CAPTURE freezes at that one's count.
    m.from = third.store.get();
    chunk();
    EXPECT_EQ (m.reader.now(), 70000);
    third.writeRamp (64);
    chunk();
    EXPECT_EQ (m.reader.now(), 70000);

    // Released, it follows again.
    m.capture = false;
    chunk();
    EXPECT_EQ (m.reader.now(), 70064);
    EXPECT_EQ (m.reader.frozenCount(), -1);

    // A memory recorded at another rate is not read.
    auto foreign = MemoryStore::make (rate + 1.0);
    m.from = foreign.get();
    chunk();
    EXPECT_FALSE (m.reader.readingOther());
    EXPECT_EQ (m.reader.store(), m.store.get());
    auto close = MemoryStore::make (rate + 0.5);
    m.from = close.get();
    chunk();
    EXPECT_TRUE (m.reader.readingOther());
}

TEST (MemoryWriter, ARunWritesWhatItsFramesOneByOneWrite)
{
    // An 18000-frame ring of 10-frame overview bins wraps twice; the runs cross bar lines, stop
    // and restart the clock, hold under CAPTURE and splice after it, with and without REGEN.
    const auto byFrame = MemoryStore::make (100.0);
    const auto byRun = MemoryStore::make (100.0);
    MemoryWriter one, run;
    one.prepare (byFrame.get());
    run.prepare (byRun.get());

    std::uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const auto sample = [&next] { return (float) ((int) (next() % 4001) - 2000) / 1000.0f; };

    double clock = -3.0;
    for (int chunk = 0; chunk < 2400; ++chunk)
    {
        WriterSettings settings;
        settings.regen = chunk % 3 == 0 ? 0.0f : 0.8f;
        settings.capture = chunk % 37 > 33;
        settings.samplesPerBeat = 7.0;
        one.setSettings (settings);
        run.setSettings (settings);

        const int count = 1 + (int) (next() % 32);
        const bool runs = chunk % 11 != 5;
        const double perSample = 1.0 / settings.samplesPerBeat;
        float inL[32], inR[32], qorvL[32], qorvR[32];
        for (int i = 0; i < count; ++i)
        {
            inL[i] = sample();
            inR[i] = sample();
            qorvL[i] = sample();
            qorvR[i] = sample();
            one.process ({ inL[i], inR[i] }, { qorvL[i], qorvR[i] }, clock + (runs ? i * perSample : 0.0), runs);
        }
        // In two runs, as the engine writes a chunk around the reads of the memory qorv.
        const int split = (int) (next() % (unsigned) (count + 1));
        run.process (inL, inR, qorvL, qorvR, 0, split, clock, perSample, runs);
        run.process (inL, inR, qorvL, qorvR, split, count, clock, perSample, runs);
        if (runs)
            clock += count * perSample;

        ASSERT_EQ (run.framesWritten(), one.framesWritten()) << chunk;
        ASSERT_EQ (run.writeIndex(), one.writeIndex()) << chunk;
        ASSERT_EQ (run.currentBar(), one.currentBar()) << chunk;
        ASSERT_EQ (byRun->totalWritten.load(), byFrame->totalWritten.load()) << chunk;
    }
    EXPECT_EQ (byRun->left, byFrame->left);
    EXPECT_EQ (byRun->right, byFrame->right);
    for (int b = 0; b < MemoryStore::numBarStarts; ++b)
        ASSERT_EQ (byRun->barStart[b].load(), byFrame->barStart[b].load()) << b;
    for (int b = 0; b < MemoryStore::numOverviewBins; ++b)
        ASSERT_EQ (byRun->overview[b].load(), byFrame->overview[b].load()) << b;
}

TEST (MemoryWriter, InputAsItStandsIsWrittenTheSameAtEveryWidth)
{
    // Without REGEN and with silence from the memory qorv a run writes its input a batch at a
    // time: NaN, infinities, denormals, values beyond the ring's range and halves of a step must
    // come out as the frame-by-frame writer stores them, in the ring and in the overview's peaks,
    // at every width. Now and then the memory qorv sounds, and the run goes frame by frame until
    // the high-pass has settled again; its -0 is silence.
    // Values beyond the ring's range come in a stretch of their own, so that elsewhere the
    // overview's peaks are the frames' own.
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float special[] { std::numeric_limits<float>::quiet_NaN(), 1.0e-40f, -1.0e-40f, -0.0f, 0.5f / 16384.0f,
                            1.5f / 16384.0f, -2.5f / 16384.0f };
    const float beyond[] { inf, -inf, 3.0f, -3.0f, 1.9999f, -2.5f, 32766.5f / 16384.0f, -32767.5f / 16384.0f };
    std::vector<simd::Width> widths { simd::Width::plain, simd::Width::four };
    if (simd::widestBuilt() == simd::Width::eight)
        widths.push_back (simd::Width::eight);

    const auto reference = MemoryStore::make (rate);
    MemoryWriter one;
    one.prepare (reference.get());
    for (const auto width : widths)
    {
        SCOPED_TRACE (::testing::Message() << (int) width << " lanes");
        simd::setWidest (width);
        const auto store = MemoryStore::make (rate);
        MemoryWriter run;
        run.prepare (store.get());
        one.reset();

        std::uint32_t seed = 777;
        const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        bool far = false;
        const auto sample = [&] {
            const auto r = next();
            if (r % 5 == 0)
                return far && r % 2 == 0 ? beyond[(r / 10) % std::size (beyond)] : special[(r / 5) % std::size (special)];
            return (float) ((int) (r % 40001) - 20000) / 16384.0f;
        };
        double clock = 0.0;
        const double perSample = 1.0 / beat120;
        for (int chunk = 0; chunk < 3000; ++chunk)
        {
            WriterSettings settings;
            settings.samplesPerBeat = beat120;
            one.setSettings (settings);
            run.setSettings (settings);
            const int count = 1 + (int) (next() % 64);
            far = chunk >= 400 && chunk < 430;
            float inL[64], inR[64], qorvL[64] {}, qorvR[64] {};
            for (int i = 0; i < count; ++i)
            {
                inL[i] = sample();
                inR[i] = sample();
                if (chunk % 700 == 350 && i == 0)
                    (chunk % 1400 == 350 ? qorvL : qorvR)[i] = 0.25f;
                else if (next() % 50 == 0)
                    (next() % 2 == 0 ? qorvL : qorvR)[i] = -0.0f;
                one.process ({ inL[i], inR[i] }, { qorvL[i], qorvR[i] }, clock + i * perSample, true);
            }
            run.process (inL, inR, qorvL, qorvR, 0, count, clock, perSample, true);
            clock += count * perSample;
        }
        ASSERT_EQ (run.framesWritten(), one.framesWritten());
        EXPECT_EQ (store->left, reference->left);
        EXPECT_EQ (store->right, reference->right);
        for (int b = 0; b < MemoryStore::numOverviewBins; ++b)
        {
            const float a = store->overview[b].load(), e = reference->overview[b].load();
            ASSERT_EQ (0, std::memcmp (&a, &e, sizeof a)) << "overview bin " << b;
        }
    }
    simd::setWidest (simd::Width::eight);
}
