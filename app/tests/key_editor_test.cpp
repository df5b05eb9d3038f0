// The options window's key editor over the real key-binding manager: the page's rows, capture through the main
// window's input (modifiers alone, buttons, the wheel, the Movement refusal), the binding rules (two keys at most, the
// activate twin, defaults), the rebind question, the three buttons, commit and revert, and the Flash key panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input_actions.h"
#include "app/key_editor_wiring.h"
#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/tests/key_codes.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/tree_view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tests/message_boxes.h"
#include "platform/os/temp_dir.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "ui/lobby/key_bindings.h"
#include "ui/lobby/keymap_page.h"

namespace {

using wnd::MainWindow;

using keycodes::kA, keycodes::kB, keycodes::kC, keycodes::kE, keycodes::kF, keycodes::kSpace;
constexpr uint16_t kShift = 4;

constexpr const char* kDefaults =
    "KEYMAP_FORWARD=W\r\n"
    "KEYMAP_JUMP=Space\r\n"
    "KEYMAP_TOGGLEAIM=A,B\r\n"
    "KEYMAP_ACTIVATE=E\r\n"
    "KEYMAP_ACTION1=1\r\n";

KeymapEditor* g_editor = nullptr;
int g_changes = 0;

// The options window's part: the page's messages go to the editor first.
int32_t PageHandler(Glyph* page, GlyphMessage* message) {
    if (g_editor && KeymapPageMessage(g_editor, message))
        return 1;
    return Glyph::HandleMessage(page, message);
}

class KeyEditorTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        wnd::ResetMainWindowState();
        wnd::ClearAsyncKeyState();
        MainWindow().active = true;
        keys_ = new KeyMap();
        for (int i = 0; i < kInputActionCount; ++i) {
            const InputActionRow& row = InputActionTable[i];
            keys_->RegisterAction(row.id, row.name, row.category, nullptr, nullptr);
        }
        keys_->SetUserKeymapPath(dir_ / "keymap.ini");
        ASSERT_TRUE(keys_->LoadKeymapFile(dir_.Write("default_keymap.ini", kDefaults).c_str(), nullptr, true));
        RegisterKeyEditorWiring();
        InstallInputCallbacks(nullptr);
        g_changes = 0;
        page_ = Glyph::Create(GlyphClassId, nullptr);
        Glyph::AppendChild(page_, desktop_);
        Glyph::Resize(page_, 496, 358);
        Glyph::SetHandlerOverride(page_, PageHandler);
        g_editor = BuildKeymapPage(page_, page_, 496, 358, [](Glyph*) { ++g_changes; });
        ASSERT_NE(g_editor, nullptr);
    }
    void TearDown() override {
        DestroyKeymapPage(g_editor);
        g_editor = nullptr;
        for (Glyph* box : gwtest::MessageBoxesOn(desktop_))
            Glyph::Free(box);
        Glyph::Free(page_);
        delete keys_;
        wnd::ClearAsyncKeyState();
        wnd::ResetMainWindowState();
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }

    Glyph* Tree() {
        Glyph* scroller = nullptr;
        for (int32_t i = 0; Glyph* g = Glyph::GetChild(page_, i); ++i)
            if (Glyph::IsOfClass(ViewCtrlClassId, g))
                scroller = g;
        return scroller ? ViewCtrl::GetView(scroller) : nullptr;
    }
    // The row of an action (control id = action + 404).
    Glyph* Row(int32_t action) {
        Glyph* found = nullptr;
        Walk(TreeView::GetRoot(Tree()), action + 404, &found);
        return found;
    }
    static void Walk(Glyph* node, int32_t id, Glyph** found) {
        for (int32_t i = 0, n = TreeNode::GetChildCount(node); i < n && !*found; ++i) {
            Glyph* child = TreeNode::GetChild(node, i);
            if (Glyph::GetControlId(child) == id)
                *found = child;
            else
                Walk(child, id, found);
        }
    }
    std::string RowKey(int32_t action) {
        Glyph* label = TreeNode::GetLabel(Row(action));
        Glyph* cell = GridView::GetCell(label, 2, 0);
        return String::GetText(Glyph::ChildrenLast(cell));
    }
    std::string KeyText() { return String::GetText(Glyph::FindChildById(page_, 401)); }
    Glyph* Button(int32_t id) { return Glyph::FindChildById(page_, id); }

    // The player selects a row: a press on its label (the category opened first), as the tree view reports it.
    void Select(int32_t action) {
        Glyph* row = Row(action);
        ASSERT_NE(row, nullptr) << action;
        Glyph* category = TreeNode::GetParentNode(row);
        // Only the row's category open, as a player keeps the list short enough to see the row.
        Glyph* root = TreeView::GetRoot(Tree());
        for (int32_t i = 0, n = TreeNode::GetChildCount(root); i < n; ++i) {
            Glyph* other = TreeNode::GetChild(root, i);
            if (other != category && TreeNode::IsExpanded(other))
                Press(other);
        }
        if (!TreeNode::IsExpanded(category))
            Press(category);
        Press(row);
    }
    void Press(Glyph* node) {
        Glyph* label = TreeNode::GetLabel(node);
        GlyphMessage m = MakeMessage(GM_BUTTON_DOWN, 0, label->absX + label->scrollX + 1,
                                     label->absY + label->scrollY + 1, 0, 0, 0, 1);
        Glyph::SendMessage(Tree(), &m);
        GlyphMessage up = MakeMessage(GM_BUTTON_UP, 0, label->absX + label->scrollX + 1,
                                      label->absY + label->scrollY + 1, 0, 0, 0, 1);
        Glyph::SendMessage(Tree(), &up);
    }
    // A double click on the selected row as the desktop delivers it: to the name text under the pointer (the rows
    // below the visible part of the list are sent to directly).
    void DoubleClick(int32_t action) {
        Glyph* label = TreeNode::GetLabel(Row(action));
        Glyph* text = Glyph::ChildrenLast(GridView::GetCell(label, 1, 0));
        ASSERT_NE(text, nullptr);
        GlyphMessage m =
            MakeMessage(GM_DOUBLE_CLICK, 0, text->absX + text->scrollX + 2, text->absY + text->scrollY + 2, 0, 0, 0, 1);
        Glyph::SendMessage(text, &m);
    }
    void Capture(int32_t action) {
        Select(action);
        DoubleClick(action);
        ASSERT_TRUE(KeymapPageCapturing(g_editor));
        ASSERT_EQ(KeyText(), "Press New Key");
    }
    // Input as the main window receives it.
    static intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam = 0) {
        return wnd::MainWindowProc(MainWindow().window, message, wParam, lParam);
    }
    static void KeyDown(int vk) {
        if (vk == wnd::VK_SHIFT || vk == wnd::VK_CONTROL || vk == wnd::VK_MENU)
            wnd::SetAsyncKeyState(vk, true);
        Send(wnd::WM_KEYDOWN, uintptr_t(vk));
    }
    static void KeyUp(int vk) {
        if (vk == wnd::VK_SHIFT || vk == wnd::VK_CONTROL || vk == wnd::VK_MENU)
            wnd::SetAsyncKeyState(vk, false);
        Send(wnd::WM_KEYUP, uintptr_t(vk));
    }
    std::vector<KeyBinding> Bindings(int32_t action) {
        std::vector<KeyBinding> out;
        for (int i = 0; i < keys_->GetBindingCount(action); ++i) {
            uint16_t k = 0, c = 0;
            keys_->GetBinding(action, i, &k, &c);
            out.push_back(MakeKeyBinding(k, c));
        }
        return out;
    }
    bool Capturing() const { return MainWindow().callbacks.keyDown == &KeyCapture_OnKeyDown; }

    os::TempDir dir_{"key_editor"};
    KeyMap* keys_ = nullptr;
    Glyph* page_ = nullptr;
};

TEST_F(KeyEditorTest, RowsShowKeysByCategoryAndSelectionUpdatesTheButtons) {
    ASSERT_NE(Row(9), nullptr);
    EXPECT_EQ(RowKey(9), "Space");
    EXPECT_EQ(RowKey(1), "W");
    EXPECT_EQ(Glyph::GetUserA(TreeNode::GetParentNode(Row(1))), 0) << "a category node carries no action";
    Select(9);
    EXPECT_EQ(KeyText(), "Double-Click To Edit Key");
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(Button(402))) << "Jump holds its default key";
    KeymapPageCommit(g_editor);
    EXPECT_EQ(dir_.Read("keymap.ini"), "") << "nothing changed: nothing written";
}

TEST_F(KeyEditorTest, ModifiersAloneWaitAndShiftFBindsWithShift) {
    Capture(9);
    EXPECT_TRUE(Capturing());
    KeyDown(wnd::VK_SHIFT);
    EXPECT_TRUE(KeymapPageCapturing(g_editor)) << "Shift alone keeps waiting";
    KeyDown(kF);
    EXPECT_FALSE(KeymapPageCapturing(g_editor));
    EXPECT_EQ(Bindings(9), std::vector<KeyBinding>{MakeKeyBinding(kF, kShift)});
    EXPECT_EQ(RowKey(9), keys_->GetBindingText(kF, kShift));
    EXPECT_EQ(KeyText(), "Double-Click To Edit Key");
    EXPECT_TRUE(Capturing()) << "the handlers return with the release";
    KeyUp(kF);
    EXPECT_FALSE(Capturing());
    KeyUp(wnd::VK_SHIFT);
    EXPECT_GT(g_changes, 0);
}

TEST_F(KeyEditorTest, ButtonsAndTheWheelBecomeKeysAndMovementRefusesTheClicks) {
    struct Case {
        const char* name;
        int32_t action;
        uint32_t message;
        uintptr_t wParam;
        bool binds;
        uint16_t key;
    };
    const Case cases[] = {
        {"movement_left_cancels", 1, wnd::WM_LBUTTONDOWN, 0, false, 0},
        {"movement_right_cancels", 1, wnd::WM_RBUTTONDOWN, 0, false, 0},
        {"movement_middle_binds_4", 1, wnd::WM_MBUTTONDOWN, 0, true, 4},
        {"left_binds_1", 21, wnd::WM_LBUTTONDOWN, 0, true, 1},
        {"wheel_up", 21, wnd::WM_MOUSEWHEEL, uintptr_t(120) << 16, true, 0x102},
        {"wheel_down", 21, wnd::WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, true, 0x103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<KeyBinding> before = Bindings(c.action);
        Capture(c.action);
        Send(c.message, c.wParam);
        EXPECT_FALSE(KeymapPageCapturing(g_editor));
        EXPECT_EQ(KeyText(), "Double-Click To Edit Key");
        if (c.binds)
            EXPECT_EQ(keys_->GetActionForKey(c.key, 0), c.action);
        else
            EXPECT_EQ(Bindings(c.action), before);
        // The wheel gives the handlers back at once; a button with its release.
        if (c.message != wnd::WM_MOUSEWHEEL)
            Send(c.message + 1, 0);
        EXPECT_FALSE(Capturing());
    }
}

TEST_F(KeyEditorTest, BindingRulesKeepTwoKeysAndTwinActivate) {
    // Aim with A and B given C ends with C and B.
    Capture(20);
    KeyDown(kC);
    KeyUp(kC);
    EXPECT_EQ(Bindings(20), (std::vector<KeyBinding>{MakeKeyBinding(kC, 0), MakeKeyBinding(kB, 0)}));
    // Offering the key the action already has does nothing.
    Capture(20);
    KeyDown(kC);
    KeyUp(kC);
    EXPECT_EQ(Bindings(20), (std::vector<KeyBinding>{MakeKeyBinding(kC, 0), MakeKeyBinding(kB, 0)}));
    // Activate on F also gets Shift+F, which is free.
    Capture(60);
    KeyDown(kF);
    KeyUp(kF);
    EXPECT_EQ(Bindings(60), (std::vector<KeyBinding>{MakeKeyBinding(kF, 0), MakeKeyBinding(kF, kShift)}));
    EXPECT_EQ(keys_->GetActionForKey(kE, 0), 0);
    // Its default key puts the defaults back.
    Capture(60);
    KeyDown(kE);
    KeyUp(kE);
    EXPECT_EQ(Bindings(60), std::vector<KeyBinding>{MakeKeyBinding(kE, 0)});
}

TEST_F(KeyEditorTest, AKeyInUseAsksAndYesMovesIt) {
    Capture(9);
    KeyDown('W');
    KeyUp('W');
    const std::vector<Glyph*> boxes = gwtest::MessageBoxesOn(desktop_);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(gwtest::MessageBoxText(boxes[0]),
              "W is already used for Forward \n Do you want to bind this key for this action instead?");
    EXPECT_EQ(keys_->GetActionForKey('W', 0), 1) << "nothing changes before the answer";
    GlyphMessage yes = MakeMessage(GM_CLICKED, 0, GlyphArg(MessageBox::Data(boxes[0])->buttons[2]));
    Glyph::SendMessage(boxes[0], &yes);
    EXPECT_EQ(keys_->GetActionForKey('W', 0), 9);
    EXPECT_EQ(keys_->GetBindingCount(1), 0);
    EXPECT_EQ(RowKey(1), "");
    EXPECT_EQ(RowKey(9), "W");
    Desktop::ProcessEvents();
}

TEST_F(KeyEditorTest, ClearResetAndResetAll) {
    auto click = [this](int32_t id) {
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(Button(id)));
        Glyph::SendMessage(page_, &m);
    };
    Select(9);
    click(400);
    EXPECT_EQ(keys_->GetBindingCount(9), 0);
    EXPECT_EQ(RowKey(9), "");
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(Button(402))) << "a default to go back to";
    click(402);
    EXPECT_EQ(Bindings(9), std::vector<KeyBinding>{MakeKeyBinding(kSpace, 0)});
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(Button(402))) << "\"Is Default\"";
    // Reset All asks nothing and puts every default back.
    keys_->BindUser(1, kC, 0);
    keys_->UnbindAction(20);
    click(403);
    EXPECT_TRUE(gwtest::MessageBoxesOn(desktop_).empty());
    EXPECT_EQ(Bindings(1), std::vector<KeyBinding>{MakeKeyBinding('W', 0)});
    EXPECT_EQ(Bindings(20), (std::vector<KeyBinding>{MakeKeyBinding(kA, 0), MakeKeyBinding(kB, 0)}));
    EXPECT_EQ(RowKey(20), "A");
    // An action without defaults says so.
    Select(114 + 5);
    click(402);
    ASSERT_EQ(gwtest::MessageBoxesOn(desktop_).size(), 1u);
    EXPECT_EQ(gwtest::MessageBoxText(gwtest::MessageBoxesOn(desktop_)[0]), "There is no default key.");
}

TEST_F(KeyEditorTest, CommitWritesTheFileAndRevertReadsItBack) {
    Capture(9);
    KeyDown(wnd::VK_SHIFT);
    KeyDown(kF);
    KeyUp(kF);
    KeyUp(wnd::VK_SHIFT);
    KeymapPageCommit(g_editor);
    EXPECT_EQ(dir_.Read("keymap.ini"), "KEYMAP_JUMP=Shift+F\r\n");
    Capture(9);
    KeyDown(kC);
    KeyUp(kC);
    EXPECT_EQ(keys_->GetActionForKey(kC, 0), 9);
    // Cancel: the files' bindings again (the default file is found beside the user file here).
    keys_->SetUserKeymapPath(dir_ / "keymap.ini");
    KeymapPageRevert(g_editor);
    EXPECT_EQ(keys_->GetActionForKey(kC, 0), 0);
}

TEST_F(KeyEditorTest, DestroyingTheWindowWhileCapturingGivesTheInputBack) {
    Capture(9);
    EXPECT_TRUE(Capturing());
    DestroyKeymapPage(g_editor);
    g_editor = nullptr;
    EXPECT_FALSE(Capturing());
    // The hooks are harmless without a window.
    KeyDown(kF);
    EXPECT_EQ(Bindings(9), std::vector<KeyBinding>{MakeKeyBinding(kSpace, 0)});
}

TEST_F(KeyEditorTest, AQuestionAnsweredAfterItsWindowWentChangesNothing) {
    Capture(9);
    KeyDown('W');
    KeyUp('W');
    ASSERT_EQ(gwtest::MessageBoxesOn(desktop_).size(), 1u);
    Glyph* box = gwtest::MessageBoxesOn(desktop_)[0];
    DestroyKeymapPage(g_editor);
    // A new window has opened in the meantime.
    Glyph* page = Glyph::Create(GlyphClassId, nullptr);
    g_editor = BuildKeymapPage(page, page, 496, 358, nullptr);
    GlyphMessage yes = MakeMessage(GM_CLICKED, 0, GlyphArg(MessageBox::Data(box)->buttons[2]));
    Glyph::SendMessage(box, &yes);
    EXPECT_EQ(keys_->GetActionForKey('W', 0), 1);
    Desktop::ProcessEvents();
    DestroyKeymapPage(g_editor);
    g_editor = nullptr;
    Glyph::Free(page);
}

TEST_F(KeyEditorTest, FlashPanelBindsByKeywordWithinTheRanges) {
    SetKeyFromFlash("KEYMAP_JUMP", 4 * 65536 + 32);
    EXPECT_EQ(Bindings(9), std::vector<KeyBinding>{MakeKeyBinding(kSpace, kShift)});
    EXPECT_EQ(RowKey(9), keys_->GetBindingText(kSpace, kShift));
    // Both keywords of 85 address it.
    SetKeyFromFlash("KEYMAP_IPROFCURSORSELECT", 'K');
    SetKeyFromFlash("KEYMAP_IPROFCURSOREXPAND", 'L');
    EXPECT_EQ(keys_->GetActionForKey('L', 0), 85);
    // A key another action holds moves.
    SetKeyFromFlash("KEYMAP_FORWARD", 4 * 65536 + 32);
    EXPECT_EQ(keys_->GetActionForKey(kSpace, kShift), 1);
    // Unknown names, keys beyond the wheel, modifiers beyond three bits and negative values bind nothing.
    for (const auto& [name, value] : std::vector<std::pair<const char*, int64_t>>{{"KEYMAP_NOPE", 'Q'},
                                                                                  {"keymap_jump", 'Q'},
                                                                                  {"KEYMAP_JUMP", 0x104},
                                                                                  {"KEYMAP_JUMP", 8 * 65536 + 'Q'},
                                                                                  {"KEYMAP_JUMP", -1}}) {
        SetKeyFromFlash(name, value);
        EXPECT_EQ(keys_->GetActionForKey('Q', 0), 0) << name << " " << value;
    }
    EXPECT_EQ(keys_->GetActionForKey(0x104, 0), 0);
}

}  // namespace
