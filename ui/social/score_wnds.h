// The player-versus-player score windows fed by the blood-sports message 2312: the Player Score window (one coloured
// list per side, sub-kinds 2-5) and the Blood Sports scoreboard (deathmatch, capture the flag and assault boards with
// a countdown clock, sub-kinds 6-10 and 14). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"

class PacketBuffer;
struct V3DBITMAP;
struct WindowPlacement;

// What the score windows reach outside their folder; a null entry does nothing (or answers "none").
struct ScoreServices {
    const char* (*playerName)() = nullptr;
    // Tints the character of that name in the world (colour 0: the tint goes); the player itself by its own entry.
    void (*tintCharacter)(const char* name, uint32_t colour) = nullptr;
    void (*tintPlayer)(uint32_t colour) = nullptr;
    double (*uiClockMs)() = nullptr;  // the UI clock, milliseconds
    // The first stain spot of a new board (any value; taken modulo 3).
    uint32_t (*stainStart)() = nullptr;
    // The score window made on first use (for the deathmatch board); null when it cannot be made.
    class PlayerScoreWnd* (*playerScore)() = nullptr;
    // The values the UI manager keeps of sub-kinds 11 and 12 are zeroed when the board is cleared.
    void (*clearScoreTimers)() = nullptr;
};
ScoreServices& ScoreLinks();

// The radar's faction icon (shown with the picture "faction_bloodsports" while a board is up, or with a faction's
// picture by the Grapher); null: no icon. The mode is the palette entry the radar gives its area name while the icon
// shows: 65 or 67 from the Grapher; kRadarKeepsNameColour leaves the name's colour.
inline constexpr int32_t kRadarKeepsNameColour = 0;
struct ScoreRadarLinks {
    void (*showFactionIcon)(bool show, const char* picture, int32_t mode) = nullptr;
};
ScoreRadarLinks& ScoreRadar();
int ScoreRadarLinksMissing(const char** names, int capacity);

// The colour of a side: red in the low byte, then green and blue, a brightness modifier m in the top byte; the tint
// is each colour byte divided by (m + 100) / 100.
uint32_t SideTint(uint32_t colour);

class PlayerScoreWnd final : public GameWindow {
public:
    static constexpr int32_t kWindowId = 50;
    static constexpr uint32_t kFrameFlags = 512;
    static constexpr int32_t kWidth = 800, kHeight = 700, kRowHeight = 30, kNoPlayerRow = 255;

    struct Row {
        int32_t key = 0;
        std::vector<std::string> cells;
        std::string previousName;
        bool shown = false;
    };
    struct Side {
        int32_t key = 0;  // side index + 1, as the messages name it
        uint32_t colour = 0;
        std::string name;
        Glyph* title = nullptr;
        Glyph* list = nullptr;
        std::vector<Row> rows;  // in the list's sorted order
    };

    PlayerScoreWnd() = default;
    ~PlayerScoreWnd() override;

    bool Build(Glyph* parent, const WindowPlacement* placement);
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // Sub-kinds 2 to 5 (sub-kind 2 first stores the match value).
    bool OnMessage(int sub, PacketBuffer* in, int32_t match1, int32_t match2);
    void SetCell(int32_t side, int32_t column, int32_t rowKey, const char* text);
    void Clear();
    uint32_t GetTeamColorOf(const char* name) const;

    // The deathmatch board's questions, on the first side's shown rows in their sorted order.
    bool IsPlayerFirst() const;
    std::string GetNameAt(int32_t index) const;
    std::string GetScoreAt(int32_t index) const;
    std::string GetPlayerScore() const;
    int32_t GetPlayerRank() const;

    const std::vector<Side>& Sides() const { return sides_; }
    int32_t ColumnCount() const { return columnCount_; }
    int32_t PlayerRow() const { return playerRow_; }
    bool HasData() const { return !sides_.empty(); }
    Glyph* Stain(int i) const { return stains_[i]; }
    int32_t MatchValue(int i) const { return match_[i]; }

private:
    void ReadBoard(PacketBuffer* in);
    void ReadRows(PacketBuffer* in);
    void ReadCells(PacketBuffer* in);
    void PlaceStains();
    Side* FindSide(int32_t key);
    const Side* FirstSide() const { return sides_.empty() ? nullptr : &sides_.front(); }
    std::vector<const Row*> ShownRows() const;
    void Sort(Side& side);
    void Refill(Side& side);
    void Paint();
    void EndBatch();

    bool batch_ = false;
    Glyph* stains_[3] = {};
    V3DBITMAP* rowStains_[2] = {};
    std::vector<Side> sides_;
    std::vector<int32_t> widths_;
    std::vector<std::string> titles_;
    int32_t match_[2] = {};
    int32_t columnCount_ = 0;
    int32_t sortColumn_ = 0;
    int32_t sortDirection_ = 2;
    int32_t playerRow_ = kNoPlayerRow;
};

// The Blood Sports scoreboard (the layout line "EVENTSCOREWND").
class EventScoreWnd final : public GameWindow {
public:
    static constexpr int32_t kWindowId = 51;
    static constexpr uint32_t kFrameFlags = 512;
    static constexpr int32_t kWidth = 500, kHeight = 200;
    enum Mode : int32_t { kDeathmatch = 0, kCaptureFlag = 1, kAssault = 2, kOff = 255 };
    static constexpr double kStepMs = 50.0;
    static constexpr float kTrackPixelsPerPoint = 1.71f;

    struct Team {
        uint8_t target = 0, shown = 0, extra = 0, score = 0;
    };

    EventScoreWnd() = default;
    ~EventScoreWnd() override;

    bool Build(Glyph* parent, const WindowPlacement* placement);
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool OnMessage(int sub, PacketBuffer* in);
    void Tick();
    void Reset();
    // The "blood2" command: the window opened in that mode with its clock shown at a fixed reading.
    void DebugShow(int32_t mode);

    int32_t Mode() const { return mode_; }
    Glyph* Clock() const { return clock_; }
    const Team& TeamAt(int i) const { return teams_[i]; }
    int32_t Seconds() const { return seconds_; }
    int32_t StripOffset() const { return stripOffset_; }
    // The assault progress text ("%s: %d%%" or "%s: %d/%d"), empty without an objective name.
    std::string ObjectiveText() const;
    // The flag's x offset on its track for a shown position.
    static int32_t FlagOffset(int32_t position);
    // The two deathmatch rows' rank, name and score.
    struct DeathmatchRow {
        std::string rank, name, score;
    };
    bool DeathmatchRows(DeathmatchRow rows[2]) const;

private:
    void SetMode(int32_t mode);
    void SetClockText(int32_t seconds);
    void Paint();
    void PaintDeathmatch(int32_t x, int32_t y);
    void PaintFlags(int32_t x, int32_t y);
    void PaintAssault(int32_t x, int32_t y);

    int32_t mode_ = kOff;
    Glyph* clock_ = nullptr;
    int32_t seconds_ = -1;
    double clockStart_ = 0;
    double lastStep_ = 0;
    int32_t font_ = -1;
    Team teams_[2];
    uint8_t objectiveIndex_ = 0, objectiveValue_ = 0, objectiveTotal_ = 0;
    char objectiveName_[128] = "";
    std::vector<V3DBITMAP*> icons_;
    int32_t stripOffset_ = 0;
    V3DBITMAP* background_ = nullptr;
};
