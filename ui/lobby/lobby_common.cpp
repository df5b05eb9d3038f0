// The action table, the screen factories and the helpers the three lobby screens share.
#include <cstring>
#include <utility>

#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_local.h"
#include "ui/lobby/lobby_screens.h"

namespace {

LobbyActions g_actions;

}  // namespace

LobbyActions& LobbyActionTable() {
    return g_actions;
}

void ResetLobbyActions() {
    g_actions = LobbyActions();
}

void RegisterLobbyScreenFactories() {
    LobbyScreenRegistry& screens = LobbyScreens();
    const std::pair<LobbyScreenKind, LobbyScreenFactory> factories[] = {
        {LobbyScreenKind::kLogin, lobby::MakeLoginScreen},
        {LobbyScreenKind::kSystemList, lobby::MakeSystemListScreen},
        {LobbyScreenKind::kChatRooms, lobby::MakeChatLobbyScreen},
    };
    for (const auto& [kind, factory] : factories)
        if (!screens.HasFactory(kind))
            screens.SetFactory(kind, factory);
}

namespace lobby {

void ScreenSize(int32_t* width, int32_t* height) {
    WindowService::ScreenSize(width, height);
    if (*width <= 0 || *height <= 0) {
        *width = 800;
        *height = 600;
    }
}

Glyph* MakeRoot(int32_t* screenWidth, int32_t* screenHeight) {
    ScreenSize(screenWidth, screenHeight);
    Glyph* root = Glyph::Create(ViewClassId, nullptr);
    if (root)
        Glyph::Resize(root, *screenWidth, *screenHeight);
    return root;
}

Glyph* BuildScreen(const ScreenControl* controls, size_t count) {
    int32_t sw = 0, sh = 0;
    Glyph* view = MakeRoot(&sw, &sh);
    if (!view)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        const ScreenControl& c = controls[i];
        Glyph* g = CreateControl(view, *c.classId, c.width, c.height, ScaleX(c.x, sw), ScaleY(c.y, sh), c.id, c.text,
                                 c.pictures, nullptr);
        if (c.hidden)
            Glyph::Show(g, 0);
    }
    return view;
}

int32_t ScaleX(int32_t x, int32_t screenWidth) {
    return static_cast<int32_t>(static_cast<int64_t>(x) * screenWidth / 800);
}

int32_t ScaleY(int32_t y, int32_t screenHeight) {
    return static_cast<int32_t>(static_cast<int64_t>(y) * screenHeight / 600);
}

void SetRootPicture(Glyph* root, const char* bitmapName) {
    if (root)
        Picture::SetPicture(root, V3D_MatLib_FindBitmap(Glyph::GetSkin(root), bitmapName));
}

void PaletteRgba(int32_t entry, int32_t rgba[4]) {
    const LobbyActions& a = LobbyActionTable();
    if (a.paletteColour && a.paletteColour(entry, rgba))
        return;
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 255;
}

Glyph* InnerEdit(Glyph* control) {
    if (Glyph* edit = MLEdit::GetEdit(control))
        return edit;
    return Edit::Data(control) ? control : nullptr;
}

void FirstLine(Glyph* control, char* out, int32_t size) {
    if (size <= 0)
        return;
    out[0] = 0;
    if (Glyph* edit = InnerEdit(control))
        Edit::CopyTextLines(edit, out, size, 0);
}

}  // namespace lobby
