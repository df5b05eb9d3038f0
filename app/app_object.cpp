// AppObject: construction, the ordered destruction, the area events and the mouse-look and cursor helpers.
#include "app/app_object.h"

#include <cstdio>

#include "app/app_services.h"
#include "app/settings.h"
#include "core/log.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"

// Holds the application object's behaviour that reaches outside it, nearly all of it through the
// optional function tables, so each hook is tested before it is called. Area events fan out from
// OnEvent to music, announcement, sound, terrain and sky. SetMouseCursor first records a software
// cursor and then, if the window uses hardware cursors, selects or builds one. The destructor
// needs network, world and subsystems taken down in that order, with the settings files released
// last.
int32_t g_currentCursorIndex = 0;
int64_t g_gameTimeMs = 0;

namespace {

AppObject* g_app = nullptr;

constexpr int kLeaveWorldMessage = 2009;
constexpr int kAnnouncePaletteEntry = 233;

// For example, 0.5 scales to 127.5 and gives 127. The range tests come before the cast because
// converting an out-of-range float to an integer is undefined.
uint8_t ColourByte(float component) {
    // Truncated, as the palette's floats become bytes; out-of-range values are held to a byte.
    const float scaled = component * 255.0f;
    if (scaled <= 0.0f)
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(scaled);
}

void ReleaseSettingsFile(IniFile& file) {
    file.SetPath(nullptr);
    file.Clear();
}

}  // namespace

AppObject* GetAppObject() {
    return g_app;
}

// Only stores the pointer: nothing is deleted here, neither the old object nor the new one.
void SetAppObject(AppObject* app) {
    g_app = app;
}

AppObject::AppObject() {
    // These two are globals that outlive the object, so a newly made object has to reset them
    // itself.
    g_currentCursorIndex = 0;
    g_gameTimeMs = 0;
}

AppObject::~AppObject() {
    NetManager* net = GetNetManager();
    if (net) {
        // The leave message must go out before the thread stops and the connections are deleted.
        // Without a game connection, or with one that is not open, the teardown simply carries on.
        if (Connection* game = net->GetGameConnection()) {
            LogPrintf(1, "Submitting Leave");
            if (game->IsOpen()) {
                game->BeginMessage(kLeaveWorldMessage);
                game->EndMessageAndSend();
            }
        }
        net->StopThread();
        net->DeleteConnections();
    }
    if (Shell().exitGame)
        Shell().exitGame(true);
    if (Shell().appShutdown)
        Shell().appShutdown(this);
    // The files are released only after appShutdown, which receives this object and can still
    // reach its settings until it returns.
    ReleaseSettingsFile(soundSettings);
    ReleaseSettingsFile(videoSettings);
    ReleaseSettingsFile(configuration);
    ReleaseSettingsFile(userSettings);
    shard.clear();
    // The base destructor takes the object out of the listener set.
}

bool AppObject::OnEvent(ListenerEvent*& event) {
    // Only the shell's own area events: the same kind numbers from other sources carry other payloads.
    if (!event || event->source != EventSource::Application)
        return false;
    const AreaHooks& hooks = Areas();
    if (event->kind == kListenerEventAreaEntered) {
        const char* music = nullptr;
        const char* name = nullptr;
        // The two names are used only when the lookup succeeds, and either may still be null,
        // hence the empty-string fallbacks below.
        if (hooks.areaDisplay && hooks.areaDisplay(event->object, &music, &name)) {
            if (hooks.playAreaMusic)
                hooks.playAreaMusic(music ? music : "");
            uint32_t argb = 0xFFFFFFFFu;  // white when the palette is missing
            float rgba[4];
            if (hooks.paletteColour && hooks.paletteColour(colourScheme, "default", kAnnouncePaletteEntry, rgba)) {
                // The palette delivers red, green, blue, alpha, while the announcement wants alpha
                // on top: {1, 0.5, 0, 1} becomes 0xFFFF7F00. Widening to uint32_t first keeps the
                // shift by 24 out of a signed int's sign bit.
                argb = (uint32_t{ColourByte(rgba[3])} << 24) | (uint32_t{ColourByte(rgba[0])} << 16) |
                       (uint32_t{ColourByte(rgba[1])} << 8) | ColourByte(rgba[2]);
            }
            if (hooks.announce)
                hooks.announce(name ? name : "", argb, 1, 0);
            if (hooks.setSoundArea)
                hooks.setSoundArea(event->object);
        }
        // Every entry moves the terrain's focus, also into an area without a display record.
        if (hooks.updateTerrainPosition)
            hooks.updateTerrainPosition();
    } else if (event->kind == kListenerEventAreaLeft) {
        if (hooks.playAreaMusic)
            hooks.playAreaMusic("");
        if (hooks.setSoundArea)
            hooks.setSoundArea(nullptr);
        if (hooks.skyRaining && hooks.skyRaining() && hooks.startAmbientSound)
            hooks.startAmbientSound("rain");
    }
    return false;
}

bool AppObject::SetMouseCursor(int index, int hotSpotX, int hotSpotY) {
    char name[32];
    // Two digits are a minimum width: 7 gives "cursor_07" and 120 gives "cursor_120".
    std::snprintf(name, sizeof name, "cursor_%02d", index);
    CursorPicture picture;
    if (!Cursors().findPicture || !Cursors().findPicture(name, &picture))
        return false;
    cursorPicture = picture.picture;
    cursorTexture = picture.texture;
    for (int i = 0; i < 4; ++i)
        cursorRect[i] = picture.rect[i];
    cursorHotSpotX = hotSpotX;
    cursorHotSpotY = hotSpotY;
    g_currentCursorIndex = index;

    wnd::MainWindowState& window = wnd::MainWindow();
    if (!window.hardwareCursor)
        return true;
    // Guards the pictureCursors array; an index outside it can still get a cursor below, but that
    // one is not stored in the table.
    const bool slotted = index >= 0 && index < wnd::kPictureCursorCount;
    if (index == 0) {
        wnd::SetCursorShape(wnd::IDC_ARROW);
    } else if (slotted && window.pictureCursors[index]) {
        wnd::SetCursorShape(index);
    } else if (Cursors().createCursor) {
        wnd::CursorHandle cursor = Cursors().createCursor(picture.texture, picture.rect, hotSpotX, hotSpotY);
        // When creation fails the previous hardware cursor stays current, yet the call still
        // returns true because the software cursor was already updated.
        if (cursor) {
            if (slotted)
                window.pictureCursors[index] = cursor;
            window.currentCursor = cursor;
            wnd::SetCursor(cursor);
        }
    }
    return true;
}

float AppObject::MouseLookX(int pixels) const {
    // The cast comes before the division to keep fractions: at sensitivity 6, 10 pixels give 6 / 5
    // * 10 = 12.
    return static_cast<float>(sensitivityX) / 5.0f * static_cast<float>(pixels);
}

float AppObject::MouseLookY(int pixels) const {
    const bool invert = (g_settingsWordB & kWordB_InvertY) != 0;
    // At sensitivity 6, 10 pixels give 6 / 15 * 10 = 4, or -4 when inverted.
    return static_cast<float>(sensitivityY) / 15.0f * static_cast<float>(invert ? -pixels : pixels);
}
