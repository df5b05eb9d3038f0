// The mail manager: the mail system's limits, the list of the mailbox in use, the shipping-cost and send requests
// waiting for their answers, the names written to lately, and the events that tell the mail windows and the vitals
// window's mail button about every change. One mail message record, received or being written. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "game/entities/uid.h"
#include "net/mail_readers.h"

class PacketBuffer;
class FrameTimer;
struct ItemRecord;

// ---- The state of the mailbox list ------------------------------------------------------------------------------
enum MailboxState : int32_t {
    kMailSystemDown = 0,
    kMailboxIdle = 1,
    kMailboxNotConnected = 2,
    kMailboxRequested = 3,
    kMailboxReceiving = 4,
    kMailboxComplete = 5,
    kMailboxInvalid = 6,
    kMailboxTooFar = 7,
    kMailboxError = 8,
};

// ---- The flags word of a message ----------------------------------------------------------------------------------
enum MailFlags : uint32_t {
    kMailRead = 0x1,
    kMailHasCredits = 0x2,
    kMailHasCOD = 0x4,
    kMailHasItem = 0x8,
    kMailItemDetails = 0x10,
    kMailServerBit4 = 0x20,
    kMailCanReply = 0x40,
    kMailBodyRequested = 0x80,
    kMailNameTooLong = 0x100,
    kMailMoneyDone = 0x200,
    kMailItemTaken = 0x400,
    kMailIsReply = 0x800,
    kMailIsForward = 0x1000,
    kMailReplied = 0x2000,
    kMailForwarded = 0x4000,
    kMailCostKnown = 0x8000,
};

// Progress of taking the credits or the item of a received message.
enum MailTakeState : int32_t {
    kMailTakeNone = 0,
    kMailTakeRequested = 1,
    kMailTakeDone = 2,
    kMailTakeFailed = 3,
    kMailTakeNothing = 4,
    kMailTakeTooFarOrNoMoney = 5,  // credits: too far; item: not enough money for the COD price
    kMailTakePackFull = 6,
    kMailTakeOverWeight = 7,
    kMailTakeOverStack = 8,
    kMailTakeTooFar = 9,
};

// Progress of sending a message being written.
enum MailSendStatus : int32_t {
    kMailSendNone = 0,
    kMailSendInvalidNames = 3,
    kMailSendNoItem = 4,
    kMailSendNoMoney = 5,
    kMailSendQuota = 6,
    kMailSendError = 7,
    kMailSendItemRefused = 8,
    kMailSendTooFar = 9,
    kMailSent = 10,
};

// Message numbers of the mail family.
enum : int {
    kMsgMailStatus = 3000,
    kMsgMailList = 3001,
    kMsgMailBody = 3002,
    kMsgMailTakeCredits = 3004,
    kMsgMailTakeItem = 3005,
    kMsgMailDelete = 3006,
    kMsgMailCost = 3007,
    kMsgMailSend = 3008,
    kMsgMailNotice = 3009,
};

struct MailRecipient {
    char name[128] = {};
    UID uid;
    uint8_t invalid = 0;
};

// One mail message, reference-counted: made with one reference; the last Release deletes it.
class MailMessage {
public:
    MailMessage();
    MailMessage(const MailMessage&) = delete;
    MailMessage& operator=(const MailMessage&) = delete;

    void AddRef() { ++refCount; }
    void Release();

    void SetSenderName(const char* name);
    // Keeps nothing for an absent, empty or too long (1024 characters and more) subject; finds the display start.
    void SetSubject(const char* text);
    const char* Subject() const { return subject.empty() ? "" : subject.c_str(); }
    // The subject after leading blanks and the reply and forward prefixes.
    const char* DisplaySubject() const { return Subject() + displayStart; }
    bool HasSubject() const { return subjectSize != 0; }

    void BeginBody(int32_t length);
    void AppendBody(const char* text);
    void SetBody(const char* text);
    bool IsBodyComplete() const { return !body.empty() && bodyReceived == bodyLength; }
    bool HasBodyBuffer() const { return !body.empty(); }
    const char* Body() const { return body.empty() ? "" : body.data(); }

    void AddRecipient(const char* name, const UID& uid);
    void ClearRecipients();
    void MarkRecipientInvalid(int32_t index);
    void ClearInvalidMarks();
    void SetReplyTo(uint64_t sourceId);
    void SetForwardOf(uint64_t sourceId);
    void SetItem(const ItemRecord* record);
    void SetCredits(int32_t amount);
    void SetCOD(int32_t price, uint8_t days);
    // "%d %s%s ago" (with ", expires in ..." when asked and the server announces expiries), cut to size.
    void FormatAge(char* buffer, size_t size, bool withExpiry) const;
    // "expired", or "%d %s%s" after "Expires in " when asked.
    void FormatExpiry(char* buffer, size_t size, bool prefix) const;
    void ApplyWireFlags(uint16_t wire, int32_t mailVersion);

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
    // Credits still to take, an item still to take, a COD price still to pay.
    bool UntakenCredits() const { return Has(kMailHasCredits) && !Has(kMailMoneyDone); }
    bool UntakenItem() const { return Has(kMailHasItem) && !Has(kMailItemTaken); }
    bool UnpaidCOD() const { return Has(kMailHasCOD) && !Has(kMailMoneyDone); }

    int32_t refCount = 1;
    uint32_t flags = 0;
    uint64_t id = 0;
    char senderName[128] = {};
    UID sender;
    std::vector<MailRecipient> recipients;
    uint64_t sourceId = 0;
    std::string subject;
    int32_t subjectSize = 0;
    int32_t displayStart = 0;
    int32_t prefixLength = 0;
    int32_t bodyLength = 0;
    int32_t bodyBufferSize = 0;
    int32_t bodyReceived = 0;
    std::vector<char> body;
    double sentTime = 0;
    double expiryTime = 0;
    int32_t credits = 0;
    int32_t codPrice = 0;
    uint32_t outgoingItem = 0;
    uint8_t codDays = 7;
    UID item;
    char itemName[128] = {};
    int32_t itemBaseId = 0;
    int32_t itemTemplate = 0;
    int32_t stackCount = 0;
    int32_t itemByteA = 0;
    int32_t itemByteB = 0;
    uint16_t itemValue16 = 0;
    UID itemOwner;
    int32_t itemColour = 0;
    int32_t shippingCost = 0;
    int32_t invalidCount = 0;
    int32_t creditsState = kMailTakeNone;
    int32_t itemState = kMailTakeNone;
    int32_t sendStatus = kMailSendNone;

private:
    ~MailMessage() = default;
};

// A mail event: 0 the mailbox changed, 1 the status changed, 2 a message's body is complete (with the message).
enum MailEventKind : int32_t { kMailEventMailbox = 0, kMailEventStatus = 1, kMailEventBody = 2 };
struct MailEvent {
    int32_t kind = 0;
    MailMessage* message = nullptr;
};

// Receives the mail events. Joins the process-wide listener set (ordered by address) when built and leaves it when
// destroyed; true from OnMailEvent stops the broadcast.
class MailListener {
public:
    MailListener();
    virtual ~MailListener();
    MailListener(const MailListener&) = delete;
    MailListener& operator=(const MailListener&) = delete;
    virtual bool OnMailEvent(const MailEvent& event) = 0;
};

// What the manager reads of the world. A null entry reads the program's own source: the network manager's game
// connection (when open) and data version, the game clock's synchronised time, the UI manager's friend and ignore
// lists; tests and the fuzz target set their own.
struct MailMgrServices {
    PacketBuffer* (*connection)() = nullptr;
    int (*serverDataVersion)() = nullptr;
    double (*syncedTime)() = nullptr;
    bool (*isIgnored)(const char* name) = nullptr;
    bool (*isFriend)(const char* name) = nullptr;
};
void SetMailMgrServices(const MailMgrServices& services);

// The validation codes of SendMessage.
enum MailValidation : int {
    kMailValid = 0,
    kMailNoRecipient = 1,
    kMailRecipientTooLong = 2,
    kMailTooManyRecipients = 3,
    kMailSubjectTooLong = 4,
    kMailBodyTooLong = 5,
    kMailCODWithoutItem = 6,
    kMailNotConnected = 7,
    kMailSendingOff = 8,
};

class MailMgr : public velmora::Singleton<MailMgr>, public IMailManager {
public:
    static MailMgr* CreateInstance() { return new MailMgr; }
    // Sends the status request (3000) when the game connection is open.
    MailMgr();
    ~MailMgr() override;

    // ---- Requests ----
    void OpenMailbox(const UID& mailbox);
    void RequestBody(MailMessage* message);
    void RequestBody(int32_t index);
    void RequestBody(uint64_t id);
    void TakeCredits(MailMessage* message);
    void TakeCredits(int32_t index);
    void TakeCredits(uint64_t id);
    void TakeItem(MailMessage* message);
    void TakeItem(int32_t index);
    void TakeItem(uint64_t id);
    void DeleteMessage(MailMessage* message);
    void DeleteMessage(int32_t index);
    void DeleteMessage(uint64_t id);
    void RequestShippingCost(MailMessage* message);
    int SendMessage(MailMessage* message);
    int ValidateMessage(const MailMessage* message) const;

    // The character leaves the world: its mailbox, list request, refresh hold, pending cost and send requests and
    // recent recipients go, so the next character starts with none of them. The server's mail version and limits
    // stay.
    void LeaveWorld();

    // ---- The mailbox ----
    MailMessage* FindMessage(uint64_t id) const;
    bool ContainsMessage(const MailMessage* message) const;
    MailMessage* GetMessageAt(int32_t index) const;
    int32_t MessageCount() const { return static_cast<int32_t>(mailbox_.size()); }
    // The listed record with the message's id, its reference moved from the given one; else the given record.
    MailMessage* ResolveMessage(MailMessage* message);

    int32_t MailVersion() const { return mailVersion_; }
    bool SystemDown() const { return systemDown_ != 0; }
    int32_t MaxRecipients() const { return maxRecipients_; }
    int32_t MaxSubjectSize() const { return maxSubjectSize_; }
    int32_t MaxBodySize() const { return maxBodySize_; }
    int32_t OptionBits() const { return optionBits_; }
    bool SendingAllowed() const { return (optionBits_ & 4) != 0; }
    float RefreshPeriod() const { return refreshPeriod_; }
    MailboxState State() const { return state_; }
    uint8_t CurrentRequest() const { return currentRequest_; }
    uint8_t RequestCounter() const { return requestCounter_; }
    bool OpenPending() const { return openPending_ != 0; }
    const UID& LastMailbox() const { return lastMailbox_; }
    bool RefreshHeld() const { return refreshHold_ != nullptr; }
    bool ListOutstanding() const { return listTimeout_ != nullptr; }
    size_t PendingCostRequests() const { return costRequests_.size(); }
    size_t PendingSendRequests() const { return sendRequests_.size(); }
    const std::vector<std::string>& RecentRecipients() const { return recent_; }
    void AddRecentRecipient(const char* name);

    // ---- Messages 3000-3008 ----
    void OnMessage3000(Connection* connection) override;
    void OnMessage3001(Connection* connection) override;
    void OnMessage3002(Connection* connection) override;
    void OnMessage3004(Connection* connection) override;
    void OnMessage3005(Connection* connection) override;
    void OnMessage3007(Connection* connection) override;
    void OnMessage3008(Connection* connection) override;
    void OnMailStatus(PacketBuffer& in);
    void OnMailboxList(PacketBuffer& in);
    void OnMessageBody(PacketBuffer& in);
    void OnTakeCreditsResult(PacketBuffer& in);
    void OnTakeItemResult(PacketBuffer& in);
    void OnShippingCost(PacketBuffer& in);
    void OnSendResult(PacketBuffer& in);
    // One received message of the family by number (3003, 3006 and others are ignored; 3009 is the UI's).
    void Dispatch(int id, PacketBuffer& in);

    // ---- Events ----
    static void Broadcast(const MailEvent& event);

    // ---- Timers (called by the manager's frame timers) ----
    void OnListTimeout();
    void OnRefreshHoldOver();
    void OnRequestTimeout(uint8_t number, bool send);

    // The message header of 3007 and 3008 (the reply and forward bits only in 3008); false when it did not fit.
    bool WriteMessageHeader(PacketBuffer* out, const MailMessage* message, bool withSourceBits, size_t* written) const;

    // The depth counters: one event of the kind when the outermost change ends.
    class Change {
    public:
        Change(MailMgr* mgr, int kind) : mgr_(mgr), kind_(kind) { ++mgr_->depth_[kind_]; }
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        MailMgr* mgr_;
        int kind_;
    };

private:
    friend class MailMgrTestAccess;
    struct PendingRequest {
        uint8_t number = 0;
        FrameTimer* timer = nullptr;  // holds the message's reference
        MailMessage* message = nullptr;
    };
    uint8_t NextRequestNumber();
    PacketBuffer* Begin(int id) const;
    void ClearMailbox();
    // Everything the manager holds a reference to: the mailbox, the timers and the pending requests.
    void ReleaseHeld();
    void ReleaseListTimeout();
    void RemoveRequest(std::vector<PendingRequest>& list, size_t index);
    int FindRequest(const std::vector<PendingRequest>& list, uint8_t number) const;
    void ReadItemBlock(PacketBuffer& in, MailMessage* m) const;

    int32_t mailVersion_ = 0;
    uint8_t systemDown_ = 0;
    int32_t maxRecipients_ = 0;
    int32_t maxSubjectSize_ = 0;
    int32_t maxBodySize_ = 0;
    int32_t reservedValue_ = 0;
    int32_t optionBits_ = 0;
    float refreshPeriod_ = 0;
    uint8_t requestCounter_ = 1;
    std::vector<MailMessage*> mailbox_;
    std::vector<PendingRequest> costRequests_;
    std::vector<PendingRequest> sendRequests_;
    std::vector<std::string> recent_;
    MailboxState state_ = kMailboxIdle;
    uint8_t currentRequest_ = 0;
    uint8_t openPending_ = 0;
    UID pendingMailbox_;
    UID lastMailbox_;
    FrameTimer* listTimeout_ = nullptr;
    FrameTimer* refreshHold_ = nullptr;
    int depth_[2] = {};
};

// Asks before deleting a message that still holds credits or an item; Yes deletes it when it is still listed.
void ConfirmMailDeletion(const MailMessage* message);
// The question ConfirmMailDeletion asks, and whether the typed word is demanded.
std::string MailDeletionQuestion(const MailMessage* message, bool* demandsWord);
