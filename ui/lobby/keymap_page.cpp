// The Keymap page of the options window.
#include "ui/lobby/keymap_page.h"

struct KeymapEditor {
    bool capturing = false;
};

KeymapEditor* BuildKeymapPage(Glyph*, Glyph*, int, int, void (*)(Glyph*)) {
    return nullptr;
}
int KeymapPageMessage(KeymapEditor*, GlyphMessage*) {
    return 0;
}
// A null editor, which is what BuildKeymapPage answers here, counts as not waiting for a key, so a
// caller can ask without checking its pointer first.
bool KeymapPageCapturing(const KeymapEditor* editor) {
    return editor && editor->capturing;
}
void KeymapPageCommit(KeymapEditor*) {}
void KeymapPageRevert(KeymapEditor*) {}
void DestroyKeymapPage(KeymapEditor* editor) {
    delete editor;
}
