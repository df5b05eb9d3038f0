// The guild manager's life, caches, own-guild lookups and requests: each request checked locally in its order and
// sent one at a time through the throttle; the queue drain when the cooldown ends; the event pool.
#include "ui/social/guild_mgr.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "core/game_clock.h"
#include "core/log.h"
#include "gui/widgets/manager_events.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"

namespace {

// Seconds a request waits for its reply; SendAndAwait hands them to the throttle.
constexpr float kLongTimeout = 60.0f;
constexpr float kShortTimeout = 15.0f;
constexpr int kPlayerCashAttribute = 17;

// Replacements for the manager's surroundings; an entry left empty falls back to the real
// connection, clock, data version or chips.
GuildMgrServices g_mgrServices;
// An event is taken only for the length of one Post, so 128 limits how deep posts made from inside
// listeners can nest.
EventPool<GuildEvent, 128> g_events;

// A static inside the function is built at first use, so a listener constructed before this file's
// globals still finds the set.
ListenerSet<GuildListener>& Listeners() {
    static ListenerSet<GuildListener> listeners;
    return listeners;
}

PacketBuffer* RealConnection() {
    Connection* c = GameConnection();
    // A closed connection counts as none, so BeginRequest returns null and nothing is written to
    // it.
    return c && c->IsOpen() ? c : nullptr;
}

int RealMemberVersion() {
    NetManager* net = GetNetManager();
    return net ? net->GetMemberDataVersion() : 0;
}

// The low half goes first. The requests below that carry a UID all write it through here, which
// keeps the order the same for them.
void WriteUid(PacketBuffer* c, const UID& uid) {
    c->WriteUInt32(uid.low);
    c->WriteUInt32(uid.high);
}

bool EmptyText(const char* text) {
    return !text || !*text;
}

// Keeps each id in the queue at most once: adding 7 to 5, 7 changes nothing, adding 9 gives 5, 7,
// 9.
template <class Queue>
void AppendOnce(Queue& q, int32_t id) {
    if (std::find(q.begin(), q.end(), id) == q.end())
        q.push_back(id);
}

}  // namespace

void SetGuildMgrServices(const GuildMgrServices& services) {
    g_mgrServices = services;
}

const GuildMgrServices& GetGuildMgrServices() {
    return g_mgrServices;
}

// ---- Listeners and throttle ----------------------------------------------------------------------------------------

GuildListener::GuildListener() {
    Listeners().Insert(this);
}

GuildListener::~GuildListener() {
    Listeners().Erase(this);
}

// Meant to be called from a derived destructor, as the guild windows do: the base destructor runs
// only after the derived members are gone, too late to stop a delivery to them.
void GuildListener::Unregister() {
    Listeners().Erase(this);
}

void GuildRequestThrottle::OnReady() {
    owner_->OnCooldownOver();
}

void GuildRequestThrottle::OnDelay() {
    owner_->OnTimeout();
}

// The throttle passes the reply as a plain integer that holds the packet's address.
void GuildRequestThrottle::OnMessage(int32_t id, intptr_t message) {
    owner_->OnMessage(id, reinterpret_cast<PacketBuffer*>(message));
}

// ---- Events
// -----------------------------------------------------------------------------------------------------------

namespace {
// The nesting counter of a kind: events 0, 1, 2 and 4 have one each.
int NestIndex(int32_t kind) {
    switch (kind) {
        case kGuildEventTimeout:
            return 0;
        case kGuildEventIdle:
            return 1;
        case kGuildEventNames:
            return 2;
        case kGuildEventInvalidated:
            return 3;
        default:
            return -1;
    }
}
}  // namespace

// Opens a group of changes that ends in a single event. Each call needs its EndChange, or the
// depth never returns to 0 and the event is not posted.
void GuildMgr::BeginChange(int32_t kind) {
    const int i = NestIndex(kind);
    if (i >= 0)
        ++changeDepth_[i];
}

// Two nested pairs count 1, 2, 1, 0 and post once, at the outer end. An end without a begin is
// ignored, so the depth cannot fall below 0.
void GuildMgr::EndChange(int32_t kind) {
    const int i = NestIndex(kind);
    if (i >= 0 && changeDepth_[i] > 0 && --changeDepth_[i] == 0)
        Post(kind);
}

// Delivers to the listeners before it returns and then puts the event back, so a listener has to
// copy what it wants to keep. One that posts again from inside gets another event from the pool.
void GuildMgr::Post(int32_t kind, intptr_t w0, intptr_t w1, intptr_t w2, uint8_t byte) {
    GuildEvent* event = g_events.Take();
    if (!event) {
        LogPrintf(5, "GuildMgr: event %d dropped, the event pool is used up\n", kind);
        return;
    }
    event->kind = kind;
    event->words[0] = w0;
    event->words[1] = w1;
    event->words[2] = w2;
    event->byte = byte;
    Listeners().Deliver([event](GuildListener* l) { return l->OnGuildEvent(*event); });
    g_events.Give(event);
}

// ---- Life
// -------------------------------------------------------------------------------------------------------------

GuildMgr::GuildMgr() {
    // These functions give the war code its way to the manager. They look the instance up at each
    // call and do not hold this object, so without a manager they do nothing or answer guild 0.
    SetGuildWarSink(GuildWarSink{[](const GuildCallout& c) {
                                     if (GuildMgr::Exists())
                                         GuildMgr::Instance()->Post(kGuildEventCallout, reinterpret_cast<intptr_t>(&c));
                                 },
                                 [] {
                                     if (GuildMgr::Exists())
                                         GuildMgr::Instance()->Post(kGuildEventWarsChanged);
                                 },
                                 [] { return GuildMgr::Exists() ? GuildMgr::Instance()->OwnGuildId() : 0; }});
    if (PacketBuffer* c = BeginRequest(kMsgGuildConfig)) {
        LogPrintf(8, "GuildMgr: configuration\n");
        SendAndAwait(c, kMsgGuildConfig, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnConfigReply>(this));
    }
}

GuildMgr::~GuildMgr() {
    // An empty sink takes the place of the functions set by the constructor, which post to this
    // manager.
    SetGuildWarSink(GuildWarSink{});
}

// The service entry wins over the real source; MemberVersion, Now and Chips follow the same rule.
int GuildMgr::DataVersion() const {
    return g_mgrServices.serverDataVersion ? g_mgrServices.serverDataVersion() : ServerDataVersion();
}

int GuildMgr::MemberVersion() const {
    return g_mgrServices.memberDataVersion ? g_mgrServices.memberDataVersion() : RealMemberVersion();
}

double GuildMgr::Now() const {
    if (g_mgrServices.gameTime)
        return g_mgrServices.gameTime();
    return GameClock::Exists() ? GameClock::Instance()->GetGameTime() : 0.0;
}

uint32_t GuildMgr::Chips() const {
    return g_mgrServices.playerChips ? g_mgrServices.playerChips()
                                  : static_cast<uint32_t>(local_player::Attribute(kPlayerCashAttribute));
}

// A null or empty text brings back "Guild". A longer one is cut to the buffer size less one, which
// leaves room for the end mark; the cut counts bytes, not letters.
void GuildMgr::SetGuildTerm(const char* text) {
    if (EmptyText(text))
        text = "Guild";
    const size_t n = std::min(std::strlen(text), sizeof guildTerm_ - 1);
    std::memcpy(guildTerm_, text, n);
    guildTerm_[n] = '\0';
}

// The id is stored before the requests because SendRoster compares against it. A new guild asks
// for info and roster, which FindMemberRank needs together; a change to 0 drops the old info and
// names the old guild in the event.
void GuildMgr::SetOwnGuild(int32_t guildId) {
    const int32_t old = ownGuildId_;
    ownGuildId_ = guildId;
    if (guildId != 0) {
        RequestGuildInfo(guildId);
        RequestRoster(guildId);
    } else if (old != 0) {
        guildInfos_.erase(old);
        Post(kGuildEventInfo, old);
    }
}

// ---- Requests: sending
// ------------------------------------------------------------------------------------------------

PacketBuffer* GuildMgr::BeginRequest(int id) {
    PacketBuffer* c = g_mgrServices.connection ? g_mgrServices.connection() : RealConnection();
    if (c)
        c->BeginMessage(id);
    return c;
}

// The throttle is armed only after the message went out, so a failed send does not wait for a
// reply that cannot come. The reply id may differ from the request's, as it does for names,
// rosters and kicks.
bool GuildMgr::SendAndAwait(PacketBuffer* c, int reply, float seconds, const Delegate& handler,
                            const Delegate& timeout) {
    if (!c->EndMessage()) {
        LogPrintf(5, "GuildMgr: request for %d not sent\n", reply);
        return false;
    }
    throttle_.Schedule(reply, seconds, handler, timeout);
    return true;
}

// For requests that consist of the message id alone. It reports nothing back, so callers return
// their code whether or not the message went out.
void GuildMgr::SendSimple(int id, int reply, float seconds, const Delegate& handler) {
    if (PacketBuffer* c = BeginRequest(id))
        SendAndAwait(c, reply, seconds, handler);
}

// Ids leave the queue as they are written, one batch per cooldown. With the default of 12, 30
// queued names go out as 12, 12 and 6.
void GuildMgr::SendNames() {
    PacketBuffer* c = BeginRequest(kMsgGuildNames);
    if (!c)
        return;
    const int32_t most = namesPerRequest_ > 0 ? namesPerRequest_ : 12;
    for (int32_t n = 0; n < most && !nameQueue_.empty(); ++n) {
        c->WriteUInt32(static_cast<uint32_t>(nameQueue_.front()));
        nameQueue_.pop_front();
    }
    SendAndAwait(c, kMsgGuildNamesReply, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnNamesReply>(this));
}

void GuildMgr::SendInfo(int32_t id) {
    PacketBuffer* c = BeginRequest(kMsgGuildInfo);
    if (!c)
        return;
    c->WriteUInt32(static_cast<uint32_t>(id));
    SendAndAwait(c, kMsgGuildInfo, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnInfoReply>(this));
}

// Asks for the id at the front of the queue but leaves it there. If no reply comes,
// OnRosterTimeout removes it, so the same id is not asked for at every cooldown.
void GuildMgr::SendRoster(bool onlineOnly) {
    if (rosterQueue_.empty())
        return;
    const int32_t id = rosterQueue_.front();
    uint8_t flags = onlineOnly ? 0x1 : 0x0;
    // The rank is looked up before BeginRequest because the lookup may send a request of its own,
    // which must not start inside an open message. The count test is needed as well: without a
    // cached roster the lookup calls RequestRoster, which can lead straight back here.
    if (id == ownGuildId_ && rosters_.count(id)) {
        uint32_t permissions = 0;
        int32_t rank = 0;
        // Bit 0x2 is added for the leader (rank 0) and for ranks that may kick, promote or demote.
        if (GetOwnRank(&permissions, &rank) &&
            (rank == 0 || (permissions & ((1u << kPermKick) | (1u << kPermPromote) | (1u << kPermDemote)))))
            flags |= 0x2;
    }
    PacketBuffer* c = BeginRequest(kMsgGuildRosterRequest);
    if (!c)
        return;
    c->WriteUInt32(0);
    c->WriteUInt32(0);
    c->WriteUInt32(static_cast<uint32_t>(id));
    c->WriteUInt32(0);
    c->WriteUInt8(flags);
    SendAndAwait(c, kMsgGuildRosterHeader, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnRosterHeader>(this),
                 Delegate::OfNoArg<GuildMgr, &GuildMgr::OnRosterTimeout>(this));
}

void GuildMgr::SendListings() {
    if (PacketBuffer* c = BeginRequest(kMsgGuildWarListings)) {
        // Read at sending time, so a queued request uses the choice of the latest
        // RequestWarListings call.
        c->WriteUInt32(listingsRanked_ ? 1 : 0);
        c->WriteUInt32(0);  // a float 0.0
        SendAndAwait(c, kMsgGuildWarListings, kShortTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnListingsReply>(this));
    }
}

// Sends one request per cooldown in a fixed order: names, infos, rosters, challenges, listings,
// forfeit. The idle event goes out only when nothing is queued, so a window that waits for it,
// like the creation window after code 2, comes after all of these.
void GuildMgr::OnCooldownOver() {
    if (!nameQueue_.empty())
        return SendNames();
    if (!infoQueue_.empty())
        return SendInfo(infoQueue_.front());
    // The queue holds only ids, so a roster that had to wait is asked for in full even if only
    // online members were wanted.
    if (!rosterQueue_.empty())
        return SendRoster(false);
    // The flag is cleared before sending, so a call made after that can queue the request anew.
    if (challengesQueued_) {
        challengesQueued_ = false;
        return SendSimple(kMsgGuildChallenges, kMsgGuildChallenges, kShortTimeout,
                          Delegate::Of<GuildMgr, &GuildMgr::OnChallengesReply>(this));
    }
    if (listingsQueued_) {
        listingsQueued_ = false;
        return SendListings();
    }
    if (forfeitQueued_) {
        forfeitQueued_ = false;
        return SendSimple(kMsgGuildForfeit, kMsgGuildForfeit, kShortTimeout,
                          Delegate::Of<GuildMgr, &GuildMgr::OnForfeitReply>(this));
    }
    PostNested(kGuildEventIdle);
}

void GuildMgr::OnTimeout() {
    PostNested(kGuildEventTimeout);
}

void GuildMgr::OnRosterTimeout() {
    if (!rosterQueue_.empty())
        rosterQueue_.pop_front();
}

// ---- Caches
// -----------------------------------------------------------------------------------------------------------

int GuildMgr::RequestGuildName(int32_t id) {
    const auto at = guildNames_.find(id);
    if (at != guildNames_.end())
        return at->second.name[0] ? 0 : 2;
    if (Idle()) {
        // Only this id: queued ones wait for the cooldown's drain.
        if (PacketBuffer* c = BeginRequest(kMsgGuildNames)) {
            c->WriteUInt32(static_cast<uint32_t>(id));
            SendAndAwait(c, kMsgGuildNamesReply, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnNamesReply>(this));
        }
    } else {
        AppendOnce(nameQueue_, id);
    }
    return 1;
}

// Looks only in the cache and sends nothing. The pointer leads into that cache, so it should be
// used at once and not stored.
const GuildNameRecord* GuildMgr::GetGuildName(int32_t id) const {
    const auto at = guildNames_.find(id);
    return at == guildNames_.end() ? nullptr : &at->second;
}

// Returns 0 when the cached info can be used, 1 when it was asked for or queued, and 2 for a guild
// marked unknown, which is not asked for again. A stale entry does two things: the caller gets 0,
// and a refresh is sent or queued.
int GuildMgr::RequestGuildInfo(int32_t id) {
    const auto at = guildInfos_.find(id);
    int result = 1;
    if (at != guildInfos_.end()) {
        switch (at->second.level) {
            case kGuildUnknown:
                return 2;
            case kGuildStale:
                result = 0;
                break;  // answered now, refreshed behind
            default:
                return 0;
        }
    }
    if (Idle())
        SendInfo(id);
    else
        AppendOnce(infoQueue_, id);
    return result;
}

const GuildInfo* GuildMgr::GetGuildInfo(int32_t id) const {
    const auto at = guildInfos_.find(id);
    return at == guildInfos_.end() ? nullptr : &at->second;
}

// The entry is marked stale before the new request, because for an entry that still counts as
// fresh RequestGuildInfo answers 0 and sends nothing. With drop it is erased and no refresh
// follows. An id that is not cached causes no event.
void GuildMgr::InvalidateGuildInfo(int32_t id, bool drop) {
    const auto at = guildInfos_.find(id);
    if (at == guildInfos_.end())
        return;
    // Invalidations nested between this call and EndChange share one event.
    BeginChange(kGuildEventInvalidated);
    at->second.MarkStale();
    if (drop)
        guildInfos_.erase(at);
    else
        RequestGuildInfo(id);
    EndChange(kGuildEventInvalidated);
}

// Returns 0 for a cached roster, 1 when it was asked for or queued, and 3 for id 0, which stands
// for no guild.
int GuildMgr::RequestRoster(int32_t id) {
    if (id == 0)
        return 3;
    if (rosters_.count(id))
        return 0;
    QueueRosterRequest(id, false);
    return 1;
}

// The id is appended first because SendRoster takes its id from the queue. While the throttle is
// busy it stays there for OnCooldownOver.
void GuildMgr::QueueRosterRequest(int32_t id, bool onlineOnly) {
    AppendOnce(rosterQueue_, id);
    if (Idle())
        SendRoster(onlineOnly);
}

const GuildRoster* GuildMgr::GetRoster(int32_t id) const {
    const auto at = rosters_.find(id);
    return at == rosters_.end() ? nullptr : &at->second;
}

// Gives 0 for an empty roster and also for one that is not cached; GetRoster tells the two apart.
uint32_t GuildMgr::GetRosterSize(int32_t id) const {
    const GuildRoster* r = GetRoster(id);
    return r ? static_cast<uint32_t>(r->members.size()) : 0;
}

int GuildMgr::CountMembersOfRank(int32_t id, int32_t rankIndex) const {
    const GuildRoster* r = GetRoster(id);
    if (!r)
        return 0;
    return static_cast<int>(std::count_if(r->members.begin(), r->members.end(),
                                          [rankIndex](const GuildMember& m) { return m.rankIndex == rankIndex; }));
}

// A position past the end gives null, as does a roster that is not cached, so a caller can count n
// up until null.
const GuildMember* GuildMgr::GetRosterMember(int32_t id, uint32_t n) const {
    const GuildRoster* r = GetRoster(id);
    return r && n < r->members.size() ? &r->members[n] : nullptr;
}

// Searches all cached rosters, not just the own guild's, so 0 means only that no cached roster has
// the member. Either the name or the UID is enough; an empty name and a null UID are left out, so
// they match nobody.
int32_t GuildMgr::FindGuildOfMember(const char* name, const UID& uid) const {
    for (const auto& [id, roster] : rosters_)
        for (const GuildMember& m : roster.members)
            if ((!EmptyText(name) && m.SameName(name)) || (!uid.IsNull() && m.SameCharacter(uid)))
                return id;
    return 0;
}

// ---- Own guild
// --------------------------------------------------------------------------------------------------------

const GuildMember* GuildMgr::FindOwnMemberByName(const char* name, GuildLookup* lookup) {
    GuildLookup local;
    // A caller that does not need the reason passes null and the flags go to the local. The reset
    // clears what an earlier lookup left behind.
    GuildLookup& l = lookup ? *lookup : local;
    l = GuildLookup{};
    const GuildRoster* r = GetRoster(ownGuildId_);
    if (!r) {
        RequestRoster(ownGuildId_);
        l.pending = true;
        return nullptr;
    }
    for (const GuildMember& m : r->members)
        if (name && strcasecmp(m.name, name) == 0)
            return &m;
    l.notFound = true;
    return nullptr;
}

// Reports pending and notFound like the search by name, but compares the character instead of the
// text.
const GuildMember* GuildMgr::FindOwnMemberByUid(const UID& uid, GuildLookup* lookup) {
    GuildLookup local;
    GuildLookup& l = lookup ? *lookup : local;
    l = GuildLookup{};
    const GuildRoster* r = GetRoster(ownGuildId_);
    if (!r) {
        RequestRoster(ownGuildId_);
        l.pending = true;
        return nullptr;
    }
    for (const GuildMember& m : r->members)
        if (m.SameCharacter(uid))
            return &m;
    l.notFound = true;
    return nullptr;
}

// A null UID covers both a pending roster and an unknown name; pass a lookup to tell them apart.
UID GuildMgr::FindOwnMemberUidByName(const char* name, GuildLookup* lookup) {
    const GuildMember* m = FindOwnMemberByName(name, lookup);
    return m ? m->uid : UID{};
}

// Unlike the two finders above it does not request a missing roster, and its pointer lets the
// caller change the cached member.
GuildMember* GuildMgr::OwnRosterMember(const UID& uid) {
    const auto at = rosters_.find(ownGuildId_);
    if (at == rosters_.end())
        return nullptr;
    for (GuildMember& m : at->second.members)
        if (m.SameCharacter(uid))
            return &m;
    return nullptr;
}

// Joins two caches: the roster gives the member's rank index, the guild info the permissions of
// that rank. Whichever is missing is requested and the lookup stays pending until both are there.
// The outputs are written only on success, so callers preset them or test the lookup first.
void GuildMgr::FindMemberRank(const UID& uid, uint32_t* permissions, int32_t* rankIndex, GuildLookup* lookup) {
    GuildLookup local;
    GuildLookup& l = lookup ? *lookup : local;
    l = GuildLookup{};
    if (RequestGuildInfo(ownGuildId_) != 0) {
        l.pending = true;
        return;
    }
    const GuildInfo* info = GetGuildInfo(ownGuildId_);
    if (!info || !info->IsFull()) {
        l.notFound = true;
        return;
    }
    if (!GetRoster(ownGuildId_)) {
        RequestRoster(ownGuildId_);
        l.pending = true;
        return;
    }
    const GuildMember* m = OwnRosterMember(uid);
    // A rank the server numbered outside the five names no rank and grants nothing.
    if (!m || !m->HasValidRank()) {
        l.notFound = true;
        return;
    }
    if (permissions)
        *permissions = info->ranks[m->rankIndex].permissions;
    if (rankIndex)
        *rankIndex = m->rankIndex;
}

// True only when the own rank is known. False covers loading as well as not found, and the lookup
// says which.
bool GuildMgr::GetOwnRank(uint32_t* permissions, int32_t* rankIndex, GuildLookup* lookup) {
    GuildLookup local;
    GuildLookup& l = lookup ? *lookup : local;
    FindMemberRank(ownCharacter_, permissions, rankIndex, &l);
    return l.Ok();
}

// Turns the lookup flags into 0 for known, 1 for still loading and 2 for no valid rank. The
// request methods translate these into codes of their own, so the same number means different
// things in different methods.
int GuildMgr::OwnRankStatus(uint32_t* permissions, int32_t* rankIndex) {
    GuildLookup l;
    GetOwnRank(permissions, rankIndex, &l);
    return l.pending ? 1 : l.notFound ? 2 : 0;
}

// The common gate of the guild edits. It returns 4 without a guild, 5 with neither the window
// feature nor a registrar, 2 while busy or loading, 7 without a rank, and 1, not 0, when the edit
// may go on.
int GuildMgr::CheckOwnRank(uint32_t* permissions, int32_t* rankIndex) {
    if (ownGuildId_ == 0)
        return 4;
    if (!HasWindowFeature() && registrar_.IsNull())
        return 5;
    if (!Idle())
        return 2;
    const int status = OwnRankStatus(permissions, rankIndex);
    return status == 1 ? 2 : status == 2 ? 7 : 1;
}

// A rank still loading counts as not having the permission. The lookup has requested the missing
// data by then, so a later call can give true.
bool GuildMgr::OwnRankHas(int bit) {
    if (ownGuildId_ == 0)
        return false;
    uint32_t permissions = 0;
    return OwnRankStatus(&permissions, nullptr) == 0 && GuildPermission::Test(permissions, bit);
}

bool GuildMgr::IsOwnWargroupMember() {
    if (ownGuildId_ == 0)
        return false;
    GuildLookup l;
    const GuildMember* m = FindOwnMemberByUid(ownCharacter_, &l);
    return m && m->InWargroup();
}

// A roster that is not cached gives false and is not requested, unlike in IsOwnWargroupMember,
// whose lookup asks for it.
bool GuildMgr::IsGuildmate(const UID& uid) const {
    const GuildRoster* r = ownGuildId_ ? GetRoster(ownGuildId_) : nullptr;
    if (!r || uid.IsNull())
        return false;
    return std::any_of(r->members.begin(), r->members.end(),
                       [&uid](const GuildMember& m) { return m.SameCharacter(uid); });
}

// A given name wins and overwrites the UID. If it is not found, or the roster is not loaded, the
// result is false even when the caller had a UID. Without a name the UID is used as it is,
// provided it is not null.
bool GuildMgr::ResolveTarget(const char* name, UID* uid) {
    if (!EmptyText(name)) {
        GuildLookup l;
        const GuildMember* m = FindOwnMemberByName(name, &l);
        if (!m)
            return false;
        *uid = m->uid;
        return true;
    }
    return !uid->IsNull();
}

bool GuildMgr::CanKick(const UID& uid, const char* name) {
    UID target = uid;
    return ResolveTarget(name, &target) && CheckKick(target) == 0;
}

namespace {
// Whether the own rank may move a member from index r to index next.
bool MayMove(int32_t own, int32_t r, int32_t next) {
    return next >= 0 && next < kGuildRankCount && next >= own && r >= own;
}
}  // namespace

// Answers yes or no only, with false while data is loading; CheckRankChange tells the reasons
// apart. Promoting means r - 1, so for a leader next is -1 and MayMove refuses.
bool GuildMgr::CanPromote(const UID& uid, const char* name) {
    UID target = uid;
    if (!ResolveTarget(name, &target))
        return false;
    uint32_t own = 0, theirs = 0;
    int32_t ownIndex = 0, r = 0;
    GuildLookup l;
    if (!GetOwnRank(&own, &ownIndex))
        return false;
    FindMemberRank(target, &theirs, &r, &l);
    return l.Ok() && GuildPermission::Test(own, kPermPromote) && MayMove(ownIndex, r, r - 1);
}

// Demoting means r + 1; from the lowest rank this reaches kGuildRankCount and MayMove refuses.
bool GuildMgr::CanDemote(const UID& uid, const char* name) {
    UID target = uid;
    if (!ResolveTarget(name, &target))
        return false;
    uint32_t own = 0, theirs = 0;
    int32_t ownIndex = 0, r = 0;
    GuildLookup l;
    if (!GetOwnRank(&own, &ownIndex))
        return false;
    FindMemberRank(target, &theirs, &r, &l);
    return l.Ok() && GuildPermission::Test(own, kPermDemote) && MayMove(ownIndex, r, r + 1);
}

// Only rank 0 may hand the leadership over, and not to itself. A name is looked up in the roster,
// but a bare UID is not; for that MakeLeader has its own test and returns 5.
bool GuildMgr::CanMakeLeader(const UID& uid, const char* name) {
    UID target = uid;
    if (!ResolveTarget(name, &target))
        return false;
    uint32_t own = 0;
    int32_t ownIndex = 0;
    return GetOwnRank(&own, &ownIndex) && ownIndex == 0 && !(target == ownCharacter_) &&
           GuildPermission::Test(own, kPermPromote);
}

// ---- Guild requests
// ---------------------------------------------------------------------------------------------------

int GuildMgr::CreateGuild(const char* name) {
    if (ownGuildId_ != 0)
        return 3;
    if (creationCost_ > 0 && static_cast<uint32_t>(creationCost_) > Chips())
        return 6;
    if (!HasCreateFeature() && registrar_.IsNull())
        return 4;
    if (EmptyText(name))
        return 8;
    if (std::strlen(name) > 127)
        return 9;
    if (!Idle())
        return 2;
    PacketBuffer* c = BeginRequest(kMsgGuildCreate);
    if (!c)
        return 2;
    LogPrintf(8, "GuildMgr: create \"%s\"\n", name);
    WriteUid(c, registrar_);
    c->WriteString(name);
    c->WriteString("");
    c->WriteUInt8(0);
    c->WriteUInt8(0);
    return SendAndAwait(c, kMsgGuildCreate, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnCreateReply>(this)) ? 1
                                                                                                                  : 2;
}

// No reply is awaited, so 0 means the answer was handled here, and 1 asks the caller to try again
// when the manager is idle. Only an acceptance starts the cooldown; a rejection leaves the
// throttle free. Accepting guild 0 gives 2.
int GuildMgr::AnswerInvitation(int32_t guildId, const UID& inviter, bool accept) {
    if (!Idle())
        return 1;
    if (accept && guildId == 0)
        return 2;
    answeredInvitation_ = guildId;
    if (PacketBuffer* c = BeginRequest(kMsgGuildInvitation)) {
        WriteUid(c, inviter);
        c->WriteUInt8(accept ? 1 : 0);
        c->EndMessage();
    }
    if (accept)
        throttle_.StartCooldown();
    return 0;
}

// Here 0 means allowed. The other codes are 3 without a guild, 7 when a cached roster already has
// the target, 2 while the own rank loads, 8 without a rank and 4 without the invite permission.
int GuildMgr::CanInvite(const UID& uid, const char* name) {
    if (ownGuildId_ == 0)
        return 3;
    if (FindGuildOfMember(name, uid) != 0)
        return 7;
    uint32_t permissions = 0;
    int32_t rank = 0;
    const int status = OwnRankStatus(&permissions, &rank);
    if (status == 1)
        return 2;
    if (status == 2)
        return 8;
    return GuildPermission::Test(permissions, kPermInvite) && rank < kGuildRankCount ? 0 : 4;
}

int GuildMgr::Invite(const UID& uid, const char* name) {
    const int check = CanInvite(uid, name);
    if (check != 0)
        return check;
    if (!Idle())
        return 2;
    PacketBuffer* c = BeginRequest(kMsgGuildInvite);
    if (!c)
        return 2;
    // The name field is always written, empty if need be. The UID follows only when there is no
    // name.
    c->WriteString(name ? name : "");
    if (EmptyText(name))
        WriteUid(c, uid);
    c->WriteUInt8(5);
    return SendAndAwait(c, kMsgGuildInvite, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnInviteReply>(this)) ? 1
                                                                                                                  : 2;
}

// The null UID makes CanInvite search the cached rosters by name alone.
int GuildMgr::InviteByName(const char* name) {
    return EmptyText(name) ? 8 : Invite(UID{}, name);
}

int GuildMgr::InviteByUid(const UID& uid) {
    return Invite(uid, nullptr);
}

// When busy the rank is not looked up at all and the status is taken as loading, which gives 2.
// The leader gets 4 and has to hand over the leadership or disband first.
int GuildMgr::LeaveGuild() {
    if (ownGuildId_ == 0)
        return 3;
    int32_t rank = 0;
    const int status = Idle() ? OwnRankStatus(nullptr, &rank) : 1;
    if (status == 1)
        return 2;
    if (status == 2)
        return 5;
    if (rank == 0)
        return 4;
    SendSimple(kMsgGuildLeave, kMsgGuildLeave, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnLeaveReply>(this));
    return 1;
}

// Kinds 1 and 2 send just a text; kind 8 puts a rank before it and permission bits after it. Ranks
// are counted from 1 in the message, so index 0 is sent as 1.
int GuildMgr::SendEdit(uint8_t kind, const char* text, int32_t rankIndex, uint32_t bits) {
    PacketBuffer* c = BeginRequest(kMsgGuildEdit);
    if (!c)
        return 2;
    c->WriteUInt8(kind);
    if (kind == 8)
        c->WriteUInt8(static_cast<uint8_t>(rankIndex + 1));
    c->WriteString(text);
    if (kind == 8)
        c->WriteUInt32(bits);
    return SendAndAwait(c, kMsgGuildEdit, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnEditReply>(this)) ? 1 : 2;
}

int GuildMgr::SetDescription(const char* text) {
    if (EmptyText(text))
        return 7;
    uint32_t permissions = 0;
    int32_t rank = 0;
    const int check = CheckOwnRank(&permissions, &rank);
    if (check != 1)
        return check;
    if (!GuildPermission::Test(permissions, kPermDescription))
        return 3;
    return SendEdit(1, text, 0, 0);
}

int GuildMgr::SetMotd(const char* text) {
    if (EmptyText(text))
        return 7;
    uint32_t permissions = 0;
    int32_t rank = 0;
    const int check = CheckOwnRank(&permissions, &rank);
    if (check != 1)
        return check;
    if (!GuildPermission::Test(permissions, kPermMotd))
        return 3;
    return SendEdit(2, text, 0, 0);
}

// One may rename the own rank and those below it: rank 1 can change 1 to 4 but not 0. A rank edit
// carries name and permissions together, so the current permissions are sent along to keep them.
int GuildMgr::SetRankName(int32_t rankIndex, const char* name) {
    if (EmptyText(name) || rankIndex < 0 || rankIndex > 4)
        return 7;
    uint32_t permissions = 0;
    int32_t rank = 0;
    const int check = CheckOwnRank(&permissions, &rank);
    if (check != 1)
        return check;
    if (!GuildPermission::Test(permissions, kPermRankNames) || rankIndex < rank)
        return 3;
    const GuildInfo* info = GetGuildInfo(ownGuildId_);
    return SendEdit(8, name, rankIndex, info ? info->ranks[rankIndex].permissions : 0);
}

// Stricter than renaming: the rank has to lie below the own one, so not even the leader can change
// the permissions of rank 0. The current name is sent along to keep it.
int GuildMgr::SetRankPermissions(int32_t rankIndex, uint32_t bits) {
    if (rankIndex < 0 || rankIndex > 4)
        return 7;
    uint32_t permissions = 0;
    int32_t rank = 0;
    const int check = CheckOwnRank(&permissions, &rank);
    if (check != 1)
        return check;
    if (!GuildPermission::Test(permissions, kPermRankPermissions) || rank >= rankIndex)
        return 3;
    const GuildInfo* info = GetGuildInfo(ownGuildId_);
    return SendEdit(8, info ? info->ranks[rankIndex].name : "", rankIndex, bits);
}

// Confirmation comes after the other tests, so code 2 tells the caller to ask the player only when
// disbanding is possible. Called again with confirmed set, it runs all the tests anew, since the
// rank may have changed meanwhile.
int GuildMgr::Disband(bool confirmed) {
    if (ownGuildId_ == 0)
        return 5;
    int32_t rank = 0;
    const int status = Idle() ? OwnRankStatus(nullptr, &rank) : 1;
    if (status == 1)
        return 3;
    if (status == 2)
        return 6;
    if (rank != 0)
        return 4;
    if (!confirmed)
        return 2;
    if (PacketBuffer* c = BeginRequest(kMsgGuildDisband))
        c->EndMessage();
    throttle_.StartCooldown();
    return 1;
}

namespace {
// Returns 1 when the transfer may go on, 4 without a guild, 2 while busy or loading, 7 without a
// rank and 3 without the permission. Busy is tested before the rank, because the status means
// nothing if it was not looked up.
int VaultCheck(GuildMgr& m, int bit, bool idle, int status, uint32_t permissions) {
    if (m.OwnGuildId() == 0)
        return 4;
    if (!idle || status == 1)
        return 2;
    if (status == 2)
        return 7;
    return GuildPermission::Test(permissions, bit) ? 1 : 3;
}
}  // namespace

int GuildMgr::VaultDeposit(uint32_t chips) { return VaultTransfer(kPermVaultAdd, kMsgGuildVaultDeposit, chips); }

int GuildMgr::VaultWithdraw(uint32_t chips) { return VaultTransfer(kPermVaultTake, kMsgGuildVaultWithdraw, chips); }

// Shared by deposit and withdrawal, which differ only in permission and message. No reply is
// awaited; the cooldown alone spaces this request from the next.
int GuildMgr::VaultTransfer(int permission, int message, uint32_t chips) {
    uint32_t permissions = 0;
    const bool idle = ownGuildId_ != 0 && Idle();
    // The rank's word is read before the check takes it (as one call's arguments the order would be unspecified).
    const int status = idle ? OwnRankStatus(&permissions, nullptr) : 1;
    const int result = VaultCheck(*this, permission, idle, status, permissions);
    if (result != 1)
        return result;
    if (PacketBuffer* c = BeginRequest(message)) {
        c->WriteUInt32(chips);
        c->EndMessage();
    }
    throttle_.StartCooldown();
    return 1;
}

// Goes out whether or not the manager is idle, and starts neither a wait nor a cooldown.
void GuildMgr::SendGuildNotifyOption(bool on) {
    if (PacketBuffer* c = BeginRequest(kMsgGuildNotify)) {
        c->WriteUInt8(on ? 1 : 0);
        c->EndMessage();
    }
}

// ---- Member operations
// ------------------------------------------------------------------------------------------------

int GuildMgr::MemberNameOp(const char* name, UID* uid) {
    GuildLookup l;
    const GuildMember* m = FindOwnMemberByName(name, &l);
    if (l.pending)
        return 2;
    if (!m)
        return 5;
    *uid = m->uid;
    return 0;
}

// Returns 0 when the change is allowed. The own rank is settled before the target's, so guild info
// and roster are cached by the time the target is looked up, and a failure there means it has no
// valid rank (5).
int GuildMgr::CheckRankChange(const UID& uid, bool promote, bool leader, int32_t* newRankIndex) {
    if (ownGuildId_ == 0)
        return 4;
    uint32_t own = 0;
    int32_t ownIndex = 0;
    const int status = OwnRankStatus(&own, &ownIndex);
    if (status == 1)
        return 2;
    if (status == 2)
        return 6;
    if (uid == ownCharacter_)
        return 3;
    if (leader && ownIndex != 0)
        return 3;
    GuildLookup l;
    int32_t r = 0;
    FindMemberRank(uid, nullptr, &r, &l);
    if (!l.Ok())
        return 5;
    // Promoting rank 3 gives 2, demoting it gives 4, and a new leader always gets 0. Results
    // outside 0 to 4 end with code 6.
    const int32_t next = leader ? 0 : promote ? r - 1 : r + 1;
    if (next < 0 || next > 4)
        return 6;
    if (newRankIndex)
        *newRankIndex = next;
    const bool allowed = GuildPermission::Test(own, (promote || leader) ? kPermPromote : kPermDemote);
    return allowed && next >= ownIndex && r >= ownIndex ? 0 : 3;
}

int GuildMgr::SetMemberRank(const UID& uid, int32_t rankIndex) {
    if (!Idle())
        return 2;
    PacketBuffer* c = BeginRequest(kMsgGuildRank);
    if (!c)
        return 2;
    // Stored only after the idle test, so a refused call does not overwrite the target of a change
    // still awaiting its reply. The message counts ranks from 1.
    rankTarget_ = uid;
    rankTargetNew_ = rankIndex;
    WriteUid(c, uid);
    c->WriteUInt8(static_cast<uint8_t>(rankIndex + 1));
    return SendAndAwait(c, kMsgGuildRank, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnRankReply>(this)) ? 1 : 2;
}

int GuildMgr::ChangeRank(const UID& uid, bool promote) {
    int32_t next = 0;
    const int check = CheckRankChange(uid, promote, false, &next);
    return check != 0 ? check : SetMemberRank(uid, next);
}

int GuildMgr::ChangeRankByName(const char* name, bool promote) {
    if (ownGuildId_ == 0)
        return 4;
    UID uid;
    const int found = MemberNameOp(name, &uid);
    return found != 0 ? found : ChangeRank(uid, promote);
}

// The old leader's own rank is not touched here; the message names only the new leader, with index
// 0, which goes out as 1.
int GuildMgr::MakeLeader(const UID& uid) {
    if (ownGuildId_ == 0)
        return 4;
    uint32_t own = 0;
    int32_t ownIndex = 0;
    const int status = OwnRankStatus(&own, &ownIndex);
    if (status == 1)
        return 2;
    if (status == 2)
        return 6;
    if (uid == ownCharacter_ || ownIndex != 0)
        return 3;
    GuildLookup l;
    FindMemberRank(uid, nullptr, nullptr, &l);
    if (!l.Ok())
        return 5;
    if (!GuildPermission::Test(own, kPermPromote))
        return 3;
    return SetMemberRank(uid, 0);
}

int GuildMgr::MakeLeaderByName(const char* name) {
    if (ownGuildId_ == 0)
        return 4;
    UID uid;
    const int found = MemberNameOp(name, &uid);
    return found != 0 ? found : MakeLeader(uid);
}

// Equal ranks may be kicked, higher ones not: with own rank 1, a target at 1 gives 0 and one at 0
// gives 3. The permission is tested before the target is looked up, so without it the code is 3
// even for a stranger.
int GuildMgr::CheckKick(const UID& uid) {
    if (ownGuildId_ == 0)
        return 4;
    uint32_t own = 0;
    int32_t ownIndex = 0;
    const int status = OwnRankStatus(&own, &ownIndex);
    if (status == 1)
        return 2;
    if (status == 2)
        return 6;
    if (!GuildPermission::Test(own, kPermKick))
        return 3;
    GuildLookup l;
    int32_t r = 0;
    FindMemberRank(uid, nullptr, &r, &l);
    if (!l.Ok())
        return 5;
    return r < ownIndex ? 3 : 0;
}

int GuildMgr::Kick(const UID& uid) {
    const int check = CheckKick(uid);
    if (check != 0)
        return check;
    if (!Idle())
        return 2;
    // A kick travels as a rank change with 0xFF in place of the rank, while real ranks go out as 1
    // to 5. The reply awaited is the one for leaving, not the one for a rank change.
    PacketBuffer* c = BeginRequest(kMsgGuildRank);
    if (!c)
        return 2;
    WriteUid(c, uid);
    c->WriteUInt8(0xFF);
    return SendAndAwait(c, kMsgGuildLeave, kLongTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnKickReply>(this)) ? 1 : 2;
}

int GuildMgr::KickByName(const char* name) {
    if (ownGuildId_ == 0)
        return 4;
    UID uid;
    const int found = MemberNameOp(name, &uid);
    return found != 0 ? found : Kick(uid);
}

// Returns 0 when the change is allowed. Changing another member needs the manage permission, and a
// missing target gives 5, or 6 when it is the own character.
int GuildMgr::CheckWargroupChange(const UID& uid) {
    if (ownGuildId_ == 0)
        return 4;
    uint32_t own = 0;
    const int status = OwnRankStatus(&own, nullptr);
    if (status == 1)
        return 2;
    if (status == 2)
        return 6;
    GuildLookup l;
    const GuildMember* target = FindOwnMemberByUid(uid, &l);
    if (l.pending)
        return 2;
    if (!target)
        return uid == ownCharacter_ ? 6 : 5;
    if (uid == ownCharacter_) {
        // Leaving needs no permission, joining does.
        if (!GuildPermission::Test(own, kPermJoinWargroup) && !GuildPermission::Test(own, kPermManageWargroup) &&
            !target->InWargroup())
            return 3;
        return 0;
    }
    return GuildPermission::Test(own, kPermManageWargroup) ? 0 : 3;
}

int GuildMgr::SetWargroupFlag(const UID& uid, uint16_t flags) {
    if (!Idle())
        return 2;
    PacketBuffer* c = BeginRequest(kMsgGuildWargroup);
    if (!c)
        return 2;
    wargroupTarget_ = uid;
    wargroupFlags_ = flags;
    // The own character is not named: without a UID the message is about the sender.
    if (!(uid == ownCharacter_))
        WriteUid(c, uid);
    c->WriteUInt16(flags);
    return SendAndAwait(c, kMsgGuildWargroup, kShortTimeout, Delegate::Of<GuildMgr, &GuildMgr::OnWargroupReply>(this))
               ? 1
               : 2;
}

int GuildMgr::JoinWargroup() {
    const int check = CheckWargroupChange(ownCharacter_);
    return check != 0 ? check : SetWargroupFlag(ownCharacter_, 1);
}

int GuildMgr::LeaveWargroup() {
    const int check = CheckWargroupChange(ownCharacter_);
    return check != 0 ? check : SetWargroupFlag(ownCharacter_, 0);
}

int GuildMgr::RemoveFromWargroup(const UID& uid) {
    const int check = CheckWargroupChange(uid);
    return check != 0 ? check : SetWargroupFlag(uid, 0);
}

// Toggles only for the own character. For anyone else it can only remove, since there is no way
// here to add another member.
int GuildMgr::ToggleWargroup(const UID& uid) {
    if (!(uid == ownCharacter_))
        return RemoveFromWargroup(uid);
    GuildLookup l;
    const GuildMember* self = FindOwnMemberByUid(ownCharacter_, &l);
    if (l.pending)
        return 2;
    if (!self)
        return 5;
    return self->InWargroup() ? LeaveWargroup() : JoinWargroup();
}

int GuildMgr::ToggleWargroupByName(const char* name, uint16_t allowed) {
    if (ownGuildId_ == 0)
        return 4;
    UID uid;
    const int found = MemberNameOp(name, &uid);
    if (found != 0)
        return found;
    // Bit 0 of allowed has to be set. It is tested after the name, so an unknown name gives 5 even
    // when the bit is missing.
    if (!(allowed & 1))
        return 6;
    return ToggleWargroup(uid);
}

// ---- Wars and callouts
// ------------------------------------------------------------------------------------------------

int GuildMgr::SendWarTerms(const WarTerms& terms, const char* opponentName) {
    if (!Idle())
        return 2;
    PacketBuffer* c = BeginRequest(kMsgGuildWarTerms);
    if (!c)
        return 2;
    outgoingWar_.terms = terms;
    outgoingNamed_ = opponentName != nullptr;
    outgoingWar_.state = outgoingNamed_ ? kWarSent : kWarListing;
    terms.Write(*c);
    if (opponentName)
        c->WriteString(opponentName);
    return SendAndAwait(c, kMsgGuildWarTermsReply, kShortTimeout,
                        Delegate::Of<GuildMgr, &GuildMgr::OnWarTermsReply>(this))
               ? 1
               : 2;
}

int GuildMgr::PostWarListing(const WarTerms& terms) {
    return CanManageWargroup() ? SendWarTerms(terms, nullptr) : 3;
}

// A null name becomes an empty text, because SendWarTerms would take null for an open listing.
int GuildMgr::ChallengeGuild(const WarTerms& terms, const char* name) {
    return CanManageWargroup() ? SendWarTerms(terms, name ? name : "") : 3;
}

// War id and terms are kept together with the request, and again only once the manager is idle, so
// they belong to the counter offer that is awaiting its reply.
int GuildMgr::SendCounterTerms(int32_t warId, const WarTerms& terms) {
    if (!Idle())
        return 2;
    PacketBuffer* c = BeginRequest(kMsgGuildChallenge);
    if (!c)
        return 2;
    counterWarId_ = warId;
    counterTerms_ = terms;
    c->WriteUInt32(static_cast<uint32_t>(warId));
    terms.Write(*c);
    return SendAndAwait(c, kMsgGuildCounterReply, kShortTimeout,
                        Delegate::Of<GuildMgr, &GuildMgr::OnCounterReply>(this))
               ? 1
               : 2;
}

int GuildMgr::CounterChallenge(int32_t warId, const WarTerms& terms) {
    return CanManageWargroup() ? SendCounterTerms(warId, terms) : 3;
}

// The answer is 0 to accept and 1 to decline; AcceptChallenge and DeclineChallenge pass these
// values after testing the right to manage the wargroup.
int GuildMgr::SendChallengeResponse(int32_t warId, int32_t answer) {
    if (!Idle())
        return 2;
    PacketBuffer* c = BeginRequest(kMsgGuildChallengeAnswer);
    if (!c)
        return 2;
    responseWarId_ = warId;
    response_ = answer;
    c->WriteUInt32(static_cast<uint32_t>(warId));
    c->WriteUInt8(static_cast<uint8_t>(answer));
    return SendAndAwait(c, kMsgGuildChallengeAnswerReply, kShortTimeout,
                        Delegate::Of<GuildMgr, &GuildMgr::OnAnswerReply>(this))
               ? 1
               : 2;
}

int GuildMgr::AcceptChallenge(int32_t warId) {
    return CanManageWargroup() ? SendChallengeResponse(warId, 0) : 3;
}

int GuildMgr::DeclineChallenge(int32_t warId) {
    return CanManageWargroup() ? SendChallengeResponse(warId, 1) : 3;
}

// A flag is enough as a queue: several calls while busy lead to one request. The result is 1
// whether it was sent or queued.
int GuildMgr::RequestChallenges() {
    if (Idle())
        SendSimple(kMsgGuildChallenges, kMsgGuildChallenges, kShortTimeout,
                   Delegate::Of<GuildMgr, &GuildMgr::OnChallengesReply>(this));
    else
        challengesQueued_ = true;
    return 1;
}

int GuildMgr::RequestWarListings(bool ranked) {
    // Stored even when busy, so of several waiting calls the last one decides.
    listingsRanked_ = ranked;
    if (Idle())
        SendListings();
    else
        listingsQueued_ = true;
    return 1;
}

// Code 8 is returned for sending and for queueing alike; the outcome comes with the reply.
int GuildMgr::ForfeitWar() {
    if (Idle())
        SendSimple(kMsgGuildForfeit, kMsgGuildForfeit, kShortTimeout,
                   Delegate::Of<GuildMgr, &GuildMgr::OnForfeitReply>(this));
    else
        forfeitQueued_ = true;
    return 8;
}

// Returns 1 when sent, 8 without a guild, 7 without the right to manage the wargroup, 3 while an
// earlier target is still set, 10 when no war is running and 6 when busy. calloutTarget_ doubles
// as the mark of an open callout, so only one can be pending.
int GuildMgr::RequestCallout(const UID& uid) {
    if (ownGuildId_ == 0)
        return 8;
    if (!CanManageWargroup())
        return 7;
    if (!calloutTarget_.IsNull())
        return 3;
    if (!currentWar_.running)
        return 10;
    if (!Idle())
        return 6;
    PacketBuffer* c = BeginRequest(kMsgGuildCalloutOffer);
    if (!c)
        return 6;
    calloutTarget_ = uid;
    WriteUid(c, uid);
    return SendAndAwait(c, kMsgGuildCalloutAnswer, kShortTimeout,
                        Delegate::Of<GuildMgr, &GuildMgr::OnCalloutRequestReply>(this))
               ? 1
               : 6;
}

// Adds two results of its own: 6 while the roster is loading and 9 for a name not in the guild.
int GuildMgr::RequestCalloutByName(const char* name) {
    if (ownGuildId_ == 0)
        return 8;
    GuildLookup l;
    const GuildMember* m = FindOwnMemberByName(name, &l);
    if (l.pending)
        return 6;
    if (!m)
        return 9;
    return RequestCallout(m->uid);
}

// Does not wait for the manager to be idle, unlike most requests here, and returns 2 in any case.
int GuildMgr::SendCalloutAnswer(bool accept) {
    if (PacketBuffer* c = BeginRequest(kMsgGuildCalloutAnswer)) {
        c->WriteUInt8(accept ? 1 : 0);
        // While another reply is awaited the throttle keeps that one.
        SendAndAwait(c, kMsgGuildCalloutAnswer, kShortTimeout,
                     Delegate::Of<GuildMgr, &GuildMgr::OnCalloutAnswerReply>(this));
    }
    return 2;
}

const GuildWar* GuildMgr::FindWar(int32_t warId) const {
    const auto at = wars_.find(warId);
    return at == wars_.end() ? nullptr : &at->second;
}

// Adds to the list without clearing it, and a null filter takes every war. The pointers lead into
// wars_, so the list is good only until those wars are removed.
void GuildMgr::CollectWars(bool (*filter)(const GuildWar& war), std::vector<const GuildWar*>* list) const {
    if (!list)
        return;
    for (const auto& [id, war] : wars_)
        if (!filter || filter(war))
            list->push_back(&war);
}

void GuildMgr::CopyWar(GuildWar& destination, const GuildWar& source) {
    if (&destination != &source)
        destination = source;
}

// ---- Frame
// --------------------------------------------------------------------------------------------------------------

void GuildMgr::Tick(float seconds) {
    if (seconds > 0)
        clockMs_ += static_cast<double>(seconds) * 1000.0;
    if (currentWar_.warId == 0)
        return;
    const int64_t elapsed = static_cast<int64_t>((clockMs_ - lastTick_) / 1000.0);
    if (elapsed < 1)
        return;
    // The cap keeps a very long gap within the 32-bit argument of the war's Tick.
    currentWar_.Tick(static_cast<int32_t>(std::min<int64_t>(elapsed, INT32_MAX)));
    lastTick_ = clockMs_;
}
