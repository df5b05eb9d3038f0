// Screenshots and photos on the recording device: the first free numbered name, the JPEG's size (the whole
// 800 x 600 screen, or its middle 640 x 480), the chat line, the photo's prompt, and all names taken.
#include "app/screenshots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/owner_hooks.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "ui/ui_manager.h"

namespace {

std::vector<std::string> g_calls;
bool g_photoMode = false;

// Width and height from a JPEG's frame header (any SOFn marker); 0, 0 when there is none.
std::pair<int, int> JpegSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xD8)
        return {0, 0};
    auto at = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(bytes[i])); };
    for (size_t i = 2; i + 9 < bytes.size();) {
        if (at(i) != 0xFF)
            return {0, 0};
        const int marker = at(i + 1);
        const size_t length = static_cast<size_t>(at(i + 2) << 8 | at(i + 3));
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {at(i + 7) << 8 | at(i + 8), at(i + 5) << 8 | at(i + 6)};
        i += 2 + length;
    }
    return {0, 0};
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        ASSERT_EQ(mkdir("Screenshots", 0755), 0);
        ASSERT_TRUE(gfx::SelectBackend("record"));
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        g_calls.clear();
        g_photoMode = false;
        ResetOwnerHooks();
        UiManager().postSystemLine = [](const char* text) { g_calls.push_back(std::string("line:") + text); };
        UiManager().openTwoFieldPrompt = [](const char* a, const char* b, int limit, intptr_t data) {
            char text[160];
            std::snprintf(text, sizeof text, "prompt:%s|%s|%d|%#lx", a, b, limit, static_cast<unsigned long>(data));
            g_calls.push_back(text);
        };
        UiManager().photoMode = [] { return g_photoMode; };
        UiManager().startMenuCommand = [](int message, int control) {
            g_calls.push_back("startMenu:" + std::to_string(message) + "/" + std::to_string(control));
        };
    }
    void TearDown() override {
        ResetOwnerHooks();
        V3D_Shutdown();
        ASSERT_EQ(chdir(previous_.c_str()), 0);
    }
    static void Touch(const char* prefix, int first, int last) {
        for (int i = first; i <= last; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "Screenshots/%s%03d.jpg", prefix, i);
            std::ofstream(name) << "x";
        }
    }

    os::TempDir dir_{"zx_shots"};
    std::string previous_;
};

TEST_F(ScreenshotTest, ScreenshotTakesTheFirstFreeNumberAndSavesTheWholeScreen) {
    Touch("image", 0, 4);
    ASSERT_TRUE(TakeScreenshot());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"line:Saving screenshot screenshots\\image005.jpg."}));
    EXPECT_EQ(JpegSize("Screenshots/image005.jpg"), std::make_pair(800, 600));
    // A gap is filled first.
    ASSERT_EQ(std::remove("Screenshots/image002.jpg"), 0);
    g_calls.clear();
    ASSERT_TRUE(TakeScreenshot());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"line:Saving screenshot screenshots\\image002.jpg."}));
    EXPECT_EQ(JpegSize("Screenshots/image002.jpg"), std::make_pair(800, 600));
}

TEST_F(ScreenshotTest, PhotoIsTheMiddleOfTheScreenAndOpensItsPrompt) {
    Touch("photo", 0, 0);
    Touch("image", 1, 1);  // screenshots and photos are numbered apart
    ASSERT_TRUE(TakePhoto(75));
    EXPECT_EQ(JpegSize("Screenshots/photo001.jpg"), std::make_pair(640, 480));
    // No chat line; the prompt carries the photo number with bit 16 set; photo mode off: no button press.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"prompt:Email or phone number:|Message:|200|0x10001"}));
    g_calls.clear();
    g_photoMode = true;
    ASSERT_TRUE(TakePhoto(90));
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"prompt:Email or phone number:|Message:|200|0x10002", "startMenu:50/96"}));
}

// A link in the folder takes its number even when it dangles: the shot goes to the next free name and the
// link's target is never created.
TEST_F(ScreenshotTest, ALinkTakesItsNumberAndIsNeverFollowed) {
    ASSERT_EQ(symlink("../outside.jpg", "Screenshots/image000.jpg"), 0);
    ASSERT_TRUE(TakeScreenshot());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"line:Saving screenshot screenshots\\image001.jpg."}));
    EXPECT_EQ(JpegSize("Screenshots/image001.jpg"), std::make_pair(800, 600));
    struct stat st;
    EXPECT_NE(stat("outside.jpg", &st), 0);
}

TEST_F(ScreenshotTest, AllThousandNamesTakenSavesNothing) {
    Touch("image", 0, 999);
    Touch("photo", 0, 999);
    EXPECT_FALSE(TakeScreenshot());
    EXPECT_FALSE(TakePhoto(75));
    EXPECT_TRUE(g_calls.empty());
    char name[64];
    EXPECT_EQ(FindFreeShotName("image", name, sizeof name), -1);
}

// Photo mode flips the flag and its two overlay values; a scope in use is closed on the way in and on the way out,
// one not in use is left alone.
TEST(PhotoModeTest, ToggleFlipsTheOverlayAndClosesAScopeInUse) {
    struct Row {
        const char* name;
        bool photoBefore;
        float zoom;
        uint8_t photoAfter, overlayAfter;
        int32_t overlayValueAfter;
    } rows[] = {
        {"on, no scope", false, 0.0f, 1, 255, 160},
        {"on, scope in use", false, 2.0f, 1, 255, 160},
        {"off, scope in use", true, 6.0f, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UIMgr ui;
        SetTheUIMgr(&ui);
        ui.photoMode = row.photoBefore;
        ui.hud.zoomFactor = row.zoom;
        TogglePhotoMode();
        EXPECT_EQ(ui.photoMode, row.photoAfter);
        EXPECT_EQ(ui.photoOverlay, row.overlayAfter);
        EXPECT_EQ(ui.photoOverlayValue, row.overlayValueAfter);
        EXPECT_EQ(ui.hud.photoCameraMode != 0, row.photoAfter != 0);
        EXPECT_FLOAT_EQ(ui.hud.zoomFactor, 0.0f);
        SetTheUIMgr(nullptr);
    }
}

}  // namespace
