// What the guild commands show: the result text of each code of each operation, the reaction to each guild event,
// the confirmation and callout-offer texts, and the war and callout announcements with their sounds.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "ui/social/guild_commands.h"
#include "ui/social/guild_local.h"

namespace {

// What a result code makes ShowResult do. Its return value follows from this: true for kGuildSent
// and kPending, meaning the operation is still under way, and false for the rest.
enum Effect : uint8_t {
    kGuild,      // a guild line
    kGuildSent,  // a guild line; the step counts as sent
    kSystem,     // a system line
    kPending,    // kept for the next idle event
    kConfirm,    // the disband confirmation opens
    kError,      // the operation's error text
    // No row uses this. It is the starting effect for a code that has no row in a table without an
    // error text.
    kNothing,
};

// One result code of one operation. The text is null for kPending, kConfirm and kError rows,
// because those effects never read it; a row with a line effect needs a real text.
struct TextRow {
    int code;
    Effect effect;
    const char* text;
};

struct TextTable {
    const TextRow* rows;
    size_t count;
    const char* other;  // the error text, null: nothing for codes not listed
};

// Takes the row count from the array type, so adding or removing a row needs no second edit. The
// table keeps a pointer to the rows, so they must have static storage, as the arrays below do.
template <size_t N>
constexpr TextTable Table(const TextRow (&rows)[N], const char* other) {
    return TextTable{rows, N, other};
}

// The one table with no kPending row, which is why OnGuildEvent can pass a null pending pointer
// for creation results.
constexpr TextRow kCreateTexts[] = {
    {0, kGuild, "Guild created."},
    {1, kGuildSent, "Creating guild..."},
    {2, kGuild, "Cannot create a guild now, please try again later."},
    {3, kGuild, "You are already in a guild."},
    {4, kError, nullptr},
    {5, kError, nullptr},
    {6, kGuild, "You do not have enough chips to start a guild."},
    {7, kGuild, "Guild name is already taken."},
    {8, kGuild, "Guild name is not valid."},
    {9, kGuild, "Guild name is too long."},
};
// Code 2 opens the typed confirmation. A yes there calls Disband(true), and its result comes back
// through this same table.
constexpr TextRow kDisbandRows[] = {
    {1, kGuildSent, "Disbanding guild..."},
    {2, kConfirm, nullptr},
    {3, kPending, nullptr},
    {4, kGuild, "You don't have permission to disband your guild."},
    {5, kGuild, "You are not in a guild."},
    {6, kError, nullptr},
};
// Codes 5 and 6 are about the invited person, and they go out as system lines instead of guild
// lines.
constexpr TextRow kInviteTexts[] = {
    {1, kGuildSent, "Guild invitation has been sent."},
    {2, kPending, nullptr},
    {3, kGuild, "You are not in a guild."},
    {4, kGuild, "You do not have permission to invite guild members."},
    {5, kSystem, "The person you invited is not online right now."},
    {6, kSystem, "The person you invited could not be found."},
    {7, kGuild, "You cannot invite people who are already in a guild."},
    {8, kError, nullptr},
};
constexpr TextRow kRankTexts[] = {
    {0, kGuild, "Rank change complete."},
    {1, kGuildSent, "Changing rank..."},
    {2, kPending, nullptr},
    {3, kGuild, "You do not have permission to change ranks."},
    {4, kGuild, "You are not in a guild."},
    {5, kGuild, "Target is not in your guild."},
    {6, kError, nullptr},
};
// Code 0 is reached here when the change comes without a member name; with a name,
// ShowWargroupResult prints its own line and skips the table.
constexpr TextRow kWargroupRows[] = {
    {0, kGuild, "Flag change complete."},
    {1, kGuildSent, "Changing wargroup flag..."},
    {2, kPending, nullptr},
    {3, kGuild, "You do not have permission to change flags."},
    {4, kGuild, "You are not in a guild."},
    {5, kGuild, "Target is not in your guild."},
    {6, kError, nullptr},
};
constexpr TextRow kKickTexts[] = {
    {1, kGuildSent, "Kicking..."},
    {2, kPending, nullptr},
    {3, kGuild, "You do not have permission to kick members."},
    {4, kGuild, "You are not in a guild."},
    {5, kGuild, "Target is not in your guild."},
    {6, kError, nullptr},
};
constexpr TextRow kLeaveRows[] = {
    {0, kGuild, "You have left your guild."},
    {1, kGuildSent, "Leaving guild..."},
    {2, kPending, nullptr},
    {3, kGuild, "You are not in a guild."},
    {4, kGuild, "You must select a new guild leader."},
    {5, kError, nullptr},
};
// Codes 2 and 4 have no row, and this table is built with no error text, so they print nothing and
// ShowResult returns false.
constexpr TextRow kCalloutRows[] = {
    {0, kGuild, "Callout request successful."},
    {1, kGuildSent, "Initiating callout..."},
    {3, kGuild, "Only one callout request can be sent at a time."},
    {5, kGuild, "Your callout offer was rejected."},
    {6, kPending, nullptr},
    {7, kGuild, "You do not have permission to initiate a callout."},
    {8, kGuild, "You are not in a guild."},
    {9, kGuild, "Target is not in your guild."},
    {10, kGuild, "Cannot offer a callout while not in an active war."},
    {11, kGuild, "There was an error initiating the callout."},
};
// As with the callout rows, there is no fallback text: code 6, or any other code not listed, stays
// silent.
constexpr TextRow kDescriptionRows[] = {
    {1, kGuildSent, "Changing the guild description..."},
    {2, kPending, nullptr},
    {3, kGuild, "You do not have permission to change the guild description."},
    {4, kGuild, "You are not in a guild."},
    {5, kGuild, "You are too far from the guild master."},
    {7, kGuild, "There was an error chaning the guild description."},
};
constexpr TextRow kMotdRows[] = {
    {1, kGuildSent, "Changing the message of the day..."},
    {2, kPending, nullptr},
    {3, kGuild, "You do not have permission to change the message of the day."},
    {4, kGuild, "You are not in a guild."},
    {5, kGuild, "You are too far from the guild master."},
    {7, kGuild, "There was an error chaning the message of the day."},
};

// By GuildTextOperation.
const TextTable kTables[kTextOperationCount] = {
    Table(kCreateTexts, "There was an error creating the guild."),
    Table(kDisbandRows, "There was an error disbanding your guild."),
    Table(kInviteTexts, "There was an error with your invitation."),
    Table(kRankTexts, "There was an error changing rank."),
    Table(kWargroupRows, "There was an error changing flag."),
    Table(kKickTexts, "There was an error kicking member."),
    Table(kLeaveRows, "There was an error when attempting to leave your guild."),
    Table(kCalloutRows, nullptr),
    Table(kDescriptionRows, nullptr),
    Table(kMotdRows, nullptr),
};

constexpr char kDisbandQuestion[] =
    "Are you sure you want to disband your guild?\nYou must type \"DISBAND\" below to accept!";
constexpr char kLeaveQuestion[] = "Are you sure you want leave your guild?";
// This text and the callout offer below are format strings and go through Format, so their
// placeholders must match the arguments in order and type. The two questions above hold no
// placeholders and go straight through Termed.
constexpr char kLeaderQuestion[] = "Are you sure you want to make %s the leader of your guild?";
constexpr char kCalloutOfferText[] =
    "%s wants you to perform a callout for your guild. Survive for %s to earn %d points.\nDo you accept?";

// The callout announcement's sounds.
constexpr int32_t kSoundChallenge = 500;
constexpr int32_t kSoundWarAccepted = 501;
constexpr int32_t kSoundWarBegun = 502;
constexpr int32_t kSoundWarWon = 503;
// Played for a tied war as well as a lost one.
constexpr int32_t kSoundWarNotWon = 504;
constexpr int32_t kSoundCalloutStarted = 505;
constexpr int32_t kSoundCalloutOurLoss = 506;  // a callout that went the enemy's way
constexpr int32_t kSoundCalloutOurGain = 507;

// Event words carry pointers as integers. A zero word becomes an empty string, so the result can
// be handed to a %s without a check.
const char* AsText(intptr_t word) {
    const char* text = reinterpret_cast<const char*>(word);
    return text ? text : "";
}

}  // namespace

// ---- Lines ---------------------------------------------------------------------------------------------------------

void GuildCommands::GuildLine(const char* text) {
    // For plain texts, which still need Termed. Text that came out of Format goes to GuildLineF
    // instead.
    guild_detail::Line(chat_, guild_detail::Termed(text, false).c_str(), kGuildLineKind, kGuildLineColour);
}

void GuildCommands::SystemLine(const char* text) {
    guild_detail::Line(chat_, guild_detail::Termed(text, false).c_str(), kSystemLineKind, kSystemLineColour);
}

void GuildCommands::Announce(const char* text, int32_t sound) {
    guild_detail::Announce(guild_detail::Termed(text, false).c_str(), sound);
}

void GuildCommands::Sound(int32_t number) {
    guild_detail::PlaySound(number);
}

std::string GuildCommands::Format(const char* format, ...) const {
    // The terms are replaced in the format before the arguments are filled in, so player and rank
    // names passed as arguments are left as they are. This is the one call here that passes true,
    // because its result is used as a format string. The replacement must keep the placeholders
    // and their order, since the arguments are read by them.
    const std::string termed = guild_detail::Termed(format, true);
    char line[1024];
    va_list args;
    va_start(args, format);
    // A result longer than 1023 characters is cut off and still ends in a null.
    std::vsnprintf(line, sizeof line, termed.c_str(), args);
    va_end(args);
    return line;
}

void GuildCommands::GuildLineF(const std::string& text) {
    // The text comes from Format and is already termed. Running Termed again would also go over
    // the names inserted in it.
    guild_detail::Line(chat_, text.c_str(), kGuildLineKind, kGuildLineColour);
}

void GuildCommands::AnnounceF(const std::string& text, int32_t sound) {
    guild_detail::Announce(text.c_str(), sound);
}

// ---- Result texts --------------------------------------------------------------------------------------------------

bool GuildCommands::ShowResult(int operation, int code, bool* pending) {
    // Looks the code up in the operation's table and carries out its effect. True tells the caller
    // that the request was sent or must be tried again; false means it is finished, refused or
    // unknown. An operation outside the table range shows nothing.
    if (operation < 0 || operation >= kTextOperationCount)
        return false;
    const TextTable& table = kTables[operation];
    // The default for a code with no row: the operation's error text if it has one, otherwise
    // silence. For example, code 42 for a kick prints "There was an error kicking member.", while
    // code 42 for a callout prints nothing.
    Effect effect = table.other ? kError : kNothing;
    const char* text = nullptr;
    for (size_t i = 0; i < table.count; ++i)
        if (table.rows[i].code == code) {
            effect = table.rows[i].effect;
            text = table.rows[i].text;
            break;
        }
    switch (effect) {
        case kGuild:
            GuildLine(text);
            return false;
        case kGuildSent:
            GuildLine(text);
            return true;
        case kSystem:
            SystemLine(text);
            return false;
        case kError:
            if (table.other)
                GuildLine(table.other);
            return false;
        case kPending:
            // A caller with nothing to retry may pass null; the result still counts as under way.
            if (pending)
                *pending = true;
            return true;
        case kConfirm:
            // Set before the dialog opens, because OpenDisbandConfirm clears it again if the
            // dialog cannot be created.
            disbandPending_ = true;
            OpenDisbandConfirm();
            return false;
        case kNothing:
            return false;
    }
    return false;
}

void GuildCommands::ShowWargroupResult(int code, const char* name, bool joined) {
    // Only a successful change that names the member gets this line. A failure, or a success with
    // a null or empty name, falls through to the table, where code 0 reads "Flag change complete."
    if (code == 0 && name && *name) {
        GuildLineF(Format("%s has %s the wargroup.", name, joined ? "joined" : "left"));
        return;
    }
    ShowResult(kTextWargroup, code, &wargroup_.pending);
}

// ---- Confirmations
// ---------------------------------------------------------------------------------------------------

namespace {
// A null word asks for a plain yes or no; the disband dialog passes a word because its question
// tells the player to type one. A null return means that no dialog opened, so the answer callback
// cannot be relied on to clean up.
Glyph* OpenConfirm(const char* title, const char* text, const char* word,
                   void (*answer)(void*, Glyph*, uint32_t, intptr_t), void* object, intptr_t value) {
    return guild_detail::Confirm(title, text, word, answer, object, value);
}
// Answers are compared with this value for equality, so any other result counts as a no.
constexpr uint32_t kYes = 0x4;
}  // namespace

void GuildCommands::OpenDisbandConfirm() {
    // One disband dialog at a time. The pointer is cleared in OnDisbandAnswer, so a repeated
    // kConfirm result while the question is open adds no second dialog.
    if (disbandDialog_)
        return;
    const std::string text = guild_detail::Termed(kDisbandQuestion, false);
    disbandDialog_ = OpenConfirm(guild_detail::Term(), text.c_str(), "disband", OnDisbandAnswer, this, 0);
    if (!disbandDialog_) {
        disbandPending_ = false;
        GuildLine("There was an error disbanding your guild.");
    }
}

void GuildCommands::OnDisbandAnswer(void* object, Glyph*, uint32_t result, intptr_t) {
    auto* self = static_cast<GuildCommands*>(object);
    // Cleared before anything else, because the ShowResult call below may get the confirm code
    // again, and OpenDisbandConfirm would then refuse to open while the old pointer was set.
    self->disbandDialog_ = nullptr;
    if (result == kYes) {
        self->disbandConfirmed_ = true;
        // The result runs through the same table as the first attempt, so a code 3 sets
        // disbandPending_ again and a refusal prints its line.
        self->ShowResult(kTextDisband, GuildMgr::Instance()->Disband(true), &self->disbandPending_);
    } else {
        self->disbandPending_ = false;
    }
}

void GuildCommands::OpenLeaveConfirm() {
    // Guards against a second dialog in the same way as the disband question; OnLeaveAnswer clears
    // the pointer whatever the answer.
    if (leaveDialog_)
        return;
    const std::string text = guild_detail::Termed(kLeaveQuestion, false);
    leaveDialog_ = OpenConfirm(guild_detail::Term(), text.c_str(), nullptr, OnLeaveAnswer, this, 0);
    if (!leaveDialog_)
        GuildLine("There was an error leaving your guild.");
}

void GuildCommands::OnLeaveAnswer(void* object, Glyph*, uint32_t result, intptr_t) {
    auto* self = static_cast<GuildCommands*>(object);
    self->leaveDialog_ = nullptr;
    if (result == kYes) {
        // Any earlier wait is dropped before the step runs, so the flag afterwards reflects this
        // attempt.
        self->leavePending_ = false;
        self->LeaveStep();
    }
}

void GuildCommands::OpenLeaderConfirm(const UID& uid, const char* name) {
    // The dialog hands back just the object pointer, so the chosen member is stored here for
    // OnLeaderAnswer to read.
    leaderConfirm_.Set(uid, name);
    const std::string text = Format(kLeaderQuestion, name && *name ? name : "this player");
    OpenConfirm(guild_detail::Term(), text.c_str(), nullptr, OnLeaderAnswer, this, 0);
}

void GuildCommands::OnLeaderAnswer(void* object, Glyph*, uint32_t result, intptr_t) {
    auto* self = static_cast<GuildCommands*>(object);
    if (result == kYes) {
        // Works on a copy, so the uid and name passed to MakeLeader stay unchanged even if
        // leaderConfirm_ is set again during the call.
        const Target t = self->leaderConfirm_;
        self->MakeLeader(t.uid, t.name, false);
    }
}

void FormatCalloutSurvival(int32_t warHours, char* buffer, size_t size) {
    // The survival time is a tenth of the war's length: six minutes for each hour. A 5-hour war
    // gives "30 minutes", a 10-hour war "1 hour" and a 24-hour war 144 minutes, shown as "2 hours
    // and 24 minutes". The product is widened to 64 bits so that a large hour count cannot
    // overflow.
    const int64_t minutes = static_cast<int64_t>(warHours) * 6;
    if (minutes < 60) {
        std::snprintf(buffer, size, "%d minutes", static_cast<int>(minutes));
        return;
    }
    const int hours = static_cast<int>(minutes / 60);
    const int rest = static_cast<int>(minutes % 60);
    char tail[48] = "";
    // Whole hours leave the tail empty, which avoids a text such as "1 hour and 0 minutes".
    if (rest != 0)
        std::snprintf(tail, sizeof tail, " and %d minute%s", rest, rest == 1 ? "" : "s");
    std::snprintf(buffer, size, "%d hour%s%s", hours, hours == 1 ? "" : "s", tail);
}

void GuildCommands::OpenCalloutOffer(const char* requester, int32_t points) {
    char survival[64];
    // Without a manager the duration is taken as 0, and the offer reads "0 minutes".
    const int32_t hours = GuildMgr::Exists() ? GuildMgr::Instance()->CurrentWar().terms.duration : 0;
    FormatCalloutSurvival(hours, survival, sizeof survival);
    const std::string text = Format(kCalloutOfferText, requester, survival, static_cast<int>(points));
    // If the dialog cannot open, the player has no way to answer, so the offer is declined at once
    // instead of being left open.
    if (!OpenConfirm("Callout Offer", text.c_str(), nullptr, OnCalloutAnswer, this, 0) && GuildMgr::Exists())
        GuildMgr::Instance()->DeclineCalloutOffer();
}

void GuildCommands::OnCalloutAnswer(void*, Glyph*, uint32_t result, intptr_t) {
    // The dialog can outlive the manager, so its existence is checked again when the answer
    // arrives.
    if (!GuildMgr::Exists())
        return;
    if (result == kYes)
        GuildMgr::Instance()->AcceptCalloutOffer();
    else
        GuildMgr::Instance()->DeclineCalloutOffer();
}

// ---- Announcements
// ---------------------------------------------------------------------------------------------------

void GuildCommands::AnnounceCallout(const GuildCallout& c) {
    // Whose callout it is decides both the wording and the sound. Time left means it has just
    // started; otherwise nonzero points mean it is over, and the result tells survival from death.
    // When our own player dies for 50 points, the line gives those 50 to the enemy guild and the
    // loss sound plays; when an enemy player dies, both are reversed.
    const bool own = GuildMgr::Exists() && c.guildId == GuildMgr::Instance()->OwnGuildId();
    const int points = static_cast<int>(c.points);
    if (c.timeLeft != 0) {
        AnnounceF(Format("%s has initiated a callout for %s guild!", c.playerName, own ? "our" : "the enemy"),
                  kSoundCalloutStarted);
    } else if (c.points != 0 && c.result) {
        AnnounceF(Format("%s's callout was successful, earning %d bonus points for %s guild.", c.playerName, points,
                         own ? "our" : "the enemy"),
                  own ? kSoundCalloutOurGain : kSoundCalloutOurLoss);
    } else if (c.points != 0) {
        AnnounceF(Format("%s was killed, netting %d bonus points for %s guild.", c.playerName, points,
                         own ? "the enemy" : "our"),
                  own ? kSoundCalloutOurLoss : kSoundCalloutOurGain);
    }
    // Neither time nor points: nothing to tell.
}

// ---- Events
// ---------------------------------------------------------------------------------------------------------------

bool GuildCommands::OnGuildEvent(const GuildEvent& e) {
    // Turns each event into lines, sounds or the next step of a waiting command. Event words hold
    // numbers or pointers depending on the kind, so each case must cast them to match. Every case
    // returns false except idle, which passes on the result of OnIdle.
    GuildMgr* mgr = GuildMgr::Exists() ? GuildMgr::Instance() : nullptr;
    if (!mgr)
        return false;
    switch (e.kind) {
        case kGuildEventIdle:
            return OnIdle();
        case kGuildEventNames:
            // The flag is cleared before the step runs, so a step that has to wait again can set
            // it without losing the request. The info and roster cases below follow the same
            // order.
            if (infoPending_) {
                infoPending_ = false;
                InfoNameStep(false);
            }
            return false;
        case kGuildEventInfo:
            if (infoDetailPending_) {
                infoDetailPending_ = false;
                InfoDetailStep(false);
            }
            if (descriptionShowPending_) {
                descriptionShowPending_ = false;
                ShowText(false);
            }
            if (motdShowPending_) {
                motdShowPending_ = false;
                ShowText(true);
            }
            // Guild info can also settle a waiting rank display, so this case goes on into the
            // roster case.
            [[fallthrough]];
        case kGuildEventRoster:
            if (rankShowPending_) {
                rankShowPending_ = false;
                ShowRank();
            }
            return false;
        case kGuildEventMemberAdded: {
            const auto* m = reinterpret_cast<const GuildMember*>(e.words[0]);
            GuildLineF(Format("%s has joined your guild.", m ? m->name : ""));
            return false;
        }
        case kGuildEventCreated:
            // A creation result is shown only while one is awaited, and just once.
            if (createPending_) {
                createPending_ = false;
                ShowResult(kTextCreate, static_cast<int>(e.words[0]), nullptr);
            }
            return false;
        case kGuildEventDisbanded:
            GuildLine("Your guild has been disbanded.");
            return false;
        case kGuildEventNewLeader:
            GuildLine("Your guild has a new leader.");
            return false;
        case kGuildEventOwnRank: {
            const GuildInfo* info = mgr->GetGuildInfo(mgr->OwnGuildId());
            const intptr_t number = e.words[0];
            // The rank number counts from 1 and the array from 0, so rank 1 reads ranks[0]. The
            // range check keeps the index inside the array, and nothing is printed until the full
            // guild info is present.
            if (info && info->IsFull() && number >= 1 && number <= kGuildRankCount) {
                GuildLineF(Format("Your guild rank is now %s.", info->ranks[number - 1].name));
            }
            return false;
        }
        case kGuildEventLeft:
            // Handing over the pending flag lets a late "try again" code re-arm the command. The
            // invite, kick, rank and callout results work the same way.
            ShowResult(kTextLeave, static_cast<int>(e.words[0]), &leavePending_);
            return false;
        case kGuildEventInviteResult:
            ShowResult(kTextInvite, static_cast<int>(e.words[0]), &invite_.pending);
            return false;
        case kGuildEventKickResult:
            ShowResult(kTextKick, static_cast<int>(e.words[0]), &kick_.pending);
            return false;
        case kGuildEventRankResult:
            ShowResult(kTextRank, static_cast<int>(e.words[0]), &rank_.pending);
            return false;
        case kGuildEventWargroup:
            ShowWargroupResult(static_cast<int>(e.words[0]), reinterpret_cast<const char*>(e.words[1]), e.byte != 0);
            return false;
        case kGuildEventWarTermsResult:
            GuildLine(e.words[0] == 0 ? "War created successfully." : "Error processing war create.");
            return false;
        case kGuildEventChallenge: {
            const GuildWar* war = mgr->FindWar(static_cast<int32_t>(e.words[0]));
            if (!war)
                return false;
            // The sound is for members who can manage the wargroup; the line below is printed for
            // everyone.
            if (mgr->CanManageWargroup())
                Sound(kSoundChallenge);
            GuildLineF(Format("Your guild has %s a war challenge.", war->outgoing ? "sent" : "received"));
            return false;
        }
        case kGuildEventChallengeAnswered:
            if (e.words[1] == 0)
                Announce("A war has been accepted!", kSoundWarAccepted);
            return false;
        case kGuildEventCalloutOffer:
            OpenCalloutOffer(AsText(e.words[0]), static_cast<int32_t>(e.words[1]));
            return false;
        case kGuildEventCallout:
            if (const auto* c = reinterpret_cast<const GuildCallout*>(e.words[0]))
                AnnounceCallout(*c);
            return false;
        case kGuildEventCalloutResult:
            ShowResult(kTextCallout, static_cast<int>(e.words[0]), &callout_.pending);
            return false;
        case kGuildEventWarStarted:
            Announce("War has begun!", kSoundWarBegun);
            return false;
        case kGuildEventWarEnded: {
            // Byte 1 is a win and 2 a tie; any other value reads as lost. A win ends in an
            // exclamation mark, the other two in a full stop.
            const bool won = e.byte == 1, tied = e.byte == 2;
            AnnounceF(Format("We have %s the war%c",
                             won    ? "won"
                             : tied ? "tied"
                                    : "lost",
                             won ? '!' : '.'),
                      won ? kSoundWarWon : kSoundWarNotWon);
            return false;
        }
        case kGuildEventMemberOnline: {
            // Comings and goings are printed only while the guild notify setting is on.
            if (guild_detail::GuildNotifyOn())
                GuildLineF(Format("%s has %s.", AsText(e.words[0]), e.byte ? "come online" : "gone offline"));
            return false;
        }
        default:
            return false;
    }
}
