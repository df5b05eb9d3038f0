// Dialog: a Wnd that can hold the input. Marked modal it refuses deactivation (the Desktop then drops left presses
// outside it); run by DoModal the call returns only when the dialog is hidden, freed or its run is ended, while the
// rest of the client keeps running through the frame function.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    DLG_MODAL = 0x1,
};

struct DialogData {
    uint32_t flags;
    int32_t runState;  // 1 while DoModal runs for the dialog
};

// One frame of the client (the application's frame tick), run by the modal loop with 1 when no platform message is
// waiting.
using DialogFrameFn = void (*)(int render);

struct Dialog {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* dialog, Glyph* source);
    static int32_t HandleMessage(Glyph* dialog, GlyphMessage* message);
    static DialogData* Data(const Glyph* dialog);  // null for a glyph that is not a Dialog
    // The first word of the dialog's data (the Desktop's modal hook); null for a glyph that is not a Dialog.
    static uint32_t* ModalWord(Glyph* dialog);

    static void SetModal(Glyph* dialog, int32_t on);
    static int32_t IsModal(const Glyph* dialog);
    // Runs the dialog modally: one platform message or one frame per pass until it is hidden, freed or its run
    // state changes. A WM_QUIT met on the way ends the run and is posted again for the main loop.
    static void DoModal(Glyph* dialog);

    // The frame function of the modal loop, registered once at start-up (null: the loop only drains the desktop).
    static void SetFrameFunction(DialogFrameFn frame);
    static DialogFrameFn GetFrameFunction();
};
