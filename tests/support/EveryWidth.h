#pragma once

// A render at every width the kernels run, against the plain width (the reference), bit for bit.

#include "dsp/simd/Width.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qorv::test
{

/** render (width) gives a run's output at the width it is held to: at four and eight lanes (where
    the build and the processor have them) it must be the plain width's, to the bit. The widest is
    allowed again afterwards. */
template <typename Render>
void expectEveryWidthSoundsAsPlain (Render render, const std::string& what)
{
    using qorv::kyt::simd::Width;
    const std::vector<float> plain = render (Width::plain);
    ASSERT_FALSE (plain.empty()) << what;
    for (const auto width : { Width::four, Width::eight })
    {
        if ((int) width > (int) qorv::kyt::simd::widestBuilt())
            continue;
        const std::vector<float> wide = render (width);
        ASSERT_EQ (plain.size(), wide.size()) << what;
        EXPECT_EQ (std::memcmp (plain.data(), wide.data(), plain.size() * sizeof (float)), 0)
            << what << " at " << (int) width << " lanes differs from plain";
    }
    qorv::kyt::simd::setWidest (Width::eight);
}

} // namespace qorv::test
