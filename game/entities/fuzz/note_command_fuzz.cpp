// Fuzz target of the world's note commands: the input is note text (command lines of a name and arguments) run
// through the engine's registry, as an actor's animation notes run, against a world with a scene on the recording
// device (a particle system and effect textures in its library), an actor holding a weapon and a pending attack
// target. Byte 0 picks the model word (the body model, its instance or none), the owner kind and the class mask.
// Every effect and thrown object made is removed before the next input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/lexer.h"
#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/note_commands.h"
#include "game/entities/object_model.h"
#include "math/v3d_math.h"
#include "models/anim/v3d_notes.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "platform/gfx/record/record_backend.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/texture_pack.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_effects.h"
#include "scene/effects/v3d_particles.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "tools/memory_lex_source.h"
#include "tools/model_writer.h"

namespace {

// The commands with their classes, in the order the world registers them.
const std::pair<const char*, int> kCommands[] = {
    {"show", 2},           {"hide", 2},          {"setvar", 2},          {"playsound", 1},    {"playdoor", 1},
    {"talk", 1},           {"lightvol", 2},      {"lightvoldir", 2},     {"light", 2},        {"beam_create", 1},
    {"beam_destroy", 2},   {"effect_destroy", 2}, {"partsys", 1},        {"partsys_create", 1},
    {"partsys_destroy", 2}, {"trail_create", 1}, {"trail_destroy", 2},   {"shockwave", 1},    {"shakecam", 1},
    {"mflash", 1},         {"effectdoor", 1},    {"swarm_create", 1},    {"swarm_destroy", 2}, {"target_done", 2},
    {"effectobject", 1},   {"throw", 1},         {"playreaction", 1},    {"facefx", 2}};

const char* const kLibrary = "PARTSYS spark {\n EMITTER {\n  PARTICLES 1\n  DECAY 1\n }\n}\n";

LexSource* OpenLibrary(VFDIR*, const char* path) {
    return std::string(path) == "lib.kxm" ? new tools::MemoryLexSource(kLibrary) : nullptr;
}

struct Fixture {
    GameWorld* world = nullptr;
    Actor* actor = nullptr;
    Actor* target = nullptr;
    V3DMODEL* body = nullptr;
    V3DINSTANCE* instance = nullptr;
    ObjectModel gun;
    V3DCAMERA camera{};
    std::string modelBytes;
    std::string gunBytes;
};

V3DMODEL* LoadModel(const std::vector<const char*>& names, std::string& bytes, V3DMATLIB* lib) {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"stone"});
    for (const char* name : names) {
        modelwriter::Node n;
        n.name = name;
        n.parent = std::string(name) == "base" ? "" : "base";
        w.NodeChunk(n);
    }
    w.End();
    bytes = w.bytes();
    VFDIR* dir = VF_CreateMemoryDir();
    VF_AddMemoryFile(dir, bytes.data(), uint32_t(bytes.size()));
    return V3D_LoadModelFile(dir, "image.jpg", lib, nullptr);  // the memory dir's one file
}

Fixture& Setup() {
    static Fixture f;
    static const bool ready = [] {
        gfx::record::Reset();
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, it grows with every input
        gfx::record::GetMachine().keepDrawData = false;
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        VF_Init();
        V3D_MathInit();
        V3D_LtfSystemInit();
        V3D_MatLib_GlobalsInit();
        V3D_LexSetSourceOpener(OpenLibrary);
        V3D_ParticleInit();
        V3D_RegisterParticleOwner();
        V3DSCENEOWNERS& o = V3D_SceneOwners();
        o.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
        o.freePrimBuilder = V3D_PrimDestroy;
        V3D_InitSceneSystem();
        V3D_InstallEffects();
        V3D_FillParticleSceneOwners();
        const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        char error[256] = "";
        V3DMATLIB* lib = V3D_MatLib_Load(nullptr, "lib.kxm", error, sizeof error, argb, argb, argb, argb, nullptr);
        for (const char* name : {"beam", "ring", "trail", "halo", "flash", "bug"})
            V3D_MatLib_AddTexture(lib, name, V3D_NewTexture(argb), 0, 0, "");
        V3D_MatLib_Add(lib, V3D_ML_MATERIALS, "stone", V3D_NewMaterial(nullptr));

        f.world = new GameWorld();
        f.world->scene = V3D_CreateScene();
        f.world->listsMade = true;
        V3D_SetSceneMatLib(f.world->scene, lib);
        SetGameWorld(f.world);
        f.camera.posD[0] = 1000;
        f.body = LoadModel({"base", "hand", "weapon", "w_muzzle"}, f.modelBytes, lib);
        f.instance = V3D_CreateModelInstance(f.body);
        f.gun.model = LoadModel({"base", "w_muzzle"}, f.gunBytes, lib);

        auto place = [&](Actor* a, double x) {
            a->sceneObject = V3D_CreateBlankObject(f.world->scene);
            a->sceneObject->scene = f.world->scene;
            V3D_SetObjectUserData(a->sceneObject, reinterpret_cast<intptr_t>(static_cast<SceneInstance*>(a)));
            a->Pos.x = x;
        };
        f.actor = new Actor(UID{1, 0x100}, kEntityCharacter, true);
        f.actor->localPlayer = true;
        place(f.actor, 1000);
        f.actor->CreateEquipment();
        f.actor->equipment[27].model = &f.gun;
        f.target = new Actor(UID{2, 0xA0000002u}, kEntityCharacter, true);
        place(f.target, 1400);

        // Every option on, so the sound paths are taken as far as the (empty) sound system lets them.
        EntityShell().optionFlags = [] { return 0xffffffffu; };
        ActorLink().pendingAttackTarget = [](Actor*) -> SceneInstance* { return Setup().target; };
        ActorLink().armorSoundStep = [](ArmorSoundState*, const char*, int) {};
        PlayerLink().instance = [] { return Setup().actor; };
        ResourceLink().modelById = [](int32_t id) { return id == 1 ? &Setup().gun : nullptr; };

        V3D_InitNoteCommands();
        CreateEffectCommandTable();
        for (const auto& [name, classBits] : kCommands) {
            const bool destroy = std::string(name).find("_destroy") != std::string::npos;
            V3D_RegisterNoteCommand(name, NoteCommandHandler(destroy ? "effect_destroy" : name), classBits);
        }
        return true;
    }();
    (void)ready;
    return f;
}

// Everything the input made goes: the object's and the scene's effects, the thrown objects, the camera shake.
void Clear(Fixture& f) {
    V3DSCENE* scene = f.world->scene;
    for (V3DOBJECT* o : {f.actor->sceneObject, f.target->sceneObject})
        while (o->effects && o->effects->head)
            V3D_RemoveEffect(scene, static_cast<V3DEFFECT*>(o->effects->head->data), 1);
    V3DLIST* free = scene->lists[V3D_SCENELIST_FREE_EFFECTS];
    while (free && free->head)
        V3D_RemoveEffect(scene, static_cast<V3DEFFECT*>(free->head->data), 1);
    for (SpawnedModel* p : f.world->projectileModels) {
        V3D_DeleteSceneObject(p->sceneObject);
        delete p;
    }
    f.world->projectileModels.clear();
    f.camera.shaking = 0;
    f.actor->shotPending = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Fixture& f = Setup();
    const uint8_t pick = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    intptr_t model = 0;
    if (pick % 3 == 1)
        model = intptr_t(f.body);
    else if (pick % 3 == 2)
        model = intptr_t(f.instance);
    const intptr_t ownerKind = (pick / 3) % 2 ? 1 : 6;
    const int32_t mask = (pick / 6) % 2 ? V3D_NOTE_ALL : 2;
    V3D_RunNoteText(model, intptr_t(&f.camera), ownerKind, intptr_t(f.actor->sceneObject), text.c_str(), mask);
    Clear(f);
    return 0;
}
