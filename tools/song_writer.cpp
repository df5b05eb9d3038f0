// The "song.dat" writer: the tempo word, four tracks of 12-byte notes, then (guitar) lines and the tempo map.
#include "tools/song_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/model_writer.h"

namespace songwriter {
namespace {

// Serialises a song to little-endian 32-bit words, and builds a small faceted gem model with a
// matching text material library. Integers of the song go straight through the word writer, while
// floats are first turned into their bit patterns, so each field has the same width. The gem is
// made triangle by triangle and handed to the model writer; the material name it uses must match
// the one in the library text. The functions share no state and can be called in any order.
void Put(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Copies the bit pattern instead of converting the value: 120.0f becomes 0x42F00000, not 120.
uint32_t Bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

uint32_t DanceTempo(float tempo) {
    return Bits(tempo);
}

// Each count goes before its items, so an empty track still takes a word. A song without notes or
// guitar data is 20 bytes: the tempo word and four zero counts.
std::vector<uint8_t> WriteSong(const Song& song) {
    std::vector<uint8_t> out;
    Put(out, song.tempoWord);
    for (const std::vector<Note>& track : song.tracks) {
        Put(out, uint32_t(track.size()));
        for (const Note& n : track) {
            Put(out, uint32_t(n.lane));
            Put(out, uint32_t(n.time));
            Put(out, uint32_t(n.length));
        }
    }
    // Without the guitar flag the tail is absent altogether; with it, two empty lists still add
    // their two zero counts.
    if (!song.guitar)
        return out;
    Put(out, uint32_t(song.lines.size()));
    for (int32_t t : song.lines)
        Put(out, uint32_t(t));
    Put(out, uint32_t(song.tempos.size()));
    for (const Tempo& t : song.tempos) {
        Put(out, uint32_t(t.time));
        Put(out, Bits(t.beatLength));
    }
    return out;
}

std::vector<uint8_t> GuitarNoteModel() {
    modelwriter::Node node;
    node.name = "base";
    modelwriter::Part part;
    part.material = 0;
    // An eight-sided gem: a top face at z 0.35 over a rim at z 0.2 of the square's corners and edge middles,
    // closed below at z 0; flat-shaded faces with their own normals.
    constexpr int kRim = 8;
    float rim[kRim][2];
    for (int i = 0; i < kRim; ++i) {
        // Steps of 45 degrees on the unit circle: i = 1 gives about (0.71, 0.71).
        const double a = 3.14159265358979 * 2.0 * i / kRim;
        rim[i][0] = float(std::cos(a)), rim[i][1] = float(std::sin(a));
    }
    // The normal is the cross product of two edges, so the corner order decides where a face
    // points: counter-clockwise seen from outside gives an outward normal.
    auto face = [&](const float (&p)[3][3]) {
        const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A triangle without area gets a zero normal instead of a division by zero.
        for (float& c : n)
            c = len > 0 ? c / len : 0.0f;
        for (const auto& q : p) {
            modelwriter::Vertex v{};
            for (int i = 0; i < 3; ++i)
                v.position[i] = q[i], v.normal[i] = n[i];
            // Projects the texture along z: x from -1 to 1 gives u from 0 to 1, and y is flipped
            // so that y = 1 gives v = 0.
            v.u = 0.5f + q[0] * 0.5f;
            v.v = 0.5f - q[1] * 0.5f;
            // Corners are never shared between faces, as each needs its own normal. Eight steps of
            // six triangles make 144 vertices, which fits the 16-bit indices.
            part.indices.push_back(uint16_t(part.vertices.size()));
            part.vertices.push_back(v);
        }
    };
    for (int i = 0; i < kRim; ++i) {
        const int j = (i + 1) % kRim;
        const float ax = rim[i][0], ay = rim[i][1], bx = rim[j][0], by = rim[j][1];
        face({{0, 0, 0.35f}, {ax * 0.6f, ay * 0.6f, 0.35f}, {bx * 0.6f, by * 0.6f, 0.35f}});  // top
        face({{ax * 0.6f, ay * 0.6f, 0.35f}, {ax, ay, 0.2f}, {bx, by, 0.2f}});               // bevel
        face({{ax * 0.6f, ay * 0.6f, 0.35f}, {bx, by, 0.2f}, {bx * 0.6f, by * 0.6f, 0.35f}});
        face({{ax, ay, 0.2f}, {ax, ay, 0.0f}, {bx, by, 0.0f}});  // side
        face({{ax, ay, 0.2f}, {bx, by, 0.0f}, {bx, by, 0.2f}});
        // The rim corners are swapped compared with the top, so this normal points down.
        face({{0, 0, 0.0f}, {bx, by, 0.0f}, {ax, ay, 0.0f}});  // bottom
    }
    node.parts = {part};
    const float lo[3] = {-1, -1, 0}, hi[3] = {1, 1, 0.35f};
    for (int a = 0; a < 3; ++a)
        node.box[a] = lo[a], node.box[3 + a] = hi[a];
    modelwriter::SphereAroundBox(node);
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"note"});
    w.NodeChunk(node);
    w.BoundsChunk(lo, hi);
    w.End();
    const std::string& bytes = w.bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string GuitarNoteMaterials(const std::string& whiteTexture) {
    static const struct {
        const char* name;
        float r, g, b;
    } kSets[5] = {{"green", 0, 1, 0}, {"red", 1, 0, 0}, {"yellow", 1, 1, 0}, {"blue", 0, 0, 1}, {"orange", 1, 0.5f, 0}};
    std::string text = "TEXTURE note_white {\n  FILE " + whiteTexture + "\n}\n";
    for (const auto& set : kSets) {
        char block[160];
        // The buffer takes only the set's name and colour; the texture path is added to the string
        // above, so its length cannot cut a block short.
        std::snprintf(block, sizeof block, "MATERIALSET %s\nMATERIAL note {\n  TEXTURE note_white\n  DIFFUSE (%.2f,%.2f,%.2f)\n}\n",
                      set.name, set.r, set.g, set.b);
        text += block;
    }
    return text;
}

}  // namespace songwriter
