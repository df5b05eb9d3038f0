// The action table, the screen factories and the helpers the three lobby screens share.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "platform/os/path.h"
#include "render/matlib.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_local.h"
#include "ui/lobby/lobby_screens.h"
#include "ui/lobby/options_periphery.h"

namespace {

LobbyActions g_actions;
OptionsPeriphery g_optionsPeriphery;

}  // namespace

LobbyActions& LobbyActionTable() {
    return g_actions;
}

OptionsPeriphery& OptionsPeripheryTable() {
    return g_optionsPeriphery;
}

// Assigns a fresh table over the old one, which puts each entry back to null. The object itself
// stays, so references taken from LobbyActionTable() remain valid.
void ResetLobbyActions() {
    g_actions = LobbyActions();
}

void RegisterLobbyScreenFactories() {
    LobbyScreenRegistry& screens = LobbyScreens();
    const std::pair<LobbyScreenKind, LobbyScreenFactory> factories[] = {
        {LobbyScreenKind::kLogin, lobby::MakeLoginScreen},
        {LobbyScreenKind::kSystemList, lobby::MakeSystemListScreen},
        {LobbyScreenKind::kChatRooms, lobby::MakeChatLobbyScreen},
        {LobbyScreenKind::kCharSelect, lobby::MakeCharSelectScreen},
    };
    // A kind that already has a factory keeps it, so one registered earlier wins and a second call
    // changes nothing.
    for (const auto& [kind, factory] : factories)
        if (!screens.HasFactory(kind))
            screens.SetFactory(kind, factory);
}

namespace lobby {

void ScreenSize(int32_t* width, int32_t* height) {
    WindowService::ScreenSize(width, height);
    // Either side at zero or below replaces both. 800 x 600 is also the base that ScaleX and
    // ScaleY divide by, so the layout then comes out unscaled.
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

// Only the positions are scaled to the screen; width and height go to the control as they stand in
// the table. Answers null when the root view cannot be made.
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

namespace {

// value * screen / base, kept in the int32 range (skin values are outside input).
int32_t Scale(int32_t value, int32_t screen, int32_t base) {
    // The product is formed in 64 bits because a large value times the screen size can leave the
    // int32 range before the division. The division drops the fraction: x 440 on a 1024-wide
    // screen gives 450560 / 800 = 563.
    const int64_t v = static_cast<int64_t>(value) * screen / base;
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t ScaleX(int32_t x, int32_t screenWidth) {
    return Scale(x, screenWidth, 800);
}

int32_t ScaleY(int32_t y, int32_t screenHeight) {
    return Scale(y, screenHeight, 600);
}

bool SkinFilePath(const char* file, char* out, size_t size) {
    const LobbyActions& a = LobbyActionTable();
    const char* skin = a.skinName ? a.skinName() : nullptr;
    // The skin name becomes a folder in the path, so a missing name or one that fails the
    // file-name check is refused before out is written.
    if (!skin || !os::IsSafeFileName(skin))
        return false;
    const int n = std::snprintf(out, size, "Skins\\%s\\%s", skin, file);
    // snprintf answers the length the whole path needs, without the terminator. With size 16, a
    // path of 16 characters gives n = 16 and is refused, since only 15 fitted.
    return n > 0 && static_cast<size_t>(n) < size;
}

VFDIR* DataDir() {
    const LobbyActions& a = LobbyActionTable();
    return a.dataDir ? a.dataDir() : nullptr;
}

void SetRootPicture(Glyph* root, const char* bitmapName) {
    if (root)
        Picture::SetPicture(root, V3D_MatLib_FindBitmap(Glyph::GetSkin(root), bitmapName));
}

void PaletteRgba(int32_t entry, int32_t rgba[4]) {
    const LobbyActions& a = LobbyActionTable();
    if (a.paletteColour && a.paletteColour(entry, rgba))
        return;
    // Without a palette, or for an entry it does not have, all four parts become 255, overwriting
    // whatever the query may have left in them.
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 255;
}

// Accepts either a compound control, whose inner edit is answered, or a bare edit, which is
// answered itself. Anything else gives null.
Glyph* InnerEdit(Glyph* control) {
    if (Glyph* edit = MLEdit::GetEdit(control))
        return edit;
    return Edit::Data(control) ? control : nullptr;
}

void FirstLine(Glyph* control, char* out, int32_t size) {
    if (size <= 0)
        return;
    // Emptied first, so a control without an edit yields "" and not the caller's old bytes. A size
    // of zero or less returns above with out untouched.
    out[0] = 0;
    if (Glyph* edit = InnerEdit(control))
        Edit::CopyTextLines(edit, out, size, 0);
}

}  // namespace lobby
