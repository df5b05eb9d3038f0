// The "Edit Sign" window: a rich-text edit the size of a sign's text texture, with check boxes for the horizontal and
// vertical alignment and the buttons OKay, Cancel, Apply and Reset. Apply and OKay render the edit's markup onto the
// sign at once; Reset and Cancel put back the text the sign had when the editor opened. Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"

class WorldObject;
struct Glyph;

class SignEditorWnd : public GameWindow {
public:
    // Control ids of the window's controls.
    enum : int32_t {
        kEdit = 1,
        kTop = 2,
        kMiddle = 3,
        kBottom = 4,
        kLeft = 5,
        kCentre = 6,
        kRight = 7,
        kOkay = 8,
        kCancel = 9,
        kApply = 10,
        kReset = 11,
    };

    explicit SignEditorWnd(WorldObject* object);
    ~SignEditorWnd() override;

    // Builds the window under parent and centres it on the screen; false when the object is gone or has no text
    // texture (nothing is shown then).
    bool Build(Glyph* parent);
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // The object was destroyed: the editor lets go of it and hides.
    void ForgetObject();
    WorldObject* Object() const { return object_; }
    Glyph* Control(int32_t id) const;
    // The rich-text edit (the MLEdit's inner Edit).
    Glyph* EditGlyph() const;
    const char* OpeningText() const { return openingText_; }
    int32_t VerticalCode() const { return verticalCode_; }

    // Ticks the boxes of the edit's vertical code and alignment, then focuses the edit.
    void SyncAlignButtons();
    // Lays the edit out again and focuses it.
    void RefreshEdit();

private:
    void Apply(bool close);
    void Restore(bool close);
    void PlaceVertically(int32_t code);

    WorldObject* object_ = nullptr;
    Glyph* edit_ = nullptr;     // the MLEdit control
    int32_t verticalCode_ = 4;  // where the edit places its content: 4 top, 8 middle, 12 bottom
    char openingText_[256] = {};
};

// Opens a new sign editor for the sign, with the desktop as parent, and shows it. The editor opened before is freed
// (only the latest is kept). Null, with nothing opened, for a missing object or one without a text texture.
SignEditorWnd* OpenSignEditor(WorldObject* object, Glyph* desktop);
// The latest editor (null when none or it was freed).
SignEditorWnd* CurrentSignEditor();
// A world object is being destroyed: the editor that edits it lets go of it.
void SignEditorObjectGone(WorldObject* object);
// Frees the latest editor (the world UI's teardown).
void CloseSignEditor();
