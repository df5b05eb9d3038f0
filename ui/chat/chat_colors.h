// The "Chat Channels" window: one list of channel colours and one of message colours, each row a label and a swatch
// of its chat colour; a double click or a press on a swatch opens the shared colour picker on that colour id, and
// the OK, Default and Reset All buttons save, remove one override or clear them all. Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"

// Control ids of the window.
enum : int32_t {
    kChatColorsChannelList = 1,
    kChatColorsMessageList = 2,
    kChatColorsOk = 3,
    kChatColorsDefault = 4,
    kChatColorsResetAll = 5,
};

class ChatColorsWnd : public GameWindow {
public:
    ~ChatColorsWnd() override;
    // Builds window 43 on the desktop; false when its frame could not be made.
    bool Build();
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // Recolours every swatch, then Select with the current id.
    void Refresh();
    // Remembers the id; Default enabled exactly when it has an override, Reset All when any exists; -1 clears both
    // list selections.
    void Select(int32_t id);
    // The colour id of row index of a list (-1 outside).
    int32_t RowColourId(Glyph* list, int32_t index) const;
    Glyph* Control(int32_t id) const;

    int32_t selectedId = -1;

    // Clears every override (the Reset All answer).
    void ResetAllConfirmed();

private:
    void AddRow(Glyph* list, const char* label, int32_t colourId);
};

// Opens the shared picker on the id's colour (-1 hides it), moved to (x, y) when either is not 0.
void OpenChatColorPicker(int32_t id, int32_t x, int32_t y);
// The picker glyph once made (null before).
Glyph* ChatColorPickerGlyph();
// Frees the picker (with the chat manager).
void FreeChatColorPicker();
