// The options window's key editor wired into the program: the key-binding manager behind the editor, the capture
// hooks the input callbacks route to, and the Flash key panel's "keymap." commands.
#pragma once

#include <cstdint>

struct FlashMovie;

// Fills the editor's store and links, the five key-editor input entries and the "keymap." command entry. At
// start-up.
void RegisterKeyEditorWiring();

// "keymap.ready": every keyword whose action has a key goes to the movie's "_root.keymap" as "<name> <value>",
// value = modifiers x 65536 + key of the first key.
void PushKeymapToFlash(FlashMovie* movie);
// "keymap.<name>" with the value modifiers x 65536 + key: binds that key to the keyword's action as the editor
// does. Unknown names and values outside the key and modifier ranges log "Not a valid command".
void SetKeyFromFlash(const char* name, int64_t value);
