// Browser textures over the recording browser component and the recording device: page textures and resizing,
// the render interval, callback bits, the pixel format converters, the stacking list with its input and the
// keyboard focus, and the material library's browser blocks outliving a shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/browser_record.h"
#include "render/browser_textures.h"
#include "render/matlib_owners.h"
#include "render/media_owners.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_texture.h"
#include "tools/test_rows.h"

using namespace rtest;

namespace {

std::vector<std::string> Calls(const std::string& entry) {
    std::vector<std::string> out;
    for (const auto& c : browser::RecordedBrowserCalls())
        if (c.entry == entry)
            out.push_back(std::to_string(c.handle) + " " + std::to_string(c.a) + " " + std::to_string(c.b) +
                          (c.text.empty() ? "" : " " + c.text));
    return out;
}

void* g_focusedWindow = nullptr;
int g_focusCalls = 0;

class BrowserTextureTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
        browser::ResetRecordBrowser();
        ASSERT_TRUE(V3D_BrowserSelectComponent("record"));
        g_focusCalls = 0;
        g_focusedWindow = nullptr;
        V3D_BrowserFocusMainWindow = [](void* window) {
            ++g_focusCalls;
            g_focusedWindow = window;
        };
        V3D_BrowserInit(&window_);
        ASSERT_EQ(V3D_BrowserIsReady(), 1);
        browser::RecordedBrowserCalls().clear();
    }
    void TearDown() override {
        V3D_BrowserShutdown();
        V3D_BrowserFocusMainWindow = nullptr;
        V3D_BrowserSelectComponent(browser::DefaultBrowserBackend());
        V3D_SetBrowserOwner(nullptr);
        V3D_SetBrowserControl(nullptr);
        DeviceTest::TearDown();
    }
    // A page scripted to hand out width x height pixels of the given format, each pixel the given bytes.
    static void ScriptPixels(int32_t width, int32_t height, int32_t format, const std::vector<uint8_t>& pixel,
                             int32_t pad = 0) {
        browser::BrowserScript& s = browser::RecordedBrowserScript();
        s.format = format;
        s.pitch = width * int32_t(pixel.size()) + pad;
        s.pixels.assign(size_t(s.pitch) * size_t(height), 0);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                std::memcpy(&s.pixels[size_t(y * s.pitch + x * int32_t(pixel.size()))], pixel.data(), pixel.size());
    }
    // Texel (x, y) of the page's texture as 0xAARRGGBB.
    static uint32_t Texel(V3DBROWSER* b, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_LockTextureRead(b->texture, 0, 0, &bits, &pitch))
            return 0xDEADBEEF;
        const uint8_t* p = static_cast<const uint8_t*>(bits) + y * pitch + x * 4;
        const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        V3D_UnlockTexture(b->texture, 0, 0);
        return c;
    }
    int window_ = 0;
};

TEST_F(BrowserTextureTest, PagesGetPowerOfTwoTexturesAndResizeOnlyWhenTheSizeChanges) {
    V3DBROWSER* b = V3D_BrowserCreate("http://example.org/", 300, 200);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->texture, nullptr);
    EXPECT_EQ(std::vector<int>({b->texture->width, b->texture->height}), std::vector<int>({512, 256}));
    EXPECT_EQ(b->interval, 50);
    EXPECT_EQ(Calls("Browser_Create"), std::vector<std::string>{"1 300 200 http://example.org/"});
    V3D_BrowserSetRect(b, 10, 20, 300, 200);
    EXPECT_TRUE(Calls("Browser_Resize").empty());
    V3D_BrowserSetRect(b, 10, 20, 600, 200);
    EXPECT_EQ(std::vector<int>({b->texture->width, b->texture->height}), std::vector<int>({1024, 256}));
    EXPECT_EQ(Calls("Browser_Resize"), std::vector<std::string>{"1 600 200"});
    int32_t x = 0, y = 0, w = 0, h = 0;
    V3D_BrowserGetRect(b, &x, &y, &w, &h);
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({10, 20, 600, 200}));
    // Sizes past what the component draws are cut, so the page and its pixels keep the same size.
    V3D_BrowserSetRect(b, 0, 0, 9000, -3);
    EXPECT_EQ(std::vector<int32_t>({b->width, b->height}), std::vector<int32_t>({4096, 1}));
    V3D_BrowserFree(b);
    EXPECT_EQ(Calls("Browser_Destroy"), std::vector<std::string>{"1 0 0"});
    // A freed pointer is no page any more: a second free does nothing.
    V3D_BrowserFree(b);
    EXPECT_EQ(Calls("Browser_Destroy").size(), 1u);
}

TEST_F(BrowserTextureTest, WithoutTheComponentNothingIsMade) {
    V3D_BrowserShutdown();
    EXPECT_EQ(Calls("Browser_Shutdown").size(), 1u);
    EXPECT_EQ(V3D_BrowserIsReady(), 0);
    EXPECT_EQ(V3D_BrowserEntries(), nullptr);
    EXPECT_EQ(V3D_BrowserCreate(nullptr, 64, 64), nullptr);
    EXPECT_FALSE(V3D_BrowserSelectComponent("no such component"));
    EXPECT_STREQ(V3D_BrowserSelectedComponent(), "record");
    // Null pages answer nothing.
    char text[8] = "x";
    EXPECT_EQ(V3D_BrowserGetTitle(nullptr, text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(V3D_BrowserUpdate(nullptr, 0.1f), 0);
    EXPECT_EQ(V3D_BrowserDraw(nullptr), 0);
}

TEST_F(BrowserTextureTest, IntervalRendersOnTheFourthSixteenMillisecondStepAndLongStepsCountHalfASecond) {
    ScriptPixels(4, 4, browser::kFormatBGRA, {1, 2, 3, 4});
    V3DBROWSER* b = V3D_BrowserCreate(nullptr, 4, 4);
    std::vector<int> refreshed;
    for (int i = 0; i < 4; ++i)
        refreshed.push_back(V3D_BrowserUpdate(b, 0.016f));
    EXPECT_EQ(refreshed, std::vector<int>({0, 0, 0, 1}));
    EXPECT_EQ(b->elapsed, 14);
    EXPECT_EQ(Calls("Browser_Update").size(), 4u);
    EXPECT_EQ(Calls("Browser_Render").size(), 1u);

    V3D_BrowserSetInterval(b, 600);
    b->elapsed = 0;
    EXPECT_EQ(V3D_BrowserUpdate(b, 2.0f), 0);
    EXPECT_EQ(b->elapsed, 500);
    // At least a millisecond a step, however short; no time at all is no update.
    EXPECT_EQ(V3D_BrowserUpdate(b, 0.0001f), 0);
    EXPECT_EQ(b->elapsed, 501);
    EXPECT_EQ(V3D_BrowserUpdate(b, 0.0f), 0);
    EXPECT_EQ(Calls("Browser_Update").size(), 6u);

    V3D_BrowserSetInterval(b, -5);
    EXPECT_EQ(V3D_BrowserGetInterval(b), 0);
    EXPECT_EQ(V3D_BrowserUpdate(b, 0.001f), 1);
    V3D_BrowserSlowUpdates();
    EXPECT_EQ(V3D_BrowserGetDefaultInterval(), 250);
    EXPECT_EQ(V3D_BrowserCreate(nullptr, 4, 4)->interval, 250);
    // Hidden or disabled pages are not asked at all.
    V3D_BrowserSetVisible(b, 0);
    EXPECT_EQ(V3D_BrowserUpdate(b, 0.1f), 0);
    V3D_BrowserSetVisible(b, 1);
    V3D_BrowserSetDisabled(b, 1);
    EXPECT_EQ(V3D_BrowserUpdate(b, 0.1f), 0);
    EXPECT_EQ(Calls("Browser_Update").size(), 7u);
}

TEST_F(BrowserTextureTest, EachOutputSetsItsCallbackBit) {
    struct Row {
        int output;  // status, site, click, title, media
        int32_t bits;
    };
    const Row rows[] = {{0, 1}, {1, 2}, {2, 4}, {3, 16}, {4, 8}};
    static std::vector<int32_t> seen;
    V3DBROWSER* b = V3D_BrowserCreate(nullptr, 8, 8);
    int context = 0, extra = 0;
    V3D_BrowserSetCallback(
        b, [](V3DBROWSER*, int32_t bits, void*, void*) { seen.push_back(bits); }, &context, &extra);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        seen.clear();
        browser::BrowserScript& s = browser::RecordedBrowserScript();
        std::fill(std::begin(s.outputs), std::end(s.outputs), 0);
        s.outputs[row.output] = 1;
        int32_t outputs[5] = {};
        V3D_BrowserUpdate(b, 0.01f, nullptr, nullptr, nullptr, outputs);
        EXPECT_EQ(seen, std::vector<int32_t>{row.bits});
        EXPECT_EQ(outputs[row.output], 1);
    }
    // No output: no call.
    std::fill(std::begin(browser::RecordedBrowserScript().outputs), std::end(browser::RecordedBrowserScript().outputs),
              0);
    seen.clear();
    V3D_BrowserUpdate(b, 0.01f);
    EXPECT_TRUE(seen.empty());
}

TEST_F(BrowserTextureTest, ACallbackThatFreesItsPageEndsTheUpdate) {
    ScriptPixels(4, 4, browser::kFormatBGRA, {1, 2, 3, 4});
    browser::RecordedBrowserScript().outputs[0] = 1;
    V3DBROWSER* b = V3D_BrowserCreate(nullptr, 4, 4);
    V3D_BrowserSetInterval(b, 0);
    V3D_BrowserSetCallback(
        b, [](V3DBROWSER* page, int32_t, void*, void*) { V3D_BrowserFree(page); }, nullptr, nullptr);
    EXPECT_EQ(V3D_BrowserUpdate(b, 0.1f), 0);
    EXPECT_TRUE(Calls("Browser_Render").empty());
}

TEST_F(BrowserTextureTest, EachFormatCodeConvertsToTheSameTexel) {
    // The colour red 0x11, green 0x22, blue 0x33 (alpha 0x44 where the format has one) in each layout.
    struct Row {
        const char* name;
        int32_t format;
        std::vector<uint8_t> pixel;
        uint32_t texel;
    };
    const Row rows[] = {
        {"bgra", browser::kFormatBGRA, {0x33, 0x22, 0x11, 0x44}, 0x44112233},
        {"bgr", browser::kFormatBGR, {0x33, 0x22, 0x11}, 0xFF112233},
        {"rgb", browser::kFormatRGB, {0x11, 0x22, 0x33}, 0xFF112233},
        {"argb", browser::kFormatARGB, {0x44, 0x11, 0x22, 0x33}, 0x44112233},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testrows::OnFreshFixture<BrowserTextureTest>([&](BrowserTextureTest&) {
            // Three pixels wide with a padded pitch: each row starts at its own pitch.
            ScriptPixels(3, 2, row.format, row.pixel, 5);
            V3DBROWSER* b = V3D_BrowserCreate(nullptr, 3, 2);
            V3D_BrowserSetInterval(b, 0);
            ASSERT_EQ(V3D_BrowserUpdate(b, 0.02f), 1);
            EXPECT_EQ(Texel(b, 0, 0), row.texel);
            EXPECT_EQ(Texel(b, 2, 1), row.texel);
        });
    }
}

TEST_F(BrowserTextureTest, UnknownFormatsAndShortPitchesAreNotConverted) {
    V3DBROWSER* b = V3D_BrowserCreate(nullptr, 3, 2);
    V3D_BrowserSetInterval(b, 0);
    ScriptPixels(3, 2, browser::kFormatBGRA, {0x33, 0x22, 0x11, 0x44});
    ASSERT_EQ(V3D_BrowserUpdate(b, 0.02f), 1);
    // A format the module does not know: nothing is read, the texture keeps its texels.
    ScriptPixels(3, 2, 7, {0x99, 0x99, 0x99, 0x99});
    EXPECT_EQ(V3D_BrowserUpdate(b, 0.02f), 0);
    EXPECT_EQ(Texel(b, 0, 0), 0x44112233u);
    // Rows closer together than a row's bytes.
    ScriptPixels(3, 2, browser::kFormatBGRA, {0x99, 0x99, 0x99, 0x99});
    browser::RecordedBrowserScript().pitch = 8;
    EXPECT_EQ(V3D_BrowserUpdate(b, 0.02f), 0);
    EXPECT_EQ(Texel(b, 0, 0), 0x44112233u);
    // No pixels: nothing new.
    browser::RecordedBrowserScript().pixels.clear();
    EXPECT_EQ(V3D_BrowserUpdate(b, 0.02f), 0);
}

TEST_F(BrowserTextureTest, StackingListOrdersPressesAndRaisesBelowTopmostPages) {
    V3DBROWSER* a = V3D_BrowserCreate(nullptr, 100, 100);
    V3DBROWSER* b = V3D_BrowserCreate(nullptr, 100, 100);
    V3D_BrowserSetRect(a, 0, 0, 100, 100);
    V3D_BrowserSetRect(b, 50, 50, 100, 100);
    V3D_BrowserShow(a);
    V3D_BrowserShow(b);  // not topmost: goes to the bottom
    EXPECT_EQ(V3D_BrowserGetShownCount(), 2);
    EXPECT_EQ(V3D_BrowserHitTest(60, 60), a);
    EXPECT_EQ(V3D_BrowserHitTest(120, 120), b);
    EXPECT_EQ(V3D_BrowserHitTest(200, 200), nullptr);
    EXPECT_EQ(V3D_BrowserMouseDown(60, 70), 1);
    EXPECT_EQ(Calls("Browser_MouseDown"), std::vector<std::string>{"1 60 70"});
    V3D_BrowserRaise(b);
    EXPECT_EQ(V3D_BrowserGetShown(1), b);
    EXPECT_EQ(V3D_BrowserHitTest(60, 60), b);
    browser::RecordedBrowserCalls().clear();
    V3D_BrowserMouseDown(60, 70);
    EXPECT_EQ(Calls("Browser_MouseDown"), std::vector<std::string>{"2 10 20"});
    // The other page topmost: a raise leaves b below it.
    V3D_BrowserSetTopmost(a, 1);
    V3D_BrowserRaise(a);
    EXPECT_EQ(V3D_BrowserGetShown(1), a);
    V3D_BrowserRaise(b);
    EXPECT_EQ(V3D_BrowserGetShown(1), a);
    EXPECT_EQ(V3D_BrowserHitTest(60, 60), a);
    // Raise on click lifts a pressed page as a raise does; no-click pages take no press.
    V3D_BrowserSetTopmost(a, 0);
    V3D_BrowserSetRaiseOnClick(b, 1);
    V3D_BrowserMouseDown(120, 120);
    EXPECT_EQ(V3D_BrowserGetShown(1), b);
    V3D_BrowserSetNoClick(b, 1);
    EXPECT_EQ(V3D_BrowserMouseDown(120, 120), 0);
    // Moves reach every page that takes clicks, inside or not; keys go to the top page.
    browser::RecordedBrowserCalls().clear();
    V3D_BrowserSetNoClick(b, 0);
    EXPECT_EQ(V3D_BrowserMouseMove(10, 10), 1);
    EXPECT_EQ(Calls("Browser_MouseMove"), (std::vector<std::string>{"2 -40 -40", "1 10 10"}));
    EXPECT_EQ(V3D_BrowserKeyboard(0x41), 1);
    EXPECT_EQ(Calls("Browser_Keyboard"), std::vector<std::string>{"2 65 0"});
    // Drawing goes bottom to top over the shown pages.
    EXPECT_EQ(V3D_BrowserDrawAll(), 2);
    V3D_BrowserSetDisabled(a, 1);
    EXPECT_EQ(V3D_BrowserDrawAll(), 1);
}

TEST_F(BrowserTextureTest, AReleaseTakesTheFocusAndHidingTheLastPageGivesItBack) {
    V3DBROWSER* a = V3D_BrowserCreate(nullptr, 100, 100);
    V3D_BrowserShow(a);
    EXPECT_EQ(V3D_BrowserMouseUp(5, 5), 0);  // nothing pressed
    EXPECT_EQ(V3D_BrowserHasFocus(), 0);
    V3D_BrowserMouseDown(5, 5);
    V3D_BrowserMouseUp(6, 7);
    EXPECT_EQ(Calls("Browser_MouseUp"), std::vector<std::string>{"1 6 7"});
    EXPECT_EQ(V3D_BrowserHasFocus(), 1);
    V3D_BrowserClearFocus();
    EXPECT_EQ(V3D_BrowserHasFocus(), 0);
    EXPECT_EQ(Calls("Browser_ClearFocus").size(), 1u);
    EXPECT_EQ(g_focusCalls, 1);
    EXPECT_EQ(g_focusedWindow, &window_);
    // Clearing again does nothing.
    V3D_BrowserClearFocus();
    EXPECT_EQ(g_focusCalls, 1);

    // Hidden while it holds the focus: keys go back to the game.
    V3D_BrowserMouseDown(5, 5);
    V3D_BrowserHide(a);
    EXPECT_EQ(V3D_BrowserMouseUp(5, 5), 0);  // the press was forgotten
    V3D_BrowserShow(a);
    V3D_BrowserMouseDownOn(a, 5, 5);
    V3D_BrowserMouseUpOn(a, 5, 5);
    EXPECT_EQ(V3D_BrowserHasFocus(), 1);
    V3D_BrowserHide(a);
    EXPECT_EQ(V3D_BrowserHasFocus(), 0);
    // Freed while shown and focused: the same.
    V3D_BrowserShow(a);
    V3D_BrowserMouseUpOn(a, 1, 1);
    ASSERT_EQ(V3D_BrowserHasFocus(), 1);
    V3D_BrowserFree(a);
    EXPECT_EQ(V3D_BrowserHasFocus(), 0);
    EXPECT_EQ(V3D_BrowserGetShownCount(), 0);

    // A page never shown on the list (a view's page) that took the focus by a release: freeing it gives it back,
    // freeing another page does not.
    V3DBROWSER* view = V3D_BrowserCreate(nullptr, 50, 50);
    V3DBROWSER* other = V3D_BrowserCreate(nullptr, 50, 50);
    V3D_BrowserMouseUpOn(view, 3, 3);
    ASSERT_EQ(V3D_BrowserHasFocus(), 1);
    V3D_BrowserFree(other);
    EXPECT_EQ(V3D_BrowserHasFocus(), 1);
    V3D_BrowserFree(view);
    EXPECT_EQ(V3D_BrowserHasFocus(), 0);
}

TEST_F(BrowserTextureTest, OnePageInputSkipsHiddenDisabledAndNoClickPages) {
    V3DBROWSER* b = V3D_BrowserCreate(nullptr, 100, 100);
    V3D_BrowserSetRect(b, 30, 40, 100, 100);
    V3D_BrowserMouseMoveOn(b, 35, 45);
    V3D_BrowserKeyboardOn(b, 13);
    for (uint32_t flag : {V3D_BROWSER_HIDDEN, V3D_BROWSER_DISABLED, V3D_BROWSER_NOCLICK}) {
        b->flags = flag;
        V3D_BrowserMouseMoveOn(b, 35, 45);
        V3D_BrowserMouseDownOn(b, 35, 45);
        V3D_BrowserMouseUpOn(b, 35, 45);
        V3D_BrowserKeyboardOn(b, 13);
    }
    EXPECT_EQ(Calls("Browser_MouseMove"), std::vector<std::string>{"1 5 5"});
    EXPECT_EQ(Calls("Browser_Keyboard"), std::vector<std::string>{"1 13 0"});
    EXPECT_TRUE(Calls("Browser_MouseDown").empty());
    EXPECT_EQ(V3D_BrowserHasFocus(), 0);
    // Containment asks only whether the page is shown.
    EXPECT_EQ(V3D_BrowserContains(b, 35, 45), 1);
    b->flags = V3D_BROWSER_HIDDEN;
    EXPECT_EQ(V3D_BrowserContains(b, 35, 45), 0);
    b->flags = 0;
    EXPECT_EQ(V3D_BrowserContains(b, 129, 139), 1);
    EXPECT_EQ(V3D_BrowserContains(b, 130, 139), 0);
}

TEST_F(BrowserTextureTest, MaterialBrowserBlocksOutliveAShutdown) {
    const V3DBROWSEROWNER& owner = V3D_BrowserOwner();
    ASSERT_NE(owner.create, nullptr);
    ASSERT_NE(V3D_BrowserControl().update, nullptr);
    void* instance = owner.create("http://example.org/page.html", 300, 200);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(owner.texture(instance), nullptr);
    EXPECT_EQ(owner.texture(instance)->width, 512);
    V3D_BrowserControl().update(instance, 0.02f);
    EXPECT_EQ(Calls("Browser_Update").size(), 1u);
    // The module frees every page at shutdown; the block's instance then reaches nothing.
    V3D_BrowserShutdown();
    EXPECT_EQ(owner.texture(instance), nullptr);
    V3D_BrowserControl().update(instance, 0.02f);
    owner.free(instance);
    EXPECT_EQ(Calls("Browser_Destroy").size(), 1u);
}

}  // namespace
