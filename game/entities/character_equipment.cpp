// Character equipment display: which nodes of the worn models show (hide lists, bolt-on sets, selection sets, the
// first-person view), where the head, hair, collar, face accessories, worn items and weapons are attached each frame,
// and the character's draw pass.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/weapon_type.h"
#include "game/entities/world_commands.h"
#include "models/anim/v3d_face.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"

namespace {

constexpr int kWornSlots = 21;      // 0-20 are worn items
constexpr int kHairCycleSlot = 31;  // its index list holds the local player's hair cycle
constexpr int kHairCycleToggle = 32;
constexpr size_t kListLength = 20;      // selection and hair cycle lists: 20 entries, 255 ends a shorter one
constexpr size_t kNodeNameLength = 63;  // node names are cut here
constexpr float kHolsterRangeSq = 25000000.0f;
constexpr float kAccessoryRangeSq = 2250000.0f;
constexpr float kHairLodRangeSq = 1000000.0f;
constexpr float kHairRangeSq = 25000000.0f;
constexpr int kHairCycleEmote = 440;
constexpr uint32_t kUpdateAppearance = 0x02;
constexpr uint32_t kUpdateBoltonSets = 0x100;

// The slots a worn slot re-applies after its own hide flags: when it is empty and when it is worn (the same slots,
// the coat's in another order), and whether they in turn cascade.
struct HideCascade {
    int8_t slot;
    int8_t whenEmpty[5];  // -1 ends
    int8_t whenWorn[5];
    bool noCascade;
};
constexpr HideCascade kHideCascades[] = {
    {6, {9, 12, 13, -1}, {9, 12, 13, -1}, false},
    {20, {9, 12, 13, 6, 14}, {9, 12, 13, 14, 6}, false},
    {14, {17, -1}, {17, -1}, false},
    {17, {14, -1}, {14, -1}, true},
};

// The hide lists a worn slot collects: the named property of other slots' models. Slot 6 and slot 14 add their own
// "hideself" rules in ApplyHideFlags.
struct HideSource {
    int8_t slot;
    int8_t from[2];
    const char* property;
};
constexpr HideSource kHideSources[] = {
    {9, {20, 6}, "hideglove"},   {12, {20, 6}, "hideglove"}, {13, {6, 20}, "hidebelt"},
    {14, {17, 20}, "hidepants"}, {17, {14, -1}, "hideboot"},
};

// Slots whose nodes a hide list may keep hidden, and the left-side slots whose 'r' node names turn to 'l'.
bool HidesByList(int slot) {
    return slot == 6 || slot == 9 || slot == 12 || slot == 13 || slot == 14 || slot == 17 || slot == 20;
}
bool LeftSide(int slot) {
    return slot == 5 || slot == 10 || slot == 11 || slot == 12 || slot == 18 || slot == 19;
}

// A node name as the slot shows it: cut at 63 characters, a leading 'r' mirrored to 'l' on the left side.
std::string SlotNodeName(const std::string& name, int slot) {
    std::string out = name.substr(0, kNodeNameLength);
    if (LeftSide(slot) && !out.empty() && out[0] == 'r')
        out[0] = 'l';
    return out;
}

// Splits a comma-separated value; empty pieces are dropped (an empty fragment would match every name).
std::vector<std::string> SplitList(const char* text) {
    std::vector<std::string> out;
    if (!text)
        return out;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, ',');
        const size_t length = end ? size_t(end - p) : std::strlen(p);
        if (length)
            out.emplace_back(p, std::min(length, kNodeNameLength));
        if (!end)
            break;
        p = end + 1;
    }
    return out;
}

bool ContainsAny(const std::string& name, const std::vector<std::string>& fragments) {
    for (const std::string& f : fragments)
        if (name.find(f) != std::string::npos)
            return true;
    return false;
}

// Appends to a 255-ended list of at most 20 entries; false once it is full.
bool AppendToList(uint8_t* list, size_t& count, int value) {
    if (count >= kListLength)
        return false;
    list[count++] = uint8_t(value);
    return true;
}
void EndList(uint8_t* list, size_t count) {
    for (size_t i = count; i < kListLength; ++i)
        list[i] = 255;
}

const char* NodeProperty(V3DNODE* node, const char* key) {
    const char* value = nullptr;
    return node && V3D_GetNodeProperty(node, key, &value) ? value : nullptr;
}

int ConfigInt(const char* key) {
    const char* value = EntityShell().configValue ? EntityShell().configValue(key) : nullptr;
    return value ? std::atoi(value) : 0;
}

bool ActorLodOn() {
    return !EntityShell().actorLodEnabled || EntityShell().actorLodEnabled();
}

int CameraMode() {
    return CameraLink().mode ? CameraLink().mode() : 1;
}

V3DINSTANCE* Instance(const EquipmentEntry& entry) {
    return static_cast<V3DINSTANCE*>(entry.instance);
}

void AttachAt(V3DINSTANCE* instance, V3DINSTANCE* body, V3DINSTANCE* other, const double* at, const char* property) {
    if (instance && body)
        BindBoltonNodes(instance, body, other, at, property);
}

// The head model is shared: once a character's head is bolted on with its face's bones, the nodes the face moved
// follow their parents again for the next character.
void ReleaseFaceNodes(V3DFACEINSTANCE* face) {
    if (!face)
        return;
    for (int b = 0; b < face->actor->boneCount; ++b)
        if (face->boneNodes[b])
            V3D_SetNodeMatrix(face->boneNodes[b], nullptr);
}

}  // namespace

// The weapon slots' bolt-on number (255: not placed). Holsters use the weapon type's right or left number, replaced
// by a hand's override while the draw or holster animation moves that slot; the hands use their overrides while a
// weapon stance runs, else 0 (right) and 4 (left).
int WeaponBoltonNumber(int slot, const WeaponType& type, int stanceSlot, int rightOverride, int leftOverride) {
    if (slot == 27)
        return stanceSlot && rightOverride != 255 && rightOverride != 0 ? rightOverride : 0;
    if (slot == 28)
        return stanceSlot == 26 || (stanceSlot == 24 && leftOverride != 255) ? leftOverride : 4;
    int number = 255;
    switch (slot) {
        case 21:
        case 23:
        case 25:
            number = type.boltOnRight;
            break;
        case 24:
            number = type.IsGrenade() ? type.boltOnRight : type.boltOnLeft;
            break;
        case 22:
        case 26:
            number = type.boltOnLeft;
            break;
        default:
            return 255;
    }
    if (slot == stanceSlot) {
        if (rightOverride != 255)
            number = rightOverride;
        else if (leftOverride != 255)
            number = leftOverride;
    }
    return number;
}

// The worn slot that carries a weapon off its bolt-on number (-1: the body): the coat for two-handed weapons, the
// left or right leg for pistols, the belt for grenades and one-handed melee weapons.
int WeaponHolderSlot(const WeaponType& type, int number) {
    if (number == 0 || number == 4)
        return -1;
    if (type.IsTwoHanded())
        return 20;
    if (type.IsPistol())
        return number == type.boltOnLeft ? 18 : 15;
    if (type.IsGrenade() || type.IsMelee1())
        return 13;
    return -1;
}

// ---- Hide flags and selection sets
// -----------------------------------------------------------------------------------

bool Character::IsFirstPersonView() const {
    return localPlayer && CameraMode() == 0 && IsAlive();
}

bool Character::IsFirstPersonVisibleSlot(int slot) const {
    if (slot == 6 || slot == 20) {
        const bool mounted = stance == STANCE_RIDINGHORSE || stance == STANCE_DRIVING;
        const float cameraPitch = CameraLink().pitch ? CameraLink().pitch() : 0;
        return !(mounted && cameraPitch > 300);
    }
    return slot == 8 || slot == 9 || slot == 11 || slot == 12;
}

void Character::ApplyHideFlags(int slot, bool noCascade) {
    if (!equipment || slot < 0 || slot >= kEquipmentSlots)
        return;
    EquipmentEntry& entry = equipment[slot];
    const HideCascade* cascade = nullptr;
    for (const HideCascade& c : kHideCascades)
        if (c.slot == slot)
            cascade = &c;
    auto reapply = [&](const int8_t* slots) {
        if (noCascade || !cascade)
            return;
        for (int i = 0; i < 5 && slots[i] >= 0; ++i)
            ApplyHideFlags(slots[i], cascade->noCascade);
    };

    if (!entry.definition.id || !entry.model) {
        if (noCascade)
            return;
        if (slot == 0) {
            if (headInst)
                V3D_ShowAllInstanceNodes(headInst);
            if (headLodInst)
                V3D_ShowAllInstanceNodes(headLodInst);
        }
        if (cascade)
            reapply(cascade->whenEmpty);
        return;
    }

    V3DINSTANCE* instance = Instance(entry);
    if (instance)
        V3D_HideAllInstanceNodes(instance);
    // The hide list: each source value followed by a comma.
    std::string hideList;
    auto collect = [&](int from, const char* property) {
        if (from < 0 || !equipment[from].definition.id)
            return;
        if (const char* value = FindModelNodeProperty(equipment[from].model, property, true))
            hideList.append(value).append(",");
    };
    if (slot == 6) {
        if (equipment[20].definition.id) {
            collect(20, "hideshirt");
            collect(20, "hidesleeve");
        } else {
            collect(6, "hideself");
        }
    }
    for (const HideSource& source : kHideSources)
        if (source.slot == slot)
            for (int8_t from : source.from)
                collect(from, source.property);
    if (slot == 14) {
        // The trousers' own nodes may hide others, unless they are hidden themselves.
        for (const std::string& name : entry.definition.showNodes) {
            if (ContainsAny(name, SplitList(hideList.c_str())))
                continue;
            if (const char* value = NodeProperty(V3D_FindNode(name.c_str(), entry.model->model), "hideself"))
                hideList.append(value).append(",");
        }
    }
    if ((slot == 6 || slot == 20) && IsFirstPersonView())
        collect(slot, "hidefp");
    const std::vector<std::string> fragments = SplitList(hideList.c_str());

    const bool alternative = slot < 32 && (boltonSetMask & (1u << slot));
    if (instance) {
        for (const std::string& listed : entry.definition.showNodes) {
            const std::string name = listed.substr(0, kNodeNameLength);
            const char* swap =
                alternative ? NodeProperty(V3D_FindNode(name.c_str(), entry.model->model), "boltonset") : nullptr;
            if (swap) {
                V3D_ShowInstanceNodeByName(std::string(swap).substr(0, kNodeNameLength).c_str(), instance);
                continue;
            }
            if (HidesByList(slot) && ContainsAny(name, fragments))
                continue;
            V3D_ShowInstanceNodeByName(SlotNodeName(name, slot).c_str(), instance);
        }
        // Other characters' weapons show their low-detail node.
        if (slot >= 21 && slot <= 28 && !localPlayer && ActorLodOn() &&
            V3D_FindNode("weapon_lod1", entry.model->model)) {
            V3D_ShowInstanceNodeByName("weapon_lod1", instance);
            V3D_HideInstanceNodeByName("weapon", instance);
        }
        if (slot == 20) {
            V3D_ShowInstanceNodeByName("holster_lback", instance);
            V3D_ShowInstanceNodeByName("holster_rback", instance);
        }
    }
    if (slot == 0) {
        // A head item with "head" covers the whole head.
        const bool hideHead = FindModelNodeProperty(entry.model, "head", true) != nullptr;
        for (V3DINSTANCE* head : {headInst, headLodInst}) {
            if (!head)
                continue;
            if (hideHead)
                V3D_HideAllInstanceNodes(head);
            else
                V3D_ShowAllInstanceNodes(head);
        }
    }
    if (cascade)
        reapply(cascade->whenWorn);
}

void Character::BuildSelectionSets(int slot) {
    if (!equipment || slot < 0 || slot >= kEquipmentSlots)
        return;
    EquipmentEntry& entry = equipment[slot];
    size_t count = 0;
    EndList(entry.selectionSets, count);
    if (slot < 4 || slot >= kWornSlots || !entry.model || !entry.model->model)
        return;
    const char* category = entry.definition.category;
    if (std::strcmp(category, "armor") != 0 && std::strcmp(category, "clothes") != 0)
        return;
    const std::vector<std::string>* list =
        ActorLink().selectionList ? ActorLink().selectionList(animationSetName) : nullptr;
    if (!list)
        return;
    const bool alternative = boltonSetMask & (1u << slot);
    int sets = 0;
    for (const std::string& listed : entry.definition.showNodes) {
        std::string name = listed.substr(0, kNodeNameLength);
        const char* swap =
            alternative ? NodeProperty(V3D_FindNode(name.c_str(), entry.model->model), "boltonset") : nullptr;
        name = swap ? std::string(swap).substr(0, kNodeNameLength) : SlotNodeName(name, slot);
        sets = AppendSelectionSets(entry, sets, V3D_FindNode(name.c_str(), entry.model->model), *list);
    }
    EndList(entry.selectionSets, size_t(sets));  // a full list of 20 has no end marker
}

void Character::SetHideFlags(uint32_t mask) {
    const uint32_t changed = boltonSetMask ^ mask;
    boltonSetMask = mask;
    for (int slot = 0; slot < kWornSlots; ++slot) {
        if (!(changed & (1u << slot)))
            continue;
        ApplyHideFlags(slot, false);
        BuildSelectionSets(slot);
    }
}

void Character::RefreshEquipmentSlot(int slot) {
    if (slot < 0 || slot >= kWornSlots)
        return;
    ApplyHideFlags(slot, false);
    BuildSelectionSets(slot);
}

void Character::ToggleBoltonSet(int slot) {
    if (!equipment || slot < 0)
        return;
    if (slot < kEquipmentSlots) {
        if (!FindModelNodeProperty(equipment[slot].model, "boltonset", false))
            return;
        boltonSetMask ^= 1u << slot;
        ApplyHideFlags(slot, false);
        BuildSelectionSets(slot);
        if (ActorLink().sendCharUpdate)
            ActorLink().sendCharUpdate(kUpdateBoltonSets, boltonSetMask, nullptr);
        return;
    }
    if (slot != kHairCycleToggle)
        return;
    // The next style of the cycle after the current one; the first after the last or when the style is not listed.
    const uint8_t* cycle = equipment[kHairCycleSlot].selectionSets;
    size_t length = 0;
    while (length < kListLength && cycle[length] != 255)
        ++length;
    if (length == 0)
        return;
    const uint8_t style = uint8_t(hair & 0xFF);
    size_t next = 0;
    for (size_t i = 0; i < length; ++i)
        if (cycle[i] == style) {
            next = i + 1 < length ? i + 1 : 0;
            break;
        }
    hair = uint16_t((hair & 0xFF00) | cycle[next]);
    uint8_t appearance[kCharAppearanceSize] = {};
    PackAppearance(appearance, *this);
    if (ActorLink().sendCharUpdate)
        ActorLink().sendCharUpdate(kUpdateAppearance, 0, appearance);
    if (localPlayer)
        PlayEmote(this, kHairCycleEmote, true, true, false);
}

void Character::LoadHairCycleList() {
    // The list lives in the last equipment entry: a player whose appearance comes before its equipment gets it now.
    CreateEquipment();
    if (!equipment)
        return;
    uint8_t* list = equipment[kHairCycleSlot].selectionSets;
    size_t count = 0;
    for (const std::string& style : SplitList(FindModelNodeProperty(hairModel, "boltonset", true)))
        if (!AppendToList(list, count, std::atoi(style.c_str()) & 0xFF))
            return;
    EndList(list, count);
}

// ---- Reload
// ----------------------------------------------------------------------------------------------------------

void Character::ReloadEquipment() {
    if (equipment) {
        for (int slot = 0; slot < kWornSlots; ++slot) {
            EquipmentEntry& entry = equipment[slot];
            entry.Detach();
            if (entry.definition.id && ResourceLink().addBolton)
                ResourceLink().addBolton(this, slot, entry.definition.id);
            else if (!entry.definition.id)
                SetEquipment(slot, nullptr, nullptr);
        }
    }
    // The hair's binding would outlive its scene object: untie it before it is let go, and tie it again to the
    // scene object the character has now.
    ReleaseHairEffects();
    BindHairEffects();
    headTextureDirty = 1;
    bodyTextureDirty = 1;
    OnEquipmentReloaded();
}

// ---- Per-frame placement -----------------------------------------------------------------------------------------

bool Character::UseDistantHead() {
    if (!ActorLodOn() || localPlayer || !headLodInst || head >= 200 || head == 100)
        return false;
    GameWorld* world = TheGameWorld();
    if (!world)
        return false;
    if (Actor* target = GetLookTarget()) {
        const double dx = target->Pos.x - Pos.x, dy = target->Pos.y - Pos.y, dz = target->Pos.z - Pos.z;
        if (dx * dx + dy * dy + dz * dz < 6250000.0)
            return false;
    }
    return viewDistanceSq > 100000.0f;
}

int Character::PlaceEquipment(bool firstPerson, V3DCAMERA* camera, float dt, V3DINSTANCE* headInstance) {
    int hairMode = 1;
    if (!equipment || !sceneObject)
        return hairMode;
    V3DINSTANCE* body = sceneObject->instance;
    double at[3] = {sceneObject->position[0], sceneObject->position[1], sceneObject->position[2]};
    if (firstPerson && camera)
        std::memcpy(at, camera->posD, sizeof at);

    for (int slot = 0; slot < kWornSlots; ++slot) {
        EquipmentEntry& entry = equipment[slot];
        if (!entry.definition.id || !entry.model || (firstPerson && !IsFirstPersonVisibleSlot(slot)))
            continue;
        if (!entry.attachment)
            AttachEquipmentModel(slot);
        V3DINSTANCE* instance = Instance(entry);
        if (slot == 0)
            hairMode = 2;
        if (slot == 0 || (slot == 6 && hairMode != 0)) {
            const char* value = FindModelNodeProperty(entry.model, "hair", true);
            if (value && std::strcmp(value, "none") == 0)
                hairMode = 0;
            else if (value && std::strcmp(value, "full") == 0)
                hairMode = 1;
        }
        if (slot > 3) {
            AttachAt(instance, body, nullptr, at, "bolton");
            continue;
        }
        if (slot == 0 && hairInst && FindModelNodeProperty(entry.model, "hairbolt", true)) {
            hairMode = -1;  // hung on the hair once the hair is placed
            continue;
        }
        if (headInstance && FindModelNodeProperty(entry.model, "headbolt", true))
            AttachAt(instance, headInstance, nullptr, at, "headbolt");
        else
            AttachAt(instance, body, nullptr, at, "bolton");
    }

    // The slot the running draw (pending draw) or holster animation (the holster the weapon goes to) moves; 0 none.
    const uint32_t moving = pendingReactionA != 255 ? pendingReactionA : pendingReactionB;
    const int stanceSlot = moving >= 21 && moving <= 28 ? int(moving) : 0;
    const bool ownerNotes = EquipmentNotesAsOwner();
    for (int slot = 21; slot <= 28; ++slot) {
        EquipmentEntry& entry = equipment[slot];
        if (!entry.definition.id || !entry.model)
            continue;
        const bool holster = slot <= 26;
        if (holster && (firstPerson || viewDistanceSq > kHolsterRangeSq))
            continue;
        if (!entry.attachment) {
            AttachEquipmentModel(slot);
            if (!holster && localPlayer && firstPerson && PlayerLink().playWeaponAnim)
                PlayerLink().playWeaponAnim(0);
        }
        // The weapon's own firing or reload movement and the effects its notes start.
        AdvanceEquipmentAnimation(&entry, camera, dt, sceneObject, ownerNotes);
        FireEquipmentNotes(ownerNotes, &entry, camera, sceneObject, false);
        const WeaponType* type = WeaponTypes::Find(entry.definition.type);
        const int number = WeaponBoltonNumber(slot, *type, stanceSlot, rightHandOverride, leftHandOverride);
        if (number == 255)
            continue;
        char property[16];
        if (number == 0)
            std::snprintf(property, sizeof property, "bolton");
        else
            std::snprintf(property, sizeof property, "bolton%d", number);
        const int holderSlot = WeaponHolderSlot(*type, number);
        V3DINSTANCE* holder =
            holderSlot >= 0 && equipment[holderSlot].model ? Instance(equipment[holderSlot]) : nullptr;
        AttachAt(Instance(entry), body, holder, at, property);
    }
    return hairMode;
}

void Character::PreDraw(V3DSCENE* scene, int pass, float dt) {
    (void)scene, (void)pass;
    if (!sceneObject)
        return;
    V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    drawPassFlag = 1;
    if (!localPlayer)
        ExtractRootMotion();

    const bool firstPerson = IsFirstPersonView();
    const int mode = CameraMode();
    const bool mountedView = localPlayer && (stance == STANCE_RIDINGHORSE || stance == STANCE_DRIVING) &&
                             (mode == 0 || mode == 7 || mode == 8);
    if (equipment)
        ApplySelectionSets(firstPerson || mountedView);
    if (firstPerson)
        UpdateFirstPersonView(dt);

    V3DINSTANCE* body = sceneObject->instance;
    const double* at = sceneObject->position;
    const bool distant = UseDistantHead();
    V3DINSTANCE* headNow = distant ? headLodInst : headInst;
    const bool placeHead = headInst && (inView || localPlayer) && !firstPerson && headModel;
    // The face follows its look target; it is animated on the near head of the living, elsewhere its speech is only
    // kept up (and stopped when dead).
    const bool animateFace = placeHead && !distant && IsAlive();
    if (placeHead && camera)
        UpdateFace(camera->posD, animateFace, dt);
    if (!animateFace && (voiceChannel || faceControls.speechSound || faceControls.programSound))
        StopVoice(placeHead && !IsAlive());
    if (placeHead) {
        AttachAt(headNow, body, nullptr, at, "bolton");
        if (animateFace)
            ReleaseFaceNodes(faceControls.face);
        if (viewDistanceSq <= kAccessoryRangeSq && faceAccessories) {
            for (int i = 0; i < (distant ? 1 : kFaceAccessoryCount); ++i) {
                FaceAccessory& accessory = faceAccessories[i];
                if (accessory.instance)
                    AttachAt(accessory.instance, headNow, nullptr, at, "headbolt");
                else if (accessory.model)
                    BuildAccessoryInstance(i);
            }
        }
    }

    int hairMode = 1;
    if (equipment) {
        hairMode = PlaceEquipment(firstPerson, camera, dt, headNow);
        if (kind == kEntityCharacter || kind == kEntityVehicle)
            RequestDefaultClothes();
    }

    if (hairInst) {
        V3D_HideAllInstanceNodes(hairInst);
        if (!firstPerson) {
            const bool hung = hairMode == -1 && equipment;
            if (hung)
                hairMode = 1;
            const char* node = hairMode == 1 ? "full" : hairMode == 2 ? "half" : nullptr;
            char farNode[16];
            if (node && hairMode == 1 && ActorLodOn() && viewDistanceSq > kHairLodRangeSq) {
                std::snprintf(farNode, sizeof farNode, "%s_lod", node);
                if (hairModel && V3D_FindNode(farNode, hairModel->model))
                    node = farNode;
            }
            if (ActorLodOn() && viewDistanceSq > kHairRangeSq)
                node = nullptr;
            if (node)
                V3D_ShowInstanceNodeByName(node, hairInst);
            AttachAt(hairInst, headNow, nullptr, at, "headbolt");
            if (hung)
                AttachAt(Instance(equipment[0]), hairInst, nullptr, at, "hairbolt");
        }
    }

    if (!firstPerson && collarModel) {
        if (!collarInst)
            collarInst = NewPartInstance(collarModel, kPartCounterCollars);
        AttachAt(collarInst, body, nullptr, at, "bolton");
    }
    UpdateVehicleSounds(dt);
}

void Character::RequestDefaultClothes() {
    static constexpr struct {
        int slot;
        const char* key;
        uint8_t bit;
    } kDefaults[] = {{6, "DefaultShirtID", 1}, {14, "DefaultPantsID", 2}};
    for (const auto& d : kDefaults) {
        if (equipment[d.slot].definition.id) {
            defaultClothesRequested &= uint8_t(~d.bit);
            continue;
        }
        // The loader answers later: one request until the slot is seen worn, not one every frame.
        if (defaultClothesRequested & d.bit)
            continue;
        const int id = ConfigInt(d.key);
        if (id > 0 && SetBolton(d.slot, id))
            defaultClothesRequested |= d.bit;
    }
}

// ---- Drawing -------------------------------------------------------------------------------------------------------

void Character::Draw(void* renderItem, V3DCAMERA* camera, float dt) {
    (void)renderItem, (void)dt;
    if (!sceneObject || !sceneObject->instance)
        return;
    const bool firstPerson = IsFirstPersonView();
    V3D_BeginModelDraw();
    const PaintedTextureSwap body = SwapInBodyTexture();
    V3D_DrawModelInstance(sceneObject->instance, camera);
    RestorePaintedTexture(body);
    if (headInst) {
        if (!firstPerson)
            DrawHead(camera);
        DrawEquipment(camera);
        if (!firstPerson) {
            if (hairInst) {
                V3D_DrawModelInstance(hairInst, camera);
                if (localPlayer)
                    V3D_PickDrawnModel(sceneObject->scene, hairInst, kHairCycleToggle, 0, 0);
            }
            if (collarInst)
                V3D_DrawModelInstance(collarInst, camera);
        }
    }
    V3D_EndModelDraw();
}

void Character::DrawHead(V3DCAMERA* camera) {
    V3DINSTANCE* head = UseDistantHead() ? headLodInst : headInst;
    if (!head)
        return;
    // The painted face, and on aged player faces the age's normal map as the second texture, while it is drawn. The
    // distant head shares the near head's "head" material.
    const PaintedTextureSwap face = SwapInHeadTexture();
    V3DMATERIAL* material =
        headModel && headModel->materialLibrary ? V3D_MatLib_FindMaterial(headModel->materialLibrary, "head") : nullptr;
    if (material && material->active)
        material = material->active;
    V3DTEXTURE* ageMap = nullptr;
    if (material && headParams.age >= 1 && headParams.age <= 4 && ResourceLink().ageNormalMap)
        ageMap = ResourceLink().ageNormalMap(animationSetName, headParams.age);
    V3DTEXTURE* saved = material ? material->texture2 : nullptr;
    if (ageMap)
        material->texture2 = ageMap;
    // The distant head is a model of its own: its "head" material wears the near head's picture (the painted one
    // when there is one) while it is drawn.
    PaintedTextureSwap borrowed;
    if (head == headLodInst && material && material->texture && headLodModel && headLodModel->materialLibrary) {
        V3DMATERIAL* far = V3D_MatLib_FindMaterial(headLodModel->materialLibrary, "head");
        if (far && far->active)
            far = far->active;
        if (far && far != material) {
            borrowed.slot = &far->texture;
            borrowed.saved = far->texture;
            far->texture = material->texture;
        }
    }
    V3D_DrawModelInstance(head, camera);
    RestorePaintedTexture(borrowed);
    if (ageMap)
        material->texture2 = saved;
    RestorePaintedTexture(face);
    if (viewDistanceSq > kAccessoryRangeSq || !faceAccessories)
        return;
    for (int i = 0; i < (head == headLodInst ? 1 : kFaceAccessoryCount); ++i)
        if (faceAccessories[i].instance)
            V3D_DrawModelInstance(faceAccessories[i].instance, camera);
}

void Character::DrawEquipment(V3DCAMERA* camera) {
    if (!equipment)
        return;
    const bool firstPerson = IsFirstPersonView();
    if (firstPerson && stance == STANCE_CLIMB)
        return;
    const bool tinted = tint[0] != 0 || tint[1] != 0 || tint[2] != 0;
    for (int slot = 0; slot <= 28; ++slot) {
        EquipmentEntry& entry = equipment[slot];
        V3DINSTANCE* instance = Instance(entry);
        if (!entry.definition.id || !entry.model || !instance)
            continue;
        if (firstPerson && slot < kWornSlots && !IsFirstPersonVisibleSlot(slot))
            continue;
        if (slot >= 21 && slot <= 26 && (firstPerson || viewDistanceSq > kHolsterRangeSq))
            continue;
        if (instance->flags & INSTANCE_CUSTOMCOLOR)
            ApplyColorTints(&entry.definition, this, entry.tint);
        const bool slotTinted = tinted && slot < kWornSlots;
        if (slotTinted)
            V3D_SetTintColor(int(tint[0]), int(tint[1]), int(tint[2]));
        V3D_DrawModelInstance(instance, camera);
        if (slotTinted)
            V3D_SetTintColor(0, 0, 0);
        if (localPlayer && sceneObject)
            V3D_PickDrawnModel(sceneObject->scene, instance, slot, 0, 0);
    }
}
