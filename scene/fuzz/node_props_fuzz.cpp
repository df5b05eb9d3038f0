// Fuzzes what a model's node names and properties switch on in a scene object. The input is lines; each line is
// "name|key=value;key=value..." and becomes a node under "base" with that property block, except that a name of
// "light" makes a light definition (its first property's value picks the kind) with the properties. A model object
// and an interior object of the model are created, moved, turned, flushed and deleted, and the scene destroyed: every
// record the owners made must have been freed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "scene/lights/v3d_lights.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"
#include "tools/model_writer.h"

namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// Counts the owner records alive: Make adds one, Free takes one away. The count runs on across
// inputs, so each input has to bring it back to 0 before the check at its end.
long g_live = 0;
// Only the address is used here, as a scrub container that is not null.
int g_record = 0;

// The 8 bytes are left unset and are cast to several owner types, so a record may be passed around
// and freed but not read. It must come back through Free, which keeps the count right and matches
// new[] with delete[].
void* Make() {
    ++g_live;
    return new char[8];
}
void Free(void* p) {
    // A null record was never counted, for instance an exclusion refused by createScrubExclusion,
    // so it must not lower the count.
    if (!p)
        return;
    --g_live;
    delete[] static_cast<char*>(p);
}

// The lambdas capture nothing and share their state through g_live and g_record. The calls that
// make records and the calls that free them have to stay paired, or the final check fails.
void InstallOwners() {
    V3DSCENEOWNERS& o = V3D_SceneOwners();
    o.scrubFirstContainer = [](void*) -> void* { return &g_record; };
    // Gives both outcomes: 2 points yield null and count nothing, 3 points yield a record that
    // must be freed.
    o.createScrubExclusion = [](const int32_t*, int count) { return count >= 3 ? Make() : nullptr; };
    o.freeScrubExclusion = [](void* e, void*) { Free(e); };
    o.setScrubExclusionPoints = [](void*, const int32_t*) {};
    o.addScrubExclusion = [](void*, void*) {};
    o.createCloth = [](uint32_t, const double*, V3DNODE*, const V3DMATRIX*) { return static_cast<V3DCLOTH*>(Make()); };
    o.freeCloth = [](V3DCLOTH* c) { Free(c); };
    o.pinClothVertex = [](int, V3DCLOTH*) {};
    o.createLevelInstance = [](V3DLEVEL*, int) { return static_cast<V3DLEVELINST*>(Make()); };
    o.freeLevelInstance = [](V3DLEVELINST* p) { Free(p); };
    // The name decides the result, so the input can reach both a system that is found and one that
    // is missing.
    o.copyParticleSystem = [](V3DMATLIB*, const char* name) -> V3DPARTSYS* {
        return name[0] == 's' ? static_cast<V3DPARTSYS*>(Make()) : nullptr;
    };
    o.freeParticleSystem = [](V3DPARTSYS* s) { Free(s); };
    // Nothing is uncounted here because none of these calls makes kind data through Make.
    o.freeEffectKindData = [](V3DEFFECT*) {};
    o.terrainAddClipper = [](V3DCUTOUTGROUP*, V3DTERRAIN*) {};
    o.terrainRemoveClipper = [](V3DCUTOUTGROUP*, V3DTERRAIN*) {};
    o.terrainRebuildRegion = [](V3DTERRAIN*, int, int, int, int) {};
}

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty part. The
// callers skip the empty ones.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The properties of "key=value;..." with each entry cut so that it fits the block's length byte.
Props ParseProps(const std::string& text) {
    Props props;
    for (const std::string& item : Split(text, ';')) {
        if (item.empty() || props.size() >= 64)
            continue;
        const size_t eq = item.find('=');
        // Without a '=' eq is npos, so the whole item, up to 40 characters, is the key and the
        // value is empty. Key and value together reach at most 240 characters.
        std::string key = item.substr(0, std::min<size_t>(eq, 40));
        std::string value = eq == std::string::npos ? "" : item.substr(eq + 1, 200);
        // An item such as "=5" has no key and is dropped, as is one with a zero byte inside.
        if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos || key.empty())
            continue;
        props.push_back({key, value});
    }
    return props;
}

modelwriter::Node Node(const std::string& name, const std::string& parent, const Props& props) {
    modelwriter::Node n;
    n.name = name;
    n.parent = parent;
    const float box[6] = {-10, -10, 0, 10, 10, 20};
    std::copy(box, box + 6, n.box);
    modelwriter::Part part;
    // Index 0 is "stone", the one material that the fuzz target writes into the model.
    part.material = 0;
    part.vertices = {
        {{-10, -10, 0}, {0, 0, 1}, 0, 0}, {{10, -10, 0}, {0, 0, 1}, 0, 0}, {{10, 10, 20}, {0, 0, 1}, 0, 0}};
    part.indices = {0, 1, 2};
    n.parts.push_back(part);
    if (!props.empty())
        n.properties = modelwriter::PropertyBlock(props);
    return n;
}

struct Setup {
    V3DMATLIB* library;
    // Kept for the process as the program's own camera is: the shared sphere that every camera holds is made once
    // rather than with each scene's camera.
    V3DCAMERA* camera;
    Setup() {
        VF_Init();
        V3D_MathInit();
        camera = V3D_CreateCamera();
        V3D_LightInit();
        V3DLIGHTMAN* manager = V3D_CreateLightManager();
        // One manager serves both the lights and the scene, so the style added below is known to
        // both.
        V3D_SetLightManager(manager);
        V3D_SetSceneLightManager(manager);
        V3D_AddLightStyle(manager, V3D_CreateLightStyle("AZ", 0.1f), "flicker");
        V3D_CreateObjectEventHooks();
        InstallOwners();
        library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        // The name matches the one written by writer.Materials, so a loaded model can find its
        // material in this library.
        V3D_MatLib_Add(library, V3D_ML_MATERIALS, "stone", V3D_NewMaterial(nullptr));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    const std::string input(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
    std::vector<modelwriter::Node> nodes{Node("base", "", {})};
    std::vector<Props> lights;
    for (const std::string& line : Split(input, '\n')) {
        const size_t bar = line.find('|');
        std::string name = line.substr(0, std::min<size_t>(bar, 31));
        // The limit counts "base" too, so up to 32 named nodes follow it. Once it is reached,
        // later "light" lines are skipped as well.
        if (name.empty() || name.find('\0') != std::string::npos || nodes.size() > 32)
            continue;
        const Props props = bar == std::string::npos ? Props{} : ParseProps(line.substr(bar + 1));
        if (name == "light")
            lights.push_back(props);
        else
            nodes.push_back(Node(name, "base", props));
    }
    modelwriter::ModelWriter writer(6);
    writer.Helpers({});
    writer.Materials({"stone"});
    for (const auto& n : nodes)
        writer.NodeChunk(n);
    writer.End();
    // A named local keeps the file's bytes in place until after VF_CloseDir.
    std::string bytes = writer.bytes();
    VFDIR* dir = VF_CreateMemoryDir();
    VF_AddMemoryFile(dir, bytes.data(), uint32_t(bytes.size()));
    V3DMODEL* model = V3D_LoadModelFile(dir, "image.jpg", setup.library, nullptr);
    if (model) {
        for (const Props& props : lights) {
            V3DMODELLIGHT light{};
            // The remainder turns a digit into itself: '2' is 50, and 50 % 4 is 2. No property or
            // an empty value gives kind 0.
            light.kind = props.empty() || props[0].second.empty() ? 0 : props[0].second[0] % 4;
            light.enabled = 1;
            light.range = 100;
            light.node = V3D_FindNode("base", model);
            // Owns the bytes that light.properties points at, so it has to live through the
            // V3D_AddModelLight call.
            const std::string block = modelwriter::PropertyBlock(props);
            light.properties = const_cast<char*>(block.data());
            light.propertySize = int32_t(block.size());
            V3D_AddModelLight(model, &light);
        }
        V3DSCENE* scene = V3D_CreateScene();
        if (scene) {
            scene->scrub = &g_record;
            // Only its address serves as the terrain. The terrain owner calls installed above do
            // not look behind it.
            int terrain = 0;
            V3D_AddTerrainObject(scene, reinterpret_cast<V3DTERRAIN*>(&terrain));
            const double at[3] = {10, 20, 30};
            V3DOBJECT* object = V3D_AddModelObject(at, scene, model, nullptr, 450, 0, 0, 0, 0, 0);
            int level = 0;
            V3D_AddInteriorObject(scene, model, nullptr, reinterpret_cast<V3DLEVEL*>(&level), at, 0, 0, 0);
            const double moved[3] = {-500, 1e6, 3};
            V3D_SetObjectPosition(object, moved);
            V3D_SetObjectRotation(object, 1800, 900, 3599);
            V3D_FlushObjectUpdates(scene);
            // The model object is deleted by hand while the interior object is left for
            // V3D_DestroyScene, so both ways of freeing records are run.
            V3D_DeleteSceneObject(object);
            V3D_DestroyScene(scene);
        }
        // Freed after the scene, whose objects were made from this model.
        V3D_FreeModel(model);
    }
    VF_CloseDir(dir);
    // Also reached when the model did not load. A leaked record leaves the count above 0 and a
    // double free takes it below, and both abort.
    if (g_live != 0)
        std::abort();
    return 0;
}
