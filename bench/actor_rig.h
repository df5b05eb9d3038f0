// Shared by the actor benchmarks: a 30-node skeleton ("base", "bip01", then "n2".."n29" under "bip01") loaded from
// a writer-made model, and the animation set "wolf" over an archive of three packed clips of 31 keys at 30 frames a
// second: an idle moving every node ("ubpi1", with a note every fifth frame), a reload moving every second node
// from n2 ("uareload") and a flinch moving every third from n3 ("uhflinch").
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/file_layer.h"
#include "game/entities/animation_set.h"
#include "game/entities/object_model.h"
#include "math/v3d_rotation.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "tools/clip_writer.h"
#include "tools/model_writer.h"

namespace actorrig {

constexpr int kNodes = 30;
constexpr int kKeys = 31;

inline std::string NodeName(int i) {
    if (i == 0)
        return "base";
    if (i == 1)
        return "bip01";
    return "n" + std::to_string(i);
}

inline void Put32(std::string& out, uint32_t v) {
    uint8_t b[4];
    os::StoreLE32(b, v);
    out.append(reinterpret_cast<char*>(b), 4);
}
inline void PutF(std::string& out, float v) {
    uint8_t b[4];
    os::StoreLEFloat(b, v);
    out.append(reinterpret_cast<char*>(b), 4);
}

// A packed clip turning and moving every `every`-th node from `first` on.
inline std::string ClipBytes(float phase, int first, int every) {
    std::string out = "\xFF\xFF\xFF\xFE";
    Put32(out, 30);
    for (int n = first; n < kNodes; n += every) {
        std::string name(32, '\0');
        std::memcpy(name.data(), NodeName(n).data(), NodeName(n).size());
        out += name;
        Put32(out, kKeys);
        out.push_back(char(2 | 4));
        const V3DVECTOR3 axis = {0.6f, 0.8f * std::sin(float(n)), 0.8f * std::cos(float(n))};
        for (int k = 0; k < kKeys; ++k) {
            PutF(out, float(n) + std::sin(phase + float(k) * 0.2f));
            PutF(out, 0.0f);
            PutF(out, 0.1f * float(k));
            V3DQUATERNION q;
            V3D_QuatFromAxisAngle(&axis, (phase + float(k) * 0.15f) * 573.0f, &q);
            Put32(out, V3D_PackQuaternion(&q));
        }
    }
    return out;
}

// The idle's notes: "step(1)" every fifth frame.
inline std::string IdleNotes() {
    std::vector<std::pair<int, std::string>> notes;
    for (int frame = 0; frame < kKeys - 1; frame += 5)
        notes.push_back({frame, "step(1)"});
    return clipwriter::Bytes().NoteEntries(notes).out;
}

struct Rig {
    os::TempDir dir{"zx_actor_rig"};
    V3DMATLIB* library = nullptr;
    VFDIR* archive = nullptr;
    ObjectModel record;
    std::unique_ptr<AnimationSet> set;

    bool Load() {
        library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        V3D_MatLib_Add(library, V3D_ML_MATERIALS, "DEFAULT", V3D_NewMaterial(nullptr));
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"DEFAULT"});
        for (int i = 0; i < kNodes; ++i) {
            modelwriter::Node node;
            node.name = NodeName(i);
            node.parent = i == 0 ? "" : i == 1 ? "base" : "bip01";
            w.NodeChunk(node);
        }
        w.End();
        const std::string bytes = w.bytes();
        VFDIR* memory = VF_CreateMemoryDir();
        VF_AddMemoryFile(memory, const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
        record.model = V3D_LoadModelFile(memory, "image.jpg", library, nullptr);
        VF_CloseDir(memory);
        if (!record.model)
            return false;
        record.materialLibrary = library;
        record.baseNode = V3D_FindNode("base", record.model);
        record.rootBone = V3D_FindNode("bip01", record.model);
        archive = VF_OpenDirFile((dir / "anims.dir").c_str());
        if (!archive)
            return false;
        const std::string notes = IdleNotes();
        const std::pair<const char*, std::string> files[] = {{"ubpi1.v3b", ClipBytes(0.0f, 1, 1)},
                                                             {"ubpi1.v3n", notes},
                                                             {"uareload.v3b", ClipBytes(1.3f, 2, 2)},
                                                             {"uhflinch.v3b", ClipBytes(2.1f, 3, 3)}};
        for (const auto& [fileName, data] : files) {
            const std::string path = std::string("anims\\wolf_") + fileName;
            if (VF_AddBuffer(archive, data.data(), uint32_t(data.size()), path.c_str(), 0) != VF_OK)
                return false;
        }
        set = std::make_unique<AnimationSet>(record.model, archive, "anims", "wolf");
        return true;
    }
    // The actors that use the set go first.
    ~Rig() {
        set.reset();
        if (archive)
            VF_CloseDir(archive);
        V3D_FreeModel(record.model);
        if (library)
            V3D_MatLib_Free(library);
    }
};

}  // namespace actorrig
