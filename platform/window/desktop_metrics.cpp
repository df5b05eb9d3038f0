// Desktop metrics the shell reads (virtual-screen size, double-click time) and termination signals turned into
// a close request of the main window.
#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/window/window.h"

namespace {

int g_virtualWidth = 0;
int g_virtualHeight = 0;
uint32_t g_doubleClickMs = 500;
// Only a lock-free atomic may be touched from a signal handler.
std::atomic<int> g_closeSignals{0};

void OnCloseSignal(int) {
    g_closeSignals.fetch_add(1, std::memory_order_relaxed);
}

bool SdlBackend() {
    return std::strcmp(wnd::CurrentWindowBackend(), "sdl") == 0 && SDL_WasInit(SDL_INIT_VIDEO);
}

}  // namespace

namespace wnd {

void GetVirtualScreenSize(int* width, int* height) {
    int w = g_virtualWidth, h = g_virtualHeight;
    if (w <= 0 || h <= 0) {
        GetScreenSize(&w, &h);
        if (SdlBackend()) {
            // The union of every display's bounds, as the system's virtual screen is.
            SDL_Rect all{};
            for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
                SDL_Rect r;
                if (SDL_GetDisplayBounds(i, &r) != 0)
                    continue;
                if (all.w == 0)
                    all = r;
                else
                    SDL_UnionRect(&all, &r, &all);
            }
            if (all.w > 0 && all.h > 0) {
                w = all.w;
                h = all.h;
            }
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void SetVirtualScreenSizeOverride(int width, int height) {
    g_virtualWidth = width;
    g_virtualHeight = height;
}

uint32_t GetDoubleClickTime() {
    return g_doubleClickMs;
}

void SetDoubleClickTime(uint32_t milliseconds) {
    g_doubleClickMs = milliseconds < 1 ? 1 : milliseconds > 5000 ? 5000 : milliseconds;
    char text[16];
    std::snprintf(text, sizeof text, "%u", g_doubleClickMs);
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, text);
}

void InstallCloseRequestSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TakeCloseRequestSignal() {
    int pending = g_closeSignals.load(std::memory_order_relaxed);
    while (pending > 0) {
        if (g_closeSignals.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void RaiseCloseRequestSignal() {
    OnCloseSignal(0);
}

}  // namespace wnd
