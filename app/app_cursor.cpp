// Cursor kinds and the software cursor.
#include "app/app_cursor.h"

#include "app/app_object.h"
#include "app/app_services.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"

namespace {

// Device render states and blend factors, by their Direct3D numbers.
constexpr int kRsAlphaTestEnable = 15;
constexpr int kRsSrcBlend = 19;
constexpr int kRsDestBlend = 20;
constexpr int kRsAlphaBlendEnable = 27;
constexpr int kBlendZero = 1;
constexpr int kBlendOne = 2;
constexpr int kBlendSrcAlpha = 5;
constexpr int kBlendInvSrcAlpha = 6;

struct CursorPictureRow {
    int systemId;
    int picture;
};
// System ids with a picture of their own; other ids use the picture the caller names.
const CursorPictureRow kCursorPictures[] = {
    {wnd::IDC_ARROW, 0}, {wnd::IDC_SIZENWSE, 20}, {wnd::IDC_SIZENESW, 21}, {wnd::IDC_SIZEWE, 22}, {wnd::IDC_SIZENS, 23},
};

void RenderState(int state, int value) {
    if (Cursors().setRenderState)
        Cursors().setRenderState(state, value);
}

}  // namespace

bool SetCursorKind(int id, int pictureIndex) {
    const wnd::MainWindowState& window = wnd::MainWindow();
    // A missing full-screen query counts as windowed, which leads to the system cursor.
    const bool fullScreen = window.render.isFullScreen && window.render.isFullScreen();
    bool result = true;
    if (fullScreen && !window.hardwareCursor) {
        // The caller's picture is only the starting value: IDC_SIZEWE with picture 3 selects 22,
        // while an unlisted id keeps 3.
        int picture = pictureIndex;
        for (const CursorPictureRow& row : kCursorPictures) {
            if (row.systemId == id)
                picture = row.picture;
        }
        // Picture 0 points with its top-left corner, the others with the point 12, 12.
        const int hotSpot = picture == 0 ? 0 : 12;
        AppObject* app = GetAppObject();
        result = app && app->SetMouseCursor(picture, hotSpot, hotSpot);
    } else {
        wnd::SetCursorShape(id);
    }
    // Runs even when the picture selection failed.
    if (Cursors().desktopCursorId)
        Cursors().desktopCursorId(id);
    return result;
}

void DrawSoftwareCursor(int x, int y) {
    AppObject* app = GetAppObject();
    if (!app || !app->cursorPicture)
        return;
    RenderState(kRsAlphaTestEnable, 0);
    RenderState(kRsAlphaBlendEnable, 1);
    RenderState(kRsSrcBlend, kBlendSrcAlpha);
    RenderState(kRsDestBlend, kBlendInvSrcAlpha);
    if (Cursors().drawSprite) {
        const int rect[4] = {app->cursorRect[0], app->cursorRect[1], app->cursorRect[2], app->cursorRect[3]};
        // The hot spot is subtracted so that it lands on x, y: with x 100 and a hot spot of 12 the
        // sprite starts at 88.
        Cursors().drawSprite(app->cursorTexture, x - app->cursorHotSpotX, y - app->cursorHotSpotY, rect, 1.0f);
    }
    // These are fixed values, not the states found on entry, so a caller that had blending on must
    // set it again.
    RenderState(kRsAlphaTestEnable, 1);
    RenderState(kRsAlphaBlendEnable, 0);
    RenderState(kRsSrcBlend, kBlendOne);
    RenderState(kRsDestBlend, kBlendZero);
}
