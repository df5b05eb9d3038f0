// The on-demand windows: each made on first use from the player's layout (the UI manager's on-demand scheme and
// the window's factory), then shown, hidden or set up as it needs.
#include "gui/windows/game_window.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/request_local.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"

namespace {

// Brings up the game's on-demand windows. The openers share one helper that asks the UI manager
// for a window by its id and gives null when there is no manager, so they act on a window only
// after testing that they got one. After that a window is shown, hidden or toggled, and optional
// hooks from the shared request links, each tested before its call, fill in its contents. The
// garage, the stable and the dye preview are built on other openers here.
GameWindow* Open(UIMgr* ui, UiWin which, const char* title = nullptr) {
    return ui ? ui->CreateOnDemand(which, title) : nullptr;
}

// Makes the window and shows it with its sound.
void OpenAndShow(UIMgr* ui, UiWin which, const char* title = nullptr) {
    if (GameWindow* w = Open(ui, which, title))
        w->Show(true, true);
}

// Skips Show when the window is already in the wanted state, so repeated calls with the same value
// don't run it, or its sound, again.
void ShowIfDifferent(GameWindow* w, bool show) {
    if (w && GameWindow::IsVisible(w) != show)
        w->Show(show, true);
}

}  // namespace

void OpenHeadPanel(UIMgr* ui) {
    GameWindow* panel = Open(ui, UiWin::kHeadPanel, "Head Panel");
    if (!panel)
        return;
    // Both alphas are set on each call, before the panel shows, so a panel that was left faded
    // comes back opaque.
    panel->SetFrameAlpha(255);
    panel->SetContentAlpha(255);
    panel->Show(true, true);
    if (UiRequestLink().headPanelLoad)
        UiRequestLink().headPanelLoad(panel);
}

void ShowUserPalette(UIMgr* ui, bool show) {
    if (!ui)
        return;
    // Must be read before Open, because afterwards the window exists either way. It tells a first
    // creation from a later call.
    const bool existed = ui->Window(UiWin::kUserPalette) != nullptr;
    GameWindow* palette = Open(ui, UiWin::kUserPalette);
    if (!palette)
        return;
    const UiRequestLinks& l = UiRequestLink();
    // The first-use setup runs even when the call is only hiding the palette, so a later show
    // finds it numbered and filled.
    if (!existed) {
        if (l.paletteSetNumber)
            l.paletteSetNumber(palette, 10000);
        if (!req::IsOpen() && l.paletteFillBuiltIn)
            l.paletteFillBuiltIn(palette);
        if (l.areaAllowsUserObjects && l.areaAllowsUserObjects() && l.paletteTakeAreaObjects)
            l.paletteTakeAreaObjects(palette);
    }
    // The model list is requested again on each such show. The palette is emptied first so that
    // the new list doesn't land on top of the old one.
    if (show && req::IsOpen()) {
        if (l.paletteEmpty)
            l.paletteEmpty(palette);
        RequestUserModelList();
    }
    palette->Show(show, true);
}

void OpenMailWnd(UIMgr* ui) {
    OpenAndShow(ui, UiWin::kMail);
}
void OpenAuctionHouse(UIMgr* ui) {
    OpenAndShow(ui, UiWin::kAuction);
}
void OpenGuildWnd(UIMgr* ui) {
    OpenAndShow(ui, UiWin::kGuildRanks);
}
void OpenCreateGuildWnd(UIMgr* ui) {
    OpenAndShow(ui, UiWin::kGuildCreation);
}
void OpenDuelStatusWnd(UIMgr* ui) {
    OpenAndShow(ui, UiWin::kDuelStatus, "Duel Status");
}
void OpenColorPreviewWnd(UIMgr* ui) {
    OpenAndShow(ui, UiWin::kColourPreview, "Color Preview");
}
void OpenAbilitiesTrainerWnd(UIMgr* ui) {
    OpenAndShow(ui, UiWin::kAbilitiesTrainer, "Abilities Trainer");
}

// The window is made ahead of use but kept hidden, and without a sound.
void CreateGuildInvitationWnd(UIMgr* ui) {
    if (GameWindow* w = Open(ui, UiWin::kGuildInvitation))
        w->Show(false, false);
}

void ShowGuildWarWnd(UIMgr* ui, bool show) {
    if (GameWindow* w = Open(ui, UiWin::kGuildWar))
        w->Show(show, true);
}

// A pet window that already exists is left as it is, so the tab is restored once per creation and
// not on each call.
void OpenPetInfoWnd(UIMgr* ui) {
    if (!ui || ui->Window(UiWin::kPet))
        return;
    if (GameWindow* w = Open(ui, UiWin::kPet, "Pet Info"); w && UiRequestLink().petInfoRestoreTab)
        UiRequestLink().petInfoRestoreTab(w);
}

void CreateAchievementsWnd(UIMgr* ui) {
    Open(ui, UiWin::kAchievements);
}

void ToggleAchievementsWnd(UIMgr* ui) {
    if (GameWindow* w = Open(ui, UiWin::kAchievements))
        w->Show(!GameWindow::IsVisible(w), true);
}

void ShowPetVitals(UIMgr* ui, bool show) {
    ShowIfDifferent(Open(ui, UiWin::kPetVitals, "Pet Vitals"), show);
}

// The object and mode are handed over before the window is tested, so the hook gets them on a hide
// too, and even when no window could be made. Mode is 1 from ShowGarage and 2 from ShowStable.
void ShowTransportationList(UIMgr* ui, WorldObject* object, bool show, int32_t mode) {
    GameWindow* w = Open(ui, UiWin::kCompanion, "Transportation List");
    const UiRequestLinks& l = UiRequestLink();
    if (l.setTransportObject)
        l.setTransportObject(object, mode);
    if (!w)
        return;
    if (!show) {
        w->Show(false, true);
        return;
    }
    w->Show(true, true);
    if (l.transportListMode)
        l.transportListMode(w, mode);
}

void ShowGarage(UIMgr* ui, bool show, WorldObject* object) {
    ShowTransportationList(ui, object, show, 1);
}
void ShowStable(UIMgr* ui, bool show, WorldObject* object) {
    ShowTransportationList(ui, object, show, 2);
}

// The opener returns nothing, so the window is looked up again by its id. The record is passed on
// unread.
void PreviewDyeItem(UIMgr* ui, void* itemRecord) {
    OpenColorPreviewWnd(ui);
    GameWindow* preview = ui ? ui->Window(UiWin::kColourPreview) : nullptr;
    if (preview && UiRequestLink().colourPreviewItem)
        UiRequestLink().colourPreviewItem(preview, itemRecord);
}
