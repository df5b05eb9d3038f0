// PENDING (issue 93, part A): stand-ins for the equipment entry's life cycle, which the equipment animation code
// owns (issue 93, part D). Deleted when that lands; they do the least the model and equipment code needs to run.
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "models/v3d_instance.h"
#include "render/matlib_update.h"
#include "scene/v3d_object.h"

void EquipmentEntry::Clear() {
    *this = EquipmentEntry{};
}

void EquipmentEntry::CreateInstance() {
    if (!model || !model->model)
        return;
    if (definition.material[0])
        V3D_MatLib_SelectMaterialSet(model->materialLibrary, definition.material);
    instance = V3D_CreateModelInstance(model->model);
}

void EquipmentEntry::Attach(V3DOBJECT* sceneObject) {
    if (!model || !sceneObject)
        return;
    if (!instance)
        CreateInstance();
    if (instance)
        attachment = V3D_AddObjectHookRecord(sceneObject, intptr_t(instance), intptr_t(model->materialLibrary));
}

void EquipmentEntry::Detach() {
    if (attachment)
        V3D_RemoveObjectHookRecord(static_cast<V3DHOOKRECORD*>(attachment));
    attachment = nullptr;
}

void EquipmentEntry::FreeInstance() {
    if (instance)
        V3D_FreeModelInstance(static_cast<V3DINSTANCE*>(instance));
    instance = nullptr;
}

void EquipmentEntry::Release() {
    FreeInstance();
    if (model && DropModelReference(model) && ResourceLink().queueBoltonForRemoval)
        ResourceLink().queueBoltonForRemoval(model);
    model = nullptr;
}
