// UIMgr: Message Window and chat system lines, the built-in system strings, cancelling a leave, the action bars'
// shared calls and the demo settings.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "environment/v3d_clouds.h"
#include "environment/v3d_sky.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_sounds.h"
#include "game/entities/game_world.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "ui/chat_link.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"

namespace {

// Turns a message number or ready text into lines for the chat or the Message Window, and relays
// other requests to windows and to the application through tables of optional calls.
// PostSystemString is the longest path: SystemStringText picks the wording and fills in the
// argument, ChatSystemMessage hands it to the chat manager, and a sound may follow. A missing
// window, chat manager, connection or table entry makes the step that needs it do nothing. The
// demo counters advance even when the thing they control is absent.
constexpr int32_t kSystemColourId = 49;
constexpr int kLeaveCancelMessage = 2009;
constexpr uint8_t kLeaveCancelCode = 5;

// The built-in system strings 1..21; where the argument goes the text has one conversion.
const char* const kSystemStrings[21] = {
    "You can't do that while dead.",
    "You can't do that right now.",
    "Your pack is full.",
    "Ability acquired!\nYou have learned how to \"%s\"",
    "Mutation acquired!\nYou have learned how to use \"%s\"",
    "Knowledge acquired!\nYou have learned \"%s\"",
    "Skill acquired!\nYou have learned \"%s\"",
    "Level achieved!\nYou are now Power Level %d",
    "You have earned %d APs",
    "Congratulations!\nYou have completed your mission.",
    "You have failed your mission!",
    "Mission has expired!",
    "Mission item acquired!",
    "Reward not ready.",
    "You search the corpse and find nothing of value.",
    "Action is currently in cooldown.",
    "Action is not ready for use.",
    "%s has been broken.",
    "You no longer have the required components to complete all the items in your queue.",
    "You don't have enough %s.",
    "Item is currently not equipped.",
};

// The length of the printf conversion at format[at] ('%' included), 0 when it is none ("%%" counts as none).
size_t ConversionLength(const char* format, size_t at) {
    size_t i = at + 1;
    // Skips flags, width, precision and length letters. The test of format[i] comes first because
    // strchr also finds the terminating zero, and the scan would then run past the end.
    while (format[i] && std::strchr("-+ #0123456789.*hlLqjzt", format[i]))
        ++i;
    // For "%-20s" at position 0 the scan stops at i = 4 and the length is 5. The cast keeps
    // isalpha defined for characters above 127.
    return format[i] && std::isalpha(static_cast<unsigned char>(format[i])) ? i + 1 - at : 0;
}

// Fills a format with text arguments: each conversion in turn, whatever its type, becomes the next text (a "%d" of
// a string given a name is shown as that name); "%%" becomes "%"; conversions beyond the arguments stay as written.
// The text, which may come from the string table, is never handed to printf as a format.
std::string FillFormat(const char* format, const char* const* arguments, int count) {
    std::string out;
    int filled = 0;
    for (size_t i = 0; format[i]; ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        const size_t length = ConversionLength(format, i);
        if (length && filled < count) {
            // A null argument still uses up its conversion and leaves nothing in its place, so
            // later arguments keep their positions.
            out += arguments[filled] ? arguments[filled] : "";
            ++filled;
            // The loop's own ++i takes the last step: for "%s" the length is 2, i moves by 1 to
            // the 's' and then past it.
            i += length - 1;
            continue;
        }
        // Writes just the '%'; the rest of an unfilled conversion follows as ordinary characters
        // on the next turns.
        out += '%';
    }
    return out;
}

std::string FillFormat(const char* format, const char* argument) {
    return FillFormat(format, &argument, 1);
}

// Calls back with the first bar, then the second, leaving out a bar whose window does not exist,
// so call never gets null.
void ForBars(const UIMgr& ui, auto&& call) {
    for (UiWin which : {UiWin::kActionBar1, UiWin::kActionBar2}) {
        if (GameWindow* bar = ui.Window(which))
            call(bar);
    }
}

}  // namespace

void UIMgr::ShowMessage(int32_t kind, uint32_t flags, const char* text, int32_t colourIndex) {
    GameWindow* window = Window(UiWin::kMessageWindow);
    if (window && UiWindowCalls().addMessage)
        UiWindowCalls().addMessage(window, kind, flags, text,
                                   GetSkinPaletteColorPacked(colourIndex, CurrentSkinPalettes()));
}

void UIMgr::AddMessageRaw(uint32_t colour, const char* text) {
    GameWindow* window = Window(UiWin::kMessageWindow);
    if (window && UiWindowCalls().addMessage)
        UiWindowCalls().addMessage(window, 0, 0, text, colour);
}

void UIMgr::ClearMessages() {
    GameWindow* window = Window(UiWin::kMessageWindow);
    if (window && UiWindowCalls().clearMessages)
        UiWindowCalls().clearMessages(window);
}

void UIMgr::ChatSystemMessage(const char* sender, const char* text) {
    if (chatManager_)
        chatManager_->AddMessage(sender ? sender : "", text ? text : "", 0, kSystemColourId);
}

void UIMgr::SystemStringText(int32_t id, const char* argument, char* out, size_t size) {
    if (!out || !size)
        return;
    std::string text;
    // Id -1 carries finished text in the argument; it is copied without FillFormat, so a '%' in it
    // stays as it is.
    if (id == -1) {
        text = argument ? argument : "";
    } else {
        const char* format = nullptr;
        // Declared outside the branch that fills it because format may still point into it when
        // text is built below.
        char unknown[32];
        // Ids start at 1 and the table at 0: id 8 with "12" reads entry 7 and ends in "You are now
        // Power Level 12". Id 0 and negative ids other than -1 go to the string resources.
        if (id >= 1 && id <= 21) {
            format = kSystemStrings[id - 1];
        } else {
            format = UiShellCall::StringResource(id);
            if (!format) {
                std::snprintf(unknown, sizeof unknown, "Unknown String: %08X", static_cast<unsigned>(id));
                format = unknown;
            }
        }
        // Without an argument the format is copied untouched, so "%s" and "%%" both remain in the
        // result.
        text = argument ? FillFormat(format, argument) : format;
    }
    std::snprintf(out, size, "%s", text.c_str());
}

void UIMgr::ChatSystemLine(const char* text, int32_t colourId) {
    if (chatManager_)
        chatManager_->AddMessage("", text ? text : "", 0, colourId >= 0 ? colourId : kSystemColourId);
}

void FillTextFormat(const char* format, const char* const* arguments, int count, char* out, size_t size) {
    // The string FillFormat returns lives until the end of this statement, long enough for
    // snprintf to copy it.
    if (out && size)
        std::snprintf(out, size, "%s", format ? FillFormat(format, arguments, count).c_str() : "");
}

void UIMgr::PostSystemString(int32_t id, const char* argument, int32_t sound) {
    std::string text;
    {
        char line[1024];
        SystemStringText(id, argument, line, sizeof line);
        text = line;
    }
    ChatSystemMessage("", text.c_str());
    if (sound >= 0) {
        char name[32];
        // Pads to two digits: 7 gives "event_07", 123 gives "event_123". A negative sound posts
        // the line silently.
        std::snprintf(name, sizeof name, "event_%02d", sound);
        UiShellCall::PlaySound(name);
    }
}

void UIMgr::CancelLeave() {
    // Cleared before the connection test, so the pending leave ends here even offline; the
    // application's own flags are cleared only after the message has been handed to the
    // connection.
    leavePending = 0;
    NetManager* net = GetNetManager();
    Connection* game = net ? net->GetGameConnection() : nullptr;
    if (!game)
        return;
    LogPrintf(5, "Submitting Leave Cancel");
    game->SendUInt8(kLeaveCancelMessage, kLeaveCancelCode);
    if (UiShell().clearLeaveFlags)
        UiShell().clearLeaveFlags();
}

void UIMgr::RefreshActionBarItems(const UID* owner) {
    if (auto refresh = UiWindowCalls().refreshActionBarItems)
        ForBars(*this, [&](GameWindow* bar) { refresh(bar, owner); });
}

void UIMgr::SetActionBarTimers(uint32_t action, double endTime) {
    if (auto set = UiWindowCalls().setActionBarTimer)
        ForBars(*this, [&](GameWindow* bar) { set(bar, action, endTime); });
}

void UIMgr::ClearActionBarTimers(uint32_t action) {
    if (auto clear = UiWindowCalls().clearActionBarTimer)
        ForBars(*this, [&](GameWindow* bar) { clear(bar, action); });
}

void UIMgr::DetachActionBarRecords() {
    if (auto detach = UiWindowCalls().detachActionBarRecords)
        ForBars(*this, [&](GameWindow* bar) { detach(bar); });
}

void UIMgr::CycleDemoSetting(int which) {
    struct Clock {
        int hours, minutes;
    };
    static const Clock kPresets[4] = {{6, 25}, {11, 0}, {18, 0}, {22, 30}};
    char icon[16];
    GameWindow* actions = Window(UiWin::kActions);
    auto setIcon = [&](int32_t row, int number) {
        std::snprintf(icon, sizeof icon, "icon%02d", number);
        if (actions && UiWindowCalls().setDemoIcon)
            UiWindowCalls().setDemoIcon(actions, row, icon);
    };
    switch (which) {
        case 1: {
            // Wraps from 3 to 0. The same value picks the clock time and icons 22 to 25, so a new
            // preset changes the modulus and the icon range too.
            demoTimePreset = uint8_t((demoTimePreset + 1) % 4);
            if (UiShell().setAutoSkyTime)
                UiShell().setAutoSkyTime(0.0f);
            const Clock& preset = kPresets[demoTimePreset];
            if (V3DSKY* sky = EntityShell().sky ? EntityShell().sky() : nullptr)
                V3D_SetSkyTime(sky, preset.hours, preset.minutes, 0);
            setIcon(0, 22 + demoTimePreset);
            break;
        }
        case 2:
            demoSeason = uint8_t((demoSeason + 1) % 8);
            if (GameWorld* world = TheGameWorld())
                world->SetSeason(demoSeason);
            break;
        case 3:
            // Eleven steps, 0 to 10, become a cover of 0.0 to 1.0: step 3 gives 0.3.
            demoCloudStep = uint8_t((demoCloudStep + 1) % 11);
            if (V3DCLOUDS* clouds = UiShell().cloudLayer ? UiShell().cloudLayer() : nullptr) {
                V3D_SetCloudCover(clouds, float(demoCloudStep) * 10.0f / 100.0f);
                V3D_BuildCloudTexture(clouds);
            }
            break;
        case 4:
            if (UiShell().ensureLocalPlayer)
                UiShell().ensureLocalPlayer();
            PlaySpeechLine(local_player::Get(), nullptr, demoSpeech, true);
            demoSpeech = uint8_t(demoSpeech % 10 + 1);
            setIcon(3, 32 + demoSpeech);
            break;
        default: break;
    }
}
