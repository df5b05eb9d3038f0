// Stand-ins for the actor's equipment operations until they land with the actor model and equipment; the merge
// removes this file.
#include "game/entities/actor.h"

void BindBoltonNodes(V3DINSTANCE* instance, V3DINSTANCE* body, V3DINSTANCE* other, const double* transform,
                     const char* property) {
    (void)instance, (void)body, (void)other, (void)transform, (void)property;
}

void Actor::ApplyColorTints(const ObjectDef* def, Actor* actor, uint32_t tint) {
    (void)def, (void)actor, (void)tint;
}
