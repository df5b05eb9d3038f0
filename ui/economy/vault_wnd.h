// The vault window ("Vault"): the player's storage at a vault character, a grid of slots whose number the server sets,
// the "%d / %d" count of items held and the capacity, the item menu (Destroy, Withdraw, Examine) and the withdraw
// request. Opening at a vault character asks for the contents (2070); hiding tells the server the visit is done;
// walking more than 500 units away closes it. The guild vault page comes from the guild side (EconomyLinks) and its tab
// shows only while the player is in a guild; guild vault messages are dropped while no such page exists. Main thread
// only.
#pragma once

#include <cstdint>

#include "core/event_listener.h"
#include "game/entities/uid.h"
#include "gui/windows/game_window.h"
#include "ui/tab_group.h"

class InventorySlot;
class ItemSlotList;
class VaultWnd;
struct ItemRecord;
struct WindowPlacement;

// The vault's slot grid: an item slot list in grid mode of vault slots (container kind 3).
class VaultItemPanel {
public:
    static constexpr int32_t kSlotKind = 3;

    VaultItemPanel(VaultWnd* window, bool guild) : window(window), guild(guild) {}
    ~VaultItemPanel();
    VaultItemPanel(const VaultItemPanel&) = delete;
    VaultItemPanel& operator=(const VaultItemPanel&) = delete;

    bool Create(Glyph* parent, int32_t width, int32_t height, int32_t capacity);
    // Adds slots up to n, or deletes the last ones (with their items) down to n.
    void SetCapacity(int32_t n);
    // Slot backgrounds take the alpha; icons 255 from 128 up, else alpha + 128.
    void SetAlpha(int32_t alpha);
    // Visible slots holding an item.
    int32_t CountItems() const;
    void SetTooltips(bool on);
    void Layout(int32_t width, int32_t height);
    InventorySlot* Slot(int32_t slot) const;
    int32_t Count() const;

    VaultWnd* window;
    bool guild;
    ItemSlotList* list = nullptr;
};

// The personal vault page.
class VaultItemList : public TabGroupPage {
public:
    static constexpr int32_t kBandHeight = 20;

    VaultItemList(VaultWnd* window, bool guild) : panel(window, guild), window_(window) {}
    void Resize(int32_t width, int32_t height) override { Layout(width, height); }
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "Vault"; }
    void OnSelected(TabGroupPage*) override { OnShown(); }

    // The band at (0, height - 20), the count at (0, height - 16), the panel width - 2 by height - 22.
    virtual void Layout(int32_t width, int32_t height);
    // Asks for the contents (of the guild vault on the guild page) when the window is visible (open flag: the request
    // flag, then cleared).
    void OnShown();
    void SetAlpha(int32_t alpha) { panel.SetAlpha(alpha); }
    // "%d / %d": items held over the capacity.
    void RefreshCount();
    // Slots at or beyond the capacity and empty records are ignored.
    void SetSlotItem(int32_t slot, const ItemRecord& record);
    void ClearSlot(int32_t slot);
    // A pending split goes back to the slot's count; otherwise the icon shows again.
    void RestoreSlot(int32_t slot);
    // The record held (null: empty or out of range) and its instance id (0: none).
    ItemRecord* GetSlotItem(int32_t slot) const;
    int32_t GetSlotItemId(int32_t slot) const;
    // The slot holding the instance id; false when none does.
    bool FindSlot(int32_t itemId, int32_t* slot) const;
    // Both below the capacity and different: the slots exchange their items.
    void SwapSlots(int32_t a, int32_t b);
    InventorySlot* GetSlot(int32_t slot) const { return panel.Slot(slot); }
    void SetCapacity(int32_t n);
    void RequestOnShow() { requestPending = true; }
    // 1000 Examine (pinned tooltip, or hidden when shown), 1008 Withdraw, 1019 Destroy.
    void OnMenuCommand(int32_t command, int32_t slot);
    void SetTooltips(bool on) { panel.SetTooltips(on); }
    int32_t Capacity() const { return capacity; }
    const char* CountText() const;

    VaultItemPanel panel;
    Glyph* band = nullptr;
    Glyph* countText = nullptr;
    bool requestPending = false;
    int32_t capacity = 64;

protected:
    // The band (in the status-band colour) and the count text along the page's bottom; their layout (the page's
    // container takes the size).
    void BuildBand(Glyph* container, int32_t width, int32_t height);
    void LayoutBand(int32_t width, int32_t height);

    VaultWnd* window_;
};

class VaultWnd : public GameWindow, public EventListener {
public:
    static constexpr int32_t kFrameId = 16;
    static constexpr uint32_t kFrameFlags = 0x480;
    static constexpr int32_t kWidth = 266, kHeight = 267;
    static constexpr int32_t kMinWidth = 266, kMinHeight = 138, kMaxWidth = 805, kMaxHeight = 824;
    static constexpr int32_t kCapacity = 64;
    static constexpr int32_t kMenuKind = 7;
    static constexpr double kWalkAwayDistanceSq = 250000.0;  // 500 units
    static constexpr int kGuildWithdrawVersion = 15;
    enum : int32_t { kExamine = 1000, kWithdraw = 1008, kDestroy = 1019 };
    enum : int32_t { kMsgVaultItems = 2070, kMsgWithdraw = 2071 };

    VaultWnd();
    ~VaultWnd() override;

    // A negative size becomes 266 x 267, a negative position (0, 80).
    bool Create(Glyph* parent, const WindowPlacement* placement);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // Application event 0: the walk-away check.
    bool OnEvent(ListenerEvent*& event) override;
    // kind 1 the content alpha; else the frame's and, except for kind 2, both pages'.
    void SetAlpha(int32_t kind, int32_t alpha) override;

    // The player used a vault character: its contents are asked for (nothing when it is shown already).
    void SetVaultCharacter(const UID& vault);
    // The server's contents (guild: the guild page's; dropped while no guild page is mounted).
    void AddItem(const ItemRecord& record, int32_t slot, bool guild);
    void ClearItem(int32_t slot, bool guild);
    void SetCapacity(int32_t n);
    void SetGuildCapacity(int32_t n);
    void RestoreSlot(int32_t slot);
    ItemRecord* GetSlotItem(int32_t slot) const;
    void SwapSlots(int32_t a, int32_t b);
    // The server changed the value of the current page's slot's item in place (nothing for an empty slot).
    void UpdateSlot(int32_t slot, int32_t value);
    void TakeItem(int32_t slot);
    // The item menu for a slot's item at a desktop point (guild: the guild page's, gated by the guild's right).
    void ShowItemMenu(const ItemRecord* item, bool guild, int32_t slot, int32_t x, int32_t y);
    // Withdraws the current page's slot into the pack (refused while dead).
    void WithdrawItem(int32_t slot);
    bool OnMenuCommand(int32_t command);
    void OnMenuClosed();
    void SendDone();
    // Makes sure the guild manager exists, mounts the guild page once the guild side offers one, shows its tab only
    // while the player is in a guild and refreshes it.
    void UpdateGuildTab();
    // The walk-away test; true when it closed the window.
    bool CheckDistance();
    // The tab group's area and its pages follow the client size.
    void ResizePages(int32_t width, int32_t height);
    // The page a message of the mode concerns (null: the guild page is not mounted).
    VaultItemList* PageOf(bool guild) const { return guild ? guildPage : personal; }
    VaultItemList* CurrentPage() const;
    bool Shows(const UID& who) const { return IsVisible(this) && who == keeperUid; }

    static VaultWnd* Current();

    // Constructed empty (no page list, index -1); Create makes its bar and the personal page. It owns every page
    // added and, as a member, deletes them before the listener and window parts go.
    TabGroup tabs;
    VaultItemList* personal = nullptr;  // the first page; the tab group owns it
    // The guild vault page (owned by the tab group once added); null until the guild side makes one.
    VaultItemList* guildPage = nullptr;
    // The keeper the window was last opened at. No pointer to it is kept: each distance check looks it up again, so
    // a keeper that left the world is never read (and counts as none).
    UID keeperUid;
    bool hasCharacter = false;
    uint8_t menuGuild = 0;
    uint8_t menuSlot = 0;
    int32_t capacity = kCapacity;
    int32_t guildCapacity = kCapacity;

private:
    class WalkAwayPulse* pulse_ = nullptr;
};
