// Fixture of the game-window tests: the skinned widget fixture with the frame skins, title-bar pictures and
// services a game window reaches (recorded sounds, a stepped GUI clock, a scripted pointer), and a test window
// class whose grouping answers a test chooses.
#pragma once

#include <string>
#include <vector>

#include "gui/widgets/tests/skin_fixture.h"
#include "gui/windows/game_window.h"
#include "gui/windows/window_services.h"

namespace gwtest {

class TestWindow : public GameWindow {
public:
    explicit TestWindow(bool joinable = false, int32_t kind = 0) : joinable_(joinable), kind_(kind) {}
    bool CanJoinTabGroup() override { return joinable_; }
    int32_t GetTabGroupKind() override { return kind_; }
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override {
        events.push_back(message);
        return GameWindow::OnEvent(glyph, message, args);
    }
    std::vector<int32_t> events;

private:
    bool joinable_;
    int32_t kind_;
};

inline std::vector<std::string>& Sounds() {
    static std::vector<std::string> sounds;
    return sounds;
}
inline float& Clock() {
    static float now = 0;
    return now;
}
inline int32_t* Pointer() {
    static int32_t xy[2];
    return xy;
}

class WindowTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        AddFrame("titlewin_", 6, 20);
        AddFrame("window2", 4, 4);
        AddFrame("window3", 4, 4);
        AddFrame("window", 4, 4);
        AddFrame("tooltip", 2, 2);
        AddBitmap("closeup", 12, 14);
        AddBitmap("closedown", 12, 14);
        AddBitmap("closehvr", 12, 14);
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        Sounds().clear();
        Clock() = 1000;
        Pointer()[0] = Pointer()[1] = 0;
        Services() = WindowServices{};
        Services().playUISound = [](const char* name, int32_t) { Sounds().push_back(name); };
        Services().guiClock = [] { return Clock(); };
        Services().pointerPosition = [](int32_t* x, int32_t* y) {
            *x = Pointer()[0];
            *y = Pointer()[1];
        };
    }
    void TearDown() override {
        GameWindow::DestroyAllWindows();
        Services() = WindowServices{};
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }

    // A window built on the desktop (visible unless said), owned by the global list.
    TestWindow* Build(uint32_t flags, int32_t x, int32_t y, int32_t w, int32_t h, const char* title = nullptr,
                      bool joinable = false, bool visible = true, int32_t kind = 0) {
        auto* win = new TestWindow(joinable, kind);
        WindowPlacement p;
        p.x = x;
        p.y = y;
        p.width = w;
        p.height = h;
        p.scale = 1;
        p.visible = visible ? 1 : 0;
        GameWindow::BuildFrame(win, desktop_, 1, flags, &p, title);
        return win;
    }
};

}  // namespace gwtest
