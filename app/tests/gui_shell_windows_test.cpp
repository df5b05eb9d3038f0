// The game windows as the shell wires them: the service table filled by the GUI shell wiring, and one scene on the
// headless window backend and the recording device driven only by input posted to the main window on a stepped
// clock: windows joined into a tab group by dragging, a tab click, a tab torn off, a tooltip, a combo box pick and
// a confirmation box answered with the pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/gui_shell.h"
#include "app/input_callbacks.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/tests/message_point.h"
#include "gui/widgets/button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_color.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "platform/window/message_queue.h"
#include "platform/window/window_messages.h"
#include "render/v3d_texture.h"

namespace {

// ---- The service table ------------------------------------------------------------------------------------------

class WindowServicesWiring : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        ResetAppServices();
        ResetOwnerHooks();
        savedWordB_ = g_settingsWordB;
        savedTime_ = g_gameTimeMs;
        Services() = WindowServices{};
        InstallGuiShellHooks();
    }
    void TearDown() override {
        g_settingsWordB = savedWordB_;
        g_gameTimeMs = savedTime_;
        ResetAppServices();
        ResetOwnerHooks();
        SettingsServices().setTooltipDelay = nullptr;
        wnd::ResetMainWindowState();
        gwtest::WindowTest::TearDown();
    }
    uint32_t savedWordB_ = 0;
    int64_t savedTime_ = 0;
};

TEST_F(WindowServicesWiring, EveryEntryWithAnOwnerIsFilled) {
    const WindowServices& s = Services();
    for (bool filled : {s.defaultPalette != nullptr, s.defaultFont != nullptr, s.tooltipList != nullptr,
                        s.minimizePos != nullptr, s.guiClock != nullptr, s.pointerPosition != nullptr,
                        s.resetControlTint != nullptr, s.playUISound != nullptr, s.playerName != nullptr,
                        s.uiMgrExists != nullptr, s.isTextInputFocused != nullptr, s.interfaceRoot != nullptr})
        EXPECT_TRUE(filled);
    // Nothing of the UI manager's own exists yet: the windows' defaults apply.
    EXPECT_EQ(s.skinLayout, nullptr);
    EXPECT_EQ(s.openSettingsPopup, nullptr);
    EXPECT_EQ(s.startMenuOnEvent, nullptr);
    for (bool empty : {s.treeListCurrentTabTag == nullptr, s.treeListSectionTag == nullptr,
                       s.treeListFillSection == nullptr, s.treeListMarkRefresh == nullptr,
                       s.treeListContentSwitch == nullptr, s.inWorld == nullptr})
        EXPECT_TRUE(empty);
}

TEST_F(WindowServicesWiring, EntriesAnswerFromTheShellAtCallTime) {
    const WindowServices& s = Services();
    g_settingsWordB = kWordB_MinimizePos;
    EXPECT_TRUE(s.minimizePos());
    g_settingsWordB = ~uint32_t(kWordB_MinimizePos);
    EXPECT_FALSE(s.minimizePos());
    g_gameTimeMs = 123456;
    EXPECT_FLOAT_EQ(s.guiClock(), 123456.0f);

    // Tables filled after the wiring are reached.
    EXPECT_EQ(s.playerName(), nullptr);
    EXPECT_EQ(s.interfaceRoot(), nullptr);  // no game world, no interface root
    EXPECT_FALSE(s.uiMgrExists());
    EXPECT_FALSE(s.isTextInputFocused());
    Shell().playerName = [] { return "Hero"; };
    UiManager().exists = [] { return true; };
    Input().textEntryHasFocus = [] { return true; };
    EXPECT_STREQ(s.playerName(), "Hero");
    EXPECT_TRUE(s.uiMgrExists());
    EXPECT_TRUE(s.isTextInputFocused());

    // The palette is the interface library's "default"; the font and tooltip list the application's.
    AddPaletteColor("default", 84, 9, 8, 7, 255);
    EXPECT_EQ(s.defaultPalette(), V3D_MatLib_FindIn(skin_, V3D_ML_PALETTES, "default"));
    EXPECT_EQ(s.defaultFont(), GlyphClass::GetDefaultFont());
    EXPECT_EQ(s.tooltipList(), nullptr);
    AppObject app;
    SetAppObject(&app);
    app.guiFonts[1] = 7;
    EXPECT_EQ(s.defaultFont(), 7);
    EXPECT_EQ(s.tooltipList(), &app.tooltipGlyphs);
    Glyph* tip = CreateTooltip("recorded", nullptr, 0);
    ASSERT_NE(app.tooltipGlyphs, nullptr);
    EXPECT_EQ(app.tooltipGlyphs->count, 1);
    EXPECT_EQ(app.tooltipGlyphs->head->data, tip);
    FreeAllTooltips();
    EXPECT_EQ(app.tooltipGlyphs, nullptr);
    SetAppObject(nullptr);
}

// Light text on the dark field with a readable selection and caret; no box behind the text (the back colour stays
// the Edit's transparent default).
TEST_F(WindowServicesWiring, ResetControlTintClearsThePicturesAndWhitensTheLabel) {
    Glyph* button = New(ButtonClassId, desktop_, 0, 0, 60, 20);
    Glyph* edit = New(SLEditClassId, desktop_, 0, 30, 60, 20);
    for (Glyph* g : {Window::GetClient(button), Window::GetClient(edit), ViewCtrl::GetFrame(edit)})
        Picture::SetColor(g, 10, 20, 30, 40);
    ResetControlTint(button);
    ResetControlTint(edit);
    ResetControlTint(nullptr);
    for (Glyph* g : {Window::GetClient(button), Window::GetClient(edit), ViewCtrl::GetFrame(edit)}) {
        int32_t r, gr, b, a;
        Picture::GetColor(g, &r, &gr, &b, &a);
        EXPECT_EQ((std::vector<int32_t>{r, gr, b, a}), (std::vector<int32_t>{0, 0, 0, 0}));
    }
    for (Glyph* label : {Button::GetLabel(button), MLEdit::GetEdit(edit)}) {
        using Getter = void (*)(const Glyph*, int32_t*, int32_t*, int32_t*, int32_t*);
        const struct {
            Getter get;
            std::vector<int32_t> want;
        } colours[] = {{Edit::GetColor, {255, 255, 255, 255}},
                       {Edit::GetBackColor, {0, 0, 0, 0}},
                       {Edit::GetSelectionColor, {0, 0, 0, 255}},
                       {Edit::GetSelectionBackColor, {255, 255, 255, 255}},
                       {[](const Glyph* edit, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
                            UnpackColor(Edit::Data(edit)->caretColor, r, g, b, a);
                        },
                        {255, 255, 255, 255}}};
        for (const auto& c : colours) {
            int32_t r, gr, b, a;
            c.get(label, &r, &gr, &b, &a);
            EXPECT_EQ((std::vector<int32_t>{r, gr, b, a}), c.want);
        }
    }
}

// ---- The scene --------------------------------------------------------------------------------------------------

using apptest::Point;

struct Answer {
    std::vector<intptr_t> calls;
    static void Call(void* self, Glyph*, uint32_t result, intptr_t value) {
        static_cast<Answer*>(self)->calls.insert(static_cast<Answer*>(self)->calls.end(), {intptr_t(result), value});
    }
};

class WindowScene : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        MakeSkinOpaque();
        AddFrame("wintab_", 3, 3);
        AddFrame("viewctrl", 2, 2);
        AddBitmap("btn_up", 30, 18);
        AddBitmap("combobox_up", 16, 16);

        ResetAppServices();
        ResetInputCallbackState();
        savedTime_ = g_gameTimeMs;
        wnd::headless::ResetState();
        window_ = wtest::OpenHeadlessMainWindow(800, 600);
        ASSERT_NE(window_, nullptr);
        InstallShellWindowCallbacks();
        Services() = WindowServices{};
        InstallGuiShellHooks();
        Desktop::SetTooltipDelay(0.5f);
    }
    void TearDown() override {
        FreeAllTooltips();
        GameWindow::DestroyAllWindows();
        wtest::CloseHeadlessMainWindow(window_);
        ResetInputCallbackState();
        ResetAppServices();
        SettingsServices().setTooltipDelay = nullptr;
        wnd::ResetMainWindowState();
        g_gameTimeMs = savedTime_;
        gwtest::WindowTest::TearDown();
    }

    // The pointer moves as the system moves it (its position is what the windows read) and the message follows.
    void Send(uint32_t message, uintptr_t wParam, int x, int y) {
        wnd::headless::GetState().mouseX = x;
        wnd::headless::GetState().mouseY = y;
        wnd::PostMessage(window_, message, wParam, Point(x, y));
        Step();
    }
    // One client frame: window messages to the callbacks, the desktop's drain and draw; then both clocks step.
    void Step(uint32_t ms = 20) {
        wnd::PumpMessages(100);
        Desktop::ProcessEvents();
        Desktop::Draw();
        clock_.AdvanceMilliseconds(ms);
        g_gameTimeMs += ms;
    }
    void Click(int x, int y) {
        Send(wnd::WM_MOUSEMOVE, 0, x, y);
        Send(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, x, y);
        Send(wnd::WM_LBUTTONUP, 0, x, y);
    }
    // Press at (x, y), move by (dx, dy) in steps of the given frame time, release.
    void Drag(int x, int y, int dx, int dy, int steps, uint32_t ms) {
        Send(wnd::WM_MOUSEMOVE, 0, x, y);
        Send(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, x, y);
        for (int i = 1; i <= steps; ++i) {
            Send(wnd::WM_MOUSEMOVE, wnd::MK_LBUTTON, x + dx * i / steps, y + dy * i / steps);
            Step(ms);
        }
        Send(wnd::WM_LBUTTONUP, 0, x + dx, y + dy);
    }
    static int CentreX(const Glyph* g) { return g->absX + g->width / 2; }
    static int CentreY(const Glyph* g) { return g->absY + g->height / 2; }
    static bool Bold(GameWindow* leader, GameWindow* member) {
        return Edit::GetStyle(Button::GetLabel(GameWindow::FindTabEntry(leader, member)->button)) == 2;
    }

    wnd::WindowHandle window_ = nullptr;
    int64_t savedTime_ = 0;
};

TEST_F(WindowScene, TabGroupsTooltipComboPickAndConfirmationByPostedInput) {
    gwtest::TestWindow* a = Build(GWF_TITLED | GWF_CLOSE, 100, 100, 300, 200, "Alpha", true);
    gwtest::TestWindow* b = Build(GWF_TITLED | GWF_CLOSE, 450, 350, 300, 200, "Beta", true);
    Step();

    // Beta dragged by its title onto Alpha joins its group: two tabs, the leader's bold.
    Glyph* top = ::Frame::GetPiece(b->glyph, FP_TOP);
    Drag(b->glyph->x + top->x + 40, b->glyph->y + top->y + 5, -350, -250, 10, 20);
    ASSERT_NE(a->leader, nullptr);
    ASSERT_EQ(a->leader, b->leader);
    GameWindow* leader = a->leader;
    GameWindow* member = leader == a ? static_cast<GameWindow*>(b) : a;
    ASSERT_EQ(leader->tabs->count, 2);
    EXPECT_TRUE(Bold(leader, leader));
    EXPECT_FALSE(Bold(leader, member));
    EXPECT_TRUE(GameWindow::IsVisible(leader));
    EXPECT_FALSE(GameWindow::IsVisible(member));

    // A click on the other tab makes its window the leader.
    Click(CentreX(GameWindow::FindTabEntry(leader, member)->button),
          CentreY(GameWindow::FindTabEntry(leader, member)->button));
    ASSERT_EQ(member->leader, member);
    EXPECT_EQ(leader->leader, member);
    EXPECT_TRUE(GameWindow::IsVisible(member));
    EXPECT_FALSE(GameWindow::IsVisible(leader));
    EXPECT_TRUE(Bold(member, member));

    // The old leader's tab dragged away splits the group; both windows get their titled frame back.
    Glyph* tab = GameWindow::FindTabEntry(member, leader)->button;
    Drag(CentreX(tab), CentreY(tab), 150, 250, 8, 60);
    Step();
    EXPECT_EQ(a->leader, nullptr);
    EXPECT_EQ(b->leader, nullptr);
    EXPECT_EQ(a->tabs, nullptr);
    EXPECT_EQ(b->tabs, nullptr);
    EXPECT_STREQ(a->skinName, "titlewin_");
    EXPECT_STREQ(b->skinName, "titlewin_");
    EXPECT_TRUE(GameWindow::IsVisible(a));
    EXPECT_TRUE(GameWindow::IsVisible(b));

    // A button made by CreateControl shows its tooltip once the pointer rests past the delay.
    Glyph* button = CreateControl(a->client, ButtonClassId, 0, 0, 10, 10, 7, nullptr, "btn", "Close the door");
    ASSERT_NE(button, nullptr);
    Glyph* tip = Glyph::GetTooltip(Button::GetLabel(button));
    ASSERT_NE(tip, nullptr);
    DesktopData* d = Desktop::GetData(desktop_);
    Send(wnd::WM_MOUSEMOVE, 0, CentreX(button) + 1, CentreY(button));
    Send(wnd::WM_MOUSEMOVE, 0, CentreX(button), CentreY(button));
    auto shown = [d, tip] { return d->tooltipGlyph == tip && d->tooltipState == 2 && d->tooltipPhase == 3; };
    EXPECT_FALSE(shown());
    for (int i = 0; i < 4; ++i)
        Step(200);
    EXPECT_TRUE(shown());

    // A pick in a combo box reaches the window's event slot as message 53.
    Glyph* combo = CreateControl(a->client, ComboboxClassId, 120, 20, 10, 60, 8, nullptr, nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    for (const char* t : {"North", "South"})
        ListBox::AddTextRow(Combobox::GetListBox(combo), t);
    Glyph::Resize(Combobox::GetListBox(combo), 120, 60);  // the owner gives the list its height
    a->events.clear();
    Click(CentreX(Combobox::GetButton(combo)), CentreY(Combobox::GetButton(combo)));
    Glyph* list = Combobox::GetListBox(combo);
    ASSERT_TRUE(list->flags & GF_SHOWN);
    Glyph* south = ListBox::GetRow(list, 1);
    Click(CentreX(south), CentreY(south));
    EXPECT_NE(std::find(a->events.begin(), a->events.end(), int32_t(GM_SELECTION_CHANGED)), a->events.end());
    char text[16] = "";
    MLEdit::GetText(Combobox::GetEditField(combo), text, sizeof text);
    EXPECT_STREQ(text, "South");

    // A confirmation box (Yes and No) answered Yes with the pointer calls its binding with 4.
    Answer answer;
    const ConfirmBinding binding{&answer, Answer::Call};
    Glyph* box = ConfirmDialog(MB_YES | MB_NO, nullptr, "", "Leave the game?", &binding, 31);
    ASSERT_NE(box, nullptr);
    GlyphWatch watch(box);
    Step();
    Glyph* yes = MessageBox::Data(box)->buttons[2];
    Click(CentreX(yes), CentreY(yes));
    Step();
    EXPECT_EQ(answer.calls, (std::vector<intptr_t>{4, 31}));
    EXPECT_FALSE(watch);
}

}  // namespace
