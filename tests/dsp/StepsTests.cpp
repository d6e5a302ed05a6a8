// Walking a buffer a batch at a time: every sample once, in order, the whole batches at the
// width asked for and only the rest one by one.

#include "dsp/simd/Steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qorv::kyt;

namespace
{
struct Step
{
    int first, lanes;
};

template <int W, bool rest>
std::vector<Step> stepsOf (int from, int n, int& left)
{
    std::vector<Step> steps;
    const auto body = [&steps] (auto lanes, int i) { steps.push_back ({ i, decltype (lanes)::value }); };
    if constexpr (rest)
    {
        simd::overSamples<W> (from, n, body);
        left = n;
    }
    else
        left = simd::overBatches<W> (from, n, body);
    return steps;
}

template <int W>
void expectSteps (int from, int n)
{
    int left = -1;
    const auto batches = stepsOf<W, false> (from, n, left);
    const int whole = n > from ? (n - from) / W : 0;
    ASSERT_EQ ((int) batches.size(), whole) << "width " << W << " from " << from << " to " << n;
    for (int b = 0; b < whole; ++b)
    {
        EXPECT_EQ (batches[(size_t) b].first, from + W * b);
        EXPECT_EQ (batches[(size_t) b].lanes, W);
    }
    EXPECT_EQ (left, from + W * whole); // the first sample the batches left

    const auto all = stepsOf<W, true> (from, n, left);
    int next = from;
    for (const auto& s : all)
    {
        EXPECT_EQ (s.first, next) << "width " << W << " from " << from << " to " << n;
        EXPECT_EQ (s.lanes, s.first < from + W * whole ? W : 1);
        next += s.lanes;
    }
    EXPECT_EQ (next, std::max (from, n)); // every sample once, none beyond n
}
} // namespace

TEST (Steps, WholeBatchesInOrderThenTheRestOneByOne)
{
    const int cases[][2] = { { 0, 0 }, { 0, 1 }, { 0, 3 }, { 0, 4 }, { 0, 5 }, { 0, 8 }, { 0, 15 }, { 0, 64 },
                             { 3, 3 }, { 3, 2 }, { 4, 13 }, { 5, 64 }, { 7, 8 } };
    for (const auto& c : cases)
    {
        expectSteps<1> (c[0], c[1]);
        expectSteps<4> (c[0], c[1]);
        expectSteps<8> (c[0], c[1]);
    }
}

namespace
{
/** The batches a stopping walk visits when its body stops at the batch holding sample `stopAt`
    (never, if no batch holds it), and what it returns. */
template <int W>
void expectStopping (int from, int n, int stopAt)
{
    std::vector<Step> steps;
    const int left = simd::overBatchesWhile<W> (from, n, [&steps, stopAt] (auto lanes, int i)
    {
        steps.push_back ({ i, decltype (lanes)::value });
        return ! (i <= stopAt && stopAt < i + W);
    });
    const int whole = n > from ? (n - from) / W : 0;
    const int stopBatch = stopAt >= from ? (stopAt - from) / W : whole;
    const int visited = std::min (whole, stopBatch + 1);
    const std::string where = "width " + std::to_string (W) + " from " + std::to_string (from) + " to "
                              + std::to_string (n) + " stopping at " + std::to_string (stopAt);
    ASSERT_EQ ((int) steps.size(), visited) << where;
    for (int b = 0; b < visited; ++b)
    {
        EXPECT_EQ (steps[(size_t) b].first, from + W * b) << where;
        EXPECT_EQ (steps[(size_t) b].lanes, W) << where;
    }
    // The stopping batch's first sample, or the first one the whole batches left.
    EXPECT_EQ (left, from + W * std::min (whole, stopBatch)) << where;
}
} // namespace

TEST (Steps, AStoppingWalkEndsAtTheBatchThatStopsIt)
{
    const int cases[][3] = { { 0, 0, 0 }, { 0, 3, 0 }, { 0, 16, 0 }, { 0, 16, 5 }, { 0, 16, 15 }, { 0, 16, 99 },
                             { 0, 19, 17 }, { 0, 19, 99 }, { 3, 30, 3 }, { 3, 30, 12 }, { 3, 30, 29 }, { 5, 4, 5 } };
    for (const auto& c : cases)
    {
        expectStopping<1> (c[0], c[1], c[2]);
        expectStopping<4> (c[0], c[1], c[2]);
        expectStopping<8> (c[0], c[1], c[2]);
    }
}
