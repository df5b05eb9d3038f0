// The arithmetic of the attributes window: derived bases and caps of attribute rows, save percentages, the AP cap per
// level, the AP cost of a point, the respec error texts, the confirmation texts of spending and respecs, and the body
// of the respec request. No window state: the attributes window (attributes_wnd.h) keeps the working values and
// calls these. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PacketBuffer;

// The formula value of a derived row, every step in single precision: p1 / 100 * w1 + p2 / 100 * w2 + 0.01.
float FormulaValue(uint16_t pct1, int32_t w1, uint16_t pct2, int32_t w2);
// The nearest integer with ties to even (24.5 gives 24, 25.5 gives 26).
int32_t NearestInt(float f);

// The derived numbers of one row: the left and right end of its bar, the bar's value and the AP one point costs (-1:
// cannot be raised with AP, 0: unchanged by this row kind).
struct DerivedRange {
    int32_t rangeMin = 0;
    int32_t rangeMax = 0;
    int32_t points = 0;
    int32_t apPerPoint = 0;
};
// From the type letter ('A', 'S', 'M', 'T', 'F'), the detail type ('P' fixed, 'R' base 1, ...), the attribute id,
// the server base and value, the level and the formula value. Other type letters give zeros.
DerivedRange ComputeRange(char type, char detailType, int32_t id, int32_t base, int32_t value, int32_t level,
                          float formula);

// The save percentage of a save attribute's value at the level: 10 up to the level, then buckets of 10, 20, 30, 40
// and 50 points over it (at most 150 counted), at most 60.
int32_t GetSavePercent(int32_t value, int32_t level);

// The AP budget b under the per-level cap: with apCapPerLevel above 0, the smaller of b and apCapPerLevel * (L + 1)
// - spent compared as unsigned numbers (a negative cap leaves b); L is playerLevel when level is negative. Without
// the cap (0 or less) b.
int32_t CapByLevel(int32_t level, int32_t amount, int32_t spent, int32_t apCapPerLevel, int32_t playerLevel);

// AP one point costs: 5 for an attribute, 1 for a skill or mutation, 0 for rows that cannot be edited.
int32_t CostPerPoint(char type);

// The text of a refused respec (codes -1 .. -16); "" for any other code.
const char* GetRespecErrorText(int32_t code);

// One record of the pending list as the texts and requests read it.
struct PendingPoints {
    int32_t id = 0;
    std::string name;
    int32_t pending = 0;  // negative in a minor respec
    int32_t cost = 1;
};
// A tradeskill that a respec would lower, with its (negative) change.
struct LoweredTradeskill {
    int32_t id = 0;
    std::string name;
    int32_t change = 0;
};

// The "Spend AP" question of normal spending.
std::string SpendConfirmText(const std::vector<PendingPoints>& pending);
// The first respec step's question: minor (points removed, refund line) or full (points spent, or "No AP has been
// applied ..."), each with the list of lowered tradeskills (ids 168 and 169 never listed).
std::string MinorRespecConfirmText(const std::vector<PendingPoints>& pending,
                                   const std::vector<LoweredTradeskill>& lowered);
std::string FullRespecConfirmText(const std::vector<PendingPoints>& pending,
                                  const std::vector<LoweredTradeskill>& lowered);
// "You have earned %d AP(s)" for a rise of the total AP.
std::string ApEarnedText(int32_t difference);
// The Respec button's tooltip ("" when neither count is above 0).
std::string RespecButtonTooltip(int32_t fullRespecs, int32_t respecPoints);

// The body of message 2316: kind (preview 0 full / 2 minor, submit 1 full / 3 minor), the count and the records.
void WriteRespecRequest(PacketBuffer* out, uint8_t kind, const std::vector<PendingPoints>& pending);
