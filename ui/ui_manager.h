// UIMgr: the one object that owns the in-world user interface: every game window (one member each, null until the
// window exists), the chat manager, the lists several windows share, the window skin. Made with the game world,
// destroyed before it; reached through TheUIMgr(). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/entities/uid.h"
#include "ui/hud_overlays.h"
#include "ui/hud_upkeep.h"
#include "ui/name_tables.h"
#include "ui/ui_windows.h"

class Actor;
class GameWindow;
class GameWorld;
class IChatManager;
class IniFile;
class WindowLayout;
struct FlashMovie;
struct ItemRecord;
struct RecipeFavourites;
struct ToolbarSlotTable;
struct V3DFONT;
struct V3DLIST;
struct WindowPlacement;

// Base of the objects the owned-object lists hold: deleted through this base with the UI manager.
struct UiOwnedObject {
    virtual ~UiOwnedObject() = default;
};

// An entry of the short item definition list (key: the decimal text of the base id).
struct ItemDefinitionShort {
    int32_t baseId = 0;
    int32_t model = 0;
    char name[128] = {};
};

class UIMgr {
public:
    // Every field cleared; the game world pointer taken from TheGameWorld().
    UIMgr();
    // Saves the layout while online, then deletes the windows, the chat manager, the lists and the skin set in
    // their fixed order.
    ~UIMgr();
    UIMgr(const UIMgr&) = delete;
    UIMgr& operator=(const UIMgr&) = delete;

    // Builds the standing windows from the character's layout file; false (nothing built) when a list cannot be made.
    bool BuildUI();

    // ---- Windows -----------------------------------------------------------------------------------------------
    GameWindow* Window(UiWin which) const { return windows_[static_cast<int>(which)]; }
    // Stores a window made elsewhere (an on-demand opener); the UI manager owns it from then on.
    void SetWindow(UiWin which, GameWindow* window) { windows_[static_cast<int>(which)] = window; }
    IChatManager* ChatManager() const { return chatManager_; }
    // The on-demand scheme: when the member is null, reads the layout file (no tables) for the local player, makes
    // the window from its factory with its key's placement (or an unset one) and the title. Returns the member.
    GameWindow* CreateOnDemand(UiWin which, const char* title = nullptr);

    void ToggleEventScoreWnd();
    void CreateEventScoreWnd();
    void ToggleBloodSportsWnd();
    void CreateScoreWnd();
    void ToggleScoreWnd();
    void OpenTradeWnd(const UID& partner);
    bool IsItemDropWndOpen() const;
    // The trade partner and its name (set by OpenTradeWnd).
    UID tradePartner;
    char tradePartnerName[128] = {};
    // The current instance's position (three doubles; the maps mark it when it is not zero).
    double instancePosition[3] = {0, 0, 0};

    // ---- Layout file and skin --------------------------------------------------------------------------------
    // Reads the character's file into the record; slots and favourites may be null (then the TOOLBAR*, WAYPOINT
    // and RECIPEFAVE lines are skipped). Nothing without a character.
    void LoadWindowLayout(const char* character, ToolbarSlotTable* slots, WindowLayout* layout,
                          RecipeFavourites* favourites);
    // Writes the file anew from the live windows, keeping the file's values for windows that do not exist.
    void SaveWindowLayout(const char* character);

    void LoadSkin(const char* skinName);
    uint32_t GetSkinHex() const;
    int16_t GetSkinInt(const char* section, const char* key) const;
    bool GetSkinTacticalMapMeterHorizontal() const;
    bool HasSkinSection(const char* name) const;
    IniFile* SkinSet() const { return skinSet_; }

    // ---- Item entry points ----------------------------------------------------------------------------------------
    // Each builds a temporary record (the item id and owner, then the template, name and values), hands it to its
    // window through ItemWindows() and frees it; a window (or record maker) that does not exist leaves it at
    // nothing and a null answer. Owners are the records' base ids.
    // A slot already holding a record of the owner under another item id only takes the count, condition and value
    // (the slot redrawn; the action bars refreshed for an item with an action). Answers the slot's record.
    ItemRecord* SetPackItem(int32_t owner, int32_t slot, int32_t itemId, const char* name, int32_t templateId,
                            int32_t charges, int32_t location, int32_t ammoType, uint32_t properties, int32_t category,
                            uint16_t count, int32_t value, int32_t extraValue, uint8_t minCondition, uint8_t condition,
                            uint32_t stateFlags, int32_t grade);
    ItemRecord* GetPackSlot(int32_t slot);
    // The record's count is the low 16 bits of count, its condition the condition when above 1.
    void SetMerchantItem(int32_t slot, int32_t owner, int32_t itemId, const char* name, int32_t templateId,
                         int32_t price, int32_t count, int32_t condition, bool buyback);
    void RemoveMerchantItem(int32_t slot, bool buyback);
    // Slots 0-63 only.
    void SetCorpseItem(int32_t slot, int32_t owner, int32_t itemId, const char* name, int32_t templateId,
                       uint16_t count);
    void RemoveCorpseItem(int32_t slot);
    // Answers the current vault page's record for the slot.
    ItemRecord* SetVaultItem(int32_t slot, int32_t owner, int32_t itemId, int32_t templateId, int32_t value,
                             uint16_t count, uint8_t condition, uint8_t minCondition, bool second);
    void UpdateVaultSlot(int32_t slot, int32_t value);
    GameWindow* GetCompanionWnd(bool pet) const;
    // The companion bags: the pet's (pet set) or the mount's or vehicle's. Answers the slot's record.
    ItemRecord* SetCompanionBagItem(int32_t slot, int32_t owner, int32_t itemId, const char* name, int32_t templateId,
                                    int32_t charges, int32_t location, int32_t ammoType, uint32_t properties,
                                    int32_t category, uint16_t count, int32_t extraValue, bool pet);
    ItemRecord* TakeCompanionBagItem(int32_t slot, bool pet);
    void SwapCompanionBagSlots(int32_t first, int32_t second, bool pet);
    ItemRecord* GetCompanionBagSlot(int32_t slot, bool pet);
    void ClearCompanionBagSlot(int32_t slot, bool pet);
    void CancelCompanionBagSplit(bool pet);
    // The partner's offer in trade slot (slot + 8), with its maker and dye; slots 0-255 (the message's byte).
    void SetTradeItem(int32_t slot, int32_t owner, int32_t itemId, const char* name, int32_t templateId, uint16_t count,
                      uint8_t condition, uint8_t minCondition, uint16_t fatigue, const UID& crafter, uint32_t dye);
    // A refused offer of the player's own slot (0-7) is taken back.
    void RemoveTradeItem(int32_t slot);

    // ---- Short item definitions ----------------------------------------------------------------------------------
    // Adds an entry only when the base id is not listed yet; false when it was, or without the list.
    bool AddItemDefinition(int32_t baseId, int32_t model, const char* name);
    const ItemDefinitionShort* FindItemDefinition(int32_t baseId) const;

    // ---- Messages and chat -------------------------------------------------------------------------------------
    void ShowMessage(int32_t kind, uint32_t flags, const char* text, int32_t colourIndex);
    void AddMessageRaw(uint32_t colour, const char* text);
    void ClearMessages();
    void ChatSystemMessage(const char* sender, const char* text);
    // id -1: the argument itself; 1..21 the built-in texts; above, the string resource ("Unknown String: %08X").
    // A sound number of 0 or more plays "event_%02d".
    void PostSystemString(int32_t id, const char* argument, int32_t sound);
    // The text PostSystemString posts, at most size - 1 characters.
    void SystemStringText(int32_t id, const char* argument, char* out, size_t size);
    // A system chat line in a chat colour (-1: the system colour).
    void ChatSystemLine(const char* text, int32_t colourId);

    // ---- Leaving, action bars, demo settings -------------------------------------------------------------------
    void CancelLeave();
    void RefreshActionBarItems(const UID* owner);
    void SetActionBarTimers(uint32_t action, double endTime);
    void ClearActionBarTimers(uint32_t action);
    void DetachActionBarRecords();
    // 1 time of day, 2 season, 3 cloud cover, 4 speech; other values do nothing.
    void CycleDemoSetting(int which);

    // ---- HUD overlays (ui/hud_overlays.cpp) ---------------------------------------------------------------------
    HudOverlayState hud;
    // Each frame in the world: the crosshair at a screen point, the zoom overlay, the edge flashes (false when none
    // was drawn), the compass strip, the debug panels and debug text.
    void DrawCrosshair(int x, int y);
    void DrawZoomOverlay();
    bool DrawEdgeFlashes(float dt);
    void DrawCompass();
    void DrawDebugPanels();
    void DrawDebugText();
    // The named texture of the UI material library as the scope texture; false when absent.
    bool SetScopeTexture(const char* name);
    // Edge 0..3 (others ignored) starts rising with intensity strength / 100 + 0.5, at most 1.
    void StartEdgeFlash(int edge, int strength);
    // Draws the fade texture over the screen while the fade level is below 255 (true); false afterwards.
    bool DrawFadeIn(float step);
    // The loading screen with a progress value, with the application's loading image unless noImage.
    void DrawLoadingScreen(float progress, bool noImage);
    // The five-mark elevation crosshair (ui/hud_upkeep.cpp).
    void DrawDefaultCrosshair(int alpha, int x, int y, HudColour colour);

    // ---- Target, scope, recoil and HUD upkeep (ui/hud_upkeep.cpp) ---------------------------------------------
    HudUpkeep upkeep;
    // Sets or clears the current target (an actor with base flag 0x2 is never taken); with announce, a changed
    // target goes to the server (2120) and to the group windows' invitation.
    void SetTarget(Actor* actor, bool announce);
    void OnRegenDone();
    void SetTargetHitInfo(int32_t rawHit, int32_t minRange, int32_t optimalRange, int32_t maxRange);
    void SetWeaponAccuracy(int32_t right, int32_t left);
    void SetWeaponRange(int32_t slot, int32_t range);
    int16_t GetActiveWeaponRange() const;
    void SetZoomItem(uint32_t word, int32_t slot);
    void UpdateScopeOverlay(bool aiming);
    void SetScopeZoom(float factor);
    void ShowWindowsForScope(bool show);
    void SetWeaponRecoil(int32_t rightResist, int32_t leftResist, int32_t rightRecoil, int32_t leftRecoil);
    void StartRecoilKick(int32_t slot);
    void UpdateRecoilKick(float dt);
    GameWindow* BuildStatsWindow();
    void UpdateStatsWindow();
    void UpdateEveryFrame();
    void UpdateEverySecond(bool inWorld);
    void ResetLists();
    void SetChatChannelState(int32_t channel, uint32_t flags);

    // ---- Shared lists (the fourteen engine lists, in declaration order) ----------------------------------------
    V3DLIST* areaList = nullptr;        // named, data freed
    V3DLIST* ownedObjects = nullptr;    // int-keyed, objects deleted through their virtual destructor
    V3DLIST* intList1 = nullptr;        // int-keyed, data freed
    V3DLIST* knownActions = nullptr;    // int-keyed, data freed
    V3DLIST* intList3 = nullptr;        // int-keyed, data freed
    V3DLIST* namedView1 = nullptr;      // named, data not owned
    V3DLIST* namedView2 = nullptr;      // named, data not owned
    V3DLIST* itemDefinitions = nullptr; // named, ItemDefinitionShort data freed
    V3DLIST* friends = nullptr;         // named, data freed
    V3DLIST* ignores = nullptr;         // named, data freed
    V3DLIST* playerNames = nullptr;     // named, data freed
    V3DLIST* places = nullptr;          // named, id as value, data freed
    V3DLIST* counties = nullptr;        // named, id as value, data freed
    V3DLIST* deletedObjects = nullptr;  // int-keyed, data deleted
    // The server's attribute and knowledge definitions (int-keyed by id; AttributeEntry and KnowledgeRecord of
    // ui/definitions.h, deleted through UiOwnedObject); the action definitions are the known actions.
    V3DLIST* attributeDefinitions = nullptr;
    V3DLIST* knowledgeDefinitions = nullptr;
    // The server's definition tables: ammunition, crafting facilities, tags (names kept in parentheses), labels and
    // harvest nodes; each keeps the first definition of an id.
    NameTable ammunition;
    NameTable facilities;
    NameTable tags;
    NameTable labels;
    HarvestNodeTable harvestNodes;

    GameWorld* world = nullptr;
    int32_t leavePending = 0;
    // The active weapon set (-1: none) and the values the server gives the two hand slots.
    int8_t activeWeaponSet = 0;
    uint16_t rightHandValue = 0;
    uint16_t leftHandValue = 0;
    uint8_t chatLayoutInvalid = 0;
    // The debug font ("Courier New" 8), opened by the build when none is held; released with the UI manager.
    V3DFONT* debugFont = nullptr;
    // Demo counters: time-of-day preset, season, cloud cover step, speech sample.
    uint8_t demoTimePreset = 0;
    uint8_t demoSeason = 0;
    uint8_t demoCloudStep = 4;
    uint8_t demoSpeech = 1;
    // "Show Position": the world frame draws the current area's walls while it is set.
    uint8_t showPosition = 0;
    // "Framerate": the frame-rate display shows while this or the options' frame-rate switch is set.
    uint8_t showFramerate = 0;
    // Photo mode (a left click in the world takes a photo) with its two overlay values: 255 and 160 while on.
    uint8_t photoMode = 0;
    uint8_t photoOverlay = 0;
    int32_t photoOverlayValue = 0;
    // The two values of the blood-sports message's sub-kinds 11 and 12, zeroed when the score board is cleared.
    double scoreTimers[2] = {0, 0};
    // The debug-camera flag ("dbgcamera"), handed on to the camera.
    uint8_t debugCamera = 0;
    // The world frame's prompts ("Press '%s' ...") show while the hint flag is set; the pointer targeting sets the
    // target-info flag while an actor is under the pointer; in scene-pick mode a left click on a model reports the
    // pick to the server. No option, key or command sets the hint flag or the scene-pick mode: both stay off.
    uint8_t hintsOn = 0;
    uint8_t targetInfo = 0;
    uint8_t scenePickMode = 0;
    // Characters tinted by name: red, green, blue and a strength byte packed as 0xRRGGBBSS. Nothing fills it yet.
    std::vector<std::pair<std::string, uint32_t>> nameColours;
    // The packed colour listed for the character name (exact match); false when the name is not listed.
    bool FindNameColor(const char* name, uint32_t* packed) const;
    // The build's own outcome: the default chat windows were made; a saved chat window was shown.
    bool chatDefaultsBuilt = false;
    bool savedChatShown = false;

    // ---- Flash panels, the messenger's lists and web pages (ui/flash_panels.cpp) ------------------------------
    // Opens or closes the panel movie "flash\<name>.swf"; a loaded one is restarted only for a panel without an
    // object. The slots "phone", "tips", "im" and "musicmetadata" keep the result; an object's panel is listed by
    // its UID. The movie, or null.
    FlashMovie* ToggleFlashPanel(const char* name, bool open, const UID& object);
    // Forgets a movie closed from inside wherever it is held.
    void OnFlashPanelClosed(FlashMovie* movie);
    void SetPanelXmlDocument(const UID& object, const char* xml);
    void BroadcastChatToPanels(int32_t kind, const UID& sender, const char* senderName, const char* text);
    void NotifyConnectionLost();
    void SendPanelXmlByMovie(FlashMovie* movie, const char* xml);
    void ShowTip(const char* text, bool keep, bool show);
    void SetCash(int32_t amount);
    void OnNewMail(const char* senderName, const UID& sender);
    // Stores the name (none: the player's own) and opens the "profile" panel.
    static void ShowProfilePanel(UIMgr* ui, const char* name);
    // Learns the ";"-separated profile key list once; a list without ";" tells the panel no values will come.
    void LearnProfileKeys(const char* keyList);
    void OnFriendUpdate(const char* name, int32_t valueA, int32_t valueB, int32_t status);
    void OnFriendDelete(const char* name);
    void OnIgnoreAdd(const char* name);
    void OnIgnoreDelete(const char* name);
    bool IsFriend(const char* name) const;
    bool IsIgnored(const char* name) const;
    void FillIMLists(FlashMovie* movie, bool fill);
    void FillPlaces(FlashMovie* movie, bool fill);
    void FillEmotes(FlashMovie* movie);
    void FillAchievements(FlashMovie* movie, int32_t value);
    void OpenWebPage(const char* keyOrAddress, bool inGame);
    void OpenAttributesPage(int32_t value);

    FlashMovie* phoneMovie = nullptr;
    FlashMovie* tipsMovie = nullptr;
    FlashMovie* imMovie = nullptr;
    FlashMovie* musicMovie = nullptr;
    FlashMovie* cashMailMovie = nullptr;  // the start movie once it reports ready
    FlashMovie* achievementsMovie = nullptr;
    FlashMovie* inputMovie = nullptr;  // receives typed text
    FlashMovie* focusMovie = nullptr;
    uint8_t worldScreenFocus = 0;
    uint8_t musicMovieReady = 0;
    char profileName[128] = {};
    char** profileKeys = nullptr;  // heap copies, profileKeyCount of them
    int16_t profileKeyCount = 0;
    V3DLIST* objectPanels = nullptr;  // unnamed; value unused, data an ObjectPanel record (freed)

private:
    bool CreateLists();
    void DestroyLists();
    void DestroyFlashPanels();
    void FillLayoutFromWindows(WindowLayout& layout);
    void BuildWindows(WindowLayout& layout);
    void BuildTargetWindow(WindowLayout& layout);
    void BuildActionBars(WindowLayout& layout);
    void BuildChat(WindowLayout& layout);
    GameWindow* Make(UiWin which, WindowLayout& layout, WindowPlacement* placement, const char* title);

    GameWindow* windows_[kUiWinCount] = {};
    IChatManager* chatManager_ = nullptr;
    IniFile* skinSet_ = nullptr;
};

// Fills a text format (a string resource, a built-in text) with text arguments, each conversion in turn taking the
// next one; the format is never handed to printf. At most size - 1 characters.
void FillTextFormat(const char* format, const char* const* arguments, int count, char* out, size_t size);

// The UI manager while it exists (null otherwise).
UIMgr* TheUIMgr();
void SetTheUIMgr(UIMgr* ui);
