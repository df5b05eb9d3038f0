// The chat tab properties window: its layout from the filter list, loading a tab (the "All" tab and the private tab
// read-only), the name checks on OK, the combat master and the last attacker/target option, Cancel of a tab made for
// the dialog, and a target that goes away while the window is open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tooltips.h"
#include "ui/chat/chat_properties_wnd.h"
#include "ui/chat/tests/chat_fixture.h"

namespace chattest {
namespace {

class ChatPropertiesTest : public ChatTest {
protected:
    void TearDown() override {
        FreeAllTooltips();  // the options' tooltips (the UI manager frees them in the program)
        ChatTest::TearDown();
    }
    void SetUp() override {
        ChatTest::SetUp();
        S().config["Combat"] = "1";
        ChatLinks().showTabProperties = [](ChatWnd* window, bool newTab) {
            window->manager->ShowTabProperties(window, newTab);
        };
    }
    ChatPropertiesWnd* Open(ChatWnd* window, bool newTab = false) {
        chat->ShowTabProperties(window, newTab);
        return chat->PropertiesWindow();
    }
    // A press of a control as the toolkit reports it: a check box flips first, then message 50 reaches the window.
    static void Click(ChatPropertiesWnd* w, Glyph* control) {
        ASSERT_NE(control, nullptr);
        if (Glyph::IsOfClass(CheckBoxClassId, control))
            CheckBox::SetChecked(control, CheckBox::IsChecked(control) ? 0 : 1);
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(control));
        w->OnEvent(w->client, GM_CLICKED, &m.source);
    }
    static std::string Name(ChatPropertiesWnd* w) {
        char text[64] = "";
        MLEdit::GetText(w->nameEdit, text, sizeof text);
        return text;
    }
    static bool NameReadOnly(ChatPropertiesWnd* w) { return Edit::IsReadOnly(MLEdit::GetEdit(w->nameEdit)) != 0; }
    // The texts of the visible message boxes, which are then closed.
    std::vector<std::string> TakeBoxes() {
        std::vector<std::string> texts;
        for (int32_t i = Glyph::GetChildCount(desktop_) - 1; i >= 0; --i) {
            Glyph* box = Glyph::GetChild(desktop_, i);
            if (!box || !Glyph::IsOfClass(MessageBoxClassId, box) || !Glyph::IsVisible(box))
                continue;
            char text[256] = "";
            Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
            texts.push_back(text);
            Glyph::Show(box, 0);
        }
        return texts;
    }
    Glyph* BoxNamed(ChatPropertiesWnd* w, const char* label) {
        for (V3DLISTNODE* n = w->filterBoxes->head; n; n = n->next)
            if (std::strcmp(n->name, label) == 0)
                return static_cast<Glyph*>(n->data);
        return nullptr;
    }
};

TEST_F(ChatPropertiesTest, BuildsWindow38WithTheGridTheCombatColumnAndTheFramedOptions) {
    MakeChat(true);
    ChatPropertiesWnd* w = Open(Window(1));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(w));
    // Ordinary filters fill two columns from (20, 54); combat ones stand at x 285, the options 7 lower and framed.
    Glyph* local = w->FilterBox(1);
    Glyph* second = w->FilterBox(2);
    Glyph* third = w->FilterBox(3);
    ASSERT_TRUE(local && second && third);
    EXPECT_EQ(local->x, 20);
    EXPECT_EQ(local->y, 54);
    EXPECT_EQ(second->x, 150);
    EXPECT_EQ(second->y, 54);
    EXPECT_EQ(third->x, 20);
    EXPECT_EQ(third->y, 76);
    Glyph* master = BoxNamed(w, "Combat Filters");
    Glyph* hit = BoxNamed(w, "Hit");
    Glyph* attacker = BoxNamed(w, "Self (Attacker)");
    Glyph* noTarget = BoxNamed(w, "No Target");
    ASSERT_TRUE(master && hit && attacker && noTarget);
    EXPECT_EQ(w->combatMaster, master);
    EXPECT_EQ(master->x, 285);
    EXPECT_EQ(master->y, 54);
    EXPECT_EQ(hit->y, 98);  // after "Miss"
    EXPECT_EQ(attacker->x, 285);
    EXPECT_EQ(attacker->y, noTarget->y + 22 + 7);
    EXPECT_EQ(w->optionBoxX, 275);
    EXPECT_EQ(w->optionBoxY, attacker->y);
    EXPECT_TRUE(w->IsAttackerTargetOption(attacker));
    EXPECT_FALSE(w->IsAttackerTargetOption(hit));
    EXPECT_NE(w->FilterBox(kChatPropsPrivateId), nullptr);
    // The loaded "Combat" tab: "Hit" on and enabled (its 0x4000 bit is on), "Local" off.
    EXPECT_EQ(Name(w), "Combat");
    EXPECT_FALSE(NameReadOnly(w));
    EXPECT_TRUE(CheckBox::IsChecked(master));
    EXPECT_TRUE(CheckBox::IsChecked(hit));
    EXPECT_FALSE(CheckBox::IsChecked(local));
    EXPECT_TRUE(Enabled(hit));
    EXPECT_TRUE(Enabled(w->displayOnlyBox));
    // With the master off the combat boxes are disabled, keeping their state; on again, enabled.
    Click(w, master);
    EXPECT_FALSE(Enabled(hit));
    EXPECT_TRUE(CheckBox::IsChecked(hit));
    Click(w, master);
    EXPECT_TRUE(Enabled(hit));
}

TEST_F(ChatPropertiesTest, TheAllTabIsReadOnlyAndAcceptedButNoOtherTabMayTakeItsName) {
    MakeChat(true);
    ChatPropertiesWnd* w = Open(Window(0));
    EXPECT_EQ(Name(w), "All");
    EXPECT_TRUE(NameReadOnly(w));
    EXPECT_FALSE(Enabled(w->displayOnlyBox));  // the main chat window is never display-only
    Click(w, w->okButton);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_STREQ(Window(0)->name, "All");

    struct Row {
        const char* label;
        const char* name;
        std::vector<std::string> boxes;
        const char* stored;
    };
    const Row rows[] = {
        {"reserved", "All", {"That tab name is reserved."}, "Combat"},
        {"empty", "", {"You must specify a tab name."}, "Combat"},
        {"lower case all", "all", {}, "all"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::strcpy(Window(1)->name, "Combat");
        w = Open(Window(1));
        MLEdit::SetText(w->nameEdit, row.name);
        Click(w, w->okButton);
        EXPECT_EQ(TakeBoxes(), row.boxes);
        EXPECT_STREQ(Window(1)->name, row.stored);
        // A refused name leaves the window open with what was typed.
        EXPECT_EQ(GameWindow::IsVisible(w), !row.boxes.empty());
        EXPECT_EQ(Name(w), row.name);
        w->Show(false, false);
    }
}

TEST_F(ChatPropertiesTest, ThePrivateTabsNameIsReadOnlyWithANewTabPerConversation) {
    MakeChat(true);
    Window(1)->privateMessages = true;
    S().newTab = true;
    ChatPropertiesWnd* w = Open(Window(1));
    EXPECT_TRUE(NameReadOnly(w));
    EXPECT_FALSE(Enabled(w->FilterBox(kChatPropsPrivateId)));
    w->Show(false, false);
    S().newTab = false;
    w = Open(Window(1));
    EXPECT_FALSE(NameReadOnly(w));
    EXPECT_TRUE(Enabled(w->FilterBox(kChatPropsPrivateId)));
    EXPECT_TRUE(CheckBox::IsChecked(w->FilterBox(kChatPropsPrivateId)));
}

TEST_F(ChatPropertiesTest, TheLastAttackerTargetOptionStaysCheckedAndOkWritesTheBoxesBack) {
    MakeChat(true);
    ChatPropertiesWnd* w = Open(Window(1));
    Glyph* attacker = BoxNamed(w, "Self (Attacker)");
    Glyph* target = BoxNamed(w, "Self (Target)");
    Glyph* other = BoxNamed(w, "Other");
    ASSERT_TRUE(attacker && target && other);
    // The "Combat" tab starts with all three on (0xF7FFFFEF holds 1, 2 and 4).
    Click(w, attacker);
    Click(w, target);
    EXPECT_FALSE(CheckBox::IsChecked(attacker));
    EXPECT_FALSE(CheckBox::IsChecked(target));
    Click(w, other);
    EXPECT_TRUE(CheckBox::IsChecked(other));  // the last one is checked again
    Glyph* hit = BoxNamed(w, "Hit");
    Click(w, hit);
    Click(w, w->FilterBox(1));  // Local on
    Click(w, w->timestampBox);
    Click(w, w->okButton);
    ASSERT_FALSE(GameWindow::IsVisible(w));
    ChatWnd* tab = Window(1);
    EXPECT_EQ(tab->combatMask & 0x7u, 0x4u);
    EXPECT_EQ(tab->combatMask & 0x20u, 0u);  // Hit off
    EXPECT_NE(tab->filterMask & 0x41u, 0u);  // Local on
    EXPECT_TRUE(tab->showTimestamp);
}

TEST_F(ChatPropertiesTest, CancelRemovesATabMadeForTheDialogAndOnlyThat) {
    MakeChat();
    const int32_t before = chat->GetWindowCount();
    // "/chat" with a filter label makes a tab and opens its properties as a new tab.
    chat->OpenChatTab(Window(0), "r");
    ASSERT_EQ(chat->GetWindowCount(), before + 1);
    ChatPropertiesWnd* w = chat->PropertiesWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(GameWindow::IsVisible(w));
    ChatWnd* made = Window(before);
    EXPECT_EQ(w->target, made);
    EXPECT_TRUE(w->newTab);
    Click(w, w->cancelButton);
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_EQ(chat->GetWindowCount(), before);
    EXPECT_EQ(w->target, nullptr);
    chat->Update();

    // From an existing tab's menu, Cancel leaves it; after OK a later close of the window leaves the tab too.
    chat->OpenChatTab(Window(0), "r");
    ChatWnd* kept = Window(before);
    Click(w, w->okButton);
    EXPECT_EQ(chat->GetWindowCount(), before + 1);
    w = Open(kept);
    Click(w, w->cancelButton);
    EXPECT_EQ(chat->GetWindowCount(), before + 1);
    w = Open(kept);
    w->Close();
    EXPECT_EQ(chat->GetWindowCount(), before + 1);
}

TEST_F(ChatPropertiesTest, ATargetClosedWhileTheWindowIsOpenIsForgotten) {
    MakeChat(true);
    ChatPropertiesWnd* w = Open(Window(1), true);
    Window(1)->Close();
    chat->Update();  // the tab is deleted
    EXPECT_EQ(w->target, nullptr);
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_FALSE(w->Apply());
    w->Cancel();
}

}  // namespace
}  // namespace chattest
