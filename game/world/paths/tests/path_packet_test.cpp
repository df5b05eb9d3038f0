// The path block of messages: its layout and size, the round trip with the rebuilt curve, the crossing's length
// order, and blocks cut short or announcing more than they hold.
#include <cstring>

#include "game/world/paths/tests/path_test_support.h"
#include "platform/os/byte_order.h"

namespace {

using ptest::DVec3;

class PathPacketTest : public ptest::PathTest {
protected:
    // BlockBytes drops the message header, so the offsets in these tests count from the first byte
    // of the path block.
    std::vector<uint8_t> Block(PPath& path) {
        PacketBuffer out(8192);
        out.BeginMessage(7);
        PPath::WritePacket(out, path);
        return ptest::BlockBytes(out);
    }
    std::vector<uint8_t> Read(const std::vector<uint8_t>& block, PPath& into) {
        PacketBuffer in(8192);
        ptest::OpenAsMessage(in, block);
        // 1 is expected even for the cut blocks of the last test, so this result does not tell a
        // short block from a full one; the tests look at the path itself and at left_.
        EXPECT_EQ(PPath::ReadPacket(in, into, false), 1);
        left_ = in.BytesLeft();
        return block;
    }
    int left_ = -1;
};

TEST_F(PathPacketTest, TwoPointBlockHasItsSizeAndRebuildsTheCurve) {
    auto path = ptest::MakePath({{DVec3(0, 0, 0), 30, 0.5}, {DVec3(800, 600, 20), 60, 0.5}}, 31);
    path->SetName("ab");
    path->GetPointPtr(1)->Flags = 0x202;
    path->Rate = 5;
    // The block comes to 215 bytes. Its name length counts the terminator, unlike the file record,
    // where the length covers the characters alone.
    const std::vector<uint8_t> block = Block(*path);
    // 100 + n' + 4 + 2 x 52 + 4 bytes; the name field is n' = 3: a, b and its terminator.
    ASSERT_EQ(block.size(), 100u + 3 + 4 + 104 + 4);
    EXPECT_EQ(os::LoadLE32(block.data()), 31u);
    EXPECT_EQ(os::LoadLE32(block.data() + 8), 5u);
    EXPECT_EQ(os::LoadLEDouble(block.data() + 88), path->Radius);
    EXPECT_EQ(os::LoadLE32(block.data() + 96), 3u);
    EXPECT_EQ(std::memcmp(block.data() + 100, "ab", 3), 0);
    EXPECT_EQ(os::LoadLE32(block.data() + 103), 2u);
    // The first point is at 100 + 3 + 4 = 107. Position fills the last 24 of a point's 52 bytes,
    // from +28, so the second point's x is at 107 + 52 + 28 = 187.
    EXPECT_EQ(os::LoadLEDouble(block.data() + 107), 0.5) << "a point starts with its tension";
    EXPECT_EQ(os::LoadLEDouble(block.data() + 107 + 52 + 28), 800) << "and ends with its position";

    PPath back;
    Read(block, back);
    EXPECT_EQ(left_, 0);
    EXPECT_EQ(back.ID, 31u);
    EXPECT_STREQ(back.Name, "ab");
    EXPECT_EQ(back.UL, path->UL);
    // Rebuilt as a spline: the two points got their midpoint, IDs -1, and the built values.
    ASSERT_EQ(back.GetNumPoints(), 3);
    EXPECT_NE(back.Spline, nullptr);
    EXPECT_EQ(back.GetPointPtr(0)->ID, -1);
    EXPECT_EQ(back.GetPointPtr(2)->Position, DVec3(800, 600, 20));
    EXPECT_EQ(back.GetPointPtr(2)->Flags, 0x202u);
    EXPECT_EQ(back.GetPointPtr(2)->Radius, 60);
    // The distance is the root of 800² + 600² + 20², about 1000.2, and 800 / 1000.2 gives the 0.8
    // of the tangent below.
    EXPECT_NEAR(back.TotalLength, 1000, 5) << "along a straight line of 1000";
    EXPECT_NEAR(back.GetPointPtr(0)->Tangent[0], 0.8, 1e-2);
    EXPECT_EQ(back.GetPointPtr(2)->Time, 2.0f);
}

TEST_F(PathPacketTest, CrossingsCarryHisLengthFirstAndNamesOf260AreNone) {
    auto path = ptest::MakePath({{DVec3(0, 0, 0)}, {DVec3(100, 0, 0)}});
    path->SetName(std::string(260, 'n').c_str());
    path->AddPathIntersect(8, 2, 0x10, 25.5, 75.25, 0, 3, false);
    const std::vector<uint8_t> block = Block(*path);
    EXPECT_EQ(os::LoadLE32(block.data() + 92), 0u);
    // 252 bytes leave no room for name characters, so the name is left out whole and not
    // shortened.
    ASSERT_EQ(block.size(), 100u + 4 + 104 + 4 + 36);
    // The crossing starts at offset 212. The file record stores MyLen first and the message HisLen
    // first, and only this look at the raw bytes pins that down: a round trip would pass with
    // either order.
    const uint8_t* crossing = block.data() + 100 + 4 + 104 + 4;
    EXPECT_EQ(os::LoadLEDouble(crossing + 20), 75.25) << "HisLen first";
    EXPECT_EQ(os::LoadLEDouble(crossing + 28), 25.5);
    PPath back;
    Read(block, back);
    EXPECT_EQ(back.Name, nullptr);
    PathIntersect r;
    ASSERT_TRUE(back.GetPathIntersect(0, &r));
    EXPECT_EQ(r.MyLen, 25.5);
    EXPECT_EQ(r.HisLen, 75.25);
    EXPECT_EQ(r.MyPoint, 0);
    EXPECT_EQ(r.HisPoint, 3);
    EXPECT_EQ(r.Index, 2);
}

TEST_F(PathPacketTest, CountsAreBoundedByTheBytesLeft) {
    auto path = ptest::MakePath({{DVec3(0, 0, 0)}, {DVec3(100, 0, 0)}});
    const std::vector<uint8_t> block = Block(*path);
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        int points;
    };
    // The path has no name, so the point count sits at offset 100 and the points start at 104.
    std::vector<uint8_t> cut(block.begin(), block.begin() + 100 + 4);  // the header, no name, P = 2
    // Behind the count lie 108 bytes: two whole points of 52 and the 4 bytes of the crossing
    // count. The announced four billion therefore has to end at 2.
    std::vector<uint8_t> huge = block;
    os::StoreLE32(huge.data() + 100, 0xFFFFFFFFu);  // P announces four billion points
    // 52 + 26 = 78 bytes hold one whole point; the half point is dropped and not filled in with
    // defaults.
    std::vector<uint8_t> oneAndHalf(block.begin(), block.begin() + 100 + 4 + 52 + 26);
    std::vector<uint8_t> longName(block.begin(), block.begin() + 100);
    os::StoreLE32(longName.data() + 92, 5000);  // a name field beyond the message
    const Row rows[] = {
        {"cut after the point count", cut, 0},
        {"a count of four billion", huge, 2},
        {"cut inside the second point", oneAndHalf, 1},
        {"a name beyond the message", longName, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PPath back;
        Read(row.bytes, back);
        EXPECT_EQ(back.GetNumPoints(), row.points);
        EXPECT_EQ(back.Name, nullptr);
    }
}

}  // namespace
