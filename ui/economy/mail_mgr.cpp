// The mail manager: the requests 3000-3008, the readers of the server's answers, the request numbers and their
// timers, the refresh hold, the change depths and the event pool, and the deletion question.
#include "ui/economy/mail_mgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "core/frame_timer.h"
#include "core/game_clock.h"
#include "core/log.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "net/connection.h"
#include "ui/economy/mail_local.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// The list timeout and the timers of cost and send requests all run this long. A mailbox list that
// comes in parts gets the whole span again with each part.
constexpr float kRequestSeconds = 30.0f;
constexpr int kChunkLimit = 1500;  // no mail message is longer than this, its framing aside
// Held back from both limits in SendMessage. With 1500 and 30, a message whose part before the
// body is longer than 1470 bytes is refused.
constexpr int kChunkMargin = 30;

// Hooks that stand in for the game's own objects. An empty hook falls back to the real connection,
// clock or UI manager, so each use tests the hook first.
MailMgrServices g_services;

// A closed connection counts as none: callers need only test for null.
PacketBuffer* RealConnection() {
    Connection* c = GameConnection();
    return c && c->IsOpen() ? c : nullptr;
}

// ---- Listeners and the event pool ----
std::set<MailListener*>& Listeners() {
    // Built on first use, so a listener constructed during static initialization in another source
    // file still finds a live set.
    static std::set<MailListener*> listeners;
    return listeners;
}

constexpr int kEventPoolSize = 128;
// A fixed set of event records with a stack of free indexes, so a broadcast needs no allocation
// for its event. Records return in any order; the stack holds just the free ones.
struct EventPool {
    MailEvent records[kEventPoolSize];
    int freeStack[kEventPoolSize];
    int freeCount = kEventPoolSize;
    EventPool() {
        // Filled downwards so that the first Take, which reads freeStack[127], hands out record 0.
        for (int i = 0; i < kEventPoolSize; ++i)
            freeStack[i] = kEventPoolSize - 1 - i;
    }
    MailEvent* Take() { return freeCount > 0 ? &records[freeStack[--freeCount]] : nullptr; }
    // The index comes from the distance to the array's start, so only a record obtained from Take
    // may come back, and only once.
    void Give(MailEvent* e) { freeStack[freeCount++] = static_cast<int>(e - records); }
};
EventPool g_events;

// ---- Result tables ----
struct TakeResult {
    int32_t state;
    uint32_t flags;  // set on this result
};
// Take credits (3004), by result 0..3; others fail.
constexpr TakeResult kCreditsResults[] = {
    {kMailTakeDone, kMailMoneyDone}, {kMailTakeFailed, 0}, {kMailTakeNothing, kMailMoneyDone},
    {kMailTakeTooFarOrNoMoney, 0}};
// Take item (3005), by result 0..7; others fail. A COD message also gets its price paid on 0 and 2.
constexpr TakeResult kItemResults[] = {
    {kMailTakeDone, kMailItemTaken},   {kMailTakeFailed, 0},          {kMailTakeNothing, kMailItemTaken},
    {kMailTakeTooFarOrNoMoney, 0},     {kMailTakePackFull, 0},        {kMailTakeOverWeight, 0},
    {kMailTakeOverStack, 0},           {kMailTakeTooFar, 0}};
// Send (3008), by result 0..7; others are errors.
constexpr int32_t kSendResults[] = {kMailSent,       kMailSendError, kMailSendNoItem,      kMailSendNoMoney,
                                    kMailSendQuota,  kMailSendInvalidNames, kMailSendItemRefused, kMailSendTooFar};
// The list result after the zero id, by value 0..3; others complete.
constexpr MailboxState kListResults[] = {kMailboxComplete, kMailboxInvalid, kMailboxTooFar, kMailboxError};

const char kCreditsLimitText[] =
    "You cannot accept the credits in this e-mail,\n it would put you over the max possible. \n Place credits in a "
    "vault and try again.";

// Low word first, as SendId writes it. The two reads stand in separate statements because the
// order of evaluation inside one expression is not fixed. Words 5 and 1 give 0x100000005.
uint64_t ReadId(PacketBuffer& in) {
    const uint64_t low = in.ReadUInt32();
    const uint64_t high = in.ReadUInt32();
    return low | (high << 32);
}

UID ReadUid(PacketBuffer& in) {
    UID u;
    u.low = in.ReadUInt32();
    u.high = in.ReadUInt32();
    return u;
}

// The count in keep leaves out the terminator: out must have room for keep + 1 bytes, so 127 goes
// with a buffer of 128.
void ReadName(PacketBuffer& in, char* out, int keep) {
    // A missing string leaves the field as it was: start empty.
    std::memset(out, 0, static_cast<size_t>(keep) + 1);
    in.ReadString(out, keep + 1);
}

// Guards the readers and the per-message requests. It fails while mailVersion_ is 0, which
// OnMailStatus also sets when the server answers with a version not known here.
bool VersionOk(int32_t v) {
    return v == 1 || v == 2;
}

// An installed hook decides alone. Without one, a null or empty name is never ignored.
bool IsIgnored(const char* name) {
    if (g_services.isIgnored)
        return g_services.isIgnored(name);
    UIMgr* ui = TheUIMgr();
    return ui && name && *name && ui->IsIgnored(name);
}

bool IsFriend(const char* name) {
    if (g_services.isFriend)
        return g_services.isFriend(name);
    UIMgr* ui = TheUIMgr();
    return ui && name && ui->IsFriend(name);
}

// The manager's frame timers: the list timeout, the refresh hold and the request timers.
class MgrTimer final : public FrameTimer {
public:
    // The kind picks the manager method called on expiry. Only the cost and send kinds use the
    // number and the message.
    enum Kind { kList, kHold, kCost, kSend };
    MgrTimer(MailMgr* mgr, Kind kind, float seconds, uint8_t number = 0, MailMessage* message = nullptr)
        : FrameTimer(seconds), mgr_(mgr), kind_(kind), number_(number), message_(message) {
        // This reference keeps the message alive while its request is pending: PendingRequest
        // stores a plain pointer and relies on its timer.
        if (message_)
            message_->AddRef();
    }

protected:
    ~MgrTimer() override {
        if (message_)
            message_->Release();
    }
    // Each handler drops the manager's pointer to this timer without releasing it, because
    // returning false lets the expired timer end itself.
    bool OnTimer() override {
        switch (kind_) {
        case kList: mgr_->OnListTimeout(); break;
        case kHold: mgr_->OnRefreshHoldOver(); break;
        case kCost: mgr_->OnRequestTimeout(number_, false); break;
        case kSend: mgr_->OnRequestTimeout(number_, true); break;
        }
        return false;
    }

private:
    MailMgr* mgr_;
    Kind kind_;
    uint8_t number_;
    MailMessage* message_;
};

}  // namespace

// Replaces all hooks at once, so a field left empty in the argument switches that service back to
// the real one.
void SetMailMgrServices(const MailMgrServices& services) {
    g_services = services;
}

namespace mail_detail {

// Reads 0.0 while no game clock exists.
double SyncedTime() {
    if (g_services.syncedTime)
        return g_services.syncedTime();
    return GameClock::Exists() ? GameClock::Instance()->GetGameTime() : 0.0;
}

// Decides which optional fields are on the wire: the list's expiry times and the COD days from 25,
// more item fields from 26 and 31. A wrong value here would shift all reads that follow such a
// field.
int DataVersion() {
    return g_services.serverDataVersion ? g_services.serverDataVersion() : ServerDataVersion();
}

int32_t MaxBodyBuffer() {
    return MailMgr::Exists() ? MailMgr::Instance()->MaxBodySize() : 0;
}

}  // namespace mail_detail

// ---- Listeners ---------------------------------------------------------------------------------------------------

MailListener::MailListener() {
    // Registration lasts exactly as long as the object, so a listener needs no separate subscribe
    // call.
    Listeners().insert(this);
}

MailListener::~MailListener() {
    Listeners().erase(this);
}

// Sends the event to the listeners until one returns true, which ends the walk. The record is
// reused or destroyed afterwards, so a listener must copy what it wants to keep. The order follows
// the listeners' addresses, not the order of registration.
void MailMgr::Broadcast(const MailEvent& event) {
    MailEvent* record = g_events.Take();
    // With every record in use (deeply nested broadcasts) the event goes out from the stack: listeners expect
    // every change.
    MailEvent local;
    // Remembered separately because record is about to point at the local copy, which must not be
    // given back to the pool.
    const bool pooled = record != nullptr;
    if (!pooled)
        record = &local;
    *record = event;
    // A listener may close a window (and so leave the set) during the walk: walk a copy and skip those gone.
    std::set<MailListener*>& set = Listeners();
    // The copy keeps the loop's iterators valid, and the count test before each call skips a
    // listener destroyed by an earlier one. A listener added during the walk first hears the next
    // event.
    const std::vector<MailListener*> order(set.begin(), set.end());
    for (MailListener* l : order)
        if (set.count(l) && l->OnMailEvent(*record))
            break;
    if (pooled)
        g_events.Give(record);
}

// Only the outermost change of a kind broadcasts: going from depth 2 to 1 is silent, from 1 to 0
// sends one event. Listeners thus see the finished state, even when one method that reports
// changes calls another. The event carries no message.
MailMgr::Change::~Change() {
    if (mgr_->depth_[kind_] > 0 && --mgr_->depth_[kind_] == 0)
        MailMgr::Broadcast(MailEvent{kind_, nullptr});
}

// ---- Life --------------------------------------------------------------------------------------------------------

MailMgr::MailMgr() {
    // Asks for the mail status at once, as the limits and the version come only with its answer.
    // Until then OpenMailbox merely notes the wanted mailbox.
    if (PacketBuffer* c = Begin(kMsgMailStatus)) {
        c->WriteUInt8(2);
        c->EndMessage();
    }
}

MailMgr::~MailMgr() {
    ReleaseHeld();
}

// Drops every reference the manager holds, without telling listeners. The timers keep a plain
// pointer to the manager, so they have to go before it does.
void MailMgr::ReleaseHeld() {
    ClearMailbox();
    ReleaseListTimeout();
    if (refreshHold_)
        refreshHold_->Release();
    refreshHold_ = nullptr;
    // Taken from the back, so erasing an entry moves no others.
    while (!costRequests_.empty())
        RemoveRequest(costRequests_, costRequests_.size() - 1);
    while (!sendRequests_.empty())
        RemoveRequest(sendRequests_, sendRequests_.size() - 1);
}

// The change is opened first and closes last, so listeners get one event after all fields are
// reset. The version, limits and options from the status answer are kept.
void MailMgr::LeaveWorld() {
    Change change(this, kMailEventMailbox);
    ReleaseHeld();
    recent_.clear();
    state_ = kMailboxIdle;
    currentRequest_ = 0;
    openPending_ = 0;
    pendingMailbox_ = UID{};
    lastMailbox_ = UID{};
}

// Starts a message on the connection in use. A non-null result means the message is open, and the
// caller must close it with EndMessage; on null nothing was started.
PacketBuffer* MailMgr::Begin(int id) const {
    PacketBuffer* c = g_services.connection ? g_services.connection() : RealConnection();
    if (c)
        c->BeginMessage(id);
    return c;
}

// Runs 1 to 255 and then back to 1. Zero is left out because currentRequest_ uses it for "no list
// awaited". List, cost and send requests share the counter.
uint8_t MailMgr::NextRequestNumber() {
    requestCounter_ = requestCounter_ >= 255 ? 1 : static_cast<uint8_t>(requestCounter_ + 1);
    return requestCounter_;
}

// The list is emptied before any message is released, so nothing that runs during a release can
// find a dying message in mailbox_.
void MailMgr::ClearMailbox() {
    std::vector<MailMessage*> old;
    old.swap(mailbox_);
    for (MailMessage* m : old)
        m->Release();
}

void MailMgr::ReleaseListTimeout() {
    if (listTimeout_)
        listTimeout_->Release();
    listTimeout_ = nullptr;
}

int MailMgr::FindRequest(const std::vector<PendingRequest>& list, uint8_t number) const {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].number == number)
            return static_cast<int>(i);
    return -1;
}

// The timer pointer is copied out before the entry is erased. Releasing the timer can also free
// the message if that was the last reference, so callers finish with the message before they call
// this.
void MailMgr::RemoveRequest(std::vector<PendingRequest>& list, size_t index) {
    FrameTimer* timer = list[index].timer;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    if (timer)
        timer->Release();  // lets go of the message
}

// ---- The mailbox ---------------------------------------------------------------------------------------------------

MailMessage* MailMgr::FindMessage(uint64_t id) const {
    for (MailMessage* m : mailbox_)
        if (m->id == id)
            return m;
    return nullptr;
}

// Compares addresses and never reads the message, so it can be asked about a pointer whose message
// may already be gone.
bool MailMgr::ContainsMessage(const MailMessage* message) const {
    return message && std::find(mailbox_.begin(), mailbox_.end(), message) != mailbox_.end();
}

MailMessage* MailMgr::GetMessageAt(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < mailbox_.size() ? mailbox_[size_t(index)] : nullptr;
}

// Exchanges a held message for the listed one with the same id, since a refreshed mailbox holds
// new objects. The caller's reference moves along: the listed message gains one and the old one
// loses one. With no counterpart in the list the argument comes back unchanged.
MailMessage* MailMgr::ResolveMessage(MailMessage* message) {
    if (!message || ContainsMessage(message))
        return message;
    MailMessage* listed = FindMessage(message->id);
    if (!listed)
        return message;
    listed->AddRef();
    message->Release();
    return listed;
}

// Friends are left out, and so is a name already noted. Names compare exactly, including case, and
// stay in the order of first use.
void MailMgr::AddRecentRecipient(const char* name) {
    if (!name || !*name || IsFriend(name))
        return;
    for (const std::string& r : recent_)
        if (r == name)
            return;
    recent_.emplace_back(name);
}

// ---- Requests --------------------------------------------------------------------------------------------------

void MailMgr::OpenMailbox(const UID& mailbox) {
    // The hold runs for the refresh period after a list answer, and requests made meanwhile are
    // dropped, not queued.
    if (systemDown_ || refreshHold_)
        return;
    // A list is still awaited. Asking for the same mailbox again just keeps waiting; another
    // mailbox replaces the wait, and the new request number makes answers to the old one stale.
    if (listTimeout_) {
        if (mailbox == lastMailbox_)
            return;
        ReleaseListTimeout();
    }
    // Without a version no list can be read. The mailbox is remembered, and OnMailStatus opens it
    // when the answer comes.
    if (mailVersion_ == 0) {
        Change change(this, kMailEventMailbox);
        pendingMailbox_ = mailbox;
        openPending_ = 1;
        return;
    }
    // Covers the clearing and the new state, so listeners see both in one event.
    Change change(this, kMailEventMailbox);
    ClearMailbox();
    if (PacketBuffer* c = Begin(kMsgMailList)) {
        listTimeout_ = new MgrTimer(this, MgrTimer::kList, kRequestSeconds);
        state_ = kMailboxRequested;
        currentRequest_ = NextRequestNumber();
        c->WriteUInt8(currentRequest_);
        c->WriteUInt32(mailbox.low);
        c->WriteUInt32(mailbox.high);
        c->EndMessage();
        // Noted only once a request is out, because it is compared with later calls while the
        // timeout runs.
        lastMailbox_ = mailbox;
    } else {
        state_ = kMailboxNotConnected;
    }
}

namespace {
// Completes a message whose whole content is one id, low word first to match ReadId. It also ends
// the message, so nothing may be written after it.
void SendId(PacketBuffer* c, uint64_t id) {
    c->WriteUInt32(static_cast<uint32_t>(id));
    c->WriteUInt32(static_cast<uint32_t>(id >> 32));
    c->EndMessage();
}
}  // namespace

// The flag allows one request per message, however often a window asks. A message with a body
// buffer already has its text, or is still receiving it.
void MailMgr::RequestBody(MailMessage* m) {
    if (!ContainsMessage(m) || m->HasBodyBuffer() || m->Has(kMailBodyRequested))
        return;
    m->flags |= kMailBodyRequested;
    if (VersionOk(mailVersion_))
        if (PacketBuffer* c = Begin(kMsgMailBody))
            SendId(c, m->id);
}
void MailMgr::RequestBody(int32_t index) {
    if (MailMessage* m = GetMessageAt(index))
        RequestBody(m);
}
void MailMgr::RequestBody(uint64_t id) {
    if (MailMessage* m = FindMessage(id))
        RequestBody(m);
}

// Only marks the credits as requested. OnTakeCreditsResult sets the final state when the server
// answers.
void MailMgr::TakeCredits(MailMessage* m) {
    if (!ContainsMessage(m))
        return;
    if (VersionOk(mailVersion_))
        if (PacketBuffer* c = Begin(kMsgMailTakeCredits))
            SendId(c, m->id);
    Change change(this, kMailEventMailbox);
    m->creditsState = kMailTakeRequested;
}
void MailMgr::TakeCredits(int32_t index) {
    if (MailMessage* m = GetMessageAt(index))
        TakeCredits(m);
}
void MailMgr::TakeCredits(uint64_t id) {
    if (MailMessage* m = FindMessage(id))
        TakeCredits(m);
}

// Works like TakeCredits, with the outcome set in OnTakeItemResult.
void MailMgr::TakeItem(MailMessage* m) {
    if (!ContainsMessage(m))
        return;
    if (VersionOk(mailVersion_))
        if (PacketBuffer* c = Begin(kMsgMailTakeItem))
            SendId(c, m->id);
    Change change(this, kMailEventMailbox);
    m->itemState = kMailTakeRequested;
}
void MailMgr::TakeItem(int32_t index) {
    if (MailMessage* m = GetMessageAt(index))
        TakeItem(m);
}
void MailMgr::TakeItem(uint64_t id) {
    if (MailMessage* m = FindMessage(id))
        TakeItem(m);
}

// The message leaves the local list at once, since the server sends no answer to a deletion. The
// request is written first because it needs the id, which may be gone after the release.
void MailMgr::DeleteMessage(MailMessage* m) {
    if (!ContainsMessage(m))
        return;
    if (VersionOk(mailVersion_))
        if (PacketBuffer* c = Begin(kMsgMailDelete))
            SendId(c, m->id);
    Change change(this, kMailEventMailbox);
    // Each entry owns one reference, so one is released per entry removed. After that m is only
    // compared as an address, never read.
    for (auto it = mailbox_.begin(); it != mailbox_.end();) {
        if (*it == m) {
            it = mailbox_.erase(it);
            m->Release();  // the message may be gone after the last entry
        } else {
            ++it;
        }
    }
}
void MailMgr::DeleteMessage(int32_t index) {
    if (MailMessage* m = GetMessageAt(index))
        DeleteMessage(m);
}
void MailMgr::DeleteMessage(uint64_t id) {
    if (MailMessage* m = FindMessage(id))
        DeleteMessage(m);
}

// Works in two modes: with a null out it only computes the size, otherwise it writes and returns
// whether the bytes written match that size. SendMessage uses the first to check the space before
// it begins a message.
bool MailMgr::WriteMessageHeader(PacketBuffer* out, const MailMessage* m, bool withSourceBits,
                                 size_t* written) const {
    // One signed field carries both cases: credits to give are positive, a COD price is negative.
    // A price of 500 goes out as -500. INT32_MIN has no positive counterpart, so it becomes
    // INT32_MAX.
    int32_t amount = 0;
    if (m->Has(kMailHasCredits))
        amount = m->credits;
    else if (m->Has(kMailHasCOD))
        amount = m->codPrice == INT32_MIN ? INT32_MAX : -m->codPrice;
    // Tells the reader which fields follow: 1 for the amount, 2 for the item. 0x10 marks a reply
    // and 0x20 a forward, with reply winning if both are set.
    uint8_t bits = 0;
    if (amount != 0)
        bits |= 1;
    if (m->outgoingItem != 0)
        bits |= 2;
    if (withSourceBits) {
        if (m->Has(kMailIsReply))
            bits |= 0x10;
        else if (m->Has(kMailIsForward))
            bits |= 0x20;
    }
    const bool days = (bits & 1) && m->Has(kMailHasCOD) && mail_detail::DataVersion() >= 25;
    // Must mirror the writes below. A COD message with days and an item takes 1 + 5 + 4 = 10
    // bytes.
    const size_t size = 1 + ((bits & 1) ? 4 + (days ? 1 : 0) : 0) + ((bits & 2) ? 4 : 0);
    if (written)
        *written = size;
    if (!out)
        return true;
    int n = out->WriteUInt8(bits);
    if (bits & 1) {
        n += out->WriteInt32(amount);
        if (days)
            n += out->WriteUInt8(m->codDays);
    }
    if (bits & 2)
        n += out->WriteUInt32(m->outgoingItem);
    return static_cast<size_t>(n) == size;
}

// The entry and its timer are made before anything is written, so a request that cannot go out or
// gets no answer still ends through OnRequestTimeout. Until the answer arrives the cost counts as
// unknown.
void MailMgr::RequestShippingCost(MailMessage* m) {
    if (!m)
        return;
    const uint8_t number = NextRequestNumber();
    costRequests_.push_back({number, new MgrTimer(this, MgrTimer::kCost, kRequestSeconds, number, m), m});
    m->flags &= ~kMailCostKnown;
    m->shippingCost = 0;
    if (PacketBuffer* c = Begin(kMsgMailCost)) {
        c->WriteUInt8(number);
        WriteMessageHeader(c, m, false, nullptr);
        c->EndMessage();
    }
}

// Checks in a fixed order and reports the first failure only, so a message with several faults
// shows them one by one. SendMessage takes any nonzero code as a failure, so kMailValid has to
// stay zero.
int MailMgr::ValidateMessage(const MailMessage* m) const {
    if (mailVersion_ == 0)
        return kMailNotConnected;
    if (!(optionBits_ & 4))
        return kMailSendingOff;
    if (m->recipients.empty())
        return kMailNoRecipient;
    if (m->Has(kMailNameTooLong))
        return kMailRecipientTooLong;
    if (static_cast<int64_t>(m->recipients.size()) > maxRecipients_)
        return kMailTooManyRecipients;
    // The limit includes the terminator: a maximum of 64 allows 63 characters. The body check
    // below gets the same effect with its >= comparison.
    if (static_cast<int64_t>(m->subject.size()) + 1 > maxSubjectSize_)
        return kMailSubjectTooLong;
    if (m->bodyLength >= maxBodySize_)
        return kMailBodyTooLong;
    if (m->Has(kMailHasCOD) && m->outgoingItem == 0)
        return kMailCODWithoutItem;
    return kMailValid;
}

// The return value covers validation only. Whatever goes wrong later, or the server's answer,
// shows in sendStatus and arrives with a status event, which is why fail returns kMailValid.
int MailMgr::SendMessage(MailMessage* m) {
    if (!m)
        return kMailNoRecipient;
    if (const int code = ValidateMessage(m))
        return code;
    const uint8_t number = NextRequestNumber();
    sendRequests_.push_back({number, new MgrTimer(this, MgrTimer::kSend, kRequestSeconds, number, m), m});
    const auto fail = [&] {
        // Nothing (more) can be written: the send ends in an error at once, never a write past the buffer.
        Change change(this, kMailEventStatus);
        m->sendStatus = kMailSendError;
        // Looked up by number instead of a kept index, and a missing entry is tolerated.
        const int at = FindRequest(sendRequests_, number);
        if (at >= 0)
            RemoveRequest(sendRequests_, size_t(at));
        return kMailValid;
    };
    // Fetches the connection without Begin, because the space must be checked before a message is
    // opened.
    PacketBuffer* c = g_services.connection ? g_services.connection() : RealConnection();
    if (!c)
        return fail();
    const bool source = m->Has(kMailIsReply) || m->Has(kMailIsForward);
    size_t headerSize = 0;
    WriteMessageHeader(nullptr, m, true, &headerSize);
    // Everything ahead of the body: number, header, subject with terminator, body length, source
    // id if any, and recipient count; each recipient adds name, terminator and uid. Subject "Hi"
    // with a 1-byte header and one recipient "Bob" gives 1 + 1 + 3 + 2 + 1 = 8, plus 3 + 1 + 8 =
    // 12, so 20.
    size_t fixed = 1 + headerSize + m->subject.size() + 1 + 2 + (source ? 8 : 0) + 1;
    for (const MailRecipient& r : m->recipients)
        fixed += std::strlen(r.name) + 1 + 8;
    const int frame = c->HeaderSize();
    const auto freeBytes = [&] { return c->SendSide().capacity - c->SendSide().length; };
    // Recipients are never split over messages, so all of this part must fit in the first one. The
    // extra byte in the second test is for the body's terminator.
    if (int64_t(fixed) + kChunkMargin > kChunkLimit || int64_t(fixed) + frame + 1 > freeBytes())
        return fail();
    c->BeginMessage(kMsgMailSend);
    // Counts the content bytes of the current message; room() depends on it, so every write ahead
    // of the text has to be added.
    int inMessage = c->WriteUInt8(number);
    WriteMessageHeader(c, m, true, nullptr);
    inMessage += static_cast<int>(headerSize);
    inMessage += c->WriteString(m->Subject());
    inMessage += c->WriteUInt16(static_cast<uint16_t>(m->bodyLength));
    // The same condition entered the size computed above as 8 bytes; the two must agree.
    if (source) {
        inMessage += c->WriteUInt32(static_cast<uint32_t>(m->sourceId));
        inMessage += c->WriteUInt32(static_cast<uint32_t>(m->sourceId >> 32));
    }
    inMessage += c->WriteUInt8(static_cast<uint8_t>(m->recipients.size()));
    for (const MailRecipient& r : m->recipients) {
        inMessage += c->WriteString(r.name);
        inMessage += c->WriteUInt32(r.uid.low);
        inMessage += c->WriteUInt32(r.uid.high);
    }
    const char* text = m->Body();
    // Never sends more than the length announced above, even if the text is longer. A negative
    // length counts as zero.
    size_t left = std::min(std::strlen(text), static_cast<size_t>(std::max(m->bodyLength, 0)));
    // Body bytes that still fit, by the stricter of the message limit and the free send buffer,
    // and never below zero. With 20 bytes written the first limit gives 1500 - 50 = 1450.
    const auto room = [&] {
        const int64_t a = kChunkLimit - (int64_t(inMessage) + kChunkMargin);
        const int64_t b = int64_t(freeBytes()) - (int64_t(frame) + kChunkMargin);
        return static_cast<size_t>(std::max<int64_t>(0, std::min(a, b)));
    };
    size_t space = room();
    // Splits a long body. With buffer space to spare, 2000 characters after a 20-byte start send
    // 1450 in the first message; the next starts with 2 bytes, has room for 1468 and takes the
    // other 550.
    while (left > space) {
        if (space > 0) {
            c->WriteBytes(text, static_cast<int>(space));
            // Each part is a terminated string of its own; the terminator is covered by the
            // margin.
            c->WriteUInt8(0);
            text += space;
            left -= space;
        }
        if (!c->EndMessage())
            return fail();
        c->BeginMessage(kMsgMailSend);
        // A continuation repeats the request number, then has 8 where the first message has its
        // header bits. WriteMessageHeader never produces that value, so the two kinds can be told
        // apart.
        inMessage = c->WriteUInt8(number);
        inMessage += c->WriteUInt8(8);
        const size_t next = room();
        if (next == 0 && space == 0)
            return fail();  // no progress is possible: the buffer is full
        space = next;
    }
    if (left > 0)
        c->WriteBytes(text, static_cast<int>(left));
    // Written for an empty body too, so the last message always ends in a terminated string.
    c->WriteUInt8(0);
    c->EndMessage();
    return kMailValid;
}

// ---- Timers ----------------------------------------------------------------------------------------------------------

void MailMgr::OnListTimeout() {
    // Cleared first, so that no later ReleaseListTimeout releases a timer that has already ended.
    listTimeout_ = nullptr;  // the expiry ends the timer
    Change change(this, kMailEventMailbox);
    ClearMailbox();
    state_ = kMailboxError;
    // Makes an answer that still arrives stale: OnMailboxList drops everything while this is 0.
    currentRequest_ = 0;
}

// From here OpenMailbox accepts requests again.
void MailMgr::OnRefreshHoldOver() {
    refreshHold_ = nullptr;
}

// An answer that came in time has removed the entry, so a missing one means there is nothing left
// to do. Cost and send requests both report their failure through sendStatus.
void MailMgr::OnRequestTimeout(uint8_t number, bool send) {
    std::vector<PendingRequest>& list = send ? sendRequests_ : costRequests_;
    const int at = FindRequest(list, number);
    if (at < 0)
        return;
    Change change(this, kMailEventStatus);
    MailMessage* m = list[size_t(at)].message;
    m->AddRef();
    m->sendStatus = kMailSendError;
    // The expiring timer ends itself: only the entry goes.
    list.erase(list.begin() + at);
    m->Release();
}

// ---- Received messages ---------------------------------------------------------------------------------------------

void MailMgr::OnMessage3000(Connection* c) {
    if (c)
        OnMailStatus(*c);
}
void MailMgr::OnMessage3001(Connection* c) {
    if (c)
        OnMailboxList(*c);
}
void MailMgr::OnMessage3002(Connection* c) {
    if (c)
        OnMessageBody(*c);
}
void MailMgr::OnMessage3004(Connection* c) {
    if (c)
        OnTakeCreditsResult(*c);
}
void MailMgr::OnMessage3005(Connection* c) {
    if (c)
        OnTakeItemResult(*c);
}
void MailMgr::OnMessage3007(Connection* c) {
    if (c)
        OnShippingCost(*c);
}
void MailMgr::OnMessage3008(Connection* c) {
    if (c)
        OnSendResult(*c);
}

void MailMgr::Dispatch(int id, PacketBuffer& in) {
    switch (id) {
    case kMsgMailStatus: OnMailStatus(in); break;
    case kMsgMailList: OnMailboxList(in); break;
    case kMsgMailBody: OnMessageBody(in); break;
    case kMsgMailTakeCredits: OnTakeCreditsResult(in); break;
    case kMsgMailTakeItem: OnTakeItemResult(in); break;
    case kMsgMailCost: OnShippingCost(in); break;
    case kMsgMailSend: OnSendResult(in); break;
    default: break;  // 3003 and 3006 are never answered; 3009 is the UI's
    }
}

// Reads the version, and if it is known the limits and options in wire order. The outer status
// change closes last, so its event comes after a waiting mailbox has been requested.
void MailMgr::OnMailStatus(PacketBuffer& in) {
    Change status(this, kMailEventStatus);
    const int32_t version = in.ReadUInt8();
    if (VersionOk(version)) {
        mailVersion_ = version;
        maxRecipients_ = in.ReadUInt8();
        maxSubjectSize_ = in.ReadUInt8();
        maxBodySize_ = in.ReadUInt16();
        reservedValue_ = in.ReadUInt8();
        optionBits_ = in.ReadUInt8();
        refreshPeriod_ = static_cast<float>(in.ReadUInt8());
        // The mailbox was asked for before the version was known. mailVersion_ is set by now, so
        // OpenMailbox sends the request instead of noting it again.
        if (openPending_) {
            openPending_ = 0;
            Change change(this, kMailEventMailbox);
            OpenMailbox(pendingMailbox_);
        }
        return;
    }
    // Any other version turns mail off: OpenMailbox returns at once while systemDown_ is set, and
    // version 0 makes ValidateMessage refuse to send.
    mailVersion_ = 0;
    systemDown_ = 1;
    Change change(this, kMailEventMailbox);
    state_ = kMailSystemDown;
}

// One list can take several messages with the same number. Each adds to the mailbox, and a zero id
// followed by a result ends the list.
void MailMgr::OnMailboxList(PacketBuffer& in) {
    if (!VersionOk(mailVersion_))
        return;
    // Drops parts of a list that timed out, was finished or was replaced by a newer request.
    const uint8_t number = in.ReadUInt8();
    if (currentRequest_ == 0 || number != currentRequest_)
        return;
    // Restarted by each part, so the refresh period counts from the last one received.
    if (refreshHold_)
        refreshHold_->Restart();
    else
        refreshHold_ = new MgrTimer(this, MgrTimer::kHold, refreshPeriod_);
    // A first answer with nothing after the number is an empty mailbox. Once parts have arrived,
    // an empty one does not end the list.
    if (state_ == kMailboxRequested && in.BytesLeft() <= 0) {
        Change change(this, kMailEventMailbox);
        state_ = kMailboxComplete;
        currentRequest_ = 0;
        ReleaseListTimeout();
        return;
    }
    Change change(this, kMailEventMailbox);
    // Progress was made, so the wait for the next part starts afresh.
    if (listTimeout_)
        listTimeout_->Restart();
    state_ = kMailboxReceiving;
    const bool expiries = mail_detail::DataVersion() >= 25;
    bool ended = false;
    while (in.BytesLeft() > 0) {
        const uint64_t id = ReadId(in);
        if (id == 0) {
            ended = true;
            break;
        }
        MailMessage* m = new MailMessage;
        m->id = id;
        m->ApplyWireFlags(in.ReadUInt16(), mailVersion_);
        char name[128];
        ReadName(in, name, 127);
        // Only the display gets the substitute. The ignore test below uses the name as received,
        // so a missing sender is not looked up as "(unknown)".
        m->SetSenderName(*name ? name : "(unknown)");
        // The copy belongs to this function and comes from the C heap, hence std::free.
        char* subject = in.ReadStringCopy();
        m->SetSubject(subject);
        std::free(subject);
        m->sentTime = in.ReadDouble();
        if (expiries)
            m->expiryTime = in.ReadDouble();
        // A message listed again (a list part sent twice) replaces its entry instead of standing beside it.
        const auto listed = std::find_if(mailbox_.begin(), mailbox_.end(), [id](MailMessage* e) { return e->id == id; });
        // The old entry's reference is released and the new message takes its place, so the
        // position in the list stays the same.
        if (listed != mailbox_.end()) {
            MailMessage* old = std::exchange(*listed, m);
            old->Release();
        } else {
            mailbox_.push_back(m);
        }
        // Comes after the insertion because DeleteMessage acts only on listed messages. It also
        // asks the server to delete, and m may be gone afterwards, so nothing may use it later in
        // the loop.
        if (IsIgnored(name))
            DeleteMessage(m);
    }
    if (!ended)
        return;  // the list goes on in a further 3001 with this number
    // A missing result byte counts as 0, which means complete, as does a value past the table such
    // as 4.
    const int result = in.BytesLeft() > 0 ? in.ReadUInt8() : 0;
    state_ = result >= 0 && result < int(std::size(kListResults)) ? kListResults[result] : kMailboxComplete;
    // The list is whole: later answers with this number are stale.
    currentRequest_ = 0;
    ReleaseListTimeout();
}

// The layout depends on the mail version. Version 1 always sends the uid first and the stack count
// last; version 2 sends name and template data, and the rest only with kMailItemDetails. Reading a
// field that was not sent would misplace the body that follows.
void MailMgr::ReadItemBlock(PacketBuffer& in, MailMessage* m) const {
    const int dv = mail_detail::DataVersion();
    if (mailVersion_ == 1) {
        m->item = ReadUid(in);
        ReadName(in, m->itemName, 63);
        m->itemBaseId = in.ReadInt32();
        m->itemTemplate = in.ReadInt32();
        m->stackCount = in.ReadUInt16();
        return;
    }
    ReadName(in, m->itemName, 63);
    m->itemBaseId = in.ReadInt32();
    m->itemTemplate = in.ReadInt32();
    if (!m->Has(kMailItemDetails))
        return;
    m->item = ReadUid(in);
    m->stackCount = in.ReadUInt16();
    m->itemByteA = in.ReadUInt8();
    m->itemByteB = in.ReadUInt8();
    // Each later data version adds fields at the end: 28 brings the 16-bit value but no owner or
    // colour.
    if (dv >= 26)
        m->itemValue16 = in.ReadUInt16();
    if (dv >= 31) {
        m->itemOwner = ReadUid(in);
        // Keeps the low 24 bits and drops the top byte.
        m->itemColour = in.ReadInt32() & 0xFFFFFF;
    }
}

// A body can come in several messages. The first carries flags, sender, money, item and length;
// later ones hold only text after the id. Whether the body buffer exists tells them apart.
void MailMgr::OnMessageBody(PacketBuffer& in) {
    if (!VersionOk(mailVersion_))
        return;
    MailMessage* m = FindMessage(ReadId(in));
    if (!m || m->IsBodyComplete())
        return;
    m->AddRef();  // a listener may delete it from the mailbox during the events
    if (!m->HasBodyBuffer()) {
        // Applied before the tests below, which use these flags to decide what is on the wire.
        m->ApplyWireFlags(in.ReadUInt16(), mailVersion_);
        m->sender = ReadUid(in);
        if (m->Has(kMailHasCredits)) {
            m->credits = in.ReadInt32();
        } else if (m->Has(kMailHasCOD)) {
            // The price travels negated, as WriteMessageHeader sends it: -500 is read as 500.
            // Negating INT32_MIN would overflow, so it becomes INT32_MAX.
            const int32_t negated = in.ReadInt32();
            m->codPrice = negated == INT32_MIN ? INT32_MAX : -negated;
        }
        if (m->Has(kMailHasItem))
            ReadItemBlock(in, m);
        m->BeginBody(in.ReadUInt16());
    }
    if (in.BytesLeft() > 0) {
        char* text = in.ReadStringCopy();
        m->AppendBody(text);
        std::free(text);
    }
    // Reached only with the last part. The body event goes out first, while the message still
    // counts as unread; the mailbox event follows only if the read flag is new.
    if (m->IsBodyComplete()) {
        Broadcast(MailEvent{kMailEventBody, m});
        if (!m->Has(kMailRead)) {
            Change change(this, kMailEventMailbox);
            m->flags |= kMailRead;
        }
    }
    m->Release();
}

void MailMgr::OnTakeCreditsResult(PacketBuffer& in) {
    if (!VersionOk(mailVersion_))
        return;
    MailMessage* m = FindMessage(ReadId(in));
    if (!m)
        return;
    const uint8_t result = in.ReadUInt8();
    // The box opens after the inner block ends, so listeners already have the new state when it
    // appears.
    bool limitBox = false;
    {
        Change change(this, kMailEventMailbox);
        // Result 1 is kept out of the table path because it shows the box as well, like any value
        // above 3.
        if (result < std::size(kCreditsResults) && result != 1) {
            m->creditsState = kCreditsResults[result].state;
            m->flags |= kCreditsResults[result].flags;
        } else {
            m->creditsState = kMailTakeFailed;
            limitBox = true;
        }
    }
    if (limitBox)
        ConfirmDialog(MB_OK, nullptr, "Mail", kCreditsLimitText, nullptr, 0);
}

// Result 6 gives kMailTakeOverStack and sets no flag, so the item stays untaken. Result 0 on a COD
// message marks both the item as taken and the money as done.
void MailMgr::OnTakeItemResult(PacketBuffer& in) {
    if (!VersionOk(mailVersion_))
        return;
    MailMessage* m = FindMessage(ReadId(in));
    if (!m)
        return;
    const uint8_t result = in.ReadUInt8();
    Change change(this, kMailEventMailbox);
    const TakeResult r = result < std::size(kItemResults) ? kItemResults[result] : TakeResult{kMailTakeFailed, 0};
    m->itemState = r.state;
    m->flags |= r.flags;
    if ((r.flags & kMailItemTaken) && m->Has(kMailHasCOD))
        m->flags |= kMailMoneyDone;
}

// No entry means the request timed out or was dropped, and the answer is ignored. The number ties
// the cost to the right message when several requests run at once.
void MailMgr::OnShippingCost(PacketBuffer& in) {
    const uint8_t number = in.ReadUInt8();
    const int at = FindRequest(costRequests_, number);
    if (at < 0)
        return;
    const int32_t cost = in.ReadInt32();
    Change change(this, kMailEventStatus);
    MailMessage* m = costRequests_[size_t(at)].message;
    m->flags |= kMailCostKnown;
    m->shippingCost = cost;
    // Clears an error left by an earlier attempt.
    m->sendStatus = kMailSendNone;
    RemoveRequest(costRequests_, size_t(at));
}

// Takes the entry from the number, applies the result to the message and ends the request. The
// entry goes last because its timer may hold the last reference to the message.
void MailMgr::OnSendResult(PacketBuffer& in) {
    const uint8_t number = in.ReadUInt8();
    const int at = FindRequest(sendRequests_, number);
    if (at < 0)
        return;
    const uint8_t result = in.ReadUInt8();
    Change status(this, kMailEventStatus);
    MailMessage* m = sendRequests_[size_t(at)].message;
    if (result == 0) {
        for (const MailRecipient& r : m->recipients)
            AddRecentRecipient(r.name);
        // A reply or forward also marks the message it came from, if that is still in the mailbox.
        // The mailbox event is sent only when the mark is new.
        const uint32_t mark = m->Has(kMailIsReply) ? uint32_t(kMailReplied) : m->Has(kMailIsForward) ? uint32_t(kMailForwarded) : 0u;
        MailMessage* source = mark ? FindMessage(m->sourceId) : nullptr;
        if (source && !source->Has(mark)) {
            Change change(this, kMailEventMailbox);
            source->flags |= mark;
        }
    } else if (result == 5) {
        // Indexes until a negative byte or the end; those outside the recipient list are ignored.
        while (in.BytesLeft() > 0) {
            const int8_t index = in.ReadInt8();
            if (index < 0)
                break;
            m->MarkRecipientInvalid(index);
        }
    }
    // Values past the table, such as 8, count as a general error.
    m->sendStatus = result < std::size(kSendResults) ? kSendResults[result] : kMailSendError;
    RemoveRequest(sendRequests_, size_t(at));
}

// ---- Deletion question ---------------------------------------------------------------------------------------------

std::string MailDeletionQuestion(const MailMessage* m, bool* demandsWord) {
    // Falls back to a fixed word when the string resource is missing or empty.
    const char* currency = UiShellCall::StringResource(2);
    if (!currency || !*currency)
        currency = "chips";
    char text[512];
    bool word = false;
    const bool credits = m->UntakenCredits(), item = m->UntakenItem();
    if (credits && item) {
        std::snprintf(text, sizeof text,
                      "This message has %s and an item, are you sure you want to delete it?\nYou must type "
                      "\"DELETE\" below to accept!",
                      currency);
        word = true;
    } else if (credits) {
        std::snprintf(text, sizeof text, "This message has %s, are you sure you want to delete it?", currency);
    } else if (!item) {
        std::snprintf(text, sizeof text, "Are you sure you want to delete this message?");
    } else if (!m->UnpaidCOD()) {
        std::snprintf(text, sizeof text,
                      "This message has an item, are you sure you want to delete it?\nYou must type \"DELETE\" below "
                      "to accept!");
        word = true;
    } else {
        std::snprintf(text, sizeof text,
                      "This message has a COD item, are you sure you want to reject it?\nThe item will be returned "
                      "to the sender.");
    }
    if (demandsWord)
        *demandsWord = word;
    return text;
}

namespace {
// Looks the message up again by id, since the mailbox may have been refreshed while the dialog was
// open. If the message is gone, nothing happens.
void OnDeletionAnswer(void*, Glyph*, uint32_t result, intptr_t value) {
    if (result == MB_YES && MailMgr::Exists())
        MailMgr::Instance()->DeleteMessage(static_cast<uint64_t>(value));
}
}  // namespace

void ConfirmMailDeletion(const MailMessage* message) {
    if (!message)
        return;
    bool word = false;
    const std::string text = MailDeletionQuestion(message, &word);
    // Static, so its address stays valid after this function returns and is the same for every
    // question.
    static int anchor;
    const ConfirmBinding binding{&anchor, OnDeletionAnswer};
    // The id travels as the dialog's value: nothing is kept that would need freeing.
    ConfirmDialog(MB_YES | MB_NO, word ? "delete" : nullptr, "Deletion Confirmation", text.c_str(), &binding,
                  static_cast<intptr_t>(message->id));
}
