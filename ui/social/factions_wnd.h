// FactionsWnd: the "Factions" window. Its first page shows the player's standing with the six player factions on a
// wheel (a background, the rotating faction names, a green and a red meter per faction with a tooltip, and the
// logo of the player's own faction); its second page lists the standing with the non-player factions. Along the
// bottom the player picks the faction title shown before their name and applies it. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "gui/windows/game_window.h"

class PacketBuffer;
struct V3DBITMAP;
struct VFDIR;
struct WindowPlacement;

// One faction's standing.
struct FactionStanding {
    static constexpr size_t kNameMax = 35, kTipMax = 2047;

    int32_t id = 0;          // attribute 128-133 for the player factions, 134 and above for the others
    std::string name;        // player factions: the tips file's key; others: the attribute's name
    std::string tip;         // player factions: the tips file's value
    Glyph* bar = nullptr;    // non-player factions: the Progress bar
    Glyph* total = nullptr;  // non-player factions: the total label
    float meter = 0;         // player factions: the signed meter fill
    int32_t value = 0;       // the standing as last reported
    bool listed = false;     // non-player factions: the row is in the list
};

// What the window reaches outside its folder; filled at start-up. Null: nothing is sent.
struct FactionsLinks {
    PacketBuffer* (*connection)() = nullptr;
    // The data archive the tips file is read from (null: the file layer's search paths).
    VFDIR* (*dataDir)() = nullptr;
};

class FactionsWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 39;
    static constexpr uint32_t kFrameFlags = 0x4C0;
    static constexpr int32_t kWidth = 512, kHeight = 566;
    static constexpr int32_t kStripId = 0, kFactionsTabId = 1, kNpcTabId = 2, kTitleId = 3, kApplyId = 4, kCloseId = 5,
                             kLabelId = 6, kGreenMeterId = 100, kRedMeterId = 106;
    static constexpr int32_t kPlayerFactionFirst = 128, kPlayerFactionLast = 133, kNpcFactionFirst = 134;
    static constexpr int32_t kTitleAttribute = 23, kOwnFactionAttribute = 209;
    static constexpr int32_t kNpcBarFloor = 16000;
    static constexpr const char* kTipsFile = "factiontips.ini";

    FactionsWnd() = default;
    ~FactionsWnd() override;

    static FactionsLinks& Links();

    // Builds the window at the saved place, or centred at y 120 without one, with its six player records and the
    // tips of "factiontips.ini".
    static bool Build(FactionsWnd* window, const WindowPlacement* placement, Glyph* parent);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    void AddNpcFaction(int32_t id);
    void SetNpcStanding(int32_t value, int32_t id);
    void SetPlayerStanding(int32_t value, int32_t id);
    void SetTitleChoices(uint32_t packed);
    void ShowPage(bool playerPage);
    // The wheel turned to the player's own faction index (0-5): meters, tooltips and the logo.
    void UpdateWheel(int32_t own);
    void Apply();
    // The tips of the text of a "factiontips.ini": its first six entries in file order name the player factions.
    void LoadTipsText(std::string text);

    // The signed meter fill of a standing: the rank level x 19.75, negative standings truncated.
    static float MeterValue(int32_t standing);
    // Points from a total to the next rank threshold (0 at or beyond the last).
    static int32_t PointsToNextRank(int32_t total);
    // The key under which a player faction's record is kept for its index 0-5.
    static int32_t PlayerKey(int32_t index) { return kPlayerFactionFirst + (index + 3) % 6; }

    const FactionStanding* Standing(int32_t key) const;
    uint32_t ChosenTitle() const { return chosen_; }
    float WheelAngle() const { return wheelAngle_; }
    bool PlayerPageShown() const { return playerPage_; }
    Glyph* Control(int32_t id) const;
    Glyph* NpcList() const { return npcList_; }
    Glyph* Logo() const { return logo_; }

private:
    void LoadTips();
    void AddTitleRow(const char* text, int32_t rank, int32_t faction, bool header);
    void PaintNames();

    std::map<int32_t, FactionStanding> standings_;
    Glyph* npcList_ = nullptr;
    Glyph* background_ = nullptr;
    Glyph* logo_ = nullptr;
    V3DBITMAP* names_ = nullptr;
    float wheelAngle_ = 0;
    bool playerPage_ = true;
    uint32_t chosen_ = 0;
};

// The UI manager's factions window, or null.
FactionsWnd* TheFactionsWnd();
