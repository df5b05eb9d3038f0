// The login window: account name, password, the remember box, the status line, and the force-login fields that
// ask for the password once more to put another session of the same account off.
#include <cstring>
#include <iterator>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widget_classes.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_local.h"
#include "ui/lobby/lobby_screens.h"

namespace {

// SetSecurityWordMode walks 2 to 6 and 11 to 13 as ranges, so the numbers matter: a control given
// an id inside a range is shown and hidden with it. The buttons and the status line, 7 to 9, lie
// outside both and stay visible in either mode.
enum : int32_t {
    kNameLabel = 2,
    kPasswordLabel = 3,
    kNameEdit = 4,
    kPasswordEdit = 5,
    kRememberBox = 6,
    kLoginButton = 7,
    kCancelButton = 8,
    kStatusLine = 9,
    kForceText = 11,
    kForceLabel = 12,
    kForceEdit = 13,
};

// Key codes, not control ids, although 13 is also kForceEdit.
constexpr int kKeyTab = 9;
constexpr int kKeyReturn = 13;
// The edits hold at most this much of a name, password or typed line.
constexpr int kFieldSize = 128;

constexpr const char* kForceMessage =
    "This account is already logged in!\nYou can enter your password to force a disconnect.";

// kForceEdit has the same place and size as kPasswordEdit, and the two "Password:" labels share a
// row, so switching modes swaps them in place. The three force controls start hidden, which
// matches securityWordMode starting at 0.
const lobby::ScreenControl kControls[] = {
    {kStatusLine, &LabelClassId, 500, 100, 112, 406, nullptr, nullptr, false},
    {kNameLabel, &StringClassId, 68, 24, 154, 204, "Username:", nullptr, false},
    {kPasswordLabel, &StringClassId, 68, 24, 154, 246, "Password:", nullptr, false},
    {kNameEdit, &SLEditClassId, 160, 24, 222, 202, nullptr, nullptr, false},
    {kPasswordEdit, &SLEditClassId, 160, 24, 222, 244, nullptr, nullptr, false},
    {kRememberBox, &CheckBoxClassId, 160, 24, 200, 286, "Remember Password", nullptr, false},
    {kLoginButton, &ButtonClassId, 0, 0, 184, 342, nullptr, "login", false},
    {kCancelButton, &ButtonClassId, 0, 0, 300, 342, nullptr, "cancel", false},
    {kForceText, &LabelClassId, 400, 48, 140, 158, nullptr, nullptr, true},
    {kForceLabel, &StringClassId, 86, 24, 136, 246, "Password:", nullptr, true},
    {kForceEdit, &SLEditClassId, 160, 24, 222, 244, nullptr, nullptr, true},
};

// Clears a buffer that held a secret in a way the optimiser keeps.
void Wipe(char* buffer, size_t size) {
    // Writes through a volatile pointer count as observable, so they stay; a plain memset of a
    // local buffer about to go out of scope could be removed as a dead store.
    volatile char* p = buffer;
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

// The skin palette's entry for the text of edits and labels.
constexpr int kSkinTextEntry = 1;

// The window has two modes chosen by securityWordMode: the ordinary fields, or the force fields
// that ask for the password again. The mode decides which controls show and which action LogIn
// calls. Methods that touch controls first test root and do nothing without it.
class LoginWindow final : public LoginScreen {
public:
    Glyph* LoadResources(Glyph* desktop, int flags) override {
        (void)desktop;
        (void)flags;
        Glyph* view = lobby::BuildScreen(kControls, std::size(kControls));
        if (!view)
            return nullptr;
        // The two multi-line labels break at "\n" and wrap.
        for (int32_t id : {kStatusLine, kForceText}) {
            // The lookups in this method start from the new view, because Control searches root.
            Glyph* label = Glyph::FindChildById(view, id);
            Edit::SetWordWrap(label, 1);
            Edit::AddLineBreakToken(label, "\n");
        }
        Edit::SetText(Glyph::FindChildById(view, kStatusLine), "Offline");
        // The status line in the skin's text colour where the skin gives one: its own faint black does not read on
        // a dark background.
        int r = 0, g = 0, b = 0, a = 128;
        // Without a palette named "default" in the skin, the starting values 0, 0, 0, 128 are the
        // colour set below.
        if (const V3DPALETTE* palette = V3D_MatLib_FindPalette(GlyphClass::GetDefaultSkin(), "default"))
            V3D_GetPaletteColor(palette, kSkinTextEntry, &r, &g, &b, &a);
        Edit::SetColor(Glyph::FindChildById(view, kStatusLine), r, g, b, a);
        Edit::SetText(Glyph::FindChildById(view, kForceText), kForceMessage);
        for (int32_t id : {kNameEdit, kPasswordEdit, kForceEdit}) {
            // A typed tab never lands in a field: the Tab key moves between them instead.
            Glyph* edit = lobby::InnerEdit(Glyph::FindChildById(view, id));
            Edit::AddRejectedInput(edit, "\t");
            // Both password fields, the ordinary one and the force one, are set to password input;
            // only the name stays readable.
            if (id != kNameEdit)
                Edit::SetPassword(edit);
        }
        return view;
    }

    void PrepareControls(const char* accountName, bool remember) override {
        if (!root)
            return;
        lobby::SetRootPicture(root, "background");
        Picture::SetColor(Control(kStatusLine), 0, 0, 0, 32);
        // A null name and an empty one are treated alike: the field is emptied and takes the
        // focus.
        const bool named = accountName && accountName[0];
        MLEdit::SetText(Control(kNameEdit), named ? accountName : "");
        Glyph* focus = Control(named ? kPasswordEdit : kNameEdit);
        CheckBox::SetChecked(Control(kRememberBox), remember ? 1 : 0);
        // The stored password is asked for only when the box is to be ticked. If there is one, it
        // fills the field and the focus moves to the name, overriding the choice above; a ticked
        // box without a stored password keeps that choice.
        if (remember) {
            const LobbyActions& a = LobbyActionTable();
            const char* password = a.storedPassword ? a.storedPassword() : nullptr;
            if (password && password[0]) {
                MLEdit::SetText(Control(kPasswordEdit), password);
                focus = Control(kNameEdit);
            }
        } else {
            MLEdit::SetText(Control(kPasswordEdit), "");
        }
        Focus(focus);
    }

    // Null text empties the line. Text set while there is no root is dropped, not kept for later.
    void SetStatus(const char* text) override {
        if (root)
            Edit::SetText(Control(kStatusLine), text ? text : "");
    }

    // Any value other than 0 brings up the force fields; 0 brings the ordinary ones back.
    void SetConnectedState(int connected) override { SetSecurityWordMode(connected != 0); }

    void SetSecurityWordMode(bool on) override {
        securityWordMode = on ? 1 : 0;
        if (!root)
            return;
        for (int32_t id = kNameLabel; id <= kRememberBox; ++id)
            Glyph::Show(Control(id), on ? 0 : 1);
        for (int32_t id = kForceText; id <= kForceEdit; ++id)
            Glyph::Show(Control(id), on ? 1 : 0);
        if (on)
            Focus(Control(kForceEdit));
    }

    void LogIn() override {
        if (!root)
            return;
        const LobbyActions& a = LobbyActionTable();
        // In this mode only the force field is read; the return keeps the ordinary login from
        // starting as well.
        if (securityWordMode) {
            char word[kFieldSize];
            lobby::FirstLine(Control(kForceEdit), word, sizeof word);
            if (a.sendSecurityWordLogin)
                a.sendSecurityWordLogin(word);
            // Done outside the test above, so the typed word is cleared even when no action is
            // set. The call has returned by then, so an action that needs the word later must have
            // copied it.
            Wipe(word, sizeof word);
            return;
        }
        char name[kFieldSize];
        char password[kFieldSize];
        lobby::FirstLine(Control(kNameEdit), name, sizeof name);
        lobby::FirstLine(Control(kPasswordEdit), password, sizeof password);
        const bool remember = CheckBox::IsChecked(Control(kRememberBox)) != 0;
        if (a.startLogin)
            a.startLogin(remember, name, password, true);
        Wipe(password, sizeof password);
    }

    // Return logs in whichever control has the focus. Tab is taken only when the focus is in the
    // name or password field, and swaps between them; elsewhere, as in the force field, the answer
    // is false and the key is left to the caller.
    bool OnKey(int virtualKey) override {
        if (!root)
            return false;
        if (virtualKey == kKeyReturn) {
            LogIn();
            return true;
        }
        if (virtualKey != kKeyTab)
            return false;
        Glyph* focus = Desktop::GetFocus(Desktop::GetCurrent());
        Glyph* name = Control(kNameEdit);
        Glyph* password = Control(kPasswordEdit);
        if (Within(focus, name)) {
            Focus(password);
            return true;
        }
        if (Within(focus, password)) {
            Focus(name);
            return true;
        }
        return false;
    }

private:
    Glyph* Control(int32_t id) const { return Glyph::FindChildById(root, id); }
    // Focus gives the keyboard to the inner Edit, not to the SLEdit around it, so comparing the
    // two glyphs alone would miss it; the descendant test finds it. A null focus or control counts
    // as outside.
    static bool Within(const Glyph* focus, const Glyph* control) {
        return focus && control && (focus == control || Glyph::IsDescendantOf(focus, control));
    }
    // A control without an inner edit, or a null one from a failed lookup, leaves the focus where
    // it was when InnerEdit answers null.
    static void Focus(Glyph* control) {
        if (Glyph* edit = lobby::InnerEdit(control))
            Desktop::SetFocus(Desktop::GetCurrent(), edit);
    }
};

}  // namespace

namespace lobby {

// The signature is that of LobbyScreenFactory; a window made through the registry belongs to it
// and is deleted by ReleaseAll.
AppScreen* MakeLoginScreen() {
    return new LoginWindow;
}

}  // namespace lobby
