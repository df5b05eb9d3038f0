// The guild commands: the player's guild actions (the slash commands under the guild term's initial, and the
// operations the guild windows call) carried to the guild manager with chat feedback, confirmations for what cannot
// be undone, operations kept pending while the manager is busy, and the guild events turned into texts, war
// announcements and sounds. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/entities/uid.h"
#include "ui/social/guild_mgr.h"

class ChatMgr;
struct Glyph;

// What the commands read and show of the world. A null entry uses the program's own: lines through the chat
// manager, announcements through the UI manager's system strings (with their sound), UI sounds "event_%02d", the
// confirmation box; the others answer "no".
struct GuildCommandServices {
    // A chat line (sender empty, no flags) of the kind and colour.
    void (*addLine)(const char* text, int32_t kind, int32_t colour) = nullptr;
    // An announcement with its sound number.
    void (*announce)(const char* text, int32_t sound) = nullptr;
    void (*playSound)(int32_t number) = nullptr;
    // A Yes/No box (with a word to type when given); the binding gets the button bit. Null when none could be made.
    Glyph* (*confirm)(const char* title, const char* text, const char* word,
                      void (*answer)(void* object, Glyph* box, uint32_t result, intptr_t value), void* object,
                      intptr_t value) = nullptr;
    // Closes a box the commands opened.
    void (*closeConfirm)(Glyph* box) = nullptr;
    // The "GUILDNOTIFY" option: members' online and offline notices.
    bool (*guildNotify)() = nullptr;
    // The configuration's "GuildWars" entry.
    bool (*guildWars)() = nullptr;
    // The world's current target: its UID (null for none) and whether its character says it is in a guild.
    UID (*currentTarget)(bool* inGuild) = nullptr;
    // Opens the guild window.
    void (*openGuildWindow)() = nullptr;
};
void SetGuildCommandServices(const GuildCommandServices& services);
// The configuration's "GuildWars" entry as the services give it (off without one).
bool GuildWarsEnabled();

// Chat line styles of the guild texts.
inline constexpr int32_t kGuildLineKind = 3;
inline constexpr int32_t kGuildLineColour = 43;
inline constexpr int32_t kSystemLineKind = 0;
inline constexpr int32_t kSystemLineColour = 49;

class GuildCommands : public GuildListener {
public:
    // Registers the commands at once when guilds are already enabled, else on the manager's first idle event.
    explicit GuildCommands(ChatMgr* chat);
    ~GuildCommands() override;
    GuildCommands(const GuildCommands&) = delete;
    GuildCommands& operator=(const GuildCommands&) = delete;

    // The one object the slash commands reach (the newest made), or null.
    static GuildCommands* Current();

    void RegisterCommands();
    bool CommandsRegistered() const { return commandsRegistered_; }

    // ---- Operations (a UID or a name; nothing happens when both are empty) ----
    void Invite(const UID& uid, const char* name);
    void Kick(const UID& uid, const char* name);
    void ChangeRank(const UID& uid, const char* name, bool promote);
    void MakeLeader(const UID& uid, const char* name, bool confirm);
    void SetWargroupFlag(const UID& uid, const char* name);
    void RequestCallout(const UID& uid, const char* name);
    void SetDescription(const char* text);
    void SetMotd(const char* text);
    void Disband();
    void Leave();

    // ---- Displays ----
    void ShowInfo();
    void ShowDescription();
    void ShowMotd();
    void ShowRank();

    bool OnGuildEvent(const GuildEvent& event) override;

    // Runs one subcommand as typed (the command word without the term's initial, and its argument).
    void RunCommand(int index, const char* args);

private:
    struct Target {
        bool pending = false;
        char name[128] = {};
        UID uid;
        void Set(const UID& u, const char* n);
        bool Empty() const { return uid.IsNull() && !name[0]; }
    };

    // The steps: true when the request went out or waits for the next idle event.
    bool InviteStep();
    bool RankStep();
    bool WargroupStep();
    bool CalloutStep();
    bool KickStep();
    bool DescriptionStep();
    bool MotdStep();
    bool DisbandStep();
    bool LeaveStep();
    bool OnIdle();

    void InfoNameStep(bool announce);
    void InfoDetailStep(bool announce);
    void PrintInfo();
    void ShowText(bool motd);

    // Shows the result text of an operation's code (see guild_texts.cpp); true when the step counts as busy or sent.
    bool ShowResult(int operation, int code, bool* pending);
    void ShowWargroupResult(int code, const char* name, bool joined);
    void OpenDisbandConfirm();
    void OpenLeaveConfirm();
    void OpenLeaderConfirm(const UID& uid, const char* name);
    void OpenCalloutOffer(const char* requester, int32_t points);
    void AnnounceCallout(const GuildCallout& callout);

    static void OnDisbandAnswer(void* self, Glyph* box, uint32_t result, intptr_t value);
    static void OnLeaveAnswer(void* self, Glyph* box, uint32_t result, intptr_t value);
    static void OnLeaderAnswer(void* self, Glyph* box, uint32_t result, intptr_t value);
    static void OnCalloutAnswer(void* self, Glyph* box, uint32_t result, intptr_t value);

public:
    // Lines in the guild styles, "guild" replaced by the guild term (guild_texts.cpp).
    void GuildLine(const char* text);
    void SystemLine(const char* text);
    void Announce(const char* text, int32_t sound);
    void Sound(int32_t number);
    // The format with "guild" replaced by the term, filled with the arguments (which are never termed).
    std::string Format(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void GuildLineF(const std::string& text);
    void AnnounceF(const std::string& text, int32_t sound);

private:
    ChatMgr* chat_;
    bool commandsRegistered_ = false;
    bool infoPending_ = false;
    bool infoDetailPending_ = false;
    bool createPending_ = false;
    bool disbandPending_ = false;
    bool disbandConfirmed_ = false;
    Glyph* disbandDialog_ = nullptr;
    Glyph* leaveDialog_ = nullptr;
    Target invite_;
    Target rank_;
    bool rankPromote_ = false;
    bool rankLeader_ = false;
    Target wargroup_;
    uint16_t wargroupAllowed_ = 0;
    Target callout_;
    Target kick_;
    bool leavePending_ = false;
    bool descriptionShowPending_ = false;
    bool descriptionSetPending_ = false;
    char description_[kGuildTextSize] = {};
    bool motdShowPending_ = false;
    bool motdSetPending_ = false;
    char motd_[kGuildTextSize] = {};
    bool rankShowPending_ = false;
    // The make-leader target of the open confirmation.
    Target leaderConfirm_;
};

// Result-text operations (the first argument of ShowResult).
enum GuildTextOperation : int {
    kTextCreate,
    kTextDisband,
    kTextInvite,
    kTextRank,
    kTextWargroup,
    kTextKick,
    kTextLeave,
    kTextCallout,
    kTextDescription,
    kTextMotd,
    kTextOperationCount
};

// "%d minutes" or "%d hour[s][ and %d minute[s]]": a tenth of a war of that many hours.
void FormatCalloutSurvival(int32_t warHours, char* buffer, size_t size);
