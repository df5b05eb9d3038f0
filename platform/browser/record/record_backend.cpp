// The "record" browser backend: logs every call and answers from the test's script.
#include <algorithm>
#include <cstring>

#include "platform/browser/browser.h"
#include "platform/browser/browser_record.h"

namespace browser {
// Its own namespace: the entry points share their names with the other backends' file-local ones.
namespace record {
namespace {

// Calls in the order they were made, until ResetRecordBrowser clears them.
std::vector<RecordedBrowserCall> g_calls;
BrowserScript g_script;
// Counts from 1, so 0 in the log means a call that has no page.
int32_t g_nextHandle = 1;

// Appends one call; arguments an entry point lacks are logged as 0, and a null text leaves the
// call's text as it was constructed.
void Log(const char* entry, int32_t handle = 0, int32_t a = 0, int32_t b = 0, const char* text = nullptr) {
    RecordedBrowserCall call;
    call.entry = entry;
    call.handle = handle;
    call.a = a;
    call.b = b;
    if (text) call.text = text;
    g_calls.push_back(std::move(call));
}

// Cuts the text to fit with its terminator and returns the length without it: 600 characters into
// a buffer of 256 would copy 255 and return 255. An empty text still writes the terminator.
int32_t CopyText(const std::string& text, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

void Init(void*, const char* folder) { Log("Browser_Init", 0, 0, 0, folder); }
void Shutdown() { Log("Browser_Shutdown"); }
// Hands out a new handle even for a null address or odd sizes, and the other entry points do not
// check handles; they only log them.
int32_t Create(int32_t w, int32_t h, const char* url) {
    int32_t handle = g_nextHandle++;
    Log("Browser_Create", handle, w, h, url);
    return handle;
}
void Destroy(int32_t h) { Log("Browser_Destroy", h); }
// Back, Forward, Stop and Scroll share one scripted result.
int32_t Back(int32_t h) {
    Log("Browser_Back", h);
    return g_script.navigationResult;
}
int32_t Forward(int32_t h) {
    Log("Browser_Forward", h);
    return g_script.navigationResult;
}
int32_t Stop(int32_t h) {
    Log("Browser_Stop", h);
    return g_script.navigationResult;
}
void NewURL(int32_t h, const char* url) { Log("Browser_NewURL", h, 0, 0, url); }
int32_t GetWidth() {
    Log("Browser_GetWidth");
    return g_script.width;
}
int32_t GetHeight() {
    Log("Browser_GetHeight");
    return g_script.height;
}
void Resize(int32_t h, int32_t w, int32_t ht) { Log("Browser_Resize", h, w, ht); }
int32_t Scroll(int32_t h, int32_t amount) {
    Log("Browser_Scroll", h, amount);
    return g_script.navigationResult;
}
int32_t GetStatus(int32_t h, char* buffer) {
    Log("Browser_GetStatus", h);
    return CopyText(g_script.status, buffer, kStatusTextSize);
}
int32_t GetSite(int32_t h, char* buffer) {
    Log("Browser_GetSite", h);
    return CopyText(g_script.site, buffer, kTextSize);
}
int32_t GetTitle(int32_t h, char* buffer) {
    Log("Browser_GetTitle", h);
    return CopyText(g_script.title, buffer, kTextSize);
}
int32_t GetClick(int32_t h, char* buffer) {
    Log("Browser_GetClick", h);
    return CopyText(g_script.click, buffer, kTextSize);
}
int32_t GetMedia(int32_t h, char* buffer) {
    Log("Browser_GetMedia", h);
    return CopyText(g_script.media, buffer, kTextSize);
}
int32_t Update(int32_t h, int32_t* back, int32_t* forward, int32_t* o1, int32_t* o2, int32_t* o3, int32_t* o4,
               int32_t* o5) {
    Log("Browser_Update", h);
    if (back) *back = g_script.canGoBack;
    if (forward) *forward = g_script.canGoForward;
    // Gathered into an array so that output i takes g_script.outputs[i]. Each pointer may be null
    // and is then skipped.
    int32_t* outs[5] = {o1, o2, o3, o4, o5};
    for (int i = 0; i < 5; ++i)
        if (outs[i]) *outs[i] = g_script.outputs[i];
    return g_script.updateResult;
}
// The pixels are not copied: the pointer leads into the script and holds until its pixels are
// changed or reset. With no pixels scripted, pitch and format are left untouched.
const uint8_t* Render(int32_t h, int32_t* pitch, int32_t* format) {
    Log("Browser_Render", h);
    if (g_script.pixels.empty()) return nullptr;
    if (pitch) *pitch = g_script.pitch;
    if (format) *format = g_script.format;
    return g_script.pixels.data();
}
void ClearFocus() { Log("Browser_ClearFocus"); }
void MouseUp(int32_t h, int32_t x, int32_t y) { Log("Browser_MouseUp", h, x, y); }
void MouseDown(int32_t h, int32_t x, int32_t y) { Log("Browser_MouseDown", h, x, y); }
void MouseMove(int32_t h, int32_t x, int32_t y) { Log("Browser_MouseMove", h, x, y); }
void Keyboard(int32_t h, int32_t key) { Log("Browser_Keyboard", h, key); }

// Filled by position, so the order here must be that of the fields in BrowserEntryPoints. Many
// entries share a signature, and swapping two of those would still compile.
const BrowserEntryPoints kRecord = {Init,      Shutdown,  Create,    Destroy,    Back,      Forward,
                                    Stop,      NewURL,    GetWidth,  GetHeight,  Resize,    Scroll,
                                    GetStatus, GetSite,   GetTitle,  GetClick,   GetMedia,  Update,
                                    Render,    ClearFocus, MouseUp,  MouseDown,  MouseMove, Keyboard};

}  // namespace
}  // namespace record

const BrowserEntryPoints* RecordBrowser() { return &record::kRecord; }

std::vector<RecordedBrowserCall>& RecordedBrowserCalls() { return record::g_calls; }
BrowserScript& RecordedBrowserScript() { return record::g_script; }
// Log, script and handles are globals that outlive a test, so each test resets them. The objects
// are emptied in place: references from the two accessors stay good, but a pointer from Render
// does not.
void ResetRecordBrowser() {
    record::g_calls.clear();
    record::g_script = BrowserScript();
    record::g_nextHandle = 1;
}

}  // namespace browser
