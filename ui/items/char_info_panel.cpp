// The character information panel of the gear window: a column of 15-pixel rows (name, level, rank, grade, death
// toll with its bar, defences, saves and the three resist lists) and the "Change Hair Style" button, built once and
// afterwards changed row by row as the server's messages arrive.
#include <cstdio>

#include "gui/glyph.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "ui/attribute_ranges.h"
#include "ui/definitions.h"
#include "ui/items/gear_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// AddInfoRow also moves infoY down by this much, so rows touch unless RebuildInfo adds a gap
// between them.
constexpr int32_t kRowHeight = 15;
constexpr int32_t kDeathTollAttribute = 207;
// Control ids of the two pictures inside the death toll bar. AddDeathTollBar assigns them and
// SetDeathTollBar finds the pictures again by them.
constexpr int32_t kFill = 2, kBackground = 1;

// The table below is indexed by resist number minus one, so its order is part of its meaning.
struct ResistRow {
    const char* name;
    int8_t category;
};
// Resists 1-20: name and category (0 primary, 1 secondary, 2 tertiary, -1 not listed).
constexpr ResistRow kResists[20] = {
    {"Slashing", 0},  {"Piercing", 0}, {"Crushing", 0},  {"Fire", 1},      {"Cold", 1},
    {"Acid", 2},      {"Chemical", 2}, {"Radiation", 2}, {"Ballistic", 0}, {"Poison", 2},
    {"Sonic", 2},     {"Laser", -1},   {"Explosive", -1}, {"Plasma", -1},  {"Electric", 2},
    {"Psionic", 2},   {"EMP", -1},     {"Gamma", -1},    {"Gas", -1},      {"Disease", 2}};
// The tertiary list never shows this one.
constexpr int32_t kHiddenTertiary = 7;

// The account tiers by grade number, with each tier's index (its substatus picture in the vitals panel).
struct GradeRow {
    int32_t number;
    const char* name;
    int32_t index;
};
// Numbers match exactly: 1500 gives "Scavenger" with index 0, while 1200 gives no grade at all.
constexpr GradeRow kGrades[] = {{1000, "Scavenger", 0},
                                {1500, "Scavenger", 0},
                                {2000, "Survivalist", 1},
                                {3000, "Wastelander", 2},
                                {4000, "Commander", 3}};

// A string resource, or "Unknown String: %08X" when the table lacks it.
const char* Resource(int32_t id, char* buffer, size_t size) {
    const char* text = UiShellCall::StringResource(id);
    if (text)
        return text;
    // The longest result is 24 characters and the terminator, which fits the 40 bytes RebuildInfo
    // passes.
    std::snprintf(buffer, size, "Unknown String: %08X", unsigned(id));
    return buffer;
}

// A null glyph, or one without a skin, gives null, so callers must cope with a missing picture.
V3DBITMAP* SkinPicture(const Glyph* glyph, const char* name) {
    V3DMATLIB* skin = glyph ? Glyph::GetSkin(glyph) : nullptr;
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

}  // namespace

// An unknown resist gives an empty string rather than null, so the result can go straight into a
// format call.
const char* ResistName(int32_t resist) {
    return resist >= 1 && resist <= 20 ? kResists[resist - 1].name : "";
}

int32_t ResistCategory(int32_t resist) {
    return resist >= 1 && resist <= 20 ? kResists[resist - 1].category : -1;
}

// Rounds to the nearest percent with halves going up: 124 gives 12 and 125 gives 13. This holds
// for values from zero up, and SetResist passes no others.
int32_t ResistPercent(int32_t tenths) {
    return (tenths + 5) / 10;
}

void FormatResistRow(int32_t resist, int32_t value, int32_t percent, char* out, size_t size) {
    // The sign is written by the format, giving "Fire +5 (3%)" or "Fire -5 (3%)". The negative
    // branch widens before negating because the lowest int32_t has no positive counterpart in 32
    // bits.
    if (value >= 0)
        std::snprintf(out, size, "%s +%d (%d%%)", ResistName(resist), value, percent);
    else
        std::snprintf(out, size, "%s -%lld (%d%%)", ResistName(resist), -static_cast<long long>(value), percent);
}

const char* GradeName(int32_t grade, int32_t* index) {
    for (const GradeRow& g : kGrades)
        if (g.number == grade) {
            if (index)
                *index = g.index;
            return g.name;
        }
    // An unknown grade also overwrites the caller's index, so no earlier value survives; index
    // itself may be null.
    if (index)
        *index = -1;
    return nullptr;
}

int32_t DeathTollFill(int32_t width, int32_t top, int32_t points) {
    // Keeps the division below from dividing by zero.
    if (top <= 0)
        top = 1;
    // The product is formed in 64 bits because width times points can exceed 32. A width of 100
    // with top 200 and points 50 gives 25 pixels.
    const int64_t fill = int64_t(width) * points / top;
    return fill < 0 ? 0 : int32_t(fill > INT32_MAX ? INT32_MAX : fill);
}

// ---- Rows ----------------------------------------------------------------------------------------------------------

Glyph* GearWnd::FindInfoRow(int32_t tag) const {
    if (!infoView)
        return nullptr;
    for (int32_t i = 0, n = Glyph::GetChildCount(infoView); i < n; ++i) {
        Glyph* row = Glyph::GetChild(infoView, i);
        // Tag 0 never matches because the defence and save rows all carry it; those are found by
        // control id through SetInfoText. Resist rows use their number 1-20 as the tag, so the
        // kTag constants must stay outside that range. The first match wins.
        if (tag != 0 && Glyph::GetUserA(row) == tag)
            return row;
    }
    return nullptr;
}

void GearWnd::AddInfoRow(bool header, const char* text, int32_t tag, int32_t controlId) {
    if (!infoView)
        return;
    Glyph* row = CreateControl(infoView, StringClassId, Glyph::GetWidth(infoView), kRowHeight, 0, infoY, controlId,
                               text, nullptr, nullptr);
    // The position advances even when the control could not be created, so the rows below keep
    // their places.
    infoY += kRowHeight;
    if (!row)
        return;
    Glyph::SetUserA(row, tag);
    // Value rows take the application's stat colour (opaque white without a colour table).
    if (!header) {
        const uint32_t colour = UiShellCall::Colour(UiColour::kStatValue);
        // The colour is unpacked from the low byte up: 0xFF204060 is passed as 0x60, 0x40, 0x20,
        // 0xFF.
        String::SetColor(row, int32_t(colour & 0xFF), int32_t(colour >> 8 & 0xFF), int32_t(colour >> 16 & 0xFF),
                         int32_t(colour >> 24 & 0xFF));
    }
}

void GearWnd::AddDeathTollBar() {
    // The background picture sets the size of the bar. Without it the bar is 0 by 0 and only the
    // gap of 3 pixels is added below.
    V3DBITMAP* back = SkinPicture(infoView, "statblack");
    const int32_t w = back ? back->width : 0, h = back ? back->height : 0;
    Glyph* bar = CreateControl(infoView, ViewClassId, w, h, 0, infoY, kTagDeathTollBar, nullptr, nullptr, nullptr);
    if (bar) {
        // FindInfoRow looks at this value, not at the control id, so the bar needs the tag here as
        // well.
        Glyph::SetUserA(bar, kTagDeathTollBar);
        if (Glyph* p = CreateControl(bar, PictureClassId, w, h, 0, 0, kBackground, nullptr, "none", nullptr))
            Picture::SetPicture(p, back);
        // The fill starts with no width; SetDeathTollBar widens it once the points are known.
        if (Glyph* p = CreateControl(bar, PictureClassId, 0, h, 0, 0, kFill, nullptr, "none", nullptr))
            Picture::SetPicture(p, SkinPicture(p, "statred"));
    }
    infoY += h + 3;
}

void GearWnd::RebuildInfo() {
    if (!infoView)
        return;
    infoY = 0;
    // Takes the first child each time because removal shifts the rest down. Each row is detached
    // before it is freed, and row pointers kept from before this call are dead afterwards.
    while (Glyph::GetChildCount(infoView) > 0) {
        Glyph* child = Glyph::GetChild(infoView, 0);
        Glyph::RemoveChild(infoView, child);
        Glyph::Free(child);
    }
    const GearLinkTable& l = GearLinks();
    char buffer[160];
    // Resource may return this buffer itself, and each call reuses it, so its text must be
    // consumed before the next lookup.
    char unknown[40];
    // The name, cut to the row with its whole text as the tooltip.
    AddInfoRow(true, "", -1, -1);
    // AddInfoRow returns nothing, so the row just made is picked up as the last child.
    if (Glyph* name = Glyph::GetChild(infoView, Glyph::GetChildCount(infoView) - 1))
        FitTextWithEllipsis(name, l.playerName ? l.playerName() : "");
    infoY += 2;
    std::snprintf(buffer, sizeof buffer, "Level %d", l.playerLevel ? l.playerLevel() : 0);
    AddInfoRow(false, buffer, kTagLevel, -1);
    infoY += 2;
    const char* rank = l.rankName ? l.rankName() : nullptr;
    AddInfoRow(false, rank && *rank ? rank : "Clone", kTagRank, -1);
    infoY += 2;
    // This row and the death toll text row are created blank. Kinds 4 and 3 of UpdateCharacterInfo
    // fill them, so their text has to be supplied again after a rebuild.
    AddInfoRow(false, "", kTagGrade, -1);
    infoY += 2;
    AddInfoRow(true, Resource(1058, unknown, sizeof unknown), -1, -1);
    AddInfoRow(false, "", kTagDeathTollName, -1);
    AddDeathTollBar();
    infoY += 2;
    AddInfoRow(true, Resource(1053, unknown, sizeof unknown), -1, -1);
    AddInfoRow(false, Resource(1052, unknown, sizeof unknown), 0, kMeleeDefence);
    AddInfoRow(false, Resource(1051, unknown, sizeof unknown), 0, kRangedDefence);
    infoY += 4;
    AddInfoRow(true, Resource(1057, unknown, sizeof unknown), -1, -1);
    AddInfoRow(false, Resource(1054, unknown, sizeof unknown), 0, kSaveBody);
    AddInfoRow(false, Resource(1055, unknown, sizeof unknown), 0, kSaveMind);
    AddInfoRow(false, Resource(1056, unknown, sizeof unknown), 0, kSaveReflexes);
    infoY += 4;
    for (int32_t category = 0; category <= 2; ++category) {
        // The header string ids follow the category: 1059 primary, 1060 secondary, 1061 tertiary.
        AddInfoRow(true, Resource(1059 + category, unknown, sizeof unknown), -1, -1);
        for (const ResistEntry& e : resists) {
            // Entries of category -1 match no pass of the loop and so get no row.
            if (e.category != category || (category == 2 && e.resist == kHiddenTertiary))
                continue;
            FormatResistRow(e.resist, e.value, e.percent, buffer, sizeof buffer);
            AddInfoRow(false, buffer, e.resist, -1);
        }
        infoY += 4;
    }
    CreateControl(infoView, ButtonClassId, Glyph::GetWidth(infoView) - 5, 20, 0, infoY, kHairStyle,
                  "Change Hair Style", nullptr, nullptr);
    // Runs last, since the view can only be fitted once the rows and the button are in place.
    Glyph::FitToChildren(infoView);
}

void GearWnd::UpdateResistRow(int32_t resist) {
    // Requires a resist of 1-20; both the range check in UpdateCharacterInfo and the one in
    // SetResist ensure it. A resist without a row is skipped.
    const ResistEntry& e = resists[resist - 1];
    if (Glyph* row = FindInfoRow(resist)) {
        char text[64];
        FormatResistRow(e.resist, e.value, e.percent, text, sizeof text);
        String::SetText(row, text);
    }
}

// The kind selects what changes and which arguments count: -1 the resists (all rows when full,
// else the one at the zero-based index), 1 the level, 3 the death toll with its points in level, 4
// the grade, read through GearLinks().
void GearWnd::UpdateCharacterInfo(int32_t index, bool full, int32_t kind, int32_t level) {
    char text[160];
    switch (kind) {
        case -1:
            if (full)
                RebuildInfo();
            else if (index >= 0 && index < 20)
                UpdateResistRow(index + 1);
            return;
        case 1:
            std::snprintf(text, sizeof text, "Level %d", level);
            String::SetText(FindInfoRow(kTagLevel), text);
            return;
        case 3: {
            AttributeEntry* entry = FindAttributeDefinition(TheUIMgr(), kDeathTollAttribute);
            if (!entry)
                return;
            const AttributeDesc& d = entry->desc;
            Glyph* bar = FindInfoRow(kTagDeathTollBar);
            // From the start of the last range on there is no next level to count towards, so the
            // bar is switched off and only the range text is updated. This relies on the last
            // range having the highest low bound.
            if (!d.ranges.empty() && level >= d.ranges.back().low) {
                Glyph::Show(bar, 0);
            } else {
                Glyph::Show(bar, 1);
                int32_t low = 0, high = 0;
                // With 30 points in a range of 20 to 49, the tooltip gives 50 as the next level
                // and 20 points to go. The bar is measured from zero, not from the range's start,
                // so it fills 30/49 of its width.
                if (d.GetRange(level, &low, &high)) {
                    std::snprintf(text, sizeof text,
                                  "Death Toll: \n Current: %d \n Next Level: %d \n \n Next Level in: %d", level,
                                  high + 1, high - level + 1);
                    SetDeathTollBar(high, level, text);
                }
            }
            String::SetText(FindInfoRow(kTagDeathTollName), d.GetRangeText(level));
            return;
        }
        case 4: {
            const char* name = GradeName(GearLinks().gradeNumber ? GearLinks().gradeNumber() : 0);
            // A grade number outside the table, including the 0 used without a link, leaves the
            // row's text as it was.
            if (name) {
                std::snprintf(text, sizeof text, "Grade: %s", name);
                String::SetText(FindInfoRow(kTagGrade), text);
            }
            return;
        }
        default:
            return;
    }
}

void GearWnd::SetResist(int32_t value, int32_t resist, int32_t percentTenths) {
    if (resist < 1 || resist > 20)
        return;
    ResistEntry& e = resists[resist - 1];
    // -1 marks the value unchanged only beside a percentage: a negative resist is a value like any other.
    if (value != -1 || percentTenths < 0)
        e.value = value;
    // A negative percentage keeps the stored one. For example, value -1 with 125 tenths leaves the
    // value alone and stores 13 percent.
    if (percentTenths >= 0)
        e.percent = ResistPercent(percentTenths);
    e.resist = resist;
    e.category = ResistCategory(resist);
    // The entry is already stored, so even when no row exists to redraw, the next RebuildInfo
    // shows the new values.
    UpdateCharacterInfo(resist - 1, false, -1, -1);
}

void GearWnd::SetInfoText(int32_t controlId, const char* text) {
    // Searches by control id, which is how the defence and save rows are told apart; null text
    // clears the row.
    if (Glyph* row = infoView ? Glyph::FindChildById(infoView, controlId) : nullptr)
        String::SetText(row, text ? text : "");
}

void GearWnd::SetDeathTollBar(int32_t top, int32_t points, const char* tooltip) {
    Glyph* bar = FindInfoRow(kTagDeathTollBar);
    Glyph* back = bar ? Glyph::FindChildById(bar, kBackground) : nullptr;
    Glyph* fill = bar ? Glyph::FindChildById(bar, kFill) : nullptr;
    // A missing bar also leaves fill null, so this one test covers both cases.
    if (!fill)
        return;
    Glyph::Resize(fill, DeathTollFill(Glyph::GetWidth(bar), top, points), Glyph::GetHeight(fill));
    // The tooltip is created on the first call and only its text changes afterwards.
    if (Glyph::GetTooltip(fill))
        SetTooltipText(fill, tooltip);
    else
        CreateTooltip(tooltip, fill, 0);
    // The background shares the fill's tooltip, so the unfilled part of the bar shows the same
    // text. This has to follow the creation above, or there would be nothing to share on the first
    // call.
    if (back)
        Glyph::SetTooltip(back, Glyph::GetTooltip(fill));
}
