// Equipment displays (world objects of kind 6): a stand that shows one item model from the asset cache, the item
// bound to the stand's nodes like a worn bolt-on, the stand posed for the item's category.
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_object.h"
#include "models/anim/v3d_anim.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/matlib_update.h"
#include "render/shaders/v3d_shader.h"
#include "scene/v3d_object.h"

bool WorldObject::BuildDisplay() {
    FreeDisplay();
    const ObjectDef* def = nullptr;
    ObjectModel* item = ResourceLink().itemModel ? ResourceLink().itemModel(modelId, &def) : nullptr;
    if (!item || !item->model || !def) {
        LogPrintf(5, "No item model %d for the display", int(modelId));
        return false;
    }
    AddModelReference(item);
    displayItem = item;
    // The stand shows all of itself; the item only the nodes its definition names.
    V3D_ShowAllInstanceNodes(V3D_GetObjectInstance(sceneObject));
    if (def->material[0])
        V3D_MatLib_SelectMaterialSet(item->materialLibrary, def->material);
    displayInstance = V3D_CreateModelInstance(item->model);
    if (!def->showNodes.empty() && displayInstance) {
        V3D_HideAllInstanceNodes(displayInstance);
        for (const std::string& node : def->showNodes)
            V3D_ShowInstanceNodeByName(node.empty() ? "_@@_" : node.c_str(), displayInstance);
    }
    const bool hasParts = !def->showNodes.empty();
    displayCategory =
        DisplayCategory(hasParts ? def->showNodes.front().c_str() : "", def->category, def->type, def->model, hasParts);
    return displayInstance != nullptr;
}

void WorldObject::UpdateDisplay(V3DOBJECT* object) {
    // The stand's pose of the category: frame category - 1 of its animation (the last frame when it has fewer).
    if (model && model->animation) {
        const int frames = V3D_GetAnimFrameCount(model->animation);
        if (frames > 0) {
            const int frame = displayCategory - 1 < frames ? displayCategory - 1 : frames - 1;
            V3D_AnimateModel(model->model, model->animation, float(frame), 0, frames - 1);
        }
    }
    V3D_QueueObjectUpdate(object);
    V3D_PoseSceneObject(object);
    const char* property = FindModelNodeProperty(model, "headbolt", false) ? "headbolt" : "bolton";
    BindBoltonNodes(displayInstance, V3D_GetObjectInstance(object), nullptr, object->position, property);
}

void WorldObject::DrawDisplay(V3DOBJECT* object, V3DCAMERA* view) {
    if (!view)
        return;
    V3D_BeginModelDraw();
    V3D_DrawModelInstance(V3D_GetObjectInstance(object), view);
    V3D_DrawModelInstance(displayInstance, view);
    V3D_EndModelDraw();
}

void WorldObject::FreeDisplay() {
    if (displayInstance)
        V3D_FreeModelInstance(displayInstance);
    displayInstance = nullptr;
    if (displayItem && DropModelReference(displayItem) && ResourceLink().queueBoltonForRemoval)
        ResourceLink().queueBoltonForRemoval(displayItem);
    displayItem = nullptr;
}
