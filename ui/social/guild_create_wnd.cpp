// The guild creation window: the provisional-period explanation, the name field, Create, the status line with the
// outcome of the request and the founding cost.
#include <algorithm>
#include <cstdio>

#include "core/text_util.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "ui/items/money_display.h"
#include "ui/social/guild_window_local.h"
#include "ui/social/guild_windows.h"
#include "ui/ui_shell.h"

namespace {

constexpr uint32_t kFrameFlags = 0x4C0;
constexpr const char* kEnterName = "Please enter a guild name";
constexpr const char* kTooLong = "The guild name is too long";
constexpr const char* kCreating = "Creating guild...";
constexpr int32_t kSpacing = 5, kMargin = 10, kStatusIndent = 20, kStatusGap = 30;

// The outcome texts of a creation by code; codes 0-2 change the window instead, any other code is an error.
struct ResultText {
    int code;
    const char* text;
};
constexpr ResultText kResultTexts[] = {
    {3, "You are already in a guild"},
    {5, "You are too far from the guild manager"},
    {6, "You do not have enough chips to start a guild"},
    {7, "The guild name is already taken"},
    {8, "The guild name is not valid"},
    {9, "The guild name is too long"},
    {10, "The guild description is too long"},
};
// Shown for codes missing from the table too, such as CreateGuild's 4 (no registrar and no feature
// that does without one) and the -1 Submit passes when there is no manager.
constexpr const char* kOtherResult = "There was an error creating the guild";

}  // namespace

GuildCreateWnd::GuildCreateWnd() = default;

GuildCreateWnd::~GuildCreateWnd() {
    // The cost display was built inside this window's client, so it goes first. Leaving the
    // listeners here and not later keeps guild events from reaching a window whose members are
    // already gone.
    cost_.reset();
    Unregister();
}

// Label, field and button come before the explanation because its width is the sum of theirs. Only
// a failed frame returns false; a control that could not be created stays null, and the other
// methods test for that.
bool GuildCreateWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    if (!p.IsSet()) {
        int32_t sw = 0, sh = 0;
        UiShellCall::ScreenSize(&sw, &sh);
        // The default place lies in the left part of the screen: a width of 1024 gives (1024 -
        // 100) / 4 = 231.
        p.x = (sw - 100) / 4;
        p.y = 100;
    }
    if (!BuildFrame(this, parent, kWindowId, kFrameFlags, &p, guild_ui::Termed("Create Guild").c_str()))
        return false;
    GameWindow::Show(false, false);
    GuildMgr* mgr = guild_ui::MgrInstance();
    const int32_t days = mgr ? mgr->ProvisionalDays() : 0;
    const int32_t members = mgr ? mgr->MinimumMembers() : 0;

    label_ = guild_ui::Text(client, kLabel, "Guild Name:", guild_ui::LabelColour());
    const int32_t line = guild_ui::LineHeight(client);
    // The sample only sets the width, 43 letters in the client's font; how much may be typed is
    // set by kMaxName below.
    const int32_t fieldWidth = guild_ui::TextWidth(client, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq");
    nameField_ =
        CreateControl(client, SLEditClassId, std::max(fieldWidth, 1), line * 3 / 2, 0, 0, kName, "", nullptr, nullptr);
    nameEdit_ = MLEdit::GetEdit(nameField_);
    if (nameEdit_)
        Edit::SetMaxLineLength(nameEdit_, kMaxName);
    const std::string create = guild_ui::Termed("Create");
    createButton_ = CreateControl(client, ButtonClassId, std::max(guild_ui::TextWidth(client, "  Create  "), 1),
                                  line + 6, 0, 0, kCreate, create.c_str(), nullptr, nullptr);

    // The explanation spans the row below it: label, field and button with their spacing.
    const int32_t width = (label_ ? label_->width : 0) + (nameField_ ? nameField_->width : 0) +
                          (createButton_ ? createButton_->width : 0) + 10;
    char text[320];
    std::snprintf(text, sizeof text,
                  "Your guild will be on provisional status for %d days.  If you do not have at least %d members by "
                  "that time, the guild will be disbanded.",
                  days, members);
    const std::string termed = guild_ui::Termed(text);
    explanation_ = CreateControl(client, StringClassId, width, line, 0, 0, kExplanation, "", "none", nullptr);
    if (explanation_) {
        String::SetWordWrap(explanation_, 1);
        String::SetText(explanation_, termed.c_str());
        // The height is estimated from the unwrapped text: a text of 1000 in a width of 400 gives
        // 1000 / 400 + 1 = 3 lines, and with a line height of 14 that is 3 * 18 = 54. The + 1
        // makes up for the division rounding down.
        const int32_t textWidth = guild_ui::TextWidth(client, termed.c_str());
        Glyph::Resize(explanation_, width, (line + 4) * (textWidth / std::max(width, 1) + 1));
    }

    status_ = guild_ui::Text(client, kStatus, "", guild_ui::StatusColour());
    cost_ = std::make_unique<MoneyDisplay>(true, false, client, 0, 0, kCost, 0, 0, false, false);
    cost_->SetAmount(mgr ? uint32_t(std::max(mgr->CreationCost(), 0)) : 0u);

    flow_.Init(0);
    flow_.horizontalSpacing = kSpacing;
    flow_.verticalSpacing = kSpacing;
    flow_.controls = {explanation_, label_, nameField_, createButton_};
    // Arrange has to run before SetStatus: it gives the status line the width that SetStatus then
    // keeps.
    Arrange();
    SetStatus(kEnterName);
    return true;
}

// Places the flow's rows, then the status line and the cost side by side below them, and sizes the
// frame around the result. Without an explanation the width falls back to 300.
void GuildCreateWnd::Arrange() {
    const int32_t width = explanation_ ? explanation_->width : 300;
    int32_t w = width, h = 0;
    flow_.Arrange(kMargin, kMargin, &w, &h);
    const int32_t statusY = kMargin + h + kStatusGap;
    int32_t costWidth = 0, costHeight = 0;
    if (Glyph* c = cost_ ? cost_->Container() : nullptr) {
        costWidth = cost_->ShownWidth();
        costHeight = c->height;
        cost_->Move(kMargin + w - costWidth, statusY);
    }
    if (status_) {
        Glyph::Move(status_, kMargin + kStatusIndent, statusY);
        // The status line fills the room up to the cost. With w = 400 and a cost 60 wide, the cost
        // starts at 10 + 400 - 60 = 350; the status starts at 30 and is 400 - 20 - 60 = 320 wide,
        // so it ends at 350 as well.
        Glyph::Resize(status_, std::max(w - kStatusIndent - costWidth, 1), std::max(status_->height, 1));
    }
    const int32_t statusHeight = std::max(status_ ? status_->height : 0, costHeight);
    Frame::SetClientSize(glyph, kMargin + std::max(w, width) + kMargin, statusY + statusHeight + kMargin);
}

// The width is read before the text changes and set again afterwards, so only the height follows
// the new text; an empty text still gets a height of 1.
void GuildCreateWnd::SetStatus(const char* text) {
    if (!status_)
        return;
    const int32_t width = status_->width;
    String::SetText(status_, guild_ui::Termed(text).c_str());
    Glyph::Resize(status_, width, std::max(String::GetTextHeight(status_), 1));
}

const char* GuildCreateWnd::StatusText() const {
    return status_ ? String::GetText(status_) : "";
}

int32_t GuildCreateWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // A click reaches the window through its client; the clicked control is the message's first argument.
    if (message == GM_CLICKED && args && createButton_ && ArgGlyph(args[1]) == createButton_) {
        Submit();
        return 1;
    }
    return GameWindow::OnEvent(g, message, args);
}

// With both flags cleared OnGuildEvent passes over later events: a creation still waiting for the
// manager is not submitted after closing, and the reply to one already sent changes nothing here.
void GuildCreateWnd::Close() {
    waiting_ = false;
    inProgress_ = false;
    GameWindow::Close();
}

// waiting_ alone means the manager was busy, so the next idle event submits again. With
// inProgress_ the request is already out: idle is ignored, and the created event's first word is
// the result code.
bool GuildCreateWnd::OnGuildEvent(const GuildEvent& e) {
    if (e.kind == kGuildEventIdle && waiting_ && !inProgress_)
        Submit();
    else if (e.kind == kGuildEventCreated && inProgress_)
        ShowResult(int(e.words[0]));
    return false;
}

// Runs for a click and for every retry on idle. ShowResult disables the field while waiting, so a
// retry reads the same name again.
void GuildCreateWnd::Submit() {
    char typed[512] = "";
    if (nameEdit_) {
        const char* first = Edit::GetLineText(0, nameEdit_);
        std::snprintf(typed, sizeof typed, "%s", first ? first : "");
    }
    char name[kTrimCopySize];
    const size_t length = TrimCopy(typed, name);
    if (length == 0) {
        SetStatus(kEnterName);
        return;
    }
    if (length > size_t(kMaxName)) {
        SetStatus(kTooLong);
        return;
    }
    GuildMgr* mgr = guild_ui::MgrInstance();
    ShowResult(mgr ? mgr->CreateGuild(name) : -1);
}

// Takes the code CreateGuild returns at once as well as the one the created event brings later.
// Both flags are reset first, so each code sets its state from scratch.
void GuildCreateWnd::ShowResult(int code) {
    waiting_ = false;
    inProgress_ = false;
    switch (code) {
        case 0:
            Show(false, false);
            if (guild_ui::Services().openGuildWindow)
                guild_ui::Services().openGuildWindow();
            break;
        case 1:
            SetStatus(kCreating);
            inProgress_ = true;
            waiting_ = true;
            break;
        case 2:
            SetStatus(kCreating);
            waiting_ = true;
            break;
        default: {
            const char* text = kOtherResult;
            for (const ResultText& r : kResultTexts)
                if (r.code == code)
                    text = r.text;
            SetStatus(text);
            break;
        }
    }
    // Codes 1 and 2 lock field and button against a second request; an error opens them again so
    // the name can be corrected.
    if (nameField_)
        Glyph::Enable(nameField_, waiting_ ? 0 : 1);
    SetControlEnabled(0, createButton_, !waiting_, 0, false, nullptr);
}
