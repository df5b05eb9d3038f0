// The program's main: the arguments become the command line of WinMain.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/commands/command_handlers.h"
#include "app/startup.h"
#include "app/win_main.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"

#if defined(__SANITIZE_ADDRESS__)
// A sanitized build checks for leaks at exit. System libraries that keep their one-time state for the life of
// the process (the graphics driver, the desktop bus SDL opens under a real display) are not ours to free: their
// blocks are not reported, so a clean run ends with 0. The driver's modules stay loaded until the check runs,
// so it can name their blocks (an unloaded module's frames have no name to match).
ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()
#endif

int main(int argc, char** argv) {
    // ZENTRIX_WINDOW names the window backend ("sdl" by default, "headless" for runs without a desktop).
    const char* backend = std::getenv("ZENTRIX_WINDOW");
    wnd::SelectWindowBackend(backend && backend[0] ? backend : "sdl");
    // A headless window has nothing to draw into: unless told otherwise, the device records instead.
    if (std::strcmp(wnd::CurrentWindowBackend(), "headless") == 0)
        setenv("ZENTRIX_GFX", "record", 0);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    InstallStartupEntries();
    InstallChatCommandHandlers();
    return WinMain(nullptr, nullptr, commandLine.c_str(), wnd::SW_SHOWNORMAL);
}
