// A bare Xvfb has no window manager; Xlib's default handler would exit on the
// resulting errors, so tests install one that ignores them.
#include <X11/Xlib.h>

namespace quarn::test
{
namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

void installXErrorHandler()
{
    XSetErrorHandler (ignoreXErrors);
}
} // namespace quarn::test
