// The area message body and text definitions: the round trip through the writer, a hand-built body with an
// exclusion polygon and hull counts 0 and -1, truncation at every field boundary, hostile counts and numbers, and
// the ring and polygon texts.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "game/world/areas/area_definition.h"
#include "game/world/areas/area_info.h"
#include "net/packet_buffer.h"

namespace {

// Little-endian body builder, independent of the writer under test.
struct Body {
    // Grows as the builder calls append. Each call returns the same object, so the order of a
    // chain is the order of the fields on the wire.
    std::vector<uint8_t> bytes;
    Body& I32(int32_t v) {
        // Low byte first, whatever the host's order: 129 becomes 81 00 00 00. The cast to unsigned
        // makes -1 come out as four ff bytes.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Body& F64(double v) {
        uint64_t bits;
        // Copies the bit pattern, so NaN and infinity reach the reader unchanged and no pointer
        // cast breaks the aliasing rules.
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(bits >> (8 * i)));
        return *this;
    }
    Body& Text(const char* t) {
        // The extra 1 takes in the terminating zero, so "a" fills two bytes and an empty text
        // still fills one.
        bytes.insert(bytes.end(), t, t + std::strlen(t) + 1);
        return *this;
    }
    // Fields 1 to 11: id 5, a box from (0, 0, 0) to (100, 100, 0), value A 1, B 2, F 3, texts "a" and "b".
    Body& Head() {
        // The head comes to 84 bytes: 4 for the id, 48 for the box, 28 for seven integers and 4
        // for the two texts. The shape count must follow it.
        I32(5);
        for (double v : {0.0, 0.0, 0.0, 100.0, 100.0, 0.0})
            F64(v);
        I32(0).I32(0).I32(1).I32(2).I32(3).I32(0).I32(0);
        return Text("a").Text("b");
    }
    // Fields 13 to 23: flags, values C, D, display, E, travel flags, twenty words, G, J, H, I.
    Body& Tail(int32_t flags) {
        // The tail is 124 bytes and stops before the hull count and the keyed-point count, which
        // each caller appends in that order.
        I32(flags).I32(4).I32(5).I32(-1).I32(6).I32(kTravelWalk);
        for (int i = 0; i < 20; ++i)
            I32(0);
        // J goes before H on the wire, so 8 must land in valueJ and 9 in valueH. Distinct numbers
        // expose a swapped pair.
        return I32(7).I32(8).I32(9).F64(1.5);
    }
};

// Reads the bytes as the body of a received area message.
bool ReadBody(const std::vector<uint8_t>& body, AreaInfo& area) {
    // The 64 spare bytes leave room for the message header in front of the body.
    PacketBuffer out(int(body.size()) + 64);
    out.BeginMessage(GAMEPACKET_AREAINFO);
    out.WriteBytes(body.data(), int(body.size()));
    // The length can be filled in only once the whole body has been written.
    out.PatchLength();
    const auto& side = out.SendSide();
    PacketBuffer in(int(side.length) + 64);
    // The send side includes the header, so the second buffer receives a complete message and goes
    // through the normal steps: append, check, open, then read.
    EXPECT_EQ(in.AppendReceived(side.data, int(side.length), false), int(side.length));
    EXPECT_TRUE(in.HasMessage());
    in.OpenMessage();
    EXPECT_EQ(in.MessageId(), GAMEPACKET_AREAINFO);
    return area.ReadPacket(in);
}

std::vector<uint8_t> Written(const AreaInfo& area) {
    PacketBuffer out(1 << 16);
    out.BeginMessage(GAMEPACKET_AREAINFO);
    area.Write(out);
    const auto& side = out.SendSide();
    // Drops the header so that the result can go straight back into ReadBody, which writes its
    // own. The bytes are copied out before the local buffer is destroyed.
    return std::vector<uint8_t>(side.data + out.HeaderSize(), side.data + side.length);
}

TEST(AreaMessage, HandBuiltBodyKeepsExclusionPolygonAndHullCounts) {
    // The two counts give different results: 0 leaves the hull pointer null, while -1 creates a
    // hull that holds no points.
    for (int32_t hullCount : {0, -1}) {
        SCOPED_TRACE(hullCount);
        Body body;
        body.Head().I32(2);
        body.I32(0);  // a box
        for (double v : {0.0, 0.0, 0.0, 100.0, 100.0, 0.0})
            body.F64(v);
        // 129 is the polygon kind 1 with the exclude bit 128 added; the 3 is the point count, and
        // three doubles follow for each point.
        body.I32(129).I32(3);  // an exclusion triangle
        for (double v : {10.0, 10.0, 0.0, 30.0, 10.0, 0.0, 10.0, 30.0, 0.0})
            body.F64(v);
        body.Tail(kAreaObjectPlacement).I32(hullCount).I32(0);
        AreaInfo area;
        ASSERT_TRUE(ReadBody(body.bytes, area));
        EXPECT_EQ(area.id, 5);
        EXPECT_STREQ(area.firstText, "a");
        EXPECT_STREQ(area.secondText, "b");
        ASSERT_EQ(area.ShapeCount(), 2);
        EXPECT_EQ(area.ShapeAt(1)->kind, 129);
        // Bounds hold the minimum corner in 0 to 2 and the maximum in 3 to 5, and the message
        // carries none for a polygon. The largest x of 10, 30 and 10 is 30.
        EXPECT_EQ(area.ShapeAt(1)->bounds[3], 30) << "bounds follow the points";
        EXPECT_EQ(area.flags, kAreaObjectPlacement);
        EXPECT_EQ(area.valueA, 1);
        EXPECT_EQ(area.valueF, 3);
        EXPECT_EQ(area.display, -1);
        EXPECT_EQ(area.valueG, 7);
        EXPECT_EQ(area.valueJ, 8);
        EXPECT_EQ(area.valueH, 9);
        EXPECT_EQ(area.valueI, 1.5);
        EXPECT_EQ(area.travelFlags, kTravelWalk);
        // Both points are in the box. The triangle's long side is x + y = 40, so (12, 12) with sum
        // 24 falls in the exclusion, and (50, 50) with sum 100 does not.
        EXPECT_FALSE(area.ContainsPoint(AreaVec(12, 12, 0)));
        EXPECT_TRUE(area.ContainsPoint(AreaVec(50, 50, 0)));
        if (hullCount == 0) {
            EXPECT_EQ(area.hull, nullptr);
        } else {
            ASSERT_NE(area.hull, nullptr);
            EXPECT_EQ(area.hull->GetCount(), 0);
        }
        EXPECT_EQ(area.keyedPoints, nullptr);
    }
}

TEST(AreaMessage, WriterRoundTripsAndASecondMessageReplacesTheFirst) {
    AreaInfo area;
    area.id = 11;
    AreaInfo::SetText(area.firstText, "zone");
    ASSERT_TRUE(area.AddDefinition("[(100,100,0)(400,100,0)(250,400,0)]", 'P', 0, 0));
    ASSERT_TRUE(area.AddBoxFromCorners(AreaVec(0, 0, 0), AreaVec(500, 500, 0)));
    AreaShape sphere;
    // A sphere keeps its centre in bounds 0 to 2 and its radius in bounds 3: here centre (200,
    // 200, 0), radius 50.
    sphere.bounds[0] = sphere.bounds[1] = 200, sphere.bounds[3] = 50;
    ASSERT_TRUE(area.AddSphere(sphere, true));
    area.flags |= kAreaHeightLimited;
    area.valueI = -2.25;
    area.travelFlags = kTravelWalk | kTravelRun;
    ASSERT_EQ(area.BuildHull(), 1);
    ASSERT_TRUE(area.AddKeyedPoint(AreaVec(300, 200, 0), AreaVec(0, 1, 0), 42));
    const std::vector<uint8_t> bytes = Written(area);

    AreaInfo back;
    // A marker value that the message does not carry. It must survive both reads below.
    back.grownBounds[0] = 77;
    ASSERT_TRUE(ReadBody(bytes, back));
    // Comparing whole bodies also covers the fields that have no check of their own below.
    EXPECT_EQ(Written(back), bytes) << "read(write(a)) writes the same body";
    EXPECT_EQ(back.ShapeCount(), 3);
    EXPECT_EQ(back.ShapeAt(2)->kind, kShapeSphere | kShapeExclude);
    EXPECT_EQ(back.hull->GetCount(), area.hull->GetCount());
    EXPECT_EQ(back.keyedPoints->GetCount(), 1);
    EXPECT_EQ(back.valueI, -2.25);

    AreaInfo second;
    second.id = 12;
    // Reads into the area that is already filled, so shapes, texts or a hull left over from the
    // first message would show up here.
    ASSERT_TRUE(ReadBody(Written(second), back));
    EXPECT_EQ(back.id, 12);
    EXPECT_EQ(back.ShapeCount(), 0);
    EXPECT_STREQ(back.firstText, "") << "a missing text is written empty";
    EXPECT_EQ(back.hull, nullptr);
    EXPECT_EQ(back.grownBounds[0], 77) << "the grown bounds wait for the next grow";
    EXPECT_FALSE(back.ContainsPoint(AreaVec(0, 0, 0)));
}

TEST(AreaMessage, TruncationAtEveryByteKeepsWhatWasRead) {
    AreaInfo area;
    area.id = 3;
    ASSERT_TRUE(area.AddDefinition("[(0,0,0)(100,0,0)(0,100,0)]", 'P', 0, 0));
    area.valueH = 6;
    ASSERT_EQ(area.BuildHull(), 1);
    const std::vector<uint8_t> bytes = Written(area);
    // Value H is followed by value I, the hull (count and three points) and the keyed-point count.
    const size_t afterH = bytes.size() - (8 + 4 + 3 * 24 + 4);
    // The loop stops one byte short of the full body. With 88 bytes after value H, a cut at size -
    // 88 is the first that yields 6; one byte less must leave it 0.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        AreaInfo back;
        // A shortened body still returns true, even when it is empty, so callers cannot detect
        // truncation from the result.
        ASSERT_TRUE(ReadBody(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)), back));
        EXPECT_EQ(back.id, cut >= 4 ? 3 : 0);
        EXPECT_LE(back.ShapeCount(), 1);
        if (back.hull) {
            EXPECT_LE(back.hull->GetCount(), 3);
        }
        EXPECT_EQ(back.valueH, cut >= afterH ? 6 : 0);
    }
}

TEST(AreaMessage, HostileCountsAndNumbersAreBounded) {
    struct Row {
        const char* name;
        std::function<void(Body&)> build;
        int shapes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"a huge skip count",
         [](Body& b) {
             b.bytes.resize(40);
             b.I32(-1);
         },
         0},
        {"a huge shape count", [](Body& b) { b.Head().I32(0x7fffffff).I32(2); }, 0},
        {"a huge point count", [](Body& b) { b.Head().I32(1).I32(1).I32(-1).F64(1).F64(2).F64(3); }, 0},
        {"a polygon with a NaN is refused, the next shape read",
         [nan](Body& b) {
             // The second point holds the NaN. All 72 bytes of points must still be consumed, or
             // the sphere after them would be read from the wrong offset.
             b.Head().I32(2).I32(1).I32(3);
             for (double v : {0.0, 0.0, 0.0, nan, 0.0, 0.0, 0.0, 1.0, 0.0})
                 b.F64(v);
             // Kind 2 is a sphere: centre (5, 5, 0), radius 1. It is the one shape this row
             // expects.
             b.I32(2).F64(5).F64(5).F64(0).F64(1);
             b.Tail(0).I32(0).I32(0);
         },
         1},
        {"an infinite box is refused",
         [](Body& b) {
             b.Head().I32(1).I32(0);
             for (double v : {0.0, 0.0, 0.0, HUGE_VAL, 1.0, 0.0})
                 b.F64(v);
         },
         0},
        {"a huge hull count", [](Body& b) { b.Head().I32(0).Tail(0).I32(0x10000000).F64(1); }, 0},
        {"a huge keyed count", [](Body& b) { b.Head().I32(0).Tail(0).I32(0).I32(0x10000000).F64(1); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Body body;
        row.build(body);
        AreaInfo area;
        ASSERT_TRUE(ReadBody(body.bytes, area));
        EXPECT_EQ(area.ShapeCount(), row.shapes);
        // Null and empty are both accepted. The hull row claims 268435456 points but supplies 8
        // bytes, less than one 24-byte point, so none may be stored.
        if (area.hull) {
            EXPECT_EQ(area.hull->GetCount(), 0);
        }
        if (area.keyedPoints) {
            EXPECT_EQ(area.keyedPoints->GetCount(), 0);
        }
    }
}

TEST(AreaDefinitionText, RingsPolygonsAndRefusals) {
    struct Row {
        const char* text;
        char kind;
        bool accepted;
        std::vector<int32_t> kinds;  // the shapes added, in order
    };
    // Included shapes come before excluded ones, even when the text lists the exclusion first. The
    // last two rows show that a text can be accepted and still add nothing, as with a two-point
    // polygon or an empty text.
    const Row rows[] = {
        {"#ring#100,200,0;50,50,0;20,20,0", 'C', true, {kShapeSphere, kShapeSphere | kShapeExclude}},
        {"1,2,3;4,5,6", 'C', true, {kShapeSphere}},
        {"1,2,3", 'C', false, {}},
        {"1,2;4,5,6", 'C', false, {}},
        {"1,2,3;4,5,6;7,8", 'C', false, {}},
        {"#unclosed 1,2,3;4,5,6", 'C', false, {}},
        {"[(0,0,0)(100,0,0)(0,100,0)][-(10,10,0)(20,10,0)(10,20,0)]",
         'P',
         true,
         {kShapePolygon, kShapePolygon | kShapeExclude}},
        {"[-(10,10,0)(20,10,0)(10,20,0)][(0,0,0)(100,0,0)(0,100,0)]",
         'P',
         true,
         {kShapePolygon, kShapePolygon | kShapeExclude}},
        {"[(0,0,0)(100,0,0)", 'P', false, {}},
        {"[(0,0,0)(100,0)(0,100,0)]", 'P', false, {}},
        {"[(0,0,0)(100,0,0)]", 'P', true, {}},
        {"", 'P', true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        AreaDefinition def;
        EXPECT_EQ(ParseAreaDefinition(row.text, 1, row.kind, 0, def), row.accepted);
        AreaInfo area;
        // AddDefinition returns true for refused texts too, so only the shape count below tells
        // them apart. It takes the kind before the flag value, while ParseAreaDefinition takes it
        // after.
        EXPECT_TRUE(area.AddDefinition(row.text, row.kind, 1, 0));
        EXPECT_EQ(area.flags & 1, 1) << "bit 0 is set even for a refused text";
        ASSERT_EQ(area.ShapeCount(), int(row.kinds.size()));
        for (size_t i = 0; i < row.kinds.size(); ++i)
            EXPECT_EQ(area.ShapeAt(int(i))->kind, row.kinds[i]);
    }
    AreaDefinition ring;
    // Spaces around numbers and a minus sign are accepted. The nine numbers fill the ring array in
    // text order: centre at 0, outer sphere at 3, inner sphere at 6.
    ASSERT_TRUE(ParseAreaDefinition("#ring# 100, -200 ,0;50,50,0;20,20,0", 0, 'C', 0, ring));
    EXPECT_EQ(ring.ring[0], 100);
    EXPECT_EQ(ring.ring[1], -200);
    EXPECT_EQ(ring.ring[6], 20);
    AreaInfo area;
    area.AddDefinition("#ring#100,200,0;50,50,0;20,20,0", 'C', 0, 0);
    // The point is 40 from the centre, between the inner radius 20 and the outer radius 50. The
    // next one is only 10 away, so the inner sphere excludes it.
    EXPECT_TRUE(area.ContainsPoint(AreaVec(140, 200, 0)));
    EXPECT_FALSE(area.ContainsPoint(AreaVec(110, 200, 0))) << "inside the inner sphere";
}

}  // namespace
