// The tetrahedral mesh text reader, the linking of a node's vertices to its tetrahedra and the read-back of linked
// positions.
#include "physics/cloth/soft_body_mesh.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/file_layer.h"
#include "core/log.h"
#include "physics/cloth/cloth_local.h"

namespace {

// Turns a text of lettered lines into vertices, tetrahedra and links, then hangs a node's surface
// on them. Reading collects the lines first and checks indices and pairs links with their points
// only at the end, so the order of the line kinds does not matter. Linking welds node positions
// and copies a tetrahedron and weights from the nearby file link. Read-back and pinning then use
// such a link against the simulated or stored mesh. The functions keep no state between calls;
// results travel through the caller's vectors and the links.
constexpr int kLineBuffer = 256;
// In simulation units, so half a game unit. The link check also uses it as the tolerance for
// weights.
constexpr float kMatchDistance = 0.005f;
constexpr float kToGame = 100.0f;

// Reads the numbers of one line in order; any field that is missing or unreadable fails the whole line.
class Fields {
public:
    // Keeps a bare pointer into the caller's text, which must stay alive and zero-terminated while
    // fields are read.
    explicit Fields(const char* text) : at_(text) {}

    // "%f": a decimal or exponent number in the C locale, whatever the process locale; finite only.
    bool Float(float* out) {
        SkipBlanks();
        const char* s = at_;
        const bool negative = *s == '-';
        // from_chars takes no leading plus sign, so the sign is consumed here and applied to the
        // result afterwards.
        if (*s == '-' || *s == '+')
            ++s;
        float v = 0.0f;
        const std::from_chars_result r = std::from_chars(s, s + std::strlen(s), v, std::chars_format::general);
        // from_chars also accepts "inf" and "nan" spellings; the finite test turns those away. The
        // cursor has not moved yet, so a failed read leaves it at the field.
        if (r.ec != std::errc() || !std::isfinite(v))
            return false;
        at_ = r.ptr;
        *out = negative ? -v : v;
        return true;
    }
    // "%d" (base 10) and "%i" (decimal, 0x hexadecimal, 0 octal); within int32.
    bool Int(int base, int32_t* out) {
        SkipBlanks();
        char* end = nullptr;
        const long long v = std::strtoll(at_, &end, base);
        // No digits leaves end at the start. A number too big even for long long is clamped by
        // strtoll, so the range test refuses it as well.
        if (end == at_ || v < INT32_MIN || v > INT32_MAX)
            return false;
        at_ = end;
        *out = static_cast<int32_t>(v);
        return true;
    }

private:
    // Needed before from_chars, which does not skip white space by itself. The range from tab to
    // carriage return also covers line feeds.
    void SkipBlanks() {
        while (*at_ == ' ' || (*at_ >= '\t' && *at_ <= '\r'))
            ++at_;
    }
    const char* at_;
};

// The file stores (a, b, c) with b up; we keep z up: (a, -c, b).
bool Point(Fields& f, float* out) {
    float a, b, c;
    if (!f.Float(&a) || !f.Float(&b) || !f.Float(&c))
        return false;
    // The test file's surface point "0.5 0.2 0.1" becomes (0.5, -0.1, 0.2).
    out[0] = a;
    out[1] = -c;
    out[2] = b;
    return true;
}

// A box test, not a radius: each axis must differ by strictly less than the distance. A NaN
// coordinate never matches.
bool Near(const float* a, const float* b, float distance) {
    return std::fabs(a[0] - b[0]) < distance && std::fabs(a[1] - b[1]) < distance && std::fabs(a[2] - b[2]) < distance;
}

// The file's link lines before their surface points are known.
struct FileLink {
    // The plain number as written in the file; it is multiplied by four only when the SoftBodyLink
    // is built.
    int32_t tetrahedron;
    float weights[3];
};

// Always returns false, so a caller can log the reason and fail in one statement.
bool Refuse(const char* name, const char* why) {
    LogPrintf(1, "Soft body mesh %s: %s\n", name ? name : "", why);
    return false;
}

}  // namespace

// After a refusal the output may already hold some vertices and tetrahedra, so use it only when
// the result is true.
bool ReadTetMeshText(VFFILE* file, const char* name, TetMeshText* out) {
    if (!file || !out)
        return false;
    *out = TetMeshText{};
    std::vector<FileLink> fileLinks;
    std::vector<float> points;
    char line[kLineBuffer];
    while (!VF_Eof(file) && VF_Gets(line, sizeof line, file)) {
        // The blank after the letter keeps longer keywords out: "vn 0 0 1" is not taken for a
        // vertex.
        if (line[0] == '\0' || line[1] != ' ')
            continue;
        Fields f(line + 2);
        switch (line[0]) {
            case 'v': {
                if (out->vertices.size() / 3 >= size_t(kMaxTetMeshVertices))
                    return Refuse(name, "too many vertices");
                float p[3];
                if (!Point(f, p))
                    return Refuse(name, "a vertex line lacks a number");
                out->vertices.insert(out->vertices.end(), p, p + 3);
                break;
            }
            case 't': {
                if (out->tetrahedra.size() / 4 >= size_t(kMaxTetMeshTetrahedra))
                    return Refuse(name, "too many tetrahedra");
                int32_t corner[4];
                // Base 0 means a leading zero makes an index octal: "010" names vertex 8.
                for (int32_t& c : corner)
                    if (!f.Int(0, &c))
                        return Refuse(name, "a tetrahedron line lacks an index");
                out->tetrahedra.insert(out->tetrahedra.end(), corner, corner + 4);
                break;
            }
            case 'l': {
                if (fileLinks.size() >= size_t(kMaxTetMeshLinks))
                    return Refuse(name, "too many links");
                FileLink link{};
                if (!f.Int(10, &link.tetrahedron) || !f.Float(&link.weights[0]) || !f.Float(&link.weights[1]) ||
                    !f.Float(&link.weights[2]))
                    return Refuse(name, "a link line lacks a number");
                fileLinks.push_back(link);
                break;
            }
            case 'o': {
                if (points.size() / 3 >= size_t(kMaxTetMeshLinks))
                    break;  // a surface point without its link line is never read
                float p[3];
                if (!Point(f, p))
                    return Refuse(name, "a surface point line lacks a number");
                points.insert(points.end(), p, p + 3);
                break;
            }
            default:
                break;
        }
    }
    const size_t vertexCount = out->vertices.size() / 3;
    const size_t tetrahedronCount = out->tetrahedra.size() / 4;
    if (vertexCount == 0)
        return Refuse(name, "no vertex");
    // Checked after the whole text is read, because a tetrahedron line may come before the
    // vertices it names.
    for (int32_t index : out->tetrahedra)
        if (index < 0 || size_t(index) >= vertexCount)
            return Refuse(name, "a tetrahedron names a vertex the file lacks");
    // Links and surface points pair up by order: the k-th "l" line takes the k-th "o" line.
    // Surplus points are ignored.
    if (points.size() / 3 < fileLinks.size())
        return Refuse(name, "a link has no surface point");
    out->links.reserve(fileLinks.size());
    for (size_t k = 0; k < fileLinks.size(); ++k) {
        const FileLink& l = fileLinks[k];
        // Must come before the multiplication by four: a number below the tetrahedron limit cannot
        // overflow there.
        if (l.tetrahedron < 0 || size_t(l.tetrahedron) >= tetrahedronCount)
            return Refuse(name, "a link names a tetrahedron the file lacks");
        SoftBodyLink link{};
        link.tetrahedron = 4 * l.tetrahedron;
        std::memcpy(link.position, &points[3 * k], sizeof link.position);
        link.weights[0] = l.weights[0];
        link.weights[1] = l.weights[1];
        link.weights[2] = l.weights[2];
        // The file gives three weights and the fourth is the remainder: 0.2, 0.5 and 0.2 leave
        // 0.1.
        link.weights[3] = 1.0f - (l.weights[0] + l.weights[1] + l.weights[2]);
        out->links.push_back(link);
    }
    return true;
}

bool ReadTetMeshFile(VFDIR* dir, const char* path, TetMeshText* out) {
    VFFILE* file = path ? VF_Open(dir, path, "r") : nullptr;
    if (!file) {
        LogPrintf(1, "Soft body mesh %s: cannot be opened\n", path ? path : "");
        return false;
    }
    // The result is held so that the file is closed whether or not the text was accepted.
    const bool ok = ReadTetMeshText(file, path, out);
    VF_Close(file);
    return ok;
}

void LinkSoftBodyVertices(const float* positions, int count, const std::vector<SoftBodyLink>& fileLinks,
                          std::vector<SoftBodyLink>* links, std::vector<int32_t>* vertexMap) {
    links->clear();
    vertexMap->clear();
    for (int v = 0; v < count; ++v) {
        const float* p = positions + 3 * v;
        // Each vertex is compared with the position that founded a link, not with later members.
        // With x at 0, 0.04 and 0.08, the second joins the first but the third starts its own
        // link.
        int32_t found = -1;
        for (size_t k = 0; k < links->size() && found < 0; ++k)
            if (Near((*links)[k].position, p, kWeldDistance))
                found = static_cast<int32_t>(k);
        if (found < 0) {
            found = static_cast<int32_t>(links->size());
            links->push_back({-1, {p[0], p[1], p[2]}, {0, 0, 0, 1}});
        }
        vertexMap->push_back(found);
    }
    // Only tetrahedron and weights are taken from the file; the link keeps the node's own position
    // in game units, which read-back falls back on.
    for (SoftBodyLink& link : *links) {
        const float p[3] = {link.position[0] * kToSimulation, link.position[1] * kToSimulation,
                            link.position[2] * kToSimulation};
        for (const SoftBodyLink& f : fileLinks) {
            if (Near(f.position, p, kMatchDistance)) {
                link.tetrahedron = f.tetrahedron;
                std::memcpy(link.weights, f.weights, sizeof link.weights);
                break;
            }
        }
    }
}

void SoftBodyLinkPosition(const SoftBodyLink& link, const float* positions, int vertexCount, const int32_t* indices,
                          int indexCount, const float origin[3], float out[3]) {
    // Written first, so every early return below leaves the rest position in the output.
    std::memcpy(out, link.position, 3 * sizeof(float));
    const int32_t s = link.tetrahedron;
    // Comparing with indexCount - 4 avoids adding to s, and also rejects buffers of fewer than
    // four indices.
    if (s < 0 || !positions || !indices || s > indexCount - 4)
        return;
    // All four corners are checked before any is read, so a point is never blended from only some
    // of them.
    for (int c = 0; c < 4; ++c)
        if (indices[s + c] < 0 || indices[s + c] >= vertexCount)
            return;
    for (int a = 0; a < 3; ++a) {
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c)
            sum += link.weights[c] * positions[3 * indices[s + c] + a];
        // The origin is taken off before scaling, as both are in simulation units: a sum of 1.5
        // with origin 1 gives 50.
        out[a] = (sum - origin[a]) * kToGame;
    }
}

int SoftBodyPinVertex(const SoftBodyLink& link, const std::vector<int32_t>& tetrahedra, int vertexCount) {
    const int32_t s = link.tetrahedron;
    if (s < 0 || size_t(s) + 4 > tetrahedra.size())
        return -1;
    int best = 0;
    // The strict comparison lets the lowest corner win a tie. Weights 0.2, 0.5, 0.2 and 0.1 choose
    // corner 1.
    for (int c = 1; c < 4; ++c)
        if (link.weights[c] > link.weights[best])
            best = c;
    const int32_t vertex = tetrahedra[size_t(s) + size_t(best)];
    return vertex >= 0 && vertex < vertexCount ? vertex : -1;
}

bool SoftBodyCheckLinks(const std::vector<SoftBodyLink>& links, const std::vector<int32_t>& vertexMap,
                        const std::vector<float>& positions, const std::vector<SoftBodyLink>& fileLinks) {
    const int count = static_cast<int>(positions.size() / 3);
    std::vector<SoftBodyLink> welded;
    std::vector<int32_t> map;
    // Linking against an empty file list does the welding alone; the matching is then repeated
    // below, separately from the function being checked.
    LinkSoftBodyVertices(positions.data(), count, {}, &welded, &map);
    if (vertexMap.size() != size_t(count) || links.size() != welded.size() || vertexMap != map ||
        fileLinks.size() != welded.size())
        return false;
    for (size_t k = 0; k < welded.size(); ++k) {
        const float p[3] = {welded[k].position[0] / kToGame, welded[k].position[1] / kToGame,
                            welded[k].position[2] / kToGame};
        const SoftBodyLink* match = nullptr;
        for (const SoftBodyLink& f : fileLinks)
            if (Near(f.position, p, kMatchDistance)) {
                match = &f;
                break;
            }
        if (!match || match->tetrahedron != links[k].tetrahedron)
            return false;
        for (int w = 0; w < 3; ++w)
            if (!(std::fabs(match->weights[w] - links[k].weights[w]) < kMatchDistance))
                return false;
    }
    return true;
}
