// The garage and stable window: its list and buttons, the garage commands they send, the confirmation boxes, the tow
// cost and the walk-away check.
#include "ui/companions/garage_wnd.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/companions/pnpc_mgr.h"
#include "game/world/resource.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "net/connection.h"
#include "render/matlib.h"
#include "ui/companions/companion_local.h"
#include "ui/companions/companion_windows.h"
#include "ui/economy/merchant_links.h"
#include "ui/items/color_preview_wnd.h"
#include "ui/local_player.h"
#include "ui/prompts.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Lets the player pick one owned companion from a list and sends garage commands for it. Create
// builds the hidden frame; SetMode then stores the mode and must run before RefreshList, which
// filters the records by it. Choosing a row stores its record index in the companion manager, and
// the click and confirmation handlers read it back from there. Activate, Park and Paint act
// straight from the click, while Tow, Delete and Salvage ask first and are sent from OnConfirm.
// g_current names the living window, so that OnConfirmed can drop an answer meant for a destroyed
// one.
GarageWindow* g_current = nullptr;

constexpr int32_t kGarageFrameId = 61;
constexpr uint32_t kGarageFrameFlags = GWF_CLOSE | GWF_MINIMIZE | GWF_TITLED | GWF_ESCAPE_HIDES;
// The name column takes the rest of the list: 330 - 80 = 250.
constexpr int32_t kStatusWidth = 80;
// Equal to kHeightPlain, so the buttons start just below the plain client area. With
// kHeightWithButtons the client is 145 high and holds their 36 units: 105 + 36 = 141.
constexpr int32_t kButtonY = 105;
// The label begins right of the last button, which ends at 194 + 44 = 238, and reaches the
// client's right edge: 240 + 90 = 330.
constexpr int32_t kLabelX = 240, kLabelY = 108, kLabelWidth = 90, kLabelHeight = 40;
constexpr uint32_t kAccepted = MB_YES;  // result 4

// String resources.
enum : int32_t {
    kChips = 2,
    kDestroy = 105,
    kTitle = 1024,
    kGarage = 1025,
    kStable = 1026,
    kActive = 1027,
    kParked = 1028,
    kNameHeading = 1029,
    kStatusHeading = 1030,
    // One question serves tow, destroy and salvage: its "%s" takes the verb, and the callers add
    // the companion's name on a line of its own.
    kAreYouSure = 1031,
    kTowVerb = 1032,
    kTowCostText = 1033,
    kNotEnough = 1034,
    kSalvageVerb = 1043,
};

// One button to create. The rows stand in screen order, 46 units apart for 44-wide buttons, and
// not in id order: Paint (5) comes before Delete (4). Code that needs a certain button must
// therefore go by id. Salvage has no row, so its entry in buttons_ stays null.
struct ButtonRow {
    int32_t id;
    const char* label;
    const char* picture;
    int32_t tooltip;
    int32_t x;
};
// The buttons in the order they are made.
constexpr ButtonRow kButtons[] = {
    {GarageWindow::kActivate, "Activate", "garage_activate", 1019, 10},
    {GarageWindow::kPark, "Park", "garage_park", 1020, 56},
    {GarageWindow::kTow, "Tow", "garage_tow", 1021, 102},
    {GarageWindow::kPaint, "Paint", "garage_paint", 1072, 148},
    {GarageWindow::kDelete, "Delete", "garage_delete", 1022, 194},
};

// The verb's characters in a deletion question are red.
constexpr int32_t kVerbRed[4] = {255, 20, 20, 255};

// The connection is looked up for each command, so the window holds no pointer to it.
PacketBuffer* Out() {
    return GameConnection();
}

// Measures a bitmap of the glyph's skin. Without a glyph, a skin or the bitmap, both the width and
// the height come out as 0, so callers need no check of their own.
int32_t PictureWidth(const Glyph* glyph, const char* name, int32_t* height) {
    V3DMATLIB* skin = glyph ? Glyph::GetSkin(glyph) : nullptr;
    V3DBITMAP* b = skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
    if (height)
        *height = b ? b->height : 0;
    return b ? b->width : 0;
}

// The cast to unsigned char matters here and in Lowered: tolower is undefined for negative values,
// which a plain char can hold for bytes above 127.
void LowerFirst(std::string* s) {
    if (!s->empty())
        (*s)[0] = char(std::tolower(static_cast<unsigned char>((*s)[0])));
}

std::string Lowered(const char* text) {
    std::string s(text ? text : "");
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A "%s"-only format filled with one argument; other conversions are not expanded (the texts are ours, the argument
// is not trusted as a format).
std::string FillOne(const char* format, const char* argument) {
    std::string out(format ? format : "");
    // Only the first "%s" is replaced. A format without one comes back unchanged, and the argument
    // is left out.
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, argument ? argument : "");
    return out;
}

// The frame grows or shrinks by the client's change.
void SetClientHeight(GameWindow* w, int32_t height) {
    if (!w->glyph || !w->client || w->client->height == height)
        return;
    // The frame changes by the difference, which keeps its title bar and borders: going from 105
    // to 145 adds 40 to the frame's height, whatever that is. The client is then resized directly
    // if it did not follow the frame.
    Glyph::Resize(w->glyph, w->glyph->width, w->glyph->height + height - w->client->height);
    if (w->client->height != height)
        Glyph::Resize(w->client, w->client->width, height);
}

// Receives the answer of each confirmation box. The pointer is compared with the current window
// before it is used, so an answer whose window has been destroyed reaches nothing.
void OnConfirmed(void* object, Glyph*, uint32_t result, intptr_t value) {
    auto* w = static_cast<GarageWindow*>(object);
    if (w && w == GarageWindow::Current())
        w->OnConfirm(result, value);
}

}  // namespace

// Returns out, so that a call can stand directly as an argument. The text is cut to fit size, and
// a missing resource 1072 reads "Unknown String: 00000430".
const char* CompanionString(int32_t id, char* out, int32_t size) {
    const char* text = UiShellCall::StringResource(id);
    if (text)
        std::snprintf(out, size_t(size), "%s", text);
    else
        std::snprintf(out, size_t(size), "Unknown String: %08X", uint32_t(id));
    return out;
}

const char* CompanionDisplayName(int32_t index, char* out, int32_t size) {
    const PNPCRecord* r = Manager()->GetRecord(index);
    if (r && r->name[0]) {
        std::snprintf(out, size_t(size), "%s", r->name);
        return out;
    }
    Resource* resource = Resource::Existing();
    const ActorDef* def = r && resource ? resource->FindActorDef(r->actorDefId) : nullptr;
    std::snprintf(out, size_t(size), "%s", def ? def->type : "???");
    return out;
}

// ---- Window -------------------------------------------------------------------------------------------------------

GarageWindow* GarageWindow::Current() {
    return g_current;
}

GarageWindow::~GarageWindow() {
    // The pulse holds a raw pointer to this window and must stop before the window goes.
    StopWalkAwayPulse(pulse_);
    pulse_ = nullptr;
    // A newer window may have become the current one since, and it must stay so.
    if (g_current == this)
        g_current = nullptr;
}

bool GarageWindow::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    int32_t bkgdHeight = 0;
    const int32_t bkgdWidth = PictureWidth(parent, "vitals_bkgd", &bkgdHeight);
    // A position of 0, 0 counts as none, as does a negative coordinate. With a 200 x 60 background
    // picture the window then opens at 200, 120.
    if (!placement || p.x < 0 || p.y < 0 || (p.x == 0 && p.y == 0)) {
        p.x = bkgdWidth;
        p.y = 2 * bkgdHeight;
    }
    // The size is fixed; a width or height in the placement is ignored.
    p.width = kWidth;
    p.height = kHeightPlain;
    char title[64];
    if (!BuildFrame(this, parent, kGarageFrameId, kGarageFrameFlags, &p, CompanionString(kTitle, title, sizeof title)))
        return false;
    // Set only once the frame exists, so a window that failed to build never becomes the current
    // one.
    g_current = this;
    list_ = CreateControl(client, ListBoxClassId, kWidth, kListHeight, 0, 0, kList, nullptr, nullptr, nullptr);
    if (list_) {
        ApplyListSkin(list_);
        ListBox::SetColumnCount(list_, 2);
        char heading[64];
        ListBox::SetColumnTitle(list_, 0, CompanionString(kNameHeading, heading, sizeof heading));
        ListBox::SetColumnWidth(list_, 0, kWidth - kStatusWidth);
        ListBox::SetColumnTitle(list_, 1, CompanionString(kStatusHeading, heading, sizeof heading));
        ListBox::SetColumnWidth(list_, 1, kStatusWidth);
    }
    for (const ButtonRow& row : kButtons) {
        char tip[96];
        Glyph* b = CreateControl(client, ButtonClassId, 44, 36, row.x, kButtonY, row.id, row.label, nullptr,
                                 CompanionString(row.tooltip, tip, sizeof tip));
        if (b)
            SetButtonPictures(b, row.picture);
        // Stored by control id, since OnEvent and UpdateButtons look buttons up that way. A button
        // that could not be made leaves null here.
        buttons_[row.id] = b;
    }
    label_ = CreateControl(client, LabelClassId, kLabelWidth, kLabelHeight, kLabelX, kLabelY, kTowLabel, "\n", nullptr,
                           nullptr);
    ShowControls(false);
    // The callback captures nothing and gets the window as its argument. A hidden window is
    // skipped, so the distance counts only while the list is open.
    pulse_ = StartWalkAwayPulse(this, [](void* w) {
        auto* self = static_cast<GarageWindow*>(w);
        if (IsVisible(self))
            self->CheckDistance();
    });
    // Calls the base class on purpose: this class's own Show would forget the keeper and run a
    // queued combat mode change, although the window was never open.
    GameWindow::Show(false, false);
    return true;
}

void GarageWindow::ShowControls(bool show) {
    for (const ButtonRow& row : kButtons)
        Glyph::Show(buttons_[row.id], show ? 1 : 0);
    Glyph::Show(label_, show ? 1 : 0);
}

// Sets height, title and controls for the mode. Mode none also forgets the tow cost. An unknown
// mode only hides the controls and keeps the height and title as they were.
void GarageWindow::SetMode(int32_t mode) {
    if (frameFlags & GWF_MINIMIZED)
        ToggleMinimized();
    char title[64];
    if (mode == kModeNone) {
        SetClientHeight(this, kHeightPlain);
        SetTitle(CompanionString(kTitle, title, sizeof title), true);
        towCost_ = -1;
        ShowControls(false);
    } else if (mode == kModeGarage || mode == kModeStable) {
        SetClientHeight(this, kHeightWithButtons);
        SetTitle(CompanionString(mode == kModeGarage ? kGarage : kStable, title, sizeof title), true);
        // Asks for the cost of every record, not just the listed ones. The answers come later
        // through OnTowCost.
        Manager()->QueryTowCosts(Out());
        ShowControls(true);
    } else {
        ShowControls(false);
    }
    // RefreshList filters by this value, so the list must be refreshed after a change of mode;
    // nothing here does it.
    mode_ = mode;
}

// Rebuilds the rows from the manager's records. A garage keeps the vehicles, a stable everything
// else, and mode none lists them all.
void GarageWindow::RefreshList() {
    if (!list_)
        return;
    PNPCMgr* mgr = Manager();
    ListBox::BeginUpdate(list_);
    ListBox::DeleteAllRows(list_);
    int32_t lastActiveRow = -1;
    for (int32_t i = 0; i < mgr->Count(); ++i) {
        const PNPCRecord* r = mgr->GetRecord(i);
        if (!r || (mode_ == kModeGarage && !r->isVehicle) || (mode_ == kModeStable && r->isVehicle))
            continue;
        char name[160], status[64];
        CompanionDisplayName(i, name, sizeof name);
        CompanionString(r->IsActive() ? kActive : kParked, status, sizeof status);
        Glyph* cells[2] = {String::CreateWithText(name), String::CreateWithText(status)};
        for (Glyph* cell : cells)
            WindowService::ApplyTextColor(cell, kThemeText);
        Glyph* row = ListBox::BuildRow(list_, cells, 2);
        if (!row)
            continue;
        ListBox::AppendRow(list_, row);
        // The row remembers its record index, because skipped records shift the rows. In a garage
        // with a mount as record 0 and a vehicle as record 1, row 0 carries index 1.
        Glyph::SetUserA(row, i);
        if (r->IsActive())
            lastActiveRow = ListBox::GetRowCount(list_) - 1;
    }
    ListBox::EndUpdate(list_);
    // Of several active companions the last one listed is selected. Without an active one the
    // rebuilt list has no selection.
    if (lastActiveRow >= 0) {
        ListBox::SetRowSelectedQuiet(list_, lastActiveRow, 1);
        ListBox::ScrollToSelection(list_);
    }
    // Passes each button's present enabled state back in, so a refresh does not decide what may be
    // clicked; UpdateButtons does that.
    for (const ButtonRow& row : kButtons)
        SetControlEnabled(0, buttons_[row.id], Glyph::IsEffectivelyEnabled(buttons_[row.id]) != 0, 0, true, nullptr);
}

void GarageWindow::UpdateButtons(int32_t index) {
    PNPCMgr* mgr = Manager();
    if (!mgr->GetRecord(index))
        return;
    // Indexed by control id, with entry 0 unused, so the order must match the ids in the header.
    // Delete is open for any existing record.
    const bool enabled[kSalvage + 1] = {
        false,
        mgr->CanActivate(index),  // 1
        mgr->IsAtGarage(index),   // 2
        mgr->CanTow(index),       // 3
        true,                     // 4
        mgr->CanPaint(index),     // 5
        mgr->CanSalvage(index),   // 6
    };
    // Salvage has a state but no button, hence the null check.
    for (int32_t id = kActivate; id <= kSalvage; ++id)
        if (buttons_[id])
            SetControlEnabled(0, buttons_[id], enabled[id], 0, false, nullptr);
}

void GarageWindow::UpdateButtonsForSelection() {
    UpdateButtons(Manager()->SelectedIndex());
}

void GarageWindow::ShowTowCost(int32_t cost) {
    // Stored before the label check, because AskTow compares this value with the player's chips
    // even when there is no label.
    towCost_ = cost;
    if (!label_)
        return;
    char format[96], chips[32], text[160];
    CompanionString(kTowCostText, format, sizeof format);
    CompanionString(kChips, chips, sizeof chips);
    // "Tow Cost:\n%d %s": the number first, then the currency.
    const std::string filled = FillOne(format, chips);
    const size_t at = filled.find("%d");
    std::string s = filled;
    if (at != std::string::npos)
        s.replace(at, 2, std::to_string(cost));
    std::snprintf(text, sizeof text, "%s", s.c_str());
    // A Label turns no line break into a line: each line after the first is appended as its own.
    const char* next = std::strchr(text, '\n');
    Edit::SetText(label_, std::string(text, next ? size_t(next - text) : std::strlen(text)).c_str());
    while (next) {
        const char* from = next + 1;
        next = std::strchr(from, '\n');
        Glyph* line = String::CreateWithText(std::string(from, next ? size_t(next - from) : std::strlen(from)).c_str());
        WindowService::ApplyTextColor(line, kThemeText);
        // The label takes the line over only when the append succeeds; otherwise it is still ours
        // to free.
        if (line && !Edit::AppendLineString(label_, line))
            Glyph::Free(line);
    }
}

// SetMode asks for all costs at once, so most answers may belong to records that are not selected.
// Those are not shown now; OnRowChosen reads them from the record later.
void GarageWindow::OnTowCost(int32_t index) {
    PNPCMgr* mgr = Manager();
    const PNPCRecord* r = mgr->GetRecord(index);
    if (r && index == mgr->SelectedIndex() && IsVisible(this))
        ShowTowCost(r->towCost);
}

void GarageWindow::OnRowChosen() {
    PNPCMgr* mgr = Manager();
    const int32_t row = list_ ? ListBox::GetSelectedIndex(list_) : -1;
    Glyph* rowGlyph = row >= 0 ? ListBox::GetRow(list_, row) : nullptr;
    const int32_t index = rowGlyph ? int32_t(Glyph::GetUserA(rowGlyph)) : 0;
    // Must come before the cost query below, since OnTowCost shows an answer only for the selected
    // index.
    mgr->SetSelectedIndex(index);
    if (mode_ != kModeGarage && mode_ != kModeStable)
        return;
    UpdateButtons(index);
    if (!mgr->CanTow(index)) {
        Glyph::Show(label_, 0);
        return;
    }
    Glyph::Show(label_, 1);
    const PNPCRecord* r = mgr->GetRecord(index);
    // A cost of -1 means none has arrived yet. It is asked for again, and the label is filled when
    // OnTowCost gets the answer.
    if (r && r->towCost == -1)
        mgr->QueryTowCost(Out(), index);
    else if (r)
        ShowTowCost(r->towCost);
}

void GarageWindow::OnButton(int32_t id) {
    PNPCMgr* mgr = Manager();
    const int32_t selected = mgr->SelectedIndex();
    switch (id) {
        case kActivate:
            mgr->SendGarageCommand(Out(), GarageCommand::kActivate, selected);
            break;
        case kPark:
            mgr->SendGarageCommand(Out(), GarageCommand::kPark, selected);
            break;
        case kTow:
            AskTow();
            break;
        case kDelete:
            AskDelete();
            break;
        case kPaint:
            Paint();
            break;
        case kSalvage:
            AskSalvage();
            break;
        default:
            break;
    }
}

void GarageWindow::AskTow() {
    PNPCMgr* mgr = Manager();
    if (!mgr->GetSelectedRecord())
        return;
    char title[64], format[128], text[512];
    CompanionString(kTitle, title, sizeof title);
    const uint32_t chips = uint32_t(local_player::Attribute(kChipsAttribute));
    const ConfirmBinding binding{this, OnConfirmed};
    // Compared as unsigned, so the unknown cost -1 becomes 4294967295 and is refused like a price
    // too high. A cost of 40 is refused with 39 chips and accepted for the question with 40.
    if (uint32_t(towCost_) > chips) {
        char currency[32];
        CompanionString(kChips, currency, sizeof currency);
        CompanionString(kNotEnough, format, sizeof format);
        std::snprintf(text, sizeof text, "%s", FillOne(format, currency).c_str());
        // This box only informs: OnConfirm has no case for its id.
        ConfirmDialog(MB_OK, nullptr, title, text, &binding, kNotEnoughChips);
        return;
    }
    char verb[64], name[160];
    CompanionString(kTowVerb, verb, sizeof verb);
    CompanionString(kAreYouSure, format, sizeof format);
    CompanionDisplayName(mgr->SelectedIndex(), name, sizeof name);
    // The buffers bound the text: at most 188 characters of question, a line break and 159 of
    // name, which fits the 512. The name is passed as an argument and never as a format.
    std::snprintf(text, sizeof text, "%s\n%s", FillOne(format, Lowered(verb).c_str()).c_str(), name);
    ConfirmDialog(MB_YES | MB_NO, nullptr, title, text, &binding, kConfirmTow);
}

void GarageWindow::AskDelete() {
    PNPCMgr* mgr = Manager();
    if (!mgr->GetSelectedRecord())
        return;
    char title[64], format[128], destroy[64], name[160];
    CompanionString(kTitle, title, sizeof title);
    CompanionString(kAreYouSure, format, sizeof format);
    std::string verb = CompanionString(kDestroy, destroy, sizeof destroy);
    LowerFirst(&verb);
    CompanionDisplayName(mgr->SelectedIndex(), name, sizeof name);
    const std::string question = FillOne(format, verb.c_str());
    const std::string text = question + "\n" + name + "\nYou must type \"DELETE\" below to accept!";
    const ConfirmBinding binding{this, OnConfirmed};
    // Unlike the other questions, this one passes a word to ConfirmDialog, to go with the line
    // that asks the player to type it.
    Glyph* box = ConfirmDialog(MB_YES | MB_NO, "delete", title, text.c_str(), &binding, kConfirmDestroy);
    // The verb's characters turn red on the line that shows them.
    Glyph* textGlyph = box ? MessageBox::GetTextGlyph(box) : nullptr;
    // Searches line by line because the colour range is relative to a single line. In "Are you
    // sure you want to destroy this mount?" the verb starts at 25 and is 7 long. An empty verb is
    // excluded, as strstr would find it at the start of any line.
    for (int32_t i = 0; textGlyph && !verb.empty() && i < Edit::GetLineCount(textGlyph); ++i) {
        Glyph* line = Edit::GetLine(textGlyph, i);
        const char* shown = line && Glyph::IsOfClass(StringClassId, line) ? String::GetText(line) : nullptr;
        const char* at = shown ? std::strstr(shown, verb.c_str()) : nullptr;
        if (!at)
            continue;
        String::SetRangeColor(line, int32_t(at - shown), int32_t(verb.size()), kVerbRed[0], kVerbRed[1], kVerbRed[2],
                              kVerbRed[3]);
        break;
    }
}

void GarageWindow::AskSalvage() {
    PNPCMgr* mgr = Manager();
    if (!mgr->GetSelectedRecord())
        return;
    char title[64], format[128], verb[64], name[160], text[512];
    CompanionString(kTitle, title, sizeof title);
    CompanionString(kAreYouSure, format, sizeof format);
    CompanionString(kSalvageVerb, verb, sizeof verb);
    CompanionDisplayName(mgr->SelectedIndex(), name, sizeof name);
    std::snprintf(text, sizeof text, "%s\n%s", FillOne(format, verb).c_str(), name);
    const ConfirmBinding binding{this, OnConfirmed};
    ConfirmDialog(MB_YES | MB_NO, nullptr, title, text, &binding, kConfirmSalvage);
}

void GarageWindow::Paint() {
    PNPCMgr* mgr = Manager();
    const PNPCRecord* r = mgr->GetSelectedRecord();
    GameWorld* world = TheGameWorld();
    // Painting needs the companion's actor in the world. Without one, neither the command is sent
    // nor the preview opened.
    Actor* entity = r && world ? world->FindCharacter(r->uid) : nullptr;
    if (!entity)
        return;
    mgr->SendGarageCommand(Out(), GarageCommand::kPaint, mgr->SelectedIndex());
    UIMgr* ui = TheUIMgr();
    OpenColorPreviewWnd(ui);
    // The slot may hold nothing or another kind of window, so the cast is checked.
    if (auto* paint = ui ? dynamic_cast<ColorPreviewWnd*>(ui->Window(UiWin::kColourPreview)) : nullptr) {
        // Mode 0 is what Show looks for when it closes the preview together with this window.
        paint->SetMode(0, nullptr);
        paint->SetTarget(entity);
    }
}

void GarageWindow::OnConfirm(uint32_t result, intptr_t dialogId) {
    // Any answer but yes ends here, so a refused question sends nothing.
    if (result != kAccepted)
        return;
    PNPCMgr* mgr = Manager();
    const int32_t selected = mgr->SelectedIndex();
    switch (dialogId) {
        case kConfirmDestroy:
            mgr->SendGarageCommand(Out(), GarageCommand::kDestroy, selected);
            break;
        case kConfirmSalvage:
            mgr->SendGarageCommand(Out(), GarageCommand::kSalvage, selected);
            break;
        case kConfirmTow:
            mgr->SendGarageCommand(Out(), GarageCommand::kTow, selected);
            break;
        default:
            break;
    }
}

// args[0] is the message's source, and args[1] its first argument: the list or the clicked button.
// A list selection still goes on to the base class, while a click on one of the buttons ends here
// with 1.
int32_t GarageWindow::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_LIST_SELECTION && args && list_ && ArgGlyph(args[1]) == list_)
        OnRowChosen();
    if (message == GM_CLICKED && args) {
        const Glyph* source = ArgGlyph(args[1]);
        // The entry for Salvage is null, so a null source has to be ruled out first or it would
        // match that entry.
        for (int32_t id = kActivate; id <= kSalvage; ++id)
            if (source && source == buttons_[id]) {
                OnButton(id);
                return 1;
            }
    }
    return GameWindow::OnEvent(g, message, args);
}

// Hiding undoes what an open list holds: the keeper, the combat mode change left waiting and the
// paint preview. Both combat mode links are optional and may be unset.
void GarageWindow::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    const MerchantLinkTable& l = MerchantLinks();
    if (show) {
        if (l.setCombatMode)
            l.setCombatMode(0);
        return;
    }
    // Without a keeper CheckDistance does nothing, so the next opening has to set one again for
    // the walk-away check to work.
    Manager()->SetKeeper(nullptr);
    if (l.processQueuedCombatMode)
        l.processQueuedCombatMode();
    UIMgr* ui = TheUIMgr();
    auto* paint = ui ? dynamic_cast<ColorPreviewWnd*>(ui->Window(UiWin::kColourPreview)) : nullptr;
    // A preview in another mode was not opened by Paint and stays open.
    if (paint && paint->mode == 0 && IsVisible(paint))
        paint->Show(false, false);
}

bool GarageWindow::CheckDistance() {
    SceneInstance* keeper = Manager()->Keeper();
    Actor* player = local_player::Get();
    // With no keeper or no player there is no distance to measure, and the window stays open.
    if (!keeper || !player)
        return false;
    const double dx = keeper->Pos.x - player->Pos.x, dy = keeper->Pos.y - player->Pos.y,
                 dz = keeper->Pos.z - player->Pos.z;
    // Squared distances are compared, which needs no square root. An offset of 300, 400 gives
    // exactly 250000 and stays open; 301, 400 gives 250601 and closes.
    if (dx * dx + dy * dy + dz * dz <= kWalkAwayDistanceSq)
        return false;
    Close();
    return true;
}
