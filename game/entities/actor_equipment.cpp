// Actor model and equipment: the body model of a definition, the material effect, the 32 equipment entries with
// their model references, attachments and drawing, the body selection sets that items leave visible, the weapon
// types of the hands, the item colour tints, and the binding of bolt-on models to the body.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/weapon_type.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "scene/v3d_object.h"

namespace {

constexpr int kLastWornSlot = 20;
constexpr int kBodyArmorSlot = 17;
constexpr int kFirstHolsterSlot = 21, kLastHolsterSlot = 26;
constexpr int kRightHand = 27, kLeftHand = 28;
// Holstered items are not drawn beyond 5000 units.
constexpr float kHolsterDrawDistanceSq = 25000000.0f;
constexpr size_t kNameMax = 63;
constexpr int kSelectionMax = 20;
constexpr uint8_t kSelectionEnd = 255;
// An unnamed entry of a definition's node list.
constexpr const char* kUnnamed = "_@@_";
// A worn item's colour when it names none.
constexpr int kDefaultTintGrey = 160;

// MATSOUND texts of the body armour and their classes.
struct ArmorSoundRow {
    const char* text;
    int armorClass;
};
constexpr ArmorSoundRow kArmorSounds[] = {
    {"cloth", 1}, {"boot", 1},  {"medium", 2},    {"med_armor", 2},
    {"armor", 2}, {"heavy", 3}, {"hvy_armor", 3}, {"batt_armor", 3},
};
// Loudness factor of the armour classes 0-3.
constexpr float kArmorLoudness[4] = {0.25f, 0.5f, 0.75f, 1.0f};

bool ValidSlot(int slot) {
    return slot >= 0 && slot < Actor::kEquipmentSlots;
}

// A name of a definition's node list, "_@@_" for an unnamed entry.
const char* ListName(const std::string& name) {
    return name.empty() ? kUnnamed : name.c_str();
}

bool FirstPersonCamera() {
    return CameraLink().mode && CameraLink().mode() == 0;
}

}  // namespace

int ArmorSoundClass(const char* matSound) {
    if (!matSound)
        return 0;
    for (const ArmorSoundRow& row : kArmorSounds)
        if (strcasecmp(matSound, row.text) == 0)
            return row.armorClass;
    return 0;
}

float ArmorSoundLoudness(int armorClass) {
    return armorClass >= 0 && armorClass < 4 ? kArmorLoudness[armorClass] : kArmorLoudness[0];
}

// ---- Body model --------------------------------------------------------------------------------------------------

void Actor::SetModel(int32_t newModelId) {
    if (newModelId == 0 || newModelId == modelId || !ActorLink().actorModel)
        return;
    const ObjectDef* def = nullptr;
    ObjectModel* record = ActorLink().actorModel(newModelId, &def);
    if (!record || !def)
        return;
    ResetEffects();
    const V3DMODEL* oldBody = model ? model->model : nullptr;
    SetModelRecord(record);
    modelId = newModelId;
    definition = def;
    skeletonName.assign(def->type, strnlen(def->type, sizeof def->type));
    SetUpVehicleParts();
    if (std::strncmp(def->type, animationSetName, sizeof animationSetName) != 0) {
        OnAnimationSetChanged(def->type);
        SetAnimationSetName(def->type, true);
        BuildAnimationTree(ActorLink().findAnimationSet ? ActorLink().findAnimationSet(def->type) : nullptr);
    } else if (animationTree && oldBody != record->model) {
        // The tree's clips pose the model they were made over, which the old record may take with it: the same
        // skeleton is bound again to the new body.
        BuildAnimationTree(animationSet);
    }
    materialSet = def->material;
    // The record's height was set by its load (its "height" property or the box above the base node).
    int32_t orient = 0;
    if (!record->baseNode || !V3D_GetNodePropertyInt(record->baseNode, "orient", &orient))
        orient = 0;
    orientMode = uint8_t(orient);
    if (sceneObject) {
        const uint32_t oldCharacter = physicsCharacter;
        // The new scene object gets a new controller; until it exists no handle may name the old one.
        if (movementCharacter == physicsCharacter)
            movementCharacter = 0;
        physicsCharacter = 0;
        V3DSCENE* scene = V3D_GetObjectScene(sceneObject);
        RemoveFrom3dScene();
        FinishModelSetup(nullptr, scene);
        IPhysicsEngine* engine = IPhysicsEngine::Exists() ? IPhysicsEngine::Instance() : nullptr;
        if (engine && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(oldCharacter))
            engine->RemoveCharacter(oldCharacter);
        if (engine && ragdollInstance)
            engine->RemoveRagdollInstance(ragdollInstance);
        ragdollInstance = 0;
        ragdollDefinition = 0;
    }
    ReloadEquipment();
}

void Actor::SetMaterialFx(uint8_t n) {
    if (sceneObject && V3D_GetObjectInstance(sceneObject) && V3D_GetObjectMatLib(sceneObject)) {
        char setName[16];
        std::snprintf(setName, sizeof setName, "matfx%02d", n);
        V3D_SetObjectMaterialSet(sceneObject, n ? setName : nullptr);
    }
    materialEffect = n;
}

// ---- Equipment entries -------------------------------------------------------------------------------------------

void Actor::CreateEquipment() {
    if (!equipment)
        equipment = new EquipmentEntry[kEquipmentSlots];
}

void Actor::SetEquipment(int slot, const ObjectDef* def, ObjectModel* record) {
    if (!equipment || !ValidSlot(slot))
        return;
    EquipmentEntry& entry = equipment[slot];
    entry.Detach();
    entry.FreeInstance();
    if (def) {
        // The new reference first: the same record given again must not reach the removal queue in between.
        AddModelReference(record);
        entry.Release();
        entry.definition = *def;
        entry.model = record;
    } else {
        const bool animating = entry.animate != 0;
        entry.Release();
        entry.Clear();
        SetWeaponType(slot, nullptr, false);
        if (localPlayer && animating && FirstPersonCamera() && PlayerLink().playWeaponAnim)
            PlayerLink().playWeaponAnim(0);
        if (slot <= kLastWornSlot) {
            ApplyHideFlags(slot, false);
            BuildSelectionSets(slot);
        }
    }
    if (slot == kBodyArmorSlot) {
        if (ArmorSoundState* sound = GetArmorSoundState()) {
            sound->armorClass = def && def->id != 0 ? ArmorSoundClass(def->materialSound) : 0;
            sound->armorFactor = kArmorLoudness[sound->armorClass];
        }
    }
}

void Actor::AttachEquipmentModel(int slot) {
    if (!sceneObject || !equipment || !ValidSlot(slot))
        return;
    EquipmentEntry& entry = equipment[slot];
    // One attachment per entry: a second would draw and bind the item twice.
    if (!entry.attachment)
        entry.Attach(sceneObject);
    ApplyHideFlags(slot, false);
    if (slot <= kLastWornSlot)
        BuildSelectionSets(slot);
    SetWeaponType(slot, entry.definition.type, true);
}

void Actor::DrawEquipment(V3DCAMERA* camera) {
    if (!equipment)
        return;
    const bool far = viewDistanceSq > kHolsterDrawDistanceSq;
    for (int i = 0; i < kEquipmentSlots; ++i) {
        EquipmentEntry& entry = equipment[i];
        if (entry.definition.id == 0 || !entry.model || !entry.instance)
            continue;
        if (far && i >= kFirstHolsterSlot && i <= kLastHolsterSlot)
            continue;
        if (static_cast<V3DINSTANCE*>(entry.instance)->flags & INSTANCE_CUSTOMCOLOR)
            ApplyColorTints(&entry.definition, this, entry.tint);
        V3D_DrawModelInstance(static_cast<V3DINSTANCE*>(entry.instance), camera);
    }
}

// ---- Selection sets ----------------------------------------------------------------------------------------------

void Actor::BuildSelectionSets(int slot) {
    if (!equipment || !ValidSlot(slot))
        return;
    EquipmentEntry& entry = equipment[slot];
    entry.selectionSets[0] = kSelectionEnd;
    const std::vector<std::string>* list =
        ActorLink().selectionList ? ActorLink().selectionList(animationSetName) : nullptr;
    if (!entry.model || !entry.model->model || !list)
        return;
    int count = 0;
    for (const std::string& shown : entry.definition.showNodes) {
        char nodeName[kNameMax + 1];
        std::snprintf(nodeName, sizeof nodeName, "%s", ListName(shown));
        count = AppendSelectionSets(entry, count, V3D_FindNode(nodeName, entry.model->model), *list);
    }
    if (count < kSelectionMax)
        entry.selectionSets[count] = kSelectionEnd;
}

int AppendSelectionSets(EquipmentEntry& entry, int count, V3DNODE* node, const std::vector<std::string>& list) {
    const char* names = nullptr;
    if (!V3D_GetNodeProperty(node, "selset", &names) || !names)
        return count;
    for (const char* at = names; *at && count < kSelectionMax;) {
        while (*at == ' ')
            ++at;
        const size_t length = std::strcspn(at, ",");
        const std::string name(at, std::min(length, kNameMax));
        at += length;
        if (*at == ',')
            ++at;
        for (size_t index = 0; index < list.size(); ++index) {
            // A byte with bit 7 set ends the list: sets beyond 127 cannot be named by an item.
            if (list[index] != name || index >= 0x80)
                continue;
            entry.selectionSets[count++] = uint8_t(index);
            break;
        }
    }
    return count;
}

void Actor::ApplySelectionSets(bool showBody) {
    V3DINSTANCE* instance = sceneObject ? V3D_GetObjectInstance(sceneObject) : nullptr;
    const int sets = V3D_GetInstanceFaceGroupCount(instance);
    if (sets <= 0)
        return;
    // With the body: the sets 0-3 and 17 on; 4-16 are what worn items may show.
    for (int i = 0; i < sets; ++i)
        V3D_SetInstanceFaceGroupActive(instance, i, showBody && (i <= 3 || i >= 17));
    // The worn items' sets (the application keeps no option that turns them off).
    if (!equipment)
        return;
    for (int slot = 0; slot <= kLastWornSlot; ++slot) {
        const EquipmentEntry& entry = equipment[slot];
        if (entry.definition.id == 0)
            continue;
        for (int j = 0; j < kSelectionMax && !(entry.selectionSets[j] & 0x80); ++j)
            V3D_SetInstanceFaceGroupActive(instance, entry.selectionSets[j], 1);
    }
}

// ---- Weapons and tints -------------------------------------------------------------------------------------------

void Actor::SetWeaponType(int slot, const char* typeName, bool readModel) {
    if (slot != kRightHand && slot != kLeftHand)
        return;
    const bool named = typeName && *typeName;
    const WeaponType* type = WeaponTypes::Find(named ? typeName : "barehanded");
    (slot == kRightHand ? rightWeaponType : leftWeaponType) = type;
    if (!equipment)
        return;
    EquipmentEntry& entry = equipment[slot];
    entry.tracerId = 0;
    if (!named || !readModel)
        return;
    entry.animate = 0;
    FindMuzzleNode(&entry);
    if (const char* tracer = FindModelNodeProperty(entry.model, "tracerid", true))
        entry.tracerId = int32_t(std::strtol(tracer, nullptr, 10));
}

void Actor::ApplyColorTints(const ObjectDef* def, Actor* actor, uint32_t tint) {
    if (!def && actor)
        def = actor->definition;
    V3DMATLIB* library = actor && actor->model ? actor->model->materialLibrary : nullptr;
    V3DPALETTE* palette = library ? V3D_MatLib_FindPalette(library, "custom") : nullptr;
    for (int n = 0; n < 3; ++n) {
        const int index = int((tint >> (8 * n)) & 0xff);
        int rgb[3] = {kDefaultTintGrey, kDefaultTintGrey, kDefaultTintGrey};
        if (index != 0 && palette) {
            for (int c = 0; c < 3; ++c)
                rgb[c] = int(palette->colors[index][c] * 255.0f);
        } else if (def && def->colors[n] != 0) {
            // Red in the low byte, blue in the high one.
            for (int c = 0; c < 3; ++c)
                rgb[c] = int((def->colors[n] >> (8 * c)) & 0xff);
        }
        V3D_SetCustomColor(n, rgb[0], rgb[1], rgb[2]);
    }
}

// ---- Bolt-on binding ---------------------------------------------------------------------------------------------

void BindBoltonNodes(V3DINSTANCE* instance, V3DINSTANCE* body, V3DINSTANCE* other, const double* position,
                     const char* property) {
    V3DMODEL* item = instance ? instance->model : nullptr;
    if (!item || !property)
        return;
    const char* skinKey = std::strcmp(property, "headbolt") == 0 ? "headskin" : "skin";
    bool skinned = false;
    const int count = V3D_GetNodeCount(item);
    for (int i = 0; i < count; ++i) {
        V3DNODE* node = V3D_GetNodeAt(item, i);
        const char* target = nullptr;
        if (V3D_GetNodeProperty(node, property, &target) && target) {
            V3DINSTANCENODE* wearer = other ? V3D_FindInstanceNode(target, other) : nullptr;
            if (!wearer)
                wearer = V3D_FindInstanceNode(target, body);
            V3D_AlignNodeToInstanceNode(node, wearer);
        } else if (V3D_GetNodeProperty(node, skinKey, &target)) {
            skinned = true;
        }
    }
    if (skinned && body)
        V3D_BindSkinToInstance(item, body);
    V3D_UpdateSkinnedModelMatrices(item, skinned ? 1 : 0);
    V3D_StoreInstanceTransforms(position, instance);
}

void DrawBoltonModel(ObjectModel* record, V3DMODEL* body, V3DCAMERA* camera) {
    V3DMODEL* item = record ? record->model : nullptr;
    if (!item || !body)
        return;
    bool skinned = false;
    const int count = V3D_GetNodeCount(item);
    for (int i = 0; i < count; ++i) {
        V3DNODE* node = V3D_GetNodeAt(item, i);
        const char* target = nullptr;
        if (V3D_GetNodeProperty(node, "bolton", &target) && target)
            V3D_AlignNodeToNode(V3D_FindNode(target, body), node);
        if (V3D_GetNodeProperty(node, "skin", &target))
            skinned = true;
    }
    if (skinned)
        V3D_BindSkinToInstance(item, body);
    V3D_UpdateSkinnedModelMatrices(item, skinned ? 1 : 0);
    V3D_DrawModel(item, camera, nullptr, 0, skinned ? 1 : 0);
}
