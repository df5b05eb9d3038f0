// The character selection screen: footer controls, the selection state, playing, creating and deleting.
#include "ui/lobby/char_select_screen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/widgets/message_box.h"
#include "platform/os/path.h"
#include "render/matlib.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/head_panel.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/lobby_local.h"

namespace lobby {

namespace {

enum : int {
    kMsgKeyDown = 34,
    kMsgClicked = 50,
};

constexpr int kKeyReturn = 13;
constexpr int kKeyLeft = 37;
constexpr int kKeyRight = 39;
constexpr int kKeyY = 'Y';
constexpr intptr_t kModifierCtrl = 2;  // of a key message's modifiers
constexpr int kDefaultSlotCount = 4;
constexpr int32_t kCreateZoom = 300;
constexpr int kDeleteDialogStyle = 12;  // Yes and No
constexpr uint32_t kDialogAccepted = 4;
constexpr uint32_t kHeadPanelFlags = 0x8 | 0x800;
constexpr int32_t kFooterButtonHeight = 40;  // fits the 55 pixels the footer row leaves below it

constexpr const char* kDeleteQuestion =
    "Are you sure you want to delete this character?\nYou must type \"DELETE\" in the box below to continue.";

// Both tables are filled from outside through the references that CharSelectSceneTable and
// CharSelectActionTable return. An entry may be null, so each call below tests its entry first,
// and a new call has to do the same.
CharSelectSceneServices g_scene;
CharSelectActions g_actions;

struct FooterButton {
    int32_t id;
    const char* skin;
};
// The order must match xs in LoadResources, which takes each button's x by the same index.
constexpr FooterButton kFooter[] = {
    {kBackButton, "cr_back"},     {kExitButton, "cr_exit"},       {kDeleteButton, "cr_delete"},
    {kCreateButton, "cr_create"}, {kPlayButton, "cr_play"},       {kConfirmButton, "cr_confirm"},
    {kCancelButton, "cr_cancel"},
};

void LoadingText(const char* text) {
    if (g_actions.loadingText)
        g_actions.loadingText(text);
}

void PlaySound(const char* name) {
    if (g_actions.playSound)
        g_actions.playSound(name);
}

// Without a lookup, or when it finds nothing, the text carries the id in hex: 252 becomes "Unknown
// String: 000000FC". That is 24 characters, so the buffer of 40 holds it.
std::string StringResource(int id) {
    if (g_actions.stringResource)
        if (const char* text = g_actions.stringResource(id))
            return text;
    char text[40];
    std::snprintf(text, sizeof text, "Unknown String: %08X", static_cast<unsigned>(id));
    return text;
}

// The footer band along the bottom of the view, under its buttons: the two ends at the corners and the middle
// stretched between them. A piece the skin lacks is left out.
void AddFooter(Glyph* view, int32_t w, int32_t h) {
    V3DMATLIB* skin = Glyph::GetSkin(view);
    V3DBITMAP* left = V3D_MatLib_FindBitmap(skin, "footer_left");
    V3DBITMAP* right = V3D_MatLib_FindBitmap(skin, "footer_right");
    const int32_t leftWidth = left ? left->width : 0, rightWidth = right ? right->width : 0;
    // The middle takes what the ends leave: with ends of 100 and 120 in a view 1024 wide it starts
    // at 100 and is 804 wide. A missing end counts as width 0, so the middle then reaches that
    // corner.
    const struct {
        V3DBITMAP* bitmap;
        int32_t x, width;
    } pieces[] = {{left, 0, leftWidth},
                  {V3D_MatLib_FindBitmap(skin, "footer"), leftWidth, w - leftWidth - rightWidth},
                  {right, w - rightWidth, rightWidth}};
    for (const auto& p : pieces) {
        if (!p.bitmap || p.width <= 0)
            continue;
        const int32_t height = p.bitmap->height;
        Picture::SetPicture(
            CreateControl(view, PictureClassId, p.width, height, p.x, h - height, 0, nullptr, nullptr, nullptr),
            p.bitmap);
    }
}

// Runs ahead of the view class's own handler. A click or key the screen uses ends here with 1;
// pointer and wheel messages are shown to the screen and still go on to the class handler, as does
// a click or key the screen declines.
int32_t CharSelectHandler(Glyph* view, GlyphMessage* m) {
    auto* screen = static_cast<CharSelectView*>(Glyph::GetUserC(view));
    if (screen && m) {
        switch (static_cast<int>(m->code)) {
            case kMsgClicked: {
                const Glyph* button = reinterpret_cast<const Glyph*>(m->args[0]);
                // The parent test keeps out clicks from controls that aren't direct children of
                // the view, whose ids could equal a footer id.
                if (button && Glyph::GetParent(button) == view && screen->OnButton(Glyph::GetControlId(button)))
                    return 1;
                break;
            }
            case kMsgKeyDown:
                if (screen->OnKey(static_cast<int>(m->args[0]), (m->args[2] & kModifierCtrl) != 0))
                    return 1;
                break;
            case GM_BUTTON_DOWN:
            case GM_DOUBLE_CLICK:
                screen->OnPointerDown(static_cast<int32_t>(m->args[0]), static_cast<int32_t>(m->args[1]),
                                      m->code == GM_DOUBLE_CLICK);
                break;
            case GM_POINTER_MOVE:
                screen->OnPointerMove(static_cast<int32_t>(m->args[0]), static_cast<int32_t>(m->args[1]), false);
                break;
            case GM_BUTTON_UP:
                screen->OnPointerUp();
                break;
            case GM_WHEEL:
                screen->OnWheel(static_cast<int32_t>(m->args[2]));
                break;
            default:
                break;
        }
    }
    return GlyphClass::CallHandler(ViewClassId, view, m);
}

}  // namespace

CharSelectSceneServices& CharSelectSceneTable() {
    return g_scene;
}

CharSelectActions& CharSelectActionTable() {
    return g_actions;
}

void ResetCharSelectTables() {
    g_scene = CharSelectSceneServices();
    g_actions = CharSelectActions();
    CharacterServiceTable() = CharacterServices();
}

CharSelectView::CharSelectView() = default;

// CloseCreator calls into headPanel, so it has to run before the panel is deleted. Deleting the
// characters drops the pointers to their records without freeing the records.
CharSelectView::~CharSelectView() {
    CloseCreator();
    delete headPanel;
    if (deleteDialog)
        Glyph::Free(deleteDialog);
    DeleteAllCharacters();
    objects_.Destroy();
    if (g_scene.destroyScene)
        g_scene.destroyScene();
}

// Builds the root view and the footer with its buttons hidden; Reset later shows the right ones
// through ShowFooter. The screen size stored here feeds the field of view in SetCameraView and the
// panel position in OpenCreator, so this has to run before them. Without a root view it returns
// null before anything else is created.
Glyph* CharSelectView::LoadResources(Glyph* desktop, int flags) {
    (void)desktop;
    (void)flags;
    Glyph* view = MakeRoot(&screenWidth_, &screenHeight_);
    if (!view)
        return nullptr;
    objects_.Create();
    // The user pointer goes in before the handler, because CharSelectHandler reads the screen from
    // it.
    Glyph::SetUserC(view, this);
    Glyph::SetHandlerOverride(view, CharSelectHandler);
    Glyph::Enable(view, 1);
    const int32_t w = screenWidth_, h = screenHeight_;
    int32_t wp = 122;
    if (const V3DBITMAP* bitmap = V3D_MatLib_FindBitmap(Glyph::GetSkin(view), "cr_play_up"))
        wp = bitmap->width;
    AddFooter(view, w, h);
    const double s = w / 1024.0;
    const int32_t y = h - 55;
    // Back and Exit share a place because ShowFooter shows one of them at a time, and Cancel takes
    // Play's place while the normal footer is hidden. In a view 1024 wide with buttons 122 wide
    // the values are 60, 60, 330, 572, 842, 660 and 842.
    const int32_t xs[] = {60,
                          60,
                          static_cast<int32_t>(w / 2 - wp - 60 * s),
                          static_cast<int32_t>(w / 2 + 60 * s),
                          w - wp - 60,
                          w - 2 * wp - 120,
                          w - wp - 60};
    for (size_t i = 0; i < std::size(kFooter); ++i) {
        Glyph* button = CreateControl(view, ButtonClassId, 0, 0, xs[i], y, kFooter[i].id, " ", kFooter[i].skin, nullptr);
        // Without its own pictures a button would have no size (or a default picture's) and hardly take a click:
        // it gets the footer's button size (the play picture's width, or its stand-in).
        char picture[32];
        std::snprintf(picture, sizeof picture, "%s_up", kFooter[i].skin);
        if (button && !V3D_MatLib_FindBitmap(Glyph::GetSkin(view), picture))
            Glyph::Resize(button, wp, kFooterButtonHeight);
        Glyph::Show(button, 0);
        if (kFooter[i].id == kDeleteButton || kFooter[i].id == kPlayButton)
            Glyph::Enable(button, 0);
    }
    Glyph* status = CreateControl(view, LabelClassId, 300, 24, (w - 300) / 2, h - 95, kStatusLabel, "", nullptr, nullptr);
    Edit::SetAlignment(status, 3);
    return view;
}

Glyph* CharSelectView::Control(int32_t id) const {
    return root ? Glyph::FindChildById(root, id) : nullptr;
}

// Online the hook's count is held to 0 to 6, because callers use it as a loop bound over
// characters_. Offline, or without the hook, the count is 4.
int CharSelectView::SlotCount() const {
    const LobbyActions& a = LobbyActionTable();
    if (a.online && a.online() && g_actions.slotCount)
        return std::clamp(g_actions.slotCount(), 0, kCharSlots);
    return kDefaultSlotCount;
}

void CharSelectView::CreateScene() {
    if (!root)
        return;
    if (g_scene.createScene)
        g_scene.createScene();
    // Set first so that there is a camera and an anchor even if loadLobbyObjects is missing or
    // doesn't call back. When its callback runs, the view it passes replaces this one.
    SetCameraView(kDefaultViewX, kDefaultViewY, kDefaultViewZ, kDefaultViewHeading, kDefaultViewPitch);
    if (g_scene.loadLobbyObjects)
        g_scene.loadLobbyObjects(
            [](void* self, double x, double y, double z, double heading, double pitch) {
                static_cast<CharSelectView*>(self)->SetCameraView(x, y, z, heading, pitch);
            },
            this);
    LoadingText("Entering Character Selection...");
}

// Besides moving the camera this stores the anchor, and AddCharacter takes a new character's
// starting heading from anchorHeading.
void CharSelectView::SetCameraView(double x, double y, double z, double heading, double pitch) {
    anchor[0] = x, anchor[1] = y, anchor[2] = z;
    anchorHeading = heading;
    anchorPitch = pitch;
    if (g_scene.setCamera)
        g_scene.setCamera(x, y, z, heading, pitch, HorizontalFov(screenWidth_, screenHeight_), kCameraFarPlane);
}

void CharSelectView::RefreshCharacterList() {
    Reset();
    ready = 1;
}

// Application mode 1 puts Exit in Back's place. Confirm and Cancel aren't touched here, so
// CreateMode and DeleteMode show and hide them themselves.
void CharSelectView::ShowFooter(bool normal) {
    const bool exitMode = g_actions.applicationMode && g_actions.applicationMode() == 1;
    Glyph::Show(Control(kBackButton), normal && !exitMode);
    Glyph::Show(Control(kExitButton), normal && exitMode);
    for (int32_t id : {kPlayButton, kCreateButton, kDeleteButton})
        Glyph::Show(Control(id), normal);
}

// Clears the selection and a running creation or deletion, and centres the camera blend.
// Characters still in their slots aren't removed, and AddCharacter refuses an occupied slot, so
// the offline pair needs slots 0 and 1 to be free.
void CharSelectView::Reset() {
    if (!root)
        return;
    zoomTarget = 0;
    zoom = 0;
    cameraBlend = 0.5;
    std::fill(std::begin(slotModels_), std::end(slotModels_), -1);
    statusId = 0;
    selectedSlot = -1;
    playedSlot_ = creationSlot_ = kNoSlot;
    deleteMode_ = false;
    LoadingText(nullptr);
    ShowFooter(true);
    SetControlEnabled(kPlayButton, root, false, 0, false, nullptr);
    SetControlEnabled(kDeleteButton, root, false, 0, false, nullptr);
    UpdateButtons();
    const LobbyActions& a = LobbyActionTable();
    if (a.online && a.online()) {
        // Has to come after UpdateButtons, which enables Create as soon as a slot is free. A later
        // UpdateButtons or EnableCreateButton turns it on again.
        Glyph::Enable(Control(kCreateButton), 0);
    } else {
        const uint8_t look[kAppearanceBytes] = {};
        AddCharacter(0, kMaleModel, "Male", look, nullptr, nullptr, nullptr, 0);
        AddCharacter(1, kFemaleModel, "Female", look, nullptr, nullptr, nullptr, 0);
    }
    active = true;
}

// Returns false and leaves the slot as it was if it is out of range, occupied or the character
// can't be created. A null boltOns or tints leaves those parts as created. The new character
// becomes selected if selectSlot equals slot; -1 leaves the selection alone.
bool CharSelectView::AddCharacter(int slot, int32_t model, const char* name, const uint8_t* appearance,
                                  const uint8_t* bodyLayers, const int32_t* boltOns, const int32_t* tints,
                                  int selectSlot) {
    if (slot < 0 || slot >= kCharSlots || characters_[slot]) {
        LogPrintf(2, "Char already exists!");
        return false;
    }
    LobbyCharacter* c =
        CreateLobbyCharacter(slot, name, model, appearance, bodyLayers, 0, 0, 0, WrapTenths(anchorHeading + 2700));
    if (!c)
        return false;
    c->slot = slot;
    c->animationOffset = static_cast<float>(slot * 10);
    c->Update(0, false);
    for (int i = 0; i < kBoltOnSlots; ++i) {
        if (boltOns)
            AttachBolton(i, c, boltOns[i]);
        if (tints)
            c->tints[i] = tints[i];
    }
    characters_[slot] = c;
    slotModels_[slot] = model;
    // The selection comes before UpdateButtons, which enables Play and Delete from selectedSlot.
    if (slot == selectSlot)
        SelectSlot(slot);
    UpdateButtons();
    return true;
}

void CharSelectView::AddCharacter(int index, const void* record) {
    SlotRecordView view;
    if (!record || !g_actions.readRecord || !g_actions.readRecord(record, &view))
        return;
    // The pointer itself is stored, not a copy of the record, so the record has to stay alive for
    // as long as CharacterRecord may hand it out.
    if (index >= 0 && index < kCharSlots)
        records_[index] = record;
    const int last = g_actions.lastPlayedSlot ? g_actions.lastPlayedSlot() : -1;
    if (!AddCharacter(index, view.model, view.name, view.appearance, view.bodyLayers, view.boltOns, view.tints, last))
        return;
    // A successful add proves that index is in range and its slot filled, which the access to
    // characters_ below relies on.
    SetSlotAppearance(index, view.level, view.scale);
    characters_[index]->guildName = view.guildName ? view.guildName : "";
}

void CharSelectView::SetSlotAppearance(int index, uint16_t level, uint16_t scale) {
    LobbyCharacter* c = Character(index);
    if (!c)
        return;
    // A scale of 0 leaves bodyScale as it was; level has no such case and is stored even when 0.
    if (scale != 0)
        c->bodyScale = scale;
    c->level = level;
}

const void* CharSelectView::CharacterRecord(int slot) {
    return Character(slot) ? records_[slot] : nullptr;
}

// The previous character leaves its pose unless a request is pending. The buttons aren't refreshed
// here, so AddCharacter and DeleteMode call UpdateButtons afterwards.
void CharSelectView::SelectSlot(int slot) {
    const bool pending = g_actions.requestPending && g_actions.requestPending();
    if (LobbyCharacter* previous = Character(selectedSlot); previous && !pending)
        previous->EndSelectionPose();
    selectedSlot = static_cast<int8_t>(slot);
    selectedModelSlot = static_cast<int8_t>(slot);
}

// Turns Play and Delete on when a character is selected but doesn't turn them off when none is, so
// Reset and DeleteMode do that themselves. Create is on while one of the first SlotCount() slots
// is empty.
void CharSelectView::UpdateButtons() {
    if (!root)
        return;
    if (selectedSlot >= 0) {
        SetControlEnabled(kPlayButton, root, true, 0, false, nullptr);
        SetControlEnabled(kDeleteButton, root, true, 0, false, nullptr);
    }
    bool free = false;
    for (int i = 0; i < SlotCount(); ++i)
        free = free || !characters_[i];
    SetControlEnabled(kCreateButton, root, free, 0, false, nullptr);
}

void CharSelectView::EnableCreateButton() {
    SetControlEnabled(kCreateButton, root, true, 0, false, nullptr);
}

void CharSelectView::SetMode(int mode) {
    if (mode == 0)
        CreateMode(0, nullptr);
}

void CharSelectView::ChooseCharacter() {
    active = false;
    Play();
}

// Undoes the disabling done by Play: Play and Delete follow the selection again, Create the free
// slots.
void CharSelectView::OnRequestTimeout() {
    for (int32_t id : {kPlayButton, kDeleteButton})
        SetControlEnabled(id, root, selectedSlot >= 0, 0, false, nullptr);
    UpdateButtons();
}

// A pending request blocks a second one. Offline the selected slot goes straight to playOffline,
// even as -1. Online a character is required; its name is sent and Play, Create and Delete are
// disabled. OnRequestTimeout brings them back, and OnEnterGameResult brings back Play for codes -1
// and -2.
void CharSelectView::Play() {
    if (g_actions.requestPending && g_actions.requestPending())
        return;
    playedSlot_ = selectedSlot >= 0 ? static_cast<uint8_t>(selectedSlot) : kNoSlot;
    const LobbyActions& a = LobbyActionTable();
    if (!(a.online && a.online())) {
        if (g_actions.playOffline)
            g_actions.playOffline(selectedSlot);
        return;
    }
    LobbyCharacter* c = Character(selectedSlot);
    if (!c) {
        LogPrintf(2, "Invalid character!");
        return;
    }
    for (int32_t id : {kPlayButton, kCreateButton, kDeleteButton})
        SetControlEnabled(id, root, false, 0, false, nullptr);
    LogPrintf(5, "Submitting User ChooseCharacter.");
    if (g_actions.submitChoice)
        g_actions.submitChoice(c->name.c_str());
    PlaySound("char_play");
}

// The slot isn't checked, so it must be 0 to 5; an empty one is fine, since deleting null does
// nothing. selectedSlot may still point here afterwards, so Back and DeleteMode correct it
// themselves.
void CharSelectView::DestroyCharacter(int slot) {
    delete characters_[slot];
    characters_[slot] = nullptr;
    placed_[slot] = false;
    records_[slot] = nullptr;
    slotModels_[slot] = -1;
}

void CharSelectView::DeleteAllCharacters() {
    for (int i = 0; i < kCharSlots; ++i)
        DestroyCharacter(i);
}

void CharSelectView::ReleaseScene(const void* record) {
    (void)record;
    objects_.DeleteAll();
    DeleteAllCharacters();
}

void CharSelectView::Back() {
    const LobbyActions& a = LobbyActionTable();
    if (a.online && a.online()) {
        LoadingText(nullptr);
        if (g_actions.back)
            g_actions.back();
        CloseCreator();
        if (CharacterServiceTable().reset)
            CharacterServiceTable().reset();
        for (int i = 0; i < kCharSlots; ++i)
            if (g_actions.storeRecord)
                g_actions.storeRecord(i, nullptr);
    } else if (g_actions.back) {
        g_actions.back();
    }
    DeleteAllCharacters();
    selectedSlot = -1;
    creationSlot_ = kNoSlot;
    deleteMode_ = false;
}

int32_t CharSelectView::GetMaxZoom() const {
    return MaxZoom(SlotCount(), Creating());
}

// config_ is built once and kept, while Setup gives it the new character each time. Setup comes
// before the movie opens because the movie's "ready" command is answered from config_.
void CharSelectView::OpenCreator() {
    LobbyCharacter* c = Character(creationSlot_);
    if (!config_) {
        // Offers the hook room for 64 entries; the count it returns cuts the list to size, and
        // without a hook the list ends up empty.
        std::vector<StartingEquipment> equipment(64);
        const size_t n =
            g_actions.startingEquipment ? g_actions.startingEquipment(equipment.data(), equipment.size()) : 0;
        equipment.resize(n);
        config_ = std::make_unique<AppearanceConfig>(equipment);
    }
    config_->Setup(c);
    if (g_actions.openMovie)
        creatorMovie = g_actions.openMovie(
            "charcreate",
            [](void* self, const char* command, const char* argument) {
                static_cast<CharSelectView*>(self)->CreatorCommand(command, argument);
            },
            this);
    if (creatorMovie)
        return;
    // Without the creator movie the head panel does the creation.
    if (!headPanel) {
        headPanel =
            HeadPanel::Create(Glyph::GetParent(root), kHeadPanelFlags, "HeadPanel", 20, screenHeight_ - 500, false);
        if (!headPanel)
            return;
        // The panel is made once and reused. Its submit callback ends in SubmitCreation, just as
        // the movie's "submit" command does.
        headPanel->owner = this;
        headPanel->submit = [](void* self, const char* name) {
            static_cast<CharSelectView*>(self)->SubmitCreation(name);
        };
    }
    headPanel->random = random;
    headPanel->SetCharacter(c, config_.get());
    Edit::SetText(MLEdit::GetEdit(headPanel->Control(kPanelNameEdit)), "");
    headPanel->SetStep(0);
    headPanel->Show(true, false);
}

// The panel is merely hidden and stays for the next creation, while the movie is closed and its
// handle cleared.
void CharSelectView::CloseCreator() {
    if (headPanel)
        headPanel->Show(false, false);
    if (creatorMovie && g_actions.closeMovie)
        g_actions.closeMovie(creatorMovie);
    creatorMovie = nullptr;
}

// Kind 0 starts a creation in the first free slot, kind 2 with a name keeps the new character, and
// other calls end the creation and discard it. A start is ignored while creationSlot_ is taken. An
// end is ignored without a creation and during a deletion, which uses creationSlot_ too.
void CharSelectView::CreateMode(int kind, const char* name) {
    if (kind == 0) {
        if (creationSlot_ != kNoSlot)
            return;
        int empty = -1;
        for (int i = 0; i < SlotCount() && empty < 0; ++i) {
            if (characters_[i])
                characters_[i]->EndSelectionPose();
            else
                empty = i;
        }
        if (empty < 0)
            return;
        // Set before OpenCreator, which finds the new character through it. The model follows the
        // sex of the character selected so far, read before AddCharacter moves the selection to
        // the new slot.
        creationSlot_ = static_cast<uint8_t>(empty);
        zoomTarget = kCreateZoom;
        deleteMode_ = false;
        const LobbyCharacter* selected = Character(selectedSlot);
        uint8_t look[kAppearanceBytes] = {};
        look[1] = 1;
        AddCharacter(empty, selected && selected->Female() ? kFemaleModel : kMaleModel, "", look, nullptr, nullptr,
                     nullptr, empty);
        OpenCreator();
        ShowFooter(false);
        Glyph::Show(Control(kCancelButton), 1);
        // Confirm is shown just with the movie, because OnButton forwards the press to it; the
        // head panel submits through its own callback.
        Glyph::Show(Control(kConfirmButton), creatorMovie ? 1 : 0);
        return;
    }
    if (creationSlot_ == kNoSlot || deleteMode_)
        return;
    if (LobbyCharacter* c = Character(creationSlot_)) {
        if (kind == 2 && name && name[0]) {
            PlaySound("char_create");
            c->name = name;
            if (g_actions.storeRecord)
                g_actions.storeRecord(creationSlot_, c);
            UpdateButtons();
            // With a single slot there is nothing left to choose, so the new character is played
            // at once.
            if (SlotCount() == 1) {
                active = false;
                Play();
            }
        } else {
            // Borrows the deletion's result step: the positive result destroys the unfinished
            // character, clears its stored record and selects the first one left.
            DeleteMode(2, 2);
        }
    }
    CloseCreator();
    Glyph::Show(Control(kConfirmButton), 0);
    Glyph::Show(Control(kCancelButton), 0);
    ShowFooter(true);
    for (int i = 0; i < kCharSlots; ++i)
        if (characters_[i]) {
            characters_[i]->EndSelectionPose();
            characters_[i]->slot = i;
        }
    statusId = 0;
    creationSlot_ = kNoSlot;
    zoomTarget = 0;
}

// Runs a deletion in steps: kind 0 opens the dialog, 1 sends the request, 2 takes its result and 3
// cancels. Accepting the dialog enables Confirm, and pressing Confirm leads to kind 1. A positive
// result removes the character; with others it stays and the normal footer returns.
void CharSelectView::DeleteMode(int kind, int32_t result) {
    switch (kind) {
        case 0: {
            LobbyCharacter* c = Character(selectedSlot);
            if (creationSlot_ != kNoSlot || !c || c->name.empty())
                return;
            // Fixes the slot, so a later change of selection can't switch which character is
            // deleted, and keeps CreateMode from starting a creation meanwhile.
            creationSlot_ = static_cast<uint8_t>(selectedSlot);
            statusId = 251;
            deleteMode_ = true;
            zoomTarget = kCreateZoom;
            ShowFooter(false);
            const ConfirmBinding binding{this, OnDeleteDialogClosed};
            deleteDialog = ConfirmDialog(kDeleteDialogStyle, "DELETE", "delete", kDeleteQuestion, &binding, 0);
            Glyph::Show(Control(kConfirmButton), 1);
            // Stays off until OnDeleteDialogClosed reports an accepted dialog, so the button can't
            // send the request earlier.
            Glyph::Enable(Control(kConfirmButton), 0);
            Glyph::Show(Control(kCancelButton), 1);
            return;
        }
        case 1:
            if (LobbyCharacter* c = Character(creationSlot_); c && g_actions.sendDelete)
                g_actions.sendDelete(c->name.c_str());
            return;
        case 2:
        case 3:
            break;
        default:
            return;
    }
    if (creationSlot_ == kNoSlot)
        return;
    if (deleteDialog) {
        // The member is cleared first, so that a close callback from this dialog no longer matches
        // in OnDeleteDialogClosed and can't start a second cancel.
        Glyph* dialog = deleteDialog;
        deleteDialog = nullptr;
        Glyph::DestroyLater(dialog);
    }
    if (kind == 2 && result > 0) {
        const int slot = creationSlot_;
        PlaySound("char_delete");
        if (LobbyCharacter* c = Character(slot)) {
            // The name came from the server: only one plain file name may reach the path.
            if (os::IsSafeFileName(c->name)) {
                // Needs the character's name, so it has to come before DestroyCharacter. The
                // result of remove is ignored, so a missing file changes nothing.
                const std::string path = os::ResolvePath("Settings\\User\\" + c->name + ".ini");
                std::remove(path.c_str());
            } else if (!c->name.empty()) {
                LogPrintf(2, "Character layout not removed: \"%s\" is not a plain file name", c->name.c_str());
            }
        }
        DestroyCharacter(slot);
        if (selectedSlot == slot)
            selectedSlot = -1;
        if (g_actions.storeRecord)
            g_actions.storeRecord(slot, nullptr);
        // Looks for the lowest filled slot: if 0 and 2 were filled and the selected 2 is deleted,
        // the selection moves to 0. If another slot was selected, it stays.
        int first = -1;
        for (int i = 0; i < kCharSlots && first < 0; ++i)
            if (characters_[i])
                first = i;
        if (first < 0) {
            SetControlEnabled(kPlayButton, root, false, 0, false, nullptr);
            SetControlEnabled(kDeleteButton, root, false, 0, false, nullptr);
            SetControlEnabled(kCreateButton, root, true, 0, false, nullptr);
        } else {
            if (selectedSlot < 0)
                SelectSlot(first);
            UpdateButtons();
        }
    }
    Glyph::Show(Control(kConfirmButton), 0);
    Glyph::Show(Control(kCancelButton), 0);
    ShowFooter(true);
    deleteMode_ = false;
    creationSlot_ = kNoSlot;
    zoomTarget = 0;
    // Result -1 leaves message 259 up; the other outcomes clear the status, including the 251 set
    // when the deletion began.
    statusId = kind == 2 && result == -1 ? 259 : 0;
}

// A dialog that is no longer the current one is ignored. Accepting deletes nothing yet, it just
// enables Confirm; another result cancels the deletion.
void CharSelectView::OnDeleteDialogClosed(void* self, Glyph* box, uint32_t result, intptr_t value) {
    (void)value;
    auto* screen = static_cast<CharSelectView*>(self);
    if (screen->deleteDialog != box)
        return;
    screen->deleteDialog = nullptr;  // the box frees itself
    if (result == kDialogAccepted)
        Glyph::Enable(screen->Control(kConfirmButton), 1);
    else
        screen->DeleteMode(3, 0);
}

// An open movie gets the code itself and statusId stays unchanged. Otherwise 255 - code picks the
// message: -1 gives 256 and -4 gives 259, while -5 gives 260, which StatusText no longer accepts.
void CharSelectView::OnCreateResult(int32_t code) {
    if (creatorMovie && g_actions.invokeMovie) {
        const movie::MovieArg arg[] = {{nullptr, code}};
        g_actions.invokeMovie(creatorMovie, "_root.CreateError", "%d", arg, 1);
        return;
    }
    // Kept whole (no 16-bit wrap into a valid id): codes below -4 show as unknown.
    statusId = static_cast<int32_t>(std::clamp<int64_t>(255 - static_cast<int64_t>(code), INT32_MIN, INT32_MAX));
}

void CharSelectView::OnEnterGameResult(int32_t code) {
    statusId = 0;
    switch (code) {
        case -1:
        case -2:
            SetControlEnabled(kPlayButton, root, true, 0, false, nullptr);
            statusId = code == -1 ? 253 : 254;
            LoadingText(nullptr);
            break;
        case -4:
            // The string is a temporary that dies at the end of this statement, so the callback
            // has to copy the text if it needs it longer.
            LoadingText(StringResource(252).c_str());
            break;
        case -5:
            LoadingText("Initiating character session...");
            break;
        case -6:
            LoadingText("Clearing character session...");
            break;
        default:
            break;
    }
}

std::string CharSelectView::StatusText() const {
    if (statusId == 0 || deleteDialog)
        return "";
    if (statusId < 250 || statusId > 259)
        return "Unknown String";
    std::string text = StringResource(statusId);
    if (statusId == 259) {
        std::string guild =
            g_actions.setting ? (g_actions.setting("Guild Name") ? g_actions.setting("Guild Name") : "") : "";
        if (!guild.empty())
            guild[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(guild[0])));
        char formatted[512];
        const size_t at = text.find("%s");
        // The text is cut around its %s and passed as data, not as the format, so a stray % can't
        // make snprintf read arguments that aren't there. If another % follows, the text stays as
        // it is. The result is cut at 511 characters.
        if (at != std::string::npos && text.find('%', at + 2) == std::string::npos) {
            std::snprintf(formatted, sizeof formatted, "%s%s%s", text.substr(0, at).c_str(), guild.c_str(),
                          text.substr(at + 2).c_str());
            text = formatted;
        }
    }
    return text;
}

// Sends the request without ending the creation: creationSlot_ and the creator stay until
// CreateMode is called with the outcome. Holding bodyScale to 90 to 110 also makes it fit the
// single byte it is sent in.
void CharSelectView::SubmitCreation(const char* name) {
    LobbyCharacter* c = Character(creationSlot_);
    if (!name || !name[0] || !c || !config_)
        return;
    int32_t items[kEquipmentRows] = {};
    config_->ChosenItems(items);
    if (g_actions.sendCreate)
        g_actions.sendCreate(name, c->model, static_cast<uint8_t>(std::clamp(c->bodyScale, 90, 110)), c->appearance,
                             c->bodyLayers, items);
}

void CharSelectView::CreatorCommand(const char* command, const char* argument) {
    if (!command)
        return;
    // Handled before the argument test because it needs no argument; the other commands are
    // dropped without one.
    if (!std::strcmp(command, "ready")) {
        if (config_)
            config_->SendConfig(creatorMovie, g_actions.invokeMovie);
        return;
    }
    if (!argument || !argument[0])
        return;
    if (!std::strcmp(command, "update")) {
        if (config_)
            config_->ApplyUpdate(argument);
    } else if (!std::strcmp(command, "zoom")) {
        // Text that isn't a number reads as 0 and so moves the target to 0; values outside 0 to
        // 500 are ignored.
        const long z = std::strtol(argument, nullptr, 10);
        if (z >= 0 && z <= 500)
            zoomTarget = static_cast<int32_t>(z);
    } else if (!std::strcmp(command, "rotate")) {
        // The argument is a rate scaled by lastDt_: 900 with a lastDt_ of 0.02 turns the character
        // by 18 tenths of a degree. A negative rate turns it the other way.
        if (LobbyCharacter* c = Character(creationSlot_))
            c->heading = WrapTenths(c->heading + std::strtod(argument, nullptr) * lastDt_);
    } else if (!std::strcmp(command, "hide")) {
        if (config_)
            config_->HideClothing(argument);
    } else if (!std::strcmp(command, "show")) {
        if (config_)
            config_->ShowClothing(argument);
    } else if (!std::strcmp(command, "submit")) {
        SubmitCreation(argument);
    }
}

// Returns true for a footer id even if its action did nothing, so CharSelectHandler stops the
// click there. Confirm and Cancel serve both creation and deletion, and deleteMode_ tells which
// one is meant.
bool CharSelectView::OnButton(int32_t id) {
    switch (id) {
        case kBackButton:
            Back();
            return true;
        case kExitButton:
            if (g_actions.quit)
                g_actions.quit();
            return true;
        case kPlayButton:
            Play();
            return true;
        case kCreateButton:
            CreateMode(0, nullptr);
            return true;
        case kDeleteButton:
            DeleteMode(0, 0);
            return true;
        case kConfirmButton:
            if (deleteMode_)
                DeleteMode(1, 0);
            else if (creatorMovie && g_actions.invokeMovie)
                g_actions.invokeMovie(creatorMovie, "_root.CreateCharacter", nullptr, nullptr, 0);
            return true;
        case kCancelButton:
            if (deleteMode_)
                DeleteMode(3, 0);
            else
                CreateMode(3, nullptr);
            return true;
        default:
            return false;
    }
}

bool CharSelectView::OnKey(int key, bool ctrl) {
    if (!active)
        return false;
    if (key == kKeyReturn) {
        // Return is consumed even when it can't play, for instance while a creation or deletion
        // holds creationSlot_.
        if (creationSlot_ == kNoSlot && selectedSlot >= 0)
            Play();
        return true;
    }
    if (key == kKeyLeft || key == kKeyRight) {
        TurnSelected(key == kKeyLeft ? 1 : -1, lastDt_);
        return true;
    }
    if (ctrl && key == kKeyY) {
        if (g_actions.debugKey)
            g_actions.debugKey();
        return true;
    }
    return false;
}

// Nothing here keeps the pointer, so the new screen belongs to the caller.
AppScreen* MakeCharSelectScreen() {
    return new CharSelectView;
}

}  // namespace lobby
