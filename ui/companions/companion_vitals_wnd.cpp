// The mount and pet vitals windows: the skin-placed bars and buttons, the companion's actions, stay and follow with
// its one-second rest, and renaming.
#include "ui/companions/companion_vitals_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/frame_timer.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/entities/world_commands.h"
#include "game/player/companions/pnpc_mgr.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_services.h"
#include "net/connection.h"
#include "render/matlib.h"
#include "ui/companions/companion_info_wnd.h"
#include "ui/companions/companion_local.h"
#include "ui/companions/companion_windows.h"
#include "ui/companions/garage_wnd.h"
#include "ui/known_actions.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"

// Enables its control again once, a second after the stay/follow button was pressed. Its holder's pointer is cleared
// when it fires (the timer then ends itself); a holder that goes first lets go of it with Forget.
class ControlReenableTimer final : public FrameTimer {
public:
    // The holder is the address of the owner's pointer to this timer, so that address must stay
    // valid until the timer fires or Forget is called.
    ControlReenableTimer(Glyph* control, ControlReenableTimer** holder, float seconds)
        : FrameTimer(seconds), control_(control), holder_(holder) {}
    // Both pointers are cleared before the release, so a tick that still came would touch neither
    // the control nor the holder.
    void Forget() {
        control_ = nullptr;
        holder_ = nullptr;
        Release();
    }

protected:
    bool OnTimer() override {
        if (control_)
            Glyph::Enable(control_, 1);
        // Emptying the holder's pointer keeps the window from calling Forget on a timer that has
        // already ended.
        if (holder_)
            *holder_ = nullptr;
        return false;
    }

private:
    Glyph* control_;
    ControlReenableTimer** holder_;
};

namespace {

constexpr int32_t kVitalsFrameId = 62;
constexpr uint32_t kVitalsFrameFlags = GWF_TITLED | GWF_MINIMIZE;
constexpr int32_t kNameHeight = 14, kEditHeight = 16, kOkWidth = 24;
constexpr int32_t kKeyEnter = 13, kKeyEscape = 27;
// Without the terminator: SubmitRename's buffer is one byte larger, 128 in all.
constexpr int32_t kMaxName = 127;
constexpr char kMountSection[] = "Mount Vitals";
constexpr char kPetSection[] = "Pet Vitals";

// String resources.
enum : int32_t {
    kMountInfo = 1016,
    kRefuelMount = 1017,
    kRepairMount = 1018,
    kPetStay = 1062,
    kPetFollow = 1063,
    kHealPet = 1064,
    kPetInfo = 1065,
    kFeedMount = 1067,
    kHealMount = 1068,
};

// Ties a bar's kind to its three controls (fill, frame and text) and to the picture that gives the
// fill its size.
struct BarControls {
    int32_t kind, bar, frame, text;
    const char* picture;
};
// The order matters: health at 0 and stamina at 1 are also the indexes of barWidth_ and of the
// positions in Build.
constexpr BarControls kBars[] = {
    {CompanionVitalsWindow::kBarHealth, CompanionVitalsWindow::kHealthBar, CompanionVitalsWindow::kHealthFrame,
     CompanionVitalsWindow::kHealthText, "mountvitals_health"},
    {CompanionVitalsWindow::kBarStamina, CompanionVitalsWindow::kStaminaBar, CompanionVitalsWindow::kStaminaFrame,
     CompanionVitalsWindow::kStaminaText, "mountvitals_stamina"},
};

// The layout keys of the skin's section.
struct Layout {
    // ReadLayout fills this by position, so a member added or moved here needs the same change in
    // its list of keys.
    int32_t healthX, healthY, staminaX, staminaY, nameX, nameY, nameWidth, infoX, infoY, repairX, repairY, refuelX,
        refuelY;
};

V3DBITMAP* FindPicture(const Glyph* glyph, const char* name) {
    V3DMATLIB* skin = glyph ? Glyph::GetSkin(glyph) : nullptr;
    return skin && name ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

Layout ReadLayout(bool pet) {
    UIMgr* ui = TheUIMgr();
    // A pet uses its own section only if the skin has one; otherwise it is laid out with the
    // mount's.
    const char* section = pet && ui && ui->HasSkinSection(kPetSection) ? kPetSection : kMountSection;
    // Without a UI manager every key reads as -1.
    auto key = [&](const char* name) { return ui ? int32_t(ui->GetSkinInt(section, name)) : -1; };
    return {key("HEALTH_X"), key("HEALTH_Y"),   key("STAMINA_X"),   key("STAMINA_Y"),   key("NAME_X"),
            key("NAME_Y"),   key("NAME_WIDTH"), key("INVENTORY_X"), key("INVENTORY_Y"), key("REPAIR_X"),
            key("REPAIR_Y"), key("REFUEL_X"),   key("REFUEL_Y")};
}

const BarControls* BarOf(int32_t kind) {
    for (const BarControls& b : kBars)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

}  // namespace

// False also when there is no active vehicle, so callers cannot tell that case from one that
// follows.
bool ActiveVehicleStaying() {
    const PNPCRecord* r = PNPCMgr::Instance()->GetActiveVehicle();
    return r && r->IsStaying();
}

// A running timer holds the address of rest_ and a pointer to the button, so it has to let go
// before this object's memory does.
CompanionVitalsWindow::~CompanionVitalsWindow() {
    if (rest_)
        rest_->Forget();
    rest_ = nullptr;
}

// Null before the frame is built and for a control this kind of window lacks, such as kRefuel on a
// pet's, so callers test the result.
Glyph* CompanionVitalsWindow::Control(int32_t id) const {
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

Glyph* CompanionVitalsWindow::MakeControl(int32_t classId, int32_t w, int32_t h, int32_t x, int32_t y, int32_t id,
                                          const char* text, const char* picture, const char* tooltip) {
    return CreateControl(client, classId, w, h, x, y, id, text, picture, tooltip);
}

bool CompanionVitalsWindow::Build(Glyph* parent, const WindowPlacement* placement) {
    // The pictures come from the skin the window's own glyphs take (the game's), never the parent's: the desktop may
    // still wear the lobby's skin, which is freed once the world stands.
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    V3DBITMAP* bkgd = skin ? V3D_MatLib_FindBitmap(skin, "mountvitals_bkgd") : nullptr;
    // Without the background picture the window still gets a usable size, 200 by 80.
    const int32_t bw = bkgd ? bkgd->width : 200, bh = bkgd ? bkgd->height : 80;
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // No placement, a negative coordinate or exactly 0, 0 counts as unplaced. At the fallback size
    // a mount's window then goes to 100, 80 and a pet's to 100, 170, which puts the pet's below
    // the mount's.
    if (!placement || p.x < 0 || p.y < 0 || (p.x == 0 && p.y == 0)) {
        p.x = bw / 2;
        p.y = isPet ? 2 * bh + 10 : bh;
    }
    p.width = bw;
    p.height = bh;
    const char* title = isPet ? kPetSection : kMountSection;
    if (!BuildFrame(this, parent, kVitalsFrameId, kVitalsFrameFlags, &p, title) || !client)
        return false;
    // Looked up again now that client exists, so that the picture comes from the skin this
    // window's glyphs really have.
    bkgd = FindPicture(client, "mountvitals_bkgd");
    if (Glyph* back = MakeControl(PictureClassId, bw, bh, 0, 0, -1, nullptr, nullptr, nullptr))
        Picture::SetPicture(back, bkgd);
    const Layout l = ReadLayout(isPet);
    const int32_t bars[2][2] = {{l.healthX, l.healthY}, {l.staminaX, l.staminaY}};
    for (int i = 0; i < 2; ++i) {
        const BarControls& b = kBars[i];
        V3DBITMAP* fill = FindPicture(client, b.picture);
        const int32_t w = fill ? fill->width : 100, h = fill ? fill->height : 8;
        // The full width is kept because the fill control itself is resized; SetBar scales against
        // this number.
        barWidth_[i] = w;
        Glyph* frame = MakeControl(PictureClassId, w, h, bars[i][0], bars[i][1], b.frame, nullptr, nullptr, nullptr);
        if (frame)
            Picture::SetColor(frame, 0, 0, 0, 96);
        // The fill starts with no width, which SetCompanion reads as "not filled yet".
        if (Glyph* bar = MakeControl(PictureClassId, 0, h, bars[i][0], bars[i][1], b.bar, nullptr, nullptr, nullptr))
            Picture::SetPicture(bar, fill);
        if (Glyph* text = MakeControl(StringClassId, w, h, bars[i][0], bars[i][1], b.text, "0 / 0", nullptr, nullptr))
            WindowService::ApplyTextColor(text, kThemeText);
    }
    if (Glyph* name =
            MakeControl(StringClassId, l.nameWidth, kNameHeight, l.nameX, l.nameY, kName, "", nullptr, nullptr))
        WindowService::ApplyTextColor(name, kThemeText);
    // Leaves room for the Ok button (24) and a gap of 2. A name width of 120 gives an edit of 94,
    // and the button then ends level with the name's own right edge, less one. Narrow or missing
    // widths still give 10.
    const int32_t editWidth = std::max(l.nameWidth - 26, 10);
    if (Glyph* edit = MakeControl(SLEditClassId, editWidth, kEditHeight, l.nameX - 1, l.nameY - 2, kNameEdit, "",
                                  nullptr, nullptr))
        Glyph::Show(edit, 0);
    if (Glyph* ok = MakeControl(ButtonClassId, kOkWidth, kEditHeight, l.nameX - 1 + editWidth + 2, l.nameY - 2, kNameOk,
                                "Ok", nullptr, nullptr))
        Glyph::Show(ok, 0);
    char tip[64];
    MakeControl(ButtonClassId, 24, 24, l.infoX, l.infoY, kInfo, nullptr, "vehic_steeringwheel",
                CompanionString(isPet ? kPetInfo : kMountInfo, tip, sizeof tip));
    MakeControl(ButtonClassId, 24, 24, l.repairX, l.repairY, kRepair, nullptr, nullptr, "");
    // The same spot holds a different control by kind: a pet's button gets kStayFollow, a mount's
    // kRefuel, and OnEvent tells them apart by that id.
    MakeControl(ButtonClassId, 24, 24, l.refuelX, l.refuelY, isPet ? kStayFollow : kRefuel, nullptr, nullptr, "");
    if (isPet) {
        // The skin is probed for the "_up" picture, while the button is given the base name. A
        // skin without the companion pictures falls back to the vehicle ones.
        SetButton(kRepair, FindPicture(client, "mount_repair_up") ? "mount_repair" : "vehic_repair", kHealPet);
        const bool staying = ActiveVehicleStaying();
        const char* picture =
            FindPicture(client, "pet_stay_up") ? (staying ? "pet_stay" : "pet_follow") : "vehic_refuel";
        SetButton(kStayFollow, picture, staying ? kPetStay : kPetFollow);
    } else {
        SetButton(kRepair, "vehic_repair", kRepairMount);
        SetButton(kRefuel, "vehic_refuel", kRefuelMount);
    }
    // The window is built hidden. Naming the base class calls its Show directly, past any
    // override.
    GameWindow::Show(false, false);
    return true;
}

// Changes picture and tooltip together so they cannot disagree; a missing button is skipped.
void CompanionVitalsWindow::SetButton(int32_t id, const char* picture, int32_t tooltip) {
    Glyph* b = Control(id);
    if (!b)
        return;
    SetButtonPictures(b, picture);
    char tip[64];
    SetTooltipText(b, CompanionString(tooltip, tip, sizeof tip));
}

// Draws the fill in proportion and writes the numbers as given. For 30 of 120 on a bar 100 wide,
// the fill is 25. A current value of 150 computes to 125 and is cut to 100, though the text still
// reads "150 / 120". A maximum of 0 gives an empty bar instead of a division by zero.
void CompanionVitalsWindow::SetBar(int32_t kind, int32_t maximum, int32_t current, int32_t body) {
    const BarControls* b = BarOf(kind);
    if (!b)
        return;
    const int32_t full = barWidth_[b == &kBars[0] ? 0 : 1];
    // Multiplied in 64 bits: 50,000,000 times a width of 100 is already past the 32-bit range.
    int64_t width = maximum != 0 ? int64_t(current) * full / maximum : 0;
    width = std::clamp<int64_t>(width, 0, full);
    if (Glyph* bar = Control(b->bar))
        Glyph::Resize(bar, int32_t(width), bar->height);
    char text[48], tip[64];
    std::snprintf(text, sizeof text, "%d / %d", current, maximum);
    const char* label = kind == kBarHealth ? "Health: " : body == kBodyVehicle ? "Fuel: " : "Stamina: ";
    std::snprintf(tip, sizeof tip, "%s%s", label, text);
    if (Glyph* t = Control(b->text))
        String::SetText(t, text);
    // The tooltip goes on the frame too, because the fill covers only part of it, or nothing at
    // zero.
    for (int32_t id : {b->bar, b->frame})
        if (Glyph* g = Control(id))
            SetTooltipText(g, tip);
}

// Only the id is stored and the actor is looked up on each call, so no pointer outlives an actor
// that leaves the world.
Actor* CompanionVitalsWindow::Companion() const {
    GameWorld* world = TheGameWorld();
    return world && !companion_.IsNull() ? world->FindCharacter(companion_) : nullptr;
}

// The same companion with a visible health fill is left alone; otherwise a repeated call would put
// its current values back to full. An empty health fill lets the call through.
void CompanionVitalsWindow::SetCompanion(Actor* actor) {
    Glyph* health = Control(kHealthBar);
    if (actor && health && health->width > 0 && actor->uid == companion_)
        return;
    if (!actor) {
        companion_ = UID{};
        SetBar(kBarHealth, 0, 0, 0);
        SetBar(kBarStamina, 0, 0, 0);
        return;
    }
    companion_ = actor->uid;
    const int32_t body = int32_t(actor->GetActorClass());
    // The bar kinds double as attribute numbers. Just these two values are read and each is used
    // as both maximum and current, so the bars show full until SetBar brings other numbers.
    const int32_t maxHealth = actor->GetAttribute(kBarHealth);
    const int32_t maxStamina = actor->GetAttribute(kBarStamina);
    SetBar(kBarHealth, maxHealth, maxHealth, body);
    SetBar(kBarStamina, maxStamina, maxStamina, body);
}

// For a pet the staying argument counts only when there is no actor; with one, the active record
// decides. A mount's window without an actor keeps its buttons.
void CompanionVitalsWindow::UpdateButtons(Actor* actor, bool staying) {
    if (isPet) {
        if (actor)
            staying = ActiveVehicleStaying();
        SetButton(kStayFollow, staying ? "pet_stay" : "pet_follow", staying ? kPetStay : kPetFollow);
        return;
    }
    if (!actor)
        return;
    // Only the pictures and tooltips differ between an animal and a machine; the ids, and so the
    // actions sent on a click, stay the same.
    if (actor->GetActorClass() == kBodyMount) {
        SetButton(kRefuel, "mount_refuel", kFeedMount);
        SetButton(kRepair, "mount_repair", kHealMount);
    } else {
        SetButton(kRefuel, "vehic_refuel", kRefuelMount);
        SetButton(kRepair, "vehic_repair", kRepairMount);
    }
}

void CompanionVitalsWindow::SetName(const char* name) {
    Glyph* label = Control(kName);
    if (!label || !name)
        return;
    const char* shown = String::GetText(label);
    // Returning on an unchanged name keeps a repeated update from overwriting what the player is
    // typing, since the edit is set along with the label below.
    if (shown && std::strcmp(shown, name) == 0)
        return;
    String::SetText(label, name);
    MLEdit::SetText(Control(kNameEdit), name);
}

bool CompanionVitalsWindow::Renaming() const {
    return renaming_;
}

void CompanionVitalsWindow::StartRename() {
    Glyph* label = Control(kName);
    Glyph* edit = Control(kNameEdit);
    Glyph::Show(label, 0);
    Glyph::Show(edit, 1);
    Glyph::Show(Control(kNameOk), 1);
    // This flag is what makes WantsKey take Enter and Escape and makes a loss of focus close the
    // edit, so it is set only if there is an edit.
    renaming_ = edit != nullptr;
    if (!edit)
        return;
    const char* text = label ? String::GetText(label) : "";
    MLEdit::SetText(edit, text ? text : "");
    if (Glyph* inner = MLEdit::GetEdit(edit)) {
        // Selects the whole name, so typing replaces it. Selection and focus go to the inner edit,
        // not to the control around it.
        Edit::SelectRange(inner, 0, 0, 0, int32_t(std::strlen(text ? text : "")));
        Desktop::SetFocus(Desktop::GetCurrent(), inner);
    }
}

// Sends the typed text and leaves the edit open; the label changes only through SetName. Text
// beyond 127 bytes does not fit the buffer.
void CompanionVitalsWindow::SubmitRename() {
    PNPCMgr* mgr = PNPCMgr::Instance();
    const int index = isPet ? mgr->FindActiveVehicle() : mgr->FindActiveMount();
    char name[kMaxName + 1] = "";
    if (Glyph* edit = Control(kNameEdit))
        MLEdit::GetText(edit, name, sizeof name);
    mgr->SendRename(GameConnection(), index, name);
}

// Drops the typed text without sending it; StartRename reloads the edit from the label. The flag
// is cleared first, so a focus loss caused by hiding the edit does not lead back here.
void CompanionVitalsWindow::EndRename() {
    renaming_ = false;
    Glyph::Show(Control(kName), 1);
    Glyph::Show(Control(kNameEdit), 0);
    Glyph::Show(Control(kNameOk), 0);
}

void CompanionVitalsWindow::ToggleStayFollow() {
    PNPCMgr* mgr = PNPCMgr::Instance();
    const PNPCRecord* r = mgr->GetActiveVehicle();
    Glyph* button = Control(kStayFollow);
    // The button rests a second after each press.
    if (!r || (button && !Glyph::IsEffectivelyEnabled(button)))
        return;
    // Read once before sending, so that the order and the emote below rest on the same state. The
    // button's picture is not changed here; UpdateButtons does that.
    const bool wasStaying = r->IsStaying();
    mgr->SendCompanionCommand(GameConnection(), wasStaying ? kCompanionFollow : kCompanionStay);
    if (button) {
        Glyph::Enable(button, 0);
        // An older timer must let go before rest_ is overwritten; when it fired, it would clear
        // the pointer to the new one.
        if (rest_)
            rest_->Forget();
        rest_ = new ControlReenableTimer(button, &rest_, kStayFollowRest);
    }
    if (Actor* player = local_player::Get())
        PlayEmote(player, wasStaying ? 497 : 498, false, true, false);
}

// The action is aimed at the id of the active record, not at the companion the bars show; without
// such a record nothing is sent.
void CompanionVitalsWindow::UseAction(uint32_t action) {
    PNPCMgr* mgr = PNPCMgr::Instance();
    const PNPCRecord* r = isPet ? mgr->GetActiveVehicle() : mgr->GetActiveMount();
    if (r)
        UseActionOfType(TheUIMgr(), 1, action, r->uid, false);
}

void CompanionVitalsWindow::ToggleInfoWindow() {
    if (GameWindow* info = CompanionInfo(isPet, true))
        info->Show(!IsVisible(info), true);
}

void CompanionVitalsWindow::OnMenuCommand(int32_t command) {
    if (command == kRenameCommand)
        StartRename();
}

// Button presses are acted on and still passed to the base class, while clicks on the known
// buttons return 1 and stop here.
int32_t CompanionVitalsWindow::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_BUTTON_DOWN && args) {
        const int32_t button = int32_t(args[kMessageButtonArg + 1]);
        Glyph* label = Control(kName);
        // Button 1 opens the rename menu only on the name itself; any other button, on whatever
        // glyph of the window, targets the companion.
        if (button == 1 && label && g == label) {
            if (OpenPopupMenu(kRenameMenu, isPet ? 1 : 0)) {
                AddPopupMenuItem(String::CreateWithText(" Change Name "), kRenameCommand, 0, nullptr);
                int32_t x = 0, y = 0;
                WindowService::PointerPosition(&x, &y);
                ShowPopupMenu(x, y, label);
            }
        } else if (button != 1) {
            if (UIMgr* ui = TheUIMgr())
                if (Actor* shown = CompanionInfoSubject(isPet))
                    ui->SetTarget(shown, true);
        }
    }
    if (message == GM_CLICKED && args) {
        const Glyph* source = ArgGlyph(args[1]);
        // A click without a source gets -1, which matches no case and goes on to the base class.
        const int32_t id = source ? source->controlId : -1;
        switch (id) {
            case kRefuel:
                UseAction(kRefuelAction);
                return 1;
            case kRepair:
                UseAction(kRepairAction);
                return 1;
            case kInfo:
                ToggleInfoWindow();
                return 1;
            case kStayFollow:
                ToggleStayFollow();
                return 1;
            case kNameOk:
                SubmitRename();
                return 1;
            default:
                break;
        }
    }
    // Losing focus abandons the rename instead of submitting it.
    if (message == GM_EDIT_FOCUS_LOST && Renaming())
        EndRename();
    return GameWindow::OnEvent(g, message, args);
}

// Takes keys only during a rename: Escape closes the edit, while Enter sends the name and leaves
// it open. Other keys go to the base class, as do these two at other times.
bool CompanionVitalsWindow::WantsKey(Glyph* focus, int32_t virtualKey, bool* forTextField) {
    if (Renaming()) {
        if (virtualKey == kKeyEscape) {
            EndRename();
            return true;
        }
        if (virtualKey == kKeyEnter) {
            SubmitRename();
            return true;
        }
    }
    return GameWindow::WantsKey(focus, virtualKey, forTextField);
}
