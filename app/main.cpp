// The program's main: the arguments become the command line of WinMain.
#include <cstdio>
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

namespace {

// What the program reads of its command line and environment (every option is a word of the command line, found
// wherever it stands).
constexpr const char* kUsage =
    "usage: zentrix [offline=NAME] [PASSWORD=HEX] [STEAM=TRUE]\n"
    "  offline=NAME   the offline world's name: everything after \"offline=\" (at most 255 characters)\n"
    "  PASSWORD=HEX   the login password as upper-case hexadecimal digits (what an updater or a restart passes;\n"
    "                 other users can read a command line: the login window's remember box keeps it safely)\n"
    "  STEAM=TRUE     ask for the Steam login (the Steam stand-in reports no Steam client here)\n"
    "  --help, -h     this text\n"
    "It runs in the current folder: data.yfs and Skins/ are read from it, Settings/ and Logs/ are written there.\n"
    "Environment:\n"
    "  ZENTRIX_WINDOW=headless     no window, the recording graphics backend (default: sdl)\n"
    "  SDL_VIDEODRIVER=offscreen   a real OpenGL context without a display (Mesa's software rasteriser)\n"
    "  ZENTRIX_GFX=gl|record       the graphics backend\n"
    "  ZENTRIX_BROWSER=litehtml|record, ZENTRIX_LIGHTING=none|record   the browser and keyboard-lighting backends\n"
    "  ZX_GL_DEBUG=1               an OpenGL debug context: every GL error reported as it happens\n"
    "  ZX_DEBUG_OUTPUT=1           the debug channel's trace lines on standard error\n"
    "  ZENTRIX_PHYSICS_HARDWARE=1  the physics runtime reports physics hardware\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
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
