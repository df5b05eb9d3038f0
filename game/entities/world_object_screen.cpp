// Signs and screens of world objects: the sign text drawn on the object's own surface for the "textarea" texture, the
// draw callback that updates and draws such objects themselves, and their per-frame update and drawing.
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/entities/world_object.h"
#include "models/v3d_instance.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/media_owners.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/v3d_object.h"
#include "scene/visibility/v3d_view.h"

namespace {

bool BlockCompressed(const V3DFORMAT* format) {
    const int32_t code = format->code;
    return code >= V3D_FMT_DXT1 && code <= V3D_FMT_DXT5 && (code & 0xFFFFFF) == (V3D_FMT_DXT1 & 0xFFFFFF);
}

// The rectangle of the texture that a bitmap of the library names; the whole texture when none does.
void TextRect(V3DMATLIB* library, V3DTEXTURE* texture, int rect[4]) {
    rect[0] = rect[1] = 0;
    rect[2] = texture->width;
    rect[3] = texture->height;
    const int count = V3D_MatLib_Count(library, V3D_ML_BITMAPS);
    for (int i = 0; i < count; ++i) {
        void* data = nullptr;
        V3D_MatLib_GetAt(library, V3D_ML_BITMAPS, i, &data);
        auto* bitmap = static_cast<V3DBITMAP*>(data);
        if (bitmap && bitmap->texture == texture && bitmap->width > 0 && bitmap->height > 0 && bitmap->x >= 0 &&
            bitmap->y >= 0 && bitmap->x + bitmap->width <= texture->width &&
            bitmap->y + bitmap->height <= texture->height) {
            rect[0] = bitmap->x, rect[1] = bitmap->y, rect[2] = bitmap->width, rect[3] = bitmap->height;
            return;
        }
    }
}

WorldObject* OwnerOf(V3DOBJECT* object) {
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    if (!owner || (owner->kind != kEntityObject && owner->kind != kEntityPortal && owner->kind != kEntityDisplay))
        return nullptr;
    return static_cast<WorldObject*>(owner);
}

}  // namespace

void* FirstVideo(V3DOBJECT* object) {
    V3DMATLIB* library = V3D_GetObjectMatLib(object);
    void* video = nullptr;
    if (library && V3D_MatLib_Count(library, V3D_ML_STREAMS) > 0)
        V3D_MatLib_GetAt(library, V3D_ML_STREAMS, 0, &video);
    return video;
}

bool WorldObject::PrepareTextTexture() {
    V3DMATLIB* library = V3D_GetObjectMatLib(sceneObject);
    V3DMATERIAL* material = library ? V3D_MatLib_FindMaterial(library, "textarea") : nullptr;
    if (material && material->active)
        material = material->active;
    if (!material || !material->texture || !material->texture->format || material->texture->width <= 0)
        return false;
    textMaterial = material;
    textTexture = material->texture;
    int rect[4];
    TextRect(library, textTexture, rect);
    if (textSurface)
        textSurface = V3D_ReleaseTexture(textSurface);
    const V3DFORMAT* format = textTexture->format;
    V3DTEXTURE* surface = BlockCompressed(format) || format->bytesPerPixel <= 0 ? nullptr : V3D_NewTexture(format);
    if (!surface || !V3D_CreateTextureData(surface, rect[2], rect[3], 1, 1)) {
        if (surface)
            V3D_ReleaseTexture(surface);
        return false;
    }
    textSurface = surface;
    std::memcpy(textRect_, rect, sizeof(textRect_));
    return true;
}

void WorldObject::SetTextureText() {
    if (!textSurface)
        return;
    // No text clears the sign.
    const auto render = ResourceLink().renderSignText;
    if (!render || !render(textSurface, text ? text : ""))
        LogPrintf(1, "Failed to set texture text!\n");
}

bool WorldObject::EnsureTextSurface() {
    if (textSurface)
        return true;
    if (!sceneObject || !PrepareTextTexture())
        return false;
    V3D_SetObjectDrawCallback(sceneObject, WorldObjectDrawCallback);
    return true;
}

bool WorldObject::ShowSignText(const char* markup) {
    SetText(markup);
    if (!EnsureTextSurface())
        return false;
    SetTextureText();
    return true;
}

void WorldObject::FreeTextSurface() {
    if (textSurface)
        textSurface = V3D_ReleaseTexture(textSurface);
    textSurface = nullptr;
    textTexture = nullptr;
    textMaterial = nullptr;
}

// Measured from the scene's camera distance; visible within the cull distance and the view.
bool WorldObject::TestVisibility(V3DOBJECT* object, V3DCAMERA* view) {
    drawVisible_ = false;
    viewDistanceSq = object->cameraDistance2;
    if (viewDistanceSq <= object->visibleDistance2 && view) {
        const float sphere[4] = {float(object->centre[0] - view->posD[0]), float(object->centre[1] - view->posD[1]),
                                 float(object->centre[2] - view->posD[2]), float(object->radius)};
        drawVisible_ = V3D_SphereInFrustum(view, sphere) != 0;
    }
    return drawVisible_;
}

int WorldObjectDrawCallback(V3DCAMERA* camera, V3DOBJECT* object, int stage) {
    WorldObject* owner = OwnerOf(object);
    if (!owner || !owner->model)
        return 0;
    if (stage == -1) {
        const bool visible = owner->TestVisibility(object, camera);
        if (!visible && owner->viewDistanceSq >= 1000000.0f)
            return 0;
        if (owner->kind == kEntityDisplay)
            owner->UpdateDisplay(object);
        else
            owner->Update(object, camera);
        return visible ? 1 : 0;
    }
    if (!owner->IsDrawVisible())
        return 0;
    if (owner->kind == kEntityDisplay)
        owner->DrawDisplay(object, camera);
    else
        owner->Draw(object, camera);
    return 1;
}

void WorldObject::Update(V3DOBJECT* object, V3DCAMERA* view) {
    (void)view;
    // A Flash screen whose movie reports its end hands it to the application; once the movie runs again, the
    // object's state is applied to it again.
    const FlashLinks& flash = FlashLink();
    if (flash.objectHasMovie && flash.objectHasMovie(object)) {
        if (flash.movieEnded && flash.movieEnded(object)) {
            movieEndedPending = 1;
            if (flash.handleMovieEnded)
                flash.handleMovieEnded(object);
        } else if (movieEndedPending) {
            SetState(stateValue, true);
            movieEndedPending = 0;
        }
    }
    // A video screen plays within 600 units and pauses beyond. (Media lists have no player here yet.)
    if (void* video = FirstVideo(object)) {
        const V3DVIDEOCONTROL& control = V3D_VideoControl();
        void (*step)(void*) = viewDistanceSq < 360000.0f ? control.play : control.pause;
        if (step)
            step(video);
    }
    // The scene poses only objects that do not draw themselves: this one is posed here, where it stands, for its
    // drawing and the screen pick.
    V3D_PoseSceneObject(object);
}

void WorldObject::Draw(V3DOBJECT* object, V3DCAMERA* view) {
    V3DINSTANCE* instance = V3D_GetObjectInstance(object);
    if (!instance)
        return;
    // The shared "textarea" material shows this object's text while it draws.
    V3DTEXTURE* shared = textMaterial ? textMaterial->texture : nullptr;
    if (textMaterial && textSurface)
        textMaterial->texture = textSurface;
    // The placement editor's marks: a snap candidate, a selected object, any player-placed object.
    const bool tinted = IsEditorSelected() || IsEditorHighlighted() || IsPlayerPlaced();
    if (IsEditorSelected())
        V3D_SetAddColor(50, 50, 250);
    else if (IsEditorHighlighted())
        V3D_SetAddColor(50, 50, 50);
    else if (IsPlayerPlaced())
        V3D_SetAddColor(60, 20, 20);
    V3D_BeginModelDraw();
    V3D_DrawModelInstance(instance, view);
    V3D_EndModelDraw();
    if (tinted)
        V3D_SetAddColor(0, 0, 0);
    if (textMaterial)
        textMaterial->texture = shared;
}
