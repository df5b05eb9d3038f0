// Do-nothing stand-ins for operations another part of the actor work defines; removed when that work is merged.
#include "game/entities/actor.h"

void DrawBoltonModel(ObjectModel* record, V3DMODEL* body, V3DCAMERA* camera) {
    (void)record, (void)body, (void)camera;
}

void Actor::ApplyColorTints(const ObjectDef* def, Actor* actor, uint32_t tint) {
    (void)def, (void)actor, (void)tint;
}
