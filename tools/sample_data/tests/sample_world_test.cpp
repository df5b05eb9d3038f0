// The sample world as the client reads it: the generator's archive mounted as the application's, then the interface
// library's terrain and sky textures, the terrain, sky, lighting, clouds, databases, models with their skeleton and
// clips and the demo level's map object file read by the client's own loaders on the recording device, with no failure
// line logged; the lobby's and the world's skins with the pieces and colours their windows and controls draw with.
// Also the first settings file.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/ini_file.h"
#include "core/list.h"
#include "core/loaded_file.h"
#include "core/log.h"
#include "environment/v3d_clouds.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_trees.h"
#include "environment/v3d_water.h"
#include "environment/v3d_water_draw.h"
#include "game/entities/actor.h"
#include "game/entities/animation_set.h"
#include "game/entities/entity_links.h"
#include "game/entities/face_controls.h"
#include "game/entities/object_model.h"
#include "game/entities/world_environment.h"
#include "game/player/vehicles/vehicle_def.h"
#include "game/world/asset_hooks.h"
#include "game/world/loading_screen.h"
#include "game/world/map_objects.h"
#include "game/world/resource.h"
#include "game/world/zone_data_links.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_face.h"
#include "models/anim/v3d_skeleton.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "physics/vehicles/physics_vehicle.h"
#include "platform/os/debug_output.h"
#include "platform/os/temp_dir.h"
#include "render/image_readers.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/matlib_update.h"
#include "render/matpack.h"
#include "render/shaders/post/key_track.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_particles.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/lights/v3d_lights.h"
#include "scene/tests/object_test_support.h"
#include "scene/v3d_scene_system.h"
#include "sound/sound_defs.h"
#include "tools/demo_port.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_minigames.h"
#include "tools/sample_data/sample_selection_pictures.h"
#include "tools/sample_data/sample_skin_pictures.h"
#include "tools/sample_data/sample_world.h"
#include "ui/lobby/dance_game.h"
#include "ui/lobby/guitar_game.h"
#include "ui/lobby/song_file.h"

namespace {

VFDIR* g_archive = nullptr;
std::string g_archivePath;
std::vector<std::string> g_log;

void CaptureLog(const char* text, void*) {
    g_log.emplace_back(text);
}

// A line that reports something the client could not read or use.
bool IsFailureLine(std::string line) {
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* word : {"fail", "error", "missing", "refused", "cannot", "can't", "unable", "not found", "bad "})
        if (line.find(word) != std::string::npos)
            return true;
    return false;
}

class SampleWorldTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        // Every line from here on is checked, the scene system's start-up included: it finds the generator's
        // archive as the program's world entry does, and reads the light definitions from it.
        g_log.clear();
        savedLevel_ = LogGetLevel();
        LogSetLevel(20);
        os::SetDebugSink(CaptureLog, nullptr);
        VF_Init();
        savedMain_ = MainArchiveDir;
        g_archivePath = tmp_.path() + "/data.yfs";
        Mount();
        V3D_SceneDataDir = g_archive;
        ObjectTest::SetUp();
        // The interface library's PARTSYS blocks make particle systems.
        V3D_ParticleInit();
        V3D_RegisterParticleOwner();
        ResetAssetHooks();
        V3D_AnimMaskSystemInit();
        AssetShellHooks().dataDir = [] { return g_archive; };
        AssetShellHooks().dataArchivePath = []() -> const char* { return g_archivePath.c_str(); };
        // Material files load their textures in the format the shell hands the model loader.
        ResourceLink().textureFormats = [](const V3DFORMAT* formats[4]) {
            for (int i = 0; i < 4; ++i)
                formats[i] = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        };
    }
    void TearDown() override {
        V3D_SceneDataDir = nullptr;
        os::SetDebugSink(nullptr, nullptr);
        LogSetLevel(savedLevel_);
        Resource::DeleteInstance();
        LoadingScreen::DeleteInstance();
        ResetAssetHooks();
        ResourceLink().textureFormats = nullptr;
        MainArchiveDir = savedMain_;
        V3D_SetDefaultScanDirToMain();
        if (g_archive)
            VF_CloseDir(g_archive);
        g_archive = nullptr;
        V3D_AnimMaskSystemShutdown();
        V3D_SetParticleOwner(nullptr);
        V3D_ParticleShutdown();
        ObjectTest::TearDown();
    }
    // Writes the generator's archive with the world and mounts it as the application's.
    void Mount() {
        ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), g_archivePath, {}, true));
        g_archive = VF_OpenDir(g_archivePath.c_str());
        ASSERT_NE(g_archive, nullptr);
        MainArchiveDir = g_archive;
        V3D_SetDefaultScanDirToMain();
    }
    std::string ReadArchived(const char* name) {
        std::string text;
        if (VFFILE* file = VF_Open(g_archive, name, "rb")) {
            char buffer[512];
            for (size_t n; (n = VF_Read(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, n);
            VF_Close(file);
        }
        return text;
    }

    os::TempDir tmp_{"zx_sample_world"};
    VFDIR* savedMain_ = nullptr;
    int savedLevel_ = 0;
};

int g_instances = 0, g_cameras = 0;

// A texture's level as rows of (red, green, blue, alpha) in 0..1, from its 32-bit texels; empty when it cannot be read.
struct Level {
    int width = 0, height = 0;
    std::vector<std::array<double, 4>> texels;
    const std::array<double, 4>& at(int x, int y) const {
        return texels[size_t(((y % height + height) % height) * width + (x % width + width) % width)];
    }
};
Level ReadLevel(V3DTEXTURE* texture, int level) {
    Level out;
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    if (!texture || texture->format->bytesPerPixel != 4 || !V3D_LockTexture(texture, level, 0, &bits, &pitch, &slice))
        return out;
    out.width = std::max(1, texture->width >> level);
    out.height = std::max(1, texture->height >> level);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const uint32_t t = *reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch + 4 * x);
            out.texels.push_back(
                {((t >> 16) & 0xFF) / 255.0, ((t >> 8) & 0xFF) / 255.0, (t & 0xFF) / 255.0, (t >> 24) / 255.0});
        }
    V3D_UnlockTexture(texture, level, 0);
    return out;
}

// The interface library of the sample archive, as the client's start-up loads it (16-bit colour, 32-bit with alpha).
V3DMATLIB* LoadInterfaceLibrary(VFDIR* archive, std::string* error) {
    char text[256] = {};
    const V3DFORMAT* rgb = V3D_GetFormatByCode(V3D_FMT_R5G6B5);
    const V3DFORMAT* rgba = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DMATLIB* library = V3D_MatLib_Load(archive, "zentrix.kxm", text, sizeof text, rgb, rgba, rgba, rgba, nullptr);
    *error = text;
    return library;
}

// What the terrain and sky textures must hold for the sample world to look right: mip levels; ground detail that
// keeps the ground's colour bright, detail heights whose normals tilt visibly but gently, a far colour that does not
// turn the ground from green, unit cliff normals facing out of the rock, and sprites whose square edges vanish.
void CheckWorldTextures(V3DMATLIB* library) {
    auto find = [&](const char* name) { return V3D_MatLib_FindTexture(name, library); };
    for (const char* name : {"detail", "tmult2", "detailnormal", "detailspec", "detailfar", "cliffdetail",
                             "cliffdetailnm", "star", "sun_disc", "sun_flare", "moon_face", "water_noise01.tga"}) {
        V3DTEXTURE* texture = find(name);
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_GE(texture->width, 32) << name;
        void* bits = nullptr;
        int pitch = 0, slice = 0;
        EXPECT_TRUE(V3D_LockTexture(texture, 1, 0, &bits, &pitch, &slice)) << name << " has no second level";
        if (bits)
            V3D_UnlockTexture(texture, 1, 0);
    }
    for (const char* name : {"detail", "detailnormal", "detailfar", "cliffdetailnm", "star", "sun_disc", "sun_flare"})
        ASSERT_EQ(find(name)->format->bytesPerPixel, 4) << name;

    const Level detail = ReadLevel(find("detail"), 0);
    for (int c = 0; c < 4; ++c) {
        double lo = 1, hi = 0;
        for (const auto& t : detail.texels)
            lo = std::min(lo, t[size_t(c)]), hi = std::max(hi, t[size_t(c)]);
        EXPECT_GE(lo, 0.7) << "detail channel " << c;
        EXPECT_GE(hi - lo, 0.1) << "detail channel " << c;
    }
    // The near pass's detail normal: x = 10 x (h(u + 1/512) - h(u - 1/512)), bilinear between texels: over a
    // picture w texels wide, 10 x w / 512 x half the difference of a texel's two neighbours.
    const Level heights = ReadLevel(find("detailnormal"), 0);
    ASSERT_GE(heights.width, 32);
    const double perDifference = 10.0 * heights.width / 512 / 2;
    for (int c = 0; c < 4; ++c) {
        double steepest = 0, sum = 0;
        for (int y = 0; y < heights.height; ++y)
            for (int x = 0; x < heights.width; ++x) {
                const double dx = heights.at(x + 1, y)[size_t(c)] - heights.at(x - 1, y)[size_t(c)];
                const double dy = heights.at(x, y + 1)[size_t(c)] - heights.at(x, y - 1)[size_t(c)];
                const double tilt = perDifference * std::max(std::abs(dx), std::abs(dy));
                steepest = std::max(steepest, tilt);
                sum += tilt;
            }
        EXPECT_LT(steepest, 1.0) << "detail heights channel " << c;
        EXPECT_GT(sum / double(heights.texels.size()), 0.02) << "detail heights channel " << c;
    }
    for (const auto& t : ReadLevel(find("detailfar"), 0).texels) {
        EXPECT_GE(std::min({t[0], t[1], t[2]}), 0.75);
        EXPECT_GE(t[1], std::max(t[0], t[2]));
    }
    for (int level : {0, 1}) {
        for (const auto& t : ReadLevel(find("cliffdetailnm"), level).texels) {
            const double n[3] = {2 * t[0] - 1, 2 * t[1] - 1, 2 * t[2] - 1};
            EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 0.05) << "level " << level;
            EXPECT_GT(n[2], 0.5) << "level " << level;
        }
    }
    // The decals' pictures: clear at every edge (their coordinates are clamped, so an edge texel would smear over the
    // rest of the decal's box); the rings open in the middle, the shadow dense there, the scorch dark and dense in the
    // middle of each quarter.
    for (const char* name : {"dcl_scorch", "dcl_shadow", "dcl_marker", "dcl_marker1_in", "dcl_marker2_in",
                             "dcl_marker3_in"}) {
        const Level picture = ReadLevel(find(name), 0);
        ASSERT_FALSE(picture.texels.empty()) << name;
        const int w = picture.width, h = picture.height;
        for (int i = 0; i < w; ++i) {
            EXPECT_EQ(picture.at(i, 0)[3], 0.0) << name;
            EXPECT_EQ(picture.at(0, i)[3], 0.0) << name;
            EXPECT_EQ(picture.at(w - 1, i)[3], 0.0) << name;
            EXPECT_EQ(picture.at(i, h - 1)[3], 0.0) << name;
        }
        if (std::string(name).rfind("dcl_marker", 0) == 0) {
            EXPECT_EQ(picture.at(w / 2, h / 2)[3], 0.0) << name;
        }
    }
    EXPECT_GT(ReadLevel(find("dcl_shadow"), 0).at(32, 32)[3], 0.5);
    const Level scorch = ReadLevel(find("dcl_scorch"), 0);
    for (const auto& q : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
        const auto& middle = scorch.at(q.first * scorch.width / 4, q.second * scorch.height / 4);
        EXPECT_GT(middle[3], 0.5);
        EXPECT_LT(std::max({middle[0], middle[1], middle[2]}), 0.3);
        EXPECT_EQ(scorch.at(scorch.width / 2, q.second * scorch.height / 4)[3], 0.0);  // quarters do not touch
    }

    for (const char* name : {"star", "sun_disc", "sun_flare"}) {
        const Level sprite = ReadLevel(find(name), 0);
        ASSERT_FALSE(sprite.texels.empty()) << name;
        const int w = sprite.width, h = sprite.height;
        EXPECT_GT(sprite.at(w / 2, h / 2)[3], 0.8) << name;
        for (int i = 0; i < w; ++i) {
            EXPECT_EQ(sprite.at(i, 0)[3], 0.0) << name;
            EXPECT_EQ(sprite.at(i, h - 1)[3], 0.0) << name;
            EXPECT_EQ(sprite.at(0, i)[3], 0.0) << name;
            EXPECT_EQ(sprite.at(w - 1, i)[3], 0.0) << name;
        }
    }
}

// The dance song the game's song table names: its notes read through the file layer, in time order, inside the
// music, which decodes (libvorbisfile) to its length.
TEST_F(SampleWorldTest, TheDanceSongReadsAndItsMusicDecodes) {
    const std::string folder = minigame::DanceGame::Song().folder;
    minigame::SongFile song;
    ASSERT_TRUE(minigame::LoadSongFile(g_archive, folder, minigame::SongKind::kDance, &song));
    EXPECT_FLOAT_EQ(song.Tempo(), sample_data::kDanceSongTempo);
    for (const auto& track : song.tracks) {
        ASSERT_FALSE(track.empty());
        for (size_t i = 0; i < track.size(); ++i) {
            EXPECT_GT(track[i].lane, 0);
            EXPECT_LE(track[i].lane, 15);
            EXPECT_LT(track[i].time, sample_data::kDanceSongSeconds * 1000);
            if (i) {
                EXPECT_GT(track[i].time, track[i - 1].time);
            }
        }
    }
    LoadedFile music(g_archive, folder + "/song.ogg");
    ASSERT_FALSE(music.Bytes().empty());
    struct Memory {
        const std::vector<uint8_t>* bytes;
        size_t at = 0;
    } memory{&music.Bytes()};
    ov_callbacks io{};
    io.read_func = [](void* out, size_t size, size_t count, void* source) -> size_t {
        auto* m = static_cast<Memory*>(source);
        const size_t n = std::min(size * count, m->bytes->size() - m->at);
        std::memcpy(out, m->bytes->data() + m->at, n);
        m->at += n;
        return size ? n / size : 0;
    };
    io.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
        auto* m = static_cast<Memory*>(source);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes->size());
        if (base + offset < 0 || base + offset > int64_t(m->bytes->size()))
            return -1;
        m->at = size_t(base + offset);
        return 0;
    };
    io.tell_func = [](void* source) -> long { return long(static_cast<Memory*>(source)->at); };
    OggVorbis_File file;
    ASSERT_EQ(ov_open_callbacks(&memory, &file, nullptr, 0, io), 0);
    EXPECT_NEAR(ov_time_total(&file, -1), double(sample_data::kDanceSongSeconds), 0.1);
    ov_clear(&file);
}

// The length in seconds of an Ogg Vorbis file in memory (libvorbisfile); -1 when it does not open.
double OggSeconds(const std::vector<uint8_t>& bytes) {
    struct Memory {
        const std::vector<uint8_t>* bytes;
        size_t at = 0;
    } memory{&bytes};
    ov_callbacks io{};
    io.read_func = [](void* out, size_t size, size_t count, void* source) -> size_t {
        auto* m = static_cast<Memory*>(source);
        const size_t n = std::min(size * count, m->bytes->size() - m->at);
        std::memcpy(out, m->bytes->data() + m->at, n);
        m->at += n;
        return size ? n / size : 0;
    };
    io.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
        auto* m = static_cast<Memory*>(source);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes->size());
        if (base + offset < 0 || base + offset > int64_t(m->bytes->size()))
            return -1;
        m->at = size_t(base + offset);
        return 0;
    };
    io.tell_func = [](void* source) -> long { return long(static_cast<Memory*>(source)->at); };
    OggVorbis_File file;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, io) != 0)
        return -1;
    const double seconds = ov_time_total(&file, -1);
    ov_clear(&file);
    return seconds;
}

// The guitar song the game's song table names first: notes on frets 0-4 in time order inside the music, a beat on
// the tempo map and cross lines; both tracks decode to the song's length. The note head loads with its five colour
// sets, each giving the material "note" its fret's colour.
TEST_F(SampleWorldTest, TheGuitarSongReadsAndTheNoteHeadHasItsFiveColours) {
    const std::string folder = minigame::GuitarGame::Song(0).folder;
    minigame::SongFile song;
    ASSERT_TRUE(minigame::LoadSongFile(g_archive, folder, minigame::SongKind::kGuitar, &song));
    EXPECT_EQ(song.BoardUnit(), sample_data::kGuitarBoardUnit);
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_FLOAT_EQ(song.tempos[0].beatLength, sample_data::kGuitarBeat);
    EXPECT_GT(song.lines.size(), 8u);
    for (const auto& track : song.tracks) {
        ASSERT_FALSE(track.empty());
        for (size_t i = 0; i < track.size(); ++i) {
            EXPECT_GE(track[i].lane, 0);
            EXPECT_LE(track[i].lane, 4);
            EXPECT_LT(track[i].time + track[i].length, sample_data::kGuitarSongSeconds * 1000);
            if (i) {
                EXPECT_GE(track[i].time, track[i - 1].time);
            }
        }
    }
    for (const char* part : {"/song.ogg", "/guitar.ogg"}) {
        LoadedFile music(g_archive, folder + part);
        EXPECT_NEAR(OggSeconds(music.Bytes()), double(sample_data::kGuitarSongSeconds), 0.1) << part;
    }
    char error[256] = {};
    const V3DFORMAT* rgba = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DMATLIB* materials = V3D_MatLib_Load(g_archive, "guitar/note.mat", error, sizeof error, rgba, rgba, rgba, rgba,
                                           nullptr);
    ASSERT_NE(materials, nullptr) << error;
    V3DMODEL* note = V3D_LoadModelFile(g_archive, "guitar/note.v3c", materials, nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_NE(V3D_FindNode("base", note), nullptr);
    const struct {
        const char* set;
        float r, g, b;
    } colours[] = {{"green", 0, 1, 0}, {"red", 1, 0, 0}, {"yellow", 1, 1, 0}, {"blue", 0, 0, 1}, {"orange", 1, 0.5f, 0}};
    for (const auto& c : colours) {
        V3D_MatLib_SelectMaterialSet(materials, c.set);
        const V3DMATERIAL* chain = V3D_MatLib_FindMaterial(materials, "note");
        ASSERT_NE(chain, nullptr) << c.set;
        const V3DMATERIAL* m = chain->active;  // the set's variant, which the model draws with
        ASSERT_NE(m, nullptr) << c.set;
        EXPECT_NEAR(m->diffuse[0], c.r, 0.01) << c.set;
        EXPECT_NEAR(m->diffuse[1], c.g, 0.01) << c.set;
        EXPECT_NEAR(m->diffuse[2], c.b, 0.01) << c.set;
    }
    V3D_FreeModel(note);
    V3D_MatLib_Free(materials);
}

TEST_F(SampleWorldTest, LoadsThroughTheClientsReadersWithoutAFailureLine) {
    // The scene's light styles (read once already by the scene system's start-up, which logged no failure).
    char message[128];
    EXPECT_EQ(V3D_LoadLightDefs(g_archive, message, sizeof message), 1) << message;

    // The terrain as the world's start-up makes it: ecosystem, water and the height field of the configured form.
    std::string error;
    V3DMATLIB* library = LoadInterfaceLibrary(g_archive, &error);
    ASSERT_NE(library, nullptr) << error;
    CheckWorldTextures(library);
    V3D_TerrainDataDir = g_archive;
    V3D_EnvironmentInit();
    V3DTERRAIN* terrain = CreateTerrain(library);
    ASSERT_NE(terrain, nullptr);
    // Every texture of the terrain passes is the library's own.
    for (V3DTEXTURE* texture : {terrain->detail, terrain->colourMultiplier, terrain->white, terrain->detailNormal,
                                terrain->detailSpecular, terrain->farDetail, terrain->cliff, terrain->cliffNormal})
        EXPECT_NE(texture, nullptr);
    ASSERT_NE(terrain->patchTree, nullptr);
    EXPECT_EQ(terrain->unitsPerSample, sample_data::kUnitsPerSample);
    // The hill stands where the layout says, the start is on flat ground.
    const double* hill = sample_data::kHillCentre;
    EXPECT_NEAR(V3D_GetTerrainHeight(terrain, hill[0], hill[1]), sample_data::kHillHeight, 1.0);
    EXPECT_NEAR(V3D_GetTerrainHeight(terrain, hill[0] + 6000, hill[1]), sample_data::kHillHeight * 0.6065, 15.0);
    const double* start = sample_data::kPlayerStart;
    EXPECT_LT(sample_data::GroundHeight(start[0], start[1]), 20.0);
    EXPECT_NEAR(V3D_GetTerrainHeight(terrain, start[0], start[1]), sample_data::GroundHeight(start[0], start[1]), 1.0);
    // The lake ahead of the start: one body whose surface stands above the ground at its centre; the water types
    // and every "watertest" map load (a map that did not would log a line).
    ASSERT_EQ(V3D_GetWaterCount(terrain), 1);
    V3DWATER* lake = V3D_FindWaterAt(terrain, start[0] + 1500, start[1]);
    ASSERT_NE(lake, nullptr);
    EXPECT_GT(V3D_GetWaterHeight(lake), V3D_GetTerrainHeight(terrain, start[0] + 1500, start[1]) + 10.0);
    V3D_LoadWaterTypes(g_archive);
    EXPECT_EQ(V3D_GetWaterType(4)->flags, V3D_WATER_LAVA | V3D_WATER_REFRACT);
    EXPECT_EQ(V3D_GetWaterType(1)->flags, V3D_WATER_REFLECT | V3D_WATER_CUBE1 | V3D_WATER_REFRACT);
    V3D_SceneDataDir = g_archive;
    V3D_LoadWaterMaps(library);
    for (int i = 0; i < V3D_WATER_BUMP_FRAMES; ++i)
        EXPECT_EQ(V3D_GetWaterBumpFrame(i)->width, 32) << i;
    V3D_FreeWaterMaps();
    V3D_SceneDataDir = nullptr;
    // Every season is one ecosystem of green ground.
    const V3DECOSYSTEMS& eco = V3D_Ecosystems();
    for (int season = 0; season < 4; ++season)
        EXPECT_EQ(eco.seasons[season].ecosystemCount, 1) << season;
    ASSERT_FALSE(eco.ecosystems.empty());
    ASSERT_GE(eco.ecosystems[0].layerCount, 1);
    const V3DGROUNDLAYER& layer = eco.layers[size_t(eco.ecosystems[0].layers[0])];
    ASSERT_LT(size_t(layer.texture), eco.textures.size());
    const uint8_t* green = eco.textures[size_t(layer.texture)].average;
    EXPECT_GT(green[1], green[0] + 40);
    EXPECT_GT(green[1], green[2] + 40);
    // The grassland grows trees of both types around the start.
    V3D_InitTrees();
    ASSERT_EQ(V3D_LoadTreeFile(), 0);
    ASSERT_EQ(V3D_GetTreeTypeCount(), 2);
    for (const char* name : {"oak", "birch"}) {
        V3DTREETYPE* type = V3D_FindTreeType(name);
        ASSERT_NE(type, nullptr) << name;
        EXPECT_EQ(type->headerRead, 1) << name;
        V3D_LoadTreeTypeMeshes(type);
        EXPECT_EQ(type->loaded, 1) << name;
    }
    EXPECT_EQ(V3D_GetTreeGroupTotal(1), 3);
    V3D_SetTreeTerrain(terrain);
    V3D_AddDefaultTreeArea();
    V3D_UpdateTrees(0, start);
    V3DLIST* near = V3D_ListCreate();
    V3D_CollectTreesNear(start[0], start[1], 20000, near);
    EXPECT_GT(near->count, 0);
    V3D_ListDestroy(near);
    V3D_ShutdownTrees();
    V3D_DestroyTerrain(terrain);
    V3D_EnvironmentShutdown();
    V3D_FreeEcosystem();
    V3D_TerrainDataDir = nullptr;

    // The sky's pictures and the day's lighting: a blue sky and a brighter, higher sun at noon than at midnight.
    V3D_TerrainDataDir = g_archive;
    V3DSKY* sky = V3D_CreateSky(V3D_MatLib_FindMaterial(library, "sun"), V3D_MatLib_FindMaterial(library, "sunflare"),
                                V3D_MatLib_FindMaterial(library, "moon"));
    ASSERT_NE(sky, nullptr);
    g_CurrentSky = sky;
    EXPECT_NE(sky->sunModel, nullptr);
    EXPECT_NE(sky->flareModel, nullptr);
    EXPECT_NE(sky->moonModel, nullptr);
    ASSERT_EQ(V3D_LoadSkyData(sky), 1);
    ASSERT_EQ(V3D_LoadLightingTable("lighting.inc", g_archive), 1);
    V3D_EvaluateSky(sky, 0.0f);
    const float midnight = sky->ambient[0];
    V3D_EvaluateSky(sky, 576.0f);
    EXPECT_GT(sky->ambient[0], midnight * 2);
    EXPECT_GT(sky->lightDirection[2], 0.5f);
    {
        void* bits = nullptr;
        int pitch = 0, slice = 0;
        ASSERT_TRUE(V3D_LockTexture(sky->skyTexture, 0, 0, &bits, &pitch, &slice));
        const uint32_t texel = *reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(bits) + 64 * pitch + 4 * 128);
        V3D_UnlockTexture(sky->skyTexture, 0, 0);
        const int blue = int(texel & 0xFF), red = int((texel >> 16) & 0xFF);
        EXPECT_GT(blue, red + 60) << std::hex << texel;
    }
    V3D_DestroySky();
    g_CurrentSky = nullptr;
    V3D_TerrainDataDir = nullptr;
    V3D_MatLib_Free(library);
    // The cloud layer's parameters and both colours.
    const std::string clouds = ReadArchived("clouds.inf");
    CloudsInf cloudValues;
    EXPECT_TRUE(ParseCloudsInf(clouds.data(), clouds.size(), &cloudValues));
    EXPECT_EQ(cloudValues.colourCount, 2);
    // Its noise is whole: at the file's cover part of the sky is cloudy, not all of it.
    V3D_TerrainDataDir = g_archive;
    V3DCLOUDS* cloudLayer = V3D_CreateClouds();
    V3D_TerrainDataDir = nullptr;
    ASSERT_NE(cloudLayer, nullptr);
    V3D_SetCloudCover(cloudLayer, cloudValues.parameters[0]);
    std::vector<uint8_t> texels(512 * 512 * 4);
    V3D_BuildCloudTexels(cloudLayer, texels.data(), 512 * 4);
    V3D_FreeClouds(cloudLayer);
    int cloudy = 0;
    for (size_t i = 3; i < texels.size(); i += 4)
        cloudy += texels[i] > 0;
    EXPECT_GT(cloudy, 512 * 512 / 10);
    EXPECT_LT(cloudy, 512 * 512 * 9 / 10);
    // The rain's lighting, the demo area's light state and the sun-shaft curve.
    EXPECT_FALSE(ReadArchived("rainlight.inc").empty());
    EXPECT_FALSE(ReadArchived("lightstates\\Demo Vale.inc").empty());
    // The weapon types the items name: the rifle's tracer is the long tracer model.
    EXPECT_NE(ReadArchived("weapontypes.ini").find("[rifle]\r\nRIFLE=TRUE"), std::string::npos);
    EXPECT_NE(ReadArchived("weapontypes.ini").find("TRACERID=2182"), std::string::npos);
    EXPECT_FALSE(ReadArchived("proj\\rifle_tracer.v3c").empty());
    ASSERT_EQ(V3D_LoadSunShaftTrack(g_archive), 1);
    EXPECT_EQ(V3D_GetGlobalTrack()->keys->count, 9);
    V3D_FreeGlobalTrack();

    // The asset cache's start-up load: both databases, both player models with their skeletons and sets, the ground,
    // mission icon and tracer models.
    LoadingScreen::Instance()->BeginLobby();
    Resource* r = Resource::Instance();
    r->Load();
    ASSERT_NE(r->FindActorDef(sample_data::kMaleActorId), nullptr);
    ASSERT_NE(r->FindActorDef(sample_data::kFemaleActorId), nullptr);
    auto* male = static_cast<ObjectModel*>(r->actorModels.Find("hmm_hmm"));
    ASSERT_NE(male, nullptr);
    EXPECT_NE(V3D_FindNode("bip01", male->model), nullptr);
    EXPECT_NE(V3D_FindNode("hmm_body", male->model), nullptr);
    // Its skin is red: the material's colour texture, loaded with the model.
    {
        V3DTEXTURE* skin = V3D_MatLib_FindTexture("skin_colour", male->materialLibrary);
        ASSERT_NE(skin, nullptr);
        void* bits = nullptr;
        int pitch = 0, slice = 0;
        ASSERT_TRUE(V3D_LockTexture(skin, 0, 0, &bits, &pitch, &slice));
        const uint32_t texel = *static_cast<const uint32_t*>(bits);
        V3D_UnlockTexture(skin, 0, 0);
        const int red = int((texel >> 16) & 0xFF), green = int((texel >> 8) & 0xFF), blue = int(texel & 0xFF);
        EXPECT_GT(red, green + 100) << std::hex << texel;
        EXPECT_GT(red, blue + 100) << std::hex << texel;
    }
    EXPECT_NE(r->groundModel, nullptr);
    EXPECT_NE(r->missionIconModel, nullptr);
    EXPECT_NE(r->FindProjectileById(2181), nullptr);
    for (const char* type : {"hmm", "hmf"}) {
        auto* set = static_cast<AnimationSet*>(r->animationSets.Find(type));
        ASSERT_NE(set, nullptr) << type;
        auto* model = static_cast<ObjectModel*>(r->actorModels.Find((std::string(type) + "_" + type).c_str()));
        ASSERT_NE(model, nullptr) << type;
        // The idle variant is loaded with the set; the idle state and walking come when the actor first plays them.
        EXPECT_NE(set->FindAnimation("ubpi1"), nullptr) << type;
        // Every move the movement keys ask for, in each stance the player moves in, with root motion the way the key
        // says (the character faces -y; its left is +x): without it the player would stand on a held key. Loaded
        // here first, with their root motion.
        struct Move {
            const char* code;   // less the stance letter
            int forward, left;  // the sign of the root motion each way
        };
        const Move kMoves[] = {
            {"mwf", 1, 0},    {"mjf", 1, 0},    {"mrf", 1, 0},   {"mwb", -1, 0},  {"mrb", -1, 0},
            {"mwsl", 0, 1},   {"mrsl", 0, 1},   {"mwsr", 0, -1}, {"mrsr", 0, -1}, {"mrfa", 1, 0},
            {"mttlfs", 0, 0}, {"mttrfs", 0, 0}, {"ajum", 0, 0},  {"ajfm", 0, 0},  {"ajlm", 0, 0},
        };
        auto sign = [](float v) { return v > 1 ? 1 : v < -1 ? -1 : 0; };
        for (const char letter : {'u', 's', 'p', 'w'}) {
            for (const Move& move : kMoves) {
                const std::string name = std::string(1, letter) + move.code;
                SCOPED_TRACE(std::string(type) + " " + name);
                EXPECT_TRUE(r->HasActorAnimation(type, name.c_str()));
                V3DCLIP* clip = set->LoadAnimation(name.c_str(), model->model, nullptr, true, 1);
                ASSERT_NE(clip, nullptr);
                EXPECT_EQ(sign(-clip->velocity[1]), move.forward);
                EXPECT_EQ(sign(clip->velocity[0]), move.left);
            }
        }
        for (const char* clip : {"udhff", "umwf"}) {
            EXPECT_TRUE(r->HasActorAnimation(type, clip)) << type << " " << clip;
            EXPECT_NE(set->LoadAnimation(clip, model->model, nullptr, true, 0), nullptr) << type << " " << clip;
        }
    }
    // The scenery's objects, through the objects database.
    for (int32_t id : {sample_data::kCrateObjectId, sample_data::kPillarObjectId, sample_data::kLampObjectId}) {
        const ObjectDef* def = nullptr;
        int32_t kind = 0;
        EXPECT_NE(r->LoadObjectModel(g_archive, &def, id, &kind), nullptr) << id;
    }

    // The fountain: the spout on its column's top, the basin's water volume as its node's box.
    {
        const ObjectDef* def = nullptr;
        int32_t kind = 0;
        ObjectModel* fountain = r->LoadObjectModel(g_archive, &def, sample_data::kFountainObjectId, &kind);
        ASSERT_NE(fountain, nullptr);
        V3DNODE* spout = V3D_FindNode("fx_spout", fountain->model);
        V3DNODE* basin = V3D_FindNode("fluidbox01", fountain->model);
        ASSERT_NE(spout, nullptr);
        ASSERT_NE(basin, nullptr);
        // The spout's frame: its pivot carried by its pose.
        V3D_UpdateModelMatrices(fountain->model);
        V3DMATRIX frame;
        V3D_MatMultiply(&spout->worldMatrix, &spout->baseMatrix, &frame);
        const float spoutAt[3] = {0, 0, sample_data::kFountainSpoutHeight};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(frame.m[4 * k + 3], spoutAt[k], 1e-4f) << k;
            EXPECT_NEAR(basin->boxMin[k], sample_data::kFountainBasin[k], 1e-4f) << k;
            EXPECT_NEAR(basin->boxMax[k], sample_data::kFountainBasin[3 + k], 1e-4f) << k;
        }
    }

    // The building: its level loads with its doors and light volumes, and its anchor model's "portal" node puts the
    // level's origin at the model's origin with the level's axes along the world's.
    {
        const ObjectDef* def = nullptr;
        int32_t kind = 0;
        ObjectModel* anchor = r->LoadObjectModel(g_archive, &def, sample_data::kBuildingObjectId, &kind);
        ASSERT_NE(anchor, nullptr);
        V3DNODE* portal = V3D_FindNode("portal", anchor->model);
        ASSERT_NE(portal, nullptr);
        V3DLEVEL* level = V3D_LoadLevel((std::string("Maps\\") + sample_data::kBuildingLevel + ".bsp").c_str(),
                                        g_archive, 3.81f, 0, nullptr);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->doors.size(), 3u);
        EXPECT_EQ(level->lvVolumes.size(), 2u);
        V3DLEVELINST* placement = V3D_CreateLevelInstance(level, 0);
        ASSERT_NE(placement, nullptr);
        V3D_UpdateModelMatrices(anchor->model);
        // The scene turns and moves the object through its "base" node and re-places the level from it while it
        // draws, from the portal elsewhere: both give the same placement.
        V3DNODE* base = V3D_FindNode("base", anchor->model);
        ASSERT_NE(base, nullptr);
        for (V3DNODE* anchorNode : {portal, base}) {
            placement->world = V3DMATRIX{};
            V3D_UpdateInteriorMatrix(anchorNode, placement);
            const float expected[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            for (int i = 0; i < 12; ++i)
                EXPECT_NEAR(placement->world.m[i], expected[i], 1e-5f) << anchorNode->name << " " << i;
        }
        // A writer's unit is a metre (100 world units) at the world's level scale: room 1 starts 10 m in.
        const float inRoom0[3] = {500, 500, 100}, inRoom1[3] = {1500, 500, 100};
        EXPECT_EQ(V3D_PointToCluster(inRoom0, level), 0);
        EXPECT_EQ(V3D_PointToCluster(inRoom1, level), 1);
        V3D_FreeLevelInstance(placement);
        V3D_FreeLevel(level);
    }

    // The demo level's map object file: six crates and a lamp placed, one camera.
    MapHooks().instance = [](const MapPlacementRecord*, void*) { return ++g_instances, int32_t(1); };
    MapHooks().camera = [](const MapCameraRecord*, void*) { return ++g_cameras, int32_t(1); };
    g_instances = g_cameras = 0;
    VFFILE* mof = VF_Open(g_archive, (std::string("Maps\\") + sample_data::kDemoLevel + "_01.mof").c_str(), "rb");
    ASSERT_NE(mof, nullptr);
    EXPECT_EQ(MapObjectFile::Read(mof), 1);
    VF_Close(mof);
    MapHooks() = MapObjectHooks{};
    EXPECT_EQ(g_instances, 7);
    EXPECT_EQ(g_cameras, 1);

    // The placement files are there for the scenery reader.
    EXPECT_NE(ReadArchived("static.dat").find("OBJTYPE OBJECT {"), std::string::npos);
    EXPECT_NE(ReadArchived("static.dat").find("OBJTYPE TREE {"), std::string::npos);
    EXPECT_NE(ReadArchived("lobby.dat").find("OBJTYPE CAMERA {"), std::string::npos);

    for (const std::string& line : g_log)
        EXPECT_FALSE(IsFailureLine(line)) << line;
}

// A skin library as the client's lobby and world load it: the default skin's folder is searched for what it includes.
V3DMATLIB* LoadSkin(VFDIR* archive, const char* file, std::string* error) {
    char text[256] = {};
    const V3DFORMAT* rgb = V3D_GetFormatByCode(V3D_FMT_R5G6B5);
    const V3DFORMAT* rgba = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    VF_PushPath("Skins\\Default\\", archive);
    V3DMATLIB* library = V3D_MatLib_Parse((std::string("Skins\\Default\\") + file).c_str(), nullptr, archive, text,
                                          sizeof text, rgb, rgba, rgba, rgba, nullptr);
    VF_PopPath();
    VF_ReleasePathsIfEmpty();
    *error = text;
    return library;
}

// A bitmap's texel (x, y from its top left) as red, green, blue, alpha in 0..1.
std::array<double, 4> Texel(const V3DBITMAP* bitmap, int x, int y) {
    const Level level = ReadLevel(bitmap->texture, 0);
    return level.texels.empty() ? std::array<double, 4>{-1, -1, -1, -1} : level.at(bitmap->x + x, bitmap->y + y);
}

double Luma(const std::array<double, 4>& c) {
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

std::array<double, 4> PaletteEntry(V3DPALETTE* palette, int index) {
    int r = 0, g = 0, b = 0, a = 0;
    V3D_GetPaletteColor(palette, index, &r, &g, &b, &a);
    return {r / 255.0, g / 255.0, b / 255.0, a / 255.0};
}

// What the toolkit looks up in the lobby's and the world's skins to draw a window or message box (framed, on a
// background), its buttons (a face, and a frame for each of up, pressed and hover), edit fields, list boxes, scroll
// bars and check boxes, and the colours it reads from the skin's "default" palette.
// The objects with a particle system on a node: the lamp's "glow" names the interface library's "lamp_glow", whose
// sparks rise from the lamp's top, and the camp fire's "flame" its flames and sparks; each emits, rises and is drawn.
TEST_F(SampleWorldTest, ParticleObjectsEmitRiseAndDraw) {
    LoadingScreen::Instance()->BeginLobby();
    Resource* r = Resource::Instance();
    r->Load();
    std::string error;
    V3DMATLIB* library = LoadInterfaceLibrary(g_archive, &error);
    ASSERT_NE(library, nullptr) << error;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    owners.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
    owners.freePrimBuilder = V3D_PrimDestroy;
    V3D_InitSceneSystem();
    struct Row {
        int32_t object;
        const char* node;
        const char* system;
        float top;  // the node's height over the object's origin
        int most;   // particles alive at most
    };
    for (const Row& row : {Row{sample_data::kLampObjectId, "glow", "lamp_glow", 310, 16},
                           Row{sample_data::kFireObjectId, "flame", sample_data::kFireSystem, 30, 32}}) {
        SCOPED_TRACE(row.system);
        const ObjectDef* def = nullptr;
        int32_t kind = 0;
        ObjectModel* model = r->LoadObjectModel(g_archive, &def, row.object, &kind);
        ASSERT_NE(model, nullptr);
        V3DNODE* node = V3D_FindNode(row.node, model->model);
        ASSERT_NE(node, nullptr);
        const char* value = nullptr;
        ASSERT_TRUE(V3D_GetNodeProperty(node, "partsys", &value));
        EXPECT_STREQ(value, row.system);

        V3DPARTSYS* system = V3D_CopyLibraryParticleSystem(library, value);
        ASSERT_NE(system, nullptr);
        const float top[3] = {0, 0, row.top};
        V3D_MoveParticleSystem(system, top);
        for (int i = 0; i < 10; ++i)
            V3D_UpdateParticleSystem(system, 0.1f);
        const int live = V3D_CountParticles(system);
        EXPECT_GT(live, 0);
        EXPECT_LE(live, row.most);
        EXPECT_GT(system->bounds[5], row.top);  // risen above the node

        // Drawn through the scene's builder from 500 units away: textured quads, one per particle.
        V3DCAMERA camera{};
        camera.posD[1] = -500;
        camera.posD[2] = row.top;
        camera.lookDir[1] = 1;
        camera.lookUp[2] = 1;
        for (int i = 0; i < 4; ++i)
            camera.view.m[5 * i] = camera.proj.m[5 * i] = 1;
        V3D_PrimSetCamera(V3D_GetPrimBuilder(), &camera);
        gfx::record::ClearLog();
        V3D_DrawParticleSystem(system, &camera, nullptr);
        int quads = 0;
        for (const auto& call : gfx::record::GetLog())
            if (call.text.rfind("DrawIndexedPrimitive", 0) == 0)
                quads += std::stoi(call.text.substr(call.text.rfind(' ') + 1)) / 2;
        EXPECT_EQ(quads, live);
        V3D_FreeParticleSystem(system);
    }
    V3D_MatLib_Free(library);
}

TEST_F(SampleWorldTest, ScrubGrowsAroundTheStartButNotInItsHoleNorOnTheBuildingsFloor) {
    std::string error;
    V3DMATLIB* library = LoadInterfaceLibrary(g_archive, &error);
    ASSERT_NE(library, nullptr) << error;
    V3D_TerrainDataDir = g_archive;
    V3D_EnvironmentInit();
    V3DTERRAIN* terrain = CreateTerrain(library);
    ASSERT_NE(terrain, nullptr);
    // The scrub as the world's load makes it: its file, the whole map as its area, the holes of the zone files.
    V3D_ScrubSystemInit();
    V3DSCRUB* scrub = V3D_CreateScrub(terrain);
    ASSERT_NE(scrub, nullptr);
    EXPECT_EQ(V3D_LoadScrubFile(scrub, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8)), 0);
    EXPECT_EQ(V3D_GetScrubSetCount(scrub), 2);
    EXPECT_EQ(V3D_GetScrubMapCount(), 1);
    const int32_t world[8] = {0, 0, 8388608, 0, 8388608, 8388608, 0, 8388608};
    V3D_AddScrubArea(scrub, V3D_CreateScrubExclusion(world, 4));
    Resource::Instance()->LoadExclusions(V3D_ScrubFirstArea(scrub), false);
    Resource::Instance()->LoadAreas(false);
    ASSERT_EQ(V3D_ScrubFirstArea(scrub)->children->count, 3) << "the hole beside the start, the lake's and the floor";
    // Pages of 512 over 3072 x 2048 around the start and west of it, the hole and the building's floor among them.
    const double* start = sample_data::kPlayerStart;
    struct Hole {
        const char* name;
        const double* rect;
        int inside;
    };
    Hole holes[] = {{"the hole beside the start", sample_data::kScrubHole, 0},
                    {"the building's floor", sample_data::kBuildingGround, 0}};
    int outside = 0;
    std::vector<V3DLODNODE> pages(24);
    for (int i = 0; i < 24; ++i) {
        V3DLODNODE& n = pages[size_t(i)];
        n.x0 = int32_t(start[0]) - 2048 + (i % 6) * 512, n.y0 = int32_t(start[1]) - 1024 + (i / 6) * 512;
        n.x1 = n.x0 + 512, n.y1 = n.y0 + 512;
        n.level = 2;
        n.minHeight = 3.4e38f, n.maxHeight = -3.4e38f;
        n.userData = V3D_ScrubPageCreate(scrub->tree, &n);
        ASSERT_NE(n.userData, nullptr);
        V3D_ScrubPageFill(scrub, &n);
        for (const V3DSCRUBINST* plant : static_cast<V3DSCRUBPAGE*>(n.userData)->plants) {
            bool inHole = false;
            for (Hole& h : holes)
                if (plant->x > h.rect[0] && plant->x < h.rect[2] && plant->y > h.rect[1] && plant->y < h.rect[3]) {
                    ++h.inside;
                    inHole = true;
                }
            outside += inHole ? 0 : 1;
        }
    }
    EXPECT_GT(outside, 16 * 50);
    for (const Hole& h : holes)
        EXPECT_EQ(h.inside, 0) << h.name;
    for (V3DLODNODE& n : pages)
        V3D_ScrubPageDestroy(scrub->tree, &n);
    V3D_FreeScrub(scrub);
    V3D_ScrubSystemShutdown();
    V3D_DestroyTerrain(terrain);
    V3D_EnvironmentShutdown();
    V3D_FreeEcosystem();
    V3D_TerrainDataDir = nullptr;
    V3D_MatLib_Free(library);
    for (const std::string& line : g_log)
        EXPECT_FALSE(IsFailureLine(line)) << line;
}

TEST_F(SampleWorldTest, ClutterGrowsAroundTheStartButNotInItsHoleNorOnTheBuildingsFloor) {
    std::string error;
    V3DMATLIB* library = LoadInterfaceLibrary(g_archive, &error);
    ASSERT_NE(library, nullptr) << error;
    V3D_TerrainDataDir = g_archive;
    V3D_EnvironmentInit();
    V3DTERRAIN* terrain = CreateTerrain(library);
    ASSERT_NE(terrain, nullptr);
    // The clutter as the world's load makes it: its file and map, the whole world as its polygon, the zone's holes
    // nested in it.
    V3D_ClutterInit();
    ASSERT_EQ(V3D_ClutterLoad(), 0);
    EXPECT_EQ(V3D_ClutterTypeCount(), 3);  // "Empty", the grass and the stones
    EXPECT_EQ(V3D_ClutterGroupWeight(1), 4);
    const int32_t world[8] = {0, 0, 0, 8388608, 8388608, 8388608, 8388608, 0};
    V3D_ClutterAddExclusion(V3D_CreateClutterExclusion(world, 4));
    ZoneDataLinksTable().addClutterExclusion = [](const int32_t* xy, int count) {
        V3D_AddChildExclusion(V3D_CreateClutterExclusion(xy, count), V3D_ClutterFirstExclusion());
    };
    ZoneDataLinksTable().addTreeExclusion = [](const int32_t*, int) {};
    Resource::Instance()->LoadExclusions(nullptr, false);
    ResetZoneDataLinks();
    V3D_ClutterAttachTerrain(terrain);
    const double* start = sample_data::kPlayerStart;
    const double eye[3] = {start[0], start[1], 200};
    V3D_ClutterUpdate(eye);
    V3DLIST* near = V3D_ListCreate();
    V3D_ClutterCollectInSquare(eye, 6000, near);
    struct Hole {
        const char* name;
        const double* rect;
        int inside;
    };
    Hole holes[] = {{"the hole north of the start", sample_data::kClutterHole, 0},
                    {"the building's floor", sample_data::kBuildingGround, 0}};
    int outside = 0;
    for (V3DLISTNODE* n = near->head; n; n = n->next) {
        const auto* i = static_cast<const V3DCLUTTERINSTANCE*>(n->data);
        bool inHole = false;
        for (Hole& h : holes)
            if (i->x > h.rect[0] && i->x < h.rect[2] && i->y > h.rect[1] && i->y < h.rect[3]) {
                ++h.inside;
                inHole = true;
            }
        outside += inHole ? 0 : 1;
    }
    EXPECT_GT(outside, 20);
    for (const Hole& h : holes)
        EXPECT_EQ(h.inside, 0) << h.name;
    V3D_ListDestroy(near);
    V3D_ClutterShutdown();
    V3D_DestroyTerrain(terrain);
    V3D_EnvironmentShutdown();
    V3D_FreeEcosystem();
    V3D_TerrainDataDir = nullptr;
    V3D_MatLib_Free(library);
    for (const std::string& line : g_log)
        EXPECT_FALSE(IsFailureLine(line)) << line;
}

TEST_F(SampleWorldTest, SkinsGiveTheControlPiecesAndColours) {
    for (const char* file : {"grfx_lobby.kxm", "grfx_game.kxm"}) {
        SCOPED_TRACE(file);
        std::string error;
        V3DMATLIB* skin = LoadSkin(g_archive, file, &error);
        ASSERT_NE(skin, nullptr) << error;
        auto bitmap = [skin](const std::string& name) { return V3D_MatLib_FindBitmap(skin, name.c_str()); };
        for (const char* base :
             {"window", "titlewin_", "window2", "tooltip", "btnup", "btndn", "btnov", "viewctrl", "listbox"})
            for (const char* piece :
                 {"topleft", "topright", "bottomleft", "bottomright", "top", "bottom", "left", "right"}) {
                const V3DBITMAP* b = bitmap(std::string(base) + piece);
                ASSERT_NE(b, nullptr) << base << piece;
                EXPECT_TRUE(b->width > 0 && b->height > 0) << base << piece;
            }
        for (const char* name : {"windowbg", "btnbg", "viewctrlbg", "listboxeditbg", "listboxbtnbg", "scrollbg",
                                 "scrollknobbg", "scrolluparrow", "scrolldownarrow", "scrollleftarrow",
                                 "scrollrightarrow", "checkboxcheck", "checkboxuncheck", "radiocheck", "radiouncheck"})
            EXPECT_NE(bitmap(name), nullptr) << name;
        // A game window's close and minimise boxes take their size from these: without them there is nothing to
        // click. Big enough to hit, and fitting the titled frame's band.
        const V3DBITMAP* titleTop = bitmap("titlewin_top");
        for (const char* name : {"closeup", "closehvr", "closedown", "minup", "minhvr", "mindown"}) {
            const V3DBITMAP* b = bitmap(name);
            ASSERT_NE(b, nullptr) << name;
            EXPECT_GE(b->width, 10) << name;
            EXPECT_GE(b->height, 10) << name;
            EXPECT_LT(b->height + 5, titleTop->height) << name;
        }
        // The small tool buttons (the map's zoom and filter, the actions window's expand, collapse and filter).
        for (const char* base : {"filter", "expand", "collapse"})
            for (const char* state : {"_up", "_dn", "_hvr"})
                EXPECT_NE(bitmap(std::string(base) + state), nullptr) << base << state;

        // A dark translucent panel inside a lighter border; a button face that stands out from the panel.
        const auto panel = Texel(bitmap("windowbg"), 0, 0);
        EXPECT_LT(Luma(panel), 0.25);
        EXPECT_GT(panel[3], 0.5);
        EXPECT_LT(panel[3], 1.0);
        const V3DBITMAP* left = bitmap("windowleft");
        EXPECT_GT(Luma(Texel(left, 0, left->height / 2)), Luma(panel) + 0.3);
        EXPECT_GT(Luma(Texel(bitmap("btnbg"), 0, 0)), Luma(panel) + 0.1);
        // Up, pressed and hover frames each look different.
        auto rim = [&](const char* base) {
            std::vector<double> lumas;
            const V3DBITMAP* corner = bitmap(std::string(base) + "topleft");
            for (int i = 0; i < std::min(corner->width, corner->height); ++i)
                lumas.push_back(Luma(Texel(corner, i, corner->height - 1)));
            return lumas;
        };
        EXPECT_NE(rim("btnup"), rim("btndn"));
        EXPECT_NE(rim("btnup"), rim("btnov"));
        EXPECT_NE(rim("btndn"), rim("btnov"));

        // Text reads on the panels (a window's client, "windowbg", and a game window's background): labels (entry
        // 1) and money amounts (entry 0); edit text has no box behind it; the entries the skin does not colour are
        // opaque white, as the windows take them without a palette (the chat's channel colours among them).
        V3DPALETTE* palette = V3D_MatLib_FindPalette(skin, "default");
        ASSERT_NE(palette, nullptr);
        // The character sheets draw their text (73) and points labels (72) on their bottom panel (71).
        for (int entry : {0, 1, 72, 73}) {
            const auto text = PaletteEntry(palette, entry);
            EXPECT_EQ(text[3], 1.0) << entry;
            EXPECT_GT(Luma(text) - Luma(panel), 0.5) << entry;
            for (int background : {32, 71})
                EXPECT_GT(Luma(text) - Luma(PaletteEntry(palette, background)), 0.5) << entry << " on " << background;
        }
        EXPECT_EQ(PaletteEntry(palette, 2)[3], 0.0);
        for (int chat = 40; chat <= 52; ++chat)
            EXPECT_EQ(PaletteEntry(palette, chat), (std::array<double, 4>{1, 1, 1, 1})) << chat;
        V3D_MatLib_Free(skin);
    }
    for (const std::string& line : g_log)
        EXPECT_FALSE(IsFailureLine(line)) << line;
}

TEST_F(SampleWorldTest, VehicleModelWithItsDescriptionBeside) {
    ObjectModel* record = LoadModel(g_archive, "vehicles\\buggy.v3c", false, false);
    ASSERT_NE(record, nullptr);
    V3DMODEL* model = record->model;
    VehicleDef def;
    ASSERT_TRUE(def.Load(g_archive, "vehicles\\buggy.pxv"));
    EXPECT_EQ(def.GetModelFile(), "vehicles\\buggy.v3c");
    EXPECT_FLOAT_EQ(def.GetPhysics()->GetMass(), 1000.0f);
    def.BindToModel(model);
    EXPECT_GE(def.GetPhysics()->GetChassisNode(), 0);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(def.GetWheelNode(w), sample_data::kVehicleWheelNodes[w]);
        EXPECT_GE(def.GetPhysics()->GetWheelNode(w), 0);
        float at[3];
        def.GetPhysics()->GetWheelPosition(w, at);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_FLOAT_EQ(at[axis], sample_data::kVehicleWheelAt[w][axis]);
    }
    FreeModel(record, true);
}

// The humanoids' head bone stands in the head: what the display puts over the head (the name tag 20 units over the
// head's sphere, twice its radius above the head node; a balloon 60 units over the head node) clears the figure's top
// and the worn hat at every height of the idle's pelvis bob, while the head and the hat bolted to that bone are drawn
// where they are modelled (in the body's space, carried by the pelvis).
TEST_F(SampleWorldTest, TheHeadBoneStandsInTheHeadAndTheBoltOnsStayWhereTheyAreModelled) {
    struct Figure {
        const char* body;
        const char* boltOn;
        float lo[3], hi[3];  // the bolt-on's modelled box
        float neck;          // where the head bone rests: the head box's bottom
        float top;           // the highest of the figure and what it wears
    };
    const Figure figures[] = {
        {"actors\\hmm\\hmo.v3c",
         "bolton\\hmm\\hat01.v3c",
         {sample_data::kHatLo[0], sample_data::kHatLo[1], sample_data::kHatLo[2]},
         {sample_data::kHatHi[0], sample_data::kHatHi[1], sample_data::kHatHi[2]},
         150,
         sample_data::kHatHi[2]},
        {"actors\\hmm\\hmo.v3c", "bolton\\hmm\\ind_acc\\heads\\head000.v3c", {-12, -12, 150}, {12, 12, 180}, 150, 180},
        {"actors\\hmm\\hmm.v3c", "bolton\\hmm\\ind_acc\\heads\\head000.v3c", {-12, -12, 150}, {12, 12, 180}, 150, 180},
        {"actors\\hmf\\hmf.v3c", "bolton\\hmf\\ind_acc\\heads\\head000.v3c", {-12, -12, 140}, {12, 12, 170}, 140, 170},
    };
    for (const Figure& figure : figures) {
        SCOPED_TRACE(figure.boltOn);
        ObjectModel* body = LoadModel(g_archive, figure.body, false, false);
        ObjectModel* item = LoadModel(g_archive, figure.boltOn, false, false);
        ASSERT_NE(body, nullptr);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(body->headNode, nullptr);
        V3DNODE* pelvis = V3D_FindNode("bip01", body->model);
        ASSERT_NE(pelvis, nullptr);
        V3DINSTANCE* bodyInstance = V3D_CreateModelInstance(body->model);
        V3DINSTANCE* itemInstance = V3D_CreateModelInstance(item->model);
        ASSERT_NE(bodyInstance, nullptr);
        ASSERT_NE(itemInstance, nullptr);
        const double at[3] = {0, 0, 0};
        for (float bob : {-1.0f, 0.0f, 1.0f}) {
            SCOPED_TRACE(bob);
            V3DMATRIX pose = V3D_IdentityMatrix;
            pose.m[11] = bob;
            V3D_SetNodeMatrix(pelvis, bob != 0 ? &pose : nullptr);
            V3D_UpdateSkinnedModelMatrices(body->model, 0);
            V3D_StoreInstanceTransforms(at, bodyInstance);
            double head[3];
            V3D_GetInstanceNodePosition(body->headNode, head, bodyInstance);
            EXPECT_NEAR(head[2], figure.neck + bob, 1e-3);
            const double tag = head[2] + 2.0 * double(body->headNode->sphereRadius) + 20.0;
            EXPECT_GT(tag, figure.top + bob);
            EXPECT_GT(head[2] + 60.0, figure.top + bob);
            EXPECT_GT(head[2] + 60.0, double(body->height));

            BindBoltonNodes(itemInstance, bodyInstance, nullptr, at, "bolton");
            V3DNODE* node = V3D_GetNodeAt(item->model, 0);
            const V3DINSTANCENODE* drawn = V3D_GetInstanceNodeState(node, itemInstance);
            ASSERT_NE(drawn, nullptr);
            const float* m = drawn->worldMatrix.m;
            for (int corner = 0; corner < 8; ++corner) {
                const float p[3] = {corner & 1 ? figure.hi[0] : figure.lo[0], corner & 2 ? figure.hi[1] : figure.lo[1],
                                    corner & 4 ? figure.hi[2] : figure.lo[2]};
                for (int r = 0; r < 3; ++r)
                    EXPECT_NEAR(m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3],
                                p[r] + (r == 2 ? bob : 0.0f), 1e-3)
                        << "corner " << corner << " axis " << r;
            }
        }
        V3D_SetNodeMatrix(pelvis, nullptr);
        V3D_FreeModelInstance(itemInstance);
        V3D_FreeModelInstance(bodyInstance);
        FreeModel(item, true);
        FreeModel(body, true);
    }
}

// The player's sign: its object definition of TYPE "sign_edit", a model whose "textarea" material has a texture of
// the sign's size with alpha (the text is drawn into a copy of it), and the sign fonts' list.
TEST_F(SampleWorldTest, SignModelHasATextAreaAndTheFontListNamesBothSizes) {
    const LoadedFile defs(g_archive, "objects.db");
    const std::string db(defs.Bytes().begin(), defs.Bytes().end());
    EXPECT_NE(db.find("OBJECT " + std::to_string(sample_data::kSignObjectId) + " {\r\nTYPE sign_edit\r\nMODEL sign"),
              std::string::npos);
    ObjectModel* record = LoadModel(g_archive, "objects\\sign.v3c", false, false);
    ASSERT_NE(record, nullptr);
    V3DMATERIAL* area = V3D_MatLib_FindMaterial(record->materialLibrary, "textarea");
    ASSERT_NE(area, nullptr);
    ASSERT_NE(area->texture, nullptr);
    EXPECT_EQ(area->texture->width, sample_data::kSignTextureSize[0]);
    EXPECT_EQ(area->texture->height, sample_data::kSignTextureSize[1]);
    EXPECT_GT(area->texture->format->desc.alpha.bits, 0);
    FreeModel(record, true);
    const LoadedFile list(g_archive, "fonts\\font.dat");
    EXPECT_EQ(std::string(list.Bytes().begin(), list.Bytes().end()), "ast_20_a.fnt\r\nast_30_a.fnt\r\n");
}

// The rigged rover: a definition of category "vehicles" naming its model, the four suspension clips in its folder's
// "anim" (each lifting its wheel node from -20 to 20 over its keys), the pebble it throws, and the dirt track whose
// pack material's surface is "dirt".
TEST_F(SampleWorldTest, RiggedRoverWithItsSuspensionClipsPebbleAndDirtTrack) {
    std::map<int32_t, ObjectDef> actors;
    ReadDefinitionDatabase(g_archive, "actors.db", &actors);
    ASSERT_EQ(actors.count(sample_data::kRoverActorId), 1u);
    const ObjectDef& rover = actors[sample_data::kRoverActorId];
    EXPECT_STREQ(rover.category, "vehicles");
    EXPECT_STREQ(rover.fileName, sample_data::kRoverModel);
    ObjectModel* record = LoadModel(g_archive, rover.fileName, false, false);
    ASSERT_NE(record, nullptr);
    float box[6];
    V3D_GetModelBounds(record->model, box);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_FLOAT_EQ(box[axis], sample_data::kRoverLo[axis]);
        EXPECT_FLOAT_EQ(box[3 + axis], sample_data::kRoverHi[axis]);
    }
    for (const char* wheel : {"fl", "fr", "rl", "rr"}) {
        SCOPED_TRACE(wheel);
        EXPECT_NE(V3D_FindNode((std::string(wheel) + "_wheel").c_str(), record->model), nullptr);
        V3DANIM* clip =
            V3D_LoadAnimation(("vehicles\\rover\\anim\\susp_" + std::string(wheel) + ".v3b").c_str(), g_archive);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(V3D_GetAnimFrameCount(clip), sample_data::kRoverSuspensionKeys);
        V3D_FreeAnimation(clip);
    }
    FreeModel(record, true);

    ObjectModel* pebble = LoadModel(g_archive, "effects\\pebble.v3c", false, false);
    ASSERT_NE(pebble, nullptr);
    EXPECT_NE(V3D_FindNode("pebble", pebble->model), nullptr);
    FreeModel(pebble, true);

    ASSERT_EQ(V3D_MatPack_Load(g_archive, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    V3DMATPACKSET* set = V3D_MatPack_FindSet("objects\\dirttrack.mat");
    ASSERT_NE(set, nullptr);
    V3DMATERIAL* dirt = V3D_MatLib_FindMaterial(V3D_MatPack_GetSetLibrary(set), "dirt");
    ASSERT_NE(dirt, nullptr);
    EXPECT_STREQ(V3D_GetMaterialSurfaceName(dirt), "dirt");
    V3D_MatPack_Free();
    std::map<int32_t, ObjectDef> objects;
    ReadDefinitionDatabase(g_archive, "objects.db", &objects);
    ASSERT_EQ(objects.count(sample_data::kDirtTrackObjectId), 1u);
    ObjectModel* track = LoadModel(g_archive, objects[sample_data::kDirtTrackObjectId].fileName, false, false);
    ASSERT_NE(track, nullptr);
    FreeModel(track, true);
}

// The equipped NPC's greeting said aloud: "sounds.kxm" names its recording under "speech_<number>", a WAV in the
// archive as long as the male speech actor's line that its folder and file name choose.
TEST_F(SampleWorldTest, TheGreetingsSpeechNamesARecordingAsLongAsItsFaceLine) {
    char error[256] = "";
    SoundLibrary* library = SoundLibrary_Load(g_archive, error, sizeof error);
    ASSERT_NE(library, nullptr) << error;
    const std::string name = "speech_" + std::to_string(sample_data::kGreetingSpeechId);
    SoundClip* clip = SoundLibrary_FindClip(library, name.c_str());
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(SoundClip_GetFile(clip, 0), sample_data::kGreetingSpeechFile);
    SoundLibrary_Destroy(library);

    const std::string wav = ReadArchived(sample_data::kGreetingSpeechFile);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
               uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    EXPECT_EQ(le32(40), wav.size() - 44);
    const double seconds = double(le32(40)) / double(le32(28));  // data bytes / bytes per second
    EXPECT_NEAR(seconds, sample_data::kGreetingSpeechSeconds, 1e-3);

    char group[64], line[64];
    SpeechAnimationName(sample_data::kGreetingSpeechFile, group, line, sizeof group);
    V3D_FaceRuntimeStartup();
    V3DFACEACTOR* actor = V3D_LoadSpeechFaceActor("hmm");
    ASSERT_NE(actor, nullptr);
    const int g = V3D_FindFaceAnimGroup(actor, group);
    EXPECT_GE(g, 0) << group;
    EXPECT_GE(g >= 0 ? V3D_FindFaceAnim(actor, g, line) : -1, 0) << line;
    V3D_FreeFaceActor(actor);
    V3D_FaceRuntimeShutdown();
}

TEST(SampleSettingsTest, FirstRunNamesTheDemoServerAndKeepsAFileThatIsThere) {
    os::TempDir dir("zx_sample_settings");
    const std::string path = dir.path() + "/Settings/Zentrix.ini";
    ASSERT_TRUE(sample_data::WriteDefaultSettings(path));
    IniFile ini;
    ASSERT_TRUE(ini.Load(path.c_str()));
    ASSERT_NE(ini.GetString("SERVER", "LOGIN"), nullptr);
    EXPECT_STREQ(ini.GetString("SERVER", "LOGIN"), "127.0.0.1");
    ASSERT_NE(ini.GetString("PORT", "LOGIN"), nullptr);
    EXPECT_EQ(std::stoi(ini.GetString("PORT", "LOGIN")), int(zxtest::kDemoPort));
    // A file the player changed stays as it is.
    dir.Write("Settings/Zentrix.ini", "[LOGIN]\nSERVER=example.invalid\n");
    ASSERT_TRUE(sample_data::WriteDefaultSettings(path));
    EXPECT_EQ(dir.Read("Settings/Zentrix.ini"), "[LOGIN]\nSERVER=example.invalid\n");
}

}  // namespace

// The world's skin gives the vitals panel its background, bars, dials, mail and points buttons, and its layout file
// places every control inside the background (as the panel lays them out at scale 1: a picture's size, numbers 40
// narrower than their bar, texts 40 x 24, the name NAME_WIDTH x 14 one row up); the bars differ in colour.
TEST_F(SampleWorldTest, VitalsPanelPicturesFitItsBackground) {
    std::string error;
    V3DMATLIB* skin = LoadSkin(g_archive, "grfx_game.kxm", &error);
    ASSERT_NE(skin, nullptr) << error;
    auto bitmap = [skin](const std::string& name) { return V3D_MatLib_FindBitmap(skin, name.c_str()); };
    for (const char* name : {"vitals_bkgd", "vitals_exp_fill", "vitals_btn_hvr", "vitals_voip", "vitals_substatus_1"})
        EXPECT_NE(bitmap(name), nullptr) << name;
    std::string text = sample_data::SkinLayoutFile();
    IniFile layout;
    ASSERT_TRUE(layout.LoadFromText(text.data()));
    const V3DBITMAP* background = bitmap("vitals_bkgd");
    ASSERT_NE(background, nullptr);
    struct Control {
        const char* prefix;
        const char* picture;  // null: a text
        bool number;
    };
    const Control controls[] = {{"HEALTH", "vitals_health", false},
                                {"NUM_HEALTH", "vitals_health", true},
                                {"STAMINA", "vitals_stamina", false},
                                {"NUM_STAMINA", "vitals_stamina", true},
                                {"ENERGY", "vitals_gamma", false},
                                {"NUM_ENERGY", "vitals_gamma", true},
                                {"EXP_SUBLEVEL", "vitals_exp", false},
                                {"EXP_LEVEL", "vitals_exp_fill", false},
                                {"NAME", nullptr, false},
                                {"LEVEL", nullptr, false},
                                {"VOIP", "vitals_voip", false},
                                {"MAIL", "vitals_mailactive_up", false},
                                {"MAIL", "vitals_mail_up", false},
                                {"UNSPENT_AP", "vitals_btn_up", false},
                                {"TOTAL_AP", nullptr, false},
                                {"SUBSTATUS", "vitals_substatus_1", false}};
    for (const Control& c : controls) {
        SCOPED_TRACE(c.prefix);
        const std::string x = std::string(c.prefix) + "_X", y = std::string(c.prefix) + "_Y";
        ASSERT_NE(layout.GetString(x.c_str(), "Vitals"), nullptr);
        ASSERT_NE(layout.GetString(y.c_str(), "Vitals"), nullptr);
        int left = layout.GetInt(x.c_str(), "Vitals"), top = layout.GetInt(y.c_str(), "Vitals"), w = 40, h = 24;
        if (std::string(c.prefix) == "NAME") {
            w = layout.GetInt("NAME_WIDTH", "Vitals"), h = 14, top -= 1;
        } else if (c.picture) {
            const V3DBITMAP* picture = bitmap(c.picture);
            ASSERT_NE(picture, nullptr) << c.picture;
            w = picture->width - (c.number ? 40 : 0), h = picture->height;
        }
        EXPECT_TRUE(left >= 0 && top >= 0 && w > 0 && left + w <= background->width && top + h <= background->height)
            << left << "," << top << " " << w << "x" << h;
    }
    const auto health = Texel(bitmap("vitals_health"), 5, 7), stamina = Texel(bitmap("vitals_stamina"), 5, 7),
               gamma = Texel(bitmap("vitals_gamma"), 5, 7);
    EXPECT_GT(health[0], health[1] + 0.4);
    EXPECT_GT(stamina[1], stamina[0] + 0.3);
    EXPECT_GT(gamma[2], gamma[0] + 0.3);
    V3D_MatLib_Free(skin);
    for (const std::string& line : g_log)
        EXPECT_FALSE(IsFailureLine(line)) << line;
}

// The companions' vitals windows lay their controls out from the skin's "Mount Vitals" section: each inside the
// window's background and no two on top of each other (a button under another could not be clicked), with every
// button picture the windows ask for.
TEST_F(SampleWorldTest, CompanionVitalsControlsLieApartInsideTheirBackground) {
    std::string error;
    V3DMATLIB* skin = LoadSkin(g_archive, "grfx_game.kxm", &error);
    ASSERT_NE(skin, nullptr) << error;
    auto bitmap = [skin](const std::string& name) { return V3D_MatLib_FindBitmap(skin, name.c_str()); };
    IniFile layout;
    std::string text = sample_data::SkinLayoutFile();
    ASSERT_TRUE(layout.LoadFromText(text.data()));
    const V3DBITMAP* background = bitmap("mountvitals_bkgd");
    ASSERT_NE(background, nullptr);
    for (const char* base : {"vehic_steeringwheel", "vehic_repair", "vehic_refuel", "mount_repair", "mount_refuel",
                             "pet_stay", "pet_follow"})
        for (const char* state : {"_up", "_dn", "_hvr"})
            EXPECT_NE(bitmap(std::string(base) + state), nullptr) << base << state;
    struct Box {
        const char* prefix;
        int x, y, w, h;
    };
    std::vector<Box> boxes;
    auto key = [&](const std::string& name) {
        EXPECT_NE(layout.GetString(name.c_str(), "Mount Vitals"), nullptr) << name;
        return layout.GetInt(name.c_str(), "Mount Vitals");
    };
    auto place = [&](const char* prefix, int w, int h) {
        boxes.push_back({prefix, key(std::string(prefix) + "_X"), key(std::string(prefix) + "_Y"), w, h});
    };
    for (const char* bar : {"HEALTH", "STAMINA"}) {
        const V3DBITMAP* fill = bitmap(std::string("mountvitals_") + (bar[0] == 'H' ? "health" : "stamina"));
        ASSERT_NE(fill, nullptr) << bar;
        place(bar, fill->width, fill->height);
    }
    place("NAME", key("NAME_WIDTH"), 14);
    for (const char* button : {"INVENTORY", "REPAIR", "REFUEL"})
        place(button, bitmap("vehic_repair_up")->width, bitmap("vehic_repair_up")->height);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.w > 0 && a.x + a.w <= background->width &&
                    a.y + a.h <= background->height)
            << a.prefix << " " << a.x << "," << a.y << " " << a.w << "x" << a.h;
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& b = boxes[j];
            EXPECT_TRUE(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y)
                << a.prefix << " overlaps " << b.prefix;
        }
    }
    V3D_MatLib_Free(skin);
}

// Every picture of the skin's sheets has a name of its own: a second bitmap of one name would hide the first from
// whichever window looks it up.
TEST(SampleSkinPictures, EveryBitmapNameIsUnique) {
    const auto files = sample_data::SkinControlFiles();
    const auto material = files.find("Skins\\Default\\grfx_controls.kxm");
    ASSERT_NE(material, files.end());
    std::istringstream text(std::string(material->second.begin(), material->second.end()));
    std::map<std::string, int> seen;
    for (std::string word, name; text >> word;)
        if (word == "BITMAP" && text >> name)
            ++seen[name];
    EXPECT_GT(seen.size(), 50u);
    for (const auto& [name, count] : seen)
        EXPECT_EQ(count, 1) << name;
}

// A first-time player reads the lobby's and the character selection's buttons by their pictures: every word of the
// two button sheets shows each of its letters, light on the button's colour, inside the frame. Letters are counted as
// runs of columns holding light texels (a letter the sample font lacks would leave a gap and a short count).
TEST(SampleButtonPicturesTest, ShowEveryLetterOfTheirWords) {
    struct Case {
        const char* word;
        int width, height;
    };
    const Case cases[] = {
        {"LOGIN", 80, 24},  {"CANCEL", 80, 24},  {"PLAY", 80, 24},    {"LOGOUT", 80, 24},  {"SEND", 80, 24},
        {"BACK", 80, 24},   {"BACK", 120, 40},   {"EXIT", 120, 40},   {"DELETE", 120, 40}, {"CREATE", 120, 40},
        {"PLAY", 120, 40},  {"CONFIRM", 120, 40}, {"CANCEL", 120, 40},
    };
    const uint8_t fill[3] = {60, 100, 170};
    for (const Case& c : cases) {
        int letters = 0;
        bool inLetter = false;
        for (int x = 2; x < c.width - 2; ++x) {
            bool light = false;
            for (int y = 2; y < c.height - 2; ++y) {
                uint8_t rgba[4];
                sample_data::ButtonFacePixel(c.word, fill, 100, c.width, c.height, x, y, rgba);
                light = light || (rgba[0] == 240 && rgba[1] == 240 && rgba[2] == 240);
            }
            letters += light && !inLetter;
            inLetter = light;
        }
        EXPECT_EQ(letters, int(std::strlen(c.word))) << c.word << " " << c.width << "x" << c.height;
    }
}
