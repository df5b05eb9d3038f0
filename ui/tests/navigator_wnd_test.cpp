// The Navigator: page addresses built from the configured base with encoded parts, the window's place and size from
// the settings, the location rules (same place once, hidden requests wait for the window) and the music cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/glyph.h"
#include "ui/navigator_wnd.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_manager.h"

namespace {

// The base is copied through as written, so HTTPS in capitals passes the scheme test and stays in
// capitals. Location, character and object are encoded byte by byte: a blank becomes +, and
// reserved or high bytes become % and two capital hex digits, so "Sign #2/a" gives Sign+%232%2Fa.
// The object part comes last and appears only when an object is given.
TEST(NavigatorAddress, IsBuiltOnlyFromAnHttpBaseWithEncodedParts) {
    const struct {
        const char* name;
        const char* base;
        const char* location;
        int32_t uid;
        const char* character;
        const char* object;
        bool built;
        const char* address;
    } cases[] = {
        {"plain", "http://guide.test/nav?", "temple", 7, "Ann Lee", nullptr, true,
         "http://guide.test/nav?currentlocation=temple&uid=7&cname=Ann+Lee"},
        {"https in capitals", "HTTPS://guide.test/?", "Old Town", -3, "Bo", nullptr, true,
         "HTTPS://guide.test/?currentlocation=Old+Town&uid=-3&cname=Bo"},
        {"reserved bytes are escaped", "http://g.test/?", "Bar & Grill=1", 1, "50%\xE9", nullptr, true,
         "http://g.test/?currentlocation=Bar+%26+Grill%3D1&uid=1&cname=50%25%E9"},
        {"object page", "http://g.test/?", "temple", 2, "Cy", "Sign #2/a", true,
         "http://g.test/?currentlocation=temple&uid=2&cname=Cy&object=Sign+%232%2Fa"},
        {"no base", "", "temple", 1, "Cy", nullptr, false, ""},
        {"null base", nullptr, "temple", 1, "Cy", nullptr, false, ""},
        {"ftp base", "ftp://g.test/?", "temple", 1, "Cy", nullptr, false, ""},
        {"script base", "javascript:alert(1)//", "temple", 1, "Cy", nullptr, false, ""},
        {"blank in the base", "http://g.test/ ?", "temple", 1, "Cy", nullptr, false, ""},
        {"line break in the base", "http://g.test/\r\n?", "temple", 1, "Cy", nullptr, false, ""},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that the refused rows prove the output is cleared, not just left
        // untouched.
        std::string out = "stale";
        EXPECT_EQ(BuildNavigatorAddress(c.base, c.location, c.uid, c.character, c.object, &out), c.built) << c.name;
        EXPECT_EQ(out, c.address) << c.name;
    }
}

// What the browser and shell hooks saw during one test, in call order. musicLevel goes the other
// way: the test sets it and the browsingMusicLevel hook returns it.
struct Record {
    std::vector<std::string> pages;
    int drops = 0;
    std::vector<int32_t> caps;
    int32_t musicLevel = 255;
};
// The hooks capture nothing and reach the record through this function. The static outlives each
// test, so SetUp must reset it.
Record& Rec() {
    static Record record;
    return record;
}

class NavigatorTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        Rec() = Record{};
        UiWindows().SetFactory(UiWin::kNavigatorBrowser, MakeNavigatorWindow);
        NavigatorBrowser().navigate = [](GameWindow*, const char* address) { Rec().pages.push_back(address); };
        NavigatorBrowser().dropView = [](GameWindow*) { ++Rec().drops; };
        NavigatorShell().userId = [] { return int32_t(4242); };
        NavigatorShell().browsingMusicLevel = [] { return Rec().musicLevel; };
        NavigatorShell().setMusicCap = [](int32_t cap) { Rec().caps.push_back(cap); };
        uitest::Shell().character = "Ann Lee";
        // Width is stored as 0 and height is left out, so both sizes have to come from the
        // window's defaults.
        uitest::Shell().config = {{"Navigator URL", "http://guide.test/n?"}, {"Navigator Width", "0"}};
    }
    void TearDown() override {
        // Each test's UIMgr is a local of the test body and is already destroyed here, so the
        // global pointer must be cleared before the base teardown runs.
        SetTheUIMgr(nullptr);
        // Fresh tables keep this fixture's hooks from being called by later tests.
        NavigatorBrowser() = NavigatorBrowserTable{};
        NavigatorShell() = NavigatorShellTable{};
        uitest::UiTest::TearDown();
    }
    // The location goes in unencoded, so pass only names that need no escaping.
    static std::string Page(const char* location) {
        return std::string("http://guide.test/n?currentlocation=") + location + "&uid=4242&cname=Ann+Lee";
    }
};

TEST_F(NavigatorTest, FirstToggleDocksTheWindowAndShowsTheTemple) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    EXPECT_FALSE(ShowLocationPage("Market", false)) << "no window yet";
    // Set before the toggle, because showing the window is what applies the level as the cap; 90
    // differs from the record's initial 255.
    Rec().musicLevel = 90;
    ToggleNavigator();
    NavigatorWnd* w = TheNavigatorWnd();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(w));
    int32_t cw = 0, ch = 0, x = 0, y = 0;
    GameWindow::GetClientSize(w, &cw, &ch);
    GameWindow::GetPosition(w, &x, &y);
    // Width 0 is the default 614; the skin has no "startr_mid", so the bar counts 60.
    EXPECT_EQ(cw, 614);
    EXPECT_EQ(ch, 384);
    // Docked to the right edge of the 800-pixel desktop: x is 186.
    EXPECT_EQ(x, 800 - 614);
    // The window's bottom rests on the bar: 600 - 60 - 384 puts y at 156.
    EXPECT_EQ(y, 600 - 60 - 384);
    EXPECT_EQ(Rec().pages, std::vector<std::string>{Page("temple")});
    EXPECT_EQ(Rec().caps.back(), 90);
}

TEST_F(NavigatorTest, SamePlaceLoadsOnceAndHiddenRequestsWaitForTheWindow) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    ToggleNavigator();
    NavigatorWnd* w = TheNavigatorWnd();
    ASSERT_NE(w, nullptr);
    // Opening the window already loaded the temple page; clearing it leaves only the requests made
    // below.
    Rec().pages.clear();
    ASSERT_TRUE(ShowLocationPage("Market", false));
    // The repeat still returns true, so the result means the request was accepted, not that a page
    // was loaded.
    ASSERT_TRUE(ShowLocationPage("Market", false));
    EXPECT_EQ(Rec().pages, std::vector<std::string>{Page("Market")});
    // Hiding drops the view and lifts the cap; a request while hidden only marks the window.
    ToggleNavigator();
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_EQ(Rec().drops, 1);
    EXPECT_EQ(Rec().caps.back(), 255);
    ASSERT_TRUE(ShowLocationPage("Docks", false));
    EXPECT_TRUE(w->refreshPending);
    // Still only the Market page: Docks is remembered and loads when the next toggle shows the
    // window.
    EXPECT_EQ(Rec().pages.size(), 1u);
    ToggleNavigator();
    EXPECT_TRUE(GameWindow::IsVisible(w));
    EXPECT_FALSE(w->refreshPending);
    EXPECT_EQ(Rec().pages.back(), Page("Docks"));
    // An object page keeps the place and names the object.
    ASSERT_TRUE(ShowLocationPage("Well", true));
    EXPECT_EQ(Rec().pages.back(), Page("Docks") + "&object=Well");
}

TEST_F(NavigatorTest, WithoutABaseOrABrowserNothingIsLoaded) {
    // A file address fails the http check, and the negative height falls back to 384. The window
    // still opens, but no address is built or sent to the browser.
    uitest::Shell().config = {{"Navigator URL", "file:///etc/passwd?"}, {"Navigator Height", "-5"}};
    UIMgr ui;
    SetTheUIMgr(&ui);
    ToggleNavigator();
    NavigatorWnd* w = TheNavigatorWnd();
    ASSERT_NE(w, nullptr);
    int32_t cw = 0, ch = 0;
    GameWindow::GetClientSize(w, &cw, &ch);
    EXPECT_EQ(ch, 384);
    EXPECT_TRUE(Rec().pages.empty());
    EXPECT_TRUE(w->lastAddress.empty());
}

}  // namespace
