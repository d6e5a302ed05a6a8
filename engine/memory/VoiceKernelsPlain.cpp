// The voice kernels a voice at a time, in plain floats and doubles: the reference width, and the
// one a build without SIMD plays.

#include "engine/memory/SteadyRun.h"

namespace qorv::kyt::voiceKernels
{

namespace
{
    struct PlainLanes
    {
        static constexpr int quadsPerGroup = 1;
        static constexpr int lanesPerQuad = 1;
        using Floats = float;
        using Ints = std::int32_t;
        using Lift = double;
        struct Frames
        {
            float left[4];
            float right[4];
        };
        // The four lanes of the sums.
        struct Sums
        {
            float left[4];
            float right[4];
        };

        static float splat (float x) noexcept { return x; }
        static float keepInRegister (float x) noexcept { return x; }
        static double splatLift (double x) noexcept { return x; }
        static double lower (double lift) noexcept { return lift - 1.0; }
        static float load (const float* field, int a, int) noexcept { return field[a]; }
        static void store (float* field, int a, int, float x) noexcept { field[a] = x; }
        static float pick (float x, const float* anchors, std::uint32_t anchored, int a, int) noexcept
        {
            return (anchored >> a & 1u) != 0 ? anchors[a] : x;
        }

        static void advance (double* position, const double* step, int a, int, double lift, std::int32_t& whole,
                             float& fraction) noexcept
        {
            const double p = position[a];
            const double lifted = p + lift;
            whole = (std::int32_t) lifted; // a steady voice's lifted frame is a positive int32
            fraction = (float) (lifted - (double) whole);
            position[a] = p + step[a];
        }

        static std::int32_t ringIndex (std::int32_t whole, const std::int32_t* ringOffset, int a, int, int sample) noexcept
        {
            return whole + (ringOffset[a] + sample);
        }

        static Frames frames (const std::int16_t* ringLeft, const std::int16_t* ringRight, std::int32_t index) noexcept
        {
            Frames f;
            for (int k = 0; k < 4; ++k)
            {
                f.left[k] = (float) ringLeft[index - 1 + k];
                f.right[k] = (float) ringRight[index - 1 + k];
            }
            return f;
        }

        static Sums zeroSums() noexcept { return {}; }
        static void addInto (Sums& sums, float partL, float partR, int lane, bool) noexcept
        {
            sums.left[lane] += partL;
            sums.right[lane] += partR;
        }
        /** Lanes 0 + 2 and 1 + 3 first, then the two. */
        static StereoFrame fold (const Sums& s) noexcept
        {
            return { (s.left[0] + s.left[2]) + (s.left[1] + s.left[3]), (s.right[0] + s.right[2]) + (s.right[1] + s.right[3]) };
        }
    };
} // namespace

void steadyRunPlain (VoicePool& pool, const SteadyRun& run, StereoFrame* sums) noexcept
{
    steadyRun<PlainLanes> (pool, run, sums);
}

} // namespace qorv::kyt::voiceKernels
