// The UI manager's table of application values and its null answers.
#include "ui/ui_shell.h"

#include <strings.h>

#include <cstring>

// Answers the UI manager's questions about the application through one shared table of function
// pointers. The table is filled through UiShell(), and each UiShellCall function reads its entry
// again on every call, so an entry may be set or replaced later. An unset entry gives a fixed
// substitute value or no action, so callers need no test for the entry itself.
UiShellLinks& UiShell() {
    static UiShellLinks links;
    return links;
}

namespace UiShellCall {

const char* StringResource(int32_t id) {
    return UiShell().stringResource ? UiShell().stringResource(id) : nullptr;
}

const char* ConfigValue(const char* key) {
    return UiShell().configValue ? UiShell().configValue(key) : nullptr;
}

bool ConfigBool(const char* key) {
    const char* value = ConfigValue(key);
    if (!value)
        return false;
    return strcasecmp(value, "TRUE") == 0 || strcasecmp(value, "YES") == 0 || std::strcmp(value, "1") == 0;
}

bool Online() {
    return UiShell().online && UiShell().online();
}

uint8_t GameState() {
    return UiShell().gameState ? UiShell().gameState() : 0;
}

bool Option(UiOption which) {
    return UiShell().option && UiShell().option(which);
}

uint32_t HudOptionBits() {
    return UiShell().hudOptionBits ? UiShell().hudOptionBits() : 0;
}

uint32_t Colour(UiColour which) {
    return UiShell().colour ? UiShell().colour(which) : 0xFFFFFFFFu;
}

void ScreenSize(int32_t* width, int32_t* height) {
    // These zeros stand if the entry is unset; either output pointer may be null.
    int32_t w = 0, h = 0;
    if (UiShell().screenSize)
        UiShell().screenSize(&w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

Glyph* Desktop() {
    return UiShell().desktop ? UiShell().desktop() : nullptr;
}

void PlaySound(const char* name) {
    if (UiShell().playUISound && name)
        UiShell().playUISound(name);
}

bool SoundExists(const char* name) {
    // An unset entry means true here, unlike Online and Option, which answer false.
    return !UiShell().soundExists || UiShell().soundExists(name);
}

const char* CharacterName() {
    return UiShell().characterName ? UiShell().characterName() : nullptr;
}

}  // namespace UiShellCall
