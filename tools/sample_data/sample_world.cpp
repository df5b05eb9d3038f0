// The sample world's files, made by the terrain, sky, model and clip writers.
#include "tools/sample_data/sample_world.h"

#include "tools/sample_data/sample_items.h"
#include "tools/sample_data/sample_minigames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <numbers>
#include <utility>

#include "game/world/areas/level_map.h"
#include "tools/avi_builder.h"
#include "tools/clip_writer.h"
#include "tools/collection_builder.h"
#include "tools/face_actor_writer.h"
#include "tools/image_builders.h"
#include "tools/level_writer.h"
#include "tools/matpack_builder.h"
#include "tools/sample_data/text_bytes_local.h"
#include "tools/sky_writer.h"
#include "tools/terrain_writer.h"
#include "tools/tree_mesh_writer.h"
#include "tools/zone_data_writer.h"

namespace sample_data {
namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

using text_bytes::Bytes;

// ---- Terrain: the height field with its hill, and one green ecosystem over all of it ----------------------------

void AddTerrain(Files& files) {
    // Row 0 is the row of smallest y.
    files["hfield.raw"] = Bytes(terrainwriter::HeightfieldInt16(kWorldSamples, [](int row, int column) {
        return std::round(GroundHeight(double(column) * kUnitsPerSample, double(row) * kUnitsPerSample));
    }));
    // Mode 0: signed 16-bit samples, a unit of height per stored unit.
    files["hfield.cfg"] = Bytes(terrainwriter::HeightfieldConfig(0, kUnitsPerSample, 1.0f, 0, 0));
    // Every cell of the ecosystem map is ecosystem 0, whose palette colour is the grass's.
    const std::vector<uint8_t> cells(8 * 8, 0);
    std::vector<uint8_t> palette(768, 0);
    palette[0] = 60, palette[1] = 140, palette[2] = 50;
    files["ecomap.pcx"] = Bytes(terrainwriter::EcosystemMap(8, 8, cells, palette));
    // Grass: a green with a faint checker so that the ground shows its tiling.
    files["grass.tga"] = Bytes(terrainwriter::GroundTga(16, 16, 32, [](int row, int column, uint8_t* rgb) {
        const bool light = ((row / 4) + (column / 4)) % 2 == 0;
        rgb[0] = light ? 70 : 60;
        rgb[1] = light ? 150 : 135;
        rgb[2] = light ? 55 : 45;
    }));
    terrainwriter::EcosystemFile eco;
    eco.materials = {"grass"};
    eco.ambiances = {"wind"};
    eco.blendClasses = {"0.3,0.3,0.4"};
    eco.textures = {"#60,140,50", "grass.tga"};
    // No detail noise: the ground is flat but for the hill, so that the characters stand in plain view.
    eco.detail = {0.0f};
    // The same ground in every season.
    for (int season = 0; season < 4; ++season)
        eco.seasons.emplace_back(season, "grassland.inf");
    files["ecosys.inf"] = Bytes(terrainwriter::EcosystemText(eco));
    // One group: the grass texture (1) on every slope and height.
    files["grassland.inf"] =
        Bytes(terrainwriter::SeasonFile(2, {terrainwriter::Group{{"1,0,0,1,1,0,100,0,90,0,90,0,0"}, {"0"}}}));
}

// ---- Trees: two writer-made types grown by the grassland's group 1 -------------------------------------------------

// A picture of side width x height as an uncompressed 32-bit DDS, the form the trees' material set holds.
std::vector<uint8_t> TreePicture(int width, int height,
                                 const std::function<void(double u, double v, uint8_t*)>& paint) {
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            uint8_t rgba[4] = {0, 0, 0, 0};
            paint((column + 0.5) / width, (row + 0.5) / height, rgba);
            uint8_t* out = &texels[(size_t(row) * size_t(width) + size_t(column)) * 4];
            out[0] = rgba[2], out[1] = rgba[1], out[2] = rgba[0], out[3] = rgba[3];  // stored blue first
        }
    return tools::MakeDdsArgb(width, height, true, texels);
}

// The leaves' crown: an opaque oval in the picture's upper part (v 0 is the card's top), bare below and around.
bool InCrown(double u, double v) {
    const double x = (u - 0.5) / 0.48, y = (v - 0.36) / 0.34;
    return x * x + y * y <= 1;
}

// A bark picture: the type's colour with darker vertical furrows.
void PaintBark(const uint8_t colour[3], double u, uint8_t* rgba) {
    const double shade = int(u * 8) % 2 == 0 ? 1.0 : 0.8;
    for (int i = 0; i < 3; ++i)
        rgba[i] = uint8_t(std::lround(colour[i] * shade));
    rgba[3] = 255;
}

// A leaf picture: the crown in the leaves' greens, dappled, and clear elsewhere.
void PaintLeaves(double u, double v, uint8_t* rgba) {
    const bool light = (int(u * 16) + int(v * 16)) % 3 == 0;
    for (int i = 0; i < 3; ++i)
        rgba[i] = uint8_t(kTreeLeafColour[i] + (light ? 25 : 0));
    rgba[3] = InCrown(u, v) ? 255 : 0;
}

// The picture a far tree shows: its trunk up the middle below the crown, the crown over it, clear elsewhere.
void PaintBillboard(const uint8_t bark[3], double u, double v, uint8_t* rgba) {
    if (InCrown(u, v)) {
        PaintLeaves(u, v, rgba);
    } else if (std::abs(u - 0.5) < 0.06 && v > 0.5) {
        PaintBark(bark, u * 6, rgba);
    }
}

// A sample tree: the writer's crossed cards hold the leaves (drawn in the leaf pass, cut out by their alpha), a
// narrower crossed pair below them the trunk (the bark pass); its textures are named "<name>bark.tga",
// "<name>leaf.tga" and "<name>billboard.tga" and loaded from the trees' material set as ".dds".
treemeshwriter::TreeMesh SampleTreeType(float radius, float height, int lods, const std::string& name) {
    treemeshwriter::TreeMesh tree = treemeshwriter::SampleTree(radius, height, lods, name + "leaf.tga");
    const float trunk = radius * 0.12f, top = height * 0.6f;
    for (treemeshwriter::Mesh& mesh : tree.meshes) {
        treemeshwriter::Part& leaves = mesh.parts.front();
        leaves.passKey = 1;
        treemeshwriter::Part bark;
        bark.material = "bark";
        bark.texture1 = name + "bark.tga";
        for (int q = 0; q < 2; ++q) {
            const float cx = q == 0 ? trunk : 0, cy = q == 0 ? 0 : trunk;
            const float corners[4][3] = {{-cx, -cy, 0}, {cx, cy, 0}, {cx, cy, top}, {-cx, -cy, top}};
            const uint16_t first = uint16_t(bark.vertices.size());
            for (int c = 0; c < 4; ++c) {
                treemeshwriter::Vertex v;
                memcpy(v.position, corners[c], sizeof(v.position));
                v.uv[0] = (c == 1 || c == 2) ? 1.0f : 0.0f;
                v.uv[1] = c >= 2 ? 0.0f : 1.0f;
                v.sway[0] = 1.0f - corners[c][2] / height;
                bark.vertices.push_back(v);
            }
            for (uint16_t i : {0, 1, 2, 0, 2, 3})
                bark.indices.push_back(uint16_t(first + i));
        }
        mesh.parts.insert(mesh.parts.begin(), bark);
    }
    tree.billboard.texture1 = name + "billboard.tga";
    return tree;
}

void AddTrees(Files& files) {
    files["Trees2\\oak"] = Bytes(treemeshwriter::Write(SampleTreeType(200, 1400, 3, "oak")));
    files["Trees2\\birch"] = Bytes(treemeshwriter::Write(SampleTreeType(120, 1000, 2, "birch")));
    // The grassland's layer carries group 1: oaks alone and, twice as often, an oak with two birches.
    files["trees2.inf"] = Bytes(
        "version=2\n"
        "params=4.5,24384,48768,150000,1.0,0,5000,10000,3000\n"
        "-begintypes-\ntree=oak\ntree=birch\n-endtypes-\n"
        "-begincollections-\n"
        "-collection- oak\ntree=oak,0,0,0,0\n-endcollection-\n"
        "-collection- grove\ntree=oak,0,0,0,0\ntree=birch,600,200,0,30\n"
        "tree=birch,-300,550,0,200\n-endcollection-\n"
        "-endcollections-\n"
        "-begingroups-\n-begingroup- 1 - Grassland trees\ncollection=oak\ncollection=grove,2\n"
        "-endgroup-\n-endgroups-\n-end-\n");
    // Their pictures, as the material pack's set "trees2\trees2.mat" lists them (32-bit with alpha, one level).
    tools::MatPack pack;
    tools::PackSet set;
    set.name = "trees2\\trees2.mat";
    auto add = [&](const std::string& file, int width, int height, const std::vector<uint8_t>& dds) {
        tools::PackEntry entry;
        entry.code = 1;
        entry.width = uint16_t(width);
        entry.height = uint16_t(height);
        entry.file = file;
        set.entries.push_back(uint32_t(pack.entries.size()));
        pack.entries.push_back(entry);
        files[file] = dds;
    };
    for (const auto& tree : {std::pair{"oak", kOakBarkColour}, std::pair{"birch", kBirchBarkColour}}) {
        // Named copies: clang 14 (the fuzz build's) cannot capture structured bindings.
        const char* name = tree.first;
        const uint8_t* bark = tree.second;
        add(std::string(name) + "bark.dds", 32, 32,
            TreePicture(32, 32, [bark](double u, double, uint8_t* rgba) { PaintBark(bark, u, rgba); }));
        add(std::string(name) + "leaf.dds", 64, 64, TreePicture(64, 64, PaintLeaves));
        add(std::string(name) + "billboard.dds", 64, 128,
            TreePicture(64, 128, [bark](double u, double v, uint8_t* rgba) { PaintBillboard(bark, u, v, rgba); }));
    }
    // The dirt track's material: its surface is "dirt", on which a rigged vehicle throws pebbles.
    tools::PackSet dirt;
    dirt.name = "objects\\dirttrack.mat";
    tools::PackVariant brown;
    brown.textures[0] = int32_t(pack.entries.size());
    brown.diffuse[0] = 125 / 255.0f, brown.diffuse[1] = 90 / 255.0f, brown.diffuse[2] = 55 / 255.0f;
    brown.surfaceName = int32_t(pack.strings.size());
    pack.strings.push_back("dirt");
    dirt.chains = {{"dirt", {brown}}};
    dirt.entries = {uint32_t(pack.entries.size())};
    tools::PackEntry picture;
    picture.code = 1;
    picture.width = picture.height = 8;
    picture.file = "objects\\dirttrack.dds";
    pack.entries.push_back(picture);
    files[picture.file] = TreePicture(8, 8, [](double u, double v, uint8_t* rgba) {
        const bool dark = (int(u * 4) + int(v * 4)) % 2 == 0;
        rgba[0] = dark ? 110 : 135, rgba[1] = dark ? 80 : 98, rgba[2] = dark ? 48 : 60, rgba[3] = 255;
    });
    pack.sets = {set, dirt};
    files["matpack.vmp"] = tools::MakeMatPack(pack);
}

// The canopy shadow pictures: a soft dark disc (large and small) and a filter that fades the map to white at its edges.
void AddCanopyImages(Files& files) {
    auto disc = [](int side) {
        return terrainwriter::RgbaTga(side, side, [side](int row, int column, uint8_t* rgba) {
            const double x = (column + 0.5) / side * 2 - 1, y = (row + 0.5) / side * 2 - 1;
            const double r = std::sqrt(x * x + y * y);
            rgba[0] = rgba[1] = rgba[2] = 40;
            // Dark at the trunk, thinning out to nothing at the crown's edge.
            rgba[3] = uint8_t(std::lround(std::min(160.0, std::clamp(1.0 - r, 0.0, 1.0) * 256.0)));
        });
    };
    files["trees2\\treecanopyshadow.tga"] = Bytes(disc(128));
    files["trees2\\treecanopyshadow_small.tga"] = Bytes(disc(32));
    auto filter = [](int row, int column, uint8_t* rgba) {
        const int edge = std::min(std::min(row, 63 - row), std::min(column, 63 - column));
        rgba[0] = rgba[1] = rgba[2] = 255;
        rgba[3] = uint8_t(edge >= 8 ? 0 : 255 - edge * 32);
    };
    files["trees2\\treecanopyfilter.tga"] = Bytes(terrainwriter::RgbaTga(64, 64, filter));
}

// A rectangle x0, y0, x1, y1 as an exclusion polygon of the given keyword.
void ExcludeRectangle(tools::ZoneDataWriter& exclusions, const char* keyword, const double r[4]) {
    exclusions.Exclusion({keyword}, {{float(r[0]), float(r[1]), 0},
                                     {float(r[2]), float(r[1]), 0},
                                     {float(r[2]), float(r[3]), 0},
                                     {float(r[0]), float(r[3]), 0}});
}

// The trees' lines of "exclusion.dat", after whatever else the file holds: the clearing, and the building's ground
// with a margin, so that no tree grows through its walls; and the building's floor for scrub and clutter.
void AddTreeClearing(Files& files) {
    tools::ZoneDataWriter exclusions;
    exclusions.Comment("A clearing in the forest east of the start");
    ExcludeRectangle(exclusions, "EXCLUDETREE", kTreeClearing);
    exclusions.Comment("No trees in or against the building");
    ExcludeRectangle(exclusions, "EXCLUDETREE", kBuildingTreeFree);
    exclusions.Comment("No scrub nor clutter on the building's floor");
    const double* g = kBuildingGround;
    exclusions.Exclusion({"EXCLUDESCRUB", "EXCLUDECLUTTER"}, {{float(g[0]), float(g[1]), 0},
                                                              {float(g[2]), float(g[1]), 0},
                                                              {float(g[2]), float(g[3]), 0},
                                                              {float(g[0]), float(g[3]), 0}});
    std::vector<uint8_t>& file = files["exclusion.dat"];
    file.insert(file.end(), exclusions.Text().begin(), exclusions.Text().end());
}

// ---- Sky and lighting -----------------------------------------------------------------------------------------

// The share of full daylight at a time of day given as a fraction of the day (0 midnight, 0.5 noon).
float Daylight(double day) {
    const double sun = std::sin(2 * std::numbers::pi * (day - 0.25));  // the sun's height: 1 at noon, -1 at midnight
    return float(std::clamp(0.2 + 0.8 * sun, 0.15, 1.0));
}

void AddSky(Files& files) {
    // Day steps show a clear blue, night steps a dark one (1152 steps a day).
    const skywriter::SkyPicture day = skywriter::Uniform(110, 160, 230), night = skywriter::Uniform(20, 30, 60);
    files["eco\\zsky.vsk"] = Bytes(skywriter::SkyData([&](int step) {
        const double time = double(step) / 1152.0;
        return time >= 0.25 && time < 0.75 ? day : night;
    }));
    // The day's lighting, a row every three minutes: ambient, four sun and sky colours, the fog colour with its value,
    // one more colour and the direction towards the sun, which rises in the east and stands high in the south at noon.
    // The same rows, each colour scaled per channel, make the rain's grey look and the demo area's warmer one.
    auto table = [](const float tint[3]) {
        std::vector<std::vector<float>> rows;
        for (int r = 0; r < 480; ++r) {
            const double time = double(r) / 480.0;
            const float light = Daylight(time);
            const float colours[7][3] = {
                {0.31f, 0.31f, 0.37f}, {1.0f, 0.95f, 0.85f}, {0.9f, 0.9f, 0.85f}, {0.55f, 0.65f, 0.85f},
                {0.8f, 0.8f, 0.75f},   {0.6f, 0.7f, 0.85f},  {0.7f, 0.7f, 0.7f},
            };
            std::vector<float> row;
            for (int g = 0; g < 7; ++g) {
                for (int c = 0; c < 3; ++c)
                    row.push_back(std::min(colours[g][c] * light * tint[c], 1.0f));
                row.push_back(g == 5 ? 0.0f : 1.0f);  // group 6 carries the fog value, the others a fourth component
            }
            const double angle = 2 * std::numbers::pi * time;
            const double height = std::max(0.1, -std::cos(angle));
            const double east = std::sin(angle), south = -0.5;
            const double length = std::sqrt(height * height + east * east + south * south);
            row.push_back(float(east / length));
            row.push_back(float(south / length));
            row.push_back(float(height / length));
            rows.push_back(row);
        }
        return rows;
    };
    const float plain[3] = {1, 1, 1}, rain[3] = {0.55f, 0.58f, 0.62f}, vale[3] = {1.1f, 1.0f, 0.85f};
    // Seven groups of four and the direction: the writer's row layout. The rain state clouds the sky over.
    files["lighting.inc"] = Bytes(skywriter::LightingInc(table(plain), {"fog_outside=-5", "fog_inside=-10"}));
    files["rainlight.inc"] =
        Bytes(skywriter::LightingInc(table(rain), {"fog_outside=-3", "fog_inside=-10", "cloud_density=1"}));
    // The light state of the demo's area (its area change names "Demo Vale").
    files["lightstates\\Demo Vale.inc"] =
        Bytes(skywriter::LightingInc(table(vale), {"fog_outside=-5", "fog_inside=-10", "cloud_density=0.2"}));
    // The scene's light styles: a flicker and a steady rise and fall, a tenth of a second a letter.
    files["lights.kxm"] = Bytes(
        "STYLE flicker {\n  PATTERN AKSDFJKIQWIEASK\n  RATE 0.1\n}\n"
        "STYLE rise {\n  PATTERN ABCDEFGHIJKLMNOPQRSTUVWXYZ\n  RATE 0.1\n}\n"
        "STYLE fall {\n  PATTERN ZYXWVUTSRQPONMLKJIHGFEDCBA\n  RATE 0.1\n}\n");
    // The cloud layer: cover 41 %, sharpness 0.98, density divisor 16, absorption 0.0015, light height 100; the shade
    // and light colours.
    files["clouds.inf"] = Bytes(
        "; cloud layer: cover, sharpness, density divisor, absorption, light height, then shade and light colours\n"
        "41,98,160,150,100\n51,77,115\n255,255,255\n");
    // Its noise: 512 rows of 512 little-endian floats in -1..1, a few octaves of smooth waves.
    std::vector<uint8_t> noise;
    noise.reserve(512 * 512 * 4);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const double t = 2 * std::numbers::pi / 512.0;
            const double v = 0.5 * std::sin(3 * x * t + 1.3) * std::cos(2 * y * t) + 0.3 * std::sin(7 * (x + y) * t) +
                             0.2 * std::cos(13 * x * t - 11 * y * t + 0.7);
            const float f = float(v);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            for (int b = 0; b < 4; ++b)
                noise.push_back(uint8_t(u >> (8 * b)));
        }
    files["noise.raw"] = noise;
    // The sun shafts' strength over the day (a key every 30 steps of 240).
    files["sunshaft.inf"] = Bytes("0,0.0\n30,0.0\n60,0.8\n90,0.6\n120,0.4\n160,0.6\n190,1.0\n220,0.0\n240,0.0\nEOF\n");
}

// ---- Models and clips -------------------------------------------------------------------------------------------

std::vector<uint8_t> ModelBytes(const std::vector<modelwriter::Node>& nodes, const char* material, const float lo[3],
                                const float hi[3]) {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({material});
    for (const modelwriter::Node& node : nodes)
        w.NodeChunk(node);
    w.BoundsChunk(lo, hi);
    w.End();
    return Bytes(w.bytes());
}

// A model's material file: one material of a plain colour (0-255 each), drawn from a small texture of that colour
// ("<stem>.tga" beside the model, named by its archive path) with the same diffuse colour; a tinted one is coloured by
// the drawing's tint registers.
// A tinted material takes its colour from the first custom colour (an item's COLOR0): the renderer applies the custom
// colours only through a bump material's selection map, so it gets a flat normal map ("<stem>_nm.tga") and a
// selection map ("<stem>_sel.tga") whose red selects that colour everywhere and whose alpha leaves no highlight.
void AddMaterial(Files& files, const std::string& stem, const std::string& material, int red, int green, int blue,
                 bool twoSided = false, bool tinted = false) {
    files[stem + ".tga"] = Bytes(terrainwriter::GroundTga(4, 4, 32, [&](int, int, uint8_t* rgb) {
        rgb[0] = uint8_t(red), rgb[1] = uint8_t(green), rgb[2] = uint8_t(blue);
    }));
    std::string tint;
    if (tinted) {
        files[stem + "_nm.tga"] = Bytes(terrainwriter::GroundTga(
            4, 4, 32, [](int, int, uint8_t* rgb) { rgb[0] = 128, rgb[1] = 128, rgb[2] = 255; }));
        files[stem + "_sel.tga"] = Bytes(terrainwriter::RgbaTga(
            4, 4, [](int, int, uint8_t* rgba) { rgba[0] = 255, rgba[1] = rgba[2] = rgba[3] = 0; }));
        tint = "TEXTURE " + material + "_normal {\n  FILE " + stem + "_nm.tga\n}\nTEXTURE " + material +
               "_select {\n  FILE " + stem + "_sel.tga\n}\n";
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "%sTEXTURE %s_colour {\n  FILE %s.tga\n}\nMATERIAL %s {\n  TEXTURE %s_colour\n"
                  "  DIFFUSE (%.3f,%.3f,%.3f)\n%s",
                  tint.c_str(), material.c_str(), stem.c_str(), material.c_str(), material.c_str(), red / 255.0,
                  green / 255.0, blue / 255.0, twoSided ? "  TWOSIDED\n" : "");
    std::string body = text;
    if (tinted)
        body += "  TEXTURE2 " + material + "_normal\n  TEXTURE3 " + material + "_select\n  DOTBUMP\n  CUSTOMCOLOR\n";
    files[stem + ".mat"] = Bytes(body + "}\n");
}

// The humanoid's head: a box this wide either side of the body's axis, this deep under the figure's top.
constexpr float kHeadHalfWidth = 12, kHeadDepth = 30;

// The humanoid skeleton every body of a skeleton shares (one animation set serves them all): the root "base", the
// pelvis bone "bip01" and under it the bones "bip01_r_hand" and "bip01_head" that bolt-ons and heads follow. The hand
// rests at the body's origin; the head rests at the neck (the head box's bottom), its box and sphere the head's, so
// that what stands over the head (the name tag, balloons, the marker) clears it and the hat, and the eye and the voice
// placed at the head are where the head is. A model bolted to a bone carries that bone's rest frame (BoltOnRest),
// which keeps it drawn where it is modelled, in body space. The base is drawn as a small block at the feet, but its box
// reaches the figure's top (lo to hi in height): the game's model record takes the base's box for the actor's in-view
// test and its height (name and aim heights). Its footprint stays the block's, so the shadows and the offsets taken
// from the horizontal extent are as they were.
std::vector<modelwriter::Node> HumanoidSkeleton(const float lo[3], const float hi[3]) {
    const float root[3] = {-1, -1, 0}, rootTop[3] = {1, 1, 1};
    modelwriter::Node base = BoxNode("base", "", root, rootTop);
    base.box[2] = std::min(lo[2], root[2]);
    base.box[5] = std::max(hi[2], rootTop[2]);
    modelwriter::SphereAroundBox(base);
    modelwriter::Node pelvis, hand, head;
    pelvis.name = "bip01";
    pelvis.parent = "base";
    hand.name = "bip01_r_hand";
    head.name = "bip01_head";
    hand.parent = head.parent = "bip01";
    const float headLo[3] = {-kHeadHalfWidth, -kHeadHalfWidth, hi[2] - kHeadDepth},
                headHi[3] = {kHeadHalfWidth, kHeadHalfWidth, hi[2]};
    for (int a = 0; a < 3; ++a)
        head.box[a] = headLo[a], head.box[3 + a] = headHi[a];
    modelwriter::SphereAroundBox(head);
    head.base[11] = headLo[2];
    head.inverseBase[11] = -headLo[2];
    return {base, pelvis, hand, head};
}

// A bolt-on's node takes the rest frame of the skeleton's bone it follows: the engine places it at the bone's pose
// times the bone's rest frame times the bolt-on's inverse rest frame, so with the same rest frame the bolt-on stands
// where its vertices are modelled, in the body's space.
void BoltOnRest(const std::vector<modelwriter::Node>& skeleton, const std::string& bone, modelwriter::Node& boltOn) {
    for (const modelwriter::Node& node : skeleton) {
        if (node.name != bone)
            continue;
        std::copy(std::begin(node.base), std::end(node.base), boltOn.base);
        std::copy(std::begin(node.inverseBase), std::end(node.inverseBase), boltOn.inverseBase);
    }
}

// A humanoid: the skeleton and the body box hanging from its pelvis, in red skin, and the clips the actor plays
// standing (idle variants and the idle state) and walking, jogging and running.
void AddHumanoid(Files& files, const std::string& type, float height) {
    const std::string folder = "actors\\" + type + "\\";
    const float lo[3] = {-30, -20, 0}, hi[3] = {30, 20, height};
    std::vector<modelwriter::Node> nodes = HumanoidSkeleton(lo, hi);
    nodes.push_back(BoxNode(type + "_body", "bip01", lo, hi));
    files[folder + type + ".v3c"] = ModelBytes(nodes, "skin", lo, hi);
    AddMaterial(files, folder + type, "skin", 200, 30, 30);
    // Idle: the pelvis breathes a unit up and down over two seconds.
    auto bob = [](int keys, float amplitude, int rate) {
        return Bytes(clipwriter::PackedTranslationClip("bip01", keys, rate, [&](int k, float* at) {
                         at[2] = amplitude * float(std::sin(2 * std::numbers::pi * k / (keys - 1)));
                     }).out);
    };
    const std::string anims = folder + "Anim\\" + type + "_";
    // The idle variants are numbered without a leading zero: a standing actor plays "ubpi" and the variant number,
    // and without that clip the last move clip (and its root motion) would go on playing.
    files[anims + "ubpi1.v3b"] = bob(61, 1.0f, 30);
    // The posed stand of the character selection: the pelvis breathes half as deep.
    files[anims + "ubps.v3b"] = bob(61, 0.5f, 30);
    files[anims + "udhff.v3b"] = bob(61, 1.0f, 30);
    // The seated idle of a rider whose mount's set is "vehicle" (the demo buggy's driver): the rider's idle with "m"
    // for its first letter and the mount's set after it. Without it the driver asked for it every frame.
    files[anims + "mbpi1_vehicle.v3b"] = bob(61, 0.5f, 30);
    // The deaths ("ud" and a number from 1 to 6): the pelvis sinks to the ground over half a second and stays; a
    // character without them would stand up again in its idle.
    for (int n = 1; n <= 6; ++n)
        files[anims + "ud" + std::to_string(n) + ".v3b"] = Bytes(clipwriter::PackedTranslationClip(
            "bip01", 16, 30, [height](int k, float* at) { at[2] = -0.4f * height * float(k) / 15.0f; }).out);
    // Walk, jog and run: the pelvis bobs twice a second and drifts forward (along -y) at the gait's speed, units per
    // second; the drift is the clips' root motion, which moves the character.
    auto stride = [](int keys, float amplitude, float speed) {
        return Bytes(clipwriter::PackedTranslationClip("bip01", keys, 30, [&](int k, float* at) {
                         at[1] = -speed * float(k) / 30.0f;
                         at[2] = amplitude * float(std::sin(2 * std::numbers::pi * k / (keys - 1)));
                     }).out);
    };
    // The walk puts each foot down once: a footstep note at the start and halfway.
    {
        clipwriter::Bytes walk = clipwriter::PackedTranslationClip("bip01", 16, 30, [](int k, float* at) {
            at[1] = -150.0f * float(k) / 30.0f;
            at[2] = 3.0f * float(std::sin(2 * std::numbers::pi * k / 15));
        });
        walk.Notes({{0, "playsound(footstep_walk)"}, {8, "playsound(footstep_walk)"}});
        files[anims + "umwf.v3b"] = Bytes(walk.out);
    }
    files[anims + "umjf.v3b"] = stride(16, 3.0f, 300.0f);
    files[anims + "umrf.v3b"] = stride(16, 3.0f, 450.0f);
    // Every other move of each stance the player moves in: upright (u), stealthy (s), prone (p) and swimming (w),
    // each walking and running forward, back and to either side, turning in place, and the jump's rise, fall and
    // landing. A move without its clip has no root motion, and the player would stand on a held movement key.
    // The character faces -y with +z up: its left is +x. Units a second (forward, sideways) of each gait.
    struct MoveClip {
        const char* code;  // the state's code less its stance letter
        float forward, left;
    };
    static const MoveClip kMoves[] = {
        {"mwf", 150, 0},  {"mjf", 300, 0},  {"mrf", 450, 0},  {"mrf1", 600, 0},  {"mrfa", 450, 0},  {"mwb", -150, 0},
        {"mrb", -300, 0}, {"mwsl", 0, 150}, {"mrsl", 0, 300}, {"mwsr", 0, -150}, {"mrsr", 0, -300}, {"mttlfs", 0, 0},
        {"mttrfs", 0, 0}, {"ajum", 0, 0},   {"ajfm", 0, 0},   {"ajlm", 0, 0},
    };
    struct StanceGait {
        char letter;
        float scale;  // of the upright speeds
    };
    static const StanceGait kStances[] = {{'u', 1.0f}, {'s', 0.5f}, {'p', 0.25f}, {'w', 0.5f}};
    for (const StanceGait& stance : kStances) {
        for (const MoveClip& move : kMoves) {
            const std::string name = anims + stance.letter + move.code + ".v3b";
            if (files.count(name))
                continue;  // the upright walk, jog and run above
            const float forward = move.forward * stance.scale, left = move.left * stance.scale;
            files[name] = Bytes(clipwriter::PackedTranslationClip("bip01", 16, 30, [&](int k, float* at) {
                                    at[0] = left * float(k) / 30.0f;
                                    at[1] = -forward * float(k) / 30.0f;
                                    at[2] = 3.0f * float(std::sin(2 * std::numbers::pi * k / 15));
                                }).out);
        }
    }
    // Climbing a ladder (stance letter b): every forward gait climbs, every backward one goes down, at the rungs'
    // pace (units a second straight up, the clips' root motion); the climber holds still between moves.
    for (const auto& [code, rise] : {std::pair{"mwf", 100.0f}, std::pair{"mjf", 100.0f}, std::pair{"mrf", 100.0f},
                                     std::pair{"mwb", -100.0f}, std::pair{"mrb", -100.0f}}) {
        const float up = rise;
        files[anims + "b" + code + ".v3b"] =
            Bytes(clipwriter::PackedTranslationClip("bip01", 16, 30, [up](int k, float* at) {
                      at[2] = up * float(k) / 30.0f;
                  }).out);
    }
    files[anims + "bbpi1.v3b"] = bob(2, 0.0f, 30);
    // The combat set a player skeleton loads with its idles: the arm aiming poses (up-down and left-right sweeps of
    // both arms, the left, the right and the two-handed carry), the powered poses, hands and the hit reaction. The
    // sample character holds still in all of them.
    const std::vector<uint8_t> still = bob(2, 0.0f, 30);
    for (const char* pose : {"raromud", "raromlr", "laromud", "laromlr", "daromud", "daromlr"}) {
        files[anims + "uwp" + pose + ".v3b"] = still;
        files[anims + "pwp" + pose + ".v3b"] = still;
    }
    for (const char* pose :
         {"raromud", "raromlr", "raromlud", "rarommud", "raromrud", "raromulr", "rarommlr", "raromdlr"})
        files[anims + "uwr" + pose + ".v3b"] = still;
    for (const char* name : {"pwrraromlr", "pwrraromud", "hands", "react"})
        files[anims + name + ".v3b"] = still;
    // The head's level-of-detail stand-in and the first head, a box on the shoulders of the material "head" that the
    // painted head texture replaces when the skeleton has one; the speech actor of the head, whose "hello" line (of
    // "npc" or no folder) works the jaw.
    const std::string heads = "bolton\\" + type + "\\ind_acc\\heads\\";
    const float headLo[3] = {-kHeadHalfWidth, -kHeadHalfWidth, height - kHeadDepth},
                headHi[3] = {kHeadHalfWidth, kHeadHalfWidth, height};
    // The head follows the skeleton's head bone where the body has one ("bip01_head").
    modelwriter::Node headNode = BoxNode("base", "", headLo, headHi);
    headNode.properties = modelwriter::PropertyBlock({{"bolton", "bip01_head"}});
    BoltOnRest(nodes, "bip01_head", headNode);
    for (const char* head : {"headlod", "head000"}) {
        files[heads + head + ".v3c"] = ModelBytes({headNode}, "head", headLo, headHi);
        AddMaterial(files, heads + head, "head", 200, 30, 30);
    }
    files["speech\\" + type + ".fxa"] = Bytes(faceactor::WriteActor(faceactor::SpeakingHead()));
}

// The horse: a long body box on the humanoid bones, in brown, standing and walking, jogging and running as a creature
// does (the pelvis' drift is the gaits' root motion, which carries a rider).
void AddHorse(Files& files) {
    const float lo[3] = {-35, -110, 0}, hi[3] = {35, 110, 160};
    std::vector<modelwriter::Node> nodes = HumanoidSkeleton(lo, hi);
    nodes.push_back(BoxNode("hrs_body", "bip01", lo, hi));
    files["actors\\hrs\\hrs.v3c"] = ModelBytes(nodes, "hide", lo, hi);
    AddMaterial(files, "actors\\hrs\\hrs", "hide", 120, 80, 40);
    auto gait = [](int keys, float speed) {
        return Bytes(clipwriter::PackedTranslationClip("bip01", keys, 30, [&](int k, float* at) {
                         at[1] = -speed * float(k) / 30.0f;
                         at[2] = 2.0f * float(std::sin(2 * std::numbers::pi * k / (keys - 1)));
                     }).out);
    };
    const std::string anims = "actors\\hrs\\Anim\\hrs_";
    files[anims + "ubpi1.v3b"] = gait(61, 0.0f);
    files[anims + "umwf.v3b"] = gait(16, 150.0f);
    files[anims + "umjf.v3b"] = gait(16, 400.0f);
    files[anims + "umrf.v3b"] = gait(16, 700.0f);
}

}  // namespace

std::vector<uint8_t> ToneRecording(double hz, double seconds, int amplitude) {
    constexpr uint32_t kRate = 22050;
    const uint32_t frames = uint32_t(std::clamp(seconds, 0.0, 60.0) * kRate);
    std::vector<uint8_t> out(44 + size_t(frames) * 2, 0);
    auto le = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    std::memcpy(out.data(), "RIFF", 4);
    le(4, uint32_t(out.size() - 8), 4);
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    le(16, 16, 4);
    le(20, 1, 2);  // PCM
    le(22, 1, 2);  // mono
    le(24, kRate, 4);
    le(28, kRate * 2, 4);
    le(32, 2, 2);
    le(34, 16, 2);
    std::memcpy(out.data() + 36, "data", 4);
    le(40, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i)
        le(44 + size_t(i) * 2, uint16_t(int16_t(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate))), 2);
    return out;
}

namespace {

// The node of a worn model: the model's file name less its number ("hat" of "bolton\\hmm\\hat01").
std::string ItemNode(const std::string& path) {
    const std::string name = path.substr(path.rfind('\\') + 1);
    return name.substr(0, name.find_first_of("0123456789"));
}

// The equipped NPC's body: the male humanoid's nodes, "orient" 1 on its base (its body tilts with the ground) and
// the hand and head bones its bolt-ons follow; and the models of what it wears, each a box whose node names the body
// bone it follows ("bolton"), in white for the hat so that its tint shows.
void AddEquippedNpc(Files& files) {
    // The body ends at the shoulders, where the skeleton's head (its top 30 units) stands on it and shows its face;
    // the figure is the male humanoid's 180 units tall.
    const float lo[3] = {-30, -20, 0}, shoulders[3] = {30, 20, 150}, hi[3] = {30, 20, 180};
    std::vector<modelwriter::Node> nodes = HumanoidSkeleton(lo, hi);
    nodes[0].properties = modelwriter::PropertyBlock({{"orient", "1"}});
    nodes.push_back(BoxNode("hmo_body", "bip01", lo, shoulders));
    files["actors\\hmm\\hmo.v3c"] = ModelBytes(nodes, "skin", lo, hi);
    AddMaterial(files, "actors\\hmm\\hmo", "skin", 200, 30, 30);

    struct Worn {
        const char* path;  // without ".v3c"
        const char* bone;
        float lo[3], hi[3];
        uint8_t rgb[3];
        const char* hair;  // the "hair" property, when any
    };
    const Worn worn[] = {
        {"bolton\\hmm\\hat01",
         "bip01_head",
         {kHatLo[0], kHatLo[1], kHatLo[2]},
         {kHatHi[0], kHatHi[1], kHatHi[2]},
         {255, 255, 255},
         "none"},
        {"bolton\\hmm\\shirt01", "bip01", {-32, -22, 100}, {32, 22, 150}, {40, 60, 150}, nullptr},
        {"bolton\\weapons\\rifle01",
         "bip01_r_hand",
         {kRifleLo[0], kRifleLo[1], kRifleLo[2]},
         {kRifleHi[0], kRifleHi[1], kRifleHi[2]},
         {30, 30, 30},
         nullptr},
        {"bolton\\weapons\\pistol01", "bip01", {32, -10, 80}, {38, 10, 95}, {60, 60, 60}, nullptr},
    };
    // Aiming the rifle (the weapon type "rifle"): the left-right sweep carries the right hand from 40 units to the
    // body's right (aimed at 0) across to 40 units to its left (aimed at 1), the up-down sweep from 30 below to 30
    // above; both pass the hand's rest at their middle.
    const std::string anims = "actors\\hmm\\Anim\\hmm_uwrifle";
    auto sweep = [](int axis, float reach) {
        return Bytes(clipwriter::PackedTranslationClip("bip01_r_hand", 31, 30, [=](int k, float* at) {
                         at[axis] = reach * (float(k) / 15.0f - 1.0f);
                     }).out);
    };
    files[anims + "raromlr.v3b"] = sweep(0, 40.0f);
    files[anims + "raromud.v3b"] = sweep(2, 30.0f);
    for (const Worn& w : worn) {
        modelwriter::Node node = BoxNode(ItemNode(w.path), "", w.lo, w.hi);
        std::vector<std::pair<std::string, std::string>> properties = {{"bolton", w.bone}};
        if (w.hair)
            properties.emplace_back("hair", w.hair);
        node.properties = modelwriter::PropertyBlock(properties);
        BoltOnRest(nodes, w.bone, node);
        files[std::string(w.path) + ".v3c"] = ModelBytes({node}, "paint", w.lo, w.hi);
        AddMaterial(files, w.path, "paint", w.rgb[0], w.rgb[1], w.rgb[2], false, w.hair != nullptr);
    }
}

// A plain model of one box of the given size standing on its origin.
void AddBoxModel(Files& files, const std::string& path, const float size[3], uint8_t red, uint8_t green, uint8_t blue) {
    const float lo[3] = {-size[0] / 2, -size[1] / 2, 0}, hi[3] = {size[0] / 2, size[1] / 2, size[2]};
    const std::string stem = path.substr(0, path.size() - 4);
    files[path] = ModelBytes({BoxNode("base", "", lo, hi)}, "paint", lo, hi);
    AddMaterial(files, stem, "paint", red, green, blue);
}

// A flat sheet of kBannerColumns x kBannerRows vertices a kBannerSpacing apart at the pins' height, its first row
// along the pole's side (the y edge from y0 at x = 0), the rows running out along +x; split into parts of rows
// first..last (a row shared by two parts is written in both).
modelwriter::Node SheetNode(const std::string& name, float y0, const std::vector<std::pair<int, int>>& rowRanges) {
    modelwriter::Node node;
    node.name = name;
    node.parent = "base";
    for (const auto& [first, last] : rowRanges) {
        modelwriter::Part part;
        for (int r = first; r <= last; ++r)
            for (int c = 0; c < kBannerColumns; ++c) {
                modelwriter::Vertex v{};
                v.position[0] = float(r * kBannerSpacing);
                v.position[1] = y0 + float(c * kBannerSpacing);
                v.position[2] = float(kBannerPinHeight);
                v.normal[2] = 1.0f;
                v.u = float(c) / float(kBannerColumns - 1);
                v.v = float(r) / float(kBannerRows - 1);
                part.vertices.push_back(v);
            }
        for (int r = 0; r < last - first; ++r)
            for (int c = 0; c + 1 < kBannerColumns; ++c) {
                const auto at = [&](int row, int column) { return uint16_t(row * kBannerColumns + column); };
                for (uint16_t i : {at(r, c), at(r + 1, c), at(r + 1, c + 1), at(r, c), at(r + 1, c + 1), at(r, c + 1)})
                    part.indices.push_back(i);
            }
        node.parts.push_back(part);
    }
    const float extent = float((kBannerRows - 1) * kBannerSpacing),
                width = float((kBannerColumns - 1) * kBannerSpacing);
    const float box[6] = {0, y0, float(kBannerPinHeight), extent, y0 + width, float(kBannerPinHeight)};
    std::copy(box, box + 6, node.box);
    modelwriter::SphereAroundBox(node);
    // Both corners of the first row hang on the pole's bar.
    node.properties = modelwriter::PropertyBlock({{"cloth", "0," + std::to_string(kBannerColumns - 1)}});
    return node;
}

// The banner: a pole with a bar across its top, and two sheets hanging from the bar by their corners, one of two
// mesh parts (the scene's own cloth) and one of a single part (the physics runtime's cloth when the object has a
// physics instance: the pole's collision box gives it one). The sheets start level and fall to hang from their pins.
void AddBanner(Files& files) {
    const float poleLo[3] = {-5, -5, 0}, poleHi[3] = {5, 5, float(kBannerPinHeight) + 15};
    const float half = float(kBannerColumns * kBannerSpacing + 20);
    const float barLo[3] = {-4, -half, float(kBannerPinHeight)}, barHi[3] = {4, half, float(kBannerPinHeight) + 10};
    modelwriter::Node collision;
    collision.name = "ag_base";
    collision.parent = "base";
    collision.properties =
        modelwriter::PropertyBlock({{"cdef", "box"}, {"width", "10"}, {"length", "10"}, {"height", "100"}});
    const float y0 = float(kBannerGap), width = float((kBannerColumns - 1) * kBannerSpacing);
    const int middle = kBannerRows / 2;
    const std::vector<modelwriter::Node> nodes = {
        BoxNode("base", "", poleLo, poleHi), BoxNode("bar", "base", barLo, barHi), collision,
        SheetNode("banner", -y0 - width, {{0, middle}, {middle, kBannerRows - 1}}),
        SheetNode("flag", y0, {{0, kBannerRows - 1}})};
    const float lo[3] = {-5, -half, 0}, hi[3] = {float((kBannerRows - 1) * kBannerSpacing), half, barHi[2]};
    files["objects\\banner.v3c"] = ModelBytes(nodes, "banner", lo, hi);
    AddMaterial(files, "objects\\banner", "banner", 220, 30, 40, true);
}

// A box on the ground with an empty node over its top (at size z + 10) whose "partsys" names a particle system of the
// interface library: the lamp, a post whose "glow" sends sparks up from it ("lamp_glow"), and the camp fire, a low
// ring of stones whose "flame" burns (kFireSystem: flames licking up and sparks).
void AddEmitterModel(Files& files, const std::string& stem, const char* material, const float size[3],
                     const char* node, const char* system, const int rgb[3]) {
    const float lo[3] = {-size[0] / 2, -size[1] / 2, 0}, hi[3] = {size[0] / 2, size[1] / 2, size[2]};
    modelwriter::Node emitter;
    emitter.name = node;
    emitter.parent = "base";
    emitter.base[11] = size[2] + 10;
    emitter.inverseBase[11] = -emitter.base[11];
    emitter.properties = modelwriter::PropertyBlock({{"partsys", system}});
    files[stem + ".v3c"] = ModelBytes({BoxNode("base", "", lo, hi), emitter}, material, lo, hi);
    AddMaterial(files, stem, material, rgb[0], rgb[1], rgb[2]);
}

// The fountain: a low basin rim, the column in its middle with its collision box, the spout on the column's top
// (an empty node placed by its matrix) and the basin's water volume (an empty node with its box).
void AddFountain(Files& files) {
    const float* b = kFountainBasin;
    const float rimLo[3] = {b[0], b[1], 0}, rimHi[3] = {b[3], b[4], 5};
    const float columnLo[3] = {-10, -10, 0}, columnHi[3] = {10, 10, kFountainSpoutHeight};
    modelwriter::Node collision;
    collision.name = "ag_base";
    collision.parent = "base";
    collision.properties = modelwriter::PropertyBlock(
        {{"cdef", "box"}, {"width", "20"}, {"length", "20"}, {"height", std::to_string(int(kFountainSpoutHeight))}});
    modelwriter::Node spout;
    spout.name = "fx_spout";
    spout.parent = "base";
    spout.base[11] = kFountainSpoutHeight;
    modelwriter::Node water;
    water.name = "fluidbox01";
    water.parent = "base";
    std::copy(b, b + 6, water.box);
    modelwriter::SphereAroundBox(water);
    const std::vector<modelwriter::Node> nodes = {
        BoxNode("base", "", rimLo, rimHi), BoxNode("column", "base", columnLo, columnHi), collision, spout, water};
    const float hi[3] = {b[3], b[4], kFountainSpoutHeight};
    files["objects\\fountain.v3c"] = ModelBytes(nodes, "stone", rimLo, hi);
    AddMaterial(files, "objects\\fountain", "stone", 150, 150, 160);
}

// The vehicle: a box body and four box wheels at the standard wheel nodes, with its description beside it.
void AddVehicle(Files& files) {
    const std::string stem = std::string("vehicles\\") + kVehicleModel;
    const float root[3] = {-1, -1, 0}, rootTop[3] = {1, 1, 1};
    const float bodyLo[3] = {-90, -200, 40}, bodyHi[3] = {90, 200, 110};
    const float wheelLo[3] = {-15, -35, -35}, wheelHi[3] = {15, 35, 35};
    std::vector<modelwriter::Node> nodes = {BoxNode("base", "", root, rootTop), BoxNode("body", "base", bodyLo, bodyHi)};
    for (int w = 0; w < 4; ++w) {
        // The mesh stands where the wheel is (a model's vertices are kept in the model's frame at rest): the node's
        // base and inverse base turn and lift it about its own centre.
        float lo[3], hi[3];
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = wheelLo[axis] + kVehicleWheelAt[w][axis];
            hi[axis] = wheelHi[axis] + kVehicleWheelAt[w][axis];
        }
        modelwriter::Node wheel = BoxNode(kVehicleWheelNodes[w], "base", lo, hi);
        for (int axis = 0; axis < 3; ++axis) {
            wheel.base[axis * 4 + 3] = kVehicleWheelAt[w][axis];
            wheel.inverseBase[axis * 4 + 3] = -kVehicleWheelAt[w][axis];
        }
        nodes.push_back(wheel);
    }
    const float lo[3] = {-105, -235, 0}, hi[3] = {105, 235, 110};
    files[stem + ".v3c"] = ModelBytes(nodes, "paint", lo, hi);
    AddMaterial(files, stem, "paint", 40, 90, 170);
    files[stem + ".pxv"] = SampleVehicleDescription();
    // The suspension clips: the vehicle poses a clip of n keys at frame n - 1 - n * e, e running from 0 (the wheel
    // hanging a full travel below its node) to 1 (pushed a full travel up), and never past key n - 2. Key k lifts the
    // wheel by travel * (n - 2 - 2k) / n: whatever the frame, the wheel node moves by the compression.
    constexpr int kSuspensionKeys = 11;
    for (int w = 0; w < 4; ++w) {
        const std::string wheel = kVehicleWheelNodes[w];
        files["vehicles\\anim\\susp_" + wheel.substr(0, 2) + ".v3b"] =
            Bytes(clipwriter::PackedTranslationClip(wheel, kSuspensionKeys, 30, [&](int k, float* at) {
                      at[2] = kVehicleTravel * float(kSuspensionKeys - 2 - 2 * k) / float(kSuspensionKeys);
                  }).out);
    }
}

// The rigged vehicle: a box body and four box wheels at the corners of its box, each lifted and lowered by its
// suspension clip (the rig poses wheel w's clip at the frame of its compression), its gaits, and the pebble it throws
// on dirt.
void AddRover(Files& files) {
    const std::string stem = "vehicles\\rover\\rover";
    const float root[3] = {-1, -1, 0}, rootTop[3] = {1, 1, 1};
    const float bodyLo[3] = {-75, -120, 35}, bodyHi[3] = {75, 120, kRoverHi[2]};
    std::vector<modelwriter::Node> nodes = {BoxNode("base", "", root, rootTop),
                                            BoxNode("body", "base", bodyLo, bodyHi)};
    // Front left, front right, rear left, rear right: the rig's corner order (the front at -y, its left at +x).
    const char* const wheels[4] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
    const float radius = 25, half = 12;
    for (int w = 0; w < 4; ++w) {
        const float at[3] = {w % 2 == 0 ? kRoverHi[0] - half : kRoverLo[0] + half,
                             w < 2 ? kRoverLo[1] + radius : kRoverHi[1] - radius, radius};
        const float lo[3] = {at[0] - half, at[1] - radius, at[2] - radius};
        const float hi[3] = {at[0] + half, at[1] + radius, at[2] + radius};
        modelwriter::Node wheel = BoxNode(wheels[w], "base", lo, hi);
        for (int axis = 0; axis < 3; ++axis) {
            wheel.base[axis * 4 + 3] = at[axis];
            wheel.inverseBase[axis * 4 + 3] = -at[axis];
        }
        nodes.push_back(wheel);
        files["vehicles\\rover\\anim\\susp_" + std::string(wheels[w], 2) + ".v3b"] =
            Bytes(clipwriter::PackedTranslationClip(wheels[w], kRoverSuspensionKeys, 30, [](int k, float* to) {
                      to[2] = -20.0f + 40.0f * float(k) / float(kRoverSuspensionKeys - 1);
                  }).out);
    }
    // The gaits the rig's gearbox shifts through: their root motion (the "bip01" node's drift) is each gait's speed.
    const float pivot[3] = {-1, -1, 40}, pivotTop[3] = {1, 1, 41};
    nodes.push_back(BoxNode("bip01", "base", pivot, pivotTop));
    auto gait = [](int keys, float speed) {
        return Bytes(clipwriter::PackedTranslationClip("bip01", keys, 30, [&](int k, float* to) {
                         to[1] = -speed * float(k) / 30.0f;
                     }).out);
    };
    const std::string anims = "vehicles\\rover\\Anim\\rover_";
    files[anims + "ubpi1.v3b"] = gait(31, 0.0f);
    files[anims + "umwf.v3b"] = gait(16, 200.0f);
    files[anims + "umjf.v3b"] = gait(16, 450.0f);
    files[anims + "umrf.v3b"] = gait(16, 800.0f);
    // Backing up: the reverse gears' gaits drift the other way (along +y).
    files[anims + "umwb.v3b"] = gait(16, -150.0f);
    files[anims + "umrb.v3b"] = gait(16, -300.0f);
    files[stem + ".v3c"] = ModelBytes(nodes, "paint", kRoverLo, kRoverHi);
    AddMaterial(files, stem, "paint", 150, 40, 30);
    const float p = kPebbleSide / 2, pebbleLo[3] = {-p, -p, -p}, pebbleHi[3] = {p, p, p};
    files["effects\\pebble.v3c"] = ModelBytes({BoxNode("pebble", "", pebbleLo, pebbleHi)}, "stone", pebbleLo, pebbleHi);
    AddMaterial(files, "effects\\pebble", "stone", kPebbleColour[0], kPebbleColour[1], kPebbleColour[2]);
}

// The dirt track: one sheet over a grid that follows the ground kDirtTrackLift above it, relative to the track's
// middle (where the demo stands it, at the ground's height); its material "dirt" is brown.
void AddDirtTrack(Files& files) {
    const double* r = kDirtTrack;
    const double cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2, base = GroundHeight(cx, cy);
    constexpr double kStep = 50;
    const int columns = int((r[2] - r[0]) / kStep) + 1, rows = int((r[3] - r[1]) / kStep) + 1;
    modelwriter::Node sheet;
    sheet.name = "base";
    modelwriter::Part part;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const double x = r[0] + column * kStep, y = r[1] + row * kStep;
            modelwriter::Vertex v{};
            v.position[0] = float(x - cx);
            v.position[1] = float(y - cy);
            v.position[2] = float(GroundHeight(x, y) - base + kDirtTrackLift);
            v.normal[2] = 1;
            v.u = float(column) * 0.5f;
            v.v = float(row) * 0.5f;
            for (int a = 0; a < 3; ++a)
                lo[a] = std::min(lo[a], v.position[a]), hi[a] = std::max(hi[a], v.position[a]);
            part.vertices.push_back(v);
        }
    for (int row = 0; row + 1 < rows; ++row)
        for (int column = 0; column + 1 < columns; ++column) {
            const auto at = [&](int dr, int dc) { return uint16_t((row + dr) * columns + column + dc); };
            for (uint16_t i : {at(0, 0), at(0, 1), at(1, 1), at(0, 0), at(1, 1), at(1, 0)})
                part.indices.push_back(i);
        }
    sheet.parts = {part};
    std::copy(lo, lo + 3, sheet.box);
    std::copy(hi, hi + 3, sheet.box + 3);
    modelwriter::SphereAroundBox(sheet);
    files["objects\\dirttrack.v3c"] = ModelBytes({sheet}, "dirt", lo, hi);
    // Without the material pack the text library draws it the same, only without its surface.
    AddMaterial(files, "objects\\dirttrack", "dirt", 125, 90, 55);
}

// The chair: a seat 50 across and 45 high whose base node marks the model as a chair.
void AddLadder(Files& files) {
    const float y0 = -kLadderRungsAt, y1 = y0 - kLadderRungsDepth, y2 = y1 - kLadderTowerDepth;
    const float rungsLo[3] = {-kLadderHalfWidth, y1, 0}, rungsHi[3] = {kLadderHalfWidth, y0, kLadderHeight};
    const float towerLo[3] = {-kLadderTowerHalfWidth, y2, 0}, towerHi[3] = {kLadderTowerHalfWidth, y1, kLadderHeight};
    const float lo[3] = {-kLadderTowerHalfWidth, y2, 0}, hi[3] = {kLadderTowerHalfWidth, y0, kLadderHeight};
    modelwriter::Node base;
    base.name = "base";
    base.properties = modelwriter::PropertyBlock({{"height", std::to_string(int(kLadderHeight))}});
    std::copy(lo, lo + 3, base.box);
    std::copy(hi, hi + 3, base.box + 3);
    modelwriter::SphereAroundBox(base);
    // The collision: a box standing on an empty node's pivot (the middle of its foot), the ladder's with the scene's
    // ladder material.
    auto standingBox = [](const char* name, float y, float width, float length, const char* material) {
        modelwriter::Node node;
        node.name = name;
        node.parent = "base";
        node.base[7] = y;
        node.inverseBase[7] = -y;
        std::vector<std::pair<std::string, std::string>> properties = {{"cdef", "box"},
                                                                       {"width", std::to_string(int(width))},
                                                                       {"length", std::to_string(int(length))},
                                                                       {"height", std::to_string(int(kLadderHeight))}};
        if (material)
            properties.push_back({"material", material});
        node.properties = modelwriter::PropertyBlock(properties);
        return node;
    };
    const std::vector<modelwriter::Node> nodes = {
        base, BoxNode("ladder", "base", rungsLo, rungsHi), BoxNode("tower", "base", towerLo, towerHi),
        standingBox("ag_ladder", (y0 + y1) / 2, 2 * kLadderHalfWidth, kLadderRungsDepth, "ladder"),
        standingBox("ag_tower", (y1 + y2) / 2, 2 * kLadderTowerHalfWidth, kLadderTowerDepth, nullptr)};
    files["objects\\ladder.v3c"] = ModelBytes(nodes, "paint", lo, hi);
    AddMaterial(files, "objects\\ladder", "paint", 140, 110, 70);
}

void AddChair(Files& files) {
    const float lo[3] = {-25, -25, 0}, hi[3] = {25, 25, 45};
    modelwriter::Node seat = BoxNode("base", "", lo, hi);
    seat.properties = modelwriter::PropertyBlock({{"objtype", "chair"}});
    files["objects\\chair.v3c"] = ModelBytes({seat}, "paint", lo, hi);
    AddMaterial(files, "objects\\chair", "paint", 120, 70, 40);
}

// The video screen: a box whose every face shows the stream "screen_video", a looping clip of solid frames.
void AddVideoScreen(Files& files) {
    const float lo[3] = {-50, -10, 0}, hi[3] = {50, 10, 120};
    files["objects\\screen.v3c"] = ModelBytes({BoxNode("base", "", lo, hi)}, "screen", lo, hi);
    tools::AviVideo clip;
    clip.codec = tools::AviVideo::Codec::kMjpg;
    clip.width = clip.height = kVideoScreenSide;
    clip.rate = 1;
    for (const auto& colour : kVideoScreenColours) {
        std::vector<uint8_t> frame;
        for (int i = 0; i < kVideoScreenSide * kVideoScreenSide; ++i)
            frame.insert(frame.end(), colour, colour + 3);
        clip.frames.push_back(frame);
    }
    files[kVideoScreenClip] = tools::MakeAvi(clip);
    const std::string mat = std::string("STREAM screen_video {\n  SIZE (64,64)\n  FILE ") + kVideoScreenClip +
                            "\n  LOOP\n}\nMATERIAL screen {\n  TEXTURE screen_video\n  UNLIT\n}\n";
    files["objects\\screen.mat"] = Bytes(mat);
}

// The player's sign: a wooden board on a post, and in front of the board a panel of the material "textarea" whose
// 128 x 64 texture (with alpha) the sign's text is drawn into; the panel blends over the board.
void AddSign(Files& files) {
    // The sign fonts: the face in both sizes, antialiased pairs.
    std::string list;
    for (const int size : kSignFontSizes)
        list += std::string(kSignFontFace) + "_" + std::to_string(size) + "_a.fnt\r\n";
    files["fonts\\font.dat"] = Bytes(list);
    const float postLo[3] = {-4, -4, 0}, postHi[3] = {4, 4, 100};
    const float boardLo[3] = {-3, -60, 100}, boardHi[3] = {3, 60, 160};
    const float panelLo[3] = {-5, -58, 102}, panelHi[3] = {5, 58, 158};
    modelwriter::Node post = BoxNode("base", "", postLo, postHi);
    modelwriter::Node board = BoxNode("board", "base", boardLo, boardHi);
    modelwriter::Node panel = BoxNode("panel", "base", panelLo, panelHi);
    panel.parts[0].material = 1;
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"paint", "textarea"});
    for (const modelwriter::Node& node : {post, board, panel})
        w.NodeChunk(node);
    const float lo[3] = {-5, -60, 0}, hi[3] = {5, 60, 160};
    w.BoundsChunk(lo, hi);
    w.End();
    files["objects\\sign.v3c"] = Bytes(w.bytes());
    files["objects\\sign.tga"] = Bytes(terrainwriter::GroundTga(4, 4, 32, [](int, int, uint8_t* rgb) {
        rgb[0] = 140, rgb[1] = 100, rgb[2] = 60;
    }));
    files["objects\\sign_text.tga"] = Bytes(terrainwriter::RgbaTga(
        kSignTextureSize[0], kSignTextureSize[1], [](int, int, uint8_t* rgba) { rgba[0] = rgba[1] = rgba[2] = 255, rgba[3] = 0; }));
    files["objects\\sign.mat"] = Bytes(
        "TEXTURE paint_colour {\n  FILE objects\\sign.tga\n}\nMATERIAL paint {\n  TEXTURE paint_colour\n"
        "  DIFFUSE (0.549,0.392,0.235)\n}\n"
        "TEXTURE textarea_colour {\n  TYPE RGBA\n  FILE objects\\sign_text.tga\n}\nMATERIAL textarea {\n"
        "  TEXTURE textarea_colour\n  ALPHABLEND\n  UNLIT\n}\n");
}

void AddModels(Files& files) {
    AddHumanoid(files, "hmm", 180);
    AddHumanoid(files, "hmf", 170);
    AddEquippedNpc(files);
    // The recording of the equipped NPC's greeting: a quiet tone as long as the speech actor's "hello" line (its
    // folder and file name name that line).
    files[kGreetingSpeechFile] = ToneRecording(220.0, kGreetingSpeechSeconds, 1000);
    const float ground[3] = {60, 60, 1}, icon[3] = {20, 20, 20}, tracer[3] = {2, 2, 30};
    AddBoxModel(files, "actors\\hmm\\hmm_grnd-rig.v3c", ground, 40, 40, 40);
    AddBoxModel(files, "effects\\mission_icon.v3c", icon, 240, 200, 40);
    AddBoxModel(files, "proj\\tracer.v3c", tracer, 255, 220, 120);
    const float rifleTracer[3] = {80, 3, 3};
    AddBoxModel(files, "proj\\rifle_tracer.v3c", rifleTracer, 255, 240, 90);
    const float crate[3] = {100, 100, 100}, pillar[3] = {60, 60, 400}, lamp[3] = {20, 20, 300};
    AddBoxModel(files, "objects\\crate.v3c", crate, 150, 100, 50);
    AddBoxModel(files, "objects\\pillar.v3c", pillar, 180, 180, 170);
    AddVideoScreen(files);
    AddSign(files);
    const int lampPaint[3] = {60, 60, 70}, stone[3] = {95, 88, 80};
    AddEmitterModel(files, "objects\\lamp", "paint", lamp, "glow", "lamp_glow", lampPaint);
    const float fireRing[3] = {120, 120, 20};
    AddEmitterModel(files, "objects\\fire", "stone", fireRing, "flame", kFireSystem, stone);
    AddBanner(files);
    AddFountain(files);
    AddVehicle(files);
    AddChair(files);
    AddLadder(files);
    AddHorse(files);
    AddRover(files);
    AddDirtTrack(files);
}

// The building's radar map: a region over each room, from below the floor to above the walls, and its image. The map
// follows the level's axes from its origin in world units, 100 to the metre.
void AddBuildingMap(Files& files) {
    const double m = 100;
    LevelMap map;
    // Both rooms are on the one floor, which the strategic map shows as its floor plan.
    LevelMapGroup* floor = map.AddGroup();
    std::snprintf(floor->name, sizeof floor->name, "%s", kBuildingFloorName);
    for (int room = 0; room < 2; ++room) {
        const BuildingMapRegion& r = kBuildingMapRegions[room];
        auto* region = new LevelMapRegion();
        region->SetName(r.name);
        std::snprintf(region->groupName, sizeof region->groupName, "%s", kBuildingFloorName);
        const double box[6] = {10 * m * room, 0, -m, 10 * m * (room + 1), 10 * m, 5 * m};
        region->AddBox(box);
        map.AddRegion(region);
        files[LevelMap::ImagePath(BuildingMapPath().c_str(), r.name)] = Bytes(
            terrainwriter::GroundTga(16, 16, 24, [&r](int, int, uint8_t* rgb) { std::copy(r.rgb, r.rgb + 3, rgb); }));
    }
    std::vector<uint8_t> bytes;
    map.Write(bytes);
    files[BuildingMapPath()] = bytes;
}

// The building's surfaces: a shader script drawing each of the level's three shaders as its lightmap times its
// texture, and the three textures, each one tile (2 m) of 64 x 64 texels: the floor's boards (four across, each of
// its own shade, with a grain along them), the walls' plaster and the moving parts' dark planks.
void AddBuildingSurfaces(Files& files) {
    std::string script;
    for (const char* name : {"floor", "wall", "door"})
        script += std::string("textures/base/") + name +
                  "\n{\n\t{\n\t\tmap $lightmap\n\t\trgbGen identity\n\t}\n\t{\n\t\tmap textures/base/" + name +
                  ".tga\n\t\tblendFunc filter\n\t}\n}\n";
    files["scripts\\building.shader"] = Bytes(script);
    auto texture = [](const std::function<void(double u, double v, double* rgb)>& colour) {
        return Bytes(terrainwriter::GroundTga(64, 64, 24, [&](int row, int column, uint8_t* rgb) {
            double c[3];
            colour((column + 0.5) / 64, 1 - (row + 0.5) / 64, c);
            for (int k = 0; k < 3; ++k)
                rgb[k] = uint8_t(std::lround(255 * std::clamp(c[k], 0.0, 1.0)));
        }));
    };
    files["textures\\base\\floor.tga"] = texture([](double u, double v, double* rgb) {
        const int board = std::min(3, int(v * 4));
        const double shade = 0.8 + 0.07 * board - 0.1 * (board == 2);
        const double grain = 0.85 + 0.15 * terrainwriter::TileableNoise(u * 0.25, v, 4, 3, 191 + uint32_t(board));
        const double seam = std::fabs(v * 4 - std::round(v * 4)) < 0.04 ? 0.55 : 1.0;
        const double wood[3] = {0.72, 0.5, 0.3};
        for (int k = 0; k < 3; ++k)
            rgb[k] = wood[k] * shade * grain * seam;
    });
    files["textures\\base\\wall.tga"] = texture([](double u, double v, double* rgb) {
        const double n = 0.9 + 0.1 * terrainwriter::TileableNoise(u, v, 8, 3, 197);
        const double plaster[3] = {0.9, 0.86, 0.78};
        for (int k = 0; k < 3; ++k)
            rgb[k] = plaster[k] * n;
    });
    files["textures\\base\\door.tga"] = texture([](double u, double v, double* rgb) {
        const double grain = 0.8 + 0.2 * terrainwriter::TileableNoise(u, v * 0.25, 4, 3, 199);
        const double seam = std::fabs(u * 3 - std::round(u * 3)) < 0.05 ? 0.6 : 1.0;
        const double wood[3] = {0.42, 0.27, 0.16};
        for (int k = 0; k < 3; ++k)
            rgb[k] = wood[k] * grain * seam;
    });
}

// The building: its level with the light volumes, its surfaces' shaders and textures, and the anchor model whose "base"
// node and its child "portal", each a 2 x 2 square upright in the plane y = 0 with its first triangle facing +y,
// centred on the model's origin, place the level's origin there.
void AddBuilding(Files& files) {
    const levelwriter::Building b = levelwriter::TwoRoomBuilding(float(kBuildingUnit));
    const std::string maps = std::string("Maps\\") + kBuildingLevel;
    files[maps + ".ilv"] = Bytes(levelwriter::Ilv(b.level));
    files[maps + ".ilv.lvol"] = Bytes(levelwriter::Lvol(b.volumes));
    AddBuildingSurfaces(files);
    modelwriter::Node portal;
    portal.name = "portal";
    modelwriter::Part square;
    square.material = 0;
    const float corners[4][3] = {{-1, 0, -1}, {-1, 0, 1}, {1, 0, -1}, {1, 0, 1}};
    for (const auto& c : corners) {
        modelwriter::Vertex v{};
        std::copy(c, c + 3, v.position);
        v.normal[1] = 1;
        square.vertices.push_back(v);
    }
    square.indices = {0, 1, 2, 2, 1, 3};
    portal.parts = {square};
    const float lo[3] = {-1, 0, -1}, hi[3] = {1, 0, 1};
    std::copy(lo, lo + 3, portal.box);
    std::copy(hi, hi + 3, portal.box + 3);
    modelwriter::SphereAroundBox(portal);
    // The object's placement reaches its nodes through "base" (a model without one is never turned or moved), and
    // the scene re-places the level from the base node while it draws: the base carries the same square.
    modelwriter::Node base = portal;
    base.name = "base";
    portal.parent = "base";
    files["objects\\building.v3c"] = ModelBytes({base, portal}, "paint", lo, hi);
    AddMaterial(files, "objects\\building", "paint", 200, 200, 200);
    AddBuildingMap(files);
}

// ---- Databases and placements ------------------------------------------------------------------------------------

std::string Definition(int32_t id, const char* type, const char* model, const char* file) {
    char text[256];
    std::snprintf(text, sizeof text, "OBJECT %d {\r\nTYPE %s\r\nMODEL %s\r\nFILENAME %s\r\n}\r\n", id, type, model,
                  file);
    return text;
}

// The equipped NPC's items: worn ones ("clothes") and held ones ("weapons", whose TYPE names the weapon type).
std::string EquipmentDefinitions() {
    struct Item {
        int32_t id;
        const char* category;
        const char* type;
        const char* model;
        const char* file;
    };
    const Item items[] = {
        {kHatObjectId, "clothes", "hat", "hat01", "bolton\\hmm\\hat01.v3c"},
        {kShirtObjectId, "clothes", "shirt", "shirt01", "bolton\\hmm\\shirt01.v3c"},
        {kRifleObjectId, "weapons", "rifle", "rifle01", "bolton\\weapons\\rifle01.v3c"},
        {kPistolObjectId, "weapons", "pistol", "pistol01", "bolton\\weapons\\pistol01.v3c"},
    };
    std::string out;
    char text[320];
    for (const Item& i : items) {
        // The worn model shows its one node.
        std::snprintf(text, sizeof text,
                      "OBJECT %d {\r\nCATEGORY %s\r\nTYPE %s\r\nMODEL %s\r\nFILENAME %s\r\nSHOW (\r\n%s\r\n)\r\n", i.id,
                      i.category, i.type, i.model, i.file, ItemNode(i.file).c_str());
        out += text;
        if (i.id == kHatObjectId) {
            // Red in the low byte.
            std::snprintf(text, sizeof text, "COLOR0 0x%02X%02X%02X\r\n", kHatTint[2], kHatTint[1], kHatTint[0]);
            out += text;
        }
        out += "}\r\n";
    }
    return out;
}

// An object standing on the ground.
void PlaceObject(tools::ZoneDataWriter& w, int32_t object, double x, double y, float heading) {
    w.Object(object, x, y, std::round(GroundHeight(x, y)), heading);
}

void AddDatabases(Files& files) {
    files["actors.db"] =
        Bytes(Definition(kMaleActorId, "hmm", "hmm", "actors\\hmm\\hmm.v3c") +
              Definition(kFemaleActorId, "hmf", "hmf", "actors\\hmf\\hmf.v3c") +
              Definition(kEquippedActorId, "hmm", "hmo", "actors\\hmm\\hmo.v3c") +
              // The horse is a creature (category "crits"): a mount when the service flags it so.
              "OBJECT " + std::to_string(kHorseActorId) +
              " {\r\nCATEGORY crits\r\nTYPE hrs\r\nMODEL hrs\r\nFILENAME actors\\hrs\\hrs.v3c\r\n}\r\n" +
              // The buggy is also a character kind: the service places it as one.
              Definition(kVehicleObjectId, "vehicle", kVehicleModel, "vehicles\\buggy.v3c") +
              // The rover is a rigged vehicle (category "vehicles"): its rider drives it.
              "OBJECT " + std::to_string(kRoverActorId) +
              " {\r\nCATEGORY vehicles\r\nTYPE rover\r\n"
              "MODEL rover\r\nFILENAME " +
              kRoverModel + "\r\n}\r\n");
    files["objects.db"] = Bytes(Definition(kCrateObjectId, "static", "crate", "objects\\crate.v3c") +
                                Definition(kPillarObjectId, "static", "pillar", "objects\\pillar.v3c") +
                                Definition(kLampObjectId, "static", "lamp", "objects\\lamp.v3c") +
                                Definition(kFireObjectId, "static", "fire", "objects\\fire.v3c") +
                                Definition(kBuildingObjectId, "static", "building", "objects\\building.v3c") +
                                Definition(kBannerObjectId, "static", "banner", "objects\\banner.v3c") +
                                Definition(kFountainObjectId, "static", "fountain", "objects\\fountain.v3c") +
                                Definition(kChairObjectId, "static", "chair", "objects\\chair.v3c") +
                                Definition(kLadderObjectId, "static", "ladder", "objects\\ladder.v3c") +
                                Definition(kVideoScreenObjectId, "static", "screen", "objects\\screen.v3c") +
                                Definition(kDirtTrackObjectId, "static", "dirttrack", "objects\\dirttrack.v3c") +
                                Definition(kGuitarStageObjectId, "static", "guitarstage", "objects\\guitarstage.v3c") +
                                Definition(kSignObjectId, "sign_edit", "sign", "objects\\sign.v3c") +
                                Definition(kVehicleObjectId, "vehicle", kVehicleModel, "vehicles\\buggy.v3c") +
                                Definition(2181, "proj", "tracer", "proj\\tracer.v3c") +
                                Definition(kRifleTracerId, "proj", "rifle_tracer", "proj\\rifle_tracer.v3c") +
                                SampleItemDefinitions() + EquipmentDefinitions());
    // The weapon types the items' TYPE names: the rifle (the equipped NPC aims with its poses) shows a tracer on every
    // shot, the pistol on every second.
    char weaponTypes[512];
    std::snprintf(weaponTypes, sizeof weaponTypes,
                  "[barehanded]\r\nBAREHANDED=TRUE\r\nBOLTONLEFT=4\r\nBOLTONRIGHT=0\r\n"
                  "[rifle]\r\nRIFLE=TRUE\r\nRANGE=TRUE\r\n2HANDED=TRUE\r\nTRACERID=%d\r\nTRACERSTEP=1\r\n"
                  "SOUNDHIT=1.5\r\nSOUNDMISS=1.0\r\n"
                  "[pistol]\r\nPISTOL=TRUE\r\nRANGE=TRUE\r\nTRACERID=%d\r\nTRACERSTEP=2\r\n",
                  kRifleTracerId, kRifleTracerId);
    files["weapontypes.ini"] = Bytes(weaponTypes);
    // The auction house's search lists: attributes (a heading, "any", two attributes), then the categories with their
    // equipment slot masks and category numbers.
    files["auction_categories.ini"] = Bytes(
        "[ATTRIBUTES]\r\nAny Attribute=0\r\nCombat=-1\r\nStrength=3\r\nAgility=4\r\n"
        "[KEYS]\r\nall=All Items\r\nweapons=Weapons\r\narmour=Armour\r\nmisc=Miscellaneous\r\n"
        "[SLOTS]\r\nweapons=30\r\narmour=FC0\r\n"
        "[CATEGORY]\r\nweapons=1\r\narmour=2\r\nmisc=3\r\n");
    // The faction titles: six player factions with their ranks, and the factions window's six names with their tips
    // (in the wheel's order, the file's first entry on the first meter).
    files["factionranks.inf"] = Bytes(
        "/ The player factions and their ranks, lowest first\r\n"
        "FACTION Ashen Wardens\r\nRANK Recruit\r\nRANK Warden\r\nRANK Captain\r\n"
        "FACTION Pale Court\r\nRANK Page\r\nRANK Squire\r\nRANK Knight\r\n"
        "FACTION Iron Road\r\nRANK Hand\r\nRANK Driver\r\nRANK Roadmaster\r\n"
        "FACTION Salt Guild\r\nRANK Porter\r\nRANK Factor\r\n"
        "FACTION Green Hollow\r\nRANK Sprout\r\nRANK Grower\r\n"
        "FACTION Night Market\r\nRANK Runner\r\nRANK Broker\r\n");
    files["factiontips.ini"] = Bytes(
        "[Factions]\r\n"
        "Salt Guild=Traders of the coast road.\r\n"
        "Green Hollow=Farmers of the river valley.\r\n"
        "Night Market=Dealers who trade after dark.\r\n"
        "Ashen Wardens=Keepers of the old watchtowers.\r\n"
        "Pale Court=The court of the white hall.\r\n"
        "Iron Road=Drivers of the long convoys.\r\n");
    // The world's fixed scenery: pillars on the hill's flank and a crate by the start.
    tools::ZoneDataWriter scenery;
    scenery.Comment("The world's static scenery");
    PlaceObject(scenery, kPillarObjectId, kHillCentre[0] - 3000, kHillCentre[1], 0);
    PlaceObject(scenery, kPillarObjectId, kHillCentre[0], kHillCentre[1] - 3000, 0);
    PlaceObject(scenery, kCrateObjectId, kPlayerStart[0] + 400, kPlayerStart[1] + 300, 450);
    for (const PlacedSampleTree& tree : kPlacedTrees)
        scenery.Tree(tree.species, tree.x, tree.y, std::round(GroundHeight(tree.x, tree.y)), tree.heading);
    files["static.dat"] = Bytes(scenery.Text());
    // The character-selection backdrop: a lamp beside the characters and the camera looking at them.
    tools::ZoneDataWriter backdrop;
    backdrop.Comment("The character-selection backdrop");
    PlaceObject(backdrop, kLampObjectId, kPlayerStart[0] + 150, kPlayerStart[1], 0);
    backdrop.Camera(kLobbyView[0], kLobbyView[1], GroundHeight(kLobbyView[0], kLobbyView[1]) + kLobbyView[2],
                    kLobbyViewHeading, kLobbyViewPitch);
    files["lobby.dat"] = Bytes(backdrop.Text());
    // The demo level's object file: a ring of crates with a lamp in the middle, and a camera above.
    std::string mof = "version 2\n";
    char line[160];
    for (int i = 0; i < 6; ++i) {
        const double a = 2 * std::numbers::pi * i / 6;
        std::snprintf(line, sizeof line, "instance %d 64 %.1f %.1f 0 %d 0 0 0\n", kCrateObjectId, 300 * std::cos(a),
                      300 * std::sin(a), i * 600);
        mof += line;
    }
    std::snprintf(line, sizeof line, "instance %d 64 0 0 0 0 0 0 0\n", kLampObjectId);
    mof += line;
    mof += "camera \"overview\" 0 -800 600 0 -300 0\n";
    files[std::string("Maps\\") + kDemoLevel + "_01.mof"] = Bytes(mof);
}

}  // namespace

modelwriter::Node BoxNode(const std::string& name, const std::string& parent, const float lo[3], const float hi[3]) {
    modelwriter::Node node;
    node.name = name;
    node.parent = parent;
    modelwriter::Part part;
    part.material = 0;
    // Six faces of four corners each, wound so that the right-hand normal points out of the box.
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float normal[3] = {0, 0, 0};
            normal[axis] = side ? 1.0f : -1.0f;
            const auto first = static_cast<uint16_t>(part.vertices.size());
            const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners) {
                modelwriter::Vertex vertex{};
                vertex.position[axis] = side ? hi[axis] : lo[axis];
                vertex.position[u] = c[0] ? hi[u] : lo[u];
                vertex.position[v] = c[1] ? hi[v] : lo[v];
                for (int i = 0; i < 3; ++i)
                    vertex.normal[i] = normal[i];
                vertex.u = static_cast<float>(c[0]);
                vertex.v = static_cast<float>(c[1]);
                part.vertices.push_back(vertex);
            }
            // Corners 0-3 run counter-clockwise around +axis: the high side keeps that turn, the low side reverses it.
            const uint16_t order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
            for (uint16_t i : order[side])
                part.indices.push_back(static_cast<uint16_t>(first + i));
        }
    }
    node.parts = {part};
    for (int a = 0; a < 3; ++a) {
        node.box[a] = lo[a];
        node.box[3 + a] = hi[a];
    }
    modelwriter::SphereAroundBox(node);
    return node;
}

// ---- Water: a small lake ahead of the start, the water types and the "watertest" maps ------------------------------

// A tileable normal map of `side` texels from noise heights (phase shifts the field for the bump frames).
std::string NormalMap(int side, int cells, uint32_t seed, double phase) {
    auto height = [&](int row, int column) {
        return terrainwriter::TileableNoise(double(column) / side + phase, double(row) / side + 0.5 * phase, cells, 3,
                                            seed);
    };
    return terrainwriter::RgbaTga(side, side, [&](int row, int column, uint8_t* rgba) {
        const double dx = (height(row, column - 1) - height(row, column + 1)) * 4.0;
        const double dy = (height(row - 1, column) - height(row + 1, column)) * 4.0;
        const double length = std::sqrt(dx * dx + dy * dy + 1.0);
        const double n[3] = {dx / length, dy / length, 1.0 / length};
        for (int i = 0; i < 3; ++i)
            rgba[i] = uint8_t(std::lround((n[i] * 0.5 + 0.5) * 255.0));
        rgba[3] = 255;
    });
}

// A noise colour map between two colours (red, green, blue).
std::string NoiseColours(int side, uint32_t seed, const uint8_t low[3], const uint8_t high[3]) {
    return terrainwriter::RgbaTga(side, side, [&](int row, int column, uint8_t* rgba) {
        const double t = terrainwriter::TileableNoise(double(column) / side, double(row) / side, 4, 3, seed);
        for (int i = 0; i < 3; ++i)
            rgba[i] = uint8_t(std::lround(low[i] + (high[i] - low[i]) * t));
        rgba[3] = 255;
    });
}

// The lake's outline: an octagon around its centre.
std::vector<std::array<double, 2>> LakeOutline() {
    std::vector<std::array<double, 2>> points;
    for (int k = 0; k < 8; ++k) {
        const double a = k * std::numbers::pi / 4;
        points.push_back({kLakeCentre[0] + kLakeRadius * std::cos(a), kLakeCentre[1] + kLakeRadius * std::sin(a)});
    }
    return points;
}

void AddWater(Files& files) {
    // The lake's surface lies 20 units above the highest ground under its corners.
    terrainwriter::WaterBody lake;
    double top = 0.0;
    for (const auto& [x, y] : LakeOutline()) {
        lake.points.insert(lake.points.end(), {x, y});
        top = std::max(top, GroundHeight(x, y));
    }
    lake.height = float(std::ceil(top) + 20);
    lake.red = kLakeColour[0], lake.green = kLakeColour[1], lake.blue = kLakeColour[2];
    lake.flags = 3;  // reflecting, with the refraction copy
    files["water.dat"] = Bytes(terrainwriter::WaterDat({lake}));
    // The types of placed water: clear water, a reflecting pool, swamp, sludge and lava.
    files["water.def"] = Bytes(
        "// water types: clear, pool, swamp, sludge, lava\n"
        "{\ncolor=40,90,140\n}\n"
        "{\nreflect\ncube1\ncolor=30,70,120\nopacity=0.2\n}\n"
        "{\nswamp\ncolor=60,80,40\ndepthrange=40\n}\n"
        "{\nsludge\ncolor=90,100,60\nvelocity=2\n}\n"
        "{\nlava\ncolor=255,90,20\nvelocity=1\n}\n-eof-\n");
    char name[64];
    for (int frame = 0; frame < 60; ++frame) {
        std::snprintf(name, sizeof name, "watertest\\bumpmap%03d.tga", frame);
        files[name] = Bytes(NormalMap(32, 4, 11, frame / 60.0));
    }
    files["watertest\\watermap3.tga"] = Bytes(NormalMap(64, 4, 21, 0.0));
    files["watertest\\watermap2.tga"] = Bytes(NormalMap(64, 8, 22, 0.0));
    files["watertest\\watermap1.tga"] = Bytes(NormalMap(64, 2, 23, 0.0));
    const uint8_t mudLow[3] = {40, 50, 20}, mudHigh[3] = {90, 100, 50}, lavaLow[3] = {120, 20, 0},
                  lavaHigh[3] = {255, 200, 40};
    files["watertest\\sludge.tga"] = Bytes(NoiseColours(64, 31, mudLow, mudHigh));
    files["watertest\\lava.tga"] = Bytes(NoiseColours(64, 32, lavaLow, lavaHigh));
    // Cube strips: six 16-texel faces side by side, a sky of blue above grey.
    for (int cube = 1; cube <= 3; ++cube) {
        std::snprintf(name, sizeof name, "watertest\\watercube%d.tga", cube);
        files[name] = Bytes(terrainwriter::RgbaTga(6 * 16, 16, [cube](int row, int, uint8_t* rgba) {
            const int t = row * 255 / 15;
            rgba[0] = uint8_t(90 + t / 3 - cube * 10);
            rgba[1] = uint8_t(120 + t / 4);
            rgba[2] = uint8_t(200 - t / 4);
            rgba[3] = 255;
        }));
    }
}

// ---- Ground cover: scrub over the green ground, a hole in it beside the start, a travel zone ---------------------

void AddGroundCover(Files& files) {
    // The ground's one layer is scrub group 1. Two textures with one set each: grass tufts 30-60 units tall and 40
    // wide, ferns 50-90 tall and 60 wide (a negative width is the plant's own; a positive one would be a factor of
    // its height). The first season grows both, the second only grass; later seasons start as copies of the first.
    terrainwriter::ScrubFile scrub;
    scrub.params = "6,40,20000,2000,10,1.5,0.2";
    scrub.textures = {{"scrubgrass.tga", {{2, 30, 60, -40, 0, 0, 0, 0.5f}}},
                      {"scrubfern.tga", {{5, 50, 90, -60, 0, 0, 0, 0.3f}}}};
    scrub.seasons = {{1, {{0, 1}}}, {1, {{0}}}};
    scrub.maps = {"scrubdensity.tga"};
    files["scrub.inf"] = Bytes("; the sample world's scrub\n" + terrainwriter::ScrubText(scrub));
    files["scrubgrass.tga"] = Bytes(terrainwriter::RgbaTga(16, 16, [](int row, int column, uint8_t* rgba) {
        rgba[0] = 70, rgba[1] = uint8_t(140 + row * 4), rgba[2] = 40;
        rgba[3] = (column % 4 == 1 || column % 4 == 2) ? 255 : 0;  // blades
    }));
    files["scrubfern.tga"] = Bytes(terrainwriter::RgbaTga(16, 16, [](int row, int column, uint8_t* rgba) {
        rgba[0] = 40, rgba[1] = uint8_t(110 + row * 3), rgba[2] = 35;
        rgba[3] = std::abs(column - 8) <= 8 - row / 2 ? 255 : 0;  // a frond narrowing upwards
    }));
    // The density map: full everywhere (a ground layer names it to thin its scrub).
    files["scrubdensity.tga"] =
        Bytes(terrainwriter::GroundTga(8, 8, 24, [](int, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 255; }));
    const double* hole = kScrubHole;
    tools::ZoneDataWriter exclusions;
    exclusions.Comment("A hole in the scrub beside the start");
    exclusions.Exclusion({"EXCLUDESCRUB"}, {{float(hole[0]), float(hole[1]), 0},
                                            {float(hole[2]), float(hole[1]), 0},
                                            {float(hole[2]), float(hole[3]), 0},
                                            {float(hole[0]), float(hole[3]), 0}});
    // Nor does any grow under the lake, where the plants would stand out of the water.
    std::vector<std::array<float, 3>> lake;
    for (const auto& [x, y] : LakeOutline())
        lake.push_back({float(x), float(y), 0});
    exclusions.Comment("No scrub under the lake");
    exclusions.Exclusion({"EXCLUDESCRUB"}, lake);
    files["exclusion.dat"] = Bytes(exclusions.Text());
    tools::ZoneDataWriter areas;
    areas.Comment("No mounts on the hill's top");
    const double* hill = kHillCentre;
    areas.TravelZone(1, {"NOMOUNT"},
                     {{float(hill[0] - 2000), float(hill[1] - 2000), 0},
                      {float(hill[0] + 2000), float(hill[1] - 2000), 0},
                      {float(hill[0] + 2000), float(hill[1] + 2000), 0},
                      {float(hill[0] - 2000), float(hill[1] + 2000), 0}});
    areas.Comment("No mounts on the meadow east of the start");
    const double* meadow = kNoMountZone;
    areas.TravelZone(2, {"NOMOUNT"},
                     {{float(meadow[0]), float(meadow[1]), 0},
                      {float(meadow[2]), float(meadow[1]), 0},
                      {float(meadow[2]), float(meadow[3]), 0},
                      {float(meadow[0]), float(meadow[3]), 0}});
    files["area.dat"] = Bytes(areas.Text());
}

// ---- Ground clutter: grass tufts and stones scattered by the clutter map, none in a hole north of the start ------

// Two upright quads crossed at the origin, width w and height h, standing on z = 0.
collbuilder::Mesh Tuft(float w, float h) {
    collbuilder::Mesh m;
    const float half = w / 2;
    const float sides[2][2] = {{half, 0}, {0, half}};
    for (int q = 0; q < 2; ++q) {
        const float dx = sides[q][0], dy = sides[q][1];
        const float corners[4][3] = {{-dx, -dy, 0}, {dx, dy, 0}, {dx, dy, h}, {-dx, -dy, h}};
        for (int c = 0; c < 4; ++c) {
            collbuilder::Vertex v;
            for (int k = 0; k < 3; ++k)
                v.position[k] = corners[c][k];
            v.normal[0] = q == 0 ? 0.0f : 1.0f;
            v.normal[1] = q == 0 ? 1.0f : 0.0f;
            v.normal[2] = 0;
            v.u = v.u2 = c == 1 || c == 2 ? 1.0f : 0.0f;
            v.v = v.v2 = c >= 2 ? 0.0f : 1.0f;
            m.vertices.push_back(v);
        }
        const uint16_t b = uint16_t(4 * q);
        for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})  // both faces
            m.indices.push_back(uint16_t(b + i));
    }
    m.boundsMin[0] = m.boundsMin[1] = -half;
    m.boundsMax[0] = m.boundsMax[1] = half;
    m.boundsMax[2] = h;
    return m;
}

// A four-sided pyramid of base side s and height s / 2.
collbuilder::Mesh Stone(float s) {
    collbuilder::Mesh m;
    const float h = s / 2, top[3] = {0, 0, s / 2};
    const float base[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int f = 0; f < 4; ++f) {
        const float* a = base[f];
        const float* b = base[(f + 1) % 4];
        const float points[3][3] = {{a[0], a[1], 0}, {b[0], b[1], 0}, {top[0], top[1], top[2]}};
        for (const auto& p : points) {
            collbuilder::Vertex v;
            for (int k = 0; k < 3; ++k)
                v.position[k] = p[k];
            const float nx = a[0] + b[0], ny = a[1] + b[1], length = std::sqrt(nx * nx + ny * ny + h * h);
            v.normal[0] = nx / length, v.normal[1] = ny / length, v.normal[2] = h / length;
            v.u = v.u2 = (p[0] + h) / s;
            v.v = v.v2 = (p[1] + h) / s;
            m.vertices.push_back(v);
        }
        for (int i = 0; i < 3; ++i)
            m.indices.push_back(uint16_t(3 * f + i));
    }
    m.boundsMin[0] = m.boundsMin[1] = -h;
    m.boundsMax[0] = m.boundsMax[1] = h;
    m.boundsMax[2] = s / 2;
    return m;
}

void AddClutter(Files& files) {
    // A tuft of five crossed blades in a ring of 250, and a pair of stones; the map's one group picks tufts three
    // times as often as stones.
    collbuilder::Collection grass;
    grass.texture = "cluttergrass.tga";
    for (int i = 0; i < 5; ++i)
        grass.meshes.push_back(Tuft(float(50 + 10 * i), float(70 + 15 * i)));
    files["cluttergrass.col"] = collbuilder::Build(grass);
    collbuilder::Collection stone;
    stone.texture = "clutterstone.tga";
    stone.meshes = {Stone(60), Stone(35)};
    files["clutterstone.col"] = collbuilder::Build(stone);
    files["cluttergrass.tga"] = Bytes(terrainwriter::RgbaTga(16, 16, [](int row, int column, uint8_t* rgba) {
        rgba[0] = uint8_t(50 + column), rgba[1] = uint8_t(150 + row * 4), rgba[2] = 30, rgba[3] = 255;
    }));
    files["clutterstone.tga"] = Bytes(terrainwriter::RgbaTga(16, 16, [](int row, int column, uint8_t* rgba) {
        const uint8_t grey = uint8_t(120 + ((row + column) % 3) * 12);
        rgba[0] = rgba[1] = rgba[2] = grey, rgba[3] = 255;
    }));
    const std::vector<uint8_t> cells(8 * 8, 1);
    files["cluttermap.pcx"] = Bytes(terrainwriter::EcosystemMap(8, 8, cells, std::vector<uint8_t>(768, 0)));
    files["clutter.inf"] = Bytes(
        "version=2\n"
        "texture=cluttermap.pcx\n"
        "-begintypes-\n"
        "-clutter- cluttergrass.col\n"
        "object=0,0,0,0,0,0,0\n"
        "object=1,250,0,0,40,0,0\n"
        "object=2,-120,220,0,80,0,0\n"
        "object=3,-150,-200,0,120,0,0\n"
        "object=4,120,-230,0,160,5,0\n"
        "-endclutter-\n"
        "-clutter- clutterstone.col\n"
        "object=0,0,0,-4,0,0,0\n"
        "object=1,90,40,-2,45,0,10\n"
        "-endclutter-\n"
        "-endtypes-\n"
        "-begingroups-\n"
        "-begingroup- 1 - meadow\n"
        "clutter=cluttergrass.col,3\n"
        "clutter=clutterstone.col,1\n"
        "-endgroup-\n"
        "-endgroups-\n");
    const double* c = kClutterHole;
    tools::ZoneDataWriter exclusions;
    exclusions.Comment("No clutter north of the start");
    exclusions.Exclusion({"EXCLUDECLUTTER"}, {{float(c[0]), float(c[1]), 0},
                                              {float(c[2]), float(c[1]), 0},
                                              {float(c[2]), float(c[3]), 0},
                                              {float(c[0]), float(c[3]), 0}});
    std::vector<uint8_t>& file = files["exclusion.dat"];
    file.insert(file.end(), exclusions.Text().begin(), exclusions.Text().end());
}

// ---- The strategic map's zone maps ----------------------------------------------------------------------------------

// "maps.inf": the whole world as the fallback map, and the meadow around the start with a higher priority. Map cells
// span the world in 2048 steps whatever its size (the world is 16 terrain cells of 4096 units: 32 units a map cell),
// rows counted from the north.
void AddZoneMaps(Files& files) {
    files["maps.inf"] = Bytes(std::string("; name, picture, min x, min y, max x, max y (map cells), priority\r\n"
                                          "Demo World,maps\\demo_world.tga,0,0,2048,2048,0\r\n"
                                          "Start Meadow,maps\\start_meadow.tga,500,1300,750,1550,5\r\n"));
    // Grass with a grid every 16 texels; the meadow's picture is lighter, with the building's block at its place.
    files["maps\\demo_world.tga"] = Bytes(terrainwriter::RgbaTga(256, 256, [](int row, int column, uint8_t* rgba) {
        const bool line = row % 16 == 0 || column % 16 == 0;
        rgba[0] = line ? 40 : 60, rgba[1] = line ? 100 : 140, rgba[2] = line ? 35 : 50, rgba[3] = 255;
    }));
    files["maps\\start_meadow.tga"] = Bytes(terrainwriter::RgbaTga(256, 256, [](int row, int column, uint8_t* rgba) {
        const bool line = row % 32 == 0 || column % 32 == 0;
        rgba[0] = line ? 70 : 95, rgba[1] = line ? 150 : 185, rgba[2] = line ? 60 : 80, rgba[3] = 255;
    }));
}

std::map<std::string, std::vector<uint8_t>> SampleWorldFiles() {
    Files files;
    AddTerrain(files);
    AddTrees(files);
    AddCanopyImages(files);
    AddSky(files);
    AddWater(files);
    AddModels(files);
    AddBuilding(files);
    AddDatabases(files);
    AddGroundCover(files);
    // After the ground cover, which writes the file's scrub hole first.
    AddTreeClearing(files);
    AddClutter(files);
    AddZoneMaps(files);
    return files;
}

}  // namespace sample_data
