#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <clocale>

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
