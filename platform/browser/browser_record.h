// The "record" browser backend's test surface: every entry point call is logged in order, and what the component
// answers (pixels, format, update result and outputs, texts) is scripted by the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace browser {

struct RecordedBrowserCall {
    std::string entry;     // "Browser_Create", ...
    int32_t handle = 0;    // the page's handle (0 for calls without one)
    int32_t a = 0, b = 0;  // width and height, x and y, the key or the scroll amount
    std::string text;      // the address or the folder
};

struct BrowserScript {
    int32_t width = 0, height = 0;  // Browser_GetWidth, Browser_GetHeight
    std::vector<uint8_t> pixels;    // what Browser_Render hands out; empty: null
    int32_t pitch = 0;
    int32_t format = 4;
    int32_t updateResult = 0;
    int32_t canGoBack = 0, canGoForward = 0;
    int32_t outputs[5] = {0, 0, 0, 0, 0};  // status, site, click, title, media
    int32_t navigationResult = 1;          // Back, Forward, Stop, Scroll
    std::string status, site, title, click, media;
};

// The calls since the last clear; the script that every page answers with.
std::vector<RecordedBrowserCall>& RecordedBrowserCalls();
BrowserScript& RecordedBrowserScript();
// Clears the log and the script, and restarts page handles at 1.
void ResetRecordBrowser();

}  // namespace browser
