// The login window: its controls, the focus rules of Init, the keys, and force mode.
#include <gtest/gtest.h>

#include <string>

#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/picture.h"
#include "ui/lobby/tests/lobby_fixture.h"

namespace {

using lobbytest::Recorded;

// Takes the outer control by its id, not the inner edit that Edit() returns, and passes the
// 256-byte buffer's size so that the read has a bound.
std::string TextOf(Glyph* control) {
    char text[256] = "";
    MLEdit::GetText(control, text, sizeof text);
    return text;
}

// The base fixture must be set up first, because Show builds the login window on it. Tests then
// drive login_ directly, or type through the message queue, and read the outcome from the controls
// and from Recorded().
class LoginScreenTest : public lobbytest::LobbyTest {
protected:
    void SetUp() override {
        LobbyTest::SetUp();
        login_ = Show<LoginScreen>(LobbyScreenKind::kLogin);
    }
    // The ids name outer controls, while the focus sits on the edit inside one. Focus checks
    // therefore compare with Edit(id), and position, size and flag checks use Control(login_, id).
    Glyph* Edit(int32_t id) { return MLEdit::GetEdit(Control(login_, id)); }
    Glyph* Focus() { return Desktop::GetFocus(desktop_); }
    // Characters typed into whatever has the focus.
    void Type(const std::string& text) {
        // The cast through unsigned char keeps a character above 127 from becoming a negative
        // argument.
        for (char c : text)
            Post(GM_CHARACTER, 0, static_cast<unsigned char>(c), 0);
        // The characters are only posted above; this frame runs before a test reads the fields.
        Frame();
    }
    LoginScreen* login_ = nullptr;
};

TEST_F(LoginScreenTest, ControlsOnTheLayoutWithMaskedPasswordsAndTheForceFieldsHidden) {
    struct Expected {
        int32_t id, x, y;
        bool shown;
    };
    // Controls 5 and 13 share the place 222,244: the force-login password stands where the normal
    // one does, so just one of them may be shown at a time.
    for (const Expected& e :
         {Expected{9, 112, 406, true}, Expected{4, 222, 202, true}, Expected{5, 222, 244, true},
          Expected{6, 200, 286, true}, Expected{7, 184, 342, true}, Expected{8, 300, 342, true},
          Expected{11, 140, 158, false}, Expected{12, 136, 246, false}, Expected{13, 222, 244, false}}) {
        Glyph* g = Control(login_, e.id);
        ASSERT_NE(g, nullptr) << e.id;
        EXPECT_EQ(g->x, e.x) << e.id;
        EXPECT_EQ(g->y, e.y) << e.id;
        EXPECT_EQ((g->flags & GF_SHOWN) != 0, e.shown) << e.id;
    }
    EXPECT_EQ(Control(login_, 4)->width, 160);
    EXPECT_EQ(Control(login_, 7)->width, 40);  // the "login_up" picture's size
    EXPECT_FALSE(Edit::IsPassword(Edit(4)));
    EXPECT_TRUE(Edit::IsPassword(Edit(5)));
    // The force-login field is masked even while it is still hidden.
    EXPECT_TRUE(Edit::IsPassword(Edit(13)));
    char status[64] = "";
    Edit::GetText(Control(login_, 9), status, sizeof status);
    EXPECT_STREQ(status, "Offline");
    login_->SetStatus("Logging in...");
    Edit::GetText(Control(login_, 9), status, sizeof status);
    EXPECT_STREQ(status, "Logging in...");
}

TEST_F(LoginScreenTest, InitFillsTheStoredNameAndOnlyARememberedPassword) {
    struct Case {
        const char* name;
        bool remember;
        const char* stored;
        const char* nameText;
        const char* passwordText;
        int32_t focus;
    };
    // The focus goes to the field that still needs input. With "pilot" and a stored "secret", it
    // lands on the password (5) when remember is false, and on the name (4) when remember is true
    // and the password is filled in.
    const Case cases[] = {
        {"", false, "secret", "", "", 4},      {"pilot", false, "secret", "pilot", "", 5},
        {"pilot", true, "", "pilot", "", 5},   {"pilot", true, "secret", "pilot", "secret", 4},
        {"", true, "secret", "", "secret", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.remember ? " remember " : " ") + c.stored);
        // Set before PrepareControls, which fills the password field from it. All rows share one
        // window, so each call must also replace the texts, box and focus left by the row before.
        Recorded().storedPassword = c.stored;
        login_->PrepareControls(c.name, c.remember);
        EXPECT_EQ(TextOf(Control(login_, 4)), c.nameText);
        EXPECT_EQ(TextOf(Control(login_, 5)), c.passwordText);
        EXPECT_EQ(CheckBox::IsChecked(Control(login_, 6)) != 0, c.remember);
        EXPECT_EQ(Focus(), Edit(c.focus));
    }
    EXPECT_NE(Picture::GetPicture(login_->root), nullptr);  // "background"
}

TEST_F(LoginScreenTest, KeysAndModes) {
    login_->PrepareControls("pilot", false);
    struct Case {
        const char* what;
        int32_t focusBefore;  // 0: no focus
        int key;
        bool taken;
        int32_t focusAfter;
    };
    // Tab (9) moves between 4 and 5 only. From any other place OnKey returns false and leaves the
    // focus alone, so the key is free for others.
    const Case cases[] = {
        {"Tab from the name", 4, 9, true, 5}, {"Tab from the password", 5, 9, true, 4},
        {"Tab elsewhere", 13, 9, false, 13},  {"Tab without focus", 0, 9, false, 0},
        {"another key", 4, 'A', false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desktop::SetFocus(desktop_, c.focusBefore ? Edit(c.focusBefore) : nullptr);
        EXPECT_EQ(login_->OnKey(c.key), c.taken);
        EXPECT_EQ(Focus(), c.focusAfter ? Edit(c.focusAfter) : nullptr);
    }

    // A typed tab never reaches the fields.
    Desktop::SetFocus(desktop_, Edit(5));
    // These characters arrive as GM_CHARACTER messages and not through OnKey, so the tab is
    // dropped from the text and the focus stays on 5.
    Type("pa\tss");
    EXPECT_EQ(TextOf(Control(login_, 5)), "pass");

    // Enter submits what was typed, with the remember box.
    CheckBox::SetChecked(Control(login_, 6), 1);
    EXPECT_TRUE(login_->OnKey(13));
    // Exactly one entry also shows that none of the keys tried above submitted the form.
    ASSERT_EQ(Recorded().log.size(), 1u);
    EXPECT_EQ(Recorded().log.back(), "login pilot/pass r s");

    // Force mode swaps the field groups; the log-in step then sends the force-login password.
    login_->SetConnectedState(1);
    EXPECT_EQ(login_->securityWordMode, 1);
    for (int32_t id : {2, 3, 4, 5, 6})
        EXPECT_FALSE(Control(login_, id)->flags & GF_SHOWN) << id;
    for (int32_t id : {11, 12, 13})
        EXPECT_TRUE(Control(login_, id)->flags & GF_SHOWN) << id;
    // The focus has moved to 13 by itself, so the typing below lands there without a click.
    EXPECT_EQ(Focus(), Edit(13));
    Type("again");
    EXPECT_TRUE(login_->OnKey(13));
    EXPECT_EQ(Recorded().log.back(), "force again");

    login_->SetSecurityWordMode(false);
    EXPECT_EQ(login_->securityWordMode, 0);
    for (int32_t id : {2, 3, 4, 5, 6})
        EXPECT_TRUE(Control(login_, id)->flags & GF_SHOWN) << id;
    for (int32_t id : {11, 12, 13})
        EXPECT_FALSE(Control(login_, id)->flags & GF_SHOWN) << id;
    login_->LogIn();
    // The same line as before force mode: swapping the groups there and back kept the name, the
    // password and the remember box.
    EXPECT_EQ(Recorded().log.back(), "login pilot/pass r s");
}

}  // namespace
