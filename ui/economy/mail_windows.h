// The mail windows: the inbox with its message list and tool bar, a read window per opened message, and the write
// window that composes, quotes the shipping cost of and sends one message. Each follows the mail manager's events.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/windows/game_window.h"
#include "ui/economy/mail_mgr.h"

class FrameTimer;
class InventorySlot;
class MoneyDisplay;
struct ItemRecord;
struct WindowPlacement;

// ---- Texts the windows show (shared with the tests) ----
// The inbox's status line for the mailbox state and count.
std::string MailboxStateText(MailboxState state, int32_t count);
// The To text's names: skips blanks, commas and semicolons; a name runs to a comma, semicolon or line end; reading
// stops at the first line break. Each name is added with the null UID.
void ParseRecipients(const char* text, MailMessage* message);
// The subject of a reply (mode 0) or forward (mode 1): "RE:" or "FW:" before the source subject unless it starts
// with that prefix in any letter case.
std::string QuotedSubject(const char* subject, int mode);
// The write window's text for a send-status event (empty for none) and for a SendMessage code.
std::string SendStatusText(const MailMessage* message);
std::string SendCodeText(int code, int32_t maxRecipients);
// The read window's money line: the texts before and after the amount, which a money display shows between them
// (all empty for a message with neither credits nor a COD price).
struct MoneyLineParts {
    std::string before, after;
    uint32_t amount = 0;
};
MoneyLineParts MoneyLineText(const MailMessage* message);
// The read window's item line.
std::string ItemLineText(const MailMessage* message);

class MailWriteWnd;

class MailInboxWnd : public GameWindow, public MailListener {
public:
    enum : int32_t {
        kRead = 1, kWrite = 2, kReply = 3, kForward = 4, kDelete = 5, kCheck = 6, kList = 8, kStatusBar = 9,
        kWindowId = 0x4D41,
    };
    MailInboxWnd();
    ~MailInboxWnd() override;
    bool Build(Glyph* parent, const WindowPlacement* placement);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool CanJoinTabGroup() override { return true; }
    int32_t GetTabGroupKind() override { return 2; }
    bool OnMailEvent(const MailEvent& event) override;

    void FillList();
    void ClearList();
    void SetSendingAllowed(bool allowed);
    MailMessage* GetMessageAt(int32_t row) const;
    MailMessage* GetSelectedMessage() const;
    MailMessage* GetPreviousMessage(int32_t row) const { return row < 0 ? nullptr : GetMessageAt(row - 1); }
    MailMessage* GetNextMessage(int32_t row) const { return row < 0 ? nullptr : GetMessageAt(row + 1); }
    int32_t RowOf(const MailMessage* message) const;
    const char* StatusText() const;
    Glyph* Button(int32_t id) const;
    Glyph* List() const { return list_; }
    MailWriteWnd* KeptWriteWindow() const { return write_; }
    // The inbox of the program, when made.
    static MailInboxWnd* Current();
    // The sending-allowed value the tool bars were last laid out for (one for the program).
    static void ResetSendingLayout();

    // The click actions (tool buttons and a double click on a row).
    void ReadSelected();
    void Write(int mode);
    void DeleteSelected();

private:
    void Layout();
    void OnSelection();
    static int32_t CompareRows(Glyph* listbox, Glyph* a, Glyph* b, void* data, int32_t column);

    MailWriteWnd* write_ = nullptr;
    Glyph* buttons_[7] = {};
    Glyph* list_ = nullptr;
    Glyph* statusBar_ = nullptr;
    Glyph* status_ = nullptr;
    int32_t toolHeight_ = 20;
    uint64_t selectedId_ = 0;
    bool expiries_ = false;
};

class MailReadWnd : public GameWindow, public MailListener {
public:
    enum : int32_t {
        kReply = 1, kForward = 2, kDelete = 3, kTakeCash = 4, kTakeItem = 5, kFrom = 6, kSubject = 7, kReceived = 8,
        kMoney = 9, kMoneyAfter = 10, kMoneyAmount = 11, kItem = 12, kItemStatus = 14, kBody = 15, kStatusBar = 16,
        kPrevious = 18, kNext = 19,
        kWindowId = 0x4D52,
    };
    // Takes a reference on the message; builds the frame and, once the body is there, the content.
    MailReadWnd(Glyph* parent, MailMessage* message, int32_t row);
    ~MailReadWnd() override;
    bool Built() const { return glyph != nullptr; }

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool CanJoinTabGroup() override { return true; }
    int32_t GetTabGroupKind() override { return 2; }
    void Close() override;
    bool OnMailEvent(const MailEvent& event) override;

    void BuildContent();
    void UpdateMoneyLine();
    void UpdateItemLine();
    MailMessage* Message() const { return message_; }
    const char* StatusText() const;
    Glyph* Control(int32_t id) const;
    // The money line's amount (null: no credits nor COD price).
    MoneyDisplay* MoneyAmount() const { return money_.get(); }
    // The attached item's slot (null: no item, or no slot could be made).
    InventorySlot* ItemSlotOf() const { return itemSlot_; }
    // Closes at the next frame.
    void CloseSoon();
    void OnCloseTimer();

private:
    void Layout();
    void SetStatus(const char* text);
    static void OnBuyAnswer(void* object, Glyph* box, uint32_t result, intptr_t value);

    MailMessage* message_ = nullptr;
    int32_t row_ = -1;
    bool contentBuilt_ = false;
    bool deletionPending_ = false;
    bool deletedShown_ = false;
    Glyph* status_ = nullptr;
    Glyph* statusBar_ = nullptr;
    Glyph* body_ = nullptr;
    Glyph* moneyLine_ = nullptr;
    Glyph* moneyAfter_ = nullptr;          // the money line's text after the amount
    std::unique_ptr<MoneyDisplay> money_;  // the amount, between the two texts
    Glyph* itemLine_ = nullptr;
    Glyph* itemStatus_ = nullptr;
    InventorySlot* itemSlot_ = nullptr;
    Glyph* buttons_[20] = {};
    FrameTimer* closeTimer_ = nullptr;
};

class MailWriteWnd : public GameWindow, public MailListener {
public:
    enum Mode : int32_t { kModeReply = 0, kModeForward = 1, kModeNew = 2 };
    enum : int32_t {
        kSend = 1, kToLabel = 2, kTo = 3, kSubjectLabel = 4, kSubject = 5, kBody = 6, kMoneyMode = 8, kItemSlot = 9,
        kRemoveItem = 10, kStatusBar = 11, kCostLabel = 13, kToList = 14, kDays = 15, kWindowId = 0x4D57,
    };
    enum MoneyMode : int32_t { kMoneyNone = 0, kMoneyChips = 1, kMoneyCOD = 2 };
    // With a source and mode 0 or 1 the new message answers or forwards it; standalone windows delete themselves
    // when closed.
    MailWriteWnd(Glyph* parent, MailMessage* source, Mode mode, bool standalone);
    ~MailWriteWnd() override;
    bool Built() const { return glyph != nullptr; }

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool WantsKey(Glyph* focus, int32_t virtualKey, bool* forTextField) override;
    bool CanJoinTabGroup() override { return true; }
    int32_t GetTabGroupKind() override { return 2; }
    void Close() override;
    bool OnMailEvent(const MailEvent& event) override;

    void SetupReply(MailMessage* source);
    void SetupForward(MailMessage* source);
    Glyph* BuildForm();
    Glyph* FillFromSource();
    void AttachItem(const ItemRecord& record, int32_t packSlot);
    void DetachItem();
    void ScheduleCostQuote();
    void CollectForm();
    void Send();
    void Reset();
    // The To box's drop-down: friends, recent recipients and the guild's members; a picked row's name.
    void FillRecipientList();
    void PickRecipient(int32_t row);
    void LockForm();
    void UnlockForm();

    // Form access (tests and the program's wiring).
    void SetToText(const char* text);
    void SetSubjectText(const char* text);
    void SetBodyText(const char* text);
    void SetMoney(MoneyMode mode, uint32_t amount);
    const char* StatusText() const;
    Glyph* Control(int32_t id) const;
    MailMessage* Message() const { return message_; }
    bool Locked() const { return sending_; }
    bool FormBuilt() const { return formBuilt_; }
    uint32_t ShownShippingCost() const;
    MoneyDisplay* MoneyEntry() const { return money_.get(); }

    void OnQuoteTimer();
    void OnCloseTimer();

private:
    void Layout();
    void SetStatus(const char* text);
    int32_t SelectedMoneyMode() const;
    // The money entry and the COD days follow the money mode; a quote is scheduled.
    void ShowMoneyMode(int32_t mode);
    void StartSend();
    static void OnCodAnswer(void* object, Glyph* box, uint32_t result, intptr_t value);

    MailMessage* message_ = nullptr;
    MailMessage* source_ = nullptr;  // no reference: forgotten once used
    Mode mode_ = kModeNew;
    bool standalone_ = true;
    bool formBuilt_ = false;
    bool sendWhenConnected_ = false;
    bool recipientsChanged_ = false, subjectChanged_ = false, bodyChanged_ = false;
    bool sending_ = false;
    int32_t packSlot_ = -1;
    Glyph* controls_[16] = {};
    Glyph* status_ = nullptr;
    Glyph* statusBar_ = nullptr;
    Glyph* toEdit_ = nullptr;
    Glyph* toList_ = nullptr;
    Glyph* subjectEdit_ = nullptr;
    Glyph* bodyEdit_ = nullptr;
    Glyph* expiresLabel_ = nullptr;
    Glyph* daysLabel_ = nullptr;
    std::unique_ptr<MoneyDisplay> money_;
    std::unique_ptr<MoneyDisplay> cost_;
    InventorySlot* slot_ = nullptr;
    FrameTimer* quoteTimer_ = nullptr;
    FrameTimer* closeTimer_ = nullptr;
};

// What the mail windows ask of the world. Null entries: no player name, no money (0), no pack item, no friends.
struct MailWindowLinkTable {
    const char* (*playerName)() = nullptr;
    uint32_t (*playerChips)() = nullptr;
    // The item in a pack slot (null: empty), and whether the slot is locked; greys or enables it.
    const ItemRecord* (*packSlotItem)(int32_t slot) = nullptr;
    void (*setPackSlotEnabled)(int32_t slot, bool enabled) = nullptr;
    // The player's flags word (0x400 lets any item be mailed).
    uint32_t (*playerFlags)() = nullptr;
    // Calls add for every name on the player's friend list.
    void (*friendNames)(void* context, void (*add)(void* context, const char* name)) = nullptr;
};
MailWindowLinkTable& MailWindowLinks();

// Opens a read window for the inbox row's message (the vitals window's button and the inbox).
MailReadWnd* OpenMailReadWindow(MailMessage* message, int32_t row);
