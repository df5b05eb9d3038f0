// The attributes window: building, attribute updates with their side effects, rows, pages, tabs, showing and the
// build markers. AP spending and respecs are in attributes_spending.cpp.
#include "ui/character/attributes_wnd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_services.h"
#include "net/packet_buffer.h"
#include "render/matlib.h"
#include "ui/character/attribute_links.h"
#include "ui/character/attributes_local.h"
#include "ui/character/sheet_local.h"
#include "ui/definitions.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/pack_wnd.h"
#include "ui/local_player.h"
#include "ui/prompts.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

using namespace attrs;

namespace {

// The order is fixed: TabOfType maps types A, S, M and T to these indices, and the code tests tab
// 0 and tab 3 directly for stats and tradeskills.
constexpr const char* kTabs[AttributesWnd::kTabCount] = {"Stats", "Skills", "Mutations", "Tradeskills"};
// AddRow supplies its cells in this order, and later code fetches the progress cell as column 1
// and the total cell as column 2.
constexpr sheet::Column kColumns[4] = {
    {"Name", 152, 1}, {"Progress", 160, 1}, {"Total", 60, 2}, {"Base Percent", 88, 1}};

// Holds the window constructed last. CloseAnswer reaches the window through this pointer because a
// dialog may be answered after the window that asked is gone.
AttributesWnd* g_window = nullptr;

// This and the next four functions are the defaults the constructor puts into the window's hooks.
// The methods go through the hooks, so a replacement reaches all the window's logic.
int32_t DefaultPlayerAttribute(int32_t id) {
    return local_player::Attribute(id);
}
bool DefaultInWorld() {
    return UiShellCall::GameState() == kInWorld;
}
int32_t DefaultApCap() {
    // A missing setting gives a cap of 0 per level, and so does text that does not start with a
    // number.
    const char* value = UiShellCall::ConfigValue("APCapPerLevel");
    return value ? int32_t(std::strtol(value, nullptr, 10)) : 0;
}
void DefaultSendSpendAp(uint32_t id, uint32_t points) {
    SendSpendAP(id, points);
}
void DefaultSendRespec(uint8_t kind, const std::vector<PendingPoints>& pending) {
    // Without a connection the request is dropped silently; the caller gets no result to tell the
    // two cases apart.
    if (PacketBuffer* c = reinterpret_cast<PacketBuffer*>(GameConnection())) {
        LogPrintf(8, "Respec request - kind: %d, count: %d", kind, int32_t(pending.size()));
        c->BeginMessage(kMsgRespec);
        WriteRespecRequest(c, kind, pending);
        c->EndMessage();
    }
}

void CloseAnswer(void*, Glyph*, uint32_t result, intptr_t serial) {
    // The question carries the serial of the window that asked it. An answer for a destroyed or
    // replaced window does not match and is ignored.
    if (AttributesWnd* w = AttributesWnd::Current(); w && intptr_t(w->serial) == serial)
        w->OnCloseConfirmed(result == MB_YES);
}

// The result may point into the caller's buffer, so the buffer must outlive the use of the text,
// and each string needed at the same time must have its own buffer.
const char* StringOr(int32_t id, char* buffer, size_t size) {
    const char* text = UiShellCall::StringResource(id);
    if (text)
        return text;
    // The id is printed in hex: a missing 1037 gives "Unknown String: 0000040D", 24 characters,
    // which fits the 32-byte buffers the callers pass.
    std::snprintf(buffer, size, "Unknown String: %08X", uint32_t(id));
    return buffer;
}

// Replaces every "melee" together with the character after it by "ranged ".
std::string MeleeToRanged(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 5, "melee") == 0) {
            out += "ranged ";
            // Skips the word and the character after it, since "ranged " brings its own space:
            // "melee attacks" becomes "ranged attacks". The minimum keeps the index within the
            // text when it ends in "melee". The match is case-sensitive, so "Melee" stays.
            i += std::min<size_t>(6, text.size() - i);
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Returns null without a glyph or skin. Callers set a picture only when the result is not null, so
// a missing bitmap leaves the control blank.
V3DBITMAP* SkinPicture(const Glyph* glyph, const std::string& name) {
    V3DMATLIB* skin = glyph ? Glyph::GetSkin(glyph) : nullptr;
    return skin ? V3D_MatLib_FindBitmap(skin, name.c_str()) : nullptr;
}

}  // namespace

// ---- Shared helpers of the window's two files ----------------------------------------------------------------------

namespace attrs {

// TabOfType also returns 4, 10 and 255 for types that have no page, so a non-negative result is
// not enough; both bounds are needed.
bool IsRowType(char type) {
    return AttributesWnd::TabOfType(type) >= 0 && AttributesWnd::TabOfType(type) < AttributesWnd::kTabCount;
}

char DetailType(const AttributeEntry* def) {
    return def ? char(def->definition.a) : 0;
}

// Fields b and d hold the ids of the two source attributes, while c and e hold the percentages
// that go with them.
bool UsesAttribute(const AttributeEntry* def, int32_t attribute) {
    return def && (def->definition.b == attribute || def->definition.d == attribute);
}

}  // namespace attrs

// ---- Construction -------------------------------------------------------------------------------------------------

AttributesWnd::AttributesWnd() {
    playerAttribute = DefaultPlayerAttribute;
    inWorld = DefaultInWorld;
    apCapPerLevel = DefaultApCap;
    sendSpendAp = DefaultSendSpendAp;
    sendRespec = DefaultSendRespec;
    builds.Load(MainArchiveDir);
    // A newer window takes over Current() from an older one that may still exist.
    g_window = this;
}

AttributesWnd::~AttributesWnd() {
    // The check keeps an older window from clearing the pointer after a newer one has registered
    // itself.
    if (g_window == this)
        g_window = nullptr;
}

AttributesWnd* AttributesWnd::Current() {
    return g_window;
}

bool AttributesWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    const sheet::Layout layout{kWindowId, "Attributes", kTabs, kTabCount, kColumns, "Total AP: %d", 118, 126, true};
    // The shared sheet code creates the tabs, lists and common controls. What follows adjusts
    // those lists, so it must come after a successful build.
    if (!sheet::Build(this, parent, placement, layout))
        return false;
    for (int32_t tab = 0; tab < kTabCount; ++tab) {
        Glyph* list = List(tab);
        // On this page RefreshPage shows twice the formula value as the maximum, so the
        // percentages describe the cap and not a base.
        if (tab == 3)
            ListBox::SetColumnTitle(list, 3, "Max Percent");
        if (ListBoxData* d = ListBox::Data(list)) {
            d->columns[2].alignment = 2;
            // AddRow gives type A rows an empty cell in this column, so it is hidden on the Stats
            // page.
            if (tab == 0)
                d->columns[3].hidden = 1;
        }
    }
    // The combo exists only when build templates were loaded, which is why FillBuildList has to
    // cope with the control being absent.
    if (builds.Count() > 0) {
        int32_t w = 0, h = 0;
        GetClientSize(this, &w, &h);
        // The combo is 160 wide and starts at w - 162, leaving 2 pixels at the right edge: with a
        // client width of 480 it runs from 318 to 478.
        if (Glyph* combo =
                CreateControl(client, ComboboxClassId, 160, 14, w - 162, 2, sheet::kBuilds, nullptr, nullptr, nullptr))
            Combobox::SetText(combo, "Character Build");
    }
    // Close state 1 makes the Close button hide the window; OnEvent shows what the other states
    // do.
    SetCloseState(1, true);
    // The button starts hidden. Show and the updates of the two respec counts call
    // UpdateRespecButton with the current need.
    Glyph::Show(sheet::Control(this, sheet::kRespec), 0);
    return true;
}

Glyph* AttributesWnd::List(int32_t tab) const {
    // Tab numbers outside the four pages give null, so types F, C and Q end up with no list.
    return tab >= 0 && tab < kTabCount ? sheet::List(this, tab) : nullptr;
}

Glyph* AttributesWnd::Spinner() const {
    return sheet::Control(this, sheet::kSpinner);
}

AttributeWork* AttributesWnd::Work(int32_t id) {
    return &work[id];
}

const AttributeEntry* AttributesWnd::Definition(int32_t id) const {
    return FindAttributeDefinition(TheUIMgr(), id);
}

// Takes a snapshot because the key list keeps its own read position. Callers loop over the result
// and call OnAttributeChanged, which can ask for the definitions again; a direct walk would have
// its position moved by the inner one.
std::vector<const AttributeEntry*> AttributesWnd::Definitions() const {
    std::vector<const AttributeEntry*> out;
    UIMgr* ui = TheUIMgr();
    V3DLIST* list = ui ? ui->attributeDefinitions : nullptr;
    if (!list)
        return out;
    V3D_KeyListRewind(list);
    int32_t value = 0;
    void* data = nullptr;
    while (V3D_KeyListNext(list, &value, &data))
        if (data)
            out.push_back(static_cast<const AttributeEntry*>(data));
    return out;
}

int32_t AttributesWnd::PlayerAttribute(int32_t id) const {
    return playerAttribute ? playerAttribute(id) : 0;
}

int32_t AttributesWnd::Level() const {
    return PlayerAttribute(kLevel);
}

bool AttributesWnd::InWorld() const {
    return inWorld && inWorld();
}

// Passes both the level asked for and the player's current level to CapByLevel, since the two can
// differ while a level change is being handled.
int32_t AttributesWnd::Cap(int32_t level, int32_t amount, int32_t spent) const {
    return CapByLevel(level, amount, spent, apCapPerLevel ? apCapPerLevel() : 0, Level());
}

// The search goes by name within the page of the definition's type. The reverse way, from a row to
// its definition, uses the id stored in the row by AddRow.
int32_t AttributesWnd::RowOf(const AttributeEntry* def) const {
    return def ? sheet::FindRow(List(TabOfType(def->type)), def->name) : -1;
}

Glyph* AttributesWnd::Cell(const AttributeEntry* def, int32_t column) const {
    const int32_t row = RowOf(def);
    return row >= 0 ? ListBox::GetCell(List(TabOfType(def->type)), column, row) : nullptr;
}

// Results 0 to 3 are page indices. The other values name types without a page here, and -1 an
// unknown type; callers must check the range or go through List, which does.
int32_t AttributesWnd::TabOfType(char type) {
    switch (type) {
        case 'A':
            return 0;
        case 'S':
            return 1;
        case 'M':
            return 2;
        case 'T':
            return 3;
        case 'F':
            return 4;
        case 'C':
            return 255;
        case 'Q':
            return 10;
        default:
            return -1;
    }
}

// ---- Formulas ---------------------------------------------------------------------------------------------------

float AttributesWnd::ServerFormula(const AttributeEntry* def) {
    const AttributeEntry* x1 = Definition(def->definition.b);
    const AttributeEntry* x2 = Definition(def->definition.d);
    if (!x1 || !x2)
        return 0.0f;
    return FormulaValue(def->definition.c, Work(x1->id)->base, def->definition.e, Work(x2->id)->base);
}

// Gives the formula twice: f0 without the player's pending points and f1 with them, so RefreshPage
// can tell how far the plan shifts a dependent value. With a source missing the result is returned
// with its defaults, and RefreshPage then counts the formula as 0.
AttributesWnd::Formula AttributesWnd::WorkingFormula(const AttributeEntry* def) {
    Formula f;
    const AttributeEntry* x1 = Definition(def->definition.b);
    const AttributeEntry* x2 = Definition(def->definition.d);
    if (!x1 || !x2)
        return f;
    const AttributeWork& a = *Work(x1->id);
    const AttributeWork& b = *Work(x2->id);
    // A full respec plans from the lowest value of each source instead of its trained base.
    const int32_t a0 = mode == kFullRespec ? a.rangeMin : a.base;
    const int32_t b0 = mode == kFullRespec ? b.rangeMin : b.base;
    f.f0 = FormulaValue(def->definition.c, a0, def->definition.e, b0);
    f.f1 = FormulaValue(def->definition.c, a0 + a.pending, def->definition.e, b0 + b.pending);
    f.known = true;
    return f;
}

// ---- Attribute updates --------------------------------------------------------------------------------------------

void AttributesWnd::OnAttributeChanged(int32_t id, int32_t base, int32_t value, int32_t level) {
    const AttributeEntry* def = Definition(id);
    if (!def) {
        LogPrintf(12, "Attribute not found:%d, base=%d, value=%d\n", id, base, value);
        return;
    }
    // Hidden entries return before they are marked known, so the refresh loops pass over them too.
    if (def->flags & kHiddenFlag)
        return;
    AttributeWork& w = *Work(id);
    w.known = true;
    w.base = base;
    w.value = value;
    // During a full respec these fields are kept across updates; in the other modes each update
    // clears them.
    if (mode != kFullRespec)
        w.effective = w.baseShift = w.capShift = 0;
    w.shownTotal = 0;
    const char detail = DetailType(def);
    // For detail P the range is computed as if the base were 0, and RefreshPage likewise leaves
    // the base out of its total.
    const int32_t b = detail == 'P' ? 0 : base;

    bool done = false;
    // Must follow the storing above, since a side effect can refresh entries from their stored
    // numbers. The save ids 155 to 157 report done here and so get no row.
    SideEffects(def, id, value, &done);
    if (done)
        return;

    const float f = ServerFormula(def);
    // A level of 0 means the player's current level. OnLevelChanged passes the new level
    // explicitly.
    const DerivedRange range = ComputeRange(def->type, detail, id, b, value, level != 0 ? level : Level(), f);
    w.rangeMin = range.rangeMin;
    w.rangeMax = range.rangeMax;
    // Detail R counts from the range minimum instead of the formula, matching RefreshPage, which
    // does the same swap.
    const int32_t fInt = detail == 'R' ? range.rangeMin : NearestInt(f);
    if (def->type == 'T' && AttributeLinks().tradeskillLevel)
        AttributeLinks().tradeskillLevel(id, base);
    // The modifiers are what remains of the value after its known parts. For skills and mutations
    // the formula share is a separate part: value 75, base 30 and formula 40.2 leave 75 - 30 - 40
    // = 5. RefreshPage adds the same parts back to reach 75.
    if (def->type == 'A' || def->type == 'T')
        w.modifiers = value - base;
    else if (def->type == 'S' || def->type == 'M')
        w.modifiers = value - base - fInt;
    int32_t min = range.rangeMin, max = range.rangeMax, points = range.points, total = value;
    // Detail Y is a plain number: minimum, maximum and total all become the value, with nothing
    // pending and no modifiers.
    if (detail == 'Y') {
        w.value = w.base = value;
        w.pending = 0;
        w.modifiers = 0;
        min = max = points = total = value;
    }
    // During a full respec the numbers are stored but the rows keep showing the player's plan. The
    // AP budget below is left alone as well.
    if (mode == kFullRespec)
        return;

    const int32_t tab = TabOfType(def->type);
    // An existing row ends the update here. An entry named TOTALAP or UNSPENTAP therefore reaches
    // the budget code on every update only if its type has no page.
    if (RowOf(def) >= 0) {
        UpdateRow(def, min, max, total, points, true);
        if (def->type == 'T')
            ReportTradeskillChange(def);
        UpdateBuildMarker(def);
        // Skills and mutations take their formula share from attribute bases, so they are computed
        // again. This cannot loop, because the refresh picks types S and M alone and their updates
        // do not enter this branch.
        if (def->type == 'A')
            RefreshDependentsOf(id);
        return;
    }
    // This runs before the new row is added, so a list that starts empty gets its first row
    // selected when the second one arrives.
    if (tab == currentTab && ListBox::GetSelectedIndex(List(tab)) < 0 && ListBox::GetRowCount(List(tab)) > 0)
        ListBox::SetRowSelectedQuiet(List(tab), 0, 1);
    // During the first fill tradeskill rows are held back, though their numbers are stored. When 4
    // or 8 gets here, RefreshTradeskills adds the held rows and the hold ends.
    if (!(firstFill && def->type == 'T')) {
        if (tab >= 0 && tab < kTabCount) {
            AddRow(def, List(tab), min, max, total, points);
            UpdateBuildMarker(def);
        }
        if (id == 4 || id == 8) {
            RefreshTradeskills();
            firstFill = false;
        }
        // Reached only when the skill had no row yet, so later changes to the same skill are not
        // announced as new.
        if (def->type == 'S')
            ReportSkillAcquired(def);
    }

    // AP totals, by the attribute's name.
    if (std::strcmp(def->name, "TOTALAP") == 0) {
        char text[48];
        std::snprintf(text, sizeof text, "Total AP: %d", value);
        Edit::SetText(sheet::Control(this, sheet::kTotalLabel), text);
        const int32_t previous = PlayerAttribute(kTotalAp);
        // A stored total below 1 means there is nothing to compare with, so the first report stays
        // quiet. With 40 stored and 43 arriving, the message is for 3 points.
        if (previous >= 1 && previous < value)
            if (UIMgr* ui = TheUIMgr())
                ui->ShowMessage(0, kEarnedSound, ApEarnedText(value - previous).c_str(), kEarnedColour);
        if (mode == kNormal) {
            const int32_t unspent = PlayerAttribute(kUnspentAp);
            // Spent points are the total less the adjustment and the unspent points: 100 - 10 - 20
            // gives 70, so the call is Cap(level, 20, 70).
            SetBudget(Cap(Level(), unspent, value - PlayerAttribute(kSpentAdjust) - unspent));
        }
    } else if (std::strcmp(def->name, "UNSPENTAP") == 0 && mode == kNormal) {
        // The same sum as above, but the unspent figure comes from this update, since the player's
        // store may still hold the old one.
        SetBudget(Cap(Level(), value, PlayerAttribute(kTotalAp) - PlayerAttribute(kSpentAdjust) - value));
    }
}

// Makes the whole amount available again, then refreshes the spinner limit and the labels. Without
// a spinner the amounts and labels are still updated.
void AttributesWnd::SetBudget(int32_t amount) {
    totalAp = availableAp = amount;
    if (Glyph* s = Spinner()) {
        float lo = 0, hi = 0;
        Spinner::GetRange(s, &lo, &hi);
        // A maximum below the spinner's minimum would turn its range inside out, so in that case
        // the old maximum stays.
        if (float(amount) >= lo)
            Spinner::SetMaximum(s, float(amount));
    }
    UpdateApLabels();
}

// Passes selected ids on to other windows and to the respec state. The caller must set done to
// false first, because it is written only when the normal row handling is to be skipped.
void AttributesWnd::SideEffects(const AttributeEntry* def, int32_t id, int32_t value, bool* done) {
    UIMgr* ui = TheUIMgr();
    GearWnd* gear = GearWnd::Current();
    char text[256], resource[32];
    switch (id) {
        case 1:
            // The cast yields null when the window is absent or of another class, and the weight
            // update is then skipped.
            if (auto* pack = ui ? dynamic_cast<PackWnd*>(ui->Window(UiWin::kPack)) : nullptr)
                pack->UpdateWeight(value);
            break;
        case 4:
        case 8:
            // Tradeskill rows depend on both attributes, so nothing is added until the player's
            // store has a non-zero value for each.
            if (PlayerAttribute(4) != 0 && PlayerAttribute(8) != 0)
                RefreshTradeskills();
            break;
        case 27:
            if (gear)
                gear->SetWardrobeMask(uint32_t(value));
            break;
        case 35:
        case 107: {
            if (!gear)
                break;
            const int32_t row = id == 35 ? 9998 : 9999;
            std::snprintf(text, sizeof text, "%s: %d", StringOr(id == 35 ? 1051 : 1052, resource, sizeof resource),
                          value);
            gear->SetInfoText(row, text);
            const AttributeEntry* melee = Definition(107);
            std::string tip;
            // Entry 35 takes its tooltip from the description of 107 with the melee wording
            // replaced; if 107 is undefined only the heading remains.
            if (id == 35)
                tip = std::string("Ranged Defense\n") +
                      MeleeToRanged(melee ? melee->definition.description : std::string());
            else
                tip = std::string(def->name) + "\n" + def->definition.description;
            sheet::SetTooltip(gear->FindInfoRow(row), tip.c_str());
            break;
        }
        case 155:
        case 156:
        case 157:
            if (gear) {
                // String ids and info rows follow from the attribute id: 155 uses string 1054 and
                // row 9995, and 157 uses string 1056 and row 9997, just below rows 9998 and 9999
                // used above.
                std::snprintf(text, sizeof text, "%s: %d%%", StringOr(id + 899, resource, sizeof resource),
                              GetSavePercent(value, Level()));
                gear->SetInfoText(id + 9840, text);
                const std::string tip = std::string(def->name) + "\n" + def->definition.description;
                sheet::SetTooltip(gear->FindInfoRow(id + 9840), tip.c_str());
            }
            *done = true;
            break;
        case 209:
            if (AttributeLinks().factionChannel)
                AttributeLinks().factionChannel(value);
            // Values start at 1 while the window is given a number from 0, so 1 is passed as 0 and
            // a value of 0 opens nothing. The setting suppresses the window but not the channel
            // call above.
            if (value >= 1 && !UiShellCall::ConfigBool("Disable Faction") && AttributeLinks().factionsWindow)
                AttributeLinks().factionsWindow(value - 1);
            break;
        case kRespecPoints:
            respecPoints = value;
            if (value != 0) {
                if (mode == kNormal) {
                    UpdateRespecButton(true);
                } else if (mode == kMinorRespec) {
                    // The running minor respec was begun with the old count, so it is ended and
                    // begun again. The new count has to be stored before this.
                    EndRespec();
                    BeginMinorRespec();
                }
            } else {
                // The button serves both kinds of respec, so when one count reaches 0 the other
                // decides.
                UpdateRespecButton(fullRespecs != 0);
            }
            break;
        case kFullRespecs:
            fullRespecs = value;
            if (value == 0 || mode != kNormal) {
                UpdateRespecButton(respecPoints != 0);
            } else {
                // Receiving a full respec in normal mode opens the window by itself. Show reads
                // fullRespecs for the button, so the count is stored first.
                if (InWorld())
                    Show(true, true);
                UpdateRespecButton(true);
            }
            break;
        case 228:
            // Only the lowest bit matters: 1 and 3 bring up the prompt, 2 does not.
            if ((value & 1) && ui)
                ShowRenamePrompt(ui);
            break;
        default:
            break;
    }
}

// Feeds the stored numbers through OnAttributeChanged again so that range, modifiers and row
// follow the new source value. Entries not yet reported are skipped, as they have no numbers to
// show.
void AttributesWnd::RefreshDependentsOf(int32_t id) {
    for (const AttributeEntry* def : Definitions()) {
        if ((def->type != 'S' && def->type != 'M') || !UsesAttribute(def, id))
            continue;
        const AttributeWork& w = *Work(def->id);
        if (w.known)
            OnAttributeChanged(def->id, w.base, w.value, 0);
    }
}

void AttributesWnd::RefreshTradeskills() {
    for (const AttributeEntry* def : Definitions()) {
        if (def->type != 'T')
            continue;
        const AttributeWork& w = *Work(def->id);
        if (w.known && RowOf(def) < 0) {
            // The first-fill hold would block the row again, so it is lifted for this one call and
            // then restored. Ending the hold for good is left to OnAttributeChanged.
            const bool saved = firstFill;
            firstFill = false;
            OnAttributeChanged(def->id, w.base, w.value, 0);
            firstFill = saved;
        }
    }
}

void AttributesWnd::ReportTradeskillChange(const AttributeEntry* def) {
    if (!InWorld())
        return;
    // The player's store must still hold the old value here. When an entry is merely refreshed
    // with the value already stored, the difference is 0 and no message appears.
    const int32_t d = Work(def->id)->value - PlayerAttribute(def->id);
    if (d == 0)
        return;
    char a[32], b[32], c[32], text[256];
    const char* you = StringOr(1037, a, sizeof a);
    // The direction is in the chosen word, so the number is printed without its sign: a change of
    // -2 prints 2, and a plural "s" is added above 1.
    const char* change = StringOr(d > 0 ? 1038 : 1049, b, sizeof b);
    const char* point = StringOr(1040, c, sizeof c);
    std::snprintf(text, sizeof text, "%s %s %d %s %s%s.", you, change, std::abs(d), def->name, point,
                  std::abs(d) > 1 ? "s" : "");
    if (UIMgr* ui = TheUIMgr())
        ui->ChatSystemLine(text, -1);
}

void AttributesWnd::ReportSkillAcquired(const AttributeEntry* def) {
    // Skills that arrive while the player is not in the world get their rows without a message.
    if (!InWorld())
        return;
    char text[256];
    std::snprintf(text, sizeof text, "Skill acquired!\nYou have learned \"%s\"", def->name);
    if (UIMgr* ui = TheUIMgr())
        ui->ShowMessage(0, kSkillSound, text, kSkillColour);
}

// Runs the known attributes with ids 1 to 30 through the update with the new level, which also
// refreshes the skills and mutations built on them, then computes the budget again.
void AttributesWnd::OnLevelChanged(int32_t level) {
    for (const AttributeEntry* def : Definitions()) {
        if (def->type != 'A' || def->id < 1 || def->id > 30)
            continue;
        const AttributeWork& w = *Work(def->id);
        if (w.known)
            OnAttributeChanged(def->id, w.base, w.value, level);
    }
    const int32_t unspent = PlayerAttribute(kUnspentAp);
    SetBudget(Cap(level, unspent, PlayerAttribute(kTotalAp) - PlayerAttribute(kSpentAdjust) - unspent));
}

// ---- Rows -----------------------------------------------------------------------------------------------------------

std::string AttributesWnd::MakePictureName(const char* name) {
    // Cuts the name at 127 characters. A null name gives an empty string, so the result is then
    // just the prefix.
    std::string s = name ? std::string(name).substr(0, 127) : std::string();
    size_t pos = 0;
    while (pos < s.size()) {
        s[pos] = char(std::tolower(static_cast<unsigned char>(s[pos])));
        // Lowercases the first letter of each part and joins the parts with underscores: "Cold
        // Resist" gives "attr_cold_resist". Hyphens are looked for once no space is left ahead, so
        // in "A-B C" the hyphen stays: "attr_a-B_c".
        size_t found = s.find(' ', pos);
        if (found == std::string::npos)
            found = s.find('-', pos);
        if (found == std::string::npos)
            break;
        s[found] = '_';
        pos = found + 1;
    }
    return "attr_" + s;
}

std::string AttributesWnd::HelpName(const char* name) {
    std::string s = name ? std::string(name).substr(0, 127) : std::string();
    bool wordStart = true;
    for (char& c : s) {
        if (wordStart)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Must be read before the space is replaced below, or the start of the next word would be
        // missed. Unlike picture names, help names keep their hyphens and get no prefix.
        wordStart = c == ' ';
        if (c == ' ')
            c = '_';
    }
    return s;
}

// Kind 1 gives the description and ignores the numeric arguments, so callers pass zeros. Other
// kinds give the sum of the parts, or an empty string when a type other than A lacks a formula
// source; callers then leave the tooltip as it is.
std::string AttributesWnd::FormatTooltip(const AttributeEntry* def, int32_t base, int32_t points, int32_t modifiers,
                                         int32_t total, int32_t kind) {
    const char detail = DetailType(def);
    const AttributeEntry* x1 = Definition(def->definition.b);
    const AttributeEntry* x2 = Definition(def->definition.d);
    const bool both = x1 && x2;
    const std::string& description = def->definition.description;
    // Longer texts are cut at this size by snprintf rather than overrunning it.
    char text[1024];
    if (kind == 1) {
        const char* hint = def->type == 'A' ? "\nCan be raised by spending 5 AP" : "\nCan be raised by spending 1 AP";
        if (detail == 'Y' || detail == 'P')
            std::snprintf(text, sizeof text, "%s\n%s %s", def->name, description.c_str(), "");
        else if (both && def->type == 'T')
            std::snprintf(text, sizeof text, "%s\n%s", def->name, description.c_str());
        else if (both)
            std::snprintf(text, sizeof text, "%s\n%s\n%s value equals %d%% %s plus %d%% %s. %s", def->name,
                          description.c_str(), detail == 'R' ? "Max" : "Based", def->definition.c, x1->name,
                          def->definition.e, x2->name, hint);
        else if (def->type == 'A')
            std::snprintf(text, sizeof text, "%s\n%s\nCan be raised by spending %d AP.", def->name, description.c_str(),
                          5);
        else
            std::snprintf(text, sizeof text, "%s\n%s", def->name, description.c_str());
        std::string out = text;
        // The hint is left off for tradeskills because OnEvent does not open help for them.
        if (def->type != 'T')
            out += "\n\n(Double-click for more info)";
        return out;
    }
    if (def->type == 'A')
        std::snprintf(text, sizeof text,
                      "Results:\n %d Base (Level + 10)\n+ %d Points\n+ %d Modifiers\n____________\n %d Total", base,
                      points, modifiers, total);
    else if (!both)
        return std::string();
    else if (def->type == 'T' || detail == 'R')
        std::snprintf(text, sizeof text, "Results:\n %d Base\n+ %d Points\n+ %d Modifiers\n____________\n %d Total",
                      base, points, modifiers, total);
    else
        std::snprintf(text, sizeof text,
                      "Results:\n %d Base (%d%% of %s) + (%d%% of %s)\n+ %d  Points\n+ %d Modifiers\n____________\n "
                      "%d Total",
                      base, def->definition.c, x1->name, def->definition.e, x2->name, points, modifiers, total);
    return text;
}

void AttributesWnd::AddRow(const AttributeEntry* def, Glyph* list, int32_t min, int32_t max, int32_t total,
                           int32_t points) {
    if (!list)
        return;
    const AttributeWork& w = *Work(def->id);
    Glyph* name = sheet::TextCell(def->name, sheet::kTextColour);
    Glyph* progress = sheet::ProgressCell(min, max);
    Glyph* bar = sheet::CellPart(progress, sheet::kBar);
    if (bar) {
        // Negative points are drawn as an empty bar, while the tooltip below still gets the real
        // number.
        Progress::SetValueImmediate(bar, std::max(points, 0));
        Progress::SetSecondValue(bar, w.modifiers);
        sheet::SetBarColour(bar, total, min, max);
    }
    Glyph* totalCell = sheet::TextCell(sheet::TotalText(total, w.modifiers).c_str(), sheet::kTextColour);
    Glyph* formula = nullptr;
    // Attributes have no formula to draw, but the row still needs a fourth cell to match the
    // columns.
    if (def->type == 'A') {
        formula = sheet::TextCell("", sheet::kTextColour);
    } else if ((formula = Glyph::Create(ViewClassId, nullptr)) != nullptr) {
        Glyph::Resize(formula, 80, 25);
        const int32_t attrs[2] = {def->definition.b, def->definition.d};
        const int32_t pcts[2] = {def->definition.c, def->definition.e};
        for (int k = 0; k < 2; ++k) {
            // A source with 0 percent is left out, and its place stays empty: the positions are
            // fixed at 4 and 50, so the second pair does not move left.
            if (pcts[k] == 0)
                continue;
            const AttributeEntry* x = Definition(attrs[k]);
            std::string picture;
            // The empty-name check protects the access to the first character. Only that character
            // is lowercased here: "Strength" gives "attr_strength".
            if (x && x->name[0]) {
                picture = x->name;
                picture[0] = char(std::tolower(static_cast<unsigned char>(picture[0])));
                picture = "attr_" + picture;
            }
            const int32_t px = k == 0 ? 4 : 24 + 26;
            if (Glyph* p = CreateControl(formula, PictureClassId, 20, 20, px, 2, 20 + k, nullptr, nullptr, nullptr)) {
                if (V3DBITMAP* bitmap = SkinPicture(formula, picture))
                    Picture::SetPicture(p, bitmap);
                if (x)
                    sheet::SetTooltip(p, FormatTooltip(x, 0, 0, 0, 0, 1).c_str());
            }
            if (Glyph* n = CreateControl(formula, LabelClassId, 24, 16, px + 22, 5, 30 + k, nullptr, nullptr, nullptr))
                sheet::SetNumberLabel(n, pcts[k], sheet::kTextColour);
        }
        if (DetailType(def) == 'R')
            ListBox::SetColumnTitle(list, 3, "Max Percent");
    }
    Glyph* row = ListBox::AddRow(list, {name, progress, totalCell, formula});
    if (!row)
        return;
    // This id links the row to its definition. RefreshPage, UpdateAllMarkers and the double-click
    // handler all rely on it.
    Glyph::SetUserA(row, def->id);
    const std::string description = FormatTooltip(def, 0, 0, 0, 0, 1);
    sheet::SetTooltip(name, description.c_str());
    const std::string results = FormatTooltip(def, min, points, w.modifiers, total, 0);
    if (!results.empty()) {
        sheet::SetTooltip(totalCell, results.c_str());
        sheet::SetTooltip(bar, results.c_str());
    }
    if (Glyph* icon = Glyph::Create(PictureClassId, nullptr)) {
        Glyph::Resize(icon, 24, 24);
        Glyph::Move(icon, 2, 2);
        if (V3DBITMAP* bitmap = SkinPicture(list, MakePictureName(def->name)))
            Picture::SetPicture(icon, bitmap);
        sheet::SetTooltip(icon, description.c_str());
        ListBox::SetRowIcon(list, row, icon);
    }
}

// Picks the extra amount shown beside a total: modifiers normally, planned points in a minor
// respec, and nothing in a full respec, where modifiers are left out.
int32_t AttributesWnd::ShownExtra(const AttributeWork& w) const {
    if (mode == kNormal)
        return w.modifiers;
    if (mode == kMinorRespec)
        return w.pending;
    return 0;
}

void AttributesWnd::UpdateRow(const AttributeEntry* def, int32_t min, int32_t max, int32_t total, int32_t points,
                              bool refresh) {
    const int32_t row = RowOf(def);
    if (row < 0)
        return;
    Glyph* list = List(TabOfType(def->type));
    const AttributeWork& w = *Work(def->id);
    Glyph* progress = ListBox::GetCell(list, 1, row);
    // A minimum or maximum moved by the player's plan is shown in the changed colour.
    sheet::SetNumberLabel(sheet::CellPart(progress, sheet::kMinLabel), min,
                          w.baseShift != 0 ? sheet::kChangedColour : sheet::kTextColour);
    sheet::SetNumberLabel(sheet::CellPart(progress, sheet::kMaxLabel), max,
                          w.capShift != 0 ? sheet::kChangedColour : sheet::kTextColour);
    Glyph* totalCell = ListBox::GetCell(list, 2, row);
    // Pending points take precedence over modifiers in the text: a total of 50 with 5 pending is
    // shown as 55 with 5 as the extra.
    if (w.pending != 0)
        sheet::SetCellText(totalCell, sheet::TotalText(total + w.pending, w.pending, true).c_str(),
                           sheet::kChangedColour);
    else if (mode != kNormal)
        sheet::SetCellText(totalCell, sheet::TotalText(total, 0).c_str(), sheet::kTextColour);
    else
        sheet::SetCellText(totalCell, sheet::TotalText(total, w.modifiers).c_str(), sheet::kTextColour);
    Glyph* bar = sheet::CellPart(progress, sheet::kBar);
    if (bar) {
        sheet::SetBarColour(bar, total, min, max);
        Progress::SetMinimum(bar, min);
        Progress::SetMaximum(bar, max);
        Progress::SetValueImmediate(bar, points);
        // In a minor respec neither branch applies, so the bar's second value stays as last set.
        if (mode == kNormal)
            Progress::SetSecondValue(bar, w.modifiers);
        else if (mode == kFullRespec)
            Progress::SetSecondValue(bar, 0);
    }
    const bool attribute = def->type == 'A';
    int32_t modifiers = 0, shown = 0;
    if (mode == kNormal) {
        modifiers = w.modifiers;
        shown = w.value;
    } else if (attribute) {
        modifiers = ShownExtra(w);
        shown = w.effective;
    } else {
        shown = mode == kMinorRespec ? min + points : w.effective;
    }
    // Detail P keeps the tooltip it was given when the row was added.
    if (DetailType(def) != 'P') {
        const std::string results = FormatTooltip(def, min, points, modifiers, shown, 0);
        if (!results.empty())
            sheet::SetTooltip(attribute ? bar : totalCell, results.c_str());
    }
    // Redraws the whole page, which also rewrites the total cell set above from the local formula.
    // Callers updating many rows can pass false and refresh once at the end.
    if (refresh)
        RefreshPage(TabOfType(def->type));
}

// Rewrites the totals of a page from stored numbers and the working formula, so pending points on
// one page show up in the values that depend on them. Rows whose id has no definition are skipped.
void AttributesWnd::RefreshPage(int32_t tab) {
    Glyph* list = List(tab);
    const int32_t rows = ListBox::GetRowCount(list);
    for (int32_t i = 0; i < rows; ++i) {
        Glyph* row = ListBox::GetRow(list, i);
        const AttributeEntry* def = row ? Definition(int32_t(Glyph::GetUserA(row))) : nullptr;
        if (!def)
            continue;
        AttributeWork& w = *Work(def->id);
        const Formula f = WorkingFormula(def);
        int32_t shift = 0;
        float c = 2.0f * f.f0;
        if (f.f1 != f.f0) {
            // The shift is the difference of the rounded values: 40.4 rising to 42.6 gives 43 - 40
            // = 3, and adding it to 40 below lands on 43 as displayed.
            shift = NearestInt(f.f1) - NearestInt(f.f0);
            c = 2.0f * f.f1;
        }
        Glyph* totalCell = ListBox::GetCell(list, 2, i);
        Glyph* maxLabel = sheet::CellPart(ListBox::GetCell(list, 1, i), sheet::kMaxLabel);
        if (tab == 3) {
            // The cap is doubled before rounding: 40.4 gives 80.8 and so 81, where rounding first
            // would give 80.
            const int32_t cap = NearestInt(c);
            const int32_t reference = mode == kFullRespec ? w.base : w.value;
            // The planned attributes no longer support the trained base, so the row shows the
            // lower cap as its total and marks it with the warning colour.
            if (mode == kFullRespec && cap < reference) {
                sheet::SetNumberLabel(maxLabel, cap, sheet::kBelowColour);
                sheet::SetCellText(totalCell, sheet::TotalText(cap, 0).c_str(), sheet::kBelowColour);
            } else {
                sheet::SetNumberLabel(maxLabel, cap, shift != 0 ? sheet::kChangedColour : sheet::kTextColour);
                sheet::SetCellText(totalCell, sheet::TotalText(reference, ShownExtra(w)).c_str(), sheet::kTextColour);
            }
            // Tradeskill rows end here, so the shown total is not set for them.
            continue;
        }
        const char detail = DetailType(def);
        int32_t t = NearestInt(f.f0) + shift;
        if (!f.known)
            t = 0;
        // For detail R the formula describes the maximum, so a shift in it must not move the
        // total.
        if (detail == 'R') {
            t = w.rangeMin;
            shift = 0;
        }
        int32_t o;
        // A full respec starts without trained points: attributes count from their minimum and the
        // rest from the formula alone. Otherwise the trained base is added, except for detail P.
        if (mode == kFullRespec)
            o = def->type == 'A' ? t + w.rangeMin : t;
        else
            o = detail == 'P' ? t : t + w.base;
        std::string text;
        if (mode == kNormal) {
            // With formula 40, base 30 and modifiers 5, the cell shows 75 with 5 as the extra; 10
            // pending points make it 85 with 10 as the extra.
            if (w.pending != 0)
                text = sheet::TotalText(o + w.pending + w.modifiers, w.pending, true);
            else
                text = sheet::TotalText(o + w.modifiers, w.modifiers);
        } else {
            text = sheet::TotalText(o + w.pending, w.pending);
        }
        // Modifiers are left out of the stored figure, and in a minor respec so are the pending
        // points.
        w.shownTotal = mode == kMinorRespec ? o : o + w.pending;
        // A shift through the formula outranks the row's own pending points in choosing the
        // colour.
        const int32_t colour = shift != 0       ? (mode == kMinorRespec ? sheet::kBelowColour : sheet::kChangedColour)
                               : w.pending != 0 ? sheet::kChangedColour
                                                : sheet::kTextColour;
        sheet::SetCellText(totalCell, text.c_str(), colour);
    }
}

// ---- Tabs, showing, title, events -----------------------------------------------------------------------------------

void AttributesWnd::SelectTab(int32_t index) {
    // Selecting the current page or an invalid index does nothing, not even a sound. ShowForServer
    // relies on this when it passes -1.
    if (index < 0 || index >= kTabCount || index == currentTab)
        return;
    WindowService::PlaySound("tab_select");
    sheet::MarkTab(this, index, true);
    sheet::MarkTab(this, currentTab, false);
    Glyph::Show(List(currentTab), 0);
    // Pending points on the Stats page may have shifted these values since they were last drawn,
    // so they are computed before the list appears.
    if (index == 1 || index == 3)
        RefreshPage(index);
    Glyph::Show(List(index), 1);
    currentTab = index;
    // Tradeskills are not raised with AP, so the spinner and AP labels are hidden on page 3.
    for (int32_t id : {sheet::kSpinner, sheet::kTotalLabel, sheet::kAvailableLabel})
        Glyph::Show(sheet::Control(this, id), index < 3 ? 1 : 0);
    Glyph* list = List(index);
    const int32_t row = ListBox::GetSelectedIndex(list);
    ListBox::SetRowSelectedQuiet(list, row < 0 ? 0 : row, 1);
    // Attributes cost 5 AP a step and the others 1, matching the prices given in the tooltips.
    Spinner::SetStep(Spinner(), index == 0 ? 5.0f : 1.0f);
}

void AttributesWnd::Show(bool show, bool playSound) {
    // Outside the world both showing and hiding are ignored.
    if (!InWorld())
        return;
    if (show) {
        GameWindow::Show(true, false);
        if (playSound)
            WindowService::PlaySound("attr_open");
        // Checks the player's store as well as the counts kept here, because an update reaches
        // this window before the store has it.
        UpdateRespecButton(PlayerAttribute(kFullRespecs) != 0 || PlayerAttribute(kRespecPoints) != 0 ||
                           fullRespecs != 0 || respecPoints != 0);
    } else if (!pendingList.empty()) {
        // With points still pending the window stays open and asks first. The answer comes back
        // through CloseAnswer, and the early return leaves the server flag set for the later real
        // close.
        const ConfirmBinding binding{nullptr, CloseAnswer};
        ConfirmDialog(MB_YES | MB_NO, nullptr, "", sheet::kCloseQuestion, &binding, intptr_t(serial));
        return;
    } else {
        EndRespec();
        GameWindow::Show(false, false);
        if (playSound)
            WindowService::PlaySound("attr_close");
    }
    if (openedByServer) {
        // A window the server opened keeps the player out of combat mode while it shows.
        if (AttributeLinks().serverWindowShown)
            AttributeLinks().serverWindowShown(show);
        // Cleared after the notification, so the close is reported once and later openings by the
        // player are not.
        if (!show)
            openedByServer = false;
    }
}

void AttributesWnd::ShowForServer(bool open, const char* tabText) {
    // Set before Show, which reads the flag to decide whether to report the opening.
    if (open)
        openedByServer = true;
    Show(open, true);
    if (tabText && tabText[0]) {
        const long tab = std::strtol(tabText, nullptr, 10);
        // Numbers outside the pages become -1, which SelectTab ignores. Text without a leading
        // number reads as 0 and selects the first page.
        SelectTab(tab >= 0 && tab < kTabCount ? int32_t(tab) : -1);
    }
}

void AttributesWnd::OnCloseConfirmed(bool yes) {
    if (!yes)
        return;
    EndRespec();
    // The pending list has to be empty before Show is called, or Show would ask the same question
    // again.
    ClearPending(false);
    Show(false, true);
}

void AttributesWnd::SetTitle(const char* title, bool bright) {
    GameWindow::SetTitle(title, bright);
    if (mode == kNormal)
        return;
    // While a respec runs the title is red, full or dimmed. The base call comes first so that its
    // own colouring does not replace this one.
    if (Glyph* label = glyph ? Wnd::GetTitle(glyph) : nullptr)
        Edit::SetColor(label, bright ? 255 : 128, 0, 0, 255);
}

int32_t AttributesWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    Glyph* source = sheet::SourceOf(message, args);
    // Messages without a source control get -1, which matches none of the ids tested below.
    const int32_t id = source ? source->controlId : -1;
    switch (message) {
        case GM_RESIZED:
            sheet::Resize(this, kTabCount);
            break;
        case GM_DOUBLE_CLICK: {
            Glyph* list = List(currentTab);
            const int32_t row = ListBox::GetSelectedIndex(list);
            Glyph* rowGlyph = row >= 0 ? ListBox::GetRow(list, row) : nullptr;
            const AttributeEntry* def = rowGlyph ? Definition(int32_t(Glyph::GetUserA(rowGlyph))) : nullptr;
            if (def && def->type != 'T' && AttributeHelpBrowser().navigate)
                AttributeHelpBrowser().navigate(HelpName(def->name).c_str());
            break;
        }
        case GM_CLICKED:
            if (id >= sheet::kFirstTab && id < sheet::kFirstTab + kTabCount) {
                SelectTab(id - sheet::kFirstTab);
            } else if (id == sheet::kApply) {
                Apply();
            } else if (id == sheet::kClose) {
                // State 0 discards the pending points and moves to the state that fits the mode,
                // state 1 closes the window, and any other state leaves the respec while the
                // window stays open.
                if (closeState == 0) {
                    ClearPending(false);
                    SetCloseState(mode == kNormal ? 1 : 2, true);
                } else if (closeState == 1) {
                    Show(false, true);
                } else {
                    EndRespec();
                }
            } else if (id == sheet::kRespec) {
                OnRespecButton();
            }
            // Clicks end here; all other messages go on to the base window as well.
            return 1;
        case GM_LIST_SELECTION:
            OnRowSelected();
            break;
        case GM_SELECTION_CHANGED:
            if (id == sheet::kBuilds && args) {
                // Row 0 is the "None" entry, so templates are numbered from row - 1, and choosing
                // "None" passes -1.
                const int32_t row = int32_t(args[2]);
                if (row == 0)
                    Combobox::SetText(source, "Character Build");
                SelectBuild(row - 1);
            }
            break;
        case GM_VALUE_CHANGED:
        case GM_VALUE_CHANGE_ENDS:
            if (id == sheet::kSpinner)
                OnSpinnerChanged();
            break;
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}

// ---- Builds ---------------------------------------------------------------------------------------------------------

void AttributesWnd::FillBuildList() {
    Glyph* combo = sheet::Control(this, sheet::kBuilds);
    Glyph* list = combo ? Combobox::GetListBox(combo) : nullptr;
    if (!list || builds.Count() == 0)
        return;
    ListBox::DeleteAllRows(list);
    std::vector<BuildAttribute> attributes;
    for (const AttributeEntry* def : Definitions())
        attributes.push_back({def->name, def->type});
    auto white = [](const char* text) {
        Glyph* cell = String::CreateWithText(text);
        String::SetColor(cell, 255, 255, 255, 255);
        return cell;
    };
    // This extra first row is why list rows are one higher than template indices here and in
    // OnEvent.
    ListBox::AddRow(list, {white("None")});
    for (int32_t i = 0; i < builds.Count(); ++i) {
        const BuildTemplate* b = builds.At(i);
        Glyph* cell = white(b->name);
        if (ListBox::AddRow(list, {cell}))
            sheet::SetTooltip(cell, BuildTemplates::Tooltip(*b, attributes).c_str());
    }
    // Each row takes 16 pixels, including "None": 5 templates give a height of 96.
    Glyph::Resize(list, 160, 16 * (builds.Count() + 1));
    // The remembered row may not fit the templates now loaded, so its range is checked before use.
    // The caption and the markers are then set by hand along with the selection.
    if (buildRow >= 0 && buildRow <= builds.Count()) {
        ListBox::SetRowSelectedQuiet(list, buildRow, 1);
        if (buildRow > 0) {
            Combobox::SetText(combo, builds.At(buildRow - 1)->name);
            SelectBuild(buildRow - 1);
        }
    }
}

// Every row's marker depends on the chosen template, so all pages are updated and not just the
// visible one.
void AttributesWnd::SelectBuild(int32_t index) {
    builds.Select(index);
    UpdateAllMarkers();
}

void AttributesWnd::UpdateAllMarkers() {
    for (int32_t tab = 0; tab < kTabCount; ++tab) {
        Glyph* list = List(tab);
        for (int32_t i = 0, n = ListBox::GetRowCount(list); i < n; ++i)
            if (Glyph* row = ListBox::GetRow(list, i))
                UpdateBuildMarker(Definition(int32_t(Glyph::GetUserA(row))));
    }
}

void AttributesWnd::UpdateBuildMarker(const AttributeEntry* def) {
    if (!def)
        return;
    // The marker sits on the bar in the progress cell, so the row must exist first;
    // OnAttributeChanged calls this after adding the row. The level is passed along, so the mark
    // fits the player's current level.
    Glyph* bar = sheet::CellPart(Cell(def, 1), sheet::kBar);
    Progress::SetTickPercent(bar, builds.MarkerPercent(def->name, def->type, Level()));
}
