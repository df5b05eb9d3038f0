// WeaponHud: the panel at the top centre of the game screen showing the weapons in the hands (or the vehicle's
// weapon) with their ammunition, "loaded / carried" under each; the reload fade and the flash that ends it. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/windows/game_window.h"

struct Glyph;
struct ItemRecord;
class InventorySlot;
class ItemSlot;
struct WindowPlacement;

// What the HUD reads of the rest of the client (null: the answer beside it).
struct WeaponHudLinks {
    // The local player's game time (null: 0).
    double (*gameTime)() = nullptr;
    // The local player's primary weapon is a grenade (null: no).
    bool (*grenadeWeapon)() = nullptr;
    // Sum over the inventory of the items of an ammunition template: each stack's count, or its charges when the
    // count is 0 (null: 0); the same in the vehicle's inventory (null: 0).
    int32_t (*inventoryAmmo)(int32_t templateId) = nullptr;
    int32_t (*vehicleAmmo)(int32_t templateId) = nullptr;
    // The gear has an item wielded in either hand (null: no).
    bool (*handsWielded)() = nullptr;
    // Switches weapon sets (forward, wrap; null: nothing).
    void (*cycleWeaponSet)(bool forward, bool wrap) = nullptr;
    // The local player's setting that reloads while the other hand still has rounds (null: 1).
    int32_t (*reloadWithRoundsSetting)() = nullptr;
    // The screen width for the default placement (null: 800).
    int32_t (*screenWidth)() = nullptr;
};
WeaponHudLinks& WeaponHudLink();
int WeaponHudLinksMissing(const char** names, int capacity);

class WeaponSlotElement {
public:
    enum Kind : int { kHand, kVehicle, kPlain };
    // The label's colours.
    static constexpr uint32_t kGreen = 0x64FF64, kRed = 0xFF0000;

    WeaponSlotElement(Kind kind, int32_t key, Glyph* parent);
    virtual ~WeaponSlotElement();
    WeaponSlotElement(const WeaponSlotElement&) = delete;
    WeaponSlotElement& operator=(const WeaponSlotElement&) = delete;

    virtual void SetItem(const ItemRecord* item, bool enabled);
    virtual void Refresh(int32_t loaded, bool allowReload);
    // True when "reload..." is now shown.
    virtual bool SetAmmoText(int32_t loaded, int32_t carried, bool allowReload);
    virtual int32_t GetLoaded() const { return loaded; }
    virtual int32_t GetCarried() const;

    // The label's text and colour (0xRRGGBB) as shown.
    const char* LabelText() const;
    uint32_t LabelColour() const { return labelColour; }
    void SetSlotAlpha(int32_t alpha);
    int32_t SlotAlpha() const { return slotAlpha; }

    Kind kind;
    InventorySlot* slot = nullptr;
    double reloadStart = 0;
    int32_t key;
    Glyph* view = nullptr;
    Glyph* label = nullptr;
    int32_t loaded = -1;
    int32_t carried = 0;
    int32_t ammoTemplate = 0;
    bool hasItem = false;
    bool reloading = false;
    int32_t reloadTime = 0;  // tenths of a second

private:
    char text_[32] = {};
    uint32_t labelColour = kGreen;
    int32_t slotAlpha = 255;
};

class WeaponHudPage {
public:
    WeaponHudPage(int32_t mode, Glyph* parent);
    virtual ~WeaponHudPage();
    virtual void Layout();
    virtual int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args);
    WeaponSlotElement* Element(int32_t key) const;

    int32_t mode;
    Glyph* view = nullptr;
    std::vector<std::unique_ptr<WeaponSlotElement>> elements;
};

class WeaponHud : public GameWindow {
public:
    static constexpr int32_t kWidth = 104, kHeight = 68;
    static constexpr int32_t kFlashFrames = 30;

    WeaponHud() = default;
    ~WeaponHud() override;

    // Builds the panel (hidden) at the placement, or top centre without one; false when no frame could be made.
    static bool Create(WeaponHud* hud, const WindowPlacement* placement, Glyph* parent);
    void ShowPage(int32_t mode);
    void Relayout();
    // Element 0 takes the right hand (slot 27), element 1 the left (slot 28).
    void SetHandItems(const ItemRecord* right, const ItemRecord* left, bool enabled);
    void SetVehicleItem(const ItemRecord* item);
    // Slot 27 or 28: the loaded count shown; true when a reload should start.
    bool UpdateAmmo(int32_t equipmentSlot, int32_t loaded);
    bool SetElementAmmo(int32_t key, int32_t mode, int32_t loaded);
    int32_t GetCarried(int32_t slot, bool vehicle) const;
    void RefreshVehicleAmmo(int32_t loaded);
    void RefreshVehicle();
    void StartReload(bool hand);
    void SetSlotAlpha(bool hand, int32_t alpha);
    void SetContentAlpha(int32_t alpha) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // The frame tick's reload fade and flash.
    void Tick();

    WeaponSlotElement* Element(int32_t key) const;
    WeaponHudPage* Page(int32_t mode) const;

    int32_t flash[2] = {0, 0};
    int32_t currentPage = 0;
    std::vector<std::unique_ptr<WeaponHudPage>> pages;
    int32_t lastWidth = 0, lastHeight = 0;
};
