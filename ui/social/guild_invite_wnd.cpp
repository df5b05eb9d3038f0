// The guild invitation window: who invites the player to which guild (its status, description, members and average
// level), Join and Reject; invitations are refused unseen when the player's option says so.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "ui/social/guild_window_local.h"
#include "ui/social/guild_windows.h"

namespace {

constexpr int32_t kInviteSpacing = 5, kOrigin = 10, kPadding = 20, kButtonWidth = 80, kButtonHeight = 24;

// The label of each pair, in grid rows 2..7.
constexpr const char* kLabels[GuildInviteWnd::kPairCount] = {
    "Name:", "Status:", "Description:", "Number of members:", "Average level:", "Invited by:",
};
// Indexes labels_ and values_ as well as kLabels, so the order here has to match the texts above.
enum Pair : int { kName, kStatus, kDescriptionPair, kMembers, kAverage, kInviter };

// Provisional wins when both flags are set. Zero, which Fill also passes when there is no name
// record, gives "Active".
const char* StatusName(int32_t flags) {
    if (flags & kGuildProvisional)
        return "Provisional";
    if (flags & kGuildProbation)
        return "Probation";
    return "Active";
}

}  // namespace

GuildInviteWnd::GuildInviteWnd() = default;

GuildInviteWnd::~GuildInviteWnd() {
    // Done here, before the members are destroyed, so that no guild event reaches a half-destroyed
    // window.
    Unregister();
}

// Creates the controls but sets no grid cells: that waits for Fill, because the size of the
// description depends on the invitation. The window stays hidden until then.
bool GuildInviteWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    if (!p.IsSet()) {
        p.x = 10;
        p.y = 60;
    }
    if (!BuildFrame(this, parent, kWindowId, 0, &p, guild_ui::Termed("Guild Invitiation").c_str()))
        return false;
    GameWindow::Show(false, false);
    const int32_t line = guild_ui::LineHeight(client);
    heading_ = guild_ui::Text(client, kHeading, "You have been invited to join a guild!", guild_ui::HeadingColour());
    if (heading_)
        Glyph::Resize(heading_, heading_->width, line + 10);
    for (int i = 0; i < kPairCount; ++i) {
        labels_[i] = guild_ui::Text(client, kLabelBase + i, kLabels[i], guild_ui::LabelColour());
        values_[i] =
            guild_ui::Text(client, kValueBase + i, "", i == kDescriptionPair ? guild_ui::HeadingColour() : 0xFFFFFFFFu);
    }
    if (labels_[kDescriptionPair])
        Glyph::Resize(labels_[kDescriptionPair], labels_[kDescriptionPair]->width, line * 3);
    // Fill measures the height of the wrapped text and relies on this setting.
    if (Glyph* d = values_[kDescriptionPair])
        String::SetWordWrap(d, 1);
    question_ = guild_ui::Text(client, kQuestion, "Would you like to join?", guild_ui::HeadingColour());
    if (question_)
        Glyph::Resize(question_, question_->width, line + 10);
    join_ = CreateControl(client, ButtonClassId, kButtonWidth, kButtonHeight, 0, 0, kJoin,
                          guild_ui::Termed("Join").c_str(), nullptr, nullptr);
    reject_ = CreateControl(client, ButtonClassId, kButtonWidth, kButtonHeight, 0, 0, kReject,
                            guild_ui::Termed("Reject").c_str(), nullptr, nullptr);
    grid_.columnSpacing = kInviteSpacing;
    grid_.rowSpacing = kInviteSpacing;
    return true;
}

int32_t GuildInviteWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // A click reaches the window through its client; the clicked control is the message's first argument.
    Glyph* source = message == GM_CLICKED && args ? ArgGlyph(args[1]) : nullptr;
    if (source && (source == join_ || source == reject_)) {
        Answer(source == join_);
        return 1;
    }
    return GameWindow::OnEvent(g, message, args);
}

// On idle an unsent answer goes first and ends the handling. Otherwise an invitation still waiting
// for its guild name is tried again, since idle comes once the manager's queues, names included,
// are empty.
bool GuildInviteWnd::OnGuildEvent(const GuildEvent& e) {
    if (e.kind == kGuildEventInvitation) {
        const auto* inviter = reinterpret_cast<const UID*>(e.words[0]);
        const auto* name = reinterpret_cast<const char*>(e.words[1]);
        const auto* summary = reinterpret_cast<const GuildInfo*>(e.words[2]);
        // The event only lends these pointers, while the window may appear many events later, so
        // SetInvitation takes over the data. Without inviter or summary the invitation is dropped;
        // a missing name just becomes empty.
        if (inviter && summary)
            SetInvitation(*inviter, name, *summary);
        return true;
    }
    if (e.kind != kGuildEventIdle)
        return false;
    if (resend_) {
        SendAnswer();
        return true;
    }
    if (waitingForName_)
        Present();
    return false;
}

void GuildInviteWnd::SetInvitation(const UID& inviter, const char* inviterName, const GuildInfo& summary) {
    inviter_ = inviter;
    std::snprintf(inviterName_, sizeof inviterName_, "%s", inviterName ? inviterName : "");
    guild_.CopyFrom(summary);
    Present();
}

// RequestGuildName returns 0 only for a cached name, and only then does the window go on to Fill.
// A name not cached yet is asked for or queued by that same call, and the next idle event comes
// back here.
void GuildInviteWnd::Present() {
    GuildMgr* mgr = guild_ui::MgrInstance();
    if (!mgr || mgr->RequestGuildName(guild_.guildId) != 0) {
        waitingForName_ = true;
        return;
    }
    waitingForName_ = false;
    Fill();
}

// Either refuses the invitation or writes the values, rebuilds the grid and fits the frame to it.
// Showing comes last, so the window appears with its final texts and size.
void GuildInviteWnd::Fill() {
    GuildMgr* mgr = guild_ui::MgrInstance();
    if (guild_ui::Services().rejectInvitations && guild_ui::Services().rejectInvitations()) {
        // Refused unseen, only when the manager may send now; the answer is never kept for later.
        if (mgr && mgr->CanSendNow())
            mgr->AnswerInvitation(guild_.guildId, inviter_, false);
        return;
    }
    const GuildNameRecord* record = mgr ? mgr->GetGuildName(guild_.guildId) : nullptr;
    // Large enough for any 32-bit number: a sign, ten digits and the end mark take 12.
    char number[16];
    guild_ui::SetText(values_[kName], record ? record->name : "");
    guild_ui::SetText(values_[kStatus], StatusName(record ? record->statusFlags : 0));
    if (Glyph* d = values_[kDescriptionPair]) {
        // As wide as its text, or a fixed width that wraps a wide one; as high as its lines, within a cap.
        const std::string text = guild_ui::Termed(guild_.description);
        const int32_t width = guild_ui::TextWidth(client, text.c_str());
        // The width has to be set before GetTextHeight is asked, because the wrapping depends on
        // it. A text exactly kWideText wide keeps its own width, and an empty one becomes 1 wide.
        Glyph::Resize(d, width > kWideText ? kWideWidth : std::max(width, 1), d->height);
        String::SetText(d, text.c_str());
        const int32_t height = String::GetTextHeight(d);
        Glyph::Resize(d, d->width, std::clamp(height, 1, int32_t(kMaxDescriptionHeight)));
    }
    std::snprintf(number, sizeof number, "%d", guild_.memberCount);
    guild_ui::SetText(values_[kMembers], number);
    std::snprintf(number, sizeof number, "%d", guild_.averageLevel);
    guild_ui::SetText(values_[kAverage], number);
    guild_ui::SetText(values_[kInviter], inviterName_);

    // Cleared because Fill runs again for each invitation. Rows 1 and 8 stay empty, the pairs take
    // 2 to 7, and question and buttons 9 and 10; one more pair would mean moving those last two
    // numbers.
    grid_.Clear();
    grid_.SetCell(0, 0, heading_, kGridAlignDefault, kGridAlignDefault, 0);
    for (int i = 0; i < kPairCount; ++i) {
        grid_.SetCell(uint32_t(2 + i), 0, labels_[i], kGridAlignDefault, kGridAlignDefault, 0);
        grid_.SetCell(uint32_t(2 + i), 1, values_[i], kGridAlignDefault, kGridAlignDefault, 0);
    }
    grid_.SetCell(9, 0, question_, kGridAlignDefault, kGridAlignDefault, 0);
    grid_.SetCell(10, 0, join_, kGridAlignDefault, kGridAlignDefault, 0);
    grid_.SetCell(10, 1, reject_, kGridAlignDefault, kGridAlignDefault, 0);
    int32_t w = 0, h = 0;
    grid_.Arrange(kOrigin, kOrigin, &w, &h);
    Frame::SetClientSize(glyph, w + kPadding, h + kPadding);
    Show(true, true);
}

// The choice is stored so that a resend on idle repeats it without another click.
void GuildInviteWnd::Answer(bool join) {
    joinAnswer_ = join;
    SendAnswer();
}

// A nonzero result, or no manager at all, leaves the window open with resend_ set. If Join is
// clicked while a name request is out, AnswerInvitation returns 1, the next idle event sends the
// same answer again, and a 0 then hides the window.
void GuildInviteWnd::SendAnswer() {
    GuildMgr* mgr = guild_ui::MgrInstance();
    const int result = mgr ? mgr->AnswerInvitation(guild_.guildId, inviter_, joinAnswer_) : 1;
    resend_ = result != 0;
    if (!resend_)
        Show(false, true);
}
