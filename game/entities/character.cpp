// Character: construction and teardown, the appearance record, the skin tint, part-model selection, part instances
// and the actor operations a character replaces.
#include "game/entities/character.h"

#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "game/entities/animation_controller.h"
#include "game/entities/animation_set.h"
#include "game/entities/entity_links.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "scene/v3d_object.h"

namespace {

// Bolt-on kinds of the part loader.
enum : int { kPartHead = 0, kPartHair = 1, kPartCollar = 2, kPartFacialHair = 3, kPartFacePiece = 4 };

// Player-character UIDs have a high part below this.
constexpr uint32_t kFirstNonPlayerHigh = 0xA0000000u;

// The loader link is optional; without it the part counts as not found, and the selection methods
// below handle null as their normal "no such part" case.
ObjectModel* LoadPart(int number, int kind, const char* skeleton, VFDIR* source) {
    const ResourceLinks& r = ResourceLink();
    return r.loadCharacterPart ? r.loadCharacterPart(number, kind, skeleton, source) : nullptr;
}

ObjectModel* FindPart(const char* skeleton, const char* part) {
    const ResourceLinks& r = ResourceLink();
    return r.findCharacterPart ? r.findCharacterPart(skeleton, part) : nullptr;
}

// A negative counter marks an instance that is not counted, such as the distant head's, and a
// missing link is skipped, so callers need to check neither.
void CountPart(int counter, int delta) {
    if (counter >= 0 && ResourceLink().countPartInstance)
        ResourceLink().countPartInstance(counter, delta);
}

// The set is chosen in the model's material library, which characters using the same model share.
// That is why the builders below select their set before they create an instance, instead of
// relying on an earlier selection.
void SelectSet(ObjectModel* model, const char* set) {
    if (model && model->materialLibrary) {
        V3D_MatLib_SelectMaterialSet(model->materialLibrary, nullptr);
        V3D_MatLib_SelectMaterialSet(model->materialLibrary, set);
    }
}

}  // namespace

Character::Character(const UID& id) : Actor(id, kEntityCharacter, true) {}

// The driven vehicle is found through mount, so physics must be handed back before mount is
// cleared at the end. The hair's hook record goes before hairInst, whose pointer it was made with,
// and the instances go before the references on their models. headLodModel and the accessory
// models are not released because the character holds no reference on them.
Character::~Character() {
    // A driver gets its own physics character back before anything else goes.
    if (GetDrivenVehicle() && PlayerLink().restoreRiderPhysics)
        PlayerLink().restoreRiderPhysics(this);
    ReleaseHairEffects();
    FreePartInstance(headInst, kPartCounterHeads);
    FreePartInstance(headLodInst, -1);
    FreePartInstance(hairInst, kPartCounterHair);
    FreePartInstance(collarInst, kPartCounterCollars);
    if (faceAccessories)
        for (int i = 0; i < kFaceAccessoryCount; ++i)
            FreePartInstance(faceAccessories[i].instance, kPartCounterAccessories);
    faceAccessories.reset();
    ReleasePart(collarModel);
    ReleasePart(headModel);
    ReleasePart(hairModel);
    ReleasePaintedTextures();
    faceControls.Shutdown();
    mountWatcher = nullptr;
    mount = nullptr;
}

// Takes the pointer by reference and nulls it, so a second call does nothing and the counter drops
// once per instance.
void Character::FreePartInstance(V3DINSTANCE*& instance, int counter) {
    if (!instance)
        return;
    V3D_FreeModelInstance(instance);
    instance = nullptr;
    CountPart(counter, -1);
}

// The counter rises only when an instance was really created. Pass the same counter to
// FreePartInstance later, or the live count drifts.
V3DINSTANCE* Character::NewPartInstance(ObjectModel* model, int counter) {
    V3DINSTANCE* instance = model ? V3D_CreateModelInstance(model->model) : nullptr;
    if (instance)
        CountPart(counter, +1);
    return instance;
}

// The caller's pointer is nulled whether or not this was the last reference, so the same field
// cannot drop its reference twice.
void Character::ReleasePart(ObjectModel*& model) {
    if (!model)
        return;
    if (DropModelReference(model) && ResourceLink().queueBoltonForRemoval)
        ResourceLink().queueBoltonForRemoval(model);
    model = nullptr;
}

// ---- Replaced operations -------------------------------------------------------------------------------------------

void Character::OnRemove() {
    // Only the pointer is cleared. Going through ReleaseHairEffects later with the old value would
    // remove a record that left with the scene object.
    hairEffects = nullptr;
    Actor::OnRemove();
}

// While driving, the call is dropped completely: neither the stored angles nor the scene object
// change.
void Character::SetOrientation(float h, float p, float b) {
    if (GetDrivenVehicle())
        return;
    heading = h;
    pitch = p;
    bank = b;
    // The stored pitch and bank keep their meaning for both kinds; the exchange affects just the
    // arguments given to the scene object.
    if (kind == kEntityCharacter)
        V3D_SetObjectRotation(sceneObject, h, b, p);
    else
        V3D_SetObjectRotation(sceneObject, h, p, b);
}

void Character::SetHeading(float value) {
    if (GetDrivenVehicle())
        return;
    // The qualified call runs this class's version even if a derived class overrides
    // SetOrientation. The stored pitch and bank are passed back in unchanged.
    Character::SetOrientation(value, pitch, bank);
}

// The result points into the equipment table, so it lasts no longer than the table does. It is
// non-null whenever the table exists, even if the slot holds no item.
const ObjectDef* Character::GetBodyArmorDef() {
    return equipment ? &equipment[17].definition : nullptr;
}

void Character::SetScalePercent(int percent) {
    Actor::SetScalePercent(percent);
    if (mount)
        mount->SetScalePercent(percent);
}

void Character::SetTint(int r, int g, int b) {
    tint[0] = float(r);
    tint[1] = float(g);
    tint[2] = float(b);
}

// A mount alone is not enough: the link can be set while the stance change is still to come, and
// until then the character's own clip is the right answer.
V3DCLIP* Character::GetPrimaryClipAnimation() {
    if (mount && IsRidingStance())
        return mount->GetPrimaryClipAnimation();
    return Actor::GetPrimaryClipAnimation();
}

Actor* Character::GetDrivenVehicle() {
    return mount && mount->IsVehicle() ? mount : nullptr;
}

float Character::GetEyeHeight() const {
    switch (stance) {
    case STANCE_STEALTH:
    case STANCE_SITCHAIR:
        return 125;
    case STANCE_PRONE:
        return 35;
    // The height depends on the mount's actorClass: 250 for class 1, 160 for class 2, and 200 for
    // other classes or when no mount is linked.
    case STANCE_RIDINGHORSE:
        if (mount && mount->actorClass == 1)
            return 250;
        if (mount && mount->actorClass == 2)
            return 160;
        return 200;
    case STANCE_SQUAT:
    case STANCE_SIT:
    case STANCE_LOUNGE:
    case STANCE_SLEEP:
    case STANCE_KNOCKBACK:
    case STANCE_LOOTING:
        return 85;
    default:
        return 165;
    }
}

// ---- Appearance record ---------------------------------------------------------------------------------------------

void Character::SetSkinTint(int value) {
    // A tint outside 0..4 falls back to 0 instead of being clamped to the nearest end.
    if (value < 0 || value > 4)
        value = 0;
    const bool same = EntityShell().sameSkinTints && EntityShell().sameSkinTints();
    // Without the shared-tints option, every three skins form a group with five indices of its
    // own. Skin 7 with tint 2 gives (7 / 3) * 5 + 2 + 1 = 13; with the option on, the same tint is
    // stored as 3. The skin must therefore be set before the tint.
    headParams.skinTint = uint8_t(same ? value + 1 : (headParams.skin / 3) * 5 + value + 1);
}

// Reverses SetSkinTint with the current skin and option: index 13 with skin 7 gives 13 - 10 - 1 =
// 2. If the skin has since become 1, the result is 12, which is out of range and reads as 0.
int Character::GetSkinTint() const {
    const bool same = EntityShell().sameSkinTints && EntityShell().sameSkinTints();
    const int value = same ? headParams.skinTint - 1 : headParams.skinTint - (headParams.skin / 3) * 5 - 1;
    // An index that does not belong to the skin (none set, or a skin changed under it) reads as tint 0.
    return value >= 0 && value <= 4 ? value : 0;
}

// The caller must supply all 40 bytes, since the length is not checked. Fields are stored here,
// while models, instances and textures follow in later steps.
void Character::SetAppearance(const uint8_t* a) {
    if (!a)
        return;
    head = a[0];
    hair = uint16_t(a[1] | a[2] << 8);
    eyeNumber = a[3];
    // The low four bits hold the skin and the high four the tint, so 0x27 means skin 7 and tint 2.
    // The skin is stored first because SetSkinTint computes its index from it.
    headParams.skin = a[4] & 0x0F;
    SetSkinTint(a[4] >> 4);
    headParams.age = a[5] >= 5 ? 4 : a[5];
    // Twelve little-endian words fill bytes 12 to 35, from bytes 12 and 13 for layer 0 to bytes 34
    // and 35 for layer 11.
    for (int i = 0; i < 12; ++i)
        headParams.headLayers[i] = uint16_t(a[12 + 2 * i] | a[13 + 2 * i] << 8);
    // The record asks for no hair style while a hair model from before is still selected. Layer 0
    // is then built from the hair colour instead of the record's word: colour 3 gives (35 << 10 |
    // 0x100) + 1 = 0x8D01.
    if (hairModel && (hair & 0xFF) == 0)
        headParams.headLayers[0] = uint16_t((((a[2] + 32) << 10) | 0x100) + 1);
    headTextureDirty = 1;
    if (!faceAccessories)
        faceAccessories = std::make_unique<FaceAccessory[]>(kFaceAccessoryCount);
    for (int i = 0; i < kFaceAccessoryCount; ++i) {
        FaceAccessory& entry = faceAccessories[i];
        // Entry 0 takes the two bytes 6 and 7, because its high byte is a colour. Entries 1 to 4
        // take one byte each, 8 to 11, and are compared by their low byte.
        const uint16_t code = i == 0 ? uint16_t(a[6] | a[7] << 8) : a[7 + i];
        const bool same = i == 0 ? entry.code == code : (entry.code & 0xFF) == code;
        if (same)
            continue;
        entry.code = code;
        // Clearing the model makes a model found later count as changed even if it is the same
        // one. A new colour with the old number thus still frees the old instance, and the next
        // one gets the new material set.
        entry.model = nullptr;  // the next selection loads it again
    }
    boltonSetMask = uint32_t(a[36]) | uint32_t(a[37]) << 8 | uint32_t(a[38]) << 16 | uint32_t(a[39]) << 24;
}

// The inverse of SetAppearance, byte for byte. The tint is written as 0..4 through GetSkinTint,
// not as the stored index, so the receiver can work out the index from its own option.
void Character::PackAppearance(uint8_t* out, const Character& c) {
    out[0] = c.head;
    out[1] = uint8_t(c.hair & 0xFF);
    out[2] = uint8_t(c.hair >> 8);
    out[3] = c.eyeNumber;
    out[4] = uint8_t((c.headParams.skin & 0x0F) | c.GetSkinTint() << 4);
    out[5] = c.headParams.age > 4 ? 4 : c.headParams.age;
    if (c.faceAccessories) {
        out[6] = uint8_t(c.faceAccessories[0].code & 0xFF);
        out[7] = uint8_t(c.faceAccessories[0].code >> 8);
        for (int i = 1; i < kFaceAccessoryCount; ++i)
            out[7 + i] = uint8_t(c.faceAccessories[i].code & 0xFF);
    }
    for (int i = 0; i < 12; ++i) {
        out[12 + 2 * i] = uint8_t(c.headParams.headLayers[i] & 0xFF);
        out[13 + 2 * i] = uint8_t(c.headParams.headLayers[i] >> 8);
    }
    for (int i = 0; i < 4; ++i)
        out[36 + i] = uint8_t(c.boltonSetMask >> (8 * i));
}

// ---- Part selection ------------------------------------------------------------------------------------------------

void Character::SelectHead(VFDIR* source) {
    // The loader falls back to the cached head 000 itself.
    ObjectModel* found = LoadPart(head, kPartHead, animationSetName, source);
    // The same model means that at most the eye, skin or effect set differs, so the instance is
    // kept and just its materials are redone.
    if (found && found == headModel) {
        appearanceFlags |= kAppearHeadMaterials;
        return;
    }
    if (!found && IsPlayerSkeleton(animationSetName))
        return;  // a player keeps the head it has
    // At this point found differs from headModel or is null, so releasing first cannot drop the
    // reference about to be taken. With no model found, the head-model bit still makes
    // BuildHeadInstances free the old instance.
    ReleasePart(headModel);
    if (found)
        AddModelReference(found);
    headModel = found;
    appearanceFlags |= kAppearHeadModel;
    if (found)
        appearanceFlags |= kAppearFaceControls;
}

void Character::SelectHeadLod() {
    if (headLodModel)
        return;
    headLodModel = FindPart(animationSetName, "headlod");
    appearanceFlags |= kAppearHeadModel;
}

// Splits the hair word: 0x0302 is style 2 in colour 3. Style 0 or an empty skeleton name skips the
// loader and leaves the character without a hair model.
void Character::SelectHair(VFDIR* source) {
    const int style = hair & 0xFF;
    ObjectModel* found = style && animationSetName[0] ? LoadPart(style, kPartHair, animationSetName, source) : nullptr;
    if (found && found == hairModel) {
        appearanceFlags |= kAppearHairMaterials;  // the colour may have changed
        return;
    }
    ReleasePart(hairModel);
    if (found) {
        AddModelReference(found);
        appearanceFlags |= kAppearHairModel;
    }
    hairModel = found;
}

void Character::SelectCollar(VFDIR* source) {
    // An existing collar instance blocks a new selection, so a caller that wants another collar
    // has to free collarInst first.
    if (collarInst || uid.high >= kFirstNonPlayerHigh || !IsPlayerSkeleton(animationSetName))
        return;
    ObjectModel* found = LoadPart(1, kPartCollar, animationSetName, source);
    if (found == collarModel)
        return;
    ReleasePart(collarModel);
    if (found)
        AddModelReference(found);
    collarModel = found;
}

void Character::SelectFaceAccessories(VFDIR* source) {
    if (!faceAccessories)
        return;
    for (int i = 0; i < kFaceAccessoryCount; ++i) {
        FaceAccessory& entry = faceAccessories[i];
        // For a face piece, bit 7 chooses the material and must not reach the loader: code 0x83
        // asks for piece 3. Facial hair uses its full low byte.
        const int number = i == 0 ? entry.code & 0xFF : entry.code & 0x7F;
        ObjectModel* found =
            number ? LoadPart(number, i == 0 ? kPartFacialHair : kPartFacePiece, animationSetName, source) : nullptr;
        if (found == entry.model)
            continue;
        entry.model = found;
        // The old instance belongs to the previous model, and BuildAccessoryInstance makes a new
        // one only when this pointer is null.
        FreePartInstance(entry.instance, kPartCounterAccessories);
    }
}

// The hair comes before LoadHairCycleList, which reads its styles from the hair model.
// ApplyAppearance keeps the same order.
void Character::SelectParts(VFDIR* source) {
    SelectHair(source);
    SelectHead(source);
    SelectHeadLod();
    if (localPlayer)
        LoadHairCycleList();
    SelectCollar(source);
    SelectFaceAccessories(source);
}

bool Character::ApplyAppearance(VFDIR* source, bool hairOnly) {
    if (!animationSetName[0] || !model)
        return false;
    SelectHair(source);
    if (!hairOnly) {
        SelectHead(source);
        SelectHeadLod();
        if (localPlayer)
            LoadHairCycleList();
        SelectCollar(source);
        SelectFaceAccessories(source);
    }
    return true;
}

// A null name keeps the current skeleton and selects its parts again. Without force, an unchanged
// name returns early only if the animation tree exists; with force, the rebuild happens even for
// the same name.
void Character::SetAnimationSetName(const char* setName, bool force) {
    if (!setName && !animationSetName[0])
        return;
    if (!force) {
        if (setName) {
            if (std::strncmp(setName, animationSetName, sizeof animationSetName) == 0 && animationTree)
                return;
            std::snprintf(animationSetName, sizeof animationSetName, "%s", setName);
        }
    } else {
        // The painted head and body textures go with the skeleton.
        ReleasePaintedTextures();
        if (animationTree) {
            ReleaseAnimation();
            mountWatcher = nullptr;
            mount = nullptr;
        }
        // SelectCollar returns at once while a collar instance exists, so it has to go before
        // SelectParts runs for the new skeleton.
        FreePartInstance(headLodInst, -1);
        FreePartInstance(collarInst, kPartCounterCollars);
        if (setName)
            std::snprintf(animationSetName, sizeof animationSetName, "%s", setName);
    }
    // Without a body model the name is still stored, but part selection and the material lookup
    // are left out.
    if (!model)
        return;
    if (animationSetName[0])
        SelectParts(nullptr);
    if (model->materialLibrary) {
        V3D_MatLib_SelectMaterialSet(model->materialLibrary, nullptr);
        bodyMaterial = V3D_MatLib_FindMaterial(model->materialLibrary, "body");
    }
}

// ---- Instances and materials ---------------------------------------------------------------------------------------

void Character::ApplyHeadMaterials(bool reapply) {
    if (!headModel)
        return;
    char set[16];
    // The first match wins: skin group for heads from 200 up, then material effect, then eyes.
    // Head 210 with skin 7 selects "skin2" whatever its eye number; head 5 with no effect and eye
    // 3 selects "eye03".
    if (head >= 200 && headParams.skin >= 3)
        std::snprintf(set, sizeof set, "skin%d", headParams.skin / 3);
    else if (materialEffect)
        std::snprintf(set, sizeof set, "matfx%02d", materialEffect);
    else if (eyeNumber)
        std::snprintf(set, sizeof set, "eye%02d", eyeNumber);
    else
        std::snprintf(set, sizeof set, "DEFAULT");
    SelectSet(headModel, set);
    // Reapply is for an instance that stays in use. BuildHeadInstances passes false because it has
    // just freed the old one and creates the next after the set is selected.
    if (reapply && headInst)
        V3D_ResetInstanceMaterials(headInst);
}

void Character::BuildHeadInstances() {
    FreePartInstance(headInst, kPartCounterHeads);
    if (headModel) {
        ApplyHeadMaterials(false);
        headInst = NewPartInstance(headModel, kPartCounterHeads);
        if (headInst)
            V3D_ShowInstanceNodeByName("head", headInst);
        // The mood word is applied again once the upper-body animation code keeps one.
    }
    // The distant head does not depend on the head number, so it is built once and kept through
    // later head changes.
    if (!headLodInst && headLodModel) {
        headLodInst = NewPartInstance(headLodModel, -1);
        if (headLodInst)
            V3D_ShowInstanceNodeByName("head", headLodInst);
    }
}

void Character::ApplyHairMaterials(bool reapply) {
    if (!hairModel)
        return;
    const int colour = hair >> 8;
    char set[16];
    if (colour)
        std::snprintf(set, sizeof set, "clr%02d", colour);
    else
        std::snprintf(set, sizeof set, "DEFAULT");
    SelectSet(hairModel, set);
    if (reapply && hairInst)
        V3D_ResetInstanceMaterials(hairInst);
    // A hair model may carry the head layer painted under it.
    int32_t layer = 0;
    bool found = false;
    // The search stops at the first node that carries the property; nodes after it are not
    // consulted.
    if (hairModel->model && hairModel->model->nodes)
        for (V3DLISTNODE* n = hairModel->model->nodes->head; n && !found; n = n->next)
            if (n->data && V3D_GetNodePropertyInt(static_cast<V3DNODE*>(n->data), "ltflayer", &layer))
                found = true;
    // Packs layer and hair colour into one word: layer 5 with colour 3 gives (5 | 0x100 | 35 <<
    // 10) + 1 = 0x8D06. Without the property the word becomes 0. Either way it replaces what
    // SetAppearance stored in layer 0, so the head texture is marked for a rebuild.
    headParams.headLayers[0] = found ? uint16_t(((layer | 0x100 | (colour + 32) << 10)) + 1) : 0;
    headTextureDirty = 1;
}

void Character::ReleaseHairEffects() {
    if (hairEffects)
        V3D_RemoveObjectHookRecord(static_cast<V3DHOOKRECORD*>(hairEffects));
    hairEffects = nullptr;
}

// The hook record refers to the old instance, so it is untied before that instance is freed and
// tied again once the new one exists.
void Character::BuildHairInstance() {
    ReleaseHairEffects();
    FreePartInstance(hairInst, kPartCounterHair);
    if (!hairModel)
        return;
    ApplyHairMaterials(false);
    // Nodes flagged hidden in the model stay hidden in the instance; the full hair is shown.
    if (hairModel->model)
        V3D_ShowNodes(hairModel->model, "full");
    hairInst = NewPartInstance(hairModel, kPartCounterHair);
    BindHairEffects();
}

void Character::BindHairEffects() {
    // The hair's materials follow the character's scene object (texture streaming, material effects).
    if (!hairEffects && hairInst && hairModel && sceneObject)
        hairEffects = V3D_AddObjectHookRecord(sceneObject, intptr_t(hairInst), intptr_t(hairModel->materialLibrary));
}

void Character::BuildAccessoryInstance(int i) {
    if (!faceAccessories)
        return;
    // The index is not checked and must lie in 0..4. An entry that already has an instance is left
    // alone, so a changed material needs that instance freed first.
    FaceAccessory& entry = faceAccessories[i];
    if (!entry.model || entry.instance)
        return;
    char set[16];
    // The colour sits in the high byte of entry 0: code 0x0201 is facial hair 1 with set "clr02".
    // A face piece with code 0x83 takes "gold" instead.
    const int colour = faceAccessories[0].code >> 8;
    if (i == 0 && colour)
        std::snprintf(set, sizeof set, "clr%02d", colour);
    else if (i > 0 && (entry.code & 0x80))
        std::snprintf(set, sizeof set, "gold");
    else
        std::snprintf(set, sizeof set, "DEFAULT");
    SelectSet(entry.model, set);
    entry.instance = NewPartInstance(entry.model, kPartCounterAccessories);
}

// Carries out the work the selection methods merely flagged, so several changes between two calls
// cost one rebuild. The painted textures are stepped first; a head texture marked dirty by the
// hair below is therefore picked up on a later call.
void Character::UpdateFacialAnimation() {
    UpdatePaintedTextures();
    constexpr uint16_t kPending =
        kAppearHeadMaterials | kAppearHeadModel | kAppearHairMaterials | kAppearHairModel | kAppearFaceControls;
    if (!(appearanceFlags & kPending))
        return;
    // A model change takes precedence over a material change, because building the instances
    // applies the materials as well.
    if (appearanceFlags & kAppearHeadModel)
        BuildHeadInstances();
    else if (appearanceFlags & kAppearHeadMaterials)
        ApplyHeadMaterials(true);
    if (appearanceFlags & kAppearHairModel)
        BuildHairInstance();
    else if (appearanceFlags & kAppearHairMaterials)
        ApplyHairMaterials(true);
    if (appearanceFlags & kAppearFaceControls) {
        // Runs after the head work above, so the controls start on the head model chosen last. The
        // random argument lies between 0 and 1000, which keeps characters set up together from
        // sharing one value.
        faceControls.Init(this, headModel, double(g_actorRandom() % 32768) / 32767.0 * 1000.0);
    }
    // Clears just the bits handled here; the two low-detail texture bits in the same word stay as
    // they are.
    appearanceFlags &= uint16_t(~kPending);
}
