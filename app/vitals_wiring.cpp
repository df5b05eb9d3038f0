// The HUD windows' wiring: the Message Window and the vitals panel made in their factory slots, the calls that reach
// them from the UI manager, the world entry, the areas and the local player's attributes, and the frame's drawing of
// the Message Window.
#include "app/vitals_wiring.h"

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/game_ports.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/widgets/picture.h"
#include "ui/flash_panels.h"
#include "ui/items/gear_wnd.h"
#include "ui/message_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"

namespace {

// The two message fonts: the engine's large faces (the first for area titles, the second for every other notice).
constexpr int kFirstMessageFont = 1, kSecondMessageFont = 3;
constexpr int32_t kFramePieceAlpha = 153;

MessageWnd* TheMessageWnd() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<MessageWnd*>(ui->Window(UiWin::kMessageWindow)) : nullptr;
}

VitalsWnd* TheVitalsWnd() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<VitalsWnd*>(ui->Window(UiWin::kVitals)) : nullptr;
}

bool InterfaceVisible() {
    return !UiManager().interfaceVisible || UiManager().interfaceVisible();
}

GameWindow* MakeMessageWindow(const UiWindowRequest& request) {
    auto* window = new MessageWnd;
    if (!MessageWnd::Create(window, UiShellCall::Desktop(), MessageWnd::kWindowId,
                            request.title ? request.title : "Message Window", request.placement)) {
        delete window;
        return nullptr;
    }
    if (AppObject* app = GetAppObject()) {
        window->fonts[0] = app->engineFonts[kFirstMessageFont];
        window->fonts[1] = app->engineFonts[kSecondMessageFont];
    }
    window->interfaceVisible = InterfaceVisible;
    Glyph::SetUnclipped(window->glyph);
    // The list background in the application's message colour, fully transparent; the frame pieces faint.
    const uint32_t colour = UiShellCall::Colour(UiColour::kMessageBackground);
    Picture::SetColor(window->client, int32_t(colour & 0xFF), int32_t(colour >> 8 & 0xFF), int32_t(colour >> 16 & 0xFF),
                      0);
    window->SetAlpha(1, kFramePieceAlpha);
    return window;
}

GameWindow* MakeVitals(const UiWindowRequest& request) {
    auto* window = new VitalsWnd;
    if (!VitalsWnd::Create(window, request.placement, UiShellCall::Desktop())) {
        delete window;
        return nullptr;
    }
    return window;
}

// 32-bit ARGB (the area announcements') to the packed colour of the notices (red lowest).
uint32_t PackedOfArgb(uint32_t argb) {
    return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16 | (argb & 0xFF000000u);
}

}  // namespace

void DrawMessageWindow() {
    if (MessageWnd* window = TheMessageWnd())
        MessageWnd::Draw(window);
}

void RegisterVitalsHooks() {
    UiWindows().SetFactory(UiWin::kMessageWindow, MakeMessageWindow);
    UiWindows().SetFactory(UiWin::kVitals, MakeVitals);
    UiWindowCallTable& calls = UiWindowCalls();
    // kind: the font kind; flags: the sound number.
    calls.addMessage = [](GameWindow* window, int32_t kind, uint32_t flags, const char* text, uint32_t colour) {
        MessageWnd::AddMessage(text, dynamic_cast<MessageWnd*>(window), colour, uint8_t(kind), int16_t(flags));
    };
    calls.clearMessages = [](GameWindow* window) { MessageWnd::Clear(dynamic_cast<MessageWnd*>(window)); };
    // Leaving the world leaves an empty notice in white (it spaces the notices that follow).
    WorldEntry().addMessageWindowLine = [] {
        if (MessageWnd* window = TheMessageWnd())
            MessageWnd::AddMessage("", window, 0xFFFFFFFFu, 0, 0);
    };
    Areas().announce = [](const char* text, uint32_t argb, int fontKind, int sound) {
        if (MessageWnd* window = TheMessageWnd())
            MessageWnd::AddMessage(text, window, PackedOfArgb(argb), uint8_t(fontKind), int16_t(sound));
    };
    WorldUiLink().vitalsAttribute = [](int number, int maximum, uint32_t value) {
        if (VitalsWnd* window = TheVitalsWnd())
            VitalsWnd::OnAttribute(window, number, maximum, value);
    };
    // The substatus picture is the account tier of the server's grade (none below the first tier's number or for
    // an unknown grade: the picture stays hidden).
    VitalsLinks().substatus = [](int32_t* number, const char** gradeName) {
        int32_t tier = -1;
        const char* name = GradeName(int32_t(AppGradeNumber()), &tier);
        if (!name)
            return false;
        *number = tier;
        *gradeName = name;
        return true;
    };
    // A new mail from the lobby's social interface lights the panel's mail button.
    FlashPanels().vitalsSetNewMail = [](const UID& sender) { VitalsWnd::SetNewMail(sender, TheVitalsWnd()); };
}

void RefreshVitalsGrade() {
    if (VitalsWnd* window = TheVitalsWnd())
        VitalsWnd::UpdateSubstatus(window);
}
