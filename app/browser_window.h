// Web links of the client opened in the player's own browser or in a browser window inside the client, and the
// browser windows of the other windows wired into the shell: the in-game browser dialog, the Navigator's page, the
// attributes help window and the debug aids' window. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct Glyph;

// The address a browser is given for a link: as it stands when it names a scheme ("://"), with "http://" in front of
// a bare host ("example.org/page", "127.0.0.1:80/x"); empty for nothing or a text that names another kind of address
// ("javascript:...", "mailto:...", "file:..." without slashes).
std::string BrowserAddress(const char* url);

// Opens a link: in the system's browser when inGame is 0 (http and https only, through the opener; its result), else
// in a new in-game browser window sized by "BrowserWidth" and "BrowserHeight" (800 x 512 when not above 0), starting
// the browser component first when needed (1 when the window was made). 0 without a URL or for a refused one.
// navigation 0 hides the window's history button.
int OpenUrl(const char* url, int navigation, int inGame);

// The in-game browser dialog: a Browser glyph on the desktop at (40, 40), width x height, skinned "titlewin_" with the
// close pictures, its navigation buttons labelled, four bookmarks, navigated to the address. It is freed when closed.
// Null without a desktop or a browser class.
Glyph* OpenBrowserWindow(const char* url, int navigation, int32_t width, int32_t height);

// The in-game browser's bookmarks, in the order the history list shows them.
struct BrowserBookmark {
    const char* label;
    const char* address;
};
inline constexpr BrowserBookmark kBrowserBookmarks[4] = {
    {"Zentrix", "http://zentrix.example.org/"},
    {"Trellon", "http://trellon.example.org/"},
    {"Search", "http://search.example.org/"},
    {"Web portal", "http://portal.example.org/"},
};

// The attributes help page of a help name: "AttributesURL" with its one "%s" filled by the name (bytes outside
// letters, digits and "-_." as %XX); empty without the setting or when the setting names no web address.
std::string AttributeHelpAddress(const char* helpName);

// Fills the entries of the browser windows (EntityShell's in-game browser and debug window, the Navigator's page,
// the attributes help window and its factory, the once-a-second browser upkeep) and the game protocol's link opener.
void RegisterBrowserWindows();
