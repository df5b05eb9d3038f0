// The mini-games' sample files: song, music, pictures and menu sounds, all made by code.
#include "tools/sample_data/sample_minigames.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/image_builders.h"
#include "tools/model_writer.h"
#include "tools/song_writer.h"

namespace sample_data {
namespace {

using Texels = std::vector<uint8_t>;

// Blue, green, red, alpha texels of a width x height picture, rows top first, from a colour function.
template <typename Fn>
Texels Paint(int width, int height, Fn colour) {
    // Widening the first factor makes the whole product a size_t, so the size isn't computed in
    // int.
    Texels t(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The colour is 0xAARRGGBB and is stored lowest byte first: 0xFF401008 becomes 08 10
            // 40 FF, which is blue, green, red, alpha.
            const uint32_t argb = colour(x, y);
            uint8_t* p = &t[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(argb);
            p[1] = uint8_t(argb >> 8);
            p[2] = uint8_t(argb >> 16);
            p[3] = uint8_t(argb >> 24);
        }
    return t;
}

// Paints a vertical gradient from top to bottom inside a light frame three texels wide. The alpha
// bytes of both colours are ignored, as the result is made opaque. The height must be more than 1,
// because the mix divides by height - 1.
std::vector<uint8_t> Dds(int width, int height, uint32_t top, uint32_t bottom) {
    auto mix = [&](int shift, int y) {
        // The channels are taken as signed ints so that one may also fall towards the bottom. With
        // 0x40 at the top, 0xE0 at the bottom and a height of 256, row 128 gets 64 + 160 * 128 /
        // 255 = 144.
        const int a = int((top >> shift) & 255), b = int((bottom >> shift) & 255);
        return uint32_t(a + (b - a) * y / (height - 1)) << shift;
    };
    return tools::MakeDdsArgb(width, height, false, Paint(width, height, [&](int x, int y) {
                                  const bool frame = x < 3 || y < 3 || x >= width - 3 || y >= height - 3;
                                  return frame ? 0xFFE0E0E0u : 0xFF000000u | mix(16, y) | mix(8, y) | mix(0, y);
                              }));
}

// A white arrow on a transparent 64 x 64 square pointing along (dx, dy): a triangle head and a shaft.
std::vector<uint8_t> Arrow(int dx, int dy) {
    constexpr int kSide = 64;
    Texels t = Paint(kSide, kSide, [&](int x, int y) {
        // Turn the point into the frame of an arrow pointing up.
        const int cx = x - kSide / 2, cy = y - kSide / 2;
        int u = cx, v = cy;  // up
        // The shape below has its tip at v = -28, and these swaps move the tip. For dx > 0, v =
        // -cx puts it at cx = 28, on the right. dx is tested before dy, and (0, -1) needs no turn.
        if (dx > 0)
            u = cy, v = -cx;
        else if (dx < 0)
            u = -cy, v = cx;
        else if (dy > 0)
            u = -cx, v = -cy;
        // The head widens by one texel to each side per row, from a single texel at v = -28 to 57
        // texels at v = 0. The shaft is 17 texels wide and takes over at v = 1, so the two don't
        // overlap.
        const bool head = v >= -28 && v <= 0 && std::abs(u) <= (v + 28);
        const bool shaft = v > 0 && v <= 26 && std::abs(u) <= 8;
        if (!head && !shaft)
            return 0u;
        // Greys the outer four texels on both slopes of the head, the outer three on each side of
        // the shaft and the last rows of its foot, so the white arrow keeps an outline on a bright
        // background.
        const bool edge = (head && std::abs(u) >= v + 25) || (shaft && (std::abs(u) >= 6 || v >= 24));
        return edge ? 0xFF404040u : 0xFFFFFFFFu;
    });
    return tools::MakeTga(2, 32, kSide, kSide, true, t);
}

// A judgement: a rounded bar of the colour, 128 x 32.
std::vector<uint8_t> Judgement(uint32_t rgb) {
    // The bar fills x 4 to 123 and y 4 to 27 and leaves a clear margin of four texels. The colour
    // is passed without alpha, which is added here.
    return tools::MakeTga(2, 32, 128, 32, true, Paint(128, 32, [&](int x, int y) {
                              const bool inside = x >= 4 && x < 124 && y >= 4 && y < 28;
                              return inside ? 0xFF000000u | rgb : 0u;
                          }));
}

// A 16-bit mono PCM RIFF WAV of a short tone.
std::vector<uint8_t> Beep(int hz, int ms) {
    constexpr int kRate = 22050;
    // Multiplying before dividing keeps the precision: 120 ms gives 22050 * 120 / 1000 = 2646
    // samples. The product is an int, so ms has to stay below about 97000.
    const int samples = kRate * ms / 1000;
    std::vector<uint8_t> out;
    // WAV numbers are little-endian; writing them byte by byte gives the same file whatever the
    // byte order of the host.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows this field: the other 36 bytes of the 44-byte header plus
    // two bytes per sample. For 2646 samples that is 36 + 5292 = 5328.
    u32(uint32_t(36 + samples * 2));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk: 16 bytes long, PCM, one channel, sample rate, bytes per second, bytes per
    // frame, bits per sample. The rate times 2 and the 2 after it both follow from mono 16-bit
    // samples, so changing the channels or the depth means changing them together.
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(uint32_t(samples * 2));
    for (int i = 0; i < samples; ++i) {
        // The volume falls in a straight line to almost zero, so the tone doesn't stop with a
        // click. With no samples the loop doesn't run and nothing is divided by zero.
        const double fade = 1.0 - double(i) / samples;
        // The value goes through int16_t first, because converting a negative double straight to
        // an unsigned type is undefined. The second cast keeps the bits for u16.
        u16(uint16_t(int16_t(6000.0 * fade * std::sin(2.0 * 3.14159265 * hz * i / kRate))));
    }
    return out;
}

// Fills four tracks with steps from two seconds in until one second before the end of the song.
// The notes have length 0, and the lane pattern depends only on the counter and the track, so each
// run gives the same song.
std::vector<uint8_t> DanceSong() {
    songwriter::Song song;
    song.tempoWord = songwriter::DanceTempo(kDanceSongTempo);
    // Lane bits: the first four entries are single lanes, the last four are pairs, such as 10 = 8
    // + 2. Tracks 0 and 1 take the index modulo 4 and so get single steps only; tracks 2 and 3 use
    // the whole table. Adding the track number makes each track start at a different entry.
    const int kLanes[] = {8, 4, 2, 1, 10, 5, 9, 6};
    for (int track = 0; track < 4; ++track) {
        // Harder tracks step faster: every 1000, 750, 500 and 375 ms.
        const int every = 1000 - 250 * track + (track == 3 ? 125 : 0);
        for (int t = 2000, i = 0; t < (kDanceSongSeconds - 1) * 1000; t += every, ++i)
            song.tracks[track].push_back({kLanes[(i + track) % (track < 2 ? 4 : 8)], t, 0});
    }
    return songwriter::WriteSong(song);
}

// ---- The guitar game's pieces ----------------------------------------------------------------------------------

// The bits image (256 x 128): the score digits as seven-segment figures at their columns, the streak meter whose
// alpha falls from left to right (the alpha test fills it), the multiplier badges, the needle and its cap.
std::vector<uint8_t> GuitarBits() {
    constexpr int kW = 256, kH = 128;
    // Zeroed texels have alpha 0, so whatever isn't drawn below stays transparent.
    Texels t(size_t(kW) * kH * 4, 0);
    // Drops points outside the picture, so that a shape moved past the border can't write outside
    // the buffer or wrap into the next row.
    auto put = [&](int x, int y, uint32_t argb) {
        if (x < 0 || y < 0 || x >= kW || y >= kH)
            return;
        uint8_t* p = &t[(size_t(y) * kW + x) * 4];
        p[0] = uint8_t(argb), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb >> 16), p[3] = uint8_t(argb >> 24);
    };
    auto rect = [&](int x0, int y0, int w, int h, uint32_t argb) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                put(x, y, argb);
    };
    // Segments a-g of each digit in a 9 x 21 cell.
    static const uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // The digits aren't evenly spaced. Each figure is drawn 9 texels wide from its column here, so
    // a new column has to leave that much room before the next one.
    const int kDigitX[10] = {3, 23, 48, 73, 101, 131, 158, 186, 215, 244};
    for (int d = 0; d < 10; ++d) {
        const int x = kDigitX[d], y = 5;
        const uint32_t c = 0xFFFFFFFFu;
        const uint8_t m = kSegments[d];
        // Bit 0 switches segment a and so on up to bit 6 for g. The bars are two texels thick, and
        // together they span the cell from (x, y) to (x + 8, y + 20).
        if (m & 0x01) rect(x + 1, y, 7, 2, c);           // a
        if (m & 0x02) rect(x + 7, y + 1, 2, 9, c);       // b
        if (m & 0x04) rect(x + 7, y + 11, 2, 9, c);      // c
        if (m & 0x08) rect(x + 1, y + 19, 7, 2, c);      // d
        if (m & 0x10) rect(x, y + 11, 2, 9, c);          // e
        if (m & 0x20) rect(x, y + 1, 2, 9, c);           // f
        if (m & 0x40) rect(x + 1, y + 9, 7, 2, c);       // g
    }
    // The meter: orange, alpha 250 at its left end down to 10 at its right.
    for (int y = 31; y < 31 + 34; ++y)
        for (int x = 100; x < 100 + 71; ++x)
            put(x, y, uint32_t(250 - (x - 100) * 240 / 70) << 24 | 0xFF9020u);
    // Badges x2, x3, x4: rings of growing brightness.
    const int badges[3][2] = {{51, 31}, {3, 77}, {52, 77}};
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 44; ++y)
            for (int x = 0; x < 44; ++x) {
                // The centre of a 44-texel square lies between texels 21 and 22, so 21.5 keeps the
                // circle symmetrical. Beyond radius 21 nothing is drawn and the corners stay
                // transparent.
                const double r = std::hypot(x - 21.5, y - 21.5);
                if (r < 21)
                    put(badges[i][0] + x, badges[i][1] + y, r > 16 ? 0xFFFFFFFFu : 0xFF000000u | (0x40u * (i + 2)) << 8);
            }
    rect(184, 30, 5, 67, 0xFFE02020u);  // the needle
    for (int y = 0; y < 23; ++y)        // its cap
        for (int x = 0; x < 35; ++x)
            if (std::hypot((x - 17) / 17.0, (y - 11) / 11.0) < 1.0)
                put(103 + x, 68 + y, 0xFF606060u);
    return tools::MakeTga(2, 32, kW, kH, true, t);
}

// A white shape on a transparent square: a ring (the fret button up), a disc (down) or a soft glow.
std::vector<uint8_t> FretPicture(int kind) {
    constexpr int kSide = 64;
    return tools::MakeTga(2, 32, kSide, kSide, true, Paint(kSide, kSide, [&](int x, int y) {
                              // Distance from the centre in units of half the side. It reaches
                              // about 1.39 in the corners, which is why the glow clamps its alpha.
                              const double r = std::hypot(x - 31.5, y - 31.5) / 32.0;
                              if (kind == 2) {
                                  // Squaring makes the glow fall off softly: halfway out, a = 0.5
                                  // gives alpha 63, and at the borders it has reached 0. The
                                  // colour stays white even where the alpha is 0, so filtering
                                  // brings in no dark fringe.
                                  const double a = std::clamp(1.0 - r, 0.0, 1.0);
                                  return uint32_t(a * a * 255.0) << 24 | 0xFFFFFFu;
                              }
                              if (r > 0.95)
                                  return 0u;
                              return (kind == 1 || r > 0.7) ? 0xFFFFFFFFu : 0x40FFFFFFu;
                          }));
}

// A 2 x 2 sheet of four frames: flames (tongues growing and fading) or sparks (dots in four places).
std::vector<uint8_t> SpriteSheet(bool flame, uint32_t rgb) {
    constexpr int kSide = 128, kCell = 64;
    return tools::MakeTga(2, 32, kSide, kSide, true, Paint(kSide, kSide, [&](int x, int y) {
                              // Frames run left to right, then down: 0 and 1 in the top row, 2 and
                              // 3 in the bottom row. u and v then run from 0 to 1 inside the
                              // frame's own cell.
                              const int frame = (x / kCell) + 2 * (y / kCell);
                              const double u = (x % kCell) / double(kCell - 1), v = (y % kCell) / double(kCell - 1);
                              double a;
                              if (flame) {
                                  // The flame stands on the bottom of the cell (v = 1) and reaches
                                  // 0.5, 0.65, 0.8 and 0.95 of its height in frames 0 to 3. The
                                  // half width, after the factor v + 0.2, is 0.06 at the foot,
                                  // about 0.16 near the middle and smaller again towards the tip.
                                  const double height = 0.5 + 0.15 * frame;
                                  const double width = 0.35 * (1.0 - v) + 0.05;
                                  a = (1.0 - v) <= height && std::abs(u - 0.5) < width * (v + 0.2) ? 1.0 : 0.0;
                              } else {
                                  // Bit 0 of the frame moves the dot right and bit 1 moves it
                                  // down: frame 1 has it at (0.7, 0.3), frame 2 at (0.3, 0.7).
                                  // With a radius of 0.12 it stays clear of the neighbouring
                                  // cells.
                                  const double cx = 0.3 + 0.4 * (frame & 1), cy = 0.3 + 0.4 * (frame >> 1);
                                  a = std::hypot(u - cx, v - cy) < 0.12 ? 1.0 : 0.0;
                              }
                              return a > 0 ? 0xFF000000u | rgb : 0u;
                          }));
}

// The board: dark with a lighter stripe along each lane edge, repeating along its length.
std::vector<uint8_t> TrackPicture(uint32_t dark, uint32_t light) {
    return tools::MakeDdsArgb(64, 64, false, Paint(64, 64, [&](int x, int y) {
                                  // Light columns at x = 0, 13, 26, 39 and 52, and dotted cross
                                  // lines at each 16th row. 64 is a multiple of 16, so the cross
                                  // lines keep their spacing where the picture repeats along its
                                  // length.
                                  const bool edge = x % 13 == 0 || (y % 16 == 0 && x % 2 == 0);
                                  return edge ? 0xFF000000u | light : 0xFF000000u | dark;
                              }));
}

// White, as an 8 x 8 PCX of palette entry 0.
std::vector<uint8_t> WhitePcx() {
    // 256 entries of three bytes. The 64 pixels all have index 0, so only the first entry has to
    // be white.
    std::vector<uint8_t> palette(768, 0);
    palette[0] = palette[1] = palette[2] = 255;
    return tools::MakePcx(8, 8, 8, tools::EncodePcx(std::vector<uint8_t>(64, 0)), palette);
}

// The stage: a board 400 across, 20 deep and 300 high standing on the ground whose face towards +y is a screen of
// the material "screen" (the hosting movie's texture); the rest in dark paint.
std::vector<uint8_t> StageModel() {
    modelwriter::Node node;
    node.name = "base";
    modelwriter::Part body, screen;
    body.material = 0;
    screen.material = 1;
    const float lo[3] = {-200, -10, 0}, hi[3] = {200, 10, 300};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // The screen face: +y; its picture upright and unmirrored seen from the front.
            const bool isScreen = axis == 1 && side == 1;
            modelwriter::Part& part = isScreen ? screen : body;
            // Taking the other two axes in cyclic order makes u cross v point along +axis on each
            // of the three axes; the index orders below rely on this.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float normal[3] = {0, 0, 0};
            normal[axis] = side ? 1.0f : -1.0f;
            // Indices count within a part, and body collects several faces, so each face has to
            // start from the number of vertices already there.
            const auto first = uint16_t(part.vertices.size());
            const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners) {
                modelwriter::Vertex vertex{};
                vertex.position[axis] = side ? hi[axis] : lo[axis];
                vertex.position[u] = c[0] ? hi[u] : lo[u];
                vertex.position[v] = c[1] ? hi[v] : lo[v];
                for (int i = 0; i < 3; ++i)
                    vertex.normal[i] = normal[i];
                // On the +y face the corner's first number picks z and the second x: seen from +y the picture's x
                // runs towards -x and its y down z.
                vertex.u = isScreen ? float(1 - c[1]) : float(c[0]);
                // Here c[0] = 1 is the top of the box and c[1] = 1 is x = 200. The corner (1, 1),
                // at x = 200 and z = 300, so gets (0, 0), the top left of the picture.
                vertex.v = isScreen ? float(1 - c[0]) : float(c[1]);
                part.vertices.push_back(vertex);
            }
            // The corners run counter-clockwise seen from the +axis side. The -axis face takes
            // them the other way round, so the triangles of both sides wind outwards, in line with
            // their normals.
            const uint16_t order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
            for (uint16_t i : order[side])
                part.indices.push_back(uint16_t(first + i));
        }
    // The parts are copied into the node, so this has to come after the loop has filled them.
    node.parts = {body, screen};
    for (int a = 0; a < 3; ++a)
        node.box[a] = lo[a], node.box[3 + a] = hi[a];
    // Gets nothing but the node, so the box has to be set before this call.
    modelwriter::SphereAroundBox(node);
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    // The order gives the material numbers set above: 0 is paint and 1 is screen. The names have
    // to match the MATERIAL blocks that AddGuitarFiles writes to guitarstage.mat.
    w.Materials({"paint", "screen"});
    w.NodeChunk(node);
    w.BoundsChunk(lo, hi);
    w.End();
    const std::string& bytes = w.bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Adds the guitar game's pictures, sounds, models and material texts to the caller's map. An entry
// that already has the same name is replaced.
void AddGuitarFiles(std::map<std::string, std::vector<uint8_t>>& files) {
    const std::string song = kGuitarSongFolder;
    files[song + "\\song.dat"] = GuitarSong();
    // Both recordings have the same length and the same clicks and differ only in the pitch of
    // their tone, so they line up when played together.
    files[song + "\\song.ogg"] = EncodeOggTrack(kGuitarSongSeconds, 220.0);
    files[song + "\\guitar.ogg"] = EncodeOggTrack(kGuitarSongSeconds, 330.0);
    files["white.pcx"] = WhitePcx();
    files["guitar\\start.dds"] = Dds(256, 256, 0xFF401008u, 0xFFE08020u);
    files["guitar\\songs.dds"] = Dds(256, 256, 0xFF081040u, 0xFF2060E0u);
    files["guitar\\difficulty.dds"] = Dds(256, 256, 0xFF084010u, 0xFF20C060u);
    files["guitar\\score.dds"] = Dds(256, 256, 0xFF300830u, 0xFFA020A0u);
    files["guitar\\highscore.dds"] = Dds(256, 256, 0xFF303008u, 0xFFA0A020u);
    files["guitar\\bits.tga"] = GuitarBits();
    files["guitar\\bar.tga"] = tools::MakeTga(2, 32, 16, 16, true, Paint(16, 16, [](int, int) { return 0xFFFFFFFFu; }));
    files["guitar\\up.tga"] = FretPicture(0);
    files["guitar\\down.tga"] = FretPicture(1);
    files["guitar\\glow.tga"] = FretPicture(2);
    // Row i of backgrounds, boards and flames belongs to the same numbered set, so the three
    // tables and the loop below need the same count. The board and flame colours have no alpha
    // because their painters add it.
    const uint32_t backgrounds[5][2] = {{0xFF100818u, 0xFF502070u},
                                        {0xFF081818u, 0xFF206070u},
                                        {0xFF181008u, 0xFF704020u},
                                        {0xFF081008u, 0xFF205020u},
                                        {0xFF180808u, 0xFF702020u}};
    const uint32_t boards[5][2] = {{0x201810u, 0x605040u},
                                   {0x101820u, 0x405060u},
                                   {0x281808u, 0x705030u},
                                   {0x102010u, 0x406040u},
                                   {0x201010u, 0x604040u}};
    const uint32_t flames[5] = {0xFF8020u, 0x40C0FFu, 0xFFC020u, 0x60FF60u, 0xFF4040u};
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        files["guitar\\background" + n + ".dds"] = Dds(64, 64, backgrounds[i][0], backgrounds[i][1]);
        files["guitar\\track" + n + ".dds"] = TrackPicture(boards[i][0], boards[i][1]);
        files["guitar\\flame" + n + ".tga"] = SpriteSheet(true, flames[i]);
        files["guitar\\spark" + n + ".tga"] = SpriteSheet(false, 0xFFFFA0u);
    }
    for (int i = 0; i < 8; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "guitar\\gtr_flub%02d.wav", i);
        // The eight sounds rise in steps of 15 Hz, from 90 Hz for 00 to 195 Hz for 07.
        files[name] = Beep(90 + 15 * i, 180);
    }
    files["guitar\\note.v3c"] = songwriter::GuitarNoteModel();
    files["guitar\\note.tga"] = tools::MakeTga(2, 32, 4, 4, true, Paint(4, 4, [](int, int) { return 0xFFFFFFFFu; }));
    // The path put into the material text has to be the name under which the picture is stored
    // just above.
    const std::string materials = songwriter::GuitarNoteMaterials("guitar\\note.tga");
    files["guitar\\note.mat"] = std::vector<uint8_t>(materials.begin(), materials.end());
    // The stage and its screen: the movie that hosts the game, as the screen material's texture.
    files["objects\\guitarstage.v3c"] = StageModel();
    files["objects\\guitarstage.tga"] = tools::MakeTga(2, 32, 4, 4, true, Paint(4, 4, [](int, int) {
                                                           return 0xFF302028u;
                                                       }));
    // Links three names: the FILE of paint_colour is the picture stored above, the materials are
    // the two named in StageModel, and the screen's TEXTURE is the name of the FLASH block.
    // Changing one means changing its partner too.
    const std::string stage = std::string("TEXTURE paint_colour {\n  FILE objects\\guitarstage.tga\n}\n") +
                              "FLASH " + kGuitarStageMovieName + " {\n  FILE " + kGuitarStageMovieName +
                              "\n  TYPE RGBA\n  SIZE (640,480)\n}\n"
                              "MATERIAL paint {\n  TEXTURE paint_colour\n}\n"
                              "MATERIAL screen {\n  TEXTURE " +
                              kGuitarStageMovieName + "\n}\n";
    files["objects\\guitarstage.mat"] = std::vector<uint8_t>(stage.begin(), stage.end());
}

}  // namespace

// Encodes a mono Vorbis track in memory: a quiet sine of the given pitch with a click each half
// second. The samples pass through the analysis buffer, blocks, packets and pages, and the pages
// are appended to the result. When the encoder refuses the settings, the result is empty.
std::vector<uint8_t> EncodeOggTrack(int seconds, double hz) {
    constexpr int kRate = 22050;
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, kRate, 0.0f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The serial number only has to tell apart the streams within one file, and this file has a
    // single stream.
    ogg_stream_init(&stream, 117);
    ogg_packet header, commentHeader, codeHeader;
    // A decoder needs these three packets before any audio, in this order: identification,
    // comment, codebooks.
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // A page only points into the stream's own memory, which later calls reuse, so its bytes are
    // copied at once.
    auto put = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    // Flushing forces the headers out even though their page isn't full, as the format wants the
    // audio to begin on a fresh page.
    while (ogg_stream_flush(&stream, &page))
        put(page);
    const int total = kRate * seconds;
    constexpr int kChunk = 1024;
    bool ended = false;
    // The loop ends when the packet marked as last has come out, not when the samples run out,
    // because the encoder still holds audio at that point. With zero seconds it goes straight to
    // the end mark.
    for (int at = 0; !ended;) {
        const int n = std::min(kChunk, total - at);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i) {
                const int s = at + i;
                const int inBeat = s % (kRate / 2);
                // The click starts at 0.5 and fades to 0 over 400 samples, about 18 ms; at sample
                // 200 it is 0.25. Together with the sine it stays below 0.55, far from clipping.
                const double click = inBeat < 400 ? 0.5 * (1.0 - inBeat / 400.0) : 0.0;
                buffer[0][i] = float(0.05 * std::sin(2.0 * 3.14159265 * hz * s / kRate) + click);
            }
            vorbis_analysis_wrote(&dsp, n);
            at += n;
        } else {
            // Writing zero samples tells the encoder that the input is over; without it no packet
            // would carry the end mark and the loop wouldn't finish.
            vorbis_analysis_wrote(&dsp, 0);
        }
        // One write may complete several blocks or none, so the blocks, their packets and the full
        // pages are each drained before more samples go in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    put(page);
                if (packet.e_o_s)
                    ended = true;
            }
        }
    }
    while (ogg_stream_flush(&stream, &page))
        put(page);
    // The block and the analysis state go before the info, which the state still refers to; the
    // info has to be cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<uint8_t> GuitarSong() {
    songwriter::Song song;
    song.guitar = true;
    // In a guitar song this word holds the board unit, not a tempo as in DanceSong; the tempo goes
    // into the tempos list below.
    song.tempoWord = uint32_t(kGuitarBoardUnit);
    const int end = (kGuitarSongSeconds - 1) * 1000;
    for (int track = 0; track < 4; ++track) {
        // Every 1000, 750, 500 and 500 ms; easy over frets 0-2, the others over all five; expert adds a chord on
        // every fourth note and a one-beat sustain on every third.
        const int every = track == 0 ? 1000 : track == 1 ? 750 : 500;
        const int frets = track == 0 ? 3 : 5;
        for (int t = 2000, i = 0; t < end; t += every, ++i) {
            // Stepping by 2 over an odd number of frets visits each of them before one repeats:
            // track 0 plays 0, 2, 1, 0, and track 3 plays 3, 0, 2, 4, 1.
            const int fret = (i * 2 + track) % frets;
            const int length = track == 3 && i % 3 == 0 ? int(kGuitarBeat) : 0;
            song.tracks[track].push_back({fret, t, length});
            // The second note shares the time and lies two frets on, so it can't fall on the same
            // fret: i = 1 gives frets 0 and 2. It has no length of its own, even at i = 9, where
            // the first note is sustained.
            if (track == 3 && i % 4 == 1)
                song.tracks[track].push_back({(fret + 2) % 5, t, 0});
        }
    }
    // One line per beat from 0 up to and including the end of the song. The cast drops any
    // fraction of the beat, and the step has to be at least 1 or the loop wouldn't end.
    for (int t = 0; t <= kGuitarSongSeconds * 1000; t += int(kGuitarBeat))
        song.lines.push_back(t);
    song.tempos = {{0, kGuitarBeat}};
    return songwriter::WriteSong(song);
}

// Collects the dance game's files and the menu sounds, then lets AddGuitarFiles add the rest to
// the same map. The keys are archive names with backslashes.
std::map<std::string, std::vector<uint8_t>> MiniGameFiles() {
    std::map<std::string, std::vector<uint8_t>> files;
    const std::string song = kDanceSongFolder;
    files[song + "\\song.dat"] = DanceSong();
    files[song + "\\song.ogg"] = EncodeOggTrack(kDanceSongSeconds);
    files["dance\\start.dds"] = Dds(256, 256, 0xFF301060u, 0xFFC040A0u);
    files["dance\\songs.dds"] = Dds(256, 256, 0xFF103060u, 0xFF40A0C0u);
    files["dance\\difficulty.dds"] = Dds(256, 256, 0xFF104030u, 0xFF40C080u);
    files["dance\\score.dds"] = Dds(256, 256, 0xFF402010u, 0xFFC08040u);
    const uint32_t backgrounds[4][2] = {
        {0xFF200830u, 0xFF6020A0u}, {0xFF082030u, 0xFF2080A0u}, {0xFF302008u, 0xFFA08020u}, {0xFF083008u, 0xFF20A040u}};
    for (int i = 0; i < 4; ++i)
        files["dance\\background" + std::to_string(i) + ".dds"] = Dds(64, 64, backgrounds[i][0], backgrounds[i][1]);
    // Picture rows run from the top, so dy = 1 points down and dy = -1 up.
    files["dance\\left.tga"] = Arrow(-1, 0);
    files["dance\\down.tga"] = Arrow(0, 1);
    files["dance\\up.tga"] = Arrow(0, -1);
    files["dance\\right.tga"] = Arrow(1, 0);
    files["dance\\miss.tga"] = Judgement(0xC02020u);
    files["dance\\perfect.tga"] = Judgement(0x20C0F0u);
    files["dance\\great.tga"] = Judgement(0x20C040u);
    files["dance\\bravo.tga"] = Judgement(0xF0C020u);
    // These share their folder and base names with the fret pictures up.tga and down.tga; only the
    // extension keeps the entries apart.
    files["guitar\\select.wav"] = Beep(880, 120);
    files["guitar\\up.wav"] = Beep(660, 60);
    files["guitar\\down.wav"] = Beep(440, 60);
    AddGuitarFiles(files);
    return files;
}

}  // namespace sample_data
