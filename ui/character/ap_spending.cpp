// The attributes window's arithmetic, texts and respec request body.
#include "ui/character/ap_spending.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "net/packet_buffer.h"

namespace {

// Tradeskills that a respec never reports as lowered.
constexpr int32_t kUnlistedTradeskills[] = {168, 169};

// Indexed by -code - 1, so the order is the code order: -1 reads entry 0 and -8 reads entry 7, "No
// points were spent." Repeated texts have to keep their places, or every later code would show the
// wrong message.
const char* const kRespecErrors[] = {
    "There was an error processing your respec.",
    "Cannot raise one or more attributes.",
    "Cannot raise one or more attributes.",
    "An attribute cannot be raised beyond its maximum.",
    "A skill cannot be raised beyond twice its base value.",
    "There was an error processing your respec.",
    "There is not enough free AP to complete this respec.",
    "No points were spent.",
    "There was an error calculating total AP.",
    "Cannot respec while active recipes are running.",
    "Your respec is still on cooldown.",
    "You do not have a respec available.",
    "There was an error processing your respec.",
    "Respec request contained invalid values.",
    "Your level is too low to respec.",
    "Tried to lower a stat that causes some derived attribute caps to fall below current value.This buy would put you "
    "over the AP cap for your level.",
};

void AppendLowered(std::string* out, const std::vector<LoweredTradeskill>& lowered) {
    bool first = true;
    for (const LoweredTradeskill& t : lowered) {
        bool unlisted = false;
        for (int32_t id : kUnlistedTradeskills)
            unlisted = unlisted || t.id == id;
        // The caller passes every tradeskill, including those with no change, so the filter is
        // here.
        if (unlisted || t.change >= 0)
            continue;
        // The heading is written with the first line that passes the filter, so a list with
        // nothing to report adds no text at all.
        if (first)
            *out += "\nTradeskills will be permanently lowered if you continue:\n\n";
        first = false;
        *out += t.name + " " + std::to_string(t.change) + "\n";
    }
}

void AppendSpendLines(std::string* out, const std::vector<PendingPoints>& pending) {
    // The plus sign is fixed text, so this is for positive points only; the minor respec writes
    // its negative numbers itself.
    for (const PendingPoints& p : pending)
        *out += p.name + " +" + std::to_string(p.pending) + "\n";
}

}  // namespace

float FormulaValue(uint16_t pct1, int32_t w1, uint16_t pct2, int32_t w2) {
    // Each step is stored to a float so that no wider intermediate survives.
    volatile float a = float(pct1) / 100.0f;
    a = a * float(w1);
    volatile float b = float(pct2) / 100.0f;
    b = b * float(w2);
    volatile float sum = a + b;
    // Lifts exact halves over the tie: 50% of 25 plus 50% of 24 is 24.5, which NearestInt would
    // take to 24, but 24.51 becomes 25.
    sum = sum + 0.01f;
    return sum;
}

int32_t NearestInt(float f) {
    // The default rounding mode rounds halfway cases to even.
    const float r = std::nearbyintf(f);
    // The cast below is undefined outside the int32 range. NaN fails both comparisons and ends as
    // INT32_MIN.
    if (!(r > -2147483648.0f && r < 2147483648.0f))
        return r > 0 ? INT32_MAX : INT32_MIN;
    return int32_t(r);
}

DerivedRange ComputeRange(char type, char detailType, int32_t id, int32_t base, int32_t value, int32_t level,
                          float formula) {
    DerivedRange r;
    // Decided before the type letter, so a 'P' row of whatever type has both ends and its bar at
    // the value, and apPerPoint stays 0.
    if (detailType == 'P') {
        r.rangeMin = r.rangeMax = r.points = value;
        return r;
    }
    switch (type) {
        case 'A': {
            r.rangeMin = level + 10;
            // The added 0.5 makes the truncating cast round halves up: level 50 gives 60 * 1.5 +
            // 0.5 = 90.5, so 90, and level 51 gives 92.
            const float cap = float(level + 10) * 1.5f + 0.5f;
            r.rangeMax = int32_t(cap);
            r.points = base - (level + 10);
            r.apPerPoint = 5;
            break;
        }
        case 'S':
        case 'M':
            // This id is tested before the detail type 'R' and takes its ends from the base
            // instead of the formula: base 100 gives 50 to 200.
            if (id == 107) {
                r.rangeMin = base / 2;
                r.rangeMax = 2 * base;
                r.points = value;
            } else if (detailType == 'R') {
                r.rangeMin = 1;
                r.rangeMax = 2 * NearestInt(formula);
                r.points = base;
                r.apPerPoint = 1;
            } else {
                r.rangeMin = NearestInt(formula);
                r.rangeMax = 2 * r.rangeMin;
                r.points = base;
                r.apPerPoint = 1;
            }
            break;
        case 'T':
            r.rangeMin = 11;
            // Rounded after doubling, unlike the skill rows: a formula of 24.3 gives 48.6 and so
            // 49, where doubling the rounded value would give 48.
            r.rangeMax = NearestInt(2.0f * formula);
            r.points = base - 11;
            r.apPerPoint = -1;
            break;
        case 'F':
            r.rangeMin = -2000000;
            r.rangeMax = 1000000;
            r.points = 1500000;
            r.apPerPoint = -1;
            break;
        default:
            break;
    }
    return r;
}

int32_t GetSavePercent(int32_t value, int32_t level) {
    if (value <= level)
        return 10;
    int64_t n = std::min<int64_t>(int64_t(value) - level, 150);
    int32_t sum = 0;
    // Bucket k is 10 * k points wide and gives one percent per k points, at most 10. Value 85 at
    // level 50 is 35 over: 10 for the first 10, 10 for the next 20, then 5 / 3 = 1, so 31 in all.
    for (int32_t k = 1; k <= 5 && n > 0; ++k) {
        const int32_t size = 10 * k;
        sum += n > size ? 10 : int32_t(n / k);
        n -= size;
    }
    return 10 + sum;
}

int32_t CapByLevel(int32_t level, int32_t amount, int32_t spent, int32_t apCapPerLevel, int32_t playerLevel) {
    if (apCapPerLevel <= 0)
        return amount;
    if (level < 0)
        level = playerLevel;
    const int64_t cap = int64_t(apCapPerLevel) * (int64_t(level) + 1) - spent;
    // With 4 AP per level, level 9 and 25 spent the cap is 15, and an amount of 20 becomes 15.
    // With 45 spent the cap is -5, which as an unsigned number is larger than 20, so 20 stays.
    const uint32_t c = uint32_t(int32_t(cap));
    return uint32_t(amount) < c ? amount : int32_t(c);
}

int32_t CostPerPoint(char type) {
    if (type == 'A')
        return 5;
    if (type == 'S' || type == 'M')
        return 1;
    // OnSpinnerChanged turns away rows with cost 0 before it divides by the cost.
    return 0;
}

const char* GetRespecErrorText(int32_t code) {
    // The bounds match the table's length; a new text at its end needs the lower bound moved too.
    if (code <= -1 && code >= -16)
        return kRespecErrors[-code - 1];
    return "";
}

std::string SpendConfirmText(const std::vector<PendingPoints>& pending) {
    std::string text = "This is the list of attributes you will be spending AP:\n\n";
    AppendSpendLines(&text, pending);
    return text + "\nDo you want to continue?";
}

std::string MinorRespecConfirmText(const std::vector<PendingPoints>& pending,
                                   const std::vector<LoweredTradeskill>& lowered) {
    std::string text = "This is the list of attributes you will be removing AP:\n\n";
    int64_t refund = 0;
    for (const PendingPoints& p : pending) {
        text += p.name + " " + std::to_string(p.pending) + "\n";
        // Pending points are negative here, so the sum is too: -3 at cost 5 and -4 at cost 1 give
        // -19, shown below as 19.
        refund += int64_t(p.pending) * p.cost;
    }
    AppendLowered(&text, lowered);
    text += "\nYou will be refunded a total of " + std::to_string(std::llabs(refund)) + " AP.";
    return text + "\nDo you want to continue?";
}

std::string FullRespecConfirmText(const std::vector<PendingPoints>& pending,
                                  const std::vector<LoweredTradeskill>& lowered) {
    std::string text;
    // A full respec may be applied with nothing assigned, which Apply allows in that mode only.
    if (pending.empty()) {
        text = "No AP has been applied to any attributes.\n\n";
    } else {
        text = "This is the list of attributes you will be spending AP:\n\n";
        AppendSpendLines(&text, pending);
    }
    AppendLowered(&text, lowered);
    return text + "\nDo you want to continue?";
}

std::string ApEarnedText(int32_t difference) {
    char line[64];
    std::snprintf(line, sizeof line, "You have earned %d AP%s", difference, difference == 1 ? "" : "s");
    return line;
}

std::string RespecButtonTooltip(int32_t fullRespecs, int32_t respecPoints) {
    char text[256] = "";
    int used = 0;
    if (fullRespecs != 0)
        used = std::snprintf(text, sizeof text, "You have %d full respec%s available.", fullRespecs,
                             fullRespecs == 1 ? "" : "s");
    // snprintf returns the length it wanted to write, or a negative number on failure, so the
    // offset is checked before the second sentence is added behind the first.
    if (respecPoints != 0 && used >= 0 && size_t(used) < sizeof text)
        std::snprintf(text + used, sizeof text - size_t(used), "%sYou have %d respec point%s available to reclaim AP.",
                      fullRespecs != 0 ? "\n" : "", respecPoints, respecPoints == 1 ? "" : "s");
    return text;
}

void WriteRespecRequest(PacketBuffer* out, uint8_t kind, const std::vector<PendingPoints>& pending) {
    if (!out)
        return;
    out->WriteUInt8(kind);
    // The count comes from the same vector as the records, so the two agree; records with 0 points
    // are written and counted as well.
    out->WriteInt32(int32_t(pending.size()));
    for (const PendingPoints& p : pending) {
        out->WriteInt32(p.id);
        out->WriteInt32(p.pending);
    }
}
