#include "TestSupport.h"

#include <cstdlib>

namespace qorv::test
{

void useTemporaryHome()
{
    char pattern[] = "/tmp/qorv-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        std::abort();

    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);
    unsetenv ("XDG_MUSIC_DIR");
}

juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

void clearMusicFolder()
{
    musicFolder().deleteRecursively();
    musicFolder().createDirectory();
}

} // namespace qorv::test
