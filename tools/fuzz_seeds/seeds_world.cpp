// Seeds of the world and lobby targets: the terrain's files (feature and map stores saved by the environment itself,
// heightfields, an ecosystem with its season file, map and ground image) and water bodies saved with their mesh
// file, the weather's files of the sample world, the lobby skin and the creator's option texts, model node
// properties, and the sun-shaft track with a splash picture.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "environment/v3d_clouds.h"
#include "environment/v3d_displacement.h"
#include "environment/v3d_images.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_water.h"
#include "platform/os/temp_dir.h"
#include "tools/avi_builder.h"
#include "tools/collection_builder.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/image_builders.h"
#include "tools/level_writer.h"
#include "tools/sample_data/sample_world.h"
#include "tools/sky_writer.h"
#include "tools/song_writer.h"
#include "tools/tree_mesh_writer.h"
#include "ui/lobby/guitar_game.h"
#include "tools/terrain_writer.h"
#include "tools/widget_world.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/lobby_controls.h"

namespace fuzzseeds {

namespace {

// A 33 x 33 terrain of 64-unit cells (2048 units square) over a private folder on the file layer's search path, on
// the recording device; `make` fills it and saves files into the folder (also the working folder meanwhile).
std::string SavedTerrainFiles(const std::vector<std::string>& names,
                              void (*make)(V3DTERRAIN* terrain, const std::string& folder), std::vector<Bytes>* out) {
    tools::StartWidgetWorld();
    VF_Init();
    V3D_EnvironmentInit();
    os::TempDir dir("zx_fuzz_seeds_terrain");
    dir.Write("hfield.raw", terrainwriter::HeightfieldInt16(33, [](int r, int c) { return (r + c) * 4.0; }));
    const std::string prefix = dir.path() + "/";
    VF_PushPath(prefix.c_str(), nullptr);
    char cwd[4096] = {};
    const bool moved = getcwd(cwd, sizeof cwd) && chdir(dir.path().c_str()) == 0;
    V3DTERRAIN* terrain =
        V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    if (terrain && moved) {
        V3D_LoadHeightfield(terrain, 64, 1.0f, 1);
        make(terrain, dir.path());
    }
    V3D_DestroyTerrain(terrain);
    VF_PopPath();
    V3D_EnvironmentShutdown();
    if (!moved || chdir(cwd) != 0)
        return "cannot work in " + dir.path();
    for (const std::string& name : names)
        out->push_back(ToBytes(dir.Read(name)));
    return {};
}

V3DDISPMAP* Map(V3DTERRAIN* terrain, int width, int height) {
    auto* cells = static_cast<uint8_t*>(V3D_Malloc(size_t(width) * height));
    for (int i = 0; i < width * height; ++i)
        cells[i] = uint8_t(i * 37);
    return V3D_AddDispMap(terrain, cells, width, height);
}

void MakeFeatures(V3DTERRAIN* terrain, const std::string& folder) {
    const double start[2] = {100, 200}, end[2] = {900.5, 1200.25};
    const float normal[3] = {0.1f, 0.2f, 0.97f};
    V3D_AddDispPlateau(terrain, nullptr, 2, 1000.3, 1000.7, 50, 100, 300);
    V3D_AddDispHill(terrain, nullptr, 0, 500, 1500, -20, 50, 80);
    V3D_AddDispRoad(end, terrain, nullptr, 3, start, 40, 90, 10, 30);
    V3D_AddDispRidge(end, terrain, nullptr, 4, start, 15, 30, 60);
    V3D_AddDispPlane(normal, terrain, nullptr, 6, 1600, 400, 25, 0.5f, 100, 200);
    V3D_SaveDispFeatures(terrain, (folder + "/terrain.dat").c_str());
    V3D_AddDispStamp(Map(terrain, 4, 3), terrain, nullptr, 5, 300, 300, 450, 400, 300, 2, 1, 0);
    V3D_AddDispPaint(Map(terrain, 8, 8), terrain, nullptr, 1500, 1500, 900, 1.5f, 300, 300, 0, 1);
    V3D_SaveDispMaps(terrain, (folder + "/displacement.dat").c_str());
}

void MakeWater(V3DTERRAIN* terrain, const std::string&) {
    const std::vector<std::vector<double>> shapes = {
        {100, 100, 600, 100, 600, 500, 100, 500},
        {1000, 1000, 1400, 1100, 1300, 1500, 1050, 1400, 900, 1200},
    };
    float height = 20;
    for (const std::vector<double>& points : shapes) {
        V3DWATER* w = V3D_NewWater(terrain);
        V3D_SetWaterPolygon(w, terrain, int(points.size() / 2), points.data());
        V3D_SetWaterHeight(w, height += 40);
        V3D_SetWaterColour(w, 20, 80, 160);
        V3D_SetWaterAlpha(w, 0.6f);
    }
    V3D_SaveWater(terrain);
}

// The ecosystem case's rest: three length bytes, then the four files. A length byte b cuts b * L / 255 bytes of the
// rest (L bytes): L is made 255 k, the texts padded with line ends and the picture with bytes to multiples of k.
Bytes EcosystemInput(std::string eco, std::string season, const std::string& map, std::string ground) {
    for (size_t k = (eco.size() + season.size() + map.size() + ground.size()) / 255 + 1; k < 256; ++k) {
        if (map.size() % k)
            continue;
        auto round = [k](size_t n) { return (n + k - 1) / k * k; };
        const size_t used = round(eco.size()) + round(season.size()) + map.size();
        if (used + ground.size() > 255 * k)
            continue;
        eco.resize(round(eco.size()), '\n');
        season.resize(round(season.size()), '\n');
        ground.resize(255 * k - used, '\0');
        return ToBytes(std::string{char(3), char(eco.size() / k), char(season.size() / k), char(map.size() / k)} +
                       eco + season + map + ground);
    }
    return {};
}

Bytes EcosystemSeed() {
    std::vector<uint8_t> rows, palette(768);
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 16; ++c)
            rows.push_back(uint8_t(r * 3 + c % 4));
    for (int i = 0; i < 768; ++i)
        palette[i] = uint8_t(i * 7);
    terrainwriter::EcosystemFile f;
    f.map = "m.pcx";
    f.materials = {"grass", "rock"};
    f.ambiances = {"birds", "wind"};
    f.blendClasses = {"0.5,0.5,0", "0.3,0.3,0.3"};
    f.textures = {"#10,20,30", "g.tga"};
    f.seasons = {{0, "s.inf"}};
    f.detail = {0.5f, 2.0f};
    const terrainwriter::Group meadow{{"1,0,0,11,12,0,10,30,60,30,60,0,0", "0,1,5,21,22,0,100,0,90,0,90,1,-1"},
                                      {"3", "3,128,6:30,22"}};
    const terrainwriter::Group rocks{{"0,1,0,31,32,0,100,0,90,0,90,1,0"}, {}};
    return EcosystemInput(terrainwriter::EcosystemText(f), terrainwriter::SeasonFile(2, {meadow, rocks}, 4),
                          terrainwriter::EcosystemMap(16, 13, rows, palette),
                          terrainwriter::GroundTga(16, 16, 24, [](int r, int c, uint8_t* rgb) {
                              rgb[0] = uint8_t(r * 16), rgb[1] = uint8_t(c * 16), rgb[2] = 7;
                          }));
}

}  // namespace

std::vector<Seed> TerrainFilesSeeds() {
    // Byte 0 picks the file: 0 "terrain.dat", 1 "displacement.dat", 2 "hfield.raw" (bit 2 floats, whose width and
    // height come from the byte's upper bits), 3 the ecosystem; the rest is the file.
    std::vector<Bytes> files;
    if (!SavedTerrainFiles({"terrain.dat", "displacement.dat"}, MakeFeatures, &files).empty())
        return {};
    const auto slope = [](int r, int c) { return r * 7.0 - c * 3.0; };
    const uint8_t floats = 0xFE;  // 33 x 5 floats
    return {
        {"features.bin", Prefixed({0}, files[0])},
        {"maps.bin", Prefixed({1}, files[1])},
        {"hfield_int16.bin", Prefixed({2}, ToBytes(terrainwriter::HeightfieldInt16(17, slope)))},
        {"hfield_signed.bin", Prefixed({2 | 8}, ToBytes(terrainwriter::HeightfieldInt16(33, slope)))},
        {"hfield_float.bin",
         Prefixed({floats}, ToBytes(terrainwriter::HeightfieldFloat(2 + ((floats >> 3) & 31), 2 + (floats >> 6),
                                                                    slope)))},
        {"ecosystem.bin", EcosystemSeed()},
    };
}

std::vector<Seed> LevelFileSeeds() {
    // Byte 0: 0 a level (bytes 1-2 and 3-4 the lengths of its ".ilv" and ".lvol", the rest its ".tangent"), 1 a level
    // pack, 2 a shader script.
    levelwriter::Level l;
    l.shaderRefs = {levelwriter::Ref("textures/a/b"), levelwriter::Ref("textures/cmn/window", 0, 0x20000000)};
    levelwriter::AddQuad(&l, 0, 0, 0, 0, 1, 1, 0);
    const int door = levelwriter::AddQuad(&l, 1, 0, 1, 0, 2, 1, 0, 0);
    l.doors.push_back(levelwriter::Door(door, 1));
    levelwriter::AddSingleCluster(&l);
    const std::string ilv = levelwriter::Ilv(l);
    levelwriter::LightVolumes v;
    v.planes.push_back({{0, 0, 1}, 1.0f});
    v.boxes.push_back({{0, 0, 0, 1, 1, 1}, 1, 0});
    V3DLIGHTVOLUME volume{};
    std::snprintf(volume.name, sizeof volume.name, "lamp");
    volume.boxCount = 1;
    v.volumes.push_back(volume);
    const std::string lvol = levelwriter::Lvol(v);
    const auto level = [](const std::string& ilvPart, const std::string& lvolPart) {
        Bytes b = {0, uint8_t(ilvPart.size()), uint8_t(ilvPart.size() >> 8), uint8_t(lvolPart.size()),
                   uint8_t(lvolPart.size() >> 8)};
        b.insert(b.end(), ilvPart.begin(), ilvPart.end());
        b.insert(b.end(), lvolPart.begin(), lvolPart.end());
        return b;
    };
    levelwriter::Pack pack;
    pack.names = {"stone"};
    levelwriter::PackRow row;
    row.name = "textures/a/b.dds";
    row.formatCode = 0x10;
    pack.rows = {row};
    levelwriter::PackShader shader;
    shader.name = "textures/a/b";
    shader.record.stageCount = 1;
    shader.record.stages[0].tcModCount = 1;
    shader.rows[0][0] = 0;
    shader.material = 0;
    shader.tcMods = {{{V3D_TCMOD_SCALE, 0, {2, 2, 0, 0, 0, 0}}}};
    pack.shaders = {shader};
    const std::string script =
        "textures/a/b\n{\n// GLASS MATERIAL:stone\ncull back\nsort additive\n{\nmap $lightmap\n}\n{\n"
        "animmap 2 a.tga b.tga\nblendfunc gl_dst_color gl_zero\nrgbgen wave sin 0 1 0 1\nrgbgen const ( 1 0 0 )\n"
        "tcmod rotate 5\ntcmod stretch square 1 1 0 1\ntcmod transform 1 0 0 1 0 0\nalphafunc GT0\n"
        "depthfunc equal\ntcgen environment\n}\n}\n";
    return {
        {"level.bin", level(ilv, "")},
        {"level_volumes.bin", level(ilv, lvol)},
        {"pack.bin", Prefixed({1}, ToBytes(levelwriter::LevelPack(pack)))},
        {"script.bin", Prefixed({2}, ToBytes(script))},
    };
}

std::vector<Seed> WaterFilesSeeds() {
    // Byte 0 bit 0: a tile file follows byte 1; else byte 1 b cuts "water.dat" at b * L / 255 of the L bytes after
    // it, the mesh file taking the rest.
    std::vector<Bytes> files;
    if (!SavedTerrainFiles({"water.dat", "water.dat.lod"}, MakeWater, &files).empty())
        return {};
    // The mesh file's index table is at its end: pad "water.dat" (whose reader stops after its bodies) until a cut
    // byte falls exactly on its end.
    Bytes water = files[0], bodies;
    for (size_t total = water.size() + files[1].size(); bodies.empty(); water.push_back(0), ++total) {
        const size_t b = (water.size() * 255 + total - 1) / total;
        if (b <= 255 && b * total / 255 == water.size()) {
            bodies = Prefixed({0, uint8_t(b)}, water);
            bodies.insert(bodies.end(), files[1].begin(), files[1].end());
        }
    }
    Bytes alone = Prefixed({0, 255}, files[0]);
    const auto tile = [](bool wide, bool textures) {
        return Prefixed({1, 0}, ToBytes(terrainwriter::HeightfieldTile(
                                    wide, textures, [](int p, int r, int c) { return (p * 5 + r + c) % 200; })));
    };
    return {{"water_and_meshes.bin", bodies},
            {"water_only.bin", alone},
            {"tile_8bit.bin", tile(false, false)},
            {"tile_16bit.bin", tile(true, false)}};
}

std::vector<Seed> WeatherFilesSeeds() {
    // Byte 0 picks the file (0 "water.def", 1 "sunshaft.inf", 2 "clouds.inf", 3 "noise.raw" repeated to its size):
    // the sample world's own, its noise cut to its first 16 rows.
    const std::map<std::string, Bytes> world = sample_data::SampleWorldFiles();
    const auto file = [&world](const char* name, size_t limit) {
        const Bytes& bytes = world.at(name);
        return Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(std::min(bytes.size(), limit)));
    };
    return {{"water.def", Prefixed({0}, file("water.def", kMaxSeedBytes))},
            {"sunshaft.inf", Prefixed({1}, file("sunshaft.inf", kMaxSeedBytes))},
            {"clouds.inf", Prefixed({2}, file("clouds.inf", kMaxSeedBytes))},
            {"noise.raw", Prefixed({3}, file("noise.raw", 16 * V3D_CLOUD_SIZE * 4))}};
}

std::vector<Seed> LobbySkinSeeds() {
    // A line for every row of the table, with and without quotes and numbers.
    const LobbyControlTable table = DefaultLobbyControls();
    std::string all = "VERSION 3\n", partial;
    for (int i = 0; i < kLobbyControlRows; ++i) {
        const LobbyControlDef& row = table.rows[i];
        if (!row.name)
            continue;
        all += "CONTROLWHXY \"" + std::string(row.name) + "\" " + std::to_string(row.width + 1 + i) + " " +
               std::to_string(row.height) + " " + std::to_string(row.x - 1 - i) + " " + std::to_string(row.y) + "\n";
        if (i % 2)
            partial += "CONTROLWHXY \"" + std::string(row.name) + "\" 1 2 3\nCONTROLWHXY " + row.name + " 1 2 3 4\n";
    }
    return {{"rows.kxp", ToBytes(all)}, {"short_lines.kxp", ToBytes(partial + "something else\n")}};
}

std::vector<Seed> AppearanceUpdateSeeds() {
    // Byte 0 odd: the text is also the creator's settings file; then option changes, one a line.
    std::string updates, settings;
    for (int i = 0; i < lobby::kOptionKeyCount; ++i) {
        const std::string key = lobby::kAppearanceOptionKeys[i];
        updates +=
            key + " " + std::to_string(i % 5 + 1) + " " + std::to_string(i % 3) + " " + std::to_string(i % 2) + "\n";
        settings += "[" + key +
                    "]\nEntries=3\nTotal=12\nDefault=1\nDisplayName=yes\nControl=arrows\nRace=" + lobby::kRaceNames[0] +
                    "," + lobby::kRaceNames[1] + "\nNames=a,b,c\nPalette=skin\n" +
                    "PaletteIndexes=0-7\nPaletteDisplay=grid\n";
    }
    for (const char* race : lobby::kRaceNames)
        updates += std::string("Race ") + race + "\n";
    return {{"updates.txt", Prefixed({0}, ToBytes(updates))},
            {"settings.txt", Prefixed({1}, ToBytes(settings + updates))}};
}

std::vector<std::string> AppearanceWords() {
    std::vector<std::string> words(lobby::kAppearanceOptionKeys, lobby::kAppearanceOptionKeys + lobby::kOptionKeyCount);
    words.insert(words.end(), lobby::kRaceNames, lobby::kRaceNames + lobby::kRaceCount);
    return words;
}

std::vector<Seed> NodePropsSeeds() {
    // Lines "name|key=value;...": nodes under "base" with those properties; "light" lines add a light definition
    // whose first value picks its kind.
    return {
        {"effects.txt", ToBytes("fire|partsys=smoke;noshadow=1;detail=2\nbugs|swarm=1;sortnear=1\n"
                                "flag|cloth=1;sortfar=1\nshell|distance=300\n")},
        {"lights.txt", ToBytes("lamp|noshadow=1\nlight|kind=1;style=flicker;ontime=6;offtime=20;terrain=1\n"
                               "light|kind=2;level=1;lightmap=1;object=1;noself=1\n")},
    };
}

std::vector<Seed> PostInputsSeeds() {
    // The same bytes are the sun-shaft track and the splash picture.
    std::string track;
    for (int t = 0; t <= 240; t += 30)
        track += std::to_string(t) + "," + std::to_string(0.1 + (t % 120) / 200.0) + "\n";
    return {{"sunshaft.inf", ToBytes(track + "EOF\n")},
            {"welcome.jpg", tools::EncodeJpeg(tools::MakeTestPicture(32, 24, 3), 32, 24, 60)},
            {"welcome_grey.jpg", tools::EncodeJpeg(std::vector<uint8_t>(16 * 8, 0x80), 16, 8, 40, 1)}};
}

std::vector<Seed> SkyDataSeeds() {
    // Byte 0 bit 0: a lighting ".inc" file follows byte 1; else "eco\zsky.vsk", evaluated at step byte 1 x 4.5.
    skywriter::SkyPicture gradient{};
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < sizeof gradient.planes[p]; ++i)
            gradient.planes[p][i] = uint8_t(i * size_t(p + 1));
    const std::string data = skywriter::SkyData(
        [&](int step) { return step % 3 == 0 ? gradient : skywriter::Uniform(uint8_t(step % 7 * 30), 100, 200); });
    std::vector<std::vector<float>> rows;
    for (int r = 0; r < 120; ++r) {  // a short table keeps the seed small (the rest reads as zeros)
        std::vector<float> row(31, 0.5f);
        row[0] = float(r) / 480.0f;
        rows.push_back(row);
    }
    const std::string lighting =
        skywriter::LightingInc(rows, {"fog_outside=-4", "fog_inside=-9", "cloud_density=0.5", "colorgrade=none"});
    return {{"sky_data.bin", Prefixed({0, 128}, ToBytes(data))}, {"lighting.bin", Prefixed({1, 0}, ToBytes(lighting))}};
}

std::vector<Seed> TreeFilesSeeds() {
    // Byte 0 bit 0: a tree mesh file follows; else "trees2.inf".
    const std::string inf = "version=2\n"
                            "params=4.5,24384,48768,150000,1.0,2,5000,10000,3000\n"
                            "-begintypes-\ntree=oak\ntree=ash,1000,2000\n-endtypes-\n"
                            "-begincollections-\n-collection- pair\ntree=oak,10,20,0,90\ntree=ash,-5,0,1.5,0\n"
                            "-endcollection-\n-endcollections-\n"
                            "-begingroups-\n-begingroup- 1 - Forest\ncollection=pair,3\n-endgroup-\n"
                            "-begingroup-\ntree=oak\n-endgroup-\n-endgroups-\n-end-\n";
    const std::string mesh = treemeshwriter::Write(treemeshwriter::SampleTree(200, 1000, 3, "bark.tga"));
    return {{"trees2.bin", Prefixed({0}, ToBytes(inf))}, {"mesh.bin", Prefixed({1}, ToBytes(mesh))}};
}

namespace {

// A seed for the targets that split their input into a text file and a picture at byte 0's share of the rest
// (cut = byte 0 x size / 255): blank lines follow the text until some selector cuts exactly after it.
std::vector<Seed> SplitAtSelector(const char* name, const std::string& text, const Bytes& picture) {
    Bytes head = ToBytes(text);
    for (int pad = 0; pad < 1024; ++pad) {
        const size_t size = head.size() + picture.size();
        const size_t selector = (head.size() * 255 + size - 1) / size;
        if (selector <= 255 && selector * size / 255 == head.size()) {
            Bytes both = head;
            both.insert(both.end(), picture.begin(), picture.end());
            return {{name, Prefixed({uint8_t(selector)}, both)}};
        }
        head.push_back('\n');
    }
    return {};
}

}  // namespace

std::vector<Seed> ClutterFileSeeds() {
    // Byte 0 places the cut between "clutter.inf" and the map "map.pcx" (the grass collection is the target's own).
    const std::string inf =
        "version=2\ntexture=map.pcx\nparams=6.3,4267.2,30480\nexclusions=rock,sand\n"
        "-begintypes-\n-clutter- grass.col\nobject=0,1,2,3,90,10,20\nobject=1,-4,0,0,0,0,0\n"
        "-endclutter-\n-endtypes-\n-begingroups-\n-begingroup- 1 - _@@_\nclutter=grass.col,3\n"
        "clutter=Empty,1\n-endgroup-\n-endgroups-\n-end-\n";
    os::TempDir tmp("clutter_seed");
    const uint8_t pixels[16] = {0, 1, 1, 0, 1, 1, 0, 0, 2, 1, 0, 1, 1, 1, 1, 0};
    const uint8_t palette[768] = {};
    V3D_WritePCX((tmp.path() + "/map.pcx").c_str(), 4, palette, pixels, 4, 4);
    return SplitAtSelector("clutter_v2.bin", inf, tools::ReadFileBytes(tmp.path() + "/map.pcx"));
}

std::vector<Seed> ScrubFileSeeds() {
    // Byte 0 places the cut between "scrub.inf" and its density map "d.tga": two sets (one with an instance
    // number), two seasons with a group each, the map.
    const std::string inf = "params=5,100,30000,2000,10,1.5,0\n"
                            "-beginscrubsets-\ngrass.tga\n0,0,0,0,7,1,2,0.5,0,0,0\n"
                            "0,0,0,0,4,3,5,-3,255,128,0,0.25\n-end-\n"
                            "ferns.tga\ninstance 40 ferns\n0,0,0,0,1,1,1,1,10,20,30,1\n-end-\n-endscrubsets-\n"
                            "-season-\nscrub group 1\n0, 1, -1\n-end-\n40\n-end-\n"
                            "-season-\nscrub group 1\n41\n-end-\n-endseasons-\nd.tga\n-end-\n";
    std::vector<uint8_t> density;
    for (int i = 0; i < 8; ++i)
        density.insert(density.end(), {uint8_t(30 * (i + 1)), 200, 3});
    return SplitAtSelector("scrub.bin", inf, tools::MakeTga(2, 24, 4, 2, false, density));
}

std::vector<Seed> MiniGameSeeds() {
    // A selector byte (even: dance, odd: guitar), then the song file.
    auto seed = [](uint8_t selector, const songwriter::Song& song) {
        Bytes bytes{selector};
        const Bytes file = songwriter::WriteSong(song);
        bytes.insert(bytes.end(), file.begin(), file.end());
        return bytes;
    };
    songwriter::Song dance;
    dance.tempoWord = songwriter::DanceTempo(120.0f);
    for (int i = 0; i < 4; ++i)
        dance.tracks[i] = {{1 << i, 1000, 0}, {3, 1500 + 10 * i, 0}, {12, 1510, 0}, {8, 2200, 0}};
    songwriter::Song guitar;
    guitar.guitar = true;
    guitar.tempoWord = 1500;
    guitar.tracks[3] = {{0, 1000, 0}, {1, 1500, 300}, {4, 2000, 0}};
    guitar.lines = {0, 500, 1000, 1500};
    guitar.tempos = {{0, 500.0f}, {1500, 400.0f}};
    songwriter::Song unordered = dance;
    unordered.tracks[3] = {{2, 3000, 0}, {2, 1000, 0}, {4, 2000, 0}};
    // Selector 0x80: chunks of (type, length, bytes) for a guitar instance: a play answer, performance records from
    // the packer (start, strums, a finish) and a high-score table with a marked row.
    Bytes data{0x80};
    auto chunk = [&](uint8_t type, const Bytes& bytes) {
        data.push_back(type);
        data.push_back(uint8_t(bytes.size()));
        data.insert(data.end(), bytes.begin(), bytes.end());
    };
    auto record = [](int event, uint32_t time, int frets, int streak) {
        minigame::GuitarRecord r;
        r.event = event, r.time = time, r.frets = frets, r.streak = streak, r.health = 60, r.score = 1200;
        Bytes out(12);
        minigame::GuitarGame::PackState(r, out.data());
        return out;
    };
    chunk(1, {1, 0, 0, 0, 0, 0});
    chunk(2, record(minigame::kRecordStart, 0, 0, 0));
    chunk(2, record(minigame::kRecordStrum, 300, 0b00101, 3));
    chunk(2, record(minigame::kRecordStrum, 1000, 0b00010, 4));
    chunk(2, record(minigame::kRecordPaused, 1100, 0, 4));
    chunk(2, record(minigame::kRecordFinished, 17, 0, 12));
    chunk(3, {'A', 'x', 'e', 'l', 0, 0x10, 0x27, 0, 0, '*', 'M', 'e', 0, 100, 0, 0, 0, 0});
    return {{"dance.bin", seed(0, dance)},
            {"guitar.bin", seed(1, guitar)},
            {"unordered.bin", seed(2, unordered)},
            {"guitar_data.bin", data}};
}

}  // namespace fuzzseeds
