// The group windows: TeamWnd ("Team": one team, the invite field, the team requests with Accept and Decline, the
// player's voice button) and RaidWnd ("Raid": teams side by side, members dragged between them, raid questions).
// Exactly one of them is active: it holds the player's current group. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"
#include "ui/social/team_model.h"

struct WindowPlacement;

// Control state bits of the group windows.
enum : int32_t {
    kCtlInvite = 0x001,
    kCtlName = 0x002,
    kCtlRequests = 0x004,
    kCtlVoice = 0x008,
    kCtlConvert10 = 0x010,
    kCtlInviteEnabled = 0x020,
    kCtlAccept = 0x040,
    kCtlDecline = 0x080,
    kCtlLeader100 = 0x100,
    kCtlConvert = 0x200,
};

// The pointer button codes of the desktop's press and release messages.
inline constexpr intptr_t kLeftButton = 1, kRightButton = 0;

// Popup kinds and menu commands of the group windows.
enum : int32_t { kRaidMenuWindow = 16, kRaidMenuTeam = 17, kRaidMenuMember = 18, kTeamMenu = 19 };
enum : int32_t {
    kCmdRemove = 1031,
    kCmdConvert = 1032,
    kCmdLeave = 1033,
    kCmdMute = 1034,
    kCmdMakeLeader = 1037,
    kCmdMakeLooter = 1038,
    kCmdNoLoot = 1039,
    kCmdRotating = 1040,
    kCmdFree = 1041,
    kCmdMaster = 1042,
    kCmdRaidLeader = 1054,
};

class TeamWnd : public GameWindow {
public:
    static constexpr int32_t kTeamId = 11, kRaidId = 12;
    enum : int32_t { kNameField = 1, kRequestLabel, kRequestList, kVoiceButton, kInviteButton, kAcceptButton,
                     kDeclineButton };

    TeamWnd();
    ~TeamWnd() override;

    // Builds the frame (id 11, "Team"), its controls and team 0; hidden. Default placement: screen width - 150, 165.
    bool Build(Glyph* parent, const WindowPlacement* placement);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void GetTitle(char* buffer, int32_t size) override;

    // ---- The group operations (the raid window overrides part of them) ------------------------------------------
    virtual TeamMember* AddMySlot(int32_t team, uint8_t slot, int32_t flags);
    virtual TeamMember* AddMember(int32_t team, uint8_t slot, const UID& uid, const char* name, int32_t flags);
    void BindMembers(TeamMember* member);
    void UnbindMembers(TeamMember* member);
    // A character leaves the world: every member bound to it lets it go (whatever its UID, and every member of a
    // player listed at more than one slot), and waits for it again.
    void ReleaseCharacter(const Actor* character);
    virtual bool RemoveMember(TeamMember* member);
    bool RemoveMemberByUID(const UID& uid);
    virtual void Clear();
    void SetMemberEffects(int32_t team, uint8_t slot, const std::map<int32_t, double>& effects);
    void RefreshEffectTooltips();
    void SetMemberFlags(int32_t team, uint8_t slot, int32_t flags);
    virtual Team* GetOrCreateTeam(int32_t index, int32_t teamFlags, int32_t groupId);
    // Builds the popup (kind 19 here); false when no menu is offered.
    virtual bool OpenContextMenu(Team* team, TeamMember* member, int32_t x, int32_t y);
    virtual void OnMenuCommand(TeamMember* member, int32_t command);
    virtual void RelayoutTeams();
    virtual void UpdateControls();
    void SetTeamFlags(int32_t groupId, int32_t flags);
    virtual void AddInvitation(int32_t teamId, const char* leader, uint8_t index);
    void RemoveInvitation(int32_t teamId);
    void UpdateInvitationRow(int32_t teamId);
    void UpdateInvitationRows();
    void AddInvitingMember(int32_t teamId, const UID& uid, const char* name);
    virtual void SendInvite(const UID& uid, const char* name);
    virtual void SendRemove(const UID& uid);

    Team* FindTeam(int32_t index) const;
    TeamMember* FindMemberByUID(const UID& uid) const;
    TeamMember* FindMemberAt(int32_t x, int32_t y) const;
    Team* FindTeamOfMember(const TeamMember* member) const;
    Team* FindTeamAt(int32_t x, int32_t y) const;
    void SetOwnSlot(int32_t team, uint8_t slot);
    void SetOwnVoiceFlag(int32_t bits, bool on);
    void UpdateVoiceButton(int32_t flags);
    void SelectMember(const UID& uid, const char* name);
    void SelectMemberPanel(TeamMember* member);
    bool UpdateMemberVitals(const UID& uid);
    void SetMemberMapInfo(const UID& uid, const char* name, int32_t county, float x, float y);
    void FlashMember(const UID& uid, float seconds);
    void QueryMemberPositions();
    void AnswerInvitation(bool accept);
    void ConvertToRaid();
    void SendUpdateTeamFlags(int32_t flags);
    void SendUpdateMemberFlags(uint8_t slot, int32_t flags);

    bool Active() const { return active_; }
    void SetActive(bool on);
    int32_t ControlState() const { return controls_; }
    int32_t TeamFlags() const { return teamFlags_; }
    int32_t GroupId() const { return groupId_; }
    const std::vector<Team*>& Teams() const { return teams_; }
    TeamMember* OwnMember() const { return ownMember_; }
    Team* OwnTeam() const { return ownTeam_; }
    TeamMember* SelectedMember() const { return selected_; }
    UID InviteTarget() const { return inviteTarget_; }
    int32_t OwnVoiceFlags() const { return ownVoice_; }
    // The request rows: team id and the two cells' texts.
    struct RequestRow {
        int32_t teamId;
        uint8_t index;
        std::string leader, count, tooltip;
    };
    std::vector<RequestRow> RequestRows() const;
    int32_t SelectedRequest() const;
    Glyph* NameField() const { return nameField_; }
    Glyph* RequestList() const { return requestList_; }
    Glyph* AcceptButton() const { return accept_; }
    Glyph* DeclineButton() const { return decline_; }
    Glyph* InviteButton() const { return invite_; }
    // The player's group relation (0 without a player).
    static int32_t PlayerRelation();

protected:
    // Builds the frame and controls with this id and title.
    bool BuildWindow(Glyph* parent, const WindowPlacement* placement, int32_t id, const char* title);
    int32_t NameLength() const;
    // The team flags a loot command asks for (-1: not a loot command).
    static int32_t LootFlags(int32_t command);
    void ShowAndEnableControls(bool nameEnabled);
    void LayoutControls(bool teamsSideBySide);
    void SendInviteMessage(int32_t number, int32_t teamIndex, const UID& uid, const char* name);
    bool ResolveInviteTarget(const UID& uid, const char* name, UID* outUid, char* outName, size_t size);
    // Menu helper: an item in the current popup (items are added in reverse order, first shown last).
    struct MenuItem {
        const char* text;
        int32_t command;  // 0: separator
        bool ticked, disabled;
    };
    void ShowMenu(int32_t kind, TeamMember* member, const std::vector<MenuItem>& items, int32_t x, int32_t y);
    void FitRequestRow(int32_t row);
    int32_t FindRequestRow(int32_t teamId) const;

    UID inviteTarget_;
    uint8_t ownTeamIndex_ = 255, ownSlot_ = 255;
    int32_t groupId_ = 0;
    Team* ownTeam_ = nullptr;
    TeamMember* ownMember_ = nullptr;
    TeamMember* selected_ = nullptr;
    Team* firstTeam_ = nullptr;
    std::vector<Team*> teams_;
    int32_t teamCount_ = 1;
    int32_t teamFlags_ = 0;
    int32_t ownVoice_ = 0;
    int32_t controls_ = 0;
    bool ownFlagsSent_ = false;
    bool active_ = false;
    bool raid_ = false;
    // Set by the destructors: the window's glyphs go with it, so emptying it lays nothing out again.
    bool closing_ = false;
    Glyph* nameField_ = nullptr;
    Glyph* requestLabel_ = nullptr;
    Glyph* requestList_ = nullptr;
    Glyph* voice_ = nullptr;
    Glyph* invite_ = nullptr;
    Glyph* accept_ = nullptr;
    Glyph* decline_ = nullptr;
    Glyph* teamsArea_ = nullptr;
    Glyph* requestPanel_ = nullptr;
    double lastTooltipRefresh_ = 0;
};

class RaidWnd : public TeamWnd {
public:
    RaidWnd();
    ~RaidWnd() override;

    bool Build(Glyph* parent, const WindowPlacement* placement);
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void GetTitle(char* buffer, int32_t size) override;

    TeamMember* AddMySlot(int32_t team, uint8_t slot, int32_t flags) override;
    TeamMember* AddMember(int32_t team, uint8_t slot, const UID& uid, const char* name, int32_t flags) override;
    bool RemoveMember(TeamMember* member) override;
    void Clear() override;
    Team* GetOrCreateTeam(int32_t index, int32_t teamFlags, int32_t groupId) override;
    bool OpenContextMenu(Team* team, TeamMember* member, int32_t x, int32_t y) override;
    void OnMenuCommand(TeamMember* member, int32_t command) override;
    void RelayoutTeams() override;
    void UpdateControls() override;
    void AddInvitation(int32_t teamId, const char* leader, uint8_t index) override;
    void SendInvite(const UID& uid, const char* name) override;
    void SendRemove(const UID& uid) override;

    int32_t FindFreeTeam() const;
    void SelectTeam(Team* team);
    Team* SelectedTeam() const { return firstTeam_; }
    void SetDropTarget(Team* team, TeamMember* member);
    // The drop of a dragged member panel at a screen point: a swap onto a member, else a move into a team.
    void DropMember(TeamMember* dragged, int32_t x, int32_t y);
    void HandleSwap(uint8_t srcTeam, uint8_t srcSlot, uint8_t dstTeam, uint8_t dstSlot);
    void HandleMove(uint8_t srcTeam, uint8_t srcSlot, uint8_t dstTeam, uint8_t dstSlot);
    // Message 2307 with result -3: the invited player's whole team may be invited.
    void OfferTeamInvite(int32_t id, const char* name);
    void ReportTeamSlotsFull(const char* name);
    void SendRaidAccept(int32_t id, uint8_t index, bool accept);
    void SendMoveMember(TeamMember* member, Team* destination);
    void SendSwapMembers(TeamMember* a, TeamMember* b);
    void SendUpdateTeamFlags(int32_t flags);
    void SendUpdateMemberFlags(uint8_t team, uint8_t slot, int32_t flags);

    // The answer callback of the raid questions: the button value (4 Yes, 8 No) is kept in QuestionAnswer().
    static void OnQuestionAnswered(void* object, Glyph* dialog, uint32_t button, intptr_t value);
    static int32_t& QuestionAnswer();
    // The last question box asked (null once answered). Each box answers for its own question, whatever was asked
    // after it.
    Glyph* PendingQuestion() const { return question_; }
    // The questions whose boxes may still be answered: the newest kMaxQuestions (an older one's answer is dropped).
    size_t OpenQuestions() const { return questions_.size(); }
    static constexpr size_t kMaxQuestions = 16;

private:
    static void OnInvitationAnswer(void* object, Glyph* dialog, uint32_t button, intptr_t value);
    static void OnWholeTeamAnswer(void* object, Glyph* dialog, uint32_t button, intptr_t value);

    TeamMember* hoveredMember_ = nullptr;
    Team* hoveredTeam_ = nullptr;
    // What a question box remembers until it is answered: a raid invitation's id and index, or the id of the offer
    // to invite a whole team. The box carries the serial, pointer-wide: an answer finds its own question, and none
    // once dropped.
    struct Question {
        uintptr_t serial;
        int32_t id;
        uint8_t index;
    };
    using AnswerFn = void (*)(void* object, Glyph* box, uint32_t button, intptr_t serial);
    void Ask(const char* text, AnswerFn call, int32_t id, uint8_t index);
    // The question of an answered box, taken off; false when it was dropped.
    bool TakeAnswered(Glyph* box, intptr_t serial, Question* question);

    Glyph* question_ = nullptr;
    std::vector<Question> questions_;  // oldest first, at most kMaxQuestions
    uintptr_t lastSerial_ = 0;
};

TeamWnd* TheTeamWnd();
RaidWnd* TheRaidWnd();
// The raid window while it holds the group, else the team window (null when neither exists).
TeamWnd* ActiveGroupWnd();
// A choice of a group popup (kinds 16-19) on the member the menu was opened on; false without the window.
bool GroupMenuChoice(int32_t kind, int32_t command);
// The panel of a member under drag (its glyph's owner), or null.
TeamMember* MemberOfPanel(Glyph* panel);
