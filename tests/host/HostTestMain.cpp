#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    // The plug-in keeps its user data (the MIDI map, templates) under HOME, and the states the
    // tests restore write its MIDI map: HOME points at a fresh folder before anything is loaded.
    char pattern[] = "/tmp/qorv-host-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 1;
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);
    unsetenv ("XDG_MUSIC_DIR");

    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
