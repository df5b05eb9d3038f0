// The world's note commands and their handler table. A handler receives the notes' four context words: the model or
// model instance whose notes fire (null allowed), the camera, the owner kind (1: the fourth word is a scene object
// whose user data is the entity that owns it) and the animated scene object; doors hand a camera-relative position
// in its place and the weather nothing. Every check that fails ends the command silently.
#include "game/entities/note_commands.h"

#include <locale.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "core/list.h"
#include "game/entities/object_model.h"
#include "math/fast_sqrt.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/v3d_camera.h"
#include "scene/effects/v3d_effects.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/lights/v3d_lights.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/visibility/v3d_view.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

namespace {

// Option flags: sound effects on, ambiance on.
constexpr uint32_t kOptionSound = 0x2;
constexpr uint32_t kOptionAmbiance = 0x8000;
// An actor in this stance leaves no footsteps: RecordFootstep skips it, and NotePlaySound drops a
// footstep that resolves to a sound group. A footstep that resolves to a sound program still
// plays.
constexpr int32_t kStanceFly = 10;

// Note text is parsed in the "C" locale so that "1.5" reads the same whatever locale the process
// runs in. The object is made on the first call and kept for the life of the program.
locale_t CLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// What a handler was called with, read once.
struct Note {
    V3DMODEL* model = nullptr;        // the resolved model: the model itself or the instance's
    V3DINSTANCE* instance = nullptr;  // when the first word named an instance
    V3DCAMERA* camera = nullptr;
    intptr_t ownerKind = 0;
    intptr_t target = 0;  // the animated scene object (a position for doors)
    int argc = 0;
    char** argv = nullptr;

    V3DOBJECT* Object() const { return reinterpret_cast<V3DOBJECT*>(target); }
    // A missing or null argument reads as an empty string, so handlers may compare it or look at
    // its first character without a check. Through NoteInt and NoteReal it becomes 0.
    const char* Arg(int i) const { return i < argc && argv[i] ? argv[i] : ""; }
    int Int(int i) const { return NoteInt(Arg(i)); }
    // A real as a float: beyond the float range it would become infinite, and a non-finite number reads as 0.
    float Real(int i) const {
        const double value = NoteReal(Arg(i));
        return std::fabs(value) <= double(FLT_MAX) ? float(value) : 0.0f;
    }
    double Double(int i) const { return NoteReal(Arg(i)); }
    // Three reals from index i on.
    void Reals(int i, float out[3]) const {
        for (int k = 0; k < 3; ++k)
            out[k] = Real(i + k);
    }
};

Note Read(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    Note n;
    // The first word of a model is 0, of a model instance 1; anything else counts as no model.
    if (c1) {
        const int32_t kind = *reinterpret_cast<const int32_t*>(c1);
        if (kind == 0) {
            n.model = reinterpret_cast<V3DMODEL*>(c1);
        } else if (kind == 1) {
            n.instance = reinterpret_cast<V3DINSTANCE*>(c1);
            n.model = n.instance->model;
        }
    }
    n.camera = reinterpret_cast<V3DCAMERA*>(c2);
    n.ownerKind = c3;
    n.target = c4;
    // The count is zeroed when there is no argument array, because Arg trusts argc before it
    // indexes argv.
    n.argc = argv ? argc : 0;
    n.argv = argv;
    return n;
}

// The actor that owns the animated scene object, for owner kind 1; null otherwise.
Actor* Owner(const Note& n) {
    if (n.ownerKind != 1 || !n.target)
        return nullptr;
    // The user data is untyped, so the kind is tested before the downcast. Only these two kinds
    // are treated as an Actor; an object owned by another kind of entity counts as having no
    // owner.
    auto* entity = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(n.Object()));
    if (!entity || (entity->kind != kEntityCharacter && entity->kind != kEntityVehicle))
        return nullptr;
    return static_cast<Actor*>(entity);
}

V3DSCENE* WorldScene() {
    GameWorld* world = TheGameWorld();
    return world ? world->scene : nullptr;
}

// Without the link the flags read as 0, which keeps the commands that depend on an option silent.
uint32_t Options() {
    return EntityShell().optionFlags ? EntityShell().optionFlags() : 0;
}

bool Prefixed(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The equipment entry of the weapon the actor holds (its current weapon slot with a model), or null.
EquipmentEntry* HeldWeapon(Actor* owner) {
    if (!owner || !owner->equipment || owner->activeWeaponSlot >= uint32_t(Actor::kEquipmentSlots))
        return nullptr;
    // Both model levels are tested here because callers use weapon->model->model with no check of
    // their own.
    EquipmentEntry* entry = &owner->equipment[owner->activeWeaponSlot];
    return entry->model && entry->model->model ? entry : nullptr;
}

V3DNODE* FindIn(V3DMODEL* model, const char* name) {
    return model && name ? V3D_FindNode(name, model) : nullptr;
}

// A node of the resolved model; with the weapon rule a "w_" name is looked up in the held weapon's model instead.
V3DNODE* FindNode(const Note& n, Actor* owner, const char* name, bool weaponRule) {
    // With no weapon held, a "w_" name falls through to the resolved model. With one held, the
    // weapon's answer is final: a node it lacks gives null and the body is not searched.
    if (weaponRule && Prefixed(name, "w_"))
        if (EquipmentEntry* weapon = HeldWeapon(owner))
            return FindIn(weapon->model->model, name);
    return FindIn(n.model, name);
}

// The target of the owner's pending attack, or null.
SceneInstance* PendingTarget(Actor* owner) {
    // Commands whose node argument starts with '$' aim at this entity. It is null for a note
    // without an owning actor or when the link is not set, and those commands then end.
    return owner && ActorLink().pendingAttackTarget ? ActorLink().pendingAttackTarget(owner) : nullptr;
}

// A node's render-relative position and axes.
struct NodeFrame {
    float at[3] = {0, 0, 0};
    float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // at + axes x offset
    void Place(const float offset[3], double out[3]) const {
        // Each row of axes is one axis of the node, so offset {0, 0, 10} moves the point 10 units
        // along axes[2]. The result is still relative to the camera; callers that need a world
        // position add CameraPosition afterwards.
        for (int i = 0; i < 3; ++i)
            out[i] = double(at[i]) + double(offset[0]) * axes[0][i] + double(offset[1]) * axes[1][i] +
                     double(offset[2]) * axes[2][i];
    }
    // The vector turned by the axes.
    void Turn(const float v[3], float out[3]) const {
        // The output must not be the input array: all of v is read again for each component
        // written.
        for (int i = 0; i < 3; ++i)
            out[i] = v[0] * axes[0][i] + v[1] * axes[1][i] + v[2] * axes[2][i];
    }
};
NodeFrame FrameOf(V3DNODE* node) {
    NodeFrame f;
    V3D_GetNodeAxes(node, f.at, f.axes[0], f.axes[1], f.axes[2]);
    return f;
}

// Node positions are kept relative to this double-precision origin, and adding it back gives world
// coordinates. Without a camera it is zero, so the relative position passes through unchanged.
void CameraPosition(const V3DCAMERA* camera, double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = camera ? camera->posD[i] : 0.0;
}

// ---- Nodes shown and hidden, model variables --------------------------------------------------------------------

int32_t SetHidden(const Note& n, bool hide) {
    // One argument names a node of the resolved model. With two, the second names a node of the
    // held weapon and the first is not read. An animated object without an owning actor is left
    // alone in both forms.
    Actor* owner = Owner(n);
    if (!owner || (n.argc != 1 && n.argc != 2))
        return 0;
    V3DINSTANCE* instance = n.instance;
    V3DNODE* node = nullptr;
    if (n.argc == 1) {
        node = FindIn(n.model, n.Arg(0));
    } else {
        EquipmentEntry* weapon = HeldWeapon(owner);
        if (!weapon)
            return 0;
        node = FindIn(weapon->model->model, n.Arg(1));
        // A held weapon is drawn from its instance, whose per-node switches override the model's at each draw.
        instance = static_cast<V3DINSTANCE*>(weapon->instance);
    }
    if (!node)
        return 0;
    // An instance carries its own switch for the node. Without one the flag is changed on the
    // model's node itself, which is shared by whatever else uses that model.
    if (instance)
        hide ? V3D_HideInstanceNode(node, instance) : V3D_ShowInstanceNode(node, instance);
    else if (hide)
        node->flags |= NODE_HIDDEN;
    else
        node->flags &= ~uint32_t(NODE_HIDDEN);
    return 0;
}

int32_t NoteShow(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    return SetHidden(Read(c1, c2, c3, c4, argc, argv), false);
}
int32_t NoteHide(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    return SetHidden(Read(c1, c2, c3, c4, argc, argv), true);
}

int32_t NoteSetVar(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    // The cast also accepts a null owner and gives null for it, so one test covers both a note
    // without an owner and an actor that is not a Character.
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    // Only a humanoid character keeps model variables.
    auto* character = dynamic_cast<Character*>(Owner(n));
    if (character && n.argc == 2)
        character->SetModelVariable(n.Arg(0), n.Arg(1));
    return 0;
}

// ---- Sounds -----------------------------------------------------------------------------------------------------

bool IsFootstep(const char* sound) {
    // The match is on a substring, so any prefix or suffix around these names still counts as a
    // step. The answer decides whether the ground is sampled and whether the armour is heard.
    return std::strstr(sound, "footstep") || std::strstr(sound, "hrs_hoof") || std::strstr(sound, "hrs_gallop");
}

// The ground's surface name under the point raised by `raise` units (null for none or without a world).
const char* GroundMaterial(const double point[3], double raise) {
    V3DSCENE* scene = WorldScene();
    if (!scene)
        return nullptr;
    // The query starts above the given point rather than at foot level. NotePlaySound has already
    // raised its footstep point by 5 when it asks for 5 more, so a node at height 100 is sampled
    // from 110.
    const double at[3] = {point[0], point[1], point[2] + raise};
    const char* surface = nullptr;
    V3D_GetGroundHeight(scene, at, nullptr, &surface);
    return surface;
}

// The local player's own steps, and its mount's while it rides, make its armour heard.
void RecordFootstep(Actor* owner) {
    if (!owner || owner->GetStance() == kStanceFly)
        return;
    Actor* player = owner->localPlayer ? owner : nullptr;
    if (!player && PlayerLink().instance) {
        Actor* local = PlayerLink().instance();
        if (local && local->IsMounted() && local->GetMount() == owner)
            player = local;
    }
    if (!player)
        return;
    ArmorSoundState* state = player->GetArmorSoundState();
    if (!state || !ActorLink().armorSoundStep)
        return;
    // The ground is sampled under the one that stepped, which is the mount while riding, although
    // the armour state belongs to the rider.
    const double at[3] = {owner->Pos.x, owner->Pos.y, owner->Pos.z};
    ActorLink().armorSoundStep(state, GroundMaterial(at, 5.0), state->armorClass);
}

int SfxGroup() {
    const int group = Sound_FindGroup("SFX");
    // A missing group falls back to group 0, so the sound is still played.
    return group < 0 ? 0 : group;
}

// A group's variant file for the key, played at the point with the chosen volume and the group's range.
void PlayGroupAt(SoundDef* group, const char* key, const double point[3]) {
    // The clip starts as null so that a key for which no variant is chosen ends here without a
    // sound. Of a chosen clip only the file at index 0 is used.
    SoundClip* clip = nullptr;
    int volume = 0;
    SoundDef_ChooseVariant(group, key, &clip, &volume);
    const char* file = clip ? SoundClip_GetFile(clip, 0) : nullptr;
    if (!file)
        return;
    float minimum = 0, maximum = 0;
    SoundDef_GetRange(group, &minimum, &maximum);
    const float at[3] = {float(point[0]), float(point[1]), float(point[2])};
    SoundMgr::PlayFile3D(at, file, SfxGroup(), 0, volume, minimum, maximum, 0, 1);
}

float GroupRange(SoundDef* group) {
    float minimum = 0, maximum = 0;
    // The outer distance is what the callers compare against, in the same role as a sound
    // program's own range.
    SoundDef_GetRange(group, &minimum, &maximum);
    return maximum;
}

// The name is looked up first as a sound program and then as a group in the sound library, so a
// program hides a group of the same name. A program plays as it is; a group needs a key built from
// footwear and ground to choose its file. Both are dropped when the sounding node is out of range.
int32_t NotePlaySound(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    if (n.argc < 1)
        return 0;
    const char* sound = n.Arg(0);
    Actor* owner = Owner(n);
    const bool footstep = IsFootstep(sound);
    // This comes before the option test, so the armour step is passed on even while sound effects
    // are switched off.
    if (footstep)
        RecordFootstep(owner);
    if (!(Options() & kOptionSound))
        return 0;
    // The middle part of the group key: the body armour's material sound when the owner wears
    // armour that names one, otherwise "bare".
    const char* foot = "bare";
    if (owner)
        if (const ObjectDef* armour = owner->GetBodyArmorDef(); armour && armour->materialSound[0])
            foot = armour->materialSound;
    SoundProgram* program = SoundMgr::FindSoundDef(sound);
    SoundDef* group = program ? nullptr : SoundLibrary_FindSoundDef(sound);
    if (!program && !group)
        return 0;
    if (!program && footstep && owner && owner->GetStance() == kStanceFly)
        return 0;
    if (!n.model) {
        // Only a definition plays without a position; a group needs one.
        if (program)
            SoundMgr::PlaySound(program, nullptr, 1.0f, 255, 0, owner);
        return 0;
    }
    const float range = program ? program->range : GroupRange(group);
    // The sound needs some node to sit on: the one named by the second argument, else "base", else
    // the first in the model's list. The emptiness tests below matter because a model may have no
    // nodes at all.
    V3DNODE* node = n.argc > 1 ? FindIn(n.model, n.Arg(1)) : nullptr;
    if (!node)
        node = FindIn(n.model, "base");
    if (!node && n.model->nodes && n.model->nodes->head)
        node = static_cast<V3DNODE*>(n.model->nodes->head->data);
    if (!node || !TheGameWorld())
        return 0;
    double at[3];
    // The two node queries use different origins. For an instance the instance's own position is
    // added; for a plain model the result is relative to the camera, so the camera's position is
    // added. Swapping them would put the sound in the wrong place.
    if (n.instance) {
        V3D_GetInstanceNodePosition(node, at, n.instance);
        for (int i = 0; i < 3; ++i)
            at[i] += n.instance->position[i];
    } else {
        float pivot[3];
        V3D_GetNodeWorldPosition(node, pivot);
        double camera[3];
        CameraPosition(n.camera, camera);
        for (int i = 0; i < 3; ++i)
            at[i] = double(pivot[i]) + camera[i];
    }
    // Steps sound from slightly above the ground. The raised point is also what the range test and
    // the ground query below work from.
    if (footstep)
        at[2] += 5.0;
    if (!SoundMgr::IsInRange(at, range))
        return 0;
    if (program) {
        const float point[3] = {float(at[0]), float(at[1]), float(at[2])};
        SoundMgr::PlaySound3D(n.Object(), node, program, point, 1.0f, 255, 0, owner);
        return 0;
    }
    const char* material = footstep ? GroundMaterial(at, 5.0) : nullptr;
    char key[160];
    // Example: a barefoot step with no surface found gives "outside/bare/brush". A group that is
    // not a footstep gets "brush" as well, since its ground is not sampled. A key longer than the
    // buffer is cut, not overrun.
    std::snprintf(key, sizeof key, "outside/%s/%s", foot, material ? material : "brush");
    PlayGroupAt(group, key, at);
    return 0;
}

int32_t NotePlayDoor(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    if (n.argc < 2 || !(Options() & kOptionSound) || !n.target)
        return 0;
    const char* sound = n.Arg(0);
    SoundProgram* program = SoundMgr::FindSoundDef(sound);
    SoundDef* group = program ? nullptr : SoundLibrary_FindSoundDef(sound);
    if (!program && !group)
        return 0;
    const float range = program ? program->range : GroupRange(group);
    // The door hands its point relative to the camera.
    const float* relative = reinterpret_cast<const float*>(n.target);
    // The point is relative to the camera, so its own squared length is the squared distance to
    // the listener's view. For {300, 400, 0} it is 250000: a range of 500 still plays and a range
    // of 400 does not. Comparing squares avoids a root.
    const double d2 = double(relative[0]) * relative[0] + double(relative[1]) * relative[1] +
                      double(relative[2]) * relative[2];
    if (d2 > double(range) * range)
        return 0;
    // A program is played without a position once the range test has passed; only a group is
    // placed at the door's point in the world.
    if (program) {
        SoundMgr::PlaySound(program, nullptr, 1.0f, 255, 0, nullptr);
        return 0;
    }
    double camera[3];
    CameraPosition(n.camera, camera);
    const double at[3] = {camera[0] + relative[0], camera[1] + relative[1], camera[2] + relative[2]};
    PlayGroupAt(group, "outside", at);
    return 0;
}

int32_t NoteTalk(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    Actor* owner = Owner(n);
    // Speech follows the ambiance option, not the sound effects option that the other sound
    // commands test.
    if (n.argc >= 1 && owner && (Options() & kOptionAmbiance))
        owner->Speak(0, n.Arg(0), true);
    return 0;
}

// ---- Light volumes and lights -------------------------------------------------------------------------------------

int32_t NoteLightVolume(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if (n.argc < 1 || !scene)
        return 0;
    // Colour components are optional one by one and a missing one stays 255: with three arguments
    // the first two components come from the note and the third keeps its default. The fade time
    // is read only when a fifth argument is present, otherwise it is 0.
    float colour[3] = {255, 255, 255};
    for (int i = 0; i < 3 && i + 1 < n.argc; ++i)
        colour[i] = n.Real(i + 1);
    const float seconds = n.argc >= 5 ? n.Real(4) : 0.0f;
    V3D_FadeLightVolume(scene, n.Arg(0), nullptr, colour, seconds);
    return 0;
}

int32_t NoteLightVolumeDirection(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if (n.argc < 1 || !scene)
        return 0;
    // Straight down is the default. Unlike the colour command, the direction is replaced only when
    // all three components are given, so a partial one is ignored as a whole.
    float direction[3] = {0, 0, -1};
    if (n.argc >= 4)
        n.Reals(1, direction);
    const float seconds = n.argc >= 5 ? n.Real(4) : 0.0f;
    V3D_FastNormalize(direction);
    V3D_FadeLightVolume(scene, n.Arg(0), direction, nullptr, seconds);
    return 0;
}

int32_t NoteLight(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    if (n.argc < 1 || !n.target)
        return 0;
    // Only the lowest bit counts: 1 and 3 switch the object's lights on, 0 and 2 switch them off.
    // Text that is no number reads as 0 and so switches them off.
    const int on = n.Int(0) & 1;
    const int count = V3D_GetObjectLightCount(n.Object());
    for (int i = 0; i < count; ++i)
        V3D_SetLightEnabled(V3D_GetObjectLight(n.Object(), i), on);
    return 0;
}

// ---- Effects ------------------------------------------------------------------------------------------------------

// The result word of a creating command: the handler's result is 32 bits wide, so the effect is reported as made
// (1) or not (0); callers that keep the effect get it through a typed record.
int32_t Made(const V3DEFFECT* effect) {
    return effect ? 1 : 0;
}

// Arguments 2 to 4 are the offset at the start node named by argument 5, and 6 to 8 the offset at
// the end named by argument 9. The three arguments beyond the seventeenth are optional as a set,
// which is why only 17 or 20 are accepted.
int32_t NoteBeamCreate(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if ((n.argc != 17 && n.argc != 20) || !scene)
        return 0;
    Actor* owner = Owner(n);
    V3DNODE* start = FindNode(n, owner, n.Arg(5), true);
    if (!start)
        return 0;
    float startOffset[3], endOffset[3];
    n.Reals(2, startOffset);
    n.Reals(6, endOffset);
    V3DNODE* end = nullptr;
    double endPoint[3];
    const double* endAt = nullptr;
    // A '$' end is a fixed point taken now from the target's position, with the offset along the
    // world axes; no end node is passed then. Otherwise the end is a node and endAt stays null.
    if (n.Arg(9)[0] == '$') {
        SceneInstance* target = PendingTarget(owner);
        if (!target)
            return 0;
        endPoint[0] = target->Pos.x + endOffset[0];
        endPoint[1] = target->Pos.y + endOffset[1];
        endPoint[2] = target->Pos.z + endOffset[2];
        endAt = endPoint;
    } else {
        end = FindNode(n, owner, n.Arg(9), true);
        if (!end)
            return 0;
    }
    // These are written in thousandths: 1500 becomes 1.5. The short form of the command leaves
    // them all at 0.
    float times[3] = {0, 0, 0};
    if (n.argc == 20)
        for (int i = 0; i < 3; ++i)
            times[i] = n.Real(17 + i) / 1000.0f;
    return Made(V3D_AddBeamEffect(scene, n.Object(), n.Arg(1), start, end, startOffset, endOffset, endAt, n.Int(0),
                                  n.Int(10), n.Real(11), n.Real(12), n.Int(13), n.Int(14), n.Int(15), n.Int(16),
                                  times[0], times[1], times[2]));
}

int32_t NoteTrailCreate(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if (n.argc != 17 || !scene)
        return 0;
    Actor* owner = Owner(n);
    // Each end applies the weapon rule on its own, so a trail may run between a body node and a
    // weapon node. Both must be found or nothing is made.
    V3DNODE* a = FindNode(n, owner, n.Arg(5), true);
    V3DNODE* b = FindNode(n, owner, n.Arg(9), true);
    if (!a || !b)
        return 0;
    float offsetA[3], offsetB[3];
    n.Reals(2, offsetA);
    n.Reals(6, offsetB);
    return Made(V3D_AddTrailEffect(scene, n.Object(), n.Arg(1), a, b, offsetA, offsetB, n.Int(0), n.Int(10),
                                   n.Real(11) / 1000.0f, n.Real(12) / 1000.0f, n.Int(13), n.Int(14), n.Int(15),
                                   n.Int(16)));
}

// Arguments 0 to 2 are the ring's axis, 4 to 6 the offset of its centre, 7 the anchor and 16 to 18
// a direction. The anchor is either the pending target, with offset and direction in world axes,
// or a node, with both turned by the node's axes. A given axis is passed on as written in either
// case.
int32_t NoteShockwave(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if (n.argc != 19 || !scene)
        return 0;
    Actor* owner = Owner(n);
    float axis[3], offset[3], direction[3];
    n.Reals(0, axis);
    n.Reals(4, offset);
    n.Reals(16, direction);
    // This is remembered before the node branch may overwrite the axis with the node's third axis,
    // because the choice of ringAxis further down still has to know that the note gave none.
    const bool noAxis = axis[0] == 0 && axis[1] == 0 && axis[2] == 0;
    double centre[3];
    float turned[3];
    if (n.Arg(7)[0] == '$') {
        SceneInstance* target = PendingTarget(owner);
        if (!target)
            return 0;
        centre[0] = target->Pos.x + offset[0];
        centre[1] = target->Pos.y + offset[1];
        centre[2] = target->Pos.z + offset[2];
        std::memcpy(turned, direction, sizeof turned);
    } else {
        V3DNODE* node = FindNode(n, owner, n.Arg(7), true);
        if (!node)
            return 0;
        const NodeFrame frame = FrameOf(node);
        double camera[3];
        CameraPosition(n.camera, camera);
        frame.Place(offset, centre);
        for (int i = 0; i < 3; ++i)
            centre[i] += camera[i];
        frame.Turn(direction, turned);
        if (noAxis)
            std::memcpy(axis, frame.axes[2], sizeof axis);
    }
    // With a target and no axis, the ring keeps the effect's own default axis.
    const float* ringAxis = noAxis && n.Arg(7)[0] == '$' ? nullptr : axis;
    return Made(V3D_AddShockwaveEffect(scene, n.Object(), n.Arg(3), centre, ringAxis, turned, n.Real(8), n.Real(9),
                                       n.Real(10), n.Real(11) / 1000.0f, n.Int(12), n.Int(13), n.Int(14), n.Int(15)));
}

// The 21 arguments are an inner and an outer distance, the anchor, then nine numbers for the
// angles and nine for the offsets. The shake is full up to the inner distance, fades linearly to
// nothing at the outer one and is not started beyond it.
int32_t NoteShakeCamera(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    if (n.argc != 21 || !n.camera)
        return 0;
    Actor* owner = Owner(n);
    const double inner = n.Double(0), outer = n.Double(1);
    double d2 = 0;
    if (n.Arg(2)[0] == '$') {
        SceneInstance* target = PendingTarget(owner);
        if (!target)
            return 0;
        // The target's position is in world coordinates, so the eye is the camera's large origin
        // plus its small local position. The node branch subtracts only the local part, because a
        // node's position already lacks the origin.
        const double eye[3] = {n.camera->posD[0] + n.camera->pos[0], n.camera->posD[1] + n.camera->pos[1],
                               n.camera->posD[2] + n.camera->pos[2]};
        const double d[3] = {target->Pos.x - eye[0], target->Pos.y - eye[1], target->Pos.z - eye[2]};
        d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    } else {
        V3DNODE* node = FindIn(n.model, n.Arg(2));
        if (!node)
            return 0;
        // The weapon node shakes only for the players' own characters.
        if (std::strcmp(n.Arg(2), "weapon") == 0 && !(owner && owner->IsCharacter() && owner->uid.high < 0xA0000000u))
            return 0;
        if (n.instance && n.instance->position[0] == 0.0)
            return 0;
        float at[3];
        V3D_GetNodeWorldPosition(node, at);
        const double d[3] = {double(at[0]) - n.camera->pos[0], double(at[1]) - n.camera->pos[1],
                             double(at[2]) - n.camera->pos[2]};
        d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    if (d2 > outer * outer)
        return 0;
    double factor = 1.0;
    // With inner 100 and outer 500, a distance of 300 gives 1 - 200 / 400 = 0.5. The root is taken
    // only between the two radii; everything before this works on squares.
    if (d2 > inner * inner && outer != inner)
        factor = 1.0 - (std::sqrt(d2) - inner) / (outer - inner);
    float angleFrequency[3], angleAmplitude[3], angleDuration[3];
    float offsetFrequency[3], offsetAmplitude[3], offsetDuration[3];
    // Each axis takes three numbers: frequency, amplitude and duration in thousandths of a second.
    // Angles fill arguments 3 to 11 and offsets 12 to 20. Distance weakens only the amplitudes, so
    // a far shake is fainter but no shorter or slower.
    for (int i = 0; i < 3; ++i) {
        angleFrequency[i] = n.Real(3 + 3 * i);
        angleAmplitude[i] = float(n.Double(4 + 3 * i) * factor);
        angleDuration[i] = n.Real(5 + 3 * i) / 1000.0f;
        offsetFrequency[i] = n.Real(12 + 3 * i);
        offsetAmplitude[i] = float(n.Double(13 + 3 * i) * factor);
        offsetDuration[i] = n.Real(14 + 3 * i) / 1000.0f;
    }
    offsetAmplitude[0] = -offsetAmplitude[0];
    offsetAmplitude[1] = -offsetAmplitude[1];
    // The call takes the offsets before the angles, the reverse of their order in the note. All
    // are float arrays, so swapped arguments would still compile.
    V3D_StartCameraShake(n.camera, offsetFrequency, offsetAmplitude, offsetDuration, angleFrequency, angleAmplitude,
                         angleDuration);
    return 0;
}

int32_t NoteMuzzleFlash(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if (n.argc != 9 || !scene)
        return 0;
    Actor* owner = Owner(n);
    V3DNODE* node = FindNode(n, owner, n.Arg(4), true);
    if (!node)
        return 0;
    const NodeFrame frame = FrameOf(node);
    double base[3];
    if (owner) {
        base[0] = owner->Pos.x, base[1] = owner->Pos.y, base[2] = owner->Pos.z;
    } else {
        CameraPosition(n.camera, base);
    }
    const float nearDistance = n.Real(2), farDistance = n.Real(3);
    // Distances along the node's third axis; the last point lies argument 7 beyond the far one.
    // Near 10, far 50 and 20 more give points at 10, 50 and 70.
    const float distances[3] = {nearDistance, farDistance, farDistance + n.Real(7)};
    double points[3][3];
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 3; ++i)
            points[p][i] = double(frame.at[i]) + base[i] + double(frame.axes[2][i]) * distances[p];
    return Made(V3D_AddMuzzleFlashEffect(n.Arg(1), scene, n.Object(), n.Arg(0), points[0], frame.axes[2],
                                         frame.axes[0], frame.axes[1], points[1], points[2], n.Real(5), n.Real(6),
                                         n.Int(8)));
}

int32_t NoteSwarmCreate(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if (n.argc != 14 || !scene)
        return 0;
    V3DNODE* node = FindNode(n, Owner(n), n.Arg(5), true);
    if (!node)
        return 0;
    float offset[3];
    n.Reals(2, offset);
    // Swarms lie free in the scene.
    return Made(V3D_AddSwarmEffect(scene, nullptr, n.Arg(1), node, offset, n.Int(0), n.Int(6), n.Real(7), n.Real(8),
                                   n.Real(9), n.Real(10), n.Real(11), n.Real(12), n.Real(13)));
}

int32_t NotePartsys(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if (n.argc < 2 || n.argc > 4 || !scene)
        return 0;
    V3DNODE* node = FindNode(n, Owner(n), n.Arg(1), true);
    if (!node)
        return 0;
    const int param = n.argc >= 3 ? n.Int(2) : 1;
    // The number in the note is divided by 30 here, so 60 gives 2.0, the same as the default.
    // NotePartsysCreate takes its life undivided, so the same number means something else there.
    const float life = n.argc >= 4 ? n.Real(3) / 30.0f : 2.0f;
    // This command has no id argument. A positive life written in the note gives -2; the default
    // life, or one that is zero or negative, gives -1.
    const int id = n.argc >= 4 && life > 0 ? -2 : -1;
    return Made(V3D_AddParticleEffect(scene, n.Object(), nullptr, node, param, life, id, n.Arg(0)));
}

int32_t NotePartsysCreate(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if (n.argc < 3 || n.argc > 5 || !scene)
        return 0;
    const char* effect = n.Arg(1);
    V3DNODE* node = nullptr;
    // Only a real instance goes on as the effect's instance: a plain model is not one.
    V3DINSTANCE* instance = n.instance;
    // Here the prefix of the effect's name selects the weapon, not the prefix of the node's name
    // as in FindNode. Node and instance are then both taken from the weapon, so that they belong
    // to the same model. Without a held weapon the note's own model is searched.
    EquipmentEntry* weapon = Prefixed(effect, "w_") ? HeldWeapon(Owner(n)) : nullptr;
    if (weapon) {
        node = FindIn(weapon->model->model, n.Arg(2));
        instance = static_cast<V3DINSTANCE*>(weapon->instance);
    } else {
        node = FindIn(n.model, n.Arg(2));
    }
    if (!node)
        return 0;
    const int param = n.argc >= 4 ? n.Int(3) : 1;
    const float life = n.argc >= 5 ? n.Real(4) : 2.0f;
    return Made(V3D_AddParticleEffect(scene, n.Object(), instance, node, param, life, n.Int(0), effect));
}

// The five destroy commands: every effect with the id on the node of the animated object (the scene's free effects
// without one) ends once spent.
int32_t NoteEffectDestroy(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    V3DSCENE* scene = WorldScene();
    if (n.argc != 2 || !scene)
        return 0;
    // A "w_" name is resolved against the weapon held now, not the one held when the effect was
    // made.
    V3DNODE* node = FindNode(n, Owner(n), n.Arg(1), true);
    if (!node)
        return 0;
    V3D_StopNodeEffects(n.Object(), scene, node, n.Int(0));
    return 0;
}

// The door logic's effect: typed values in a record (a parsed note line cannot carry them and does nothing).
int32_t NoteEffectDoor(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    // The arguments are deliberately withheld from Read: for this command argv points to a record
    // rather than to strings, and argc is a marker value instead of a count. Nothing may go
    // through Arg here.
    const Note n = Read(c1, c2, c3, c4, 0, nullptr);
    if (argc != V3D_NOTE_DOOR_EFFECT || !argv || !n.target)
        return 0;
    auto* call = reinterpret_cast<V3DDOOREFFECTCALL*>(argv);
    // Cleared before the remaining checks, so that a caller finds null after any later failure and
    // not a leftover pointer. A call rejected by the test above leaves the record untouched.
    call->started = nullptr;
    V3DSCENE* scene = WorldScene();
    if (!scene || !call->effect)
        return 0;
    const float* relative = reinterpret_cast<const float*>(n.target);
    double camera[3];
    CameraPosition(n.camera, camera);
    const double at[3] = {camera[0] + relative[0], camera[1] + relative[1], camera[2] + relative[2]};
    // A direction pointing almost straight up, with a third component above 0.99, is treated like
    // no direction at all.
    const float* direction = call->direction && call->direction[2] <= 0.99f ? call->direction : nullptr;
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    call->started = V3D_AddParticleEffectAt(scene, player ? player->sceneObject : nullptr, at, direction,
                                            call->lifetime, call->lifetime > 0 ? -3 : -1, call->effect);
    return Made(call->started);
}

// ---- Attacks, shots and reactions ---------------------------------------------------------------------------------

int32_t NoteTargetDone(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    // Arguments are ignored. Commands that use '$' ask for the pending target each time they run,
    // so the place of this command among an animation's notes matters.
    Actor* owner = Owner(Read(c1, c2, c3, c4, argc, argv));
    if (owner && ActorLink().clearPendingAttackTarget)
        ActorLink().clearPendingAttackTarget(owner);
    return 0;
}

// A draw from 0 to 32767 for the scatter of thrown objects.
double Draw() {
    // The mask keeps 15 bits whatever the source returns, so the result is never negative and
    // dividing it by 32767 gives a share from 0 to 1 with both ends included.
    return double(g_actorRandom() & 0x7fff);
}

// Launches a handful of copies of model argument 1 from a node towards the pending target: one
// from the exact launch point, the rest scattered around it. Only the '$' form exists, and
// arguments 0 and 14 are not read.
int32_t NoteEffectObject(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    GameWorld* world = TheGameWorld();
    if (n.argc != 15 || n.Arg(9)[0] != '$' || !world)
        return 0;
    Actor* owner = Owner(n);
    SceneInstance* target = PendingTarget(owner);
    // The node is looked up only when there is a target, so the single test below covers both and
    // the target may be used freely after it.
    V3DNODE* node = target ? FindNode(n, owner, n.Arg(5), true) : nullptr;
    if (!node)
        return 0;
    const NodeFrame frame = FrameOf(node);
    float launch[3], aimOffset[3];
    n.Reals(2, launch);
    n.Reals(6, aimOffset);
    double from[3], camera[3];
    frame.Place(launch, from);
    CameraPosition(n.camera, camera);
    for (int i = 0; i < 3; ++i)
        from[i] += camera[i];
    // The default aim is 100 above the target's position. The note's offset replaces it only when
    // its third component is positive; otherwise its first two components are ignored as well.
    double aim[3] = {target->Pos.x, target->Pos.y, target->Pos.z + 100.0};
    if (aimOffset[2] > 0)
        aim[0] = target->Pos.x + aimOffset[0], aim[1] = target->Pos.y + aimOffset[1],
        aim[2] = target->Pos.z + aimOffset[2];
    const double d[3] = {aim[0] - from[0], aim[1] - from[1], aim[2] - from[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double speed = n.Real(10);
    // Nothing to fly to, or nothing to fly with: no direction or no time can be made.
    if (!(length > 0) || !std::isfinite(length) || !(speed > 0))
        return 0;
    const double dir[3] = {d[0] / length, d[1] / length, d[2] / length};
    // Angles are in tenths of a degree: a flight along the second axis gives 900. Pitch is
    // negative upwards, so straight up is -900. The clamp on the next line keeps a component that
    // rounding pushed past 1 from turning the arcsine into a non-number.
    const float heading = float(std::atan2(dir[1], dir[0]) * 1800.0 / std::numbers::pi);
    const float pitch = float(-std::asin(std::fmax(-1.0, std::fmin(1.0, dir[2]))) * 1800.0 / std::numbers::pi);
    double time = n.Real(11);
    if (time <= 0)
        time = length / speed;
    // A flight lasts at most 2 seconds, and the speed is changed so that it still arrives: 3000
    // units at speed 1000 would take 3 seconds and become 2 seconds at 1500. The velocity has to
    // be computed after this step.
    if (time > 2) {
        time = 2;
        speed = length * 0.5;
    }
    const double velocity[3] = {dir[0] * speed, dir[1] * speed, dir[2] * speed};
    // Every copy gets the same velocity, angles and lifetime, so the copies fly in parallel and
    // keep their scatter instead of meeting at the target. The request holds pointers to local
    // arrays, which last only while this handler runs.
    auto launchAt = [&](const double at[3]) {
        SpawnRequest request;
        request.modelId = n.Int(1);
        request.position = at;
        request.velocity = velocity;
        request.heading = heading;
        request.pitch = pitch;
        request.lifetime = float(time);
        world->SpawnProjectileModel(request);
    };
    launchAt(from);
    int count = n.Int(12);
    // A count outside 1 to 10 is replaced, not clamped: 12 gives 5 and not 10. A missing or
    // unreadable number reads as 0 and gives 5 too.
    if (count < 1 || count > 10)
        count = 5;
    const double scatter = n.Real(13);
    // Counting starts at 1 because the unscattered copy is already launched, so a count of 1 adds
    // none.
    for (int k = 1; k < count; ++k) {
        // The draw is a share of 3600 tenths of a degree, turned into radians: a full circle. The
        // radius is drawn evenly up to the scatter, which gathers the copies towards the centre.
        // The circle lies in the plane of the node's first two axes.
        const double angle = Draw() / 32767.0 * 3600.0 * 0.0017453292;
        const double r = Draw() / 32767.0 * scatter;
        const double c = std::cos(angle) * r, s = std::sin(angle) * r;
        double at[3];
        for (int i = 0; i < 3; ++i)
            at[i] = from[i] + c * frame.axes[0][i] + s * frame.axes[1][i];
        launchAt(at);
    }
    return 0;
}

int32_t NoteThrow(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    Actor* owner = Owner(n);
    // This only raises a flag on the local player and launches nothing itself. Other actors
    // playing the same animation are left alone, and so is a command written with arguments.
    if (n.argc == 0 && owner && owner->localPlayer)
        owner->shotPending = 1;
    return 0;
}

int32_t NotePlayReaction(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    Actor* owner = Owner(n);
    // The command must be written with two arguments, though only the first is used.
    if (n.argc == 2 && owner)
        owner->LoadSecondaryAnimation(n.Arg(0), true, true);
    return 0;
}

int32_t NoteFaceFx(intptr_t c1, intptr_t c2, intptr_t c3, intptr_t c4, int32_t argc, char** argv) {
    const Note n = Read(c1, c2, c3, c4, argc, argv);
    Actor* owner = Owner(n);
    // An absent third argument is passed as null and not as an empty string, so the two cases stay
    // distinct for the callee.
    if (n.argc >= 2 && owner)
        owner->SetFaceControl(n.Arg(0), n.Arg(1), n.argc >= 3 ? n.Arg(2) : nullptr);
    return 0;
}

// ---- The table ----------------------------------------------------------------------------------------------------

struct EffectCommand {
    const char* name;
    V3DNOTEHANDLER handler;
};
// Names are matched whole and with case. The search stops at the first match, so a second row with
// the same name would not be reached. A new command needs its handler and one row here.
constexpr EffectCommand kEffectCommands[] = {
    {"show", NoteShow},
    {"hide", NoteHide},
    {"setvar", NoteSetVar},
    {"playsound", NotePlaySound},
    {"playdoor", NotePlayDoor},
    {"talk", NoteTalk},
    {"lightvol", NoteLightVolume},
    {"lightvoldir", NoteLightVolumeDirection},
    {"light", NoteLight},
    {"beam_create", NoteBeamCreate},
    {"effect_destroy", NoteEffectDestroy},
    {"partsys", NotePartsys},
    {"partsys_create", NotePartsysCreate},
    {"trail_create", NoteTrailCreate},
    {"shockwave", NoteShockwave},
    {"shakecam", NoteShakeCamera},
    {"mflash", NoteMuzzleFlash},
    {"effectdoor", NoteEffectDoor},
    {"swarm_create", NoteSwarmCreate},
    {"target_done", NoteTargetDone},
    {"effectobject", NoteEffectObject},
    {"throw", NoteThrow},
    {"playreaction", NotePlayReaction},
    {"facefx", NoteFaceFx},
};

// The table is constant and exists from the start; this flag only holds back lookups. Until
// CreateEffectCommandTable has run, NoteCommandHandler returns null for every name.
bool g_tableMade = false;

}  // namespace

void CreateEffectCommandTable() {
    g_tableMade = true;
}

V3DNOTEHANDLER NoteCommandHandler(const char* name) {
    if (!g_tableMade || !name)
        return nullptr;
    for (const EffectCommand& c : kEffectCommands)
        if (std::strcmp(c.name, name) == 0)
            return c.handler;
    return nullptr;
}

int NoteInt(const char* text) {
    if (!text)
        return 0;
    // Reading stops at the first character that does not fit: "12abc" gives 12, "3.7" gives 3 and
    // "abc" gives 0. Where long is wider than int the limits below matter: 3000000000 becomes
    // 2147483647 instead of wrapping to a negative number.
    const long value = strtol_l(text, nullptr, 10, CLocale());
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

double NoteReal(const char* text) {
    if (!text)
        return 0.0;
    // The parser accepts words such as "inf" and "nan" and turns "1e999" into infinity. All of
    // these become 0 here, so that no infinite or undefined number reaches the positions and times
    // built from notes.
    const double value = strtod_l(text, nullptr, CLocale());
    return std::isfinite(value) ? value : 0.0;
}
