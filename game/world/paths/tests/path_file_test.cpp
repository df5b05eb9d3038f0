// Pathing Data records: the version 3 layout and its round trip, older records built by hand, refused records, and
// the log dump of a path.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/file_layer.h"
#include "game/world/paths/tests/path_test_support.h"
#include "platform/os/byte_order.h"

namespace {

using ptest::DVec3;

// Little-endian record bytes built field by field.
class Bytes {
public:
    // The Store helpers fix the byte order, so a record built here has the same bytes on any host.
    // Returning *this lets a record be written as one chain in field order.
    Bytes& U32(uint32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, v);
        text_.append(reinterpret_cast<char*>(b), 4);
        return *this;
    }
    Bytes& F32(float v) {
        uint8_t b[4];
        os::StoreLEFloat(b, v);
        text_.append(reinterpret_cast<char*>(b), 4);
        return *this;
    }
    Bytes& F64(double v) {
        uint8_t b[8];
        os::StoreLEDouble(b, v);
        text_.append(reinterpret_cast<char*>(b), 8);
        return *this;
    }
    Bytes& V3(double x, double y, double z) { return F64(x).F64(y).F64(z); }
    // Appends the characters alone, without length or terminator; the caller writes the count
    // first, as in U32(3).Text("old").
    Bytes& Text(const std::string& s) {
        text_ += s;
        return *this;
    }
    const std::string& str() const { return text_; }

private:
    // Records contain zero bytes, so their length comes from size() and not from a terminator.
    std::string text_;
};

// An older record (versions 1 and 2): header, name, points of 64 bytes, flags, rate, crossings of 28 bytes.
Bytes OldRecord(bool versioned, uint32_t version, double radius = 25) {
    Bytes b;
    // Without this word each later field sits 4 bytes earlier, and the reader has to be told so
    // through its own versioned argument.
    if (versioned)
        b.U32(version);
    // With the version word these fields take 4 + 72 + 8 + 4 + 4 + 4 + 3 = 99 bytes, so the point
    // count below is at offset 99. The test of refused records computes the same sum to patch that
    // count, so a change of name or fields here has to be made there too.
    b.V3(-10, -20, -30).V3(10, 20, 30).V3(0, 0, 0).F64(40).U32(5).U32(6).U32(3).Text("old");
    b.U32(2);
    // 24 + 8 + 8 + 4 + 4 + 8 + 4 + 4 = 64 bytes. The three floats are not checked after reading;
    // position, length, radius, tension and flags are.
    b.V3(1, 2, 3).F64(100).F64(radius).F32(0.5f).F32(0.5f).F64(0.25).F32(1.5f).U32(0x100);
    b.V3(4, 5, 6).F64(0).F64(30).F32(0).F32(0).F64(1.0).F32(2.5f).U32(0);
    b.U32(0x14).U32(9).U32(1);
    // 4 + 4 + 4 + 8 + 8 = 28 bytes. The tests cut or replace the crossing by counting back from
    // the end, so nothing may follow it. The whole versioned record is 99 + 4 + 128 + 12 + 28 =
    // 271 bytes.
    b.U32(77).U32(8).U32(0x10).F64(12.5).F64(99.5);
    return b;
}

class PathFileTest : public ptest::PathTest {
protected:
    VFFILE* Open(const std::string& name, const char* mode) { return VF_Open(nullptr, (dir_ / name).c_str(), mode); }
    // Reads the record from a file holding the bytes.
    bool ReadBytes(const std::string& bytes, PPath& path, bool versioned) {
        dir_.Write("in.pth", bytes);
        VFFILE* in = Open("in.pth", "rb");
        // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that
        // returns a value. The result of Serialize is handed back unchecked, since some tests
        // expect false.
        EXPECT_NE(in, nullptr);
        const bool ok = path.Serialize(in, true, versioned);
        VF_Close(in);
        return ok;
    }
    std::string Written(PPath& path) {
        VFFILE* out = Open("out.pth", "wb");
        EXPECT_NE(out, nullptr);
        EXPECT_TRUE(path.Serialize(out, false, true));
        // Closed before the file is read back, so the bytes do not depend on what the file layer
        // may still buffer.
        VF_Close(out);
        return dir_.Read("out.pth");
    }

    os::TempDir dir_{"zx_pathfile"};
};

TEST_F(PathFileTest, VersionThreeRoundTripKeepsEverythingButTheBuiltValues) {
    auto path =
        ptest::MakePath({{DVec3(0, 0, 0), 30, 0.5}, {DVec3(300, 400, 10), 40, 0.5}, {DVec3(900, 0, 0), 50, 1}}, 12);
    path->Index = 3;
    path->Rate = 4;
    path->SetName("east road");
    path->GetPointPtr(1)->Flags = 0x300;
    // Built before writing, so that the source points hold values such as Time and Tangent; the
    // checks below then show that a read brings these back as 0.
    ASSERT_EQ(path->Build(false), 1);
    // Both lengths are exact in binary, so the comparisons below can demand equality.
    path->AddPathIntersect(40, 1, 0x10, 123.25, 456.5, 1, 2, false);
    path->AddPathIntersect(41, -1, 0, 700, 5, 2, 0, false);

    // With n = 9, P = 3 and I = 2 the size is 112 + 9 + 228 + 72 = 421 bytes.
    const std::string bytes = Written(*path);
    // 112 + n + 76 P + 36 I bytes: version 3 first, n at 92, P at 96 + n, then the points' own version words.
    ASSERT_EQ(bytes.size(), 112u + 9 + 76 * 3 + 36 * 2);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(os::LoadLE32(b), 3u);
    EXPECT_EQ(os::LoadLE32(b + 84), 12u);
    EXPECT_EQ(os::LoadLE32(b + 92), 9u);
    EXPECT_EQ(bytes.substr(96, 9), "east road");
    // The point count follows the nine name bytes: 96 + 9 = 105. The first point therefore begins
    // at 109.
    EXPECT_EQ(os::LoadLE32(b + 105), 3u);
    EXPECT_EQ(os::LoadLE32(b + 109), 3u) << "point version";
    EXPECT_EQ(os::LoadLE32(b + 113), 3u) << "node version";
    // The first crossing: MyLen then HisLen.
    const uint8_t* crossing = b + 112 + 9 + 76 * 3;
    EXPECT_EQ(os::LoadLE32(crossing), 40u);
    EXPECT_EQ(os::LoadLEDouble(crossing + 20), 123.25);
    EXPECT_EQ(os::LoadLEDouble(crossing + 28), 456.5);

    PPath back;
    ASSERT_TRUE(ReadBytes(bytes, back, true));
    EXPECT_EQ(back.ID, 12u);
    EXPECT_EQ(back.Index, 3);
    EXPECT_EQ(back.Rate, 4);
    EXPECT_EQ(back.Flags, path->Flags);
    EXPECT_EQ(back.UL, path->UL);
    EXPECT_EQ(back.LR, path->LR);
    EXPECT_EQ(back.Center, path->Center);
    EXPECT_EQ(back.Radius, path->Radius);
    EXPECT_STREQ(back.Name, "east road");
    ASSERT_EQ(back.GetNumPoints(), 3);
    for (int i = 0; i < 3; ++i) {
        // Compared with the source points and not with the literals above, because Build has run
        // on them since and can change the values they were given.
        const PPoint& a = *path->GetPointPtr(i);
        const PPoint& r = *back.GetPointPtr(i);
        EXPECT_EQ(r.Position, a.Position);
        EXPECT_EQ(r.Length, a.Length);
        EXPECT_EQ(r.Radius, a.Radius);
        EXPECT_EQ(r.Tension, a.Tension);
        EXPECT_EQ(r.Flags, a.Flags);
        EXPECT_EQ(r.ID, i);
        EXPECT_EQ(r.Time, 0.0f) << "until rebuilt";
        EXPECT_EQ(r.Tangent[0], 0.0f);
    }
    PathIntersect r;
    ASSERT_TRUE(back.GetPathIntersect(0, &r));
    EXPECT_EQ(r.PathID, 40u);
    EXPECT_EQ(r.Index, 1);
    EXPECT_EQ(r.MyPoint, 1);
    EXPECT_EQ(r.HisPoint, 2);
    EXPECT_EQ(r.Flags, 0x10u);
    EXPECT_EQ(r.MyLen, 123.25);
    EXPECT_EQ(r.HisLen, 456.5);
    ASSERT_TRUE(back.GetPathIntersect(1, &r));
    EXPECT_EQ(r.PathID, 41u);
    EXPECT_FALSE(back.GetPathIntersect(2, &r));
}

TEST_F(PathFileTest, OlderRecordsReadWithoutPointVersionsOrCrossingIndices) {
    struct Row {
        const char* name;
        bool versioned;
        uint32_t version;
    };
    // The version in the unversioned row is never written; the same flag goes to ReadBytes, so the
    // reader does not look for the word either.
    for (const Row& row : {Row{"unversioned", false, 1}, Row{"version 1", true, 1}, Row{"version 2", true, 2}}) {
        SCOPED_TRACE(row.name);
        PPath path;
        ASSERT_TRUE(ReadBytes(OldRecord(row.versioned, row.version).str(), path, row.versioned));
        EXPECT_EQ(path.ID, 5u);
        EXPECT_EQ(path.Index, 6);
        EXPECT_STREQ(path.Name, "old");
        EXPECT_EQ(path.Radius, 40);
        ASSERT_EQ(path.GetNumPoints(), 2);
        const PPoint& p = *path.GetPointPtr(0);
        EXPECT_EQ(p.Position, DVec3(1, 2, 3));
        EXPECT_EQ(p.Length, 100);
        EXPECT_EQ(p.Radius, 25);
        EXPECT_EQ(p.Tension, 0.25);
        EXPECT_EQ(p.Flags, 0x100u);
        EXPECT_EQ(p.ID, -1) << "old points carry no ID";
        EXPECT_EQ(path.Flags, 0x14u) << "read flags replace the additions'";
        EXPECT_EQ(path.Rate, 9);
        PathIntersect r;
        ASSERT_TRUE(path.GetPathIntersect(0, &r));
        EXPECT_EQ(r.PathID, 77u);
        EXPECT_EQ(r.Index, 8);
        EXPECT_EQ(r.Flags, 0x10u);
        // A 28-byte crossing has no room for the two point indices. They read as -1, because 0
        // would name the first point.
        EXPECT_EQ(r.MyPoint, -1);
        EXPECT_EQ(r.HisPoint, -1);
        EXPECT_EQ(r.MyLen, 12.5);
        EXPECT_EQ(r.HisLen, 99.5);
    }
}

TEST_F(PathFileTest, OverlongNamesAreWrittenAsNoneAndDuplicateCrossingsReadOnce) {
    PPath path;
    path.SetName(std::string(300, 'x').c_str());
    // SetName kept 259 characters; a name above 260 can only come from a direct assignment.
    std::free(path.Name);
    // strdup allocates with malloc, matching the std::free above, so the new name can be released
    // the same way as the old one.
    path.Name = strdup(std::string(300, 'x').c_str());
    path.AddPathIntersect(3, 0, 0, 10, 20, 0, 0, false);
    // Lengths need not be equal to count as the same crossing: 10.4 and 20.4 are each 0.4 away
    // from the first one's.
    path.AddPathIntersect(3, 0, 0, 10.4, 20.4, 0, 0, false);  // refused: the same crossing
    const std::string bytes = Written(path);
    // The length is 0 and not a shortened 300: an overlong name is dropped whole, and the reader
    // then leaves Name null.
    EXPECT_EQ(os::LoadLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 92), 0u);
    PPath back;
    ASSERT_TRUE(ReadBytes(bytes, back, true));
    EXPECT_EQ(back.Name, nullptr);

    // The same crossing twice in a file keeps the first.
    Bytes twice = OldRecord(true, 2);
    // Cuts the last 28 + 4 = 32 bytes, the crossing and its count, and writes a count of 2 in
    // their place. substr makes a copy first, so twice can be both source and target.
    twice = Bytes().Text(twice.str().substr(0, twice.str().size() - 28 - 4)).U32(2);
    // 12.7 is only 0.2 away from 12.5 and all else is equal. The repeated crossing is left out
    // without failing the read.
    for (double my : {12.5, 12.7})
        twice.U32(77).U32(8).U32(0).F64(my).F64(99.5);
    PPath dup;
    ASSERT_TRUE(ReadBytes(twice.str(), dup, true));
    PathIntersect r;
    EXPECT_TRUE(dup.GetPathIntersect(0, &r));
    EXPECT_EQ(r.MyLen, 12.5);
    EXPECT_FALSE(dup.GetPathIntersect(1, &r));
}

TEST_F(PathFileTest, RecordsWithImpossibleCountsOrValuesAreRefused) {
    const std::string good = OldRecord(true, 2).str();
    const size_t pointCount = 4 + 24 * 3 + 8 + 4 + 4 + 4 + 3;  // offset of P
    // Overwrites only the count in a copy of the good record, so a refusal can come from nothing
    // else.
    auto withCount = [&](uint32_t count) {
        std::string s = good;
        uint8_t b[4];
        os::StoreLE32(b, count);
        s.replace(pointCount, 4, reinterpret_cast<char*>(b), 4);
        return s;
    };
    struct Row {
        const char* name;
        std::string bytes;
    };
    // Three points need 192 bytes from offset 103, but only 271 - 103 = 168 are there, so the
    // third runs out after 40. The name row ends right after its length of 4000, and the cut row
    // leaves 25 of the crossing's 28 bytes.
    const Row rows[] = {
        {"a billion points in a short file", withCount(1000000000u)},
        {"three points where two are", withCount(3)},
        {"a radius that is not a number", OldRecord(true, 2, std::numeric_limits<double>::quiet_NaN()).str()},
        {"an infinite radius", OldRecord(true, 2, std::numeric_limits<double>::infinity()).str()},
        {"a name longer than the file",
         Bytes().U32(2).V3(0, 0, 0).V3(0, 0, 0).V3(0, 0, 0).F64(0).U32(1).U32(1).U32(4000).str()},
        {"cut inside the crossings", good.substr(0, good.size() - 3)},
        {"no version word", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One capture per row, so the expected message has to come from this row's read and not
        // from an earlier one.
        ptest::LogCapture log;
        PPath path;
        EXPECT_FALSE(ReadBytes(row.bytes, path, true));
        EXPECT_NE(log.Text().find("PPath:Serialize(): Failed to Read Pathing Data File!\n"), std::string::npos);
        // A refused path may keep points read before the failure, so the count is bounded and not
        // expected to be 0.
        EXPECT_LE(path.GetNumPoints(), 2);
    }
    PPath path;
    EXPECT_FALSE(path.Serialize(nullptr, true, true));
}

TEST_F(PathFileTest, DumpWritesEveryLine) {
    {
        // The inner block ends this capture before the second one opens, as both redirect the same
        // log.
        ptest::LogCapture log;
        PPath().Dump(1);
        const std::string text = log.Text();
        EXPECT_NE(text.find("*********  PATH DATA  *********\n"), std::string::npos);
        EXPECT_NE(text.find("PatrolPath : (unnamed), ID: 0, Index: -1\n"), std::string::npos);
        EXPECT_NE(text.find("Radius is 0, Flags: 80, Rate: 0, Total Length: 0\n"), std::string::npos);
        EXPECT_EQ(text.find("Points :"), std::string::npos);
    }
    auto path = ptest::MakePath({{DVec3(1, 2, 3), 10}});
    path->SetName("gate");
    // MyPoint 1 lies beyond the path's only point, 0; the dump is expected to print the stored
    // index as it is.
    path->AddPathIntersect(9, 2, 0x1f, 500, 20, 1, 0, false);
    ptest::LogCapture log;
    path->Dump(1);
    const std::string text = log.Text();
    EXPECT_NE(text.find("PatrolPath : gate, ID: 0, Index: -1\n"), std::string::npos);
    // For the point (1, 2, 3) of radius 10 the first two coordinates give 1 - 10 = -9, 2 - 10 =
    // -8, 1 + 10 = 11 and 2 + 10 = 12. The third moves by 50 and not by the radius: 3 - 50 = -47
    // and 3 + 50 = 53.
    EXPECT_NE(text.find("UL: -9,-8,-47 , LR: 11,12,53, Center: 0,0,0\n"), std::string::npos);
    EXPECT_NE(text.find("Bias Dist: 0\n"), std::string::npos);
    EXPECT_NE(text.find("Points :\n"), std::string::npos);
    EXPECT_NE(text.find(" ... Point 0: Position: 1,2,3 Tension: 1, Length: 0, Radius: 10, Flags: 0 Tangent: 0,0, "
                        "Time: 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("Intersections:\n"), std::string::npos);
    // Lengths print with six decimals and flags in hexadecimal, so 0x1f shows as 1f.
    EXPECT_NE(text.find(" --- Path ID: 9, Index: 2, at my (PPoint: 1, Len: 500.000000) and his (PPoint: 0, Len: "
                        "20.000000), Flags: 1f\n"),
              std::string::npos);
}

}  // namespace
