// A host that takes the user's locale for its whole process (std::locale::global, which sets the
// C library's locale too), through the built VST3: a project saved and opened again there keeps
// every value and its loop, under a decimal comma (de_DE) and under digit grouping (en_US).
//
// Disabled in the ordinary run: ctest runs it in a process of its own, with both locales made
// available (tests/support/in_comma_locale.sh makes them when the system lacks them).

#include "HostRig.h"

#include "model/ParamMaths.h"
#include "model/ParamSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <sstream>

using namespace qorv::host;
using qorv::kyt::numParams;

namespace
{
    /** The LOOP child's attribute of a saved state, read in the classic form. */
    double loopValue (const juce::MemoryBlock& own, const char* name)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        const auto* loop = xml != nullptr ? xml->getChildByName ("LOOP") : nullptr;
        return loop != nullptr && loop->hasAttribute (name) ? loop->getDoubleAttribute (name) : std::nan ("");
    }
} // namespace

TEST (HostLocale, DISABLED_StateKeepsItsNumbersUnderTheHostsLocale)
{
    const auto& specs = qorv::kyt::paramSpecs();
    for (const char* name : { "de_DE.UTF-8", "en_US.UTF-8" })
    {
        SCOPED_TRACE (name);
        const auto previous = std::locale::global (std::locale (name));
        {
            std::ostringstream text;
            text << 12345.5;
            ASSERT_NE (text.str().find (','), std::string::npos) << "the locale writes no comma: " << text.str();
        }

        auto source = loadPlugin (48000.0, 512);
        ASSERT_NE (source, nullptr);
        source->prepareToPlay (48000.0, 512);

        // Every continuous parameter somewhere inside its range, many of them at values of
        // 1000 and more (frequencies, times in ms) where grouping shows.
        std::vector<double> expected ((size_t) numParams, std::nan (""));
        for (int k = 0; k < numParams; ++k)
        {
            if (specs[(size_t) k].kind != qorv::kyt::ParamKind::Float)
                continue;
            const float normalised = 0.3f + 0.4f * (float) ((k * 37) % 101) / 100.0f;
            hosted (*source, k).setValue (normalised);
            expected[(size_t) k] = qorv::kyt::denormaliseParam (k, normalised);
        }
        LoopDescription loop;
        loop.samplesPerBeat = "23328.5";
        loop.loopBeats = "4.5";
        loop.startBeat = "1234.25";
        restoreOwnState (*source, withLoop (ownState (*source), loop, 12000));

        const auto saved = ownState (*source);
        auto target = loadPlugin (48000.0, 512);
        ASSERT_NE (target, nullptr);
        target->prepareToPlay (48000.0, 512);
        restoreOwnState (*target, saved);
        const auto again = ownState (*target);

        int changed = 0;
        for (int k = 0; k < numParams; ++k)
        {
            if (std::isnan (expected[(size_t) k]))
                continue;
            const double value = pluginValue (*target, specs[(size_t) k].id.c_str());
            const double tolerance = 1.0e-4 * std::max (1.0, std::abs (expected[(size_t) k]));
            if (! (std::abs (value - expected[(size_t) k]) <= tolerance))
            {
                ++changed;
                ADD_FAILURE() << specs[(size_t) k].id << ": " << expected[(size_t) k] << " came back as " << value;
            }
        }
        EXPECT_EQ (changed, 0);
        EXPECT_EQ (loopValue (again, "samplesPerBeat"), 23328.5);
        EXPECT_EQ (loopValue (again, "loopBeats"), 4.5);
        EXPECT_EQ (loopValue (again, "startBeat"), 1234.25);

        source.reset();
        target.reset();
        std::locale::global (previous);
    }
}

TEST (HostLocale, DISABLED_ValueTextsReadBackAsThemselvesUnderTheHostsLocale)
{
    // What the host shows in a parameter's field, typed back into it: every parameter, at values
    // across its range, reads as the text it showed.
    auto instance = loadPlugin (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    const auto& specs = qorv::kyt::paramSpecs();

    for (const char* name : { "de_DE.UTF-8", "en_US.UTF-8" })
    {
        SCOPED_TRACE (name);
        const auto previous = std::locale::global (std::locale (name));

        int texts = 0, misread = 0;
        for (int k = 0; k < numParams; ++k)
        {
            auto& p = hosted (*instance, k);
            for (int step = 0; step <= 13; ++step)
            {
                const auto text = p.getText ((float) step / 13.0f, 1024);
                const auto back = p.getText (p.getValueForText (text), 1024);
                ++texts;
                if (back != text && ++misread <= 10)
                    ADD_FAILURE() << specs[(size_t) k].id << ": \"" << text << "\" reads back as \"" << back << "\"";
            }
        }
        EXPECT_EQ (misread, 0) << "of " << texts << " texts";
        std::locale::global (previous);
    }
}
