// 3DControl: the camera's creation and set-up, its viewport kept on the control's screen place, and the paint that
// hands the control's rectangle to the owning window's 3D drawing.
#include "gui/widgets/control_3d.h"

#include <algorithm>

#include "gui/glyph_message.h"
#include "gui/widgets/control.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widget_classes.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Keeps one camera per control in step with the control's place and size, and lends the device
// viewport to 3D drawing during a paint. Init creates the camera, resize and move messages update
// it, and Destroy releases it. A paint runs the ordinary control painting first, then narrows the
// viewport, sends GM_RENDER_3D and widens the viewport again.
Control3DData* DataOf(const Glyph* control) {
    if (!control || Control3DClassId < 0 || !Glyph::IsOfClass(Control3DClassId, control))
        return nullptr;
    return static_cast<Control3DData*>(Glyph::GetClassData(control, Control3DClassId));
}

// The camera viewport on the client's rectangle on the screen.
void FollowClient(Glyph* control, V3DCAMERA* camera) {
    Glyph* client = Window::GetClient(control);
    if (!client)
        return;
    // The client's position is relative to its parent, so it is converted to screen coordinates
    // before the camera gets it.
    int32_t x = client->x, y = client->y, w = 0, h = 0;
    Glyph::ParentToScreen(client, &x, &y);
    Glyph::GetSize(client, &w, &h);
    // The arguments run width, left, top, height.
    V3D_SetCameraViewport(camera, float(w), float(x), float(y), float(h));
}

}  // namespace

int32_t Control3D::GetClassId() {
    return Control3DClassId;
}
int32_t Control3D::OwnDataSize() {
    return int32_t(sizeof(Control3DData));
}
V3DCAMERA* Control3D::GetCamera(const Glyph* control) {
    const Control3DData* d = DataOf(control);
    return d ? d->camera : nullptr;
}

int32_t Control3D::Init(Glyph* control, Glyph* source) {
    Control3DData* d = DataOf(control);
    if (!d)
        return 0;
    // A copy's data arrived as the template's bytes: its camera pointer belongs to the template.
    d->camera = V3D_CreateCamera();
    // On failure the stored pointer is already null, so Destroy has nothing to release and the
    // template's camera is untouched.
    if (!d->camera)
        return 0;
    if (const V3DCAMERA* from = GetCamera(source)) {
        // Every control destroys the camera it holds, so a copy gets a camera of its own with the same settings.
        *d->camera = *from;
        return 1;
    }
    V3DCAMERA* c = d->camera;
    V3D_SetCameraKind(c, 2);
    int sw = 0, sh = 0;
    V3D_ScreenSize(&sw, &sh);
    V3D_SetCameraSize(c, sw, sh);
    c->vpLeft = c->vpTop = c->vpRight = c->vpBottom = 0.0f;
    c->vpCentreX = c->vpCentreY = c->vpHalfWidth = c->vpHalfHeight = 0.0f;
    V3D_SetCameraFloatAngles(c);
    // Equal horizontal and vertical values are only a start: GM_RESIZED recomputes the vertical
    // one from the client's shape.
    V3D_SetCameraFov(c, 600.0f, 600.0f, 10.0f, 1000.0f);
    V3D_SetCameraAnglesI(c, 0, 0, 0);
    c->intAngles = 0;
    return 1;
}

void Control3D::Destroy(Glyph* control) {
    Control3DData* d = DataOf(control);
    if (d && d->camera) {
        V3D_DestroyCamera(d->camera);
        // Clearing the pointer makes a second call do nothing.
        d->camera = nullptr;
    }
}

int32_t Control3D::HandleMessage(Glyph* control, GlyphMessage* m) {
    Control3DData* d = DataOf(control);
    if (!d || !m)
        return 0;
    V3DCAMERA* camera = d->camera;
    switch (m->code) {
        case GM_RESIZED: {
            GlyphWatch watch(control);
            Control::HandleMessage(control, m);
            // The camera pointer was read before the base class ran, and it is used only if the
            // control still lives, because the camera goes with it.
            if (!watch || !camera)
                return 1;
            FollowClient(control, camera);
            int32_t w = 0, h = 0;
            Glyph::GetSize(Window::GetClient(control), &w, &h);
            // Keeps the horizontal value and scales the vertical one: 600 with a client of 400 x
            // 300 gives 450. A width of 0 is skipped to avoid dividing by it.
            if (w != 0)
                V3D_SetCameraFov(camera, float(camera->fovX), float(camera->fovX) * float(h) / float(w),
                                 camera->nearDist, camera->farDist);
            return 1;
        }
        case GM_PAINT: {
            GlyphWatch watch(control);
            Control::HandleMessage(control, m);
            if (!watch || !camera)
                return 1;
            V3D_UpdateCamera(camera);
            int sw = 0, sh = 0;
            V3D_ScreenSize(&sw, &sh);
            int32_t x = control->x, y = control->y;
            Glyph::ParentToScreen(control, &x, &y);
            const int32_t left = std::max(x, 0), top = std::max(y, 0);
            int32_t w = control->width, h = control->height;
            // Cuts what passes the right edge: left 700 and width 200 on a screen 800 wide leave
            // 100. The height is cut likewise at the bottom.
            if (left + w > sw)
                w = sw - left;
            if (top + h > sh)
                h = sh - top;
            V3D_SetCameraViewport(camera, float(w), float(left), float(top), float(h));
            V3D_SetViewport(int(camera->vpLeft), int(camera->vpTop), int(camera->vpRight - camera->vpLeft),
                            int(camera->vpBottom - camera->vpTop));
            GlyphMessage render = MakeMessage(GM_RENDER_3D, 0, GlyphArg(control));
            // The device viewport must already be narrowed here, since the receiver draws during
            // this call.
            Glyph::SendMessage(control, &render);
            // Uses only the saved screen size, so it works even if the receiver freed the control.
            // Without it, later drawing would stay confined to this rectangle.
            V3D_SetViewport(0, 0, sw, sh);
            return 1;
        }
        case GM_MOVED:
            if (camera) {
                FollowClient(control, camera);
                // Updated at once, so the camera matches its new place before the next paint.
                V3D_UpdateCamera(camera);
            }
            return 1;
        case GM_SKIN_CHANGED: {
            // Control's handler is not called, as it would give the frame the "ctrl" skin.
            Frame::SetSkin(control, Glyph::GetSkin(control), "edit");
            Glyph* client = Window::GetClient(control);
            Picture::SetPicture(client, nullptr);
            Picture::SetColor(client, 0, 0, 0, 0);
            return 1;
        }
        default:
            return Control::HandleMessage(control, m);
    }
}
