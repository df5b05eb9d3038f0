// GearWnd: the paperdoll window of the local player. Thirty equipment slots on up to three pages (armour, weapons,
// wardrobe) over a silhouette, the slots that a worn item covers greyed, the context menu of a slot, the requests
// the window sends for its slots (unequip, wield, holster, swap, vault deposit) with their pending flags, the weapon
// sets that come back after combat or a "Wield Next" key, and the character information panel beside the pages
// (name, level, rank, grade, death toll, defences, saves, resists). Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"
#include "ui/items/item_slot.h"
#include "ui/tab_group.h"

class PacketBuffer;
struct Glyph;
struct WindowPlacement;

// What the gear window reads of the player and reaches outside its folder. Filled at start-up; a null entry gives
// the answer beside it.
struct GearLinkTable {
    // The local player: false without one; else dead (state bits 0x300) and the stance number.
    bool (*playerState)(bool* dead, int32_t* stance) = nullptr;
    // The hand's weapon type is BAREHANDED (27 right, 28 left); null: bare.
    bool (*handBare)(int32_t slot) = nullptr;
    // Both weapon-animation slots are idle (no draw or holster playing); null: idle.
    bool (*weaponAnimsIdle)() = nullptr;
    // The mount flags of the actor the player rides: false when it rides nothing (null: nothing).
    bool (*riddenMountFlags)(uint32_t* flags) = nullptr;
    // The player may toggle combat mode in its present seat (null: yes).
    bool (*canToggleCombatMode)() = nullptr;
    // The hand (27, 28) holds a firearm; the right hand's weapon counts as long (null: no).
    bool (*isFirearmHand)(int32_t slot) = nullptr;
    bool (*isLongRightWeapon)() = nullptr;
    // The game connection requests are written to (null: none, nothing is sent).
    PacketBuffer* (*connection)() = nullptr;
    // The player's gender field (1 male; null: female), name (null: ""), level (null: 0), faction rank name (null or
    // empty: "Clone") and the application's grade number (null: 0).
    int32_t (*playerGender)() = nullptr;
    const char* (*playerName)() = nullptr;
    int32_t (*playerLevel)() = nullptr;
    const char* (*rankName)() = nullptr;
    int32_t (*gradeNumber)() = nullptr;
    // Moves the player to the next style of the bolt-on set of the slot (32: the hair) and sends the appearance.
    void (*switchStyle)(int32_t set) = nullptr;
    // The "boltonset" property of the model on the player's equipment entry for the slot (null or null: none).
    const char* (*boltonSetName)(int32_t slot) = nullptr;
    // The vault window exists and is shown (null: no).
    bool (*vaultShown)() = nullptr;
    // Item requests of the UI manager: use the item's action, precious on/off, destroy (asks first), repair.
    void (*useItem)(const ItemRecord& record) = nullptr;
    void (*sendPrecious)(int32_t itemId, bool precious) = nullptr;
    void (*sendDestroy)(int32_t itemId, const char* name) = nullptr;
    void (*repairItem)(int32_t itemId) = nullptr;
    // Both action bars re-resolve their items (null: nothing).
    void (*refreshActionBars)() = nullptr;
    // The text of a key-binding action's key (null: "").
    const char* (*keyText)(int32_t action) = nullptr;
    // The pack's wear request of its slot (target 255: any; null: the drop on the window does nothing).
    void (*wearPackItem)(int32_t packSlot, int32_t target, bool wardrobe) = nullptr;
    // The weapon HUD's slot of a hand (27, 28; null: none) and its showing of a selected weapon set.
    InventorySlot* (*hudHandSlot)(int32_t slot) = nullptr;
};
GearLinkTable& GearLinks();
void ResetGearLinks();
int GearLinksMissing(const char** names, int capacity);

// Equipment slot numbers of the window.
inline constexpr int32_t kGearSlotCount = 30;
inline constexpr int32_t kGearRightHand = 27, kGearLeftHand = 28, kGearStorage = 29;
inline constexpr int32_t kGearKindArmour = 1, kGearKindWardrobe = 2, kGearKindHud = 10;

// The slot's name as the compact pages label it ("" for 30, 31 and out of range).
const char* GearSlotName(int32_t slot);
// The other side of a body part (4-5, 7-10, 8-11, 9-12, 15-18, 16-19, 21-22, 23-24, 25-26, 27-28); -1 for none.
int32_t GearPartnerSlot(int32_t slot);
// A slot's place on its page in the normal (390-pixel) or compact (266-pixel) layout; (-50, -50): off the page.
void GearSlotPosition(int32_t slot, bool compact, int32_t* x, int32_t* y);

class GearWnd;

class GearSlot : public InventorySlot {
public:
    GearSlot(GearWnd* owner, int32_t kind, int32_t slot, Glyph* parent, int32_t x, int32_t y);
    bool OnAltClick(GlyphMessage* message) override;
    bool OnDoubleClick(GlyphMessage* message) override;
    bool OnDragEnd(GlyphMessage* message, InventorySlot* target) override;

    // The slot's double-click (holster a hand, wield a holster, unequip the rest).
    void OnActivate();
    // The drop rules of a gear slot's icon released on another slot (null: none); true when handled.
    bool OnDropOnto(InventorySlot* target);
    bool HoldsItem() const { return slot.record.baseId != 0; }

    GearWnd* owner;
};

class GearPage : public TabGroupPage {
public:
    enum Kind : int32_t { kArmour, kWeapons, kWardrobe };
    GearPage(GearWnd* owner, Kind kind);
    ~GearPage() override;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override;
    void OnSelected(TabGroupPage*) override {}

    GearWnd* owner;
    Kind kind;
    // Armour: 0-20 and 29 (entry 21); weapons: 21-28 (entries 0-7); wardrobe: 0-20. Null where no slot is made.
    GearSlot* slots[22] = {};
};

class GearTabs : public TabGroup {};

// One resist of the information panel (numbers 1-20).
struct ResistEntry {
    int32_t category = -1;  // 0 primary, 1 secondary, 2 tertiary, -1 not listed
    int32_t resist = 0;
    int32_t value = 0;
    int32_t percent = 0;
};

class GearWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 4;
    static constexpr int32_t kWidth = 390, kHeight = 506, kCompactWidth = 266, kCompactHeight = 302;
    static constexpr int32_t kPanelWidth = 533;
    // Control ids.
    enum : int32_t {
        kLabel = 900,
        kArrowRight = 904,
        kArrowLeft = 905,
        kInfoCtrl = 902,
        kInfoView = 903,
        kKeyLabel = 909,
        kSeparator = 997,
        kHairStyle = 9994,
        kSaveBody = 9995,
        kSaveMind = 9996,
        kSaveReflexes = 9997,
        kRangedDefence = 9998,
        kMeleeDefence = 9999,
    };
    // Row tags of the information panel.
    enum : int32_t { kTagLevel = 1337, kTagRank = 1338, kTagDeathTollName = 1339, kTagDeathTollBar = 1340, kTagGrade = 1341 };
    // Menu commands.
    enum : int32_t {
        kCmdExamine = 1000,
        kCmdUnequip = 1002,
        kCmdWield = 1003,
        kCmdHolster = 1004,
        kCmdSwap = 1005,
        kCmdUse = 1012,
        kCmdPrecious = 1018,
        kCmdDestroy = 1019,
        kCmdBoltonSet = 1020,
        kCmdRepair = 1021,
        kCmdVault = 1023,
    };
    static constexpr int32_t kMenuKind = 2;
    static constexpr uint8_t kAnySlot = 0xFF;

    GearWnd();
    ~GearWnd() override;

    // Builds the window under parent with the layout (may be null) and title; false when no frame could be made.
    static bool Create(GearWnd* window, const WindowPlacement* layout, const char* title, Glyph* parent);
    // The gear window alive now (the last one created), or null.
    static GearWnd* Current();

    void Show(bool show, bool playSound) override;
    void ToggleMinimized() override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool CanJoinTabGroup() override { return true; }

    void SelectTab(int32_t index);
    bool WardrobeTabCurrent() const;

    // ---- Slots ------------------------------------------------------------------------------------------------
    GearSlot* GetSlotObject(int32_t slot, bool wardrobe) const;
    bool SetSlotItem(int32_t slot, const ItemRecord& item, bool wardrobe);
    bool ClearSlot(int32_t slot, bool wardrobe);
    bool RefreshSlotItem(int32_t slot, const ItemRecord* item);
    ItemRecord* GetSlotItem(bool wardrobe, int32_t slot) const;
    ItemRecord* FindItemById(int32_t itemId) const;
    int32_t CountMatching(int32_t id, int32_t minimumGrade) const;
    int32_t SumCharges(int32_t baseId) const;
    GearSlot* GetCompareSlot(int32_t equipMask, int32_t n) const;
    void SetWardrobeMask(uint32_t mask);
    // The slots an item dragged from the pack could go to (the bits of its equipment mask) glow while it is dragged;
    // off puts the plain background back. The wardrobe's slots stand in for 0-20 while its tab is current.
    void HighlightSlots(int32_t equipMask, bool on);
    void SetWeaponKeyLabel(int32_t action);
    void CoverSlots(int32_t slot, int32_t mask);
    void UncoverSlots(int32_t slot, int32_t mask);
    void CoverOffHand(int32_t mask);
    void UncoverOffHand(int32_t slot, int32_t mask);
    // The context menu of a slot at a desktop point, and the tooltips it switched off back on.
    void ShowItemMenu(int32_t slot, int32_t x, int32_t y, bool wardrobe);
    void EnableTooltips();
    // The pack slot's icon dropped on the window itself: the pack wears it.
    bool OnPackDrop(InventorySlot* source);
    void SetInfoPanel(bool open);

    // ---- Requests and results ---------------------------------------------------------------------------------
    void RequestUnequip(int32_t slot, int32_t target, bool wardrobe);
    void RequestWield(int32_t slot);
    void RequestHolster(int32_t slot, bool resetSet, bool force);
    void RequestSwap(int32_t slot);
    void RequestVaultDeposit(int32_t slot);
    bool EndPendingMove(int32_t slot, bool wardrobe);
    bool OnWeaponMoved(int32_t destination, int32_t source);
    void OnMenuCommand(int32_t slot, int32_t command);

    // ---- Weapon sets ------------------------------------------------------------------------------------------
    void PollWeaponSet();
    void QueueWeaponSets(int32_t first, int32_t second);
    void DrawAfterCombat();
    void SheatheForCombat(bool checkCombat);
    void GetHolsterSets(int32_t* outRight, int32_t* outLeft) const;
    // "Wield Next" (forward) and "Wield Previous": the next occupied holster set (0 holsters both), carried out by
    // the poll 500 ms later. Nothing while dead or in stance 11 or 128 and above.
    void CycleWeaponSelection(bool forward);

    // ---- Character information panel -------------------------------------------------------------------------
    void UpdateCharacterInfo(int32_t index, bool full, int32_t kind, int32_t level);
    // A resist's value and its percentage in tenths (-1: unchanged; a value of -1 beside a percentage of -1 is a
    // value of its own), and its row.
    void SetResist(int32_t value, int32_t resist, int32_t percentTenths);
    void SetInfoText(int32_t controlId, const char* text);
    void SetDeathTollBar(int32_t top, int32_t points, const char* tooltip);
    // The row with the tag (or, for tag 0 rows, the control id) in the panel; null when none.
    Glyph* FindInfoRow(int32_t tag) const;

    float weaponSetTimer = 0;
    int32_t idleHandsCounter = 0;
    GearTabs tabs;
    int32_t infoY = 0;
    Glyph* infoView = nullptr;
    ResistEntry resists[20];
    int32_t secondWeaponSet = 0, restoreLeftSet = 0, restoreRightSet = 0;
    GearPage* armorPage = nullptr;
    GearPage* weaponsPage = nullptr;
    GearPage* wardrobePage = nullptr;
    uint8_t wieldPending = 0, holsterPending = 0;
    uint8_t hideResists = 0, compactGear = 0, panelOpen = 0;
    bool compactLayout = false;

private:
    void AddInfoRow(bool header, const char* text, int32_t tag, int32_t controlId);
    void AddDeathTollBar();
    void RebuildInfo();
    void UpdateResistRow(int32_t resist);
    int32_t BaseWidth() const { return compactGear ? kCompactWidth : kWidth; }
    int32_t BaseHeight() const { return compactGear ? kCompactHeight : kHeight; }
};

// The UI manager's weapon set (-1 none, 0 both holstered, 1-8 slot - 20): the UI manager's own when it exists.
int8_t& GearWeaponSet();

// Texts of the information panel, as the rows show them.
// "%s +%d (%d%%)" or "%s -%d (%d%%)" with the resist's name ("" for numbers out of 1-20).
void FormatResistRow(int32_t resist, int32_t value, int32_t percent, char* out, size_t size);
// The name of a grade number (1000 and 1500 "Scavenger" ... 4000 "Commander"); null for other numbers. The tier's
// index (0 Scavenger .. 3 Commander, -1 for other numbers) goes to index when given.
const char* GradeName(int32_t grade, int32_t* index = nullptr);
// The resist's name, and its category from the table (0 primary, 1 secondary, 2 tertiary, -1 not listed).
const char* ResistName(int32_t resist);
int32_t ResistCategory(int32_t resist);
// Tenths of a percent to a whole percent, half up.
int32_t ResistPercent(int32_t tenths);
// The death-toll fill width: (width x points) / top in integers, top 0 or less as 1, never negative.
int32_t DeathTollFill(int32_t width, int32_t top, int32_t points);
