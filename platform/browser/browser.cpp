// The component's backend table and lookups by name, and the image readers' link.
#include "platform/browser/browser.h"

#include <cstddef>
#include <cstring>

#include "platform/browser/browser_images.h"

namespace browser {

// Turns text names into callable code in two steps: a backend name gives that backend's table of
// entry points, and an entry name picks one function out of such a table with its type erased.
// Both lookups answer null for a null or unknown name, so callers test the result before using it.
// The image link is separate: one process-wide table, shared by whoever fills it and the page code
// that decodes through it.
const BrowserEntryPoints* LiteHtmlBrowser();
const BrowserEntryPoints* RecordBrowser();

const BrowserBackend* BrowserBackends() {
    // Built on the first call and kept until the program ends, so pointers to its rows stay valid.
    static const BrowserBackend kBackends[] = {
        {"litehtml", LiteHtmlBrowser()},
        {"record", RecordBrowser()},
        {nullptr, nullptr},
    };
    return kBackends;
}

const BrowserEntryPoints* BrowserComponent(const char* name) {
    if (!name) return nullptr;
    // The walk stops only at the null name, so new backends go above that row. Matching is
    // case-sensitive.
    for (const BrowserBackend* b = BrowserBackends(); b->name; ++b)
        if (std::strcmp(b->name, name) == 0) return b->entries;
    return nullptr;
}

// Must equal a name in kBackends, or looking up the default gives null.
const char* DefaultBrowserBackend() { return "litehtml"; }

namespace {

// The result must be cast back to the entry's exact signature before it is called.
template <class F>
BrowserEntry AsEntry(F f) {
    return reinterpret_cast<BrowserEntry>(f);
}

}  // namespace

BrowserEntry ResolveBrowserEntry(const BrowserEntryPoints* c, const char* name) {
    if (!c || !name) return nullptr;
    // Not static, because the pointers come from c: a static table would keep answering with the
    // first component's functions.
    const struct {
        const char* name;
        BrowserEntry entry;
    } kEntries[] = {
        {"Browser_Init", AsEntry(c->Browser_Init)},
        {"Browser_Shutdown", AsEntry(c->Browser_Shutdown)},
        {"Browser_Create", AsEntry(c->Browser_Create)},
        {"Browser_Destroy", AsEntry(c->Browser_Destroy)},
        {"Browser_Back", AsEntry(c->Browser_Back)},
        {"Browser_Forward", AsEntry(c->Browser_Forward)},
        {"Browser_Stop", AsEntry(c->Browser_Stop)},
        {"Browser_NewURL", AsEntry(c->Browser_NewURL)},
        {"Browser_GetWidth", AsEntry(c->Browser_GetWidth)},
        {"Browser_GetHeight", AsEntry(c->Browser_GetHeight)},
        {"Browser_Resize", AsEntry(c->Browser_Resize)},
        {"Browser_Scroll", AsEntry(c->Browser_Scroll)},
        {"Browser_GetStatus", AsEntry(c->Browser_GetStatus)},
        {"Browser_GetSite", AsEntry(c->Browser_GetSite)},
        {"Browser_GetTitle", AsEntry(c->Browser_GetTitle)},
        {"Browser_GetClick", AsEntry(c->Browser_GetClick)},
        {"Browser_GetMedia", AsEntry(c->Browser_GetMedia)},
        {"Browser_Update", AsEntry(c->Browser_Update)},
        {"Browser_Render", AsEntry(c->Browser_Render)},
        {"Browser_ClearFocus", AsEntry(c->Browser_ClearFocus)},
        {"Browser_MouseUp", AsEntry(c->Browser_MouseUp)},
        {"Browser_MouseDown", AsEntry(c->Browser_MouseDown)},
        {"Browser_MouseMove", AsEntry(c->Browser_MouseMove)},
        {"Browser_Keyboard", AsEntry(c->Browser_Keyboard)},
    };
    for (const auto& e : kEntries)
        if (std::strcmp(e.name, name) == 0) return e.entry;
    return nullptr;
}

BrowserImageLink& BrowserImages() {
    // Value-initialised, so decode is null until it is set.
    static BrowserImageLink link{};
    return link;
}

int BrowserImageLinkMissing(const char** names, int max) {
    int count = 0;
    if (!BrowserImages().decode) {
        // With max 0 and decode unset, nothing is written but 1 is still returned.
        if (names && count < max) names[count] = "BrowserImages.decode";
        ++count;
    }
    return count;
}

}  // namespace browser
