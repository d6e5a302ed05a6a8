#include "engine/echo/EchoUnit.h"

#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/SafeInput.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Width.h"
#include "engine/echo/Kinds.h"
#include "engine/echo/InputFrames.h"
#include "engine/echo/ReverseWindows.h"

#include <algorithm>
#include <cmath>

// ECHO's sample loop, per kind and width. run() goes through a chunk a piece at a time: the input
// taken in, then sample by sample the read (the wow, or REVERSE's windows), the feedback path
// through the filters and the saturator and the write back into the lines, then the output.

namespace qorv::kyt
{

using namespace echo;

/** One run's working state, and the stages of the signal flow that work on it. The state is
    copied out of the unit at the start of the run and back at its end: the lines and the outputs
    are floats, and the compiler would otherwise store and reload every float member of the unit
    around each write to them. run() keeps this object on its stack and every stage is forced
    inline into it, so the compiler holds the members in registers across the whole loop, as it
    would plain locals. */
template <EchoKind kind, int W>
class EchoUnit::SampleLoop
{
public:
    using Frame = simd::Stereo<W>;
    using Pairs = simd::Pairs<W>;
    using Windows = ReverseWindows<W>;

    static constexpr bool bucket = kind == EchoKind::bucket;
    static constexpr bool reverse = kind == EchoKind::reverse;
    // DIGITAL has no wow and REVERSE reads its windows without it; their wow phases stand still,
    // which nobody hears: a change of kind clears them.
    static constexpr bool wobbles = kind == EchoKind::tape || bucket;

    /** A piece of samples and its buffers on run()'s stack, aligned to 16 bytes. */
    struct Piece
    {
        int n;
        float* safeLeft;    // the input made safe, n samples
        float* safeRight;
        float* inputFrames; // with the input settled: the input part of what each sample writes
        float* heardFrames; // what each sample gives to the output before the level, as frames
    };

    QORV_SIMD_INLINE explicit SampleLoop (EchoUnit& owner) noexcept
        : unit (owner),
          wowSlowSamples (slowWowSeconds * owner.sampleRate * (double) owner.wowDepth),
          wowFastSamples (fastWowSeconds * owner.sampleRate * (double) owner.wowDepth),
          wows (wobbles && owner.wowDepth > 0.0f),
          wowTurns (pairOf<W> (owner.slowTurn, owner.fastTurn)),
          slowStep (owner.slowIncrement), fastStep (owner.fastIncrement),
          maxDelay ((double) (owner.lines.length() - 8)),
          target (owner.targetTime), glide (owner.glideCoef),
          toneStep (1.0f - owner.tonePole), highPassStep (1.0f - owner.highPassPole),
          feedbackGlide (owner.feedback), driveGain (owner.drive),
          clips (kind == EchoKind::digital && owner.hardClip),
          pingPongNow (owner.pingPong),
          feeding (owner.ringOut.takesInput),
          // The fades only ever finish within a run: one that is not running at its start does not run.
          writeFading (owner.ringOut.inputFading()),
          routingFading (owner.pingPong ? ! owner.pingPongFade.isUp() : ! owner.pingPongFade.isDown()),
          inputSettled (! writeFading && ! routingFading),
          line (owner.lines.beginRun()),
          wowSines (owner.wowSines.template atWidth<W>()),
          phaseSlow (owner.wowPhaseSlow), phaseFast (owner.wowPhaseFast),
          time (owner.currentTime),
          phase (owner.reversePhase), window (owner.reverseWindow), step (owner.reverseStep),
          tone (Frame::of (owner.toneLeft, owner.toneRight)),
          tone2 (Frame::of (owner.toneLeft2, owner.toneRight2)),
          lowForHighPass (Frame::of (owner.highPassLeft, owner.highPassRight))
    {
        // Without wow the oscillators' sines stand still: they are taken afresh when it comes back.
        if (! wows)
            wowSines.anchorNext();
    }

    /** The feedback's glide across the run's count samples, when it moves: sample k of the run
        takes the share (k + 1) / count of the way, the last the chunk's value itself. */
    QORV_SIMD_INLINE void glideFeedbackOver (int count) noexcept
    {
        feedbackMoving = ! (feedbackGlide.from == feedbackGlide.to);
        feedbackProgress.begin (count);
    }

    /** Hands the running state back to the unit at the end of the run. */
    QORV_SIMD_INLINE void giveBack() noexcept
    {
        unit.feedback.from = unit.feedback.to; // arrived: a further run on the same settings holds it
        unit.lines.endRun (line);
        unit.currentTime = time;
        unit.wowSines = wowSines.template atWidth<1>();
        unit.wowPhaseSlow = phaseSlow;
        unit.wowPhaseFast = phaseFast;
        unit.reversePhase = phase;
        unit.reverseWindow = window;
        unit.reverseStep = step;
        unit.toneLeft = tone.left();
        unit.toneRight = tone.right();
        unit.toneLeft2 = tone2.left();
        unit.toneRight2 = tone2.right();
        unit.highPassLeft = lowForHighPass.left();
        unit.highPassRight = lowForHighPass.right();
    }

    // ---- The piece: its input, then its samples (RingingUnit gives out what they make heard).

    /** The piece's input made safe before its first sample, a batch at a time outside the sample
        loop (null: silence). With the input at full level and the routing still, what each sample
        writes before its feedback is known for the whole piece: it is built here too. */
    QORV_SIMD_INLINE void takeInput (const Piece& piece, const float* inLeft, const float* inRight) noexcept
    {
        safeInputs<W> (inLeft, piece.safeLeft, piece.n);
        safeInputs<W> (inRight, piece.safeRight, piece.n);
        if (inputSettled)
            takeInputFrames<W> (piece.safeLeft, piece.safeRight, pingPongNow, piece.inputFrames, piece.n);
    }

    /** A time that has reached its target stays on it (each glide step adds 0), and so does the
        REVERSE window: neither is worked out again for the piece. */
    QORV_SIMD_INLINE void startPiece() noexcept
    {
        gliding = ! (time == target);
        if constexpr (reverse)
            if (! gliding)
                windowFromTime();
    }

    // ---- One sample, in the order of the signal flow.

    /** Sample k of the piece: the time's glide, the read, the feedback path, the write back into
        the lines and what is heard. */
    QORV_SIMD_INLINE void runSample (const Piece& piece, int k) noexcept
    {
        if (gliding)
            time = follow (time, target, glide);

        // Read before this sample's write: with delay >= 2 the newest point is at most the slot
        // about to be written, with weight 0 there.
        Frame tap;
        if constexpr (reverse)
            tap = readWindows();
        else
            tap = readWowed();

        const Frame h = filterFeedback (tap);
        // BUCKET is heard after its filters, as its line sounds; the others as the line gives it.
        Frame heard = tap;
        if constexpr (bucket)
            heard = flushTinyEach (h, recirculationFloor);

        if (feedbackMoving)
            stepFeedback();
        const Frame fed = saturate (feedbackGain * h);
        if (inputSettled)
            write (settledWrite (Frame::load (piece.inputFrames + 2 * k), fed));
        else
            write (fadingWrite (fed, piece.safeLeft[k], piece.safeRight[k]));

        heard.store (piece.heardFrames + 2 * k);
    }

    /** TAPE, DIGITAL, BUCKET: one read at the gliding time, swung by the wow. */
    QORV_SIMD_INLINE Frame readWowed() noexcept
    {
        double delay = time;
        if constexpr (wobbles)
        {
            const double slow = phaseSlow, fast = phaseFast;
            phaseSlow = wrapOnce (phaseSlow + slowStep);
            phaseFast = wrapOnce (phaseFast + fastStep);
            if (wows)
                delay += wowSwing (slow, fast);
        }
        delay = std::clamp (delay, minDelay, maxDelay);
        return flushTinyEach (line.readCubic<W> (delay), recirculationFloor);
    }

    /** wowSlowSamples sin (2 pi slow) + wowFastSamples sin (2 pi fast): how far the wow moves the
        read now, in samples, from two oscillators at the phases slow and fast. Their sines turn on
        by a fixed rotation each sample (much cheaper than std::sin) and keep themselves exact. */
    QORV_SIMD_INLINE double wowSwing (double slow, double fast) noexcept
    {
        wowSines.step (wowTurns, [&]() noexcept { return Pairs::of (twoPi * slow, twoPi * fast); });
        return wowSlowSamples * simd::low (wowSines.sine()) + wowFastSamples * simd::high (wowSines.sine());
    }

    /** REVERSE: the two windows half a cycle apart read and crossfaded. The distance grows by two
        samples while the write position grows by one, so each plays the line backwards at normal
        speed. The window moves only while the time glides. */
    QORV_SIMD_INLINE Frame readWindows() noexcept
    {
        if (gliding)
            windowFromTime();
        const auto windows = Windows::at (phase, window, minDelay, maxDelay);
        Frame first, second;
        line.readCubicTwice<W> (windows.distance, first, second);
        const Frame tap = windows.mix (first, second, recirculationFloor);
        phase = wrapOnce (phase + step);
        return tap;
    }

    /** The REVERSE window follows the time, never below its shortest; its step is worked out again
        only when it moves (a division). */
    QORV_SIMD_INLINE void windowFromTime() noexcept
    {
        const double w = std::max (time, reverseMinWindow);
        if (w != window)
        {
            window = w;
            step = 1.0 / w;
        }
    }

    /** The losses in the loop: the tone low-pass (two poles in BUCKET, for its darker repeats) and
        the high-pass that keeps the repeats from piling up low end. Returns the high-passed frame. */
    QORV_SIMD_INLINE Frame filterFeedback (Frame tap) noexcept
    {
        tone = flushTinyEach (followEach (tone, tap, toneStep), recirculationFloor);
        Frame filtered = tone;
        if constexpr (bucket)
        {
            tone2 = flushTinyEach (followEach (tone2, filtered, toneStep), recirculationFloor);
            filtered = tone2;
        }
        lowForHighPass = flushTinyEach (followEach (lowForHighPass, filtered, highPassStep), recirculationFloor);
        return filtered - lowForHighPass;
    }

    /** The feedback gain on its way across the run, landing on the chunk's value at its last sample. */
    QORV_SIMD_INLINE void stepFeedback() noexcept
    {
        const float progress = feedbackProgress.next();
        const bool last = feedbackProgress.sample >= feedbackProgress.length;
        feedbackGain = last ? feedbackGlide.to : feedbackGlide.at (progress);
        feedbackMoving = ! last;
    }

    /** The feedback y (gain times the filtered read) through the saturator: a rational tanh that
        reaches exactly 1 at z = 3, so each feedback sample stays within 1 / drive. DIGITAL clips
        instead while its feedback is at most 1. */
    QORV_SIMD_INLINE Frame saturate (Frame y) const noexcept
    {
        return clips ? clampEach (y, -2.0f, 2.0f) : padeTanhEach (y * driveGain) / Frame::all (driveGain);
    }

    /** What a sample writes with the input settled: its input frame plus the feedback, crossed to
        the other line with ping-pong. */
    QORV_SIMD_INLINE Frame settledWrite (Frame input, Frame fed) const noexcept
    {
        return input + (pingPongNow ? crossed (fed) : fed);
    }

    /** What a sample writes while the input or the routing fades. After restart() or when fed
        again the input fades in, unfed it fades out; a change of ping-pong crossfades the routing. */
    QORV_SIMD_INLINE Frame fadingWrite (Frame fed, float safeLeft, float safeRight) noexcept
    {
        auto& pingPongFade = unit.pingPongFade;
        const float inGain = ! writeFading || (feeding && unit.ringOut.input.isUp()) ? 1.0f : unit.ringOut.inputGain();
        const float inL = inGain * safeLeft;
        const float inR = inGain * safeRight;
        if (! routingFading)
        {
            // Ping-pong: (inL + inR) / 2 + the right feedback into the left line, the left feedback
            // into the right one (0 + it, which the flush in write() makes the same bits as it).
            return pingPongNow ? Frame::of ((inL + inR) * 0.5f, 0.0f) + crossed (fed) : Frame::of (inL, inR) + fed;
        }
        // Straight: each line takes its own input and feedback. Ping-pong: the input enters the
        // left line only and each line's feedback the other line, so the repeats alternate sides.
        const float fbLeft = fed.left(), fbRight = fed.right();
        const float straightLeft = inL + fbLeft, straightRight = inR + fbRight;
        const float pingLeft = (inL + inR) * 0.5f + fbRight, pingRight = fbLeft;
        float writeLeft = pingPongNow ? pingLeft : straightLeft;
        float writeRight = pingPongNow ? pingRight : straightRight;
        if (pingPongNow ? ! pingPongFade.isUp() : ! pingPongFade.isDown())
        {
            const float share = pingPongFade.next (pingPongNow);
            writeLeft = straightLeft + share * (pingLeft - straightLeft);
            writeRight = straightRight + share * (pingRight - straightRight);
        }
        return Frame::of (writeLeft, writeRight);
    }

    /** The write back into the lines, flushed of what is tiny, and on to the next slot. */
    QORV_SIMD_INLINE void write (Frame written) noexcept
    {
        line.write (flushTinyEach (written, recirculationFloor));
        line.advance();
    }

private:
    EchoUnit& unit; // the input's and the routing's fades, and the state handed back at the end

    // Fixed for the run.
    const double wowSlowSamples, wowFastSamples; // each oscillator's swing of the read, in samples
    const bool wows;
    const Rotor<typename Pairs::Type> wowTurns; // each oscillator's turn per sample (slow, fast)
    const double slowStep, fastStep;             // each oscillator's phase step per sample
    const double maxDelay;
    const double target, glide; // the time's target and its one-pole step
    const float toneStep, highPassStep;
    const ChunkGlide feedbackGlide;
    const float driveGain;
    const bool clips, pingPongNow;
    const bool feeding;
    const bool writeFading, routingFading;
    const bool inputSettled; // input at full level and the routing still

    // Running.
    StereoDelayLine::Run line;
    AnchoredRotor<typename Pairs::Type, wowAnchorSamples> wowSines; // (slow, fast) at the phases of the last read
    double phaseSlow, phaseFast;
    double time; // the delay in samples, on its glide to target
    double phase, window, step; // REVERSE's windows
    Frame tone, tone2, lowForHighPass;
    bool gliding = false; // in this piece
    float feedbackGain = feedbackGlide.from; // held where the glide does not move
    bool feedbackMoving = false;
    ChunkProgress feedbackProgress;
};

template <EchoKind kind, int W>
void EchoUnit::run (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                    int count) noexcept
{
    using Loop = SampleLoop<kind, W>;
    Loop loop (*this);
    loop.glideFeedbackOver (count);

    for (int start = 0; start < count; start += pieceSamples)
    {
        // The piece's input is all read before any output is added, as the engine's in-place run needs.
        const int n = std::min (pieceSamples, count - start);
        alignas (16) float safeLeft[pieceSamples], safeRight[pieceSamples];
        alignas (16) float heardFrames[2 * pieceSamples];
        alignas (16) float inputFrames[2 * pieceSamples];
        const typename Loop::Piece piece { n, safeLeft, safeRight, inputFrames, heardFrames };

        loop.takeInput (piece, inLeft == nullptr ? nullptr : inLeft + start, inRight == nullptr ? nullptr : inRight + start);
        loop.startPiece();
        // Sample by sample: each reads what the ones before it may just have written.
        for (int k = 0; k < n; ++k)
            loop.runSample (piece, k);

        giveOut<W> (HeardFrames { heardFrames }, outLeft + start, outRight + start, n);
    }
    loop.giveBack();
}

void EchoUnit::runKindInUse (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept
{
    simd::atWidth (simd::widest(), [&] (auto picked) noexcept
    {
        constexpr int W = simd::inlineLanes<decltype (picked)::value>;
        switch ((EchoKind) kindInUse())
        {
            case EchoKind::tape: run<EchoKind::tape, W> (inLeft, inRight, outLeft, outRight, count); break;
            case EchoKind::digital: run<EchoKind::digital, W> (inLeft, inRight, outLeft, outRight, count); break;
            case EchoKind::bucket: run<EchoKind::bucket, W> (inLeft, inRight, outLeft, outRight, count); break;
            case EchoKind::reverse: run<EchoKind::reverse, W> (inLeft, inRight, outLeft, outRight, count); break;
        }
    });
}

} // namespace qorv::kyt
