// Test-only builders of material pack files and V3O overlay files, written field by field.
#include "tools/matpack_builder.h"

#include <cstring>

namespace tools {

namespace {

// Turns in-memory descriptions into two binary formats by appending every field, in file order, to
// a growing byte vector. MakeMatPack writes an optional marker, two string tables, the entry block
// and then the sets; a block whose byte size must come before it is first built in a second
// writer. MakeV3o writes a fixed header, text lines, zeroed records, vertices and triangles.
// Indices go out as given, without a check against the lists they point into.
struct Writer {
    std::vector<uint8_t> out;
    // Keeps only the low byte, so U16 and U32 can pass shifted values without masking: U16(0x1234)
    // pushes 0x34, then 0x12.
    void U8(uint32_t v) { out.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void F(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Str(const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        U8(0);
    }
    void Bytes(const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
    void Zeros(size_t n) { out.insert(out.end(), n, 0); }
};

// A block of NUL-terminated strings and their offsets.
void Table(Writer& w, const std::vector<std::string>& items, bool offsets) {
    // Built apart because its byte size precedes it. The items "ab" and "c" give count 2, size 5,
    // the five bytes and, when asked for, the offsets 0 and 3 from the start of the block.
    Writer block;
    std::vector<uint32_t> at;
    for (const std::string& s : items) {
        at.push_back(uint32_t(block.out.size()));
        block.Str(s);
    }
    w.U32(uint32_t(items.size()));
    w.U32(uint32_t(block.out.size()));
    // Every string adds at least its NUL, so the block is empty only when there are no items; the
    // table is then just two zero counts.
    if (block.out.empty())
        return;
    w.Bytes(block.out);
    if (offsets)
        for (uint32_t o : at)
            w.U32(o);
}

void Variant(Writer& w, const PackVariant& v, bool old) {
    w.U32(0);  // active
    w.U32(0);  // next
    w.U32(uint32_t(v.materialSet));
    w.U32(0);  // renderFn
    w.U32(0);  // renderFnFlag
    // The two missing texture slots make the old record 180 bytes instead of 188 and move every
    // later field down by 8: diffuse starts at byte 28 instead of 36.
    for (int i = 0; i < (old ? 2 : 4); ++i)
        w.U32(uint32_t(v.textures[i]));
    for (float f : v.diffuse)
        w.F(f);
    for (float f : v.specular)
        w.F(f);
    for (int i = 0; i < 4; ++i)
        w.F(0.0f);  // extraColor
    for (float f : v.selfIllum)
        w.F(f);
    w.F(v.shine);
    w.F(v.shineScale);
    w.U32(v.flags);
    w.U32(0);  // clampBits
    w.U32(uint32_t(v.panel));
    w.U32(0);  // frames
    w.U32(0);  // frames2
    w.F(v.frame);
    w.F(0);    // frame2
    w.U32(0);  // currentFrame
    w.U32(0);  // currentFrame2
    w.U32(0);  // scrolling
    w.F(v.scrollU);
    w.F(v.scrollV);
    w.F(0);  // scrollSpeedU
    w.F(0);  // scrollSpeedV
    w.F(0);  // bounce
    w.F(0);  // frictionStatic
    w.F(0);  // frictionSlide
    w.U32(uint32_t(v.surfaceName));
    w.U32(uint32_t(v.userValue));
    w.U32(0xabcdfedcu);
}

}  // namespace

std::vector<uint8_t> MakeMatPack(const MatPack& pack) {
    Writer w;
    // The old layout starts directly with the count of the first table.
    if (!pack.oldLayout) {
        w.U32(0xFFFFFFFFu);
        w.U32(1);
    }
    Table(w, pack.interfaceTextures, false);
    Table(w, pack.strings, true);
    Writer entries;
    std::vector<uint32_t> at;
    for (const PackEntry& e : pack.entries) {
        // Offsets count from the start of the entry block. An entry is 15 fixed bytes plus its
        // file name and NUL, so after a first entry named "a.dds" the second starts at 21.
        at.push_back(uint32_t(entries.out.size()));
        entries.U8(e.code);
        entries.U32(e.hash);
        entries.U16(e.width);
        entries.U16(e.height);
        entries.U8(e.faces);
        entries.U8(e.levels);
        entries.U8(e.keyFlag);
        entries.U8(e.keyRed);
        entries.U8(e.keyGreen);
        entries.U8(e.keyBlue);
        entries.Str(e.file);
    }
    w.U32(uint32_t(pack.entries.size()));
    w.U32(uint32_t(entries.out.size()));
    if (!entries.out.empty()) {
        w.Bytes(entries.out);
        for (uint32_t o : at)
            w.U32(o);
    }
    w.U32(uint32_t(pack.sets.size()));
    for (const PackSet& s : pack.sets) {
        w.Str(s.name);
        // Counts inside a set are mostly 16 bits wide, so these lists must stay within 65535
        // items.
        w.U16(uint32_t(s.materialSets.size()));
        for (const std::string& n : s.materialSets)
            w.Str(n);
        // Summed beforehand because the total precedes the chains, whose own number is not
        // written. Chains of 2 and 3 variants give 5; a chain without variants adds nothing to it.
        uint32_t variants = 0;
        for (const PackChain& c : s.chains)
            variants += uint32_t(c.variants.size());
        w.U32(variants);
        for (const PackChain& c : s.chains) {
            w.Str(c.name);
            w.U16(uint32_t(c.variants.size()));
            for (const PackVariant& v : c.variants)
                Variant(w, v, pack.oldLayout);
        }
        w.U16(uint32_t(s.entries.size()));
        for (uint32_t e : s.entries)
            w.U32(e);
        w.U16(uint32_t(s.tracks.size()));
        for (const PackTrack& t : s.tracks) {
            w.U32(uint32_t(t.count));
            w.U32(uint32_t(t.variant));
            // Not adjusted for the old layout, so the caller must give the offset that fits the
            // records being written.
            w.U32(uint32_t(t.offset));
            w.U32(uint32_t(t.segments.size()));
            for (const PackSegment& g : t.segments) {
                w.F(g.duration);
                for (float f : g.start)
                    w.F(f);
                for (float f : g.rate)
                    w.F(f);
            }
        }
        w.U16(uint32_t(s.animated.size()));
        for (uint32_t a : s.animated)
            w.U32(a);
    }
    return w.out;
}

std::vector<uint8_t> MakeV3o(const V3o& o) {
    Writer w;
    w.out = {'V', '3', 'O', 'F'};
    w.U32(o.version);
    w.U32(0);
    w.U32(uint32_t(o.materialLines.size()));
    w.U32(uint32_t(o.skipRecords));
    // Three floats make a vertex; the loop below writes every float, so the list length must be a
    // multiple of 3.
    w.U32(uint32_t(o.vertices.size() / 3));
    w.U32(uint32_t(o.triangles.size()));
    for (int i = 0; i < 6; ++i)
        w.F(0);
    for (float f : o.sphere)
        w.F(f);
    w.F(0);
    for (const std::string& line : o.materialLines) {
        w.out.insert(w.out.end(), line.begin(), line.end());
        w.U8('\n');
    }
    // The count must not be negative, as the cast would turn it into a huge size.
    w.Zeros(size_t(o.skipRecords) * 32);
    for (float f : o.vertices)
        w.F(f);
    // Each triangle takes 184 bytes, including the zeroed gaps, which keep the later fields at
    // their offsets.
    for (const V3oTriangle& t : o.triangles) {
        w.Zeros(24);
        for (int32_t c : t.corners)
            w.U32(uint32_t(c));
        for (const auto& uv : t.uv)
            for (float f : uv)
                w.F(f);
        w.Zeros(24);
        for (const auto& c : t.color)
            for (float f : c)
                w.F(f);
        for (const auto& n : t.normals)
            for (float f : n)
                w.F(f);
        for (float f : t.faceNormal)
            w.F(f);
        w.Zeros(4);
        w.F(t.planeDistance);
        w.U32(uint32_t(t.material));
        w.U32(0);
    }
    return w.out;
}

}  // namespace tools
