// A window made without a window manager refers to atoms nobody has created yet (WM_PROTOCOLS);
// the X server answers with errors that the framework ignores inside a standalone program. The
// test program is no standalone program, so it installs the same do-nothing handler itself.

#include <X11/Xlib.h>

namespace qorv::test
{

void ignoreXErrors()
{
    static const bool installed = []
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        return true;
    }();
    (void) installed;
}

} // namespace qorv::test
