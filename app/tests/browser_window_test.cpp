// Opening links: the system's browser gets only web addresses (a bare host with "http://" in front) and no window
// is made; in game each link makes a browser dialog at (40, 40), 800 x 512, navigated and with its four bookmarks;
// the debug window's size and frame styles; the Navigator's page made once and dropped; the attributes help address
// fills its one "%s" encoded.
#include "app/browser_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/startup.h"
#include "game/entities/debug_aids.h"
#include "game/entities/entity_links.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/browser_view.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/windows/tests/windows_fixture.h"
#include "platform/browser/browser.h"
#include "platform/browser/browser_record.h"
#include "platform/os/open_url.h"
#include "render/browser_textures.h"
#include "render/v3d_texture.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/character/attribute_links.h"
#include "ui/character/browser_wnd.h"
#include "ui/flash_panels.h"
#include "ui/hud_upkeep.h"
#include "ui/navigator_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// The hooks set in SetUp capture nothing, so they reach the running test's desktop and help
// address through these two file-level variables.
Glyph* g_desktop = nullptr;
const char* g_helpUrl = nullptr;

// Runs each test against the "record" component, which logs its calls instead of loading pages,
// and logs launches of the system's browser too. A test then compares those logs with the dialogs
// found on the desktop.
class BrowserWindowTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        // The base fixture goes first because desktop_, which it owns, is read below.
        gwtest::WindowTest::SetUp();
        // A browser component an earlier case of this executable left running would take the pages instead.
        V3D_BrowserShutdown();
        browser::ResetRecordBrowser();
        // Only the choice of component is made here. The history list test replaces it with
        // "litehtml", and TearDown restores the default in either case.
        ASSERT_TRUE(V3D_BrowserSelectComponent("record"));
        g_desktop = desktop_;
        g_helpUrl = nullptr;
        UiShell().desktop = [] { return g_desktop; };
        // Answers a single key. While g_helpUrl is null, "AttributesURL" reads as unset, like all
        // other keys.
        UiShell().configValue = [](const char* key) -> const char* {
            return std::string(key) == "AttributesURL" ? g_helpUrl : nullptr;
        };
        // The recorder writes into a member of this fixture, so TearDown must hand it null before
        // the fixture is destroyed.
        os::RecordUrlLaunches(&launches_);
    }
    // Undoes global state, which would otherwise carry over into later tests of the same
    // executable. The remaining dialogs are freed while the component still runs, then the
    // component is shut down, and the base fixture goes last.
    void TearDown() override {
        // What RegisterBrowserWindows filled.
        EntityShell().openInGameBrowser = nullptr;
        EntityShell().openBrowserWindow = nullptr;
        // Assigning a fresh table resets all of its entries at once, whichever of them were
        // filled.
        NavigatorBrowser() = NavigatorBrowserTable{};
        AttributeHelpBrowser().navigate = nullptr;
        FlashPanels().openAttributesBrowser = nullptr;
        UiWindows().SetFactory(UiWin::kAttributesBrowser, nullptr);
        HudUpkeepLink().updateBrowserWindows = nullptr;
        os::RecordUrlLaunches(nullptr);
        UiShell().desktop = nullptr;
        UiShell().configValue = nullptr;
        // Browsers() returns its own list, gathered before the first Free, so removing dialogs
        // does not disturb a walk over the desktop's children.
        for (Glyph* b : Browsers())
            Glyph::Free(b);
        V3D_BrowserShutdown();
        V3D_BrowserSelectComponent(browser::DefaultBrowserBackend());
        gwtest::WindowTest::TearDown();
    }
    // Looks at the desktop's direct children only, in child order; a browser dialog nested in
    // another glyph would not be found.
    std::vector<Glyph*> Browsers() const {
        std::vector<Glyph*> out;
        for (int32_t i = 0, n = Glyph::GetChildCount(desktop_); i < n; ++i)
            if (Glyph* g = Glyph::GetChild(desktop_, i); Glyph::IsOfClass(Browser::GetClassId(), g))
                out.push_back(g);
        return out;
    }
    // Collects the address of each recorded Browser_NewURL call in call order, whichever page made
    // it. Tests compare the whole list, so an extra or repeated navigation fails as well as a
    // missing one.
    std::vector<std::string> Navigations() const {
        std::vector<std::string> out;
        for (const auto& c : browser::RecordedBrowserCalls())
            if (c.entry == "Browser_NewURL")
                out.push_back(c.text);
        return out;
    }

    std::vector<std::vector<std::string>> launches_;
};

TEST_F(BrowserWindowTest, OutsideTheGameOnlyWebAddressesReachTheSystemBrowser) {
    struct Row {
        const char* url;
        int opened;
        const char* launched;  // null: nothing started
    };
    const Row rows[] = {
        {"https://example.org/news", 1, "https://example.org/news"},
        {"example.org/page", 1, "http://example.org/page"},
        {"127.0.0.1:8080/x", 1, "http://127.0.0.1:8080/x"},
        {"file:///etc/passwd", 0, nullptr},
        {"javascript:alert(1)", 0, nullptr},
        {"mailto:someone@example.org", 0, nullptr},
        {"http://example.org/a b", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.url);
        // Launches pile up in this list, so without the clearing a refused row would still see the
        // launch of the row before it.
        launches_.clear();
        // The last argument chooses between the system's browser (0) and a dialog in the game (1).
        // The middle one is the navigation flag, which decides whether a dialog gets its history
        // button.
        EXPECT_EQ(OpenUrl(r.url, 1, 0), r.opened);
        if (r.launched)
            EXPECT_EQ(launches_, (std::vector<std::vector<std::string>>{{"xdg-open", r.launched}}));
        else
            EXPECT_TRUE(launches_.empty());
    }
    EXPECT_EQ(OpenUrl(nullptr, 1, 0), 0);
    // Checked once after all the rows: neither an accepted nor a refused address may have made a
    // dialog or reached the browser component.
    EXPECT_TRUE(Browsers().empty());
    EXPECT_TRUE(Navigations().empty());
}

TEST_F(BrowserWindowTest, InGameEachLinkMakesABrowserDialogWithItsBookmarks) {
    EXPECT_EQ(OpenUrl("example.org/first", 0, 1), 1);
    EXPECT_EQ(OpenUrl("http://example.org/second", 1, 1), 1);
    EXPECT_TRUE(launches_.empty());
    // The dialogs come in the order they were opened, which the history button checks below rely
    // on.
    const std::vector<Glyph*> windows = Browsers();
    ASSERT_EQ(windows.size(), 2u);
    for (Glyph* b : windows) {
        EXPECT_EQ(b->x, 40);
        EXPECT_EQ(b->y, 40);
        EXPECT_EQ(b->width, 800);
        EXPECT_EQ(b->height, 512);
        EXPECT_EQ(ListBox::GetRowCount(Browser::GetHistoryList(b)), 4);
    }
    EXPECT_EQ(Navigations(), (std::vector<std::string>{"http://example.org/first", "http://example.org/second"}));
    // Without the navigation flag the history button is not shown.
    EXPECT_FALSE(Browser::HasHistoryButton(windows[0]));
    EXPECT_TRUE(Browser::HasHistoryButton(windows[1]));
    // A refused address returns 0 in the game too, and must leave the two open dialogs as the only
    // ones.
    EXPECT_EQ(OpenUrl("javascript:alert(1)", 1, 1), 0);
    EXPECT_EQ(Browsers().size(), 2u);
}

TEST_F(BrowserWindowTest, TheDebugWindowAndTheNavigatorsPageAreBrowserPanes) {
    // Fills the hook tables that the calls below go through; TearDown empties them again.
    RegisterBrowserWindows();
    ASSERT_NE(EntityShell().openBrowserWindow, nullptr);
    EXPECT_EQ(EntityShell().openBrowserWindow("", true), 0);
    // The debug window: 646 x 436 at (0, 0), titled with a close button, a minimise button unless narrow.
    for (const bool narrow : {true, false}) {
        SCOPED_TRACE(narrow);
        EXPECT_EQ(EntityShell().openBrowserWindow("debug.test/page", narrow), 1);
        // The window just opened is expected at the tail of the window list. The cast gives null
        // if some other kind of window is there, and the next check stops the test.
        auto* w = dynamic_cast<BrowserWnd*>(static_cast<GameWindow*>(GameWindow::WindowList()->tail->data));
        ASSERT_NE(w, nullptr);
        // The two values differ by 224 - 160 = 64, the single bit that adds the minimise button;
        // the title and close button bits are in both.
        EXPECT_EQ(w->frameFlags, narrow ? 160u : 224u);
        int32_t width = 0, height = 0, x = -1, y = -1;
        GameWindow::GetClientSize(w, &width, &height);
        GameWindow::GetPosition(w, &x, &y);
        EXPECT_EQ(width, 646);
        EXPECT_EQ(height, 436);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        ASSERT_NE(w->PageView(), nullptr);
        EXPECT_EQ(w->onClose, DeleteWindowOnClose);
        // Deleted on each pass, so the next pass starts without this window and finds its own at
        // the tail.
        delete w;
    }
    // One navigation for each of the two passes; the empty address tried first has left none.
    EXPECT_EQ(Navigations(), (std::vector<std::string>{"http://debug.test/page", "http://debug.test/page"}));
    // The Navigator's page: made in its client on the first page, gone when dropped.
    gwtest::TestWindow* navigator = Build(GWF_TITLED, 10, 10, 300, 200);
    NavigatorBrowser().navigate(navigator, "http://guide.test/n?currentlocation=here");
    ASSERT_EQ(Glyph::GetChildCount(navigator->client), 1);
    Glyph* page = Glyph::GetChild(navigator->client, 0);
    EXPECT_TRUE(Glyph::IsOfClass(BrowserView::GetClassId(), page));
    // The page takes the full width of the client it is made in, here the 300 the navigator window
    // was built with.
    EXPECT_EQ(page->width, 300);
    NavigatorBrowser().navigate(navigator, "http://guide.test/n?currentlocation=there");
    EXPECT_EQ(Glyph::GetChildCount(navigator->client), 1);  // the same page goes on
    NavigatorBrowser().dropView(navigator);
    EXPECT_EQ(Glyph::GetChildCount(navigator->client), 0);
    Desktop::ProcessEvents();
}

TEST_F(BrowserWindowTest, TheDialogsFrameAndTitleTakeTheSchemesColoursTruncatedOrWhite) {
    struct Row {
        const char* name;
        bool scheme;
        int32_t frame[4], title[4];
    };
    // Each channel is multiplied by 255 and cut to a whole number: 0.5 gives 127.5 and so 127,
    // 0.25 gives 63.75 and so 63, 0.999 gives 254.7 and so 254, 0.004 gives 1.02 and so 1.
    // Rounding would give 128, 64 and 255 for the first three.
    const Row rows[] = {
        {"no colour scheme", false, {255, 255, 255, 255}, {255, 255, 255, 255}},
        // Entry 32 (0.5, 0.25, 0.999, 1) and entry 70 (0.9999, 0.004, 0, 0.5): truncated, never rounded.
        {"the scheme's default table", true, {127, 63, 254, 255}, {254, 1, 0, 127}},
    };
    AppObject app;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // With no application object there is no scheme to read, so the first row expects white
        // although the colour hook below is set for both rows.
        SetAppObject(r.scheme ? &app : nullptr);
        // Knows only entries 32 and 70 of the "default" palette and reports failure for anything
        // else, so a dialog asking for another entry gets no colour from it.
        Areas().paletteColour = [](void*, const char* palette, int entry, float rgba[4]) {
            static const float kEntry32[4] = {0.5f, 0.25f, 0.999f, 1.0f}, kEntry70[4] = {0.9999f, 0.004f, 0.0f, 0.5f};
            if (std::string(palette) != "default" || (entry != 32 && entry != 70))
                return false;
            std::copy(entry == 32 ? kEntry32 : kEntry70, (entry == 32 ? kEntry32 : kEntry70) + 4, rgba);
            return true;
        };
        Glyph* b = OpenBrowserWindow("http://example.org/", 1, 300, 200);
        ASSERT_NE(b, nullptr);
        // Covers the pieces numbered below FP_STRIP. The top piece carries the title's colour and
        // the others share the frame's.
        for (int32_t piece = 0; piece < FP_STRIP; ++piece) {
            SCOPED_TRACE(piece);
            int32_t c[4];
            Picture::GetColor(Frame::GetPiece(b, piece), &c[0], &c[1], &c[2], &c[3]);
            const int32_t* expected = piece == FP_TOP ? r.title : r.frame;
            EXPECT_EQ((std::vector<int32_t>(c, c + 4)), (std::vector<int32_t>(expected, expected + 4)));
        }
        Glyph::Free(b);
    }
    Areas().paletteColour = nullptr;
    // The application object is a local of this test, so the global pointer to it is withdrawn
    // before it goes out of scope.
    SetAppObject(nullptr);
}

TEST_F(BrowserWindowTest, PagesShownOnTheScreenTakeTheirPixelsAndAreDrawnByTheFrame) {
    StartBrowserComponent();
    V3DBROWSER* shown = V3D_BrowserCreate(nullptr, 4, 2);
    V3DBROWSER* unshown = V3D_BrowserCreate(nullptr, 4, 2);
    ASSERT_NE(shown, nullptr);
    // Both pages get a zero interval, so when only one is rendered the reason is that the other is
    // not shown, not that its time has not come.
    V3D_BrowserSetInterval(shown, 0);
    V3D_BrowserSetInterval(unshown, 0);
    V3D_BrowserShow(shown);
    // Blue, green, red, alpha: opaque red in every pixel.
    browser::BrowserScript& script = browser::RecordedBrowserScript();
    script.format = 4;
    // Four pixels of four bytes make a row of 16 bytes; the loop below fills 8 pixels, the two
    // rows of a 4 x 2 page.
    script.pitch = 16;
    script.pixels.clear();
    for (int i = 0; i < 8; ++i)
        script.pixels.insert(script.pixels.end(), {0x00, 0x00, 0xFF, 0xFF});
    // Drops the calls made while the pages were created and shown, leaving only those of the one
    // frame update to be counted.
    browser::RecordedBrowserCalls().clear();
    // Nothing drives the page by hand: the application's update of the frame does.
    AppUpdate(0.05f, true);
    int renders = 0;
    for (const auto& c : browser::RecordedBrowserCalls())
        if (c.entry == "Browser_Render") {
            EXPECT_EQ(c.handle, shown->handle);
            ++renders;
        }
    EXPECT_EQ(renders, 1);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(V3D_LockTextureRead(shown->texture, 0, 0, &bits, &pitch));
    // One row down by the pitch the lock returned, which need not be the script's 16, then 3
    // texels of 4 bytes along. It is the page's last pixel, so a copy that stops early is noticed.
    const uint8_t* texel = static_cast<const uint8_t*>(bits) + pitch + 12;  // (3, 1)
    EXPECT_EQ((std::vector<uint8_t>{texel[0], texel[1], texel[2], texel[3]}),
              (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
    V3D_UnlockTexture(shown->texture, 0, 0);
    // These pages belong to no dialog, so TearDown's search of the desktop would not find them and
    // they are freed here.
    V3D_BrowserFree(shown);
    V3D_BrowserFree(unshown);
}

// The dialog on the real page component against the demo's pages on loopback: the guide loads, and a row of the
// history list (opened by its button) loads the second page.
TEST_F(BrowserWindowTest, TheHistoryListLoadsTheChosenDemoPage) {
    ASSERT_TRUE(V3D_BrowserSelectComponent("litehtml"));
    StartBrowserComponent();
    // The server runs inside the test and is driven by Poll, which is why the waiting loop below
    // has to keep calling it. It must be listening before PageUrl is asked for an address with its
    // port.
    zxtest::DemoServer demo(zxtest::DemoOptions{});
    ASSERT_TRUE(demo.Listen());
    ASSERT_NE(demo.PagesPort(), 0);
    Glyph* b = OpenBrowserWindow(demo.PageUrl("/index.html").c_str(), 1, 800, 512);
    ASSERT_NE(b, nullptr);
    Browser::AddHistory(b, "Second", demo.PageUrl("/second.html").c_str());
    // Sends a message straight to a glyph, standing in for the child that would report it: the
    // first argument names that child, the second carries a row number where one is needed.
    auto send = [](Glyph* g, int code, intptr_t a0, intptr_t a1) {
        GlyphMessage m = MakeMessage(code, 0, a0, a1);
        return Glyph::SendMessage(g, &m);
    };
    // The page's title as the component has it.
    auto title = [b] {
        char text[512] = "";
        V3D_BrowserGetTitle(BrowserView::GetBrowser(Browser::GetView(b)), text);
        return std::string(text);
    };
    // The page fetches on the component's own thread: the demo answers and the page's updates bring the news, for
    // at most ten seconds.
    auto loaded = [&](const char* expected) {
        // The demo's clock follows the sleep at 2 ms a turn, so turn 500 polls at 1.0 s, while
        // each turn tells the page that 0.02 s have passed. The loop ends as soon as the title
        // matches.
        for (int i = 0; i < 5000; ++i) {
            demo.Poll(i * 0.002);
            V3D_BrowserUpdate(BrowserView::GetBrowser(Browser::GetView(b)), 0.02f);
            if (title() == expected)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    ASSERT_TRUE(loaded(zxtest::kDemoFirstPageTitle)) << title();
    Glyph* list = Browser::GetHistoryList(b);
    send(b, GM_CLICKED, GlyphArg(Browser::GetHistoryButton(b)), 0);
    EXPECT_TRUE(Glyph::TestFlag(list, GF_SHOWN));
    // The four bookmarks, then the demo's second page.
    ASSERT_EQ(ListBox::GetRowCount(list), 5);
    // Rows count from 0: the bookmarks are rows 0 to 3, so the page added above is row 4. Choosing
    // it also hides the list, as the next check shows.
    send(b, GM_LIST_SELECTION, GlyphArg(list), 4);
    EXPECT_FALSE(Glyph::TestFlag(list, GF_SHOWN));
    EXPECT_TRUE(loaded(zxtest::kDemoSecondPageTitle)) << title();
    // The dialog goes before the demo server, a local that is destroyed when the test ends.
    Glyph::Free(b);
}

TEST_F(BrowserWindowTest, TheAttributesHelpWindowIsMadeOnceCentredAndNavigated) {
    RegisterBrowserWindows();
    UIMgr ui;
    SetTheUIMgr(&ui);
    UiShell().screenSize = [](int32_t* w, int32_t* h) {
        *w = 800;
        *h = 600;
    };
    // A configured width; a height that is not above 0 keeps the default.
    AppObject app;
    char config[] = "AttributesBrowserWidth=400\nAttributesBrowserHeight=-1\n";
    ASSERT_TRUE(app.configuration.LoadFromText(config));
    SetAppObject(&app);
    // Without a configured address the call must return before any window is made, not leave an
    // empty one.
    AttributeHelpBrowser().navigate("strength");  // no "AttributesURL": nothing opens
    EXPECT_EQ(ui.Window(UiWin::kAttributesBrowser), nullptr);
    g_helpUrl = "http://help.test/attr/%s.html";
    // Two different names in a row: the second must load in the window the first one made, as the
    // list of navigations at the end confirms.
    AttributeHelpBrowser().navigate("strength");
    AttributeHelpBrowser().navigate("hand_to_hand");
    auto* w = dynamic_cast<BrowserWnd*>(ui.Window(UiWin::kAttributesBrowser));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(w));
    int32_t width = 0, height = 0, x = 0, y = 0;
    GameWindow::GetClientSize(w, &width, &height);
    GameWindow::GetPosition(w, &x, &y);
    // The width comes from the configuration, while the height of -1 is ignored and stays at 418.
    // Centring on the 800 x 600 screen gives x = (800 - 400) / 2 = 200 and y = (600 - 418) / 2 =
    // 91.
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 418);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 91);
    // The UI manager's attributes page loads in the same window, never in the system's browser.
    g_helpUrl = "http://help.test/attr?id=%d";
    // This route fills a "%d" with the attribute's number, where the one above fills a "%s" with
    // its name; both end in the same window.
    ui.OpenAttributesPage(5);
    EXPECT_EQ(ui.Window(UiWin::kAttributesBrowser), w);
    EXPECT_TRUE(launches_.empty());
    EXPECT_EQ(Navigations(),
              (std::vector<std::string>{"http://help.test/attr/strength.html",
                                        "http://help.test/attr/hand_to_hand.html", "http://help.test/attr?id=5"}));
    // The application object and the UI manager are locals, and TearDown does not reset these
    // three hooks, so the test clears them itself.
    SetAppObject(nullptr);
    SetTheUIMgr(nullptr);
    UiShell().screenSize = nullptr;
}

TEST_F(BrowserWindowTest, AttributeHelpAddressFillsTheNameEncoded) {
    EXPECT_EQ(AttributeHelpAddress("strength"), "");  // no setting
    g_helpUrl = "http://help.test/attr/%s.html";
    EXPECT_EQ(AttributeHelpAddress("hand_to_hand"), "http://help.test/attr/hand_to_hand.html");
    // A space becomes %20 and a slash %2F, so the name stays one segment of the path and cannot
    // add another; the underscore above passes unchanged.
    EXPECT_EQ(AttributeHelpAddress("a b/c"), "http://help.test/attr/a%20b%2Fc.html");
    // An address that is not a web address gives an empty string, the same result as having no
    // setting at all.
    g_helpUrl = "file:///help/%s";
    EXPECT_EQ(AttributeHelpAddress("x"), "");
}

}  // namespace
