// The player's group as the client holds it: the group limits, the member and team flags, Team (one panel of up to
// members-per-team members) and TeamMember (a member's record and its 140 x 40 panel: name, health and stamina bars,
// voice icon, effects row, damage flash), and the table of members whose character is not in the world. Main thread
// only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/entities/uid.h"

class Actor;
class PacketBuffer;
struct Glyph;
struct GlyphMessage;

// The limits of message 2152; every slot number is bounded by membersPerTeam.
struct GroupLimits {
    uint8_t teamsPerRaid = 4;
    uint8_t membersPerTeam = 8;
    int32_t raidSetting = 0;
};
GroupLimits& TheGroupLimits();

// Member flags.
enum : int32_t {
    kMemberLooter = 0x001,
    kMemberAbsent = 0x002,
    kMemberTeamLeader = 0x004,
    kMemberVoiceLoggedIn = 0x008,
    kMemberVoiceInChannel = 0x010,
    kMemberMarked = 0x020,
    kMemberMuted = 0x040,
    kMemberSpeaking = 0x080,
    kMemberRaidLeader = 0x100,
};
// Team flags.
enum : int32_t {
    kTeamRotatingLoot = 0x004,
    kTeamFreeLoot = 0x008,
    kTeamMasterLoot = 0x020,
    kTeamDisbanded = 0x040,
    kTeamMemberMark = 0x200,
    kTeamLocked = 0x400,
};
// Group relations written on a character.
enum : int32_t { kRelationNone = 0, kRelationAbsent = 1, kRelationMember = 2, kRelationTeamLeader = 3,
                 kRelationRaidLeader = 4 };

// The chat kinds and colour of the group lines.
inline constexpr int32_t kTeamChatKind = 2, kRaidChatKind = 5, kGroupChatColour = 42;

// What the group code reaches outside its folder; filled at start-up. Null entries: no chat line, nothing found,
// option off, "Combat" on, time 0, nothing done.
struct TeamLinks {
    // Where the requests are written (null: the network manager's game connection).
    PacketBuffer* (*connection)() = nullptr;
    void (*chatLine)(const char* text, int32_t kind, int32_t colour) = nullptr;
    // The world's character with the UID (never the local player), or null.
    Actor* (*findCharacter)(const UID& uid) = nullptr;
    Actor* (*localPlayer)() = nullptr;
    // The local player's identity as the server knows it (null: the player's own UID).
    UID (*playerUid)() = nullptr;
    // The application's "Combat" setting (bars on the panels); null: on.
    bool (*combatOn)() = nullptr;
    bool (*rejectInvites)() = nullptr;  // "REJECTTEAMINV"
    bool (*autoJoin)() = nullptr;       // "AUTOJOIN"
    double (*now)() = nullptr;          // the game clock's absolute time
    // Effect definitions: icon number and name (0 and "" when undefined).
    int32_t (*effectIcon)(int32_t id) = nullptr;
    const char* (*effectName)(int32_t id) = nullptr;
    // The player's looking-for-team status flag (bit 12) is cleared when set.
    void (*clearLookingForTeam)() = nullptr;
    // The group's voice channel (kind 0 team, 1 raid); 0 or less leaves it.
    void (*setVoiceChannel)(int32_t channel, int32_t kind) = nullptr;
    // The vitals window's voice icon shows the player's own voice flags.
    void (*setVitalsVoice)(int32_t flags) = nullptr;
    // The player is logged in to voice (player flag 0x400000).
    bool (*voiceLoggedIn)() = nullptr;
    // The blood-sports queue window re-checks its team control (the player's relation changed).
    void (*recheckTeamQueue)() = nullptr;
    // Targets the character (the UI manager's SetTarget with its announcing flag).
    void (*setTarget)(Actor* character) = nullptr;
};
TeamLinks& TheTeamLinks();

class TeamMember;

// Members whose character is not in the world, by UID (high word, then low word).
class PendingMemberMap {
public:
    static PendingMemberMap& Instance();
    void Set(const UID& uid, TeamMember* member);
    void Erase(const UID& uid);
    void EraseMember(const TeamMember* member);
    TeamMember* Find(const UID& uid) const;
    void Clear();
    bool NonEmpty() const { return nonEmpty_; }
    size_t Size() const { return map_.size(); }

private:
    std::map<UID, TeamMember*> map_;
    bool nonEmpty_ = false;
};

class Team;

class TeamMember {
public:
    static constexpr int32_t kWidth = 140, kHeight = 40, kBarMax = 62;

    // raidMember: the panel belongs to the raid window (leader styles and lines differ).
    TeamMember(uint8_t slot, const UID& uid, const char* name, int32_t flags, bool raidMember, Glyph* parent);
    virtual ~TeamMember();
    TeamMember(const TeamMember&) = delete;
    TeamMember& operator=(const TeamMember&) = delete;

    virtual int32_t OnEvent(Glyph* glyph, GlyphMessage* message);

    // Copies both halves of the member's UID.
    UID GetUID() const { return uid_; }
    const char* GetName() const { return name_; }
    Actor* GetActor() const { return actor_; }
    uint8_t Slot() const { return slot_; }
    void SetSlot(uint8_t slot) { slot_ = slot; }
    int32_t Flags() const { return flags_; }
    int32_t Health() const { return health_; }
    int32_t Stamina() const { return stamina_; }
    bool RaidMember() const { return raidMember_; }
    void SetRaidMember(bool on) { raidMember_ = on; }
    Glyph* Panel() const { return panel_; }
    Team* OwnerTeam() const { return team_; }
    void SetOwnerTeam(Team* team) { team_ = team; }

    // Binds the local player or a character in the world; else the member waits in the pending table.
    void SetUID(const UID& uid);
    void SetFlags(int32_t flags);
    // 0 none, 1 absent, 2 member, 3 team leader, 4 raid leader: name style, the character's relation, bars.
    void SetTeamStatus(int32_t status);
    void Refresh();
    void SetEffects(const std::map<int32_t, double>& effects);
    void RefreshEffectTooltips();
    void BindActor(Actor* actor);
    void UnbindActor();
    void SetVoiceIcon(int32_t flags);
    void SetMapInfo(const char* map, int32_t county, float x, float y);
    void SetFlash(float seconds);
    void SetSelected(bool on) { selected_ = on; }
    bool Selected() const { return selected_; }
    void SetDropTarget(bool on) { dropTarget_ = on; }
    // Health and stamina copied from the bound character (the player's own when it is the player).
    void CopyVitals();

    // Drawn widths of the two bars (0 while hidden).
    int32_t HealthBarWidth() const;
    int32_t StaminaBarWidth() const;
    bool BarsShown() const;
    // The palette entry of the name (absent 37, out of range 40, else 73 / 103 / 104).
    int32_t NameColour() const { return nameColour_; }
    const char* VoicePicture() const { return voicePicture_; }
    const char* MapName() const { return mapName_; }
    float MapX() const { return mapX_; }
    float MapY() const { return mapY_; }
    int32_t County() const { return county_; }
    float Flash() const { return flash_; }
    // The tooltips of the effects row, in key order.
    const std::vector<std::string>& EffectTooltips() const { return effectTips_; }
    void LayOut();

    // Bar width of a per-mille value: min(v x 62 / 1000, 62), never negative.
    static int32_t BarWidth(int32_t perMille);

private:
    void PaintAfter();
    std::string EffectTooltip(int32_t id, double expiry, bool words) const;

    UID uid_;
    uint8_t slot_ = 0;
    int32_t flags_ = 0;
    int32_t health_ = 0, stamina_ = 0;
    char name_[128] = {};
    char mapName_[128] = {};
    int32_t county_ = 0;
    float mapX_ = 0, mapY_ = 0;
    float flash_ = 0;
    bool flashActive_ = false;
    bool selected_ = false, dropTarget_ = false, raidMember_ = false;
    int32_t nameColour_ = 0;
    const char* voicePicture_ = nullptr;
    std::map<int32_t, double> effects_;
    std::vector<Glyph*> effectIcons_;
    std::vector<std::string> effectTips_;
    Actor* actor_ = nullptr;
    Team* team_ = nullptr;
    Glyph* panel_ = nullptr;
    Glyph* nameLabel_ = nullptr;
    Glyph* healthBar_ = nullptr;
    Glyph* staminaBar_ = nullptr;
    Glyph* healthBack_ = nullptr;
    Glyph* staminaBack_ = nullptr;
    Glyph* voiceIcon_ = nullptr;
    Glyph* effectsRow_ = nullptr;
    double lastPaint_ = -1;
};

class Team {
public:
    explicit Team(int32_t index, Glyph* parent);
    virtual ~Team();
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    virtual int32_t OnEvent(Glyph* glyph, GlyphMessage* message);

    int32_t Index() const { return index_; }
    Glyph* Panel() const { return panel_; }
    const std::vector<TeamMember*>& Members() const { return members_; }
    TeamMember* OwnMember() const { return own_; }
    void SetOwnMember(TeamMember* m) { own_ = m; }
    TeamMember* Leader() const { return leader_; }

    TeamMember* CreateMember(uint8_t slot, const UID& uid, const char* name, int32_t flags, bool raidMember);
    TeamMember* AddMember(uint8_t slot, const UID& uid, const char* name, int32_t flags, bool raidMember);
    TeamMember* AddOwnMember(uint8_t slot, int32_t flags, bool raidMember);
    bool AttachMember(uint8_t slot, TeamMember* member);
    bool InsertMemberAt(uint8_t slot, int32_t index, TeamMember* member);
    bool DetachMember(TeamMember* member);
    bool DeleteMember(TeamMember* member);
    bool DeleteMemberByUID(const UID& uid);
    bool DeleteMemberBySlot(uint8_t slot);
    void DeleteAllMembers();
    TeamMember* FindMemberBySlot(uint8_t slot) const;
    TeamMember* FindMemberByUID(const UID& uid) const;
    TeamMember* FindMemberAt(int32_t x, int32_t y) const;
    int32_t IndexOfMember(const TeamMember* member) const;
    TeamMember* GetOtherMember(int32_t n) const;
    void MoveFlaggedToFront(int32_t mask);
    int32_t CountMembers() const;
    int32_t CountAbsent() const;
    void SetTitle(const char* text);
    const char* Title() const { return title_; }
    void SetCollapsed(bool collapsed);
    bool Collapsed() const { return collapsed_; }
    void ShowHeader(bool header, bool title);
    void SetLeaderByUID(const UID& uid);
    void HighlightTitle();
    void ResetTitleColour();
    bool TitleHighlighted() const { return highlighted_; }
    void SetDropHighlight(bool on) { dropHighlight_ = on; }
    void SetFlash(float seconds) { flash_ = seconds; }
    void Relayout();
    // The panel's height for its reserved members.
    int32_t PanelHeight() const;

private:
    void PaintAfter();

    int32_t index_;
    bool collapsed_ = false, headerShown_ = false, titleShown_ = false, highlighted_ = false;
    bool dropHighlight_ = false;
    float flash_ = 0;
    double lastPaint_ = -1;
    char title_[64] = {};
    TeamMember* own_ = nullptr;
    TeamMember* leader_ = nullptr;
    std::vector<TeamMember*> members_;
    size_t reserved_ = 0;
    Glyph* panel_ = nullptr;
    Glyph* titleLabel_ = nullptr;
    Glyph* container_ = nullptr;
};

// The message that a team panel sends its parent when it collapses or expands.
inline constexpr int32_t kTeamLayoutMessage = 88;
// Drag kind of a member panel.
inline constexpr int32_t kMemberDragKind = 7;

// Binding on the world's characters: a character entering the world takes its pending member; one leaving gives it
// back. playerInGroup: the local player is in a group.
void BindPendingMember(Actor* character, bool playerInGroup);
// The local player's identity as the server knows it (what the group messages name it by); null without a player.
UID LocalPlayerUid();
// The raid window holds the group (read by the local player's standing).
void SetRaidHoldsGroup(bool on);
