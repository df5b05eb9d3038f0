// The browser window over the recording browser component: links with "?close" hide it and any link drops a playing
// media view, media requests open the media view only for stream addresses, the page alpha keeps its floor, the page
// follows the client's size; and the media links' query rows.
#include "ui/character/browser_wnd.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/browser_view.h"
#include "gui/widgets/frame.h"
#include "gui/windows/tests/windows_fixture.h"
#include "platform/browser/browser.h"
#include "platform/browser/browser_record.h"
#include "render/browser_textures.h"

namespace {

// Runs a real BrowserWnd over the "record" browser component, which logs the calls it receives and
// reports page events from a script. The helpers put an address in the script, raise the matching
// output flag and paint the page view once, and that paint carries the event to the window. Tests
// then look at the window's views, its visibility or the logged calls. Reading a media link's
// query needs no window, so that table runs outside the fixture.
class BrowserWndTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        // Clears what an earlier test logged or scripted; a leftover address would break the exact
        // list that Navigations() is compared with.
        browser::ResetRecordBrowser();
        // The component must be chosen before Create, so that the window's page view is made on
        // the recording one.
        ASSERT_TRUE(V3D_BrowserSelectComponent("record"));
        window_ = new BrowserWnd;
        ASSERT_TRUE(window_->Create(desktop_, GWF_TITLED | GWF_CLOSE, 300, 200, 10, 10, "Help"));
        window_->Show(true, false);
        ASSERT_NE(window_->PageView(), nullptr);
    }
    // Order matters: the window goes first, the event pass then frees its deferred views, and only
    // after that does the browser shut down. Selecting the default backend last keeps the
    // recording one from reaching later tests.
    void TearDown() override {
        delete window_;
        Desktop::ProcessEvents();  // the views left to be freed later
        V3D_BrowserShutdown();
        V3D_BrowserSelectComponent(browser::DefaultBrowserBackend());
        gwtest::WindowTest::TearDown();
    }
    // One drawing of the page view: its update reports what the script says changed.
    void PaintPage() {
        clock_.AdvanceMilliseconds(20);
        GlyphMessage m{};
        m.code = GM_PAINT;
        Glyph::SendMessage(window_->PageView(), &m);
    }
    // Output 2 goes with the click address. It is raised for a single paint and lowered again, so
    // a later paint does not report the same click twice.
    void Click(const char* address) {
        browser::BrowserScript& s = browser::RecordedBrowserScript();
        s.click = address;
        s.outputs[2] = 1;
        PaintPage();
        s.outputs[2] = 0;
    }
    // Works like Click, but with output 4 and the media address.
    void AskMedia(const char* address) {
        browser::BrowserScript& s = browser::RecordedBrowserScript();
        s.media = address;
        s.outputs[4] = 1;
        PaintPage();
        s.outputs[4] = 0;
    }
    std::vector<std::string> Navigations() const {
        std::vector<std::string> out;
        for (const auto& c : browser::RecordedBrowserCalls())
            if (c.entry == "Browser_NewURL")
                out.push_back(c.text);
        return out;
    }

    // Owned by the fixture. It starts null because gtest still runs TearDown when an ASSERT stops
    // SetUp early, and deleting null does nothing.
    BrowserWnd* window_ = nullptr;
};

TEST_F(BrowserWndTest, ALinkWithCloseHidesTheWindowAndEveryLinkDropsTheMedia) {
    window_->PlayMedia("http://pages.test/clip.wmv", false);
    ASSERT_NE(window_->MediaView(), nullptr);
    // A link without "?close" removes the clip but must leave the window open.
    Click("http://pages.test/next.html");
    EXPECT_EQ(window_->MediaView(), nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(window_));
    Click("http://pages.test/guide?close");
    EXPECT_FALSE(GameWindow::IsVisible(window_));
}

TEST_F(BrowserWndTest, MediaRequestsPlayOnlyStreamAddresses) {
    AskMedia("http://pages.test/page.html");
    EXPECT_EQ(window_->MediaView(), nullptr);
    AskMedia("http://pages.test/song.mp3?w=120&h=90");
    ASSERT_NE(window_->MediaView(), nullptr);
    EXPECT_EQ(window_->MediaView()->width, 120);
    EXPECT_EQ(window_->MediaView()->height, 90);
    // A new address leaves the clip behind.
    window_->Navigate("pages.test/other");
    EXPECT_EQ(window_->MediaView(), nullptr);
    EXPECT_EQ(Navigations(), (std::vector<std::string>{"http://pages.test/other"}));
}

TEST_F(BrowserWndTest, ContentAlphaKeepsThePageReadable) {
    struct Row {
        const char* name;
        int32_t kind, alpha, pageAlpha;
    };
    // Only kind 2 reaches the page: alpha 10 is raised to the floor of 32, while 128 passes
    // unchanged. Kinds 1 and 3 leave the page at 255.
    const Row rows[] = {{"faded content", 2, 10, 32},
                        {"half content", 2, 128, 128},
                        {"frame only", 1, 10, 255},
                        {"content of another kind", 3, 10, 255}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Back to opaque before each row, so a value set by the row before cannot pass for this
        // one's result.
        BrowserView::SetAlpha(window_->PageView(), 255);
        window_->SetAlpha(r.kind, r.alpha);
        EXPECT_EQ(BrowserView::GetAlpha(window_->PageView()), r.pageAlpha);
    }
}

TEST_F(BrowserWndTest, ThePageAndAFollowingClipTakeTheNewClientSize) {
    window_->PlayMedia("http://pages.test/clip.avi", true);
    ASSERT_NE(window_->MediaView(), nullptr);
    // Raises the limit well above 400 by 250 so that it cannot cut the size requested next.
    GameWindow::SetMaxClientSize(window_, 1000, 1000);
    Frame::SetClientSize(window_->glyph, 400, 250);
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(window_, &w, &h);
    ASSERT_EQ(w, 400);
    EXPECT_EQ(window_->PageView()->width, 400);
    // Compared with the height read back, not with 250, so the test holds even if the frame
    // settles on another height.
    EXPECT_EQ(window_->PageView()->height, h);
    EXPECT_EQ(window_->MediaView()->width, 400);
}

TEST(MediaLinkTest, QueryPairsPlaceAndConfigureTheView) {
    struct Row {
        const char* name;
        const char* link;
        // Passed to ReadMediaLink as the default; it stands unless the link has an autoplay pair
        // with a readable value.
        bool autoplay;
        int32_t x, y, width, height;
        // follows stays true until a readable w or h fixes the size; offsets alone do not clear
        // it.
        bool follows, play, close, controls;
        const char* address;
        const char* pageUrl;
    };
    // Pairs apply from left to right, starting from the 300 by 200 page. An offset shrinks a size
    // that still follows: y=50 gives 200 - 50 = 150, y=-5 gives 205, and x=900 would give -600, so
    // the width stops at 0. Once w=320 is set, a later x=10 leaves it alone.
    const Row rows[] = {
        {"no query", "http://a.test/clip.wmv", true, 0, 0, 300, 200, true, true, false, true, "http://a.test/clip.wmv",
         ""},
        {"size then offset", "v.wmv?w=320&h=240&x=10", true, 10, 0, 320, 240, false, true, false, true, "v.wmv", ""},
        {"offset then size: the later pair wins", "v.wmv?x=10&w=320", true, 10, 0, 320, 200, false, true, false, true,
         "v.wmv", ""},
        {"offset shrinks the followed size", "v.wmv?y=50", true, 0, 50, 300, 150, true, true, false, true, "v.wmv", ""},
        {"offsets beyond the page stop at 0", "v.wmv?x=900&y=-5", true, 900, -5, 0, 205, true, true, false, true,
         "v.wmv", ""},
        {"switches", "s.mp3?autoplay=0&autoclose=T&controls=f", true, 0, 0, 300, 200, true, false, true, false, "s.mp3",
         ""},
        {"unknown values and pairs skipped", "s.mp3?autoplay=maybe&x=0&w=abc&loop=1&h", false, 0, 0, 300, 200, true,
         false, false, true, "s.mp3", ""},
        {"a page address", "s.wav?url=http://b.test/p", false, 0, 0, 300, 200, true, false, false, true, "s.wav",
         "http://b.test/p"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MediaPlacement m;
        ASSERT_TRUE(ReadMediaLink(r.link, 300, 200, r.autoplay, &m));
        EXPECT_EQ(m.x, r.x);
        EXPECT_EQ(m.y, r.y);
        EXPECT_EQ(m.width, r.width);
        EXPECT_EQ(m.height, r.height);
        EXPECT_EQ(m.follows, r.follows);
        EXPECT_EQ(m.autoplay, r.play);
        EXPECT_EQ(m.autoclose, r.close);
        EXPECT_EQ(m.controls, r.controls);
        EXPECT_STREQ(m.address, r.address);
        EXPECT_STREQ(m.pageUrl, r.pageUrl);
    }
    MediaPlacement m;
    EXPECT_FALSE(ReadMediaLink(nullptr, 300, 200, true, &m));
    // A link longer than the buffer is cut, never overrun.
    const std::string longLink = "http://a.test/" + std::string(900, 'v') + ".wmv?w=5";
    ASSERT_TRUE(ReadMediaLink(longLink.c_str(), 300, 200, true, &m));
    EXPECT_EQ(std::string(m.address).size(), sizeof m.address - 1);
    // The cut also removed the query at the link's end, so w=5 is never read and the width stays
    // that of the page.
    EXPECT_EQ(m.width, 300);
}

}  // namespace
