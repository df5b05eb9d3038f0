// The terrain and sky textures of the interface library, drawn from tileable noise and radial profiles.
//
// What the terrain keeps them for:
// - "detail": four ground layers' detail brightness, one per channel (grass, soil, gravel, rock), splatted by the
//   ground's blend weights and tiled 64 times across the base tiling; it multiplies the ground's colour, so it stays
//   near white.
// - "detailnormal": the same layers' heights, one per channel; the near pass makes its detail normal from their
//   differences.
// - "detailspec": the layers' specular weights, one per channel (the terrain keeps it; no pass samples it).
// - "detailfar": the distant ground's colour at the base tiling (once every 32768 units), near white with a green lean.
// - "tmult2": the colour multiplier of the drawing without pixel programs, a light grey.
// - "cliffdetail": rock colour in horizontal strata for steep ground (seen from the side), its alpha the weight of
//   the sun's highlight.
// - "cliffdetailnm": the rock's tangent-space normals, encoded about 0.5 with z out of the surface.
// The decals': "dcl_scorch" (four impact marks, one a quarter), "dcl_shadow" (the blob shadow) and the target
// marker's "dcl_marker" (overlay) and three rings "dcl_marker1_in" .. "dcl_marker3_in".
// The sky's: "star", a soft round sprite whose alpha fades to nothing at the edges; the sun's disc and its flare, and
// the moon's face, which the sky's three materials draw with; the cloud dome's density picture "cloudtex2.tga" (its
// first texture is the weather's generated cloud picture: no "cloudtex.tga" ships).
#include "tools/sample_data/sample_textures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "tools/sample_data/sample_world.h"
#include "tools/sample_data/text_bytes_local.h"
#include "tools/terrain_writer.h"
#include "tools/texture_pack_builder.h"

namespace sample_data {
namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

using text_bytes::Bytes;

uint8_t Byte(double value) {
    return uint8_t(std::lround(255 * std::clamp(value, 0.0, 1.0)));
}

// A square picture from a function of the texel centre's texture coordinates (u along columns, v up from the bottom
// row, as the file stores the bottom row first) giving red, green, blue and alpha in 0..1.
using Texel = std::function<void(double u, double v, double* rgba)>;
std::vector<uint8_t> Picture(int side, const Texel& texel) {
    return Bytes(terrainwriter::RgbaTga(side, side, [&](int row, int column, uint8_t* out) {
        double rgba[4] = {0, 0, 0, 1};
        texel((column + 0.5) / side, 1.0 - (row + 0.5) / side, rgba);
        for (int c = 0; c < 4; ++c)
            out[c] = Byte(rgba[c]);
    }));
}

// The ground layers' detail heights in 0..1: grass in fine tufts, soil in broad lumps, gravel in small stones, rock
// in large smooth shapes.
double LayerHeight(int layer, double u, double v) {
    constexpr int kCells[4] = {8, 4, 16, 4}, kOctaves[4] = {3, 3, 2, 3};
    return terrainwriter::TileableNoise(u, v, kCells[layer], kOctaves[layer], 11 + 13 * uint32_t(layer));
}

// The rock's height: lumps with horizontal strata (v runs up the cliff).
double RockHeight(double u, double v) {
    const double lumps = terrainwriter::TileableNoise(u, v, 8, 4, 97);
    const double wobble = terrainwriter::TileableNoise(u, v, 4, 2, 101);
    const double strata = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * (6 * v + 0.3 * wobble));
    return 0.7 * lumps + 0.3 * strata;
}

void AddTerrainTextures(Files& files) {
    constexpr int kSide = 64;
    files["Images\\terrain\\detail.tga"] = Picture(kSide, [](double u, double v, double* rgba) {
        for (int layer = 0; layer < 4; ++layer)
            rgba[layer] = 0.72 + 0.28 * LayerHeight(layer, u, v);
    });
    files["Images\\terrain\\detailnormal.tga"] = Picture(kSide, [](double u, double v, double* rgba) {
        for (int layer = 0; layer < 4; ++layer)
            rgba[layer] = 0.1 + 0.8 * LayerHeight(layer, u, v);
    });
    files["Images\\terrain\\detailspec.tga"] = Picture(64, [](double u, double v, double* rgba) {
        constexpr double kBase[4] = {0.25, 0.1, 0.35, 0.5}, kRange[4] = {0.15, 0.1, 0.25, 0.3};
        for (int layer = 0; layer < 4; ++layer)
            rgba[layer] = kBase[layer] + kRange[layer] * LayerHeight(layer, u, v);
    });
    files["Images\\terrain\\detailfar.tga"] = Picture(kSide, [](double u, double v, double* rgba) {
        const double broad = terrainwriter::TileableNoise(u, v, 4, 4, 71);
        rgba[0] = 0.80 + 0.12 * broad;
        rgba[1] = 0.90 + 0.10 * broad;
        rgba[2] = 0.76 + 0.12 * broad;
    });
    files["Images\\terrain\\tmult2.tga"] = Picture(64, [](double u, double v, double* rgba) {
        rgba[0] = rgba[1] = rgba[2] = 0.85 + 0.15 * terrainwriter::TileableNoise(u, v, 8, 3, 83);
    });
    files["Images\\terrain\\cliffdetail.tga"] = Picture(kSide, [](double u, double v, double* rgba) {
        const double h = RockHeight(u, v);
        constexpr double kRock[3] = {0.56, 0.51, 0.45};
        for (int c = 0; c < 3; ++c)
            rgba[c] = kRock[c] * (0.7 + 0.3 * h);
        rgba[3] = 0.25 + 0.35 * h;
    });
    // Normals from the rock's height slope per texel (central differences), the field's unit standing 6 texels high.
    files["Images\\terrain\\cliffdetailnm.tga"] = Picture(kSide, [](double u, double v, double* rgba) {
        const double e = 1.0 / kSide, strength = 6.0;
        const double dx = strength * (RockHeight(u + e, v) - RockHeight(u - e, v)) / 2;
        const double dy = strength * (RockHeight(u, v + e) - RockHeight(u, v - e)) / 2;
        const double n[3] = {-dx, -dy, 1.0};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int c = 0; c < 3; ++c)
            rgba[c] = 0.5 + 0.5 * n[c] / length;
    });
}

// A square sprite of the colour: alpha profile(r) and brightness shade(r, angle), r being the distance from the
// centre in half sides (1 at the middle of an edge) and the angle about the centre in radians.
std::vector<uint8_t> Sprite(int side, const double rgb[3], const std::function<double(double r)>& profile,
                            const std::function<double(double r, double angle)>& shade) {
    return Picture(side, [&](double u, double v, double* rgba) {
        const double r = 2 * std::hypot(u - 0.5, v - 0.5), angle = std::atan2(v - 0.5, u - 0.5);
        const double s = std::clamp(shade(r, angle), 0.0, 1.0);
        for (int c = 0; c < 3; ++c)
            rgba[c] = rgb[c] * s;
        rgba[3] = profile(r);
    });
}

void AddSkyTextures(Files& files) {
    auto plain = [](double, double) { return 1.0; };
    // A star: a bright core fading to nothing well inside the quad's edge.
    const double white[3] = {1, 1, 1};
    files["Images\\sky\\star.tga"] =
        Sprite(32, white, [](double r) { return std::pow(std::max(0.0, 1.0 - r / 0.9), 2.0); }, plain);
    // The sun: a warm white disc with a soft rim.
    const double sun[3] = {1.0, 0.965, 0.86};
    files["Images\\sky\\sun.tga"] = Sprite(64, sun, [](double r) { return (0.62 - r) / 0.14; }, plain);
    // The flare: a glow falling off from the centre with eight faint rays.
    const double flare[3] = {1.0, 0.89, 0.67};
    files["Images\\sky\\sunflare.tga"] =
        Sprite(64, flare, [](double r) { return std::pow(std::max(0.0, 1.0 - r), 2.0); },
               [](double, double angle) { return 0.8 + 0.2 * std::cos(8 * angle); });
    // The lamp's spark: a warm glow fading from its centre.
    const double spark[3] = {1.0, 0.85, 0.55};
    files["Images\\effects\\spark.tga"] =
        Sprite(32, spark, [](double r) { return std::pow(std::max(0.0, 1.0 - r), 1.5); }, plain);
    // The camp fire's flame: an orange blob, solid at its heart and fading out at its rim.
    const double flame[3] = {1.0, 0.55, 0.15};
    files["Images\\effects\\flame.tga"] =
        Sprite(32, flame, [](double r) { return std::max(0.0, 1.0 - r * r); }, plain);
    // The moon's face, wrapped around its sphere: light grey with darker seas.
    files["Images\\sky\\moon.tga"] = Picture(64, [](double u, double v, double* rgba) {
        const double seas = std::clamp((terrainwriter::TileableNoise(u, v, 4, 3, 131) - 0.5) * 4, 0.0, 1.0);
        const double grain = terrainwriter::TileableNoise(u, v, 16, 2, 137);
        const double grey = (0.85 - 0.3 * seas) * (0.9 + 0.1 * grain);
        rgba[0] = rgba[1] = grey;
        rgba[2] = grey * 1.03;
    });
}

// The cloud dome's second texture: per texel the ambient share of a clear and an overcast sky (red, green) and the
// cloud's density in either (blue, alpha); the sky's cloud density picks between them. Clouds are the tops of a
// tileable noise: about a third of the clear sky, most of the overcast one.
void AddCloudTextures(Files& files) {
    files["cloudtex2.tga"] = Picture(128, [](double u, double v, double* rgba) {
        const double n = terrainwriter::TileableNoise(u, v, 4, 4, 173);
        const double clear = std::clamp((n - 0.55) * 5, 0.0, 1.0), overcast = std::clamp((n - 0.2) * 3, 0.0, 1.0);
        rgba[0] = 0.8 * clear;
        rgba[1] = 0.6 * overcast;
        rgba[2] = clear * 0.9;
        rgba[3] = 0.3 + 0.65 * overcast;
    });
}

// The decals' pictures, white or dark over a clear background so the vertex colour tints them and their alpha fades
// them.
void AddDecalTextures(Files& files) {
    // Impacts: four scorch marks, one a quarter (an impact shows one at random), each a dark blotch with ragged edges.
    files["Images\\decals\\scorch.tga"] = Picture(128, [](double u, double v, double* rgba) {
        const double qu = 2 * std::fmod(u, 0.5), qv = 2 * std::fmod(v, 0.5);
        const double r = 2 * std::hypot(qu - 0.5, qv - 0.5);
        const double ragged = terrainwriter::TileableNoise(u, v, 8, 3, 151);
        const double soot = 0.06 + 0.08 * terrainwriter::TileableNoise(u, v, 16, 2, 157);
        rgba[0] = soot * 1.1, rgba[1] = soot, rgba[2] = soot * 0.9;
        rgba[3] = std::clamp((0.8 - r + 0.25 * (ragged - 0.5)) * 3, 0.0, 0.9);
    });
    // The blob shadow under characters: black, dense in the middle and fading to nothing at the edge.
    const double black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    files["Images\\decals\\shadow.tga"] = Sprite(
        64, black, [](double r) { return 0.7 * std::pow(std::max(0.0, 1.0 - r), 1.5); },
        [](double, double) { return 1.0; });
    // The target marker's rings: a white band broken by 4, 6 or 8 gaps (the turning shows), tinted by the marker's
    // colour; the overlay: a thin outer ring with three pointers towards the middle.
    const int gaps[3] = {4, 6, 8};
    for (int k = 0; k < 3; ++k) {
        const int n = gaps[k];
        files["Images\\decals\\marker" + std::to_string(k + 1) + "_in.tga"] = Sprite(
            64, white, [](double r) { return r > 0.72 && r < 0.92 ? 0.9 : 0.0; },
            [n](double, double angle) { return std::cos(n * angle) > -0.6 ? 1.0 : 0.0; });
    }
    files["Images\\decals\\marker.tga"] = Picture(64, [](double u, double v, double* rgba) {
        const double r = 2 * std::hypot(u - 0.5, v - 0.5), angle = std::atan2(v - 0.5, u - 0.5);
        const double pointer = std::cos(3 * angle) > 0.97 && r > 0.7 && r < 0.88;
        rgba[0] = rgba[1] = rgba[2] = 1;
        rgba[3] = (r > 0.86 && r < 0.92) || pointer ? 0.8 : 0.0;
    });
}

}  // namespace

Files WorldTextureFiles() {
    Files files;
    AddTerrainTextures(files);
    AddSkyTextures(files);
    AddCloudTextures(files);
    // The fountain's particles: a soft round drop of pale noise.
    const double water[3] = {1, 1, 1};
    files["Images\\water\\water_noise01.tga"] = Sprite(
        32, water, [](double r) { return std::clamp(1.0 - r, 0.0, 1.0); },
        [](double r, double angle) { return 0.8 + 0.2 * std::cos(5 * angle + 7 * r); });
    AddDecalTextures(files);
    // The male skeleton's layered head file (the interface library's "hmm_head00.tga"): one base picture and one
    // skin layer (running index 0) that leaves it as it is; a file without layers is never composed.
    const uint8_t* head = kPaintedHeadColour;
    files["Images\\heads\\hmm_head00.ltf"] =
        tools::BuildTexturePack(1, 32, 32, 1,
                                {{"head", {tools::LtfSolidBase(1, false, 32, 32, head[2], head[1], head[0])}},
                                 {"skin00", {tools::LtfPatch(-1, 0, {})}}});
    return files;
}

}  // namespace sample_data
