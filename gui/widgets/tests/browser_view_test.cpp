// BrowserView and Browser over the recording browser component: the page's rectangle, update fields, event callback
// and drawing by alpha; pointer, wheel and pop-up handling; address prefixes; the Browser's layout by options, its
// buttons and history list, the page's events, and the media view's query settings over a fake stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/glyph_message.h"
#include "gui/widgets/browser_view.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/stream_view.h"
#include "gui/widgets/tests/fake_stream.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/wnd.h"
#include "platform/browser/browser.h"
#include "platform/browser/browser_record.h"
#include "render/browser_textures.h"
#include "tools/test_rows.h"

namespace {

using wtest::g_stream;

// A recorded call shows its text or, when that is empty, its two numbers as "a b". So addresses
// are compared as text, and sizes and positions as strings such as "320 240". Calls are listed in
// the order they were recorded, since the record was last cleared.
std::vector<std::string> Calls(const std::string& entry) {
    std::vector<std::string> out;
    for (const auto& c : browser::RecordedBrowserCalls())
        if (c.entry == entry)
            out.push_back(c.text.empty() ? std::to_string(c.a) + " " + std::to_string(c.b) : c.text);
    return out;
}

// Goes straight to the glyph and past the desktop's queue, so the desktop takes no part in
// choosing the receiver. Tests of capture and popups use Post and Frame instead.
void Send(Glyph* g, int code, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0) {
    GlyphMessage m = MakeMessage(code, 0, a0, a1, a2);
    Glyph::SendMessage(g, &m);
}

// Fixture for the tests below. The names made public here let the row tests, which are plain TESTs
// and build one fixture per row, reach them from their lambdas.
class BrowserWidgetTest : public wtest::SkinTest {
public:
    // What the table rows reach on their fresh fixtures.
    using guitest::GuiTest::clock_;
    using guitest::GuiTest::desktop_;
    using wtest::SkinTest::New;
    using wtest::WidgetTest::Drawn;

protected:
    // The recording component must be selected and started before any view is made, since a view
    // creates its page when it is created; without the component it stays without one. The fake
    // stream likewise has to be in place before media is played.
    void SetUp() override {
        wtest::SkinTest::SetUp();
        browser::ResetRecordBrowser();
        ASSERT_TRUE(V3D_BrowserSelectComponent("record"));
        V3D_BrowserInit(nullptr);
        ASSERT_EQ(V3D_BrowserIsReady(), 1);
        wtest::InstallFakeStream();
        MakeDesktop();
    }
    void TearDown() override {
        // The windows go first, with their pages and streams, while the module and the fake stream are there.
        if (desktop_) {
            Glyph::Free(desktop_);
            // Cleared so that the base TearDown does not meet a pointer to the freed desktop.
            desktop_ = nullptr;
        }
        V3D_BrowserShutdown();
        // The chosen component outlives a single test, so the default is put back for whatever
        // runs next.
        V3D_BrowserSelectComponent(browser::DefaultBrowserBackend());
        wtest::RemoveFakeStream();
        wtest::SkinTest::TearDown();
    }

public:
    // A Browser whose client is W x H, under the desktop.
    Glyph* NewBrowser(int32_t w = 600, int32_t h = 400) {
        Glyph* b = New(BrowserClassId, desktop_, 10, 10, 100, 100);
        Frame::SetClientSize(b, w, h);
        // Drops the calls made while the Browser was built and sized, such as its page's creation,
        // so a test sees only what it causes itself.
        browser::RecordedBrowserCalls().clear();
        return b;
    }
    // Painting is also what makes a view take over its page's state, so tests change the script
    // first, then paint, then look at the fields.
    static void Paint(Glyph* g) { Send(g, GM_PAINT); }
};

// Follows one page through its life: made with the view, resized and updated by a paint, then let
// go once the module is shut down.
TEST_F(BrowserWidgetTest, ViewMakesItsPageFollowsItsRectangleAndCopiesTheUpdate) {
    Glyph* view = New(BrowserViewClassId, desktop_, 100, 50, 320, 240);
    BrowserViewData* d = BrowserView::Data(view);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->browser, nullptr);
    // The page starts at 64 x 64 whatever the view's size; the 320 x 240 of the view reaches it
    // with the first paint.
    EXPECT_EQ(Calls("Browser_Create"), std::vector<std::string>{"64 64"});
    EXPECT_EQ(d->alpha, 255);
    // Static because the callback is a lambda without captures, as a plain function pointer needs.
    // It is cleared because it would keep its entries if the test ran twice in one process.
    static std::vector<int32_t> masks;
    masks.clear();
    BrowserView::SetEventCallback(
        view, [](V3DBROWSER*, int32_t mask, void*, void*) { masks.push_back(mask); }, nullptr, nullptr);
    browser::BrowserScript& s = browser::RecordedBrowserScript();
    s.canGoBack = 1;
    // An arbitrary value that must turn up unchanged in the view's updateResult.
    s.updateResult = 7;
    s.outputs[1] = 1;  // site
    s.outputs[3] = 1;  // title
    // The paints in these tests that expect fresh page data come after a step of the clock.
    clock_.AdvanceMilliseconds(20);
    Paint(view);
    EXPECT_EQ(Calls("Browser_Resize"), std::vector<std::string>{"320 240"});
    EXPECT_EQ(std::vector<int32_t>({d->browser->x, d->browser->y}), std::vector<int32_t>({100, 50}));
    // The fields not set in the script must stay 0, which shows that each output goes to its own
    // field.
    EXPECT_EQ(std::vector<int32_t>({d->canGoBack, d->canGoForward, d->updateResult, d->siteChanged, d->titleChanged,
                                    d->statusChanged, d->clickPending, d->mediaPending}),
              std::vector<int32_t>({1, 0, 7, 1, 1, 0, 0, 0}));
    // Two changes in one update make one callback with both bits, not two callbacks.
    EXPECT_EQ(masks, std::vector<int32_t>{V3D_BROWSER_EV_SITE | V3D_BROWSER_EV_TITLE});
    // The module shut down frees the page: the view lets go of it.
    V3D_BrowserShutdown();
    Paint(view);
    EXPECT_EQ(BrowserView::GetBrowser(view), nullptr);
    // A view without the component keeps no page and does nothing.
    Glyph* bare = New(BrowserViewClassId, desktop_, 0, 0, 50, 50);
    EXPECT_EQ(BrowserView::GetBrowser(bare), nullptr);
    Paint(bare);
    BrowserView::Navigate(bare, "example.org");
    // Starts as "x", so the empty result shows that GetTitle writes the buffer even without a
    // page.
    char text[kBrowserTextSize] = "x";
    BrowserView::GetTitle(bare, text);
    EXPECT_STREQ(text, "");
}

// Alpha is held to 0..255 when set, and at 0 nothing is drawn at all. Each row gets its own
// fixture, so neither alpha nor drawn vertices carry over.
TEST(BrowserWidgetRowTest, ThePageIsDrawnByAlpha) {
    struct Row {
        int32_t alpha;
        size_t vertices;
        uint32_t diffuseAlpha;
    };
    // 300 is stored as 255 and -4 as 0, so these rows must draw like the plain 255 and 0 ones.
    const Row rows[] = {{255, 6, 255}, {300, 6, 255}, {128, 6, 128}, {0, 0, 0}, {-4, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.alpha);
        testrows::OnFreshFixture<BrowserWidgetTest>([&](BrowserWidgetTest& t) {
            Glyph* view = t.New(BrowserViewClassId, t.desktop_, 0, 0, 100, 80);
            BrowserView::SetAlpha(view, row.alpha);
            EXPECT_EQ(BrowserView::GetAlpha(view), std::clamp(row.alpha, 0, 255));
            // The result is dropped on purpose: what was drawn before must not count among the
            // vertices of the paint below.
            t.Drawn();
            t.clock_.AdvanceMilliseconds(20);
            t.Paint(view);
            const std::vector<V3DTLVERTEX> v = t.Drawn();
            ASSERT_EQ(v.size(), row.vertices);
            if (!v.empty()) {
                // The top byte of the vertex colour is its alpha, so 128 is expected as 0x80
                // there.
                EXPECT_EQ(v[0].diffuse >> 24, row.diffuseAlpha);
            }
        });
    }
}

// The first press and release close the popup and do not reach the page; the same press afterwards
// does. The popup covers 0..50 and the press is at 110, 60, so it lies outside the popup and
// inside the view.
TEST_F(BrowserWidgetTest, PressesGoToThePageUnlessAPopupTakesThem) {
    // Input through the desktop's queue, as the program delivers it.
    Glyph* view = New(BrowserViewClassId, desktop_, 100, 50, 320, 240);
    Glyph* popup = New(ListBoxClassId, desktop_, 0, 0, 50, 50);
    BrowserView::SetPopup(view, popup);
    Post(GM_BUTTON_DOWN, 110, 60, 0, 1);
    Post(GM_BUTTON_UP, 110, 60, 0, 1);
    Frame(20);
    EXPECT_FALSE(Glyph::TestFlag(popup, GF_SHOWN));
    // The view also forgets the popup, which is why the second press is not swallowed.
    EXPECT_EQ(BrowserView::Data(view)->popup, nullptr);
    EXPECT_TRUE(Calls("Browser_MouseDown").empty());
    browser::RecordedBrowserCalls().clear();
    Post(GM_BUTTON_DOWN, 110, 60, 0, 1);
    Frame(20);
    // The page gets positions relative to the view at 100, 50: 110 - 100 = 10 and 60 - 50 = 10.
    // The move and release further down follow the same sum, giving 20 15 and 30 20.
    EXPECT_EQ(Calls("Browser_MouseDown"), std::vector<std::string>{"10 10"});
    // The capture lasts from press to release, so the page also gets the end of a drag that leaves
    // the view.
    EXPECT_EQ(Desktop::GetCapture(desktop_), view);
    Post(GM_POINTER_MOVE, 120, 65, 0, 1);
    Post(GM_BUTTON_UP, 130, 70, 0, 1);
    Frame(20);
    EXPECT_EQ(Calls("Browser_MouseMove"), std::vector<std::string>{"20 15"});
    EXPECT_EQ(Calls("Browser_MouseUp"), std::vector<std::string>{"30 20"});
    EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
    // The press on the page has given the browser the focus, and the release does not take it
    // back.
    EXPECT_EQ(V3D_BrowserHasFocus(), 1);
    // The wheel scrolls the page only with the option and inside the page.
    Send(view, GM_WHEEL, 110, 60, 120);
    // The pointer is inside the page here, so it is the missing option alone that stops the
    // scroll.
    EXPECT_TRUE(Calls("Browser_Scroll").empty());
    BrowserView::SetWheelScroll(view, 1);
    // With the option on, the point 10, 10 lies left of and above the view and is refused.
    Send(view, GM_WHEEL, 10, 10, 120);
    EXPECT_TRUE(Calls("Browser_Scroll").empty());
    Send(view, GM_WHEEL, 110, 60, -240);
    // The sign is turned round: -240 arrives as 4, one unit for each 60, and the second number
    // stays 0.
    EXPECT_EQ(Calls("Browser_Scroll"), std::vector<std::string>{"4 0"});
}

// Covers three inputs: no scheme, a scheme other than http, and an address too long for its
// buffer.
TEST_F(BrowserWidgetTest, AddressesWithoutASchemeGetHttpAndLongOnesAreCut) {
    Glyph* view = New(BrowserViewClassId, desktop_, 0, 0, 100, 100);
    BrowserView::Navigate(view, "example.org/a");
    BrowserView::Navigate(view, "ftp://example.org/b");
    BrowserView::Navigate(view, std::string(400, 'x').c_str());
    const std::vector<std::string> sent = Calls("Browser_NewURL");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "http://example.org/a");
    EXPECT_EQ(sent[1], "ftp://example.org/b");
    EXPECT_EQ(sent[2], "http://" + std::string(252, 'x'));
}

TEST_F(BrowserWidgetTest, Log2FloorCountsHalvings) {
    // Values below 1 have no logarithm and give 0. Others are rounded down: 1000 lies between 512
    // and 1024 and gives 9.
    const std::pair<int32_t, int32_t> rows[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {64, 6}, {1000, 9}};
    for (auto [n, expected] : rows)
        EXPECT_EQ(BrowserView::Log2Floor(n), expected) << n;
}

// Buttons stand 24 apart from x = 4, and hidden ones leave no gap. With all shown, the address
// starts at 76 and ends 4 before the stop button at 576, so it is 576 - 4 - 76 = 496 wide. Each
// bar takes 28 from the view's height: 400 - 28 - 28 = 344.
TEST(BrowserWidgetRowTest, LayoutPlacesTheControlsByOptions) {
    // Client 600 x 400. Positions as "x,y,w" of the shown controls, "-" for hidden ones.
    struct Row {
        uint32_t options;
        std::vector<std::string> controls;  // back, forward, history, stop, address, status
        std::vector<int32_t> view;          // x, y, w, h
    };
    // Any one control of the top bar is enough to open it, as the row with the history button
    // alone shows. Without the stop button the address reaches to 4 before the client's edge: 600
    // - 4 - 28 = 568.
    const Row rows[] = {
        {BRO_DEFAULT, {"4,4", "28,4", "52,4", "576,4", "76,4,496", "4,376,592"}, {0, 28, 600, 344}},
        {0, {"-", "-", "-", "-", "-", "-"}, {0, 0, 600, 400}},
        {BRO_STATUS, {"-", "-", "-", "-", "-", "4,376,592"}, {0, 0, 600, 372}},
        {BRO_STOP | BRO_ADDRESS, {"-", "-", "-", "576,4", "4,4,568", "-"}, {0, 28, 600, 372}},
        {BRO_FORWARD | BRO_ADDRESS, {"-", "4,4", "-", "-", "28,4,568", "-"}, {0, 28, 600, 372}},
        {BRO_HISTORY, {"-", "-", "4,4", "-", "-", "-"}, {0, 28, 600, 372}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        testrows::OnFreshFixture<BrowserWidgetTest>([&](BrowserWidgetTest& t) {
            Glyph* b = t.NewBrowser();
            BrowserData* d = Browser::Data(b);
            ASSERT_NE(d, nullptr);
            // Written straight into the data, so nothing is placed anew until Layout runs.
            d->options = row.options;
            Browser::Layout(b);
            std::vector<std::string> got;
            // The order must match that of Row::controls, since the results are compared by
            // position.
            for (Glyph* g :
                 {d->backButton, d->forwardButton, d->historyButton, d->stopButton, d->addressEdit, d->statusEdit}) {
                if (!Glyph::TestFlag(g, GF_SHOWN)) {
                    got.push_back("-");
                    continue;
                }
                std::string s = std::to_string(g->x) + "," + std::to_string(g->y);
                // Only the two edits stretch with the client, so only their widths are part of the
                // result.
                if (g == d->addressEdit || g == d->statusEdit)
                    s += "," + std::to_string(g->width);
                got.push_back(s);
            }
            EXPECT_EQ(got, row.controls);
            EXPECT_EQ(std::vector<int32_t>({d->view->x, d->view->y, d->view->width, d->view->height}), row.view);
            // The options in these rows, the default set included, leave wheel scrolling off; it
            // has a setter of its own.
            EXPECT_EQ(BrowserView::IsWheelScroll(d->view), 0);
        });
    }
}

// Checks a fresh Browser first and then changes one setting after another on the same widget, so
// the order of the steps matters.
TEST_F(BrowserWidgetTest, NewBrowserDefaultsAndOptionSetters) {
    Glyph* b = NewBrowser();
    BrowserData* d = Browser::Data(b);
    // All seven low option bits are set, among them the one for typing that SetAddressTyping turns
    // off below.
    EXPECT_EQ(d->options, 0x7Fu);
    char text[32] = "";
    MLEdit::GetText(d->addressEdit, text, sizeof text);
    EXPECT_STREQ(text, "http://");
    EXPECT_EQ(Wnd::GetFlags(b) & (WF_RESIZABLE | WF_FREE_ON_CLOSE | WF_CLOSE_SHOWN),
              WF_RESIZABLE | WF_FREE_ON_CLOSE | WF_CLOSE_SHOWN);
    EXPECT_FALSE(Glyph::TestFlag(d->historyList, GF_SHOWN));
    // Typing in the address edit follows option 0x10.
    EXPECT_TRUE(Glyph::TestFlag(MLEdit::GetEdit(d->addressEdit), GF_ENABLED));
    Browser::SetAddressTyping(b, 0);
    // Typing is blocked by disabling the edit's inner view; the outer control is not what is
    // tested.
    EXPECT_FALSE(Glyph::TestFlag(MLEdit::GetEdit(d->addressEdit), GF_ENABLED));
    Browser::SetWheelScroll(b);
    EXPECT_EQ(BrowserView::IsWheelScroll(d->view), 1);
    Browser::HideHistoryButton(b);
    // The option and the button are checked apart, as the setter has to clear the one and hide the
    // other.
    EXPECT_EQ(Browser::HasHistoryButton(b), 0);
    EXPECT_FALSE(Glyph::TestFlag(d->historyButton, GF_SHOWN));
    // A resize request is held at 200 x 150 at least.
    int32_t w = 50, h = 60;
    // The message carries pointers, and the handler writes the corrected size back through them.
    // Both values are below the minimum, so both change.
    Send(b, GM_RESIZE_REQUEST, reinterpret_cast<intptr_t>(&w), reinterpret_cast<intptr_t>(&h));
    EXPECT_EQ(std::vector<int32_t>({w, h}), std::vector<int32_t>({200, 150}));
    Browser::SetBarColor(b, 1, 2, 3, 4);
    int32_t r = 0, g = 0, bl = 0, a = 0;
    Browser::GetBarColor(b, &r, &g, &bl, &a);
    EXPECT_EQ(std::vector<int32_t>({r, g, bl, a}), std::vector<int32_t>({1, 2, 3, 4}));
}

// Runs both ways: the page's status, address and title move into the Browser's controls, and the
// controls then act on the page.
TEST_F(BrowserWidgetTest, PaintFollowsThePageAndButtonsNavigate) {
    Glyph* b = NewBrowser();
    BrowserData* d = Browser::Data(b);
    browser::BrowserScript& s = browser::RecordedBrowserScript();
    // Only forward is possible; canGoBack keeps its 0, so the back button must come out disabled.
    s.canGoForward = 1;
    // The flags mark status, site and title as changed; the texts below are what the page then
    // reports.
    s.outputs[0] = s.outputs[1] = s.outputs[3] = 1;
    s.status = "Done";
    s.site = "http://example.org/";
    s.title = "Example";
    clock_.AdvanceMilliseconds(20);
    // The view goes first, because its paint fetches the page's state that the Browser shows.
    Paint(d->view);
    Paint(b);
    char text[64] = "";
    MLEdit::GetText(d->statusEdit, text, sizeof text);
    EXPECT_STREQ(text, "Done");
    MLEdit::GetText(d->addressEdit, text, sizeof text);
    EXPECT_STREQ(text, "http://example.org/");
    // The window title is a bare Edit, while the status and address controls are MLEdits, hence
    // the different getter.
    Edit::GetText(Wnd::GetTitle(b), text, sizeof text);
    EXPECT_STREQ(text, "Example");
    EXPECT_FALSE(Glyph::TestFlag(d->backButton, GF_ENABLED));
    EXPECT_TRUE(Glyph::TestFlag(d->forwardButton, GF_ENABLED));
    browser::RecordedBrowserCalls().clear();
    // A button reports its click to the Browser with itself as the argument, so sending that
    // message stands in for real presses. The back button is disabled at this point, but the
    // message still gets through.
    for (Glyph* button : {d->backButton, d->forwardButton, d->stopButton})
        Send(b, GM_CLICKED, GlyphArg(button));
    std::vector<std::string> order;
    for (const auto& c : browser::RecordedBrowserCalls())
        order.push_back(c.entry);
    // All recorded entries are compared, so an extra call between the three would fail as well.
    EXPECT_EQ(order, (std::vector<std::string>{"Browser_Back", "Browser_Forward", "Browser_Stop"}));
    // A submitted address is prefixed, shown and loaded.
    MLEdit::SetText(d->addressEdit, "example.net");
    // The sender of a submit is the edit's inner view, not the address control itself.
    Send(b, GM_SUBMIT, GlyphArg(MLEdit::GetEdit(d->addressEdit)));
    EXPECT_EQ(Calls("Browser_NewURL"), std::vector<std::string>{"http://example.net"});
}

// Goes through the list's whole life: empty, filled, opened, chosen from, given a wrong row, and
// cleared.
TEST_F(BrowserWidgetTest, HistoryListOpensAsPopupAndNavigatesToTheChosenRow) {
    Glyph* b = NewBrowser();
    BrowserData* d = Browser::Data(b);
    // No history yet: the button opens nothing.
    Send(b, GM_CLICKED, GlyphArg(d->historyButton));
    EXPECT_FALSE(Glyph::TestFlag(d->historyList, GF_SHOWN));
    Browser::AddHistory(b, "First", "http://example.org/1");
    // Neither a missing title nor a missing scheme keeps an entry out; the prefix shows up when
    // the row is chosen.
    Browser::AddHistory(b, nullptr, "example.org/2");
    EXPECT_EQ(ListBox::GetRowCount(d->historyList), 2);
    Send(b, GM_CLICKED, GlyphArg(d->historyButton));
    EXPECT_TRUE(Glyph::TestFlag(d->historyList, GF_SHOWN));
    // Being the view's popup is what lets a press on the page close the list, as in
    // PressesGoToThePageUnlessAPopupTakesThem.
    EXPECT_EQ(BrowserView::Data(d->view)->popup, d->historyList);
    // Rows count from 0, so 1 is the second entry. Choosing it closes the list and unhooks it from
    // the view before the address is checked.
    Send(b, GM_LIST_SELECTION, GlyphArg(d->historyList), 1);
    EXPECT_FALSE(Glyph::TestFlag(d->historyList, GF_SHOWN));
    EXPECT_EQ(BrowserView::Data(d->view)->popup, nullptr);
    EXPECT_EQ(Calls("Browser_NewURL"), std::vector<std::string>{"http://example.org/2"});
    // A row index outside the list goes nowhere.
    Send(b, GM_CLICKED, GlyphArg(d->historyButton));
    Send(b, GM_LIST_SELECTION, GlyphArg(d->historyList), 5);
    // The count is still the one navigation from before, so row 5 of a list of two added none.
    EXPECT_EQ(Calls("Browser_NewURL").size(), 1u);
    Browser::ClearHistory(b);
    EXPECT_EQ(ListBox::GetRowCount(d->historyList), 0);
    // Clearing drops the stored history itself as well as the visible rows.
    EXPECT_EQ(d->history, nullptr);
}

// The part of the address after "?" sets the player up, and the part before it is what the stream
// opens.
TEST(BrowserWidgetRowTest, MediaQueriesSetThePlayer) {
    // The view is 600 x 344 (client 600 x 400 with both bars).
    struct Row {
        const char* address;
        std::vector<int32_t> rect;  // x, y, w, h
        int32_t fit, autoclose, controls;
        bool playing;
        const char* opened;
    };
    // Without w and h the player fills what is left of the view: x=10 and y=4 give 590 x 340. An x
    // of 5000 gives width 0, not a negative one, and y=-6 adds to the height, 344 + 6 = 350.
    // Giving a size turns fitting off, but w=0 does not count as one. Unknown keys and an
    // unreadable autoplay leave the defaults, while "T" and "f" work as true and false.
    const Row rows[] = {
        {"clip.wmv?autoplay=0&w=320&h=240", {0, 0, 320, 240}, 0, 0, 1, false, "clip.wmv"},
        {"song.mp3?autoclose=1", {0, 0, 600, 344}, 1, 1, 1, true, "song.mp3"},
        {"a.avi?x=10&y=4&controls=f", {10, 4, 590, 340}, 1, 0, 0, true, "a.avi"},
        {"a.avi?x=5000&y=-6&nokey&w=0", {5000, -6, 0, 350}, 1, 0, 1, true, "a.avi"},
        {"a.avi?autoplay=maybe&autoclose=T", {0, 0, 600, 344}, 1, 1, 1, true, "a.avi"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        testrows::OnFreshFixture<BrowserWidgetTest>([&](BrowserWidgetTest& t) {
            Glyph* b = t.NewBrowser();
            Browser::PlayMedia(row.address, b, 1);
            Glyph* media = Browser::GetMediaView(b);
            ASSERT_NE(media, nullptr);
            // The player sits inside the page's view, so its rectangle is relative to that view.
            EXPECT_EQ(media->parent, Browser::GetView(b));
            EXPECT_EQ(std::vector<int32_t>({media->x, media->y, media->width, media->height}), row.rect);
            EXPECT_EQ(std::vector<int32_t>({StreamView::IsFitToParent(media), StreamView::IsCloseWhenFinished(media),
                                            StreamView::HasControls(media)}),
                      std::vector<int32_t>({row.fit, row.autoclose, row.controls}));
            ASSERT_NE(g_stream, nullptr);
            // The first call on the stream is its creation, so front() shows the name without its
            // query.
            EXPECT_EQ(g_stream->calls.front(), std::string("create ") + row.opened + " 128x128");
            EXPECT_EQ(!g_stream->paused, row.playing);
        });
    }
}

// Covers the cut of a long address, a url key that loads a page beside the media, and closing with
// a null address.
TEST_F(BrowserWidgetTest, MediaAddressesAreCutAtTheirBufferAndUrlNavigates) {
    Glyph* b = NewBrowser();
    // The address has 19 + 700 + 4 = 723 characters, and the stream is asked for as much as fits
    // with a terminator, without the ending.
    const std::string longAddress = "http://example.org/" + std::string(700, 'v') + ".wmv";
    Browser::PlayMedia(longAddress.c_str(), b, 0);
    ASSERT_NE(g_stream, nullptr);
    EXPECT_EQ(g_stream->calls.front(), "create " + longAddress.substr(0, kBrowserTextSize - 1) + " 128x128");
    Browser::PlayMedia("b.wav?url=example.org/page&w=100", b, 0);
    EXPECT_EQ(Calls("Browser_NewURL"), std::vector<std::string>{"http://example.org/page"});
    EXPECT_EQ(Browser::GetMediaView(b)->width, 100);
    // No address closes the view.
    Browser::PlayMedia(nullptr, b, 0);
    EXPECT_EQ(Browser::GetMediaView(b), nullptr);
    EXPECT_EQ(g_stream, nullptr);
}

// An address reported by the page opens the player only if it looks like a stream; a later click
// on the page closes the player again.
TEST(BrowserWidgetRowTest, PageEventsOpenMediaForStreamAddressesAndClicksCloseIt) {
    struct Row {
        const char* media;
        bool opens;
    };
    // Endings are matched with case, so .WMV does not open. The mms scheme counts at the start of
    // the address only, and a query after the ending does no harm.
    const Row rows[] = {{"http://example.org/a.wmv", true},     {"http://example.org/a.WMV", false},
                        {"mms://example.org/live", true},       {"http://example.org/mms://x", false},
                        {"http://example.org/a.mp3?x=1", true}, {"http://example.org/page.html", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.media);
        testrows::OnFreshFixture<BrowserWidgetTest>([&](BrowserWidgetTest& t) {
            Glyph* b = t.NewBrowser();
            BrowserData* d = Browser::Data(b);
            browser::RecordedBrowserScript().media = row.media;
            // Output 4 announces the address given in media, in the same way as the other outputs
            // announce their texts.
            browser::RecordedBrowserScript().outputs[4] = 1;
            t.clock_.AdvanceMilliseconds(20);
            t.Paint(d->view);
            EXPECT_EQ(d->mediaView != nullptr, row.opens);
            // Leaves only this row's lambda; the loop goes on with the next row.
            if (!row.opens)
                return;
            EXPECT_FALSE(g_stream->paused);
            // The media output is switched off before the click is raised, so the second paint has
            // no announcement that could open the player again.
            browser::RecordedBrowserScript().outputs[4] = 0;
            browser::RecordedBrowserScript().outputs[2] = 1;
            t.clock_.AdvanceMilliseconds(20);
            t.Paint(d->view);
            EXPECT_EQ(d->mediaView, nullptr);
        });
    }
}

TEST_F(BrowserWidgetTest, ACopyHasItsOwnPageAndHistory) {
    Glyph* b = NewBrowser();
    Browser::AddHistory(b, "One", "http://example.org/1");
    // Class id -1 with a source glyph makes a copy of that glyph.
    Glyph* copy = Glyph::Create(-1, b);
    ASSERT_NE(copy, nullptr);
    BrowserData* c = Browser::Data(copy);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->view, nullptr);
    EXPECT_NE(c->view, Browser::GetView(b));
    // The copy's view must hang in the copy's own client area; otherwise freeing the original
    // would take it along.
    EXPECT_EQ(c->view->parent, Window::GetClient(copy));
    EXPECT_NE(BrowserView::GetBrowser(c->view), BrowserView::GetBrowser(Browser::GetView(b)));
    // Two Browsers sharing one history would both free it.
    EXPECT_NE(c->history, Browser::Data(b)->history);
    // Freed in either order, each frees its own page and history once (the sanitiser build checks).
    Glyph::Free(b);
    // b came from New, so the fixture is told that it is gone. The copy was made by Glyph::Create
    // directly and needs no such call.
    Forget(b);
    Glyph::Free(copy);
}

}  // namespace
