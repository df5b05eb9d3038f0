// Clip files: the four forms, packed quaternions, note tables, malformed files, saving and reloading.
#include <gtest/gtest.h>

#include <cmath>

#include "core/alloc.h"
#include "models/anim/tests/anim_test_support.h"
#include "platform/os/temp_dir.h"

using atest::Bytes;

namespace {

using atest::kIdentityPacked;

// Lets the smart pointer release a clip through V3D_FreeAnimation, so a failed ASSERT that leaves
// a test early still frees it.
struct ClipDeleter {
    void operator()(V3DANIM* c) const { V3D_FreeAnimation(c); }
};
using ClipPtr = std::unique_ptr<V3DANIM, ClipDeleter>;

// The byte count comes from the builder's buffer, so shortening that buffer gives a cut file. A
// refused file yields an empty pointer, which the callers' ASSERT_TRUE(clip) catches before any
// field is read.
ClipPtr Load(const Bytes& b) {
    return ClipPtr(V3D_LoadAnimationBytes(b.data(), b.out.size()));
}

TEST(AnimQuaternion, StoredMidValuesWithWOmittedAreIdentity) {
    V3DQUATERNION q;
    V3D_UnpackQuaternion(kIdentityPacked, &q);
    EXPECT_FLOAT_EQ(q.x, 0);
    EXPECT_FLOAT_EQ(q.y, 0);
    EXPECT_FLOAT_EQ(q.z, 0);
    EXPECT_FLOAT_EQ(q.w, 1);
    const V3DQUATERNION identity{0, 0, 0, 1};
    EXPECT_EQ(V3D_PackQuaternion(&identity), kIdentityPacked);
}

// The low two bits of the packed word give the index of the component left out, 0 for x to 3 for
// w. The other three sit in ten-bit fields at bits 22, 12 and 2.
TEST(AnimQuaternion, PackingPicksLargestComponentAndRoundTrips) {
    struct Case {
        V3DQUATERNION q;
        uint32_t omitted;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {{1, 0, 0, 0}, 0},
        {{0, -1, 0, 0}, 1},  // negative largest: all four negated before storing
        {{0, 0, h, h}, 2},   // tie goes to the earlier component
        {{0.5f, 0.5f, 0.5f, 0.5f}, 0},
        {{0.1f, -0.2f, 0.3f, -0.927362f}, 3},
    };
    for (const Case& c : cases) {
        const uint32_t packed = V3D_PackQuaternion(&c.q);
        EXPECT_EQ(packed & 3, c.omitted);
        for (int shift : {22, 12, 2}) {
            const uint32_t v = (packed >> shift) & 1023;
            // Zero is never stored: the range 1 to 1023 has 512 as its exact middle, with 511
            // steps on either side.
            EXPECT_GE(v, 1u);
            EXPECT_LE(v, 1023u);
        }
        V3DQUATERNION back;
        V3D_UnpackQuaternion(packed, &back);
        // Same rotation: q and -q are equal, so compare |dot| with 1.
        const float dot = back.x * c.q.x + back.y * c.q.y + back.z * c.q.z + back.w * c.q.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 2e-5f);
    }
}

TEST(AnimQuaternion, RemainderBelowZeroIsClampedNotNaN) {
    V3DQUATERNION q;
    // Index 3 leaves out w, and the three stored fields are at their maximum. Their squares add up
    // to more than 1, so the remainder for w is negative and its plain square root would be NaN.
    V3D_UnpackQuaternion(3u | (1023u << 22) | (1023u << 12) | (1023u << 2), &q);
    EXPECT_EQ(q.w, 0.0f);
    EXPECT_FALSE(std::isnan(q.w));
}

// The four forms, told apart by the first four bytes.
TEST(AnimClipFile, FormsByFirstFourBytes) {
    {  // packed, rate 30 from the header
        ClipPtr clip = Load(atest::PackedClip("a", 3, 1.0f, 30));
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->frameRate, 30);
        V3DANIMTRACK* t = atest::Track(clip.get(), "a");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->keyCount, 3);
        // PackedClip moves each key along x by its third argument, so key 2 stands at 2 x 1.0.
        EXPECT_FLOAT_EQ(t->keys[2].position[0], 2.0f);
    }
    {  // matrix form: a flags byte, 64-byte keys
        Bytes b;
        b.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF).I32(15).Name("a").I32(2).U8(3);
        // Track flags 3 include bit 1, so a visibility byte precedes each matrix. It ends up in
        // bit 1 of the key's flags: 0 for the first key, 1 for the second.
        b.U8(0).Translation(1, 2, 3).U8(1).Translation(4, 5, 6);
        ClipPtr clip = Load(b);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->frameRate, 15);
        V3DANIMTRACK* t = atest::Track(clip.get(), "a");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->flags & 3, 3);
        EXPECT_EQ(t->keys[1].flags & 1, 1);
        EXPECT_FLOAT_EQ(t->keys[1].position[2], 6.0f);
        EXPECT_FLOAT_EQ(t->keys[0].rotation.w, 1.0f);
    }
    {  // rate form: 1E 00 00 00 is 30 frames per second, no flags byte; visibility bytes are ignored
        Bytes b;
        b.U8(0x1E).U8(0).U8(0).U8(0).Name("a").I32(2);
        b.U8(1).Translation(1, 0, 0).U8(1).Translation(2, 0, 0);
        ClipPtr clip = Load(b);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->frameRate, 30);
        V3DANIMTRACK* t = atest::Track(clip.get(), "a");
        ASSERT_TRUE(t);
        // Both keys carry a leading byte of 1, yet the track must not claim visibility data.
        EXPECT_EQ(t->flags & 1, 0);
        EXPECT_FLOAT_EQ(t->keys[1].position[0], 2.0f);
    }
    {  // FF FF 00 00 is legacy: no header, the track name starts at byte 0, 48-byte keys, rate 24
        Bytes b;
        // The name's two FF bytes match the start of the packed and matrix headers, so the form
        // can't be decided on fewer than all four bytes. The last argument of Translation limits
        // the matrix to three rows of four floats, 48 bytes.
        b.Name("\xFF\xFF").I32(1).U8(0).Translation(7, 8, 9, 3);
        ClipPtr clip = Load(b);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->frameRate, 24);
        V3DANIMTRACK* t = atest::Track(clip.get(), "\xFF\xFF");
        ASSERT_TRUE(t);
        EXPECT_FLOAT_EQ(t->keys[0].position[1], 8.0f);
    }
}

TEST(AnimClipFile, PackedKeysWithoutOwnPositionKeepTheLastOne) {
    Bytes b;
    // Flags 2 lack bit 4, so the position is written once, ahead of the three rotations, and every
    // key must end up with (5, 6, 7).
    b.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(24).Name("a").I32(3).U8(2);
    b.F32(5).F32(6).F32(7).I32(int32_t(kIdentityPacked)).I32(int32_t(kIdentityPacked)).I32(int32_t(kIdentityPacked));
    ClipPtr clip = Load(b);
    ASSERT_TRUE(clip);
    V3DANIMTRACK* t = atest::Track(clip.get(), "a");
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->keys[2].position[0], 5.0f);
    EXPECT_FLOAT_EQ(t->keys[2].position[2], 7.0f);
    // No key moves or turns: no difference bits.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(t->keys[k].flags & 6, 0);
}

TEST(AnimClipFile, DifferenceBitsAndBip01) {
    Bytes b = atest::PackedClip("a", 3, 1.0f);
    b.Name("bip01").I32(2).U8(2 | 4);
    // With bit 4 set, each key has its own position before its rotation. Both positions are equal,
    // so a difference between keys can't be what sets bit 4 in the loaded flags.
    for (int k = 0; k < 2; ++k)
        b.F32(1).F32(1).F32(1).I32(int32_t(kIdentityPacked));
    ClipPtr clip = Load(b);
    ASSERT_TRUE(clip);
    V3DANIMTRACK* a = atest::Track(clip.get(), "a");
    // In the key flags, 4 marks a change of position and 2 a change of rotation. Key 0 goes from x
    // 0 to 1 without turning, so only 4 is set.
    EXPECT_EQ(a->keys[0].flags & 6, 4);  // moves to key 1
    EXPECT_EQ(a->keys[2].flags & 6, 4);  // the last key compares with key 0
    V3DANIMTRACK* root = atest::Track(clip.get(), "bip01");
    EXPECT_EQ(root->keys[0].flags & 4, 4);  // "bip01" always interpolates its position
}

TEST(AnimClipFile, NotesRaiseFrameCountAndLookUpInTableOrder) {
    Bytes b = atest::PackedClip("a", 10, 1.0f);
    b.Notes({{3, "first"}, {3, "second"}, {25, "end"}});
    ClipPtr clip = Load(b);
    ASSERT_TRUE(clip);
    // The ten keys alone would give 10 frames. The last note, at frame 25, raises the count to
    // exactly 25.
    EXPECT_EQ(V3D_GetAnimFrameCount(clip.get()), 25);
    EXPECT_EQ(V3D_GetAnimNoteCount(clip.get()), 3);
    EXPECT_STREQ(V3D_FindAnimNote(clip.get(), 3), "first");
    EXPECT_EQ(V3D_FindAnimNote(clip.get(), 4), nullptr);
    int frame = 0;
    EXPECT_STREQ(V3D_GetAnimNote(2, &frame, clip.get()), "end");
    EXPECT_EQ(frame, 25);
    // Three notes have indices 0 to 2. Index 3 returns null and also overwrites the frame with -1,
    // so the 25 from the call before doesn't linger.
    EXPECT_EQ(V3D_GetAnimNote(3, &frame, clip.get()), nullptr);
    EXPECT_EQ(frame, -1);
}

TEST(AnimClipFile, ZeroNoteCountLeavesNoNotes) {
    Bytes b = atest::PackedClip("a", 4, 1.0f);
    // A note section starts with four bytes, followed by the note count.
    b.U8(1).U8(2).U8(3).U8(4).I32(0);
    ClipPtr clip = Load(b);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->notes, nullptr);
    EXPECT_EQ(clip->frameCount, 4);
}

// Files that must not load.
TEST(AnimClipFile, MalformedFilesAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", Bytes{}});
    cases.push_back({"header only", Bytes{}.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(30)});
    cases.push_back({"negative key count", Bytes{}.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(30).Name("a").I32(-1)});
    cases.push_back({"only empty tracks", Bytes{}.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(30).Name("a").I32(0)});
    // 0x10000000 keys at 16 bytes each make 2 to the 32nd, which wraps to 0 in 32 bits. A size
    // check in that width would let the count through.
    cases.push_back({"count beyond the bytes",
                     Bytes{}.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(30).Name("a").I32(0x10000000).U8(2)});
    {
        Bytes cut = atest::PackedClip("a", 3, 1.0f);
        cut.out.resize(cut.out.size() - 2);
        cases.push_back({"cut inside a key", cut});
    }
    {
        Bytes cut = atest::PackedClip("a", 3, 1.0f);
        // Raw adds no terminator, so the file ends while a further track name is still being read.
        cut.Raw("partial");
        cases.push_back({"cut inside a name", cut});
    }
    {
        Bytes b = atest::PackedClip("a", 3, 1.0f);
        // After the four bytes and a count of 1 comes one note entry, whose second number is the
        // text offset. Offset 100 lies far outside the 4-byte text area.
        b.U8(1).U8(2).U8(3).U8(4).I32(1).I32(0).I32(100).I32(4).Raw("abc").U8(0);
        cases.push_back({"note offset outside the text area", b});
    }
    {
        Bytes b = atest::PackedClip("a", 3, 1.0f);
        // The text size of 3 covers "abc" exactly, so a C string taken from this area would run
        // past its end.
        b.U8(1).U8(2).U8(3).U8(4).I32(1).I32(0).I32(0).I32(3).Raw("abc");
        cases.push_back({"note text without a NUL", b});
    }
    {
        Bytes b = atest::PackedClip("a", 3, 1.0f);
        b.U8(1).U8(2).U8(3).U8(4).I32(1).I32(0).I32(0).I32(50).Raw("abc").U8(0);
        cases.push_back({"text size beyond the file", b});
    }
    {
        Bytes b = atest::PackedClip("a", 3, 1.0f);
        b.U8(1).U8(2).U8(3).U8(4).I32(-2);
        cases.push_back({"negative note count", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(V3D_LoadAnimationBytes(c.bytes.data(), c.bytes.out.size()), nullptr);
    }
}

TEST(AnimClipFile, SaveAndReloadKeepsKeysAndNotes) {
    Bytes b;
    b.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF).I32(30).Name("arm").I32(3).U8(3);
    // Key 1 turns 90 degrees about z.
    const float turn[16] = {0, -1, 0, 4, 1, 0, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1};
    // The matrix is stored by rows with the translation in the fourth column, so key 1 sits at (4,
    // 5, 6).
    b.U8(0).Translation(1, 2, 3).U8(1);
    for (float v : turn)
        b.F32(v);
    b.U8(0).Translation(1, 2, 3);
    // Flags 2 have no visibility bit, so the matrices follow one another without a byte in
    // between.
    b.Name("still").I32(4).U8(2);
    for (int k = 0; k < 4; ++k)
        b.Translation(9, 9, 9);
    b.Notes({{1, "*step"}, {2, "*sound(x)"}});
    ClipPtr clip = Load(b);
    ASSERT_TRUE(clip);
    os::TempDir dir("anim");
    const std::string path = dir / "saved.v3b";
    ASSERT_EQ(V3D_SaveAnimation(clip.get(), path.c_str()), 1);
    // Saving reports failure as 0, both for a directory that doesn't exist and for a null clip.
    EXPECT_EQ(V3D_SaveAnimation(clip.get(), (dir / "missing/dir/x.v3b").c_str()), 0);
    EXPECT_EQ(V3D_SaveAnimation(nullptr, path.c_str()), 0);

    ClipPtr back(V3D_LoadAnimation(path.c_str(), nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frameRate, 30);
    V3DANIMTRACK* arm = atest::Track(back.get(), "arm");
    ASSERT_TRUE(arm);
    ASSERT_EQ(arm->keyCount, 3);
    // The source track had flags 3. Bit 4 is added because "arm" moves, so its position has to be
    // kept for each key.
    EXPECT_EQ(arm->flags & 7, 7);
    EXPECT_EQ(arm->keys[1].flags & 1, 1);
    EXPECT_FLOAT_EQ(arm->keys[1].position[1], 5.0f);
    // 90 degrees about z: (0, 0, sin 45, cos 45) up to sign.
    EXPECT_NEAR(std::fabs(arm->keys[1].rotation.z), std::sqrt(0.5f), 2e-3f);
    EXPECT_NEAR(std::fabs(arm->keys[1].rotation.w), std::sqrt(0.5f), 2e-3f);
    V3DANIMTRACK* still = atest::Track(back.get(), "still");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->keyCount, 1);  // a track that never changes keeps one key
    EXPECT_FLOAT_EQ(still->keys[0].position[0], 9.0f);
    // "still" shrank from four keys to one, so the longest track is now "arm" with 3. The last
    // note, at frame 2, doesn't raise that.
    EXPECT_EQ(back->frameCount, 3);
    ASSERT_EQ(V3D_GetAnimNoteCount(back.get()), 2);
    EXPECT_STREQ(V3D_FindAnimNote(back.get(), 2), "*sound(x)");
}

TEST(AnimTrackSet, ReadsRecordsAndRefusesCutOnes) {
    Bytes b;
    // A record holds the name, the track flags and the key count. Each key is then 32 bytes: its
    // flags, three position floats and four rotation floats.
    b.Name("a").I32(3).I32(2);
    for (int k = 0; k < 2; ++k)
        b.I32(k).F32(float(k)).F32(0).F32(0).F32(0).F32(0).F32(0).F32(1);
    // A track without keys is valid here and still counts towards the set's two tracks.
    b.Name("b").I32(0).I32(0);
    V3DTRACKSET* set = V3D_LoadTrackSetBytes(b.data(), b.out.size());
    ASSERT_TRUE(set);
    EXPECT_EQ(V3D_GetTrackSetCount(set), 2);
    V3DANIMTRACK* a = V3D_FindTrackSetTrack(set, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(V3D_GetTrackKeyCount(a), 2);
    EXPECT_EQ(V3D_GetTrackFlags(a), 3);
    EXPECT_EQ(a->keys[1].flags, 1);
    EXPECT_FLOAT_EQ(a->keys[1].position[0], 1.0f);
    EXPECT_EQ(V3D_GetTrackSetTrackAt(set, 2), nullptr);
    V3D_FreeTrackSet(set);

    // The missing byte belongs to the key count of "b". The whole set is refused, even though "a"
    // is complete.
    b.out.resize(b.out.size() - 1);
    EXPECT_EQ(V3D_LoadTrackSetBytes(b.data(), b.out.size()), nullptr);
    Bytes huge;
    // The record claims 1000 keys, but no key bytes follow.
    huge.Name("a").I32(3).I32(1000);
    EXPECT_EQ(V3D_LoadTrackSetBytes(huge.data(), huge.out.size()), nullptr);
}

}  // namespace
