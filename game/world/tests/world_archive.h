// A writer-made "data.yfs" for the world-loading tests: files collected by name, written into one archive and
// mounted as the application's main archive (the asset cache mounts it a second time for its loader thread).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/v3d_model.h"
#include "scene/tests/object_test_support.h"

namespace worldtest {

class WorldArchive {
public:
    explicit WorldArchive(std::string path) : path_(std::move(path)) {}
    ~WorldArchive() { Unmount(); }
    WorldArchive(const WorldArchive&) = delete;
    WorldArchive& operator=(const WorldArchive&) = delete;

    const std::string& Path() const { return path_; }
    VFDIR* Dir() const { return dir_; }

    void Add(std::string name, const std::string& bytes) {
        for (char& c : name)
            if (c == '\\')
                c = '/';
        files_[name] = bytes;
    }
    // A skeleton model: base, bip01 and the type's body node, with its ".mat".
    void AddModel(const std::string& path, const std::string& type = "") {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox));
        w.NodeChunk(objtest::BoxNode("bip01", "base", objtest::kUnitBox));
        if (!type.empty())
            w.NodeChunk(objtest::BoxNode(type + "_body", "bip01", objtest::kUnitBox));
        w.End();
        Add(path, w.bytes());
        Add(path.substr(0, path.size() - 4) + ".mat", "MATERIAL stone {\n  SHINE (1)\n}\n");
    }
    void AddClips(const std::string& folder, const std::string& type, const std::string& group, int count) {
        for (int i = 1; i <= count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s\\%s_%s%02d.v3b", folder.c_str(), type.c_str(), group.c_str(), i);
            Add(name, atest::PackedClip("bip01", 4, 1.0f, 30).out);
        }
    }

    // Writes the collected files and mounts the archive as MainArchiveDir; null (with a failure) when it cannot.
    VFDIR* Mount() {
        int error = -1;
        yfsArchive* archive = yfsOpenArchive(path_.c_str(), kYfsOpenCreate, &error, nullptr);
        EXPECT_NE(archive, nullptr);
        if (!archive)
            return nullptr;
        std::set<std::string> folders;
        for (const auto& [name, bytes] : files_) {
            for (size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1)) {
                if (folders.insert(name.substr(0, cut)).second) {
                    EXPECT_EQ(yfsMkdir(archive, ("/" + name.substr(0, cut)).c_str()), yfsOK);
                }
            }
            EXPECT_EQ(yfsWriteBuffer(name.c_str(), archive, bytes.data(), uint32_t(bytes.size())), yfsOK);
        }
        EXPECT_EQ(yfsCloseArchive(archive), yfsOK);
        dir_ = VF_OpenDir(path_.c_str());
        EXPECT_NE(dir_, nullptr);
        savedMain_ = MainArchiveDir;
        MainArchiveDir = dir_;
        V3D_SetDefaultScanDirToMain();
        return dir_;
    }
    void Unmount() {
        if (!dir_)
            return;
        MainArchiveDir = savedMain_;
        V3D_SetDefaultScanDirToMain();
        VF_CloseDir(dir_);
        dir_ = nullptr;
    }

private:
    std::string path_;
    std::map<std::string, std::string> files_;
    VFDIR* dir_ = nullptr;
    VFDIR* savedMain_ = nullptr;
};

}  // namespace worldtest
