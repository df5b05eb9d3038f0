// What the browser texture files share: the module's process-wide state.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/browser/browser.h"
#include "render/browser_textures.h"

namespace browser_textures {

struct BrowserState {
    bool ready = false;
    void* window = nullptr;
    const browser::BrowserEntryPoints* component = nullptr;  // chosen by name; null: the default backend
    const char* componentName = nullptr;
    browser::BrowserEntryPoints entries{};  // resolved by name at start-up
    std::vector<V3DBROWSER*> pages;         // every page, in creation order
    std::vector<V3DBROWSER*> shown;         // the stacking list, bottom first
    V3DBROWSER* pressed = nullptr;
    bool focus = false;
    V3DBROWSER* focusPage = nullptr;  // the page whose release took the focus
    int32_t defaultInterval = 50;
    uint64_t lastSerial = 0;
};
BrowserState& State();

// Copies a rendered frame into the page's texture; false when nothing was written (unknown format, a pitch shorter
// than a row, no texture, a lock that failed).
bool ConvertPage(V3DBROWSER* browser, const uint8_t* pixels, int32_t pitch, int32_t format);

}  // namespace browser_textures
