// Morph targets, morph animation files and vertex animation files: runs, weights, frame selection, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_morph.h"
#include "models/tests/model_test_support.h"

using atest::Bytes;

namespace {

// The vertex count of both nodes and of brow's single run, so the tests can place runs and tracks
// that end at, or go past, vertex 7. The tests apply weights or frames to the live node and read
// its vertices back; every x, y and z expected below follows from the rest position (i, 0, 0).
constexpr int kVertices = 8;

// A node "face" whose vertex i sits at (i, 0, 0), with a morph of two targets: "brow" moves every vertex by
// (0, 0, 1); "smile" moves vertices 3, 4 and 6 (runs (3, 2), (1, 1)) by (0, 1, 0), (0, 2, 0), (0, 3, 0).
class AnimMorphTest : public mtest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        mtest::ModelWriter w = mtest::Head(6);
        mtest::Part part;
        part.material = 0;
        for (int i = 0; i < kVertices; ++i)
            part.vertices.push_back(mtest::V(float(i), 0, 0));
        // The triangles use only vertices 0 to 5; 6 and 7 are still part of the node and are moved
        // by the morphs.
        part.indices = {0, 1, 2, 3, 4, 5};
        w.NodeChunk(mtest::MakeNode("face", "", {part}));
        // The same geometry without a morph, used as the second target of the vertex animation
        // test.
        w.NodeChunk(mtest::MakeNode("rock", "", {part}));
        modelwriter::MorphTarget brow{"brow", {}, {0, kVertices}};
        // Six floats per moved vertex. The first three are the position offset; the 9s fill the
        // other three, so that adding them to a normal would show in the normal check.
        for (int i = 0; i < kVertices; ++i)
            brow.offsets.insert(brow.offsets.end(), {0, 0, 1, 9, 9, 9});
        // Runs are pairs of skip and count: skip 3, move 3 and 4, skip 5, move 6. The counts add
        // up to 3, which matches the three groups of six offsets.
        modelwriter::MorphTarget smile{"smile", {0, 1, 0, 9, 9, 9, 0, 2, 0, 9, 9, 9, 0, 3, 0, 9, 9, 9}, {3, 2, 1, 1}};
        w.MorphChunk("face", {brow, smile});
        ASSERT_NE(Load(w.bytes()), nullptr) << status_;
        morph_ = V3D_FindMorph(model_, "face");
        ASSERT_NE(morph_, nullptr);
        face_ = V3D_FindNode("face", model_);
    }
    // Reads the node itself, not a copy, so each call sees the result of the last apply.
    const float* Pos(int i) { return face_->vertices[i].position; }
    // y of every vertex (smile's axis).
    std::vector<float> Ys() {
        std::vector<float> ys;
        for (int i = 0; i < kVertices; ++i)
            ys.push_back(Pos(i)[1]);
        return ys;
    }

    // Both pointers are borrowed from the loaded model; the fixture does not free them.
    V3DMORPH* morph_ = nullptr;
    V3DNODE* face_ = nullptr;
};

TEST_F(AnimMorphTest, RunsMoveTheirVerticesAndWeightsAreClampedOrLeftOut) {
    // The factor is the weight that takes effect: 250 is held at 100, so vertex 4 ends at y 200,
    // while 0, negative and NaN weights add nothing.
    struct Case {
        float weight, factor;
    } cases[] = {{1.0f, 1.0f}, {0.5f, 0.5f},  {250.0f, 100.0f},
                 {0.0f, 0.0f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        // Weights are indexed by target order in the chunk: slot 0 is brow, slot 1 is smile.
        const float weights[2] = {0.0f, c.weight};
        for (int twice = 0; twice < 2; ++twice) {  // the rest copy is restored first: same result again
            V3D_ApplyMorph(morph_, weights);
            EXPECT_EQ(Ys(), (std::vector<float>{0, 0, 0, c.factor, 2 * c.factor, 0, 3 * c.factor, 0}));
        }
        EXPECT_TRUE(face_->flags & NODE_VERTSCHANGED);
        EXPECT_EQ(Pos(4)[0], 4.0f);
        EXPECT_EQ(face_->vertices[4].normal[2], 1.0f);  // normals stay as copied
    }
    // Targets add up on the rest position: brow's weight 2 times its z offset 1 gives 2 on every
    // vertex, with nothing left over from the cases above.
    const float both[2] = {2.0f, 1.0f};
    V3D_ApplyMorph(morph_, both);
    for (int i = 0; i < kVertices; ++i)
        EXPECT_EQ(Pos(i)[2], 2.0f) << i;

    V3D_FreezeNode(face_);  // a frozen node keeps its vertices
    const float none[2] = {0.0f, 0.0f};
    // Zero weights would put z back to 0 on a node that is not frozen, so the 2 that remains shows
    // that the rest copy is not restored either.
    V3D_ApplyMorph(morph_, none);
    EXPECT_EQ(Pos(0)[2], 2.0f);

    EXPECT_EQ(V3D_GetMorphTarget(1, morph_), &morph_->targets[1]);
    EXPECT_EQ(V3D_GetMorphTarget(2, morph_), nullptr);
    EXPECT_EQ(V3D_GetMorphTarget(-1, morph_), nullptr);
}

TEST_F(AnimMorphTest, RunsPastTheNodeAreCutAtItsLastVertex) {
    // smile's second run grown to 5 vertices from vertex 6: only 6 and 7 exist.
    V3DMORPHTARGET* smile = V3D_GetMorphTarget(1, morph_);
    // The edit goes straight into the loaded target, so the next apply walks the changed runs.
    // Vertices 3 and 4 belong to the first run and still move.
    smile->runs[2] = 3;  // skip 3 after vertex 4: starts at 8, past the end
    const float weights[2] = {0.0f, 1.0f};
    V3D_ApplyMorph(morph_, weights);
    EXPECT_EQ(Ys(), (std::vector<float>{0, 0, 0, 1, 2, 0, 0, 0}));
    smile->runs[2] = 1;
    // The run now asks for vertices 6 to 10. The first run used two of the three offsets, so only
    // vertex 6 moves and 7 stays at 0 although it exists.
    smile->runs[3] = 5;  // the target's three offsets end the walk first
    V3D_ApplyMorph(morph_, weights);
    EXPECT_EQ(Ys(), (std::vector<float>{0, 0, 0, 1, 2, 0, 3, 0}));
}

// Morph animation: mesh "*face" with smile weights 0, 1, 2, 4 and a mesh without targets (not kept).
Bytes MorphAnimBytes() {
    // Layout: the frame rate, then per mesh a name, a frame count and a target count, then per
    // target a name and one weight per frame.
    Bytes b;
    b.I32(30);
    b.Name("*face").I32(4).I32(1);
    b.Name("smile").F32(0).F32(1).F32(2).F32(4);
    b.Name("empty").I32(4).I32(0);
    // No node has this name. The mesh is kept when loading, and applying the animation has to pass
    // over it.
    b.Name("missing").I32(1).I32(1).Name("smile").F32(7);
    return b;
}

TEST_F(AnimMorphTest, MorphAnimationPicksAndBlendsFrames) {
    Bytes b = MorphAnimBytes();
    V3DMORPHANIM* anim = V3D_LoadMorphAnimBytes(b.data(), b.out.size());
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(V3D_GetMorphAnimFrameCount(anim), 4);
    EXPECT_EQ(V3D_GetMorphAnimFrameRate(anim), 30);
    EXPECT_EQ(anim->meshes->count, 2);  // "empty" carried no targets

    // The whole part of the frame picks the current key and the fraction blends to the next one.
    // At 2.5 with range end 2 the next key is 0: 2 x 0.5 + 0 x 0.5 = 1. The huge frame is held at
    // key 2.
    struct Case {
        const char* name;
        float frame;
        int rangeEnd;
        float smile;  // the weight expected on vertex 3's y
    } cases[] = {
        {"between keys", 1.5f, 10, 1.5f},
        {"at range end blends to frame 0", 2.5f, 2, 1.0f},
        {"past range end holds it", 3.25f, 1, 0.75f},  // current 1, next 0, t 0.25
        {"negative range end acts as 0", 0.5f, -5, 0.0f},
        {"negative frame", -3.0f, 10, 0.0f},
        {"NaN frame", std::numeric_limits<float>::quiet_NaN(), 10, 0.0f},
        {"infinite frame", std::numeric_limits<float>::infinity(), 10, 0.0f},
        {"huge frame", 1e30f, 2, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3D_ApplyMorphAnim(anim, model_, c.frame, c.rangeEnd);
        // Smile moves vertex 3 by exactly 1 in y, so its y is the weight itself; vertex 6 moves by
        // 3.
        EXPECT_FLOAT_EQ(Pos(3)[1], c.smile);
        EXPECT_FLOAT_EQ(Pos(6)[1], 3 * c.smile);
    }
    // No real buffer stands behind this pointer. It only marks the link as set, and applying a key
    // has to reset it to null.
    face_->parts[0].vertexBuffer = reinterpret_cast<V3DVERTEXBUFFER*>(face_);  // any non-null link
    // Keys are taken without blending and clamped to the stored ones: 9 gives key 3, -1 gives key
    // 0.
    for (auto [frame, weight] : std::vector<std::pair<int, float>>{{2, 2.0f}, {9, 4.0f}, {-1, 0.0f}}) {
        V3D_ApplyMorphAnimAtKey(anim, model_, frame);
        EXPECT_EQ(Pos(3)[1], weight) << frame;
    }
    EXPECT_EQ(face_->parts[0].vertexBuffer, nullptr);

    // The first mesh's weights go to the slot of the same-named target; the other slot is left alone.
    float weights[2] = {-7.0f, -7.0f};
    // The -7 marks show which slots are written. Frame 2.5 gives 2 x 0.5 + 1 x 0.5 = 1.5; going on
    // to key 3 would give 3 instead.
    V3D_SampleMorphWeights(2, anim, morph_, weights, 2.5f, 1);
    EXPECT_EQ(weights[0], -7.0f);
    EXPECT_FLOAT_EQ(weights[1], 1.5f);  // frame 2 blends to loop start 1
    V3D_FreeMorphAnim(anim);
}

TEST(AnimMorphFile, MalformedMorphAnimationsAreRefused) {
    struct Case {
        const char* name;
        // Held by value: the builder chains start from temporaries, which are gone once the array
        // is built.
        Bytes bytes;
    } cases[] = {
        {"empty file", Bytes()},
        {"rate only", Bytes().I32(24)},
        {"only a mesh without targets", Bytes().I32(24).Name("a").I32(3).I32(0)},
        {"negative frame count", Bytes().I32(24).Name("a").I32(-1).I32(1).Name("t")},
        {"negative target count", Bytes().I32(24).Name("a").I32(1).I32(-1)},
        {"target count past the end", Bytes().I32(24).Name("a").I32(1).I32(1000000).Name("t").F32(1)},
        {"frame count past the end", Bytes().I32(24).Name("a").I32(0x10000000).I32(1).Name("t")},
        {"cut inside the weights", Bytes().I32(24).Name("a").I32(2).I32(1).Name("t").F32(1)},
        {"cut inside a mesh header", Bytes().I32(24).Name("a").I32(2)},
    };
    for (Case& c : cases)
        EXPECT_EQ(V3D_LoadMorphAnimBytes(c.bytes.data(), c.bytes.out.size()), nullptr) << c.name;
    EXPECT_EQ(V3D_LoadMorphAnim("nothing.mrf", nullptr), nullptr);
}

// One vertex-animation track header.
Bytes& Track(Bytes& b, const std::string& name, int vertices, int frames, float scale = 1.0f) {
    // A negative frame count marks a quarter-rate track: -3 means three stored frames, each
    // standing for four of the caller's.
    return b.Name(name).I32(vertices).I32(frames).F32(scale).F32(scale).F32(scale);
}
Bytes& Packed(Bytes& b, int16_t x, int16_t y, int16_t z, uint8_t lon, uint8_t lat) {
    // The cast keeps the bit pattern of negative values, and splitting by shifts writes the low
    // byte first on any host.
    const uint16_t v[3] = {uint16_t(x), uint16_t(y), uint16_t(z)};
    for (uint16_t c : v)
        b.U8(uint8_t(c & 0xff)).U8(uint8_t(c >> 8));
    return b.U8(lon).U8(lat);
}

TEST(AnimVertexNormal, AngleIndicesGiveTheSphereDirection) {
    struct Case {
        int lon, lat;
    } cases[] = {{0, 255}, {77, 255}, {0, 0}, {128, 128}, {64, 200}, {255, 10}};
    for (const Case& c : cases) {
        // Latitude index 0 to 255 spans -90 to 90 degrees and longitude -180 to 180. With 255
        // steps no index hits the equator exactly, so (128, 128) lies just off +x.
        const double b = (c.lat / 255.0 - 0.5) * M_PI;
        const double l = (2.0 * c.lon / 255.0 - 1.0) * M_PI;
        float n[3];
        V3D_UnpackVertexNormal(c.lon, c.lat, n);
        EXPECT_NEAR(n[0], std::cos(l) * std::cos(b), 1e-6) << c.lon << "," << c.lat;
        EXPECT_NEAR(n[1], std::sin(l) * std::cos(b), 1e-6);
        EXPECT_NEAR(n[2], std::sin(b), 1e-6);
    }
    float up[3], down[3];
    V3D_UnpackVertexNormal(3, 255, up);
    V3D_UnpackVertexNormal(3, 0, down);
    EXPECT_NEAR(up[2], 1.0f, 1e-6);
    EXPECT_NEAR(down[2], -1.0f, 1e-6);
    // At the poles the cosine of the latitude is 0, so the longitude index has no effect and x and
    // y vanish.
    EXPECT_NEAR(std::hypot(up[0], up[1]), 0.0, 1e-6);
}

TEST_F(AnimMorphTest, VertexAnimationPlaysStoredAndBlendedFrames) {
    // "face": 3 stored frames at a quarter rate, 2 vertices, x = 10 x frame + vertex, scale 0.5; "rock" gets a
    // track of 20 vertices (more than its 8: cut); "ghost" has no node.
    Bytes b;
    Track(b, "face", 2, -3, 0.5f);
    // Stored x of vertex 0 is 0, 10, 20, which the scale turns into 0, 5, 10. Normals point down
    // in frame 0 and up in frames 1 and 2.
    for (int f = 0; f < 3; ++f)
        for (int v = 0; v < 2; ++v)
            Packed(b, int16_t(10 * f + v), 0, 4, 0, f == 0 ? 0 : 255);
    Track(b, "rock", 20, 1);
    for (int v = 0; v < 20; ++v)
        Packed(b, int16_t(100 + v), 0, 0, 0, 255);
    Track(b, "ghost", 1, 5);
    for (int v = 0; v < 5; ++v)
        Packed(b, 1, 1, 1, 1, 1);
    V3DVERTEXANIM* anim = V3D_LoadVertexAnimBytes(b.data(), b.out.size());
    ASSERT_NE(anim, nullptr);
    // 5 is the ghost track's count, so a track without a node still counts towards the length.
    EXPECT_EQ(V3D_GetVertexAnimFrameCount(anim), 5);
    EXPECT_EQ(anim->quarterRate, 1);

    // 7 / 4 rounds down to stored frame 1: vertex 0 gets 10 x 0.5 = 5 and vertex 1 gets 11 x 0.5 =
    // 5.5.
    V3D_ApplyVertexAnimAtKey(anim, model_, 7);  // the caller's frame 7 is stored frame 1
    EXPECT_EQ(Pos(0)[0], 5.0f);
    EXPECT_EQ(Pos(1)[0], 5.5f);
    EXPECT_EQ(Pos(1)[2], 2.0f);
    EXPECT_EQ(Pos(2)[0], 2.0f);  // beyond the track's vertices: untouched
    EXPECT_NEAR(face_->vertices[0].normal[2], 1.0f, 1e-6);
    // Only position and normal come from the track; texture coordinates keep their loaded values.
    EXPECT_EQ(face_->vertices[0].u, 0.0f);
    V3DNODE* rock = V3D_FindNode("rock", model_);
    EXPECT_EQ(rock->vertices[7].position[0], 107.0f);
    EXPECT_TRUE(rock->flags & NODE_VERTSCHANGED);

    // 1000 / 4 = 250 lies past stored frame 2, whose x is 20 x 0.5 = 10.
    V3D_ApplyVertexAnimAtKey(anim, model_, 1000);  // clamped to the last stored frame
    EXPECT_EQ(Pos(0)[0], 10.0f);

    // The frame is in the caller's count, but the loop start is a stored frame: 1 stands for x 5.
    struct Case {
        const char* name;
        float frame;
        int rangeEnd, loopStart;
        float x0;
    } cases[] = {
        {"between frames 0 and 1", 2.0f, 9, 0, 2.5f},            // stored 0.5
        {"last frame blends to loop start", 9.0f, 9, 1, 8.75f},  // stored 2.25: 10 x 0.75 + 5 x 0.25
        {"past range end", 7.0f, 0, 1, 3.75f},  // stored 1.75 > end 0: frame 0 towards loop start 1 by 0.75
        {"NaN frame", std::numeric_limits<float>::quiet_NaN(), 9, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3D_ApplyVertexAnim(c.rangeEnd, anim, model_, c.frame, c.loopStart);
        EXPECT_FLOAT_EQ(Pos(0)[0], c.x0);
        const float* n = face_->vertices[0].normal;
        // Halfway between frames 0 and 1 a plain average of the down and up normals would have a
        // length near 0, so the unit length rules out a bare blend.
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-3);
    }
    V3D_FreeVertexAnim(anim);
}

TEST(AnimMorphFile, MalformedVertexAnimationsAreRefused) {
    Bytes noNul;
    // All 32 name bytes are filled, leaving no terminator. Both counts are 0, so the name is the
    // only reason to refuse the track.
    noNul.Raw(std::string(32, 'a')).I32(0).I32(0).F32(1).F32(1).F32(1);
    Bytes minFrames;
    // The smallest 32-bit integer has no positive counterpart, so it cannot be negated into a
    // quarter-rate frame count.
    Track(minFrames, "a", 1, std::numeric_limits<int32_t>::min());
    Bytes negative;
    Track(negative, "a", -1, 1);
    Bytes oversized;
    // The product of the counts is 2 to the 60th, which is 0 when cut to 32 bits; a size check
    // done in 32 bits would let it through.
    Track(oversized, "a", 0x40000000, 0x40000000);
    Bytes cutFrames;
    Track(cutFrames, "a", 2, 1);
    // Two vertices for one frame need 16 bytes, and only one packed vertex of 8 follows.
    Packed(cutFrames, 1, 1, 1, 1, 1);
    Bytes cutHeader;
    cutHeader.Name("a").I32(1);
    for (Bytes* b : {&noNul, &minFrames, &negative, &oversized, &cutFrames, &cutHeader})
        EXPECT_EQ(V3D_LoadVertexAnimBytes(b->data(), b->out.size()), nullptr) << b->out.size();
    // Unlike a morph animation, an empty vertex animation is accepted: it has no tracks, and the
    // caller still has to free it.
    V3DVERTEXANIM* empty = V3D_LoadVertexAnimBytes(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->tracks->count, 0);
    V3D_FreeVertexAnim(empty);
}

}  // namespace
