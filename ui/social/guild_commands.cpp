// The guild commands' registration, operations, steps and displays: each operation stores its target and runs its
// step, which calls the guild manager and shows the code's text; a busy code keeps the operation pending until the
// manager's idle event, when the pending ones are tried in a fixed order, one per event.
#include "ui/social/guild_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "core/text_util.h"
#include "game/entities/game_sounds.h"
#include "gui/glyph.h"
#include "gui/windows/confirm_dialog.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/chat_manager.h"
#include "ui/social/guild_local.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Every entry starts null, so until SetGuildCommandServices runs, the helpers below take their
// fallback path. The struct is replaced whole: an entry left null in a later call drops the
// earlier function.
GuildCommandServices g_services;
// Looked up by the slash handlers at the moment a command runs, so they hold no pointer to an
// object of their own.
GuildCommands* g_current = nullptr;

constexpr uint32_t kYesNoStyle = 12;  // Yes and No

// Copies at most size - 1 characters and always terminates, so a 32-byte buffer takes 31. Null
// text gives an empty string. The size must be at least 1, since size - 1 would wrap at zero, and
// the two buffers must not overlap.
void CopyBounded(char* out, size_t size, const char* text) {
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    // Keeps a null text out of memcpy, which may not be given a null pointer even for zero bytes.
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

bool Empty(const char* text) {
    return !text || !*text;
}

}  // namespace

void SetGuildCommandServices(const GuildCommandServices& services) {
    g_services = services;
}

bool GuildWarsEnabled() {
    return g_services.guildWars && g_services.guildWars();
}

namespace guild_detail {

// With neither a service entry nor a chat manager the line is dropped silently.
void Line(ChatMgr* chat, const char* text, int32_t kind, int32_t colour) {
    if (g_services.addLine)
        g_services.addLine(text, kind, colour);
    else if (chat)
        chat->AddMessage("", text, kind, colour);
}

void Announce(const char* text, int32_t sound) {
    if (g_services.announce)
        g_services.announce(text, sound);
    else if (UIMgr* ui = TheUIMgr())
        ui->PostSystemString(-1, text, sound);
}

void PlaySound(int32_t number) {
    if (g_services.playSound) {
        g_services.playSound(number);
        return;
    }
    // The number is padded to two digits: 7 gives "event_07", while 123 gives "event_123".
    char name[32];
    std::snprintf(name, sizeof name, "event_%02d", static_cast<int>(number));
    PlayUISound(name, 0);
}

Glyph* Confirm(const char* title, const char* text, const char* word,
               void (*answer)(void* object, Glyph* box, uint32_t result, intptr_t value), void* object,
               intptr_t value) {
    if (g_services.confirm)
        return g_services.confirm(title, text, word, answer, object, value);
    const ConfirmBinding binding{object, answer};
    return ConfirmDialog(kYesNoStyle, word, title, text, &binding, value);
}

// Accepts null, so callers need not check whether a box is open. Glyph::DestroyLater is used only
// when the box came from the built-in ConfirmDialog path; a box made by a confirm entry is left to
// the services when they give no closeConfirm.
void CloseConfirm(Glyph* box) {
    if (!box)
        return;
    if (g_services.closeConfirm)
        g_services.closeConfirm(box);
    else if (!g_services.confirm)
        Glyph::DestroyLater(box);
}

bool GuildNotifyOn() {
    return g_services.guildNotify && g_services.guildNotify();
}

const char* Term() {
    return GuildMgr::Exists() ? GuildMgr::Instance()->GuildTerm() : "Guild";
}

// Puts the guild term in place of "guild" in the text. With asFormat set, the result is meant as a
// printf format, so each percent sign in the term is doubled: a term "A%B" is inserted as "A%%B"
// and prints as "A%B" again.
std::string Termed(const char* text, bool asFormat) {
    std::string term = Term();
    if (asFormat) {
        std::string escaped;
        for (char c : term) {
            escaped += c;
            if (c == '%')
                escaped += '%';
        }
        term = escaped;
    }
    // Sized from the term after escaping, because the doubled percent signs make the inserted text
    // longer.
    std::string out(GuildTermBufferSize(text, term.c_str()), '\0');
    ReplaceWordKeepCase(text, out.data(), out.size(), "guild", term.c_str());
    // Cuts the string at the terminator written by the replacement, so that its length matches the
    // text and not the buffer.
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace guild_detail

// A name wins over a UID: when one is given the UID is cleared, so a step only has to test name[0]
// to know which manager call to make. The pending flag is left alone here, since each step clears
// it itself. Names are cut to 127 characters.
void GuildCommands::Target::Set(const UID& u, const char* n) {
    // The leading colons are needed because the member function Empty() would otherwise hide the
    // file's helper of the same name.
    uid = ::Empty(n) ? u : UID{};
    CopyBounded(name, sizeof name, n);
}

// ---- The commands --------------------------------------------------------------------------------------------------

namespace {

// The values index both kCommands and kHandlers, so a new command needs its enumerator at the same
// position as its row, plus a case in RunCommand.
enum CommandIndex : int {
    kCreate,
    kDemote,
    kDescription,
    kDisband,
    kInfo,
    kInvite,
    kKick,
    kLeader,
    kMotd,
    kPromote,
    kQuit,
    kRank,
    kCallout,
    kVault,
    kWindow,
};

// The manager feature a row depends on. RegisterCommands tests it once, and a row whose feature is
// off never reaches the chat manager.
enum Registration : uint8_t { kAlways, kCreateFeature, kVaultFeature, kWindowFeature };

// Gives GuildWarsEnabled the signature of a row's available function; the arguments are not used.
bool GuildWarsOn(ChatMgr*, const char*, intptr_t) {
    return GuildWarsEnabled();
}

struct CommandRow {
    // The command word without its first letter, which comes from the guild term at registration.
    const char* sub;
    bool needsArgument;
    const char* shortHelp;
    const char* longHelp;
    Registration registration;
    // Handed on to the chat manager with the command, unlike registration, which is settled before
    // the command is added.
    bool (*available)(ChatMgr*, const char*, intptr_t);
};

// In registration order; the index is the CommandIndex.
const CommandRow kCommands[] = {
    {"create", true, "creates a guild", "creates a guild, specify the guild name", kCreateFeature,
     IsDeveloperOrSpecial2},
    {"demote", false, "demote a guild member",
     "demote a guild member one rank.  The selected player will be demoted if you do not specifiy a guild member's "
     "name",
     kAlways, nullptr},
    {"description", false, "display the guild description",
     "display the guild description.  To change the description, specify the new description", kAlways, nullptr},
    {"disband", false, "disband your guild", nullptr, kAlways, nullptr},
    {"info", false, "display guild information", "display basic information about your guild", kAlways, nullptr},
    {"invite", false, "invite a player",
     "invite a player to join your guild.  The selected player will be invited if you do not specify a player's name",
     kAlways, nullptr},
    {"kick", false, "remove a guild member",
     "remove a member from your guild.  The selected player will be removed if you do not specify a guild member's "
     "name",
     kAlways, nullptr},
    {"leader", false, "select a new guild leader",
     "select a new guild leader.  The selected player will be made the leader if you do not specify a guild member's "
     "name",
     kAlways, nullptr},
    {"motd", false, "display the message of the day",
     "display the message of the day.  To change the message, specify the new message", kAlways, nullptr},
    {"promote", false, "promote a guild member",
     "promote a guild member one rank.  The selected player will be promoted if you do not specifiy a guild "
     "member's name",
     kAlways, nullptr},
    {"quit", false, "leave your guild", nullptr, kAlways, nullptr},
    {"rank", false, "displays your current rank", nullptr, kAlways, nullptr},
    {"callout", false, "request a guild member perform a war callout", nullptr, kAlways, GuildWarsOn},
    {"vault", false, "access the guild vault", nullptr, kVaultFeature, nullptr},
    {"window", false, "open the guild window", nullptr, kWindowFeature, nullptr},
};

// The chat manager takes a plain function pointer, so the command index is built into the function
// through the template argument. Null arguments become an empty string because RunCommand reads
// the first character without a check. With no current object the command does nothing.
template <int Index>
void RunIndexed(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    if (GuildCommands* commands = GuildCommands::Current())
        commands->RunCommand(Index, args ? args : "");
}

template <size_t... I>
constexpr auto MakeHandlers(std::index_sequence<I...>) {
    return std::array<void (*)(ChatMgr*, ChatWnd*, const char*, intptr_t), sizeof...(I)>{&RunIndexed<int(I)>...};
}
// Sized from kCommands, so adding a row also adds its handler, and entry i calls RunCommand with
// i.
const auto kHandlers = MakeHandlers(std::make_index_sequence<std::size(kCommands)>{});

}  // namespace

GuildCommands::GuildCommands(ChatMgr* chat) : chat_(chat) {
    // The newest object takes over the slash commands at once, even if an older one is still
    // alive.
    g_current = this;
    if (GuildMgr::Instance() && GuildMgr::Instance()->IsEnabled())
        RegisterCommands();
}

GuildCommands::~GuildCommands() {
    guild_detail::CloseConfirm(disbandDialog_);
    guild_detail::CloseConfirm(leaveDialog_);
    Unregister();
    // Destroying an older object must not disconnect a newer one that has already taken its place.
    if (g_current == this)
        g_current = nullptr;
}

GuildCommands* GuildCommands::Current() {
    return g_current;
}

// May be called repeatedly: the constructor and each OnIdle call it, and the flag lets only one
// pass register. If the chat or the guild manager is absent it returns before setting the flag, so
// a later call can still succeed.
void GuildCommands::RegisterCommands() {
    if (commandsRegistered_ || !chat_ || !GuildMgr::Exists())
        return;
    commandsRegistered_ = true;
    GuildMgr* mgr = GuildMgr::Instance();
    const char* term = mgr->GuildTerm();
    // With the term "Guild" the initial is 'g', and "invite" becomes "ginvite". The cast to
    // unsigned char matters because tolower is undefined for negative character values.
    const char initial = static_cast<char>(std::tolower(static_cast<unsigned char>(term[0])));
    char category[32];
    CopyBounded(category, sizeof category, term);
    category[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(category[0])));
    for (size_t i = 0; i < std::size(kCommands); ++i) {
        const CommandRow& row = kCommands[i];
        // Skipping a row does not shift the others: the handler is picked by the same i, so each
        // command keeps its own index whichever features are off.
        if ((row.registration == kCreateFeature && !mgr->HasCreateFeature()) ||
            (row.registration == kVaultFeature && !mgr->HasVaultFeature()) ||
            (row.registration == kWindowFeature && !mgr->HasWindowFeature()))
            continue;
        const std::string name = std::string(1, initial) + row.sub;
        const std::string shortHelp = row.shortHelp ? guild_detail::Termed(row.shortHelp, false) : std::string();
        const std::string longHelp = row.longHelp ? guild_detail::Termed(row.longHelp, false) : std::string();
        // A missing help text is passed as null, not as an empty string.
        chat_->RegisterCommand(name.c_str(), kHandlers[i], category, row.needsArgument,
                               row.shortHelp ? shortHelp.c_str() : nullptr, row.longHelp ? longHelp.c_str() : nullptr,
                               row.available, 0, true);
    }
}

// Expects args to be non-null, which RunIndexed ensures. An unknown index is ignored. The member
// commands return silently when there is neither an argument nor a usable target.
void GuildCommands::RunCommand(int index, const char* args) {
    // The target of a member command: the argument as a name, or the targeted character.
    auto target = [&](UID* uid, const char** name, bool* inGuild) {
        *name = nullptr;
        *uid = UID{};
        // A typed name skips the target lookup and leaves inGuild at its initial false. The name
        // points into args and is not copied until Target::Set.
        if (*args) {
            *name = args;
            return true;
        }
        bool targetInGuild = false;
        const UID t = g_services.currentTarget ? g_services.currentTarget(&targetInGuild) : UID{};
        // Only UIDs with a high part below 0xA0000000 count as a target: 0x9FFFFFFF passes,
        // 0xA0000000 does not. Without a currentTarget entry the UID is null and is turned away
        // here too.
        if (t.IsNull() || t.high >= 0xA0000000u)
            return false;
        *uid = t;
        if (inGuild)
            *inGuild = targetInGuild;
        return true;
    };
    UID uid;
    const char* name = nullptr;
    bool inGuild = false;
    switch (index) {
        case kCreate: {
            GuildMgr* mgr = GuildMgr::Instance();
            const int code = mgr->CreateGuild(args);
            // No pending flag is passed because OnIdle has no creation to retry. Code 1 is
            // remembered in createPending_ instead.
            if (ShowResult(kTextCreate, code, nullptr) && code == 1)
                createPending_ = true;
            return;
        }
        case kDemote:
        case kPromote:
            if (target(&uid, &name, nullptr))
                ChangeRank(uid, name, index == kPromote);
            return;
        case kDescription:
            if (*args)
                SetDescription(args);
            else
                ShowDescription();
            return;
        case kDisband:
            Disband();
            return;
        case kInfo:
            ShowInfo();
            return;
        case kInvite:
            if (!target(&uid, &name, &inGuild))
                return;
            // Only a targeted character can be turned away here; for a typed name nothing is known
            // about its guild, so the manager decides.
            if (!name && inGuild) {
                GuildLine("You cannot invite people who are already in a guild.");
                return;
            }
            Invite(uid, name);
            return;
        case kKick:
            if (target(&uid, &name, nullptr))
                Kick(uid, name);
            return;
        case kLeader:
            if (target(&uid, &name, nullptr)) {
                // Leaves the same state as MakeLeader with confirm false, so the typed command
                // goes to the manager without opening a box.
                rank_.Set(uid, name);
                rankPromote_ = true;
                rankLeader_ = true;
                RankStep();
            }
            return;
        case kMotd:
            if (*args)
                SetMotd(args);
            else
                ShowMotd();
            return;
        case kQuit:
            Leave();
            return;
        case kRank:
            ShowRank();
            return;
        case kCallout:
            // The targeted character is not used for a callout. Without an argument both UID and
            // name are empty, and RequestCallout returns at once.
            RequestCallout(UID{}, args);
            return;
        case kVault:
            return;  // the vault is reached through the guild window
        case kWindow:
            if (g_services.openGuildWindow)
                g_services.openGuildWindow();
            return;
        default:
            return;
    }
}

// ---- Operations ----------------------------------------------------------------------------------------------------

void GuildCommands::Invite(const UID& uid, const char* name) {
    if (uid.IsNull() && Empty(name))
        return;
    // There is a single slot per operation, so a new invitation replaces one still waiting for an
    // idle event.
    invite_.Set(uid, name);
    InviteStep();
}

void GuildCommands::Kick(const UID& uid, const char* name) {
    if (uid.IsNull() && Empty(name))
        return;
    kick_.Set(uid, name);
    KickStep();
}

// Shares the rank_ slot with MakeLeader. Both flags are stored before the step because a retry
// from OnIdle calls RankStep alone and reads them again; leaving rankLeader_ set from an earlier
// call would turn a promotion into a change of leader.
void GuildCommands::ChangeRank(const UID& uid, const char* name, bool promote) {
    if (uid.IsNull() && Empty(name))
        return;
    rank_.Set(uid, name);
    rankPromote_ = promote;
    rankLeader_ = false;
    RankStep();
}

void GuildCommands::MakeLeader(const UID& uid, const char* name, bool confirm) {
    if (uid.IsNull() && Empty(name))
        return;
    if (confirm) {
        // Nothing is stored in rank_ here, so merely asking the question does not replace a rank
        // change that is still waiting.
        OpenLeaderConfirm(uid, name);
        return;
    }
    rank_.Set(uid, name);
    rankPromote_ = true;
    rankLeader_ = true;
    RankStep();
}

void GuildCommands::SetWargroupFlag(const UID& uid, const char* name) {
    if (uid.IsNull() && Empty(name))
        return;
    wargroup_.Set(uid, name);
    // WargroupStep tests the lowest bit of this value before it toggles by UID, and hands the
    // whole value to the manager when it works by name.
    wargroupAllowed_ = 1;
    WargroupStep();
}

void GuildCommands::RequestCallout(const UID& uid, const char* name) {
    if (uid.IsNull() && Empty(name))
        return;
    callout_.Set(uid, name);
    CalloutStep();
}

void GuildCommands::SetDescription(const char* text) {
    // The text is kept in the object because a busy manager means sending it again later, when the
    // caller's buffer may be gone. It is cut to kGuildTextSize - 1 characters, and null becomes an
    // empty text.
    CopyBounded(description_, sizeof description_, text);
    DescriptionStep();
}

void GuildCommands::SetMotd(const char* text) {
    CopyBounded(motd_, sizeof motd_, text);
    MotdStep();
}

// A fresh request always starts unconfirmed, even if an earlier one had been confirmed. A retry
// from OnIdle calls DisbandStep directly and so keeps the confirmation.
void GuildCommands::Disband() {
    disbandPending_ = false;
    disbandConfirmed_ = false;
    DisbandStep();
}

void GuildCommands::Leave() {
    OpenLeaveConfirm();
}

// ---- Steps
// ------------------------------------------------------------------------------------------------------------

bool GuildCommands::InviteStep() {
    // Cleared before the request, as in every step, so that the operation stays pending only if
    // ShowResult sets the flag again through the pointer. Otherwise a finished request would be
    // repeated on each idle event.
    invite_.pending = false;
    GuildMgr* m = GuildMgr::Instance();
    const int code = invite_.name[0] ? m->InviteByName(invite_.name) : m->InviteByUid(invite_.uid);
    return ShowResult(kTextInvite, code, &invite_.pending);
}

// Takes one of three routes: a change of leader, a rank change by name, or a rank change by UID.
// The leader flag is tested first because the promote flag is also set for a new leader.
bool GuildCommands::RankStep() {
    rank_.pending = false;
    GuildMgr* m = GuildMgr::Instance();
    int code;
    if (rankLeader_) {
        code = rank_.name[0] ? m->MakeLeaderByName(rank_.name) : m->MakeLeader(rank_.uid);
    } else if (rank_.name[0]) {
        code = m->ChangeRankByName(rank_.name, rankPromote_);
    } else {
        int32_t next = 0;
        // By UID the change takes two calls: the check works out the next rank, and only code 0
        // lets SetMemberRank apply it. Any other code from the check skips the change and is the
        // one shown.
        code = m->CheckRankChange(rank_.uid, rankPromote_, false, &next);
        if (code == 0)
            code = m->SetMemberRank(rank_.uid, next);
    }
    return ShowResult(kTextRank, code, &rank_.pending);
}

bool GuildCommands::WargroupStep() {
    wargroup_.pending = false;
    GuildMgr* m = GuildMgr::Instance();
    int code;
    // By UID the lowest bit must be set; without it the manager is not called and code 6 goes
    // straight to ShowResult.
    if (wargroup_.name[0])
        code = m->ToggleWargroupByName(wargroup_.name, wargroupAllowed_);
    else
        code = (wargroupAllowed_ & 1) ? m->ToggleWargroup(wargroup_.uid) : 6;
    return ShowResult(kTextWargroup, code, &wargroup_.pending);
}

bool GuildCommands::CalloutStep() {
    callout_.pending = false;
    GuildMgr* m = GuildMgr::Instance();
    const int code = callout_.name[0] ? m->RequestCalloutByName(callout_.name) : m->RequestCallout(callout_.uid);
    return ShowResult(kTextCallout, code, &callout_.pending);
}

bool GuildCommands::KickStep() {
    kick_.pending = false;
    GuildMgr* m = GuildMgr::Instance();
    const int code = kick_.name[0] ? m->KickByName(kick_.name) : m->Kick(kick_.uid);
    return ShowResult(kTextKick, code, &kick_.pending);
}

bool GuildCommands::DescriptionStep() {
    descriptionSetPending_ = false;
    return ShowResult(kTextDescription, GuildMgr::Instance()->SetDescription(description_), &descriptionSetPending_);
}

bool GuildCommands::MotdStep() {
    motdSetPending_ = false;
    return ShowResult(kTextMotd, GuildMgr::Instance()->SetMotd(motd_), &motdSetPending_);
}

bool GuildCommands::DisbandStep() {
    disbandPending_ = false;
    // The same call serves the first request and the confirmed one; disbandConfirmed_ tells the
    // manager which it is.
    return ShowResult(kTextDisband, GuildMgr::Instance()->Disband(disbandConfirmed_), &disbandPending_);
}

bool GuildCommands::LeaveStep() {
    leavePending_ = false;
    return ShowResult(kTextLeave, GuildMgr::Instance()->LeaveGuild(), &leavePending_);
}

// A step that returns false does not end the pass, so the next pending operation gets its turn in
// the same event. If a pending disband fails outright and an invitation then goes out, the result
// is true and a pending kick waits for the next event.
bool GuildCommands::OnIdle() {
    RegisterCommands();
    // One pending operation per idle moment, in this order.
    if (disbandPending_ && DisbandStep())
        return true;
    if (invite_.pending && InviteStep())
        return true;
    if (leavePending_ && LeaveStep())
        return true;
    if (rank_.pending && RankStep())
        return true;
    if (wargroup_.pending && WargroupStep())
        return true;
    if (callout_.pending && CalloutStep())
        return true;
    if (kick_.pending && KickStep())
        return true;
    if (descriptionSetPending_ && DescriptionStep())
        return true;
    return motdSetPending_ && MotdStep();
}

// ---- Displays
// ---------------------------------------------------------------------------------------------------------

void GuildCommands::ShowInfo() {
    // A guild id of 0 means the player has no guild, and the displays test it before asking the
    // manager for anything.
    if (GuildMgr::Instance()->OwnGuildId() == 0) {
        GuildLine("You are not in a guild.");
        return;
    }
    InfoNameStep(true);
}

// First half of the information display: the name record must be there before the details are
// requested. Code 0 goes on at once, code 1 marks the wait in infoPending_, and other codes end
// with an error line. With announce false the wait is silent.
void GuildCommands::InfoNameStep(bool announce) {
    switch (GuildMgr::Instance()->RequestGuildName(GuildMgr::Instance()->OwnGuildId())) {
        case 0:
            InfoDetailStep(announce);
            return;
        case 1:
            infoPending_ = true;
            if (announce)
                GuildLine("Retrieving guild information...");
            return;
        default:
            GuildLine("There was an error while retrieving guild information.");
            return;
    }
}

// Second half, using the same codes. If the name was at hand but the details are not, announce has
// been passed along unused, so the player sees one "Retrieving" line and not two.
void GuildCommands::InfoDetailStep(bool announce) {
    switch (GuildMgr::Instance()->RequestGuildInfo(GuildMgr::Instance()->OwnGuildId())) {
        case 0:
            PrintInfo();
            return;
        case 1:
            // A flag of its own, separate from infoPending_, records which of the two records is
            // being waited for.
            infoDetailPending_ = true;
            if (announce)
                GuildLine("Retrieving guild information...");
            return;
        default:
            GuildLine("There was an error while retrieving guild information.");
            return;
    }
}

void GuildCommands::PrintInfo() {
    GuildMgr* m = GuildMgr::Instance();
    const GuildNameRecord* name = m->GetGuildName(m->OwnGuildId());
    const GuildInfo* info = m->GetGuildInfo(m->OwnGuildId());
    // Both records are looked up again here, and nothing is printed unless both exist, so the
    // player never gets half a listing.
    if (!name || !info) {
        GuildLine("There was an error while retrieving guild information.");
        return;
    }
    // Only the header takes the guild term: the rest carries the server's texts as they are.
    GuildLine("Guild Information");
    // The extra 64 bytes leave room for the label in front of a guild text; snprintf cuts whatever
    // is longer.
    char line[kGuildTextSize + 64];
    auto raw = [&](const char* text) { GuildLineF(text); };
    std::snprintf(line, sizeof line, "Name: %s", name->name);
    raw(line);
    // Provisional wins when both flags are set. The time left is printed only for these two
    // states, and is worked out from the server's time.
    if (info->statusFlags & (kGuildProvisional | kGuildProbation)) {
        raw((info->statusFlags & kGuildProvisional) ? "Status: Provisional" : "Status: On Probation");
        char left[64];
        FormatStatusTimeLeft(*info, GuildMgr::Instance()->ServerTime(), left, sizeof left);
        std::snprintf(line, sizeof line, "Time Left: %s", left);
        raw(line);
    } else {
        raw("Status: Active");
    }
    std::snprintf(line, sizeof line, "Description: %s", info->description);
    raw(line);
    std::snprintf(line, sizeof line, "Number of Members: %d", static_cast<int>(info->memberCount));
    raw(line);
    std::snprintf(line, sizeof line, "Average Level: %d", static_cast<int>(info->averageLevel));
    raw(line);
    // The rank names are read only from a full record. Ranks count from 0 inside and from 1 on
    // screen, so ranks[0] is shown as "Rank 1".
    if (info->IsFull())
        for (int i = 0; i < kGuildRankCount; ++i) {
            std::snprintf(line, sizeof line, "Rank %d: %s", i + 1, info->ranks[i].name);
            raw(line);
        }
}

void GuildCommands::ShowDescription() {
    ShowText(false);
}

void GuildCommands::ShowMotd() {
    ShowText(true);
}

// Shared by the description and the message of the day, which come from the same guild record.
// Unlike the information display, it prints nothing while waiting.
void GuildCommands::ShowText(bool motd) {
    GuildMgr* m = GuildMgr::Instance();
    if (m->OwnGuildId() == 0) {
        GuildLine("You are not in a guild.");
        return;
    }
    const int status = m->RequestGuildInfo(m->OwnGuildId());
    // Each text has its own flag, so both can be asked for while one request is outstanding
    // without either being forgotten.
    if (status == 1) {
        (motd ? motdShowPending_ : descriptionShowPending_) = true;
        return;
    }
    const GuildInfo* info = m->GetGuildInfo(m->OwnGuildId());
    // Status 0 alone is not enough: the record must also exist and be full before its texts are
    // read.
    if (status != 0 || !info || !info->IsFull()) {
        GuildLine(motd ? "There was an error getting the message of the day."
                       : "There was an error getting the guild description.");
        return;
    }
    const char* text = motd ? info->motd : info->description;
    // An empty text is a normal answer with its own line, distinct from the error above.
    if (!*text) {
        GuildLine(motd ? "There is no message of the day." : "There is no guild description.");
        return;
    }
    GuildLineF(text);
}

void GuildCommands::ShowRank() {
    GuildMgr* m = GuildMgr::Instance();
    if (m->OwnGuildId() == 0) {
        GuildLine("You are not in a guild.");
        return;
    }
    GuildLookup l;
    int32_t rank = 0;
    m->GetOwnRank(nullptr, &rank, &l);
    // Tested before the other results, because an unfinished lookup is a reason to wait and not an
    // error.
    if (l.pending) {
        rankShowPending_ = true;
        return;
    }
    const GuildInfo* info = m->GetGuildInfo(m->OwnGuildId());
    if (l.notFound || !info) {
        GuildLine("There was an error retrieving your rank.");
        return;
    }
    // The rank name goes out directly, not through SystemLine, which would replace the word
    // "guild" inside a name the guild chose itself.
    guild_detail::Line(chat_, info->ranks[rank].name, kSystemLineKind, kSystemLineColour);
}
