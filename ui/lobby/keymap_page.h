// The Keymap page of the options window: the list of rebindable actions by category with their keys, key capture,
// "Clear Key", the reset-key button and "Reset All". The options window builds the page, passes it the page's
// messages and tells it of OK and Cancel. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;
struct GlyphMessage;

// The editor state of one options window.
struct KeymapEditor;

// Builds the page's controls into page (the Keymap tab's View, width x height). window is the options window
// glyph (parent of dialogs); onChange, when given, runs after every change of a binding (the window marks itself
// changed). Null when there is no key-binding store.
KeymapEditor* BuildKeymapPage(Glyph* window, Glyph* page, int width, int height, void (*onChange)(Glyph* window));
// The window's messages while the Keymap tab is shown: 73 (tree selection), 41 (double-click: begins capture) and
// 50 (clicks on 400 "Clear Key", 402 reset key, 403 "Reset All"). 1 when the page took the message.
int KeymapPageMessage(KeymapEditor* editor, GlyphMessage* message);
// True while the editor waits for a key.
bool KeymapPageCapturing(const KeymapEditor* editor);
// OK: writes the user's key bindings when the editor changed any since it was built or last committed.
void KeymapPageCommit(KeymapEditor* editor);
// Cancel: reads the binding files again when the editor changed any, and refreshes the key texts.
void KeymapPageRevert(KeymapEditor* editor);
// The window's destructor: ends a capture (the normal input handlers return) and frees the editor.
void DestroyKeymapPage(KeymapEditor* editor);
