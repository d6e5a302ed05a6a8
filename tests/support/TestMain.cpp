#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <clocale>

#if defined(__SANITIZE_ADDRESS__)
// With LOCPATH set (the comma locale tests, on a system without those locales), the C library
// keeps the locale search path it builds for the life of the process: LeakSanitizer, which runs
// before the C library would free it, would count it as lost.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}
#endif

int main (int argc, char** argv)
{
    // Nothing a test does may touch the real home: the user data folder, the MIDI map and the
    // settings all hang off HOME, so it points at a fresh folder before the framework starts.
    qorv::test::useTemporaryHome();

    // As a host built on GTK does: the process takes the user's locale (under ctest's comma
    // locale run, one whose numbers have a decimal comma).
    std::setlocale (LC_ALL, "");

    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
