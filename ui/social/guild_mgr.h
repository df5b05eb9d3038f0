// The guild manager: the server's guild configuration, the player's guild and character, the caches of guild names,
// details and rosters with their fetch queues, the wars and challenges of the player's guild, its current war and
// callouts, and the guild term. It sends every guild request one at a time through its throttle, reads every guild
// message and tells its listeners what changed with pooled events. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "core/singleton.h"
#include "game/entities/uid.h"
#include "gui/widgets/request_throttle.h"
#include "ui/social/guild_records.h"

class PacketBuffer;
class GuildMgr;

// Message numbers of the guild family.
enum : int {
    kMsgGuildNames = 95,
    kMsgGuildRosterRequest = 313,
    kMsgGuildNamesReply = 315,
    kMsgGuildRosterHeader = 316,
    kMsgGuildRosterMembers = 317,
    kMsgGuildConfig = 3040,
    kMsgGuildCreate = 3041,
    kMsgGuildInvite = 3042,
    kMsgGuildInvitation = 3043,
    kMsgGuildMemberJoined = 3045,
    kMsgGuildLeave = 3046,
    kMsgGuildMemberLeft = 3047,
    kMsgGuildEdit = 3048,
    kMsgGuildChanged = 3049,
    kMsgGuildDisband = 3050,
    kMsgGuildDisbanded = 3051,
    kMsgGuildVaultDeposit = 3052,
    kMsgGuildVaultWithdraw = 3053,
    kMsgGuildInfo = 3054,
    kMsgGuildRank = 3055,
    kMsgGuildOwnRank = 3056,
    kMsgGuildLeader = 3057,
    kMsgGuildNotify = 3058,
    kMsgGuildWargroup = 3059,
    kMsgGuildWarTerms = 3060,
    kMsgGuildWarTermsReply = 3061,
    kMsgGuildChallenge = 3062,
    kMsgGuildCounterReply = 3063,
    kMsgGuildChallengeAnswer = 3064,
    kMsgGuildChallengeAnswerReply = 3065,
    kMsgGuildWarStart = 3066,
    kMsgGuildWarEnd = 3067,
    kMsgGuildCalloutOffer = 3068,
    kMsgGuildCalloutAnswer = 3069,
    kMsgGuildCalloutFailed = 3070,
    kMsgGuildCalloutStart = 3071,
    kMsgGuildCalloutUpdates = 3072,
    kMsgGuildCalloutEnd = 3073,
    kMsgGuildWarScore = 3074,
    kMsgGuildChallenges = 3075,
    kMsgGuildWarListings = 3076,
    kMsgGuildForfeit = 3077,
    kMsgGuildCallouts = 3078,
};

// The event kinds (arguments: guild_records.h).
enum GuildEventKind : int32_t {
    kGuildEventTimeout = 0,
    kGuildEventIdle = 1,
    kGuildEventNames = 2,
    kGuildEventInfo = 3,
    kGuildEventInvalidated = 4,
    kGuildEventRoster = 5,
    kGuildEventMemberLeaving = 6,
    kGuildEventInvitation = 7,
    kGuildEventMemberAdded = 8,
    kGuildEventCreated = 9,
    kGuildEventDisbanded = 10,
    kGuildEventNewLeader = 11,
    kGuildEventOwnRank = 12,
    kGuildEventLeft = 14,
    kGuildEventInviteResult = 15,
    kGuildEventKickResult = 16,
    kGuildEventEditResult = 17,
    kGuildEventRankResult = 18,
    kGuildEventWargroup = 19,
    kGuildEventOwnListing = 20,
    kGuildEventWarTermsResult = 21,
    kGuildEventChallenge = 22,
    kGuildEventCounterResult = 23,
    kGuildEventChallengeAnswered = 24,
    kGuildEventAnswerResult = 25,
    kGuildEventCalloutOffer = 26,
    kGuildEventCallout = 27,
    kGuildEventCalloutResult = 28,
    kGuildEventWarsChanged = 29,
    kGuildEventListings = 30,
    kGuildEventWarStarted = 31,
    kGuildEventWarEnded = 32,
    kGuildEventVaultDeposit = 33,
    kGuildEventVaultWithdraw = 34,
    kGuildEventMemberOnline = 35,
};

// Receives the guild events in the order listeners joined; returning true stops the delivery to later listeners.
class GuildListener {
public:
    GuildListener();
    virtual ~GuildListener();
    GuildListener(const GuildListener&) = delete;
    GuildListener& operator=(const GuildListener&) = delete;
    virtual bool OnGuildEvent(const GuildEvent& event) = 0;
    void Unregister();
};

// The manager's request pacing: the cooldown's end sends the next queued fetch, a timeout without a handler of its
// own posts event 0, any guild message that is not the awaited reply is read by the manager.
class GuildRequestThrottle : public RequestThrottle {
public:
    explicit GuildRequestThrottle(GuildMgr* owner) : owner_(owner) {}

protected:
    void OnReady() override;
    void OnDelay() override;
    void OnMessage(int32_t id, intptr_t message) override;

private:
    GuildMgr* owner_;
};

struct GuildRoster {
    uint32_t expectedCount = 0;
    std::vector<GuildMember> members;
    double updated = 0;
};

// What the manager reads of the world. A null entry reads the program's own source (the open game connection, the
// network manager's versions, the local player's chips, the game clock); tests set their own.
struct GuildMgrServices {
    PacketBuffer* (*connection)() = nullptr;
    int (*serverDataVersion)() = nullptr;
    int (*memberDataVersion)() = nullptr;
    uint32_t (*playerChips)() = nullptr;
    double (*gameTime)() = nullptr;  // the server's time in seconds
    // Opens the guild invitation window for an invitation (null: there is no such window).
    void (*openInvitation)(const UID& inviter, const char* name, const GuildInfo& summary) = nullptr;
};
void SetGuildMgrServices(const GuildMgrServices& services);
const GuildMgrServices& GetGuildMgrServices();

// The outcome of an own-guild lookup beside its value.
struct GuildLookup {
    bool pending = false;   // data it needs is being fetched
    bool notFound = false;  // the member is not listed (or has no rank)
    bool Ok() const { return !pending && !notFound; }
};

class GuildMgr : public velmora::Singleton<GuildMgr> {
public:
    // Asks the configuration (3040) when the game connection is open; without one guilds stay unavailable.
    GuildMgr();
    ~GuildMgr() override;

    // ---- Configuration and identity ----
    void SetGuildTerm(const char* text);
    const char* GuildTerm() const { return guildTerm_; }
    void SetOwnGuild(int32_t guildId);
    void SetOwnCharacter(const UID& uid) { ownCharacter_ = uid; }
    void SetRegistrar(const UID& uid) { registrar_ = uid; }
    void SetDeclineInvitations(bool on) { declineInvitations_ = on; }
    bool IsEnabled() const { return enabled_ != 0; }
    bool HasWindowFeature() const { return featureFlags_ & 0x1; }
    bool HasVaultFeature() const { return featureFlags_ & 0x2; }
    bool HasCreateFeature() const { return featureFlags_ & 0x4; }
    int32_t CreationCost() const { return creationCost_; }
    int32_t ProvisionalDays() const { return provisionalDays_; }
    int32_t MinimumMembers() const { return minimumMembers_; }
    int32_t NamesPerRequest() const { return namesPerRequest_; }
    int32_t OwnGuildId() const { return ownGuildId_; }
    const UID& OwnCharacter() const { return ownCharacter_; }
    const UID& Registrar() const { return registrar_; }
    const GuildWar& CurrentWar() const { return currentWar_; }
    int32_t OwnListingId() const { return ownListingId_; }
    const GuildWarStats& OwnWarStats() const { return ownWarStats_; }
    bool CanSendNow() const { return enabled_ != 0 && throttle_.IsIdle(); }
    // The server's time in seconds (the game clock).
    double ServerTime() const { return Now(); }
    // The local player's chips.
    uint32_t Chips() const;

    // ---- Caches ----
    // 0 known, 2 no such guild, 1 fetch started.
    int RequestGuildName(int32_t id);
    const GuildNameRecord* GetGuildName(int32_t id) const;
    // 0 cached (a stale entry is fetched again), 2 unknown guild, 1 fetch started.
    int RequestGuildInfo(int32_t id);
    const GuildInfo* GetGuildInfo(int32_t id) const;
    void InvalidateGuildInfo(int32_t id, bool drop);
    // 3 for id 0, 0 cached, 1 queued.
    int RequestRoster(int32_t id);
    void QueueRosterRequest(int32_t id, bool onlineOnly);
    const GuildRoster* GetRoster(int32_t id) const;
    uint32_t GetRosterSize(int32_t id) const;
    int CountMembersOfRank(int32_t id, int32_t rankIndex) const;
    const GuildMember* GetRosterMember(int32_t id, uint32_t n) const;
    int32_t FindGuildOfMember(const char* name, const UID& uid) const;

    // ---- Own guild ----
    const GuildMember* FindOwnMemberByName(const char* name, GuildLookup* lookup);
    const GuildMember* FindOwnMemberByUid(const UID& uid, GuildLookup* lookup);
    UID FindOwnMemberUidByName(const char* name, GuildLookup* lookup);
    // The member's rank permission word and index.
    void FindMemberRank(const UID& uid, uint32_t* permissions, int32_t* rankIndex, GuildLookup* lookup);
    bool GetOwnRank(uint32_t* permissions, int32_t* rankIndex, GuildLookup* lookup = nullptr);
    // 4 not in a guild, 5 no window feature and no registrar, 2 busy or pending, 7 not found, 1 with the rank.
    int CheckOwnRank(uint32_t* permissions, int32_t* rankIndex);
    bool CanAddToVault() { return OwnRankHas(kPermVaultAdd); }
    bool CanTakeFromVault() { return OwnRankHas(kPermVaultTake); }
    bool CanUseOfficersChat() { return OwnRankHas(kPermOfficersChat); }
    bool CanJoinWargroup() { return OwnRankHas(kPermJoinWargroup); }
    bool CanManageWargroup() { return OwnRankHas(kPermManageWargroup); }
    bool IsOwnWargroupMember();
    bool CanKick(const UID& uid, const char* name);
    bool CanPromote(const UID& uid, const char* name);
    bool CanDemote(const UID& uid, const char* name);
    bool CanMakeLeader(const UID& uid, const char* name);
    bool CanInviteName(const char* name) { return CanInvite(UID{}, name) == 0; }
    bool ResolveTarget(const char* name, UID* uid);
    // The character is listed in the player's cached roster.
    bool IsGuildmate(const UID& uid) const;

    // ---- Guild requests (codes: see each) ----
    int CreateGuild(const char* name);
    int AnswerInvitation(int32_t guildId, const UID& inviter, bool accept);
    int Invite(const UID& uid, const char* name);
    int InviteByName(const char* name);
    int InviteByUid(const UID& uid);
    int CanInvite(const UID& uid, const char* name);
    int LeaveGuild();
    int SetDescription(const char* text);
    int SetMotd(const char* text);
    int SetRankName(int32_t rankIndex, const char* name);
    int SetRankPermissions(int32_t rankIndex, uint32_t bits);
    int Disband(bool confirmed);
    int VaultDeposit(uint32_t chips);
    int VaultWithdraw(uint32_t chips);
    void SendGuildNotifyOption(bool on);

    // ---- Member operations ----
    int CheckRankChange(const UID& uid, bool promote, bool leader, int32_t* newRankIndex);
    int ChangeRank(const UID& uid, bool promote);
    int ChangeRankByName(const char* name, bool promote);
    int MakeLeader(const UID& uid);
    int MakeLeaderByName(const char* name);
    int SetMemberRank(const UID& uid, int32_t rankIndex);
    int CheckKick(const UID& uid);
    int Kick(const UID& uid);
    int KickByName(const char* name);
    int CheckWargroupChange(const UID& uid);
    int SetWargroupFlag(const UID& uid, uint16_t flags);
    int JoinWargroup();
    int LeaveWargroup();
    int RemoveFromWargroup(const UID& uid);
    int ToggleWargroup(const UID& uid);
    int ToggleWargroupByName(const char* name, uint16_t allowed);

    // ---- Wars and callouts ----
    int SendWarTerms(const WarTerms& terms, const char* opponentName);
    int PostWarListing(const WarTerms& terms);
    int ChallengeGuild(const WarTerms& terms, const char* name);
    int SendCounterTerms(int32_t warId, const WarTerms& terms);
    int CounterChallenge(int32_t warId, const WarTerms& terms);
    int SendChallengeResponse(int32_t warId, int32_t answer);
    int AcceptChallenge(int32_t warId);
    int DeclineChallenge(int32_t warId);
    int RequestChallenges();
    int RequestWarListings(bool ranked);
    int ForfeitWar();
    int RequestCallout(const UID& uid);
    int RequestCalloutByName(const char* name);
    int SendCalloutAnswer(bool accept);
    int AcceptCalloutOffer() { return SendCalloutAnswer(true); }
    int DeclineCalloutOffer() { return SendCalloutAnswer(false); }
    const GuildWar* FindWar(int32_t warId) const;
    // Drops a kept war or challenge (a challenge composed but not sent is only the window's).
    void ForgetWar(int32_t warId) { wars_.erase(warId); }
    void CollectWars(bool (*filter)(const GuildWar& war), std::vector<const GuildWar*>* list) const;
    static void CopyWar(GuildWar& destination, const GuildWar& source);

    // ---- Frame and events ----
    // The war clock, stepped by the frame's seconds (the application clock).
    void Tick(float seconds);
    // Posts one event (dropped with a log line when the pool of 128 is used up).
    void Post(int32_t kind, intptr_t w0 = 0, intptr_t w1 = 0, intptr_t w2 = 0, uint8_t byte = 0);

    RequestThrottle& Throttle() { return throttle_; }
    IRequestTracker* Tracker() { return &tracker_; }

    // ---- Called by the throttle ----
    void OnCooldownOver();
    void OnTimeout();
    void OnMessage(int32_t id, PacketBuffer* message);

private:
    friend class GuildMgrTestAccess;

    // Replies (the message word is the PacketBuffer holding the open reply; guild_replies.cpp).
    void OnConfigReply(intptr_t message);
    void OnNamesReply(intptr_t message);
    void OnInfoReply(intptr_t message);
    void OnRosterHeader(intptr_t message);
    void OnRosterMembers(intptr_t message);
    void OnRosterTimeout();
    void OnCreateReply(intptr_t message);
    void OnInviteReply(intptr_t message);
    void OnLeaveReply(intptr_t message);
    void OnKickReply(intptr_t message);
    void OnEditReply(intptr_t message);
    void OnRankReply(intptr_t message);
    void OnWargroupReply(intptr_t message);
    void OnWarTermsReply(intptr_t message);
    void OnCounterReply(intptr_t message);
    void OnAnswerReply(intptr_t message);
    void OnCalloutRequestReply(intptr_t message);
    void OnCalloutAnswerReply(intptr_t message);
    void OnChallengesReply(intptr_t message);
    void OnListingsReply(intptr_t message);
    void OnForfeitReply(intptr_t message);
    // Messages read whenever they are not awaited.
    void ReadInvitation(PacketBuffer& in);
    void ReadMemberJoined(PacketBuffer& in);
    void ReadMemberLeft(PacketBuffer& in);
    void ReadGuildChanged(PacketBuffer& in);
    void ReadDisbanded(PacketBuffer& in);
    void ReadVaultDeposit(PacketBuffer& in);
    void ReadVaultWithdraw(PacketBuffer& in);
    void ReadOwnRank(PacketBuffer& in);
    void ReadLeader(PacketBuffer& in);
    void ReadMemberOnline(PacketBuffer& in);
    void ReadWargroup(PacketBuffer& in);
    void ReadOwnListing(PacketBuffer& in);
    void ReadChallenge(PacketBuffer& in);
    void ReadChallengeAnswered(PacketBuffer& in);
    void ReadWarStart(PacketBuffer& in);
    void ReadWarEnd(PacketBuffer& in);
    void ReadCalloutOffer(PacketBuffer& in);
    void ReadCalloutFailed(PacketBuffer& in);
    void ReadCalloutStart(PacketBuffer& in);
    void ReadCalloutUpdates(PacketBuffer& in);
    void ReadCalloutEnd(PacketBuffer& in);
    void ReadWarScore(PacketBuffer& in);
    void ReadCallouts(PacketBuffer& in);
    void ReadConfig(PacketBuffer& in);
    void ReadWarRecord(PacketBuffer& in, GuildWar& war, bool withStats);

    // The kinds that nest (events 0, 1, 2, 4).
    void BeginChange(int32_t kind);
    void EndChange(int32_t kind);
    void PostNested(int32_t kind) {
        BeginChange(kind);
        EndChange(kind);
    }

    bool Idle() const { return CanSendNow(); }
    bool OwnRankHas(int bit);
    int OwnRankStatus(uint32_t* permissions, int32_t* rankIndex);  // 0 ok, 1 pending, 2 not found
    PacketBuffer* BeginRequest(int id);
    // A vault deposit or withdrawal of chips: the permission checks, then the request (1, or the check's code).
    int VaultTransfer(int permission, int message, uint32_t chips);
    bool SendAndAwait(PacketBuffer* c, int reply, float seconds, const Delegate& handler,
                      const Delegate& timeout = Delegate{});
    void SendNames();
    void SendInfo(int32_t id);
    void SendRoster(bool onlineOnly);
    void SendListings();
    void SendSimple(int id, int reply, float seconds, const Delegate& handler);
    int SendEdit(uint8_t kind, const char* text, int32_t rankIndex, uint32_t bits);
    int MemberNameOp(const char* name, UID* uid);  // 0 resolved, 2 pending, 5 not found
    GuildMember* OwnRosterMember(const UID& uid);
    void RemoveChallenge(int32_t warId, int32_t reason);
    void EraseOwnRoster();
    int DataVersion() const;
    int MemberVersion() const;
    double Now() const;

    char guildTerm_[128] = "Guild";
    GuildRequestThrottle throttle_{this};
    ThrottleTracker tracker_{&throttle_};
    int32_t enabled_ = 0;
    int32_t creationCost_ = 0;
    int32_t featureFlags_ = 0;
    int32_t config1_ = 0, config2_ = 0, config3_ = 0;
    int32_t provisionalDays_ = 0;
    int32_t minimumMembers_ = 0;
    int32_t config4_ = 0, config5_ = 0, config6_ = 0, config7_ = 0, config8_ = 0;
    int32_t namesPerRequest_ = 0;
    int32_t configLast_ = 0;
    int32_t ownGuildId_ = 0;
    UID ownCharacter_;
    UID registrar_;
    bool declineInvitations_ = false;
    int32_t answeredInvitation_ = 0;
    UID rankTarget_;
    int32_t rankTargetNew_ = 0;
    UID wargroupTarget_;
    uint16_t wargroupFlags_ = 0;
    GuildWar outgoingWar_;
    bool outgoingNamed_ = false;
    int32_t counterWarId_ = 0;
    WarTerms counterTerms_;
    int32_t responseWarId_ = 0;
    int32_t response_ = 2;
    UID calloutTarget_;
    std::map<int32_t, GuildNameRecord> guildNames_;
    std::deque<int32_t> nameQueue_;
    std::map<int32_t, GuildInfo> guildInfos_;
    std::deque<int32_t> infoQueue_;
    std::map<int32_t, GuildRoster> rosters_;
    std::deque<int32_t> rosterQueue_;
    bool challengesQueued_ = false;
    bool listingsQueued_ = false;
    bool listingsRanked_ = false;
    bool forfeitQueued_ = false;
    std::map<int32_t, GuildWar> wars_;
    GuildWar currentWar_;
    int32_t ownListingId_ = 0;
    GuildWarStats ownWarStats_;
    double clockMs_ = 0;   // the application clock as the frames advance it
    double lastTick_ = 0;  // clockMs_ at the last war-clock step
    int changeDepth_[5] = {};
};
