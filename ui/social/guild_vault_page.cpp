// The guild vault page: its layout from the bottom up, the money section under the rank's vault rights, deposits and
// withdrawals with their one retry and their result boxes.
#include "ui/social/guild_vault_page.h"

#include <algorithm>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/money_display.h"
#include "ui/social/guild_local.h"
#include "ui/social/guild_window_local.h"

namespace {

using guild_ui::Mgr;

// Keeps the page's controls in step with the guild manager and moves chips in and out of the
// vault. Build creates the controls, Layout places them, and RefreshMoney derives limits and
// enabled states from the player's current rights. Clicks arrive in PageHandler, which finds the
// page through the container's userC, and end in Transfer, which reads the entry, asks the manager
// and acts on the code it returns. A busy code sets a pending flag, and OnGuildEvent runs Transfer
// again on a later idle event.
struct VaultResultRow {
    int code;
    const char* deposit;
    const char* withdraw;
};
// Codes 1 and 2 have no row because Transfer treats 1 as success and 2 as busy; a code without a
// row yields empty text and therefore no message box.
const VaultResultRow kResults[] = {
    {3, "You do not have permission", "You do not have permission"},
    {4, "You are not in a guild", "You are not in a guild"},
    {5, "You do not have that much", "There isn't that much in the vault"},
    {6, "You are too far away", "You are too far away"},
    {7, "There was an error with your request", "There was an error with your request"},
};

// A maximum for an entry, lowering a larger amount to it.
void Bound(MoneyDisplay* entry, uint32_t maximum) {
    if (!entry)
        return;
    entry->ClearMaximum();
    entry->SetMaximum(maximum);
    // With 500 entered and a new maximum of 200 the entry drops to 200; a maximum of 0, used when
    // the right is missing, empties it.
    if (entry->GetAmount() > maximum)
        entry->SetAmount(maximum);
}

// The fallback of 16 lets Layout still centre the balance when the display has no container.
int32_t Height(MoneyDisplay* d) {
    return d && d->Container() ? Glyph::GetHeight(d->Container()) : 16;
}

}  // namespace

GuildVaultPage::GuildVaultPage(VaultWnd* window) : VaultItemList(window, true) {
    capacity = window ? window->guildCapacity : VaultWnd::kCapacity;
}

GuildVaultPage::~GuildVaultPage() {
    // PageHandler reads userC, so clearing it sends later messages to the class handler instead of
    // a destroyed page. The override test leaves userC alone when another handler has taken the
    // container over.
    if (container && Glyph::GetHandlerOverride(container) == PageHandler)
        container->userC = nullptr;
    balance.reset();
    depositEntry.reset();
    withdrawEntry.reset();
}

// The text is kept in a member because the caller gets a bare pointer, which holds only until the
// next call or the page's end.
const char* GuildVaultPage::GetLabel() {
    label_ = guild_detail::Term();
    return label_.c_str();
}

void GuildVaultPage::Build(Glyph* parent, int32_t w, int32_t h) {
    container = parent;
    if (parent) {
        // Stored as a GuildVaultPage pointer, the exact type PageHandler casts back to. The class
        // has two bases, so storing a base pointer could give a different address.
        parent->userC = this;
        Glyph::SetHandlerOverride(parent, PageHandler);
    }
    // The grid's scroll bar comes without arrow buttons (the slot list's grid mode).
    panel.Create(parent, w - 2, h - kGridMargin, capacity);
    BuildBand(parent, w, h);
    balance = std::make_unique<MoneyDisplay>(true, true, parent, 0, 0, -1, 0, 0, false, false);
    depositEntry = std::make_unique<MoneyDisplay>(false, true, parent, 2, 0, -1, 0, 0, false, false);
    withdrawEntry = std::make_unique<MoneyDisplay>(false, true, parent, 2, 0, -1, 0, 0, false, false);
    const std::string deposit = guild_detail::Termed("Deposit", false);
    const std::string withdraw = guild_detail::Termed("Withdraw", false);
    depositButton = CreateControl(parent, ButtonClassId, kButtonWidth, 20, 0, 0, -1, deposit.c_str(), nullptr, nullptr);
    withdrawButton =
        CreateControl(parent, ButtonClassId, kButtonWidth, 20, 0, 0, -1, withdraw.c_str(), nullptr, nullptr);
    // The controls above are created at provisional positions, so this call must follow them;
    // RefreshMoney in turn needs the entries, the buttons and the grid's slots.
    Layout(w, h);
    RefreshCount();
    RefreshMoney();
}

void GuildVaultPage::Layout(int32_t w, int32_t h) {
    LayoutBand(w, h);
    // The balance sits at the bar's right end, vertically centred in it.
    if (balance) {
        const int32_t width = balance->Container() ? Glyph::GetWidth(balance->Container()) : 0;
        // With w 300 and a display 60 wide, x is 236; the lower limit of 0 keeps a display wider
        // than the page from starting left of it.
        balance->Move(std::max(w - width - 4, 0), h - kBandHeight + (kBandHeight - Height(balance.get())) / 2);
    }
    // Both rows are measured from the bottom edge: with h 400 the withdraw row is at 357, the
    // deposit row at 334, and the grid gets a height of 329.
    if (withdrawEntry)
        withdrawEntry->Move(2, h - kWithdrawRow);
    if (depositEntry)
        depositEntry->Move(2, h - kDepositRow);
    if (withdrawButton)
        Glyph::Move(withdrawButton, w - kButtonWidth, h - kWithdrawRow);
    if (depositButton)
        Glyph::Move(depositButton, w - kButtonWidth, h - kDepositRow);
    panel.Layout(w - 2, h - kGridMargin);
}

void GuildVaultPage::Refresh() {
    RefreshCount();
    RefreshMoney();
}

void GuildVaultPage::RefreshMoney() {
    GuildMgr* m = Mgr();
    // Every right below starts from this test, so without a manager or a guild they are all false
    // and the manager pointer is not used again.
    const bool inGuild = m && m->OwnGuildId() != 0;
    const bool take = inGuild && m->CanTakeFromVault();
    const bool add = inGuild && m->CanAddToVault();
    if (panel.list)
        for (InventorySlot* s : panel.list->slots)
            if (s) {
                // Dragging an item out counts as taking from the vault, dropping one in as adding
                // to it.
                s->SetDragEnabled(take);
                s->SetDropEnabled(add);
            }
    Bound(depositEntry.get(), add ? m->Chips() : 0);
    if (depositButton)
        Glyph::Enable(depositButton, add ? 1 : 0);
    uint32_t amount = 0;
    // Only a result of 0 leads to reading the record; otherwise the balance shows 0 until a guild
    // event runs this method again. A negative balance is raised to 0 before the cast, since -1
    // would turn into 4294967295.
    if (inGuild && m->RequestGuildInfo(m->OwnGuildId()) == 0)
        if (const GuildInfo* info = m->GetGuildInfo(m->OwnGuildId()))
            amount = uint32_t(std::max(info->vaultBalance, 0));
    // Without the right to take, the entry is held at 0 although the balance itself is still
    // shown.
    Bound(withdrawEntry.get(), take ? amount : 0);
    if (withdrawButton)
        Glyph::Enable(withdrawButton, take ? 1 : 0);
    if (balance)
        balance->SetAmount(amount);
}

std::string GuildVaultPage::ResultText(int code, bool withdraw) {
    for (const VaultResultRow& r : kResults)
        if (r.code == code)
            return guild_detail::Termed(withdraw ? r.withdraw : r.deposit, false);
    return "";
}

// Returns the manager's code, or 0 when nothing was sent because the entry or manager is missing
// or the amount is 0.
int GuildVaultPage::Transfer(bool withdraw) {
    MoneyDisplay* entry = withdraw ? withdrawEntry.get() : depositEntry.get();
    GuildMgr* m = Mgr();
    if (!entry || !m)
        return 0;
    entry->ReadInput();
    // What an entry holds never goes out above its maximum.
    const uint32_t amount = std::min(entry->GetAmount(), entry->GetMaximum());
    if (amount == 0)
        return 0;
    const int result = withdraw ? m->VaultWithdraw(amount) : m->VaultDeposit(amount);
    bool& pending = withdraw ? withdrawPending : depositPending;
    // The entry keeps its amount here, because the retry reads it again; any other code clears it,
    // refusals included.
    if (result == 2) {
        pending = true;
        return result;
    }
    entry->SetAmount(0);
    const std::string text = result == 1 ? std::string() : ResultText(result, withdraw);
    if (!text.empty()) {
        ConfirmBinding none;
        ConfirmDialog(MB_OK, nullptr, "", text.c_str(), &none, 0);
    }
    return result;
}

void GuildVaultPage::Deposit() {
    Transfer(false);
}

void GuildVaultPage::Withdraw() {
    Transfer(true);
}

bool GuildVaultPage::OnGuildEvent(const GuildEvent& event) {
    switch (event.kind) {
        case kGuildEventIdle:
            if (depositPending) {
                // Cleared before the call, since Transfer sets the flag again if the manager is
                // still busy. One idle event carries at most one transfer, so a pending withdrawal
                // waits while a deposit is retried.
                depositPending = false;
                return Transfer(false) == 1;
            }
            if (withdrawPending) {
                withdrawPending = false;
                return Transfer(true) == 1;
            }
            return false;
        case kGuildEventInfo:
        case kGuildEventRoster:
        case kGuildEventCreated:
        case kGuildEventDisbanded:
        case kGuildEventOwnRank:
            RefreshMoney();
            return false;
        default:
            return false;
    }
}

int32_t GuildVaultPage::PageHandler(Glyph* g, GlyphMessage* m) {
    auto* self = static_cast<GuildVaultPage*>(g->userC);
    if (self && m->code == GM_CLICKED) {
        // The null test matters: a button that was never created is null too and would match a
        // message without a glyph.
        Glyph* button = ArgGlyph(m->args[0]);
        if (button && button == self->depositButton) {
            self->Deposit();
            return 1;
        }
        if (button && button == self->withdrawButton) {
            self->Withdraw();
            return 1;
        }
    }
    return GlyphClass::CallHandler(g->classId, g, m);
}
