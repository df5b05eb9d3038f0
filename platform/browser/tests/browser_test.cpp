// The browser component: the record backend's log and script; the litehtml backend drawing a page served on
// loopback (box pixels where the layout puts them, a heading, a link click, a media link, history) and refusing
// addresses it cannot open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include "platform/browser/browser.h"
#include "platform/browser/browser_images.h"
#include "platform/browser/browser_record.h"
#include "platform/browser/page_draw.h"
#include "platform/fonts/fonts.h"
#include "platform/net/http_client.h"
#include "tools/http_peer/http_peer.h"
#include "tools/http_peer/web_pages.h"

namespace {

using browser::BrowserEntryPoints;

// Guards the lookup by name: each backend in the list has to fill in every entry point, so one
// left out of a backend's table shows up here by its name.
TEST(BrowserComponentTest, BackendsAndEntriesResolveByName) {
    EXPECT_NE(browser::BrowserComponent("litehtml"), nullptr);
    EXPECT_NE(browser::BrowserComponent("record"), nullptr);
    // An unknown backend answers null and not some default.
    EXPECT_EQ(browser::BrowserComponent("gecko"), nullptr);
    const char* const kNames[] = {"Browser_Init",      "Browser_Shutdown",  "Browser_Create",   "Browser_Destroy",
                                  "Browser_Back",      "Browser_Forward",   "Browser_Stop",     "Browser_NewURL",
                                  "Browser_GetWidth",  "Browser_GetHeight", "Browser_Resize",   "Browser_Scroll",
                                  "Browser_GetStatus", "Browser_GetSite",   "Browser_GetTitle", "Browser_GetClick",
                                  "Browser_GetMedia",  "Browser_Update",    "Browser_Render",   "Browser_ClearFocus",
                                  "Browser_MouseUp",   "Browser_MouseDown", "Browser_MouseMove", "Browser_Keyboard"};
    // The list of backends ends at an entry whose name is null.
    for (const browser::BrowserBackend* b = browser::BrowserBackends(); b->name; ++b)
        for (const char* name : kNames) EXPECT_NE(browser::ResolveBrowserEntry(b->entries, name), nullptr) << name;
    EXPECT_EQ(browser::ResolveBrowserEntry(browser::BrowserComponent("record"), "Browser_Print"), nullptr);
}

// Drives the record backend through its entry points and then compares the whole log, row by row,
// with what was called.
TEST(RecordBrowserTest, LogsEveryCallAndAnswersFromTheScript) {
    const BrowserEntryPoints* b = browser::BrowserComponent("record");
    browser::ResetRecordBrowser();
    // A reference to the live script, so what is set below takes effect on the next call.
    browser::BrowserScript& script = browser::RecordedBrowserScript();
    script.pixels.assign(16, 0x7F);
    script.pitch = 8;
    script.format = -3;
    script.updateResult = 1;
    script.outputs[2] = 1;
    script.canGoBack = 1;
    script.click = std::string(600, 'c');  // longer than the caller's buffer

    b->Browser_Init(nullptr, "browser");
    int32_t h = b->Browser_Create(300, 200, "http://example.org/");
    b->Browser_Resize(h, 600, 200);
    b->Browser_MouseDown(h, 5, 6);
    b->Browser_Keyboard(h, browser::kKeyDown);
    // The starting values differ from the scripted ones, so an output that Update forgot to write
    // would be noticed.
    int32_t back = 0, forward = 7, o[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(b->Browser_Update(h, &back, &forward, &o[0], &o[1], &o[2], &o[3], &o[4]), 1);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(forward, 0);
    // The four unscripted outputs must have been overwritten with 0; left alone, they would add up
    // to 36.
    EXPECT_EQ(o[0] + o[1] + o[3] + o[4], 0);
    EXPECT_EQ(o[2], 1);
    int32_t pitch = 0, format = 0;
    EXPECT_EQ(b->Browser_Render(h, &pitch, &format), script.pixels.data());
    EXPECT_EQ(pitch, 8);
    EXPECT_EQ(format, -3);
    // Eight bytes longer than the size the getter is meant to fill. The 'x' right behind that size
    // must survive, which shows the text was cut before the end of the buffer.
    char text[browser::kTextSize + 8];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(b->Browser_GetClick(h, text), browser::kTextSize - 1);
    EXPECT_EQ(text[browser::kTextSize - 1], '\0');
    EXPECT_EQ(text[browser::kTextSize], 'x');
    b->Browser_Destroy(h);
    b->Browser_Shutdown();

    // The expected log. The handle is 1 because the reset above restarts the count, and calls that
    // take no text are expected with an empty one.
    struct Row {
        const char* entry;
        int32_t handle, a, b;
        const char* text;
    } rows[] = {{"Browser_Init", 0, 0, 0, "browser"},      {"Browser_Create", 1, 300, 200, "http://example.org/"},
                {"Browser_Resize", 1, 600, 200, ""},        {"Browser_MouseDown", 1, 5, 6, ""},
                {"Browser_Keyboard", 1, browser::kKeyDown, 0, ""}, {"Browser_Update", 1, 0, 0, ""},
                {"Browser_Render", 1, 0, 0, ""},           {"Browser_GetClick", 1, 0, 0, ""},
                {"Browser_Destroy", 1, 0, 0, ""},          {"Browser_Shutdown", 0, 0, 0, ""}};
    const auto& calls = browser::RecordedBrowserCalls();
    // An assertion, since the loop below indexes rows by the position in calls and would run past
    // the end if the log were longer.
    ASSERT_EQ(calls.size(), std::size(rows));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(rows[i].entry);
        EXPECT_EQ(calls[i].entry, rows[i].entry);
        EXPECT_EQ(calls[i].handle, rows[i].handle);
        EXPECT_EQ(calls[i].a, rows[i].a);
        EXPECT_EQ(calls[i].b, rows[i].b);
        EXPECT_EQ(calls[i].text, rows[i].text);
    }
    browser::ResetRecordBrowser();
}

// Gives each test a local HTTP peer with two pages and a freshly started litehtml backend. A test
// creates a page, calls Load to let it finish, and then looks at texts, pixels and the peer's
// request counts.
class LiteHtmlBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must succeed before anything is served, as the addresses the tests use come from the
        // running peer.
        ASSERT_TRUE(peer_.Start());
        peer_.Serve("/first.html", tools::HttpPeer::Page(tools::kFirstWebPage));
        peer_.Serve("/second.html", tools::HttpPeer::Chunked(tools::kSecondWebPage, 7));
        b_ = browser::BrowserComponent("litehtml");
        b_->Browser_Init(nullptr, "browser");
    }
    // Shuts the backend down even when a test failed before destroying its page, so that nothing
    // carries over into the next one.
    void TearDown() override { b_->Browser_Shutdown(); }

    struct Outputs {
        int32_t back = 0, forward = 0, o[5] = {};
        int32_t result = 0;
    };
    // One step of the page, with its outputs gathered. In these tests o[0] reports a new status,
    // o[1] a new address, o[2] a followed link, o[3] a new title and o[4] a media link.
    Outputs Update(int32_t h) {
        Outputs out;
        out.result = b_->Browser_Update(h, &out.back, &out.forward, &out.o[0], &out.o[1], &out.o[2], &out.o[3],
                                        &out.o[4]);
        return out;
    }
    // Updates until the page has loaded (bounded); the outputs seen on the way, or-ed.
    Outputs Load(int32_t h) {
        // The flags are or-ed because each may be reported by a different update, and a later one
        // would hide it. back and forward are states and not events, so the latest value counts.
        Outputs seen;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            Outputs out = Update(h);
            for (int i = 0; i < 5; ++i) seen.o[i] |= out.o[i];
            seen.back = out.back;
            seen.forward = out.forward;
            // A result of 0 means nothing is being loaded any more. Running out of time is not
            // reported here; the test's own expectations then fail on the unfinished page.
            if (out.result == 0 || std::chrono::steady_clock::now() > deadline) return seen;
            std::this_thread::yield();
        }
    }
    std::string Text(int32_t (*getter)(int32_t, char*), int32_t h) {
        char buffer[browser::kTextSize];
        getter(h, buffer);
        return buffer;
    }
    // Puts the pixel together from its bytes, so the value compares as 0xAARRGGBB whatever the
    // byte order of the machine.
    uint32_t Pixel(const uint8_t* pixels, int32_t pitch, int x, int y) {
        const uint8_t* p = pixels + y * pitch + x * 4;  // blue, green, red, alpha
        return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }

    tools::HttpPeer peer_;
    const BrowserEntryPoints* b_ = nullptr;
};

// Follows one page through its life: load, draw, a media link, an ordinary link, back, and
// destruction. The steps build on each other, so their order matters.
TEST_F(LiteHtmlBrowserTest, DrawsThePageAndFollowsItsLinks) {
    int32_t h = b_->Browser_Create(300, 200, peer_.Url("/first.html").c_str());
    ASSERT_NE(h, 0);
    Outputs loaded = Load(h);
    EXPECT_EQ(loaded.o[0], 1);  // status
    EXPECT_EQ(loaded.o[1], 1);  // address
    EXPECT_EQ(loaded.o[3], 1);  // title
    EXPECT_EQ(Text(b_->Browser_GetTitle, h), "First page");
    EXPECT_EQ(Text(b_->Browser_GetSite, h), peer_.Url("/first.html"));

    int32_t pitch = 0, format = 0;
    const uint8_t* pixels = b_->Browser_Render(h, &pitch, &format);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(format, browser::kFormatBGRA);
    ASSERT_EQ(pitch, 300 * 4);
    // The box spans x 10..109, y 30..69.
    const uint32_t kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
    // The four corners and the middle of the box are red; the points one pixel outside it on the
    // left, on the right and below are white. A box shifted or resized by a single pixel fails.
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {{10, 30, kRed}, {109, 30, kRed}, {10, 69, kRed}, {109, 69, kRed}, {60, 50, kRed},
                  {9, 50, kWhite}, {110, 50, kWhite}, {150, 35, kWhite}, {105, 70, kWhite}};
    for (const Probe& p : probes) EXPECT_EQ(Pixel(pixels, pitch, p.x, p.y), p.colour) << p.x << "," << p.y;
    // Counts pixels that are not white above the box. The exact glyph shapes do not matter, only
    // that a heading's worth of ink is there.
    int inked = 0;  // the heading's glyphs
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 150; ++x) inked += Pixel(pixels, pitch, x, y) != kWhite;
    EXPECT_GT(inked, 20);
    // Render hands out a picture once per change, so tests that want another one must first change
    // the page.
    EXPECT_EQ(b_->Browser_Render(h, &pitch, &format), nullptr);  // nothing new

    // The media link reports its address and stays on the page.
    b_->Browser_MouseDown(h, 5, 95);
    // A click is a press and a release at the same place.
    b_->Browser_MouseUp(h, 5, 95);
    Outputs media = Update(h);
    EXPECT_EQ(media.o[4], 1);
    // The media link raises its own flag and not the one for a followed link, so the owner can
    // tell the two apart.
    EXPECT_EQ(media.o[2], 0);
    EXPECT_EQ(Text(b_->Browser_GetMedia, h), peer_.Url("/clip.wmv"));

    // The link line (y 70..89) opens the second page.
    b_->Browser_MouseDown(h, 5, 75);
    b_->Browser_MouseUp(h, 5, 75);
    Outputs clicked = Load(h);
    EXPECT_EQ(clicked.o[2], 1);
    EXPECT_EQ(Text(b_->Browser_GetClick, h), peer_.Url("/second.html"));
    EXPECT_EQ(Text(b_->Browser_GetTitle, h), "Second page");
    // After the first link there is one page behind and none ahead.
    EXPECT_EQ(clicked.back, 1);
    EXPECT_EQ(clicked.forward, 0);

    // Back returns 1 when it starts going to an earlier page, and the page has to be loaded again
    // before its title can be read.
    EXPECT_EQ(b_->Browser_Back(h), 1);
    Outputs back = Load(h);
    EXPECT_EQ(Text(b_->Browser_GetTitle, h), "First page");
    EXPECT_EQ(back.back, 0);
    EXPECT_EQ(back.forward, 1);
    // Already at the first page: nothing to go back to.
    EXPECT_EQ(b_->Browser_Back(h), 0);
    b_->Browser_Destroy(h);
    // A handle that was destroyed is answered with 0.
    EXPECT_EQ(Update(h).result, 0);
}

// Each address ends at the same refusal page, whether its scheme is refused outright or, as with
// the last one, only after a redirect.
TEST_F(LiteHtmlBrowserTest, ShowsTheRefusalPageForAddressesItCannotOpen) {
    peer_.Serve("/to-secure", tools::HttpPeer::Redirect("https://127.0.0.1/"));
    // Created without an address; the one page then takes each address in turn.
    int32_t h = b_->Browser_Create(200, 100, nullptr);
    const std::string addresses[] = {"https://example.org/", "file:///etc/passwd", "javascript:alert(1)",
                                     "data:text/html,<b>x</b>", peer_.Url("/to-secure")};
    for (const std::string& url : addresses) {
        SCOPED_TRACE(url);
        b_->Browser_NewURL(h, url.c_str());
        Load(h);
        EXPECT_EQ(Text(b_->Browser_GetStatus, h), "This address cannot be opened here.");
        // Title and status carry the same text, so the refusal can be read from either.
        EXPECT_EQ(Text(b_->Browser_GetTitle, h), "This address cannot be opened here.");
        int32_t pitch = 0, format = 0;
        const uint8_t* pixels = b_->Browser_Render(h, &pitch, &format);
        // The refusal is drawn as a page of its own, so there has to be a new picture with ink in
        // it each time.
        ASSERT_NE(pixels, nullptr);
        int inked = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) inked += Pixel(pixels, pitch, x, y) != 0xFFFFFFFFu;
        EXPECT_GT(inked, 20);
    }
    // Shows that the last address was really asked for, and that the refusal came from where the
    // redirect leads.
    EXPECT_EQ(peer_.RequestCount("/to-secure"), 1);
    b_->Browser_Destroy(h);
}

// Compares whole pictures before and after scrolling, so each step has to end in a state that can
// be predicted from the first picture.
TEST_F(LiteHtmlBrowserTest, ScrollsByWheelAndKeysAndResizes) {
    int32_t h = b_->Browser_Create(200, 100, peer_.Url("/second.html").c_str());
    Load(h);
    int32_t pitch = 0, format = 0;
    const uint8_t* pixels = b_->Browser_Render(h, &pitch, &format);
    ASSERT_NE(pixels, nullptr);
    // A copy, because the buffer Render returned belongs to the backend and is drawn over later.
    std::vector<uint8_t> top(pixels, pixels + pitch * 100);
    // A positive amount scrolls towards the top, and 0 says that the page did not move.
    EXPECT_EQ(b_->Browser_Scroll(h, 120), 0);  // already at the top
    EXPECT_EQ(b_->Browser_Scroll(h, -browser::kWheelNotch), 1);
    // Of the 100 rows shown, the 52 that were visible before the notch can be compared with the
    // first picture: row 0 must now equal old row 48, and row 51 old row 99. The 48 rows that came
    // into view are not checked.
    pixels = b_->Browser_Render(h, &pitch, &format);
    ASSERT_NE(pixels, nullptr);
    // One notch moves the page up 48 rows.
    for (int y = 0; y + 48 < 100; ++y)
        ASSERT_EQ(std::memcmp(pixels + y * pitch, top.data() + (y + 48) * pitch, static_cast<size_t>(pitch)), 0) << y;
    // The End key goes to the bottom, which the next scroll proves by having nowhere left to go.
    b_->Browser_Keyboard(h, browser::kKeyEnd);
    EXPECT_EQ(b_->Browser_Scroll(h, -browser::kWheelNotch), 0);  // at the bottom
    b_->Browser_Keyboard(h, browser::kKeyHome);
    pixels = b_->Browser_Render(h, &pitch, &format);
    ASSERT_NE(pixels, nullptr);
    // Home brings back the first picture exactly, so scrolling leaves no trace in what is drawn.
    EXPECT_EQ(std::memcmp(pixels, top.data(), top.size()), 0);

    b_->Browser_Resize(h, 320, 240);
    pixels = b_->Browser_Render(h, &pitch, &format);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pitch, 320 * 4);
    b_->Browser_Resize(h, 0, 240);  // refused: the page keeps its size
    // Render gives a picture only after a change. The scroll makes one, so that the pitch after
    // the refused resize can be read.
    b_->Browser_Scroll(h, -browser::kWheelNotch);
    ASSERT_NE(b_->Browser_Render(h, &pitch, &format), nullptr);
    EXPECT_EQ(pitch, 320 * 4);
    // A page that is too wide is not created, and 0 stands for no page.
    EXPECT_EQ(b_->Browser_Create(5000, 10, nullptr), 0);
    b_->Browser_Destroy(h);
}

// A server that accepts a request and does not answer must not hold up the caller, neither in Stop
// nor in Shutdown.
TEST_F(LiteHtmlBrowserTest, StopAndShutdownDoNotWaitForAStalledPage) {
    // Long enough that the status text, which is expected to overflow the buffer below, has to be
    // cut.
    const std::string path = "/slow/" + std::string(200, 'p');
    peer_.Stall(path);
    int32_t h = b_->Browser_Create(100, 100, peer_.Url(path).c_str());
    // 1 while the page is still being loaded.
    EXPECT_EQ(Update(h).result, 1);
    char status[browser::kStatusTextSize + 8];
    std::memset(status, 'x', sizeof status);
    EXPECT_EQ(b_->Browser_GetStatus(h, status), browser::kStatusTextSize - 1);  // cut to the caller's buffer
    EXPECT_EQ(status[browser::kStatusTextSize], 'x');
    // 1 because a load was under way; the second Stop below finds none and returns 0.
    EXPECT_EQ(b_->Browser_Stop(h), 1);
    EXPECT_EQ(Update(h).result, 0);
    EXPECT_EQ(Text(b_->Browser_GetStatus, h), "Stopped");
    EXPECT_EQ(b_->Browser_Stop(h), 0);

    // Starts the stalled load again, so that Shutdown meets one in progress.
    b_->Browser_NewURL(h, peer_.Url(path).c_str());
    EXPECT_EQ(Update(h).result, 1);
    auto start = std::chrono::steady_clock::now();
    b_->Browser_Shutdown();
    // Much longer than an abandoned load should need, and far less than waiting on the silent peer
    // would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Started again so that the old handle can be tried, and so that the fixture's own Shutdown
    // has a running backend to end.
    b_->Browser_Init(nullptr, "browser");
    EXPECT_EQ(Update(h).result, 0);  // the page went with the shutdown
}

// A stand-in image reader: "IMG" followed by a width and a height byte gives a solid green picture; "BIG" claims a
// picture over the side limit.
bool DecodeTestImage(const uint8_t* bytes, size_t size, browser::DecodedImage* out) {
    // Comes first, because the bytes at 3 and 4 are read next.
    if (size < 5) return false;
    int w = bytes[3], h = bytes[4];
    // Only the width is replaced; the height still comes from the data. The claimed size is filled
    // in as promised, so it is left to the browser to turn the picture down.
    if (std::memcmp(bytes, "BIG", 3) == 0) w = 5000;
    else if (std::memcmp(bytes, "IMG", 3) != 0) return false;
    out->width = w;
    out->height = h;
    out->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF00FF00u);
    return true;
}

// Two pictures are served that differ only in their tag. One is drawn at its place, and the other
// must not shift the layout or show.
TEST_F(LiteHtmlBrowserTest, DrawsImagesFromTheReadersAndDropsOversizedOnes) {
    // A hook shared by the whole process, set before the page loads and cleared again at the end.
    browser::BrowserImages().decode = DecodeTestImage;
    peer_.Serve("/images.html", tools::HttpPeer::Page(
                                    "<html><head><style>img { display: block; }</style></head><body style=\"margin:0\">"
                                    "<img src=\"a.img\"><img src=\"big.img\">"
                                    "<div style=\"height:10px;background:blue\"></div>"
                                    "</body></html>"));
    // 0x14 by 0x0a is a picture 20 wide and 10 high. The length is given explicitly so that
    // exactly five bytes are served.
    peer_.Serve("/a.img", tools::HttpPeer::Page(std::string("IMG\x14\x0a", 5), "image/x-test"));
    peer_.Serve("/big.img", tools::HttpPeer::Page(std::string("BIG\x14\x0a", 5), "image/x-test"));
    int32_t h = b_->Browser_Create(100, 100, peer_.Url("/images.html").c_str());
    Load(h);
    EXPECT_EQ(peer_.RequestCount("/a.img"), 1);
    // The oversized picture is fetched as well, since its size is known only once it is decoded.
    EXPECT_EQ(peer_.RequestCount("/big.img"), 1);
    int32_t pitch = 0, format = 0;
    const uint8_t* pixels = b_->Browser_Render(h, &pitch, &format);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(Pixel(pixels, pitch, 0, 0), 0xFF00FF00u);
    // The last pixel of the 20 x 10 picture; the one at x 20 below is already background.
    EXPECT_EQ(Pixel(pixels, pitch, 19, 9), 0xFF00FF00u);
    EXPECT_EQ(Pixel(pixels, pitch, 20, 5), 0xFFFFFFFFu);
    // The refused picture takes no room: the blue block follows the first picture.
    EXPECT_EQ(Pixel(pixels, pitch, 5, 10), 0xFF0000FFu);
    // The block is 10 high and starts at row 10, so row 19 is its last and row 20 is white again.
    EXPECT_EQ(Pixel(pixels, pitch, 5, 19), 0xFF0000FFu);
    EXPECT_EQ(Pixel(pixels, pitch, 5, 20), 0xFFFFFFFFu);
    b_->Browser_Destroy(h);
    browser::BrowserImages().decode = nullptr;
}

// Three limits of DrawHtmlPage: the depth of nesting, what does not count as nesting, and the size
// of the picture.
TEST(PageDrawTest, RefusesOversizedAndDeeplyNestedPages) {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(browser::DrawHtmlPage(tools::kFirstWebPage, std::strlen(tools::kFirstWebPage), 256, 256, &pixels));
    // Row 40, column 20, which lies inside the red box of the first page.
    EXPECT_EQ(pixels[40 * 256 + 20], 0xFFFF0000u);
    std::string deep;
    // Left open on purpose: each div is a child of the one before, 5,000 levels down.
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    EXPECT_FALSE(browser::DrawHtmlPage(deep.data(), deep.size(), 256, 256, &pixels));
    std::string list;  // paragraphs and items left open are not nesting
    // In HTML a new list item closes the one before it, and a new paragraph closes an open one, so
    // the tree stays shallow however long the text is.
    for (int i = 0; i < 5000; ++i) list += "<p>a<li>b";
    EXPECT_TRUE(browser::DrawHtmlPage(list.data(), list.size(), 64, 64, &pixels));
    // The document itself is fine; the width of 5,000 is over the limit of 4,096.
    EXPECT_FALSE(browser::DrawHtmlPage("<p>x</p>", 8, 5000, 10, &pixels));
}

// Boxes land only inside the canvas; an opaque colour replaces what is there and a translucent one is blended by its
// alpha (a fifth of white over black is 51 of 255), on a page 8 x 4 whose black body holds a green box reaching past
// the left edge and a translucent white one past the right.
TEST(PageDrawTest, FillsOpaqueAndTranslucentBoxesWithinTheCanvas) {
    // The green box starts at -3 and is 5 wide, so only columns 0 and 1 remain. The white one
    // starts at 5 and is 9 wide, so it is cut after column 7.
    const std::string page =
        "<html><body style=\"margin:0;background-color:#000000\">"
        "<div style=\"margin-left:-3px;width:5px;height:2px;background-color:#00ff00\"></div>"
        "<div style=\"margin-left:5px;width:9px;height:2px;background-color:rgba(255,255,255,0.2)\"></div>"
        "</body></html>";
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(browser::DrawHtmlPage(page.data(), page.size(), 8, 4, &pixels));
    // An alpha of 0.2 is 51 of 255, and white at 51 over black gives 51, or 0x33, in each channel.
    const uint32_t k = 0xFF000000u, g = 0xFF00FF00u, f = 0xFF333333u;
    const std::vector<uint32_t> expected = {g, g, k, k, k, k, k, k,  //
                                            g, g, k, k, k, k, k, k,  //
                                            k, k, k, k, k, f, f, f,  //
                                            k, k, k, k, k, f, f, f};
    // All 32 pixels are compared, so a box that wrapped into the neighbouring row would be seen.
    EXPECT_EQ(pixels, expected);
}

// Text is laid out by the advances of its font's glyphs, and a page draws the same pixels whatever pages were drawn
// before it (fonts of one size and style are shared between pages).
TEST(PageDrawTest, LaysTextOutByItsAdvancesAndDrawsAPageAlikeAfterOthers) {
    const std::string boxed =
        "<html><body style=\"margin:0\"><span style=\"background-color:#ff0000\">WWWii</span>"
        "</body></html>";
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(browser::DrawHtmlPage(boxed.data(), boxed.size(), 128, 32, &pixels));
    // The page names no font, so it uses the container's defaults: DejaVu Sans at 16, upright and
    // normal. The same face opened directly gives the advances to expect.
    fonts::Face* face = fonts::OpenFace("DejaVu Sans", 16, false, false);
    ASSERT_NE(face, nullptr);
    int32_t w = 0, i = 0;
    ASSERT_TRUE(face->GetCharWidth('W', &w) && face->GetCharWidth('i', &i));
    fonts::CloseFace(face);
    const int boxWidth = 3 * w + 2 * i;
    // Counts along the top row only, where the span's background is expected to show without glyph
    // ink over it. The number of red pixels is then the width of the text box.
    int red = 0;
    for (int x = 0; x < 128; ++x)
        red += pixels[size_t(x)] == 0xFFFF0000u ? 1 : 0;
    EXPECT_EQ(red, boxWidth);
    // The box starts at column 0, so its last red column is boxWidth - 1.
    EXPECT_EQ(pixels[size_t(boxWidth - 1)], 0xFFFF0000u);

    // Mixes sizes, weights, a slant, an underline and a fixed-width font, so that several faces
    // are in play.
    const std::string first =
        "<p style=\"font-size:12px\">Shared <b>faces</b> <i>and</i> <u>lines</u></p>"
        "<h1>Heading</h1><pre>mono</pre>";
    const std::string other =
        "<p style=\"font-size:12px;font-family:serif\">Other <b>text</b></p><h2>Two</h2>"
        "<p style=\"font-size:31px\">big <s>struck</s></p>";
    std::vector<uint32_t> before, after;
    ASSERT_TRUE(browser::DrawHtmlPage(first.data(), first.size(), 160, 120, &before));
    // Makes sure something was drawn; two blank pictures would compare equal below and prove
    // nothing.
    EXPECT_NE(std::count(before.begin(), before.end(), 0xFFFFFFFFu), static_cast<long>(before.size()));
    ASSERT_TRUE(browser::DrawHtmlPage(other.data(), other.size(), 160, 120, &pixels));
    // The page in between really differs, and it brings other sizes and a struck-through text.
    EXPECT_NE(pixels, before);
    // By now the faces and their advances may already be in memory from the earlier pages. The
    // picture must not depend on that.
    ASSERT_TRUE(browser::DrawHtmlPage(first.data(), first.size(), 160, 120, &after));
    EXPECT_EQ(after, before);
}

// Pages made to cost the parser and the layout far more than their size: each is refused whole, within a bounded
// time and memory, while pages as deep or as large in ways the parser does not keep open are drawn.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    text.reserve(piece.size() * size_t(times));
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The highest resident size the process has reached so far, in kB on Linux. It does not go down
// when memory is freed, so a difference between two readings shows only growth beyond the earlier
// peak.
long PeakResidentKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(PageDrawTest, RefusesHostilePagesWithinBoundedTimeAndMemory) {
    std::string reopened = "<div>";  // 400 formatting elements the parser reopens in each of 10,000 blocks
    // The ids keep the elements distinct. An HTML parser holds at most three identical formatting
    // elements for reopening, so without them the list would stay short and the page would be
    // cheap.
    for (int i = 0; i < 400; ++i) reopened += "<b id=" + std::to_string(i) + ">";
    reopened += "</div>" + Repeat("<div>x</div>", 10000);
    // Each page stays within the size DrawHtmlPage accepts, so its refusal has to come from what
    // it contains. The largest repeats an 8-byte piece 524,287 times, which is 8 bytes short of 4
    // MiB. HTML ignores the slash in a self-closed div, so those nest just like open ones.
    const struct {
        const char* name;
        std::string html;
    } hostile[] = {
        {"self-closed divs, 3,000 deep", Repeat("<div/>", 3000)},
        {"divs behind stray end tags, 3,000 deep", Repeat("<div></b>", 3000)},
        {"spans behind stray end tags of other names", Repeat("<span></div></p></x>", 3000)},
        {"200,000 stray end tags", "<p>x" + Repeat("</div></x>", 100000)},
        {"4 MiB of elements", Repeat("<i>x</i>", (4 << 20) / 8 - 1)},
        {"formatting elements reopened in every block", reopened},
    };
    std::vector<uint32_t> pixels;
    // Read after the pages are built, so their own text is already part of the starting point.
    const long peakBefore = PeakResidentKb();
    const auto started = std::chrono::steady_clock::now();
    for (const auto& page : hostile) {
        SCOPED_TRACE(page.name);
        EXPECT_FALSE(browser::DrawHtmlPage(page.html.data(), page.html.size(), 64, 64, &pixels));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 20.0);  // a bound for sanitised builds on a busy machine; each page takes well under a second
    // One limit for all the pages together, 200 MiB over the earlier peak.
    EXPECT_LT(PeakResidentKb() - peakBefore, 200L * 1024) << "kB of resident memory taken";

    std::string svg = "<svg width=10 height=10>";  // self-closed inside svg: empty
    // Inside svg the slash does close an element, so a thousand of these lie side by side and not
    // inside each other.
    svg += Repeat("<path d='M0 0'/>", 1000) + "</svg>";
    // The counterpart of the list above: pages that look alike to a simple count of tags but stay
    // shallow once parsed. They keep the limits from being tightened so far that ordinary pages
    // are refused. The last one sets a depth of 500 that must still be drawn.
    const struct {
        const char* name;
        std::string html;
    } drawn[] = {
        {"spans closed by their blocks", Repeat("<div><span>a</div>", 1000)},
        {"tags in script text", "<script>" + Repeat("s += '<div>';", 1000) + "</script><p>x"},
        {"tags in comments", Repeat("<!-- <div> -->", 1000) + "<p>x"},
        {"self-closed svg elements", svg},
        {"500 levels", Repeat("<div>", 500) + "x"},
    };
    for (const auto& page : drawn) {
        SCOPED_TRACE(page.name);
        EXPECT_TRUE(browser::DrawHtmlPage(page.html.data(), page.html.size(), 64, 64, &pixels));
    }
}

// Two of the page shapes refused above, now fetched through the backend: the user has to see a
// failure page, not an empty or half-drawn one.
TEST_F(LiteHtmlBrowserTest, ShowsTheFailurePageForAPageTooDeepForTheParser) {
    peer_.Serve("/self-closed.html", tools::HttpPeer::Page(Repeat("<div/>", 3000)));
    peer_.Serve("/stray-ends.html", tools::HttpPeer::Page(Repeat("<div></b>", 3000)));
    int32_t h = b_->Browser_Create(200, 100, nullptr);
    for (const char* path : {"/self-closed.html", "/stray-ends.html"}) {
        SCOPED_TRACE(path);
        b_->Browser_NewURL(h, peer_.Url(path).c_str());
        Load(h);
        // A different text from the one for refused addresses: the address was fine, but its page
        // could not be shown.
        EXPECT_EQ(Text(b_->Browser_GetTitle, h), "This page could not be loaded.");
        EXPECT_EQ(Text(b_->Browser_GetStatus, h), "This page could not be loaded.");
    }
    b_->Browser_Destroy(h);
}

// A peer on 127.0.0.2 stands for a public web server, the fixture's on 127.0.0.1 for this machine.
bool SecondLoopbackIsPublicForTheBrowser(int family, const uint8_t* a) {
    if (family == AF_INET && a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 2)
        return false;
    return pnet::IsLocalAddress(family, a);
}

// Two peers keep count of their requests: outside plays the public server, peer_ this machine.
// What matters is the count at peer_, which shows whether a request really arrived and not just
// what the page displays.
TEST_F(LiteHtmlBrowserTest, APublicPageLeadsToNoLocalAddress) {
    browser::BrowserImages().decode = DecodeTestImage;
    // Installed before the first page is opened, and taken back at the end, as it applies to the
    // whole process.
    pnet::SetLocalAddressRule(SecondLoopbackIsPublicForTheBrowser);
    tools::HttpPeer outside;
    ASSERT_TRUE(outside.Start(0, "127.0.0.2"));
    // The public page: a link and a picture on this machine, a picture of its own; a redirect onto this machine.
    outside.Serve("/page.html",
                  tools::HttpPeer::Page("<html><body style=\"margin:0\"><a href=\"" + peer_.Url("/second.html") +
                                        "\" style=\"display:block;height:20px\">in</a><img src=\"" +
                                        peer_.Url("/inside.img") + "\"><img src=\"own.img\"></body></html>"));
    // A 4 x 4 picture; the one on this machine is the same, so only where it lives can make the
    // difference.
    outside.Serve("/own.img", tools::HttpPeer::Page(std::string("IMG\x04\x04", 5), "image/x-test"));
    outside.Serve("/jump", tools::HttpPeer::Redirect(peer_.Url("/first.html")));
    peer_.Serve("/inside.img", tools::HttpPeer::Page(std::string("IMG\x04\x04", 5), "image/x-test"));

    int32_t h = b_->Browser_Create(200, 100, outside.Url("/page.html").c_str());
    Load(h);
    // The picture that was held back does not keep the page from finishing.
    EXPECT_EQ(Text(b_->Browser_GetStatus, h), "Done");
    // The page's own picture is fetched, so pictures work here and the 0 below is due to the
    // address.
    EXPECT_EQ(outside.RequestCount("/own.img"), 1);
    EXPECT_EQ(peer_.RequestCount("/inside.img"), 0);
    // Its link onto this machine shows the refusal page and reaches nothing here, nor when gone back to and forth.
    b_->Browser_MouseDown(h, 5, 5);
    b_->Browser_MouseUp(h, 5, 5);
    // The link is a block 20 rows high at the top of the page, so the click at 5, 5 lands on it.
    Load(h);
    EXPECT_EQ(Text(b_->Browser_GetStatus, h), "This address cannot be opened here.");
    // The refused address has its own place in the history, so going back returns to the public
    // page and going forward meets the refusal again.
    EXPECT_EQ(b_->Browser_Back(h), 1);
    Load(h);
    EXPECT_EQ(Text(b_->Browser_GetStatus, h), "Done");
    EXPECT_EQ(b_->Browser_Forward(h), 1);
    Load(h);
    EXPECT_EQ(Text(b_->Browser_GetStatus, h), "This address cannot be opened here.");
    // Covers the click as well as the way forward: neither sent a request to this machine.
    EXPECT_EQ(peer_.RequestCount("/second.html"), 0);
    // A public redirect onto this machine is refused as well.
    b_->Browser_NewURL(h, outside.Url("/jump").c_str());
    Load(h);
    EXPECT_EQ(Text(b_->Browser_GetStatus, h), "This address cannot be opened here.");
    // The redirect was answered by the public peer, and its target was not asked for.
    EXPECT_EQ(peer_.RequestCount("/first.html"), 0);
    // A page on this machine the player opens is local: it, its pictures and its links load.
    peer_.Serve("/local.html", tools::HttpPeer::Page("<html><body style=\"margin:0\"><a href=\"second.html\" "
                                                     "style=\"display:block;height:20px\">on</a><img "
                                                     "src=\"inside.img\"></body></html>"));
    // Opened by its address and not from a public page, so local pictures and links are allowed.
    // The expected counts of 1 rest on the earlier checks having found 0.
    b_->Browser_NewURL(h, peer_.Url("/local.html").c_str());
    Load(h);
    EXPECT_EQ(Text(b_->Browser_GetStatus, h), "Done");
    EXPECT_EQ(peer_.RequestCount("/inside.img"), 1);
    b_->Browser_MouseDown(h, 5, 5);
    b_->Browser_MouseUp(h, 5, 5);
    Load(h);
    EXPECT_EQ(Text(b_->Browser_GetTitle, h), "Second page");
    // The same target that was refused from the public page is now reached from a local one.
    EXPECT_EQ(peer_.RequestCount("/second.html"), 1);
    b_->Browser_Destroy(h);
    pnet::SetLocalAddressRule(nullptr);
    browser::BrowserImages().decode = nullptr;
}

}  // namespace
