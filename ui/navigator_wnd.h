// The Navigator: the web guide docked at the bottom-right corner above the start-menu bar, showing the page of the
// place where the character stands (or of one object there). Pages are built only from the configured base
// address with encoded parts and load only through NavigatorBrowser(). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gui/windows/game_window.h"

// The in-game browser's view inside the Navigator: navigate the window's view to an address (made on first use),
// drop the view. Null until the in-game browser fills them: a shown page is then only logged.
struct NavigatorBrowserTable {
    void (*navigate)(GameWindow* window, const char* address) = nullptr;
    void (*dropView)(GameWindow* window) = nullptr;
};
NavigatorBrowserTable& NavigatorBrowser();

// What the Navigator reads of the application: the user id of the page queries (null: 0), the music level while
// browsing (null: 255, no cap) and the music fader's cap (null: not capped).
struct NavigatorShellTable {
    int32_t (*userId)() = nullptr;
    int32_t (*browsingMusicLevel)() = nullptr;
    void (*setMusicCap)(int32_t cap) = nullptr;
};
NavigatorShellTable& NavigatorShell();

// The "Table.entry" names of both tables' entries still null, at most capacity of them; the count of all.
int NavigatorLinksMissing(const char** names, int capacity);

// The guide's address when "Navigator URL" is not set: this client ships none (a deployment sets the key), so the
// Navigator then shows no page.
inline constexpr const char kNavigatorDefaultUrl[] = "";

// The page address "<base>currentlocation=<location>&uid=<uid>&cname=<name>", with "&object=<object>" for an object
// page. The location, name and object are form-encoded (blank as '+', other bytes outside letters, digits and
// "-_.~" as %XX); the base must begin with "http://" or "https://" (any case) and hold no blank or control byte.
// False (out emptied) for a base that is null, empty or refused.
bool BuildNavigatorAddress(const char* base, const char* location, int32_t uid, const char* characterName,
                           const char* object, std::string* out);
// Appends the text form-encoded.
void AppendFormEncoded(const char* text, std::string* out);

class NavigatorWnd : public GameWindow {
public:
    static constexpr int32_t kDefaultWidth = 614;
    static constexpr int32_t kDefaultHeight = 384;
    static constexpr int32_t kDefaultBarHeight = 60;
    static constexpr uint32_t kFrameStyle = 2560;

    ~NavigatorWnd() override;

    // The window, hidden, at the bottom-right corner above the start-menu bar (the height of the skin picture
    // "startr_mid", 60 without it); null when the frame cannot be built.
    static NavigatorWnd* Create(Glyph* parent, int32_t width, int32_t height, const char* baseUrl);

    // Shows without sound; showing caps the music at the browsing level, hiding lifts the cap and drops the view.
    void Show(bool show, bool playSound) override;

    // The location page (or, with objectPage, the object's page) for the character; see the source for the rules.
    void ShowLocation(const char* characterName, const char* object, bool objectPage);

    std::string baseUrl;
    char location[128] = {};
    bool refreshPending = false;
    // The last address the window navigated to (empty before the first).
    std::string lastAddress;
};

struct UiWindowRequest;
// The factory of the UI manager's Navigator slot: the window from the "Navigator URL", "Navigator Width" (614 when
// not positive) and "Navigator Height" (384 when not positive) settings.
GameWindow* MakeNavigatorWindow(const UiWindowRequest& request);
// The UI manager's Navigator (null when not made).
NavigatorWnd* TheNavigatorWnd();
// Toggles the Navigator; the first call makes it from the "Navigator URL/Width/Height" settings.
void ToggleNavigator();
// The location page of the local player's place (object: the object's page when objectPage); false without a
// Navigator.
bool ShowLocationPage(const char* object, bool objectPage);
