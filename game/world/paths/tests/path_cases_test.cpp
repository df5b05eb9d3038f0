// The edge cases of patrol paths in one table: the box, names, the straight and spline forms, distances, reshaping,
// point lookups, ranges, projection and crossings, each on a fresh path.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "game/world/paths/tests/path_test_support.h"
#include "tools/test_rows.h"

namespace {

using ptest::DVec3;
using ptest::MakePath;

// Each row pairs a sentence that says what must hold with a check that makes its own paths, so
// rows can be added, dropped or reordered freely. PathCase carries one row at a time and its Run
// calls that row's check. Two things outlive a row: the generator given to SetPathRandom and the
// static draws of the last randomizing row.
struct CaseRow {
    const char* name;
    std::function<void()> check;
};

class PathCase : public ptest::PathTest, public testrows::WithRow<CaseRow> {
public:
    void Run() { GetParam().check(); }
};

// Compares axis by axis, so the tolerance bounds each coordinate and not the distance between the
// two points. A tolerance of 0 asks for exact equality.
void ExpectNear(const DVec3& got, const DVec3& want, double tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Three collinear points 100 apart on x, built straight: lengths 100, 100, 0.
std::unique_ptr<PPath> Spaced100() {
    auto path = MakePath({{DVec3(0, 0, 0)}, {DVec3(100, 0, 0)}, {DVec3(200, 0, 0)}});
    // Build fills in the lengths; rows that ask for distances along the path need it.
    path->Build(false);
    return path;
}

const CaseRow kCases[] = {
    {"the first point's box is widened by its radius in x and y and by 50 in z",
     [] {
         // The radius 10 differs from the fixed 50 in z, so mixing the two up would show: x gives
         // 100 - 10 = 90 and 100 + 10 = 110, z gives 300 - 50 = 250 and 300 + 50 = 350.
         auto path = MakePath({{DVec3(100, 200, 300), 10}});
         ExpectNear(path->UL, DVec3(90, 190, 250), 0);
         ExpectNear(path->LR, DVec3(110, 210, 350), 0);
     }},
    {"a tension below 1 makes the path a spline path; 1 and more keep it straight",
     [] {
         // 0x50 is kPathNoMidpoint (0x40) with kPathLinear (0x10): a path starts out straight and
         // without an inserted midpoint.
         EXPECT_EQ(PPath().Flags, 0x50u) << "a new path";
         EXPECT_TRUE(MakePath({{DVec3(), 50, 1.0}, {DVec3(1, 0, 0), 50, 2.0}})->Flags & kPathLinear);
         // One point below 1 is enough; the 1.0 of the first point does not keep the path
         // straight.
         EXPECT_FALSE(MakePath({{DVec3(), 50, 1.0}, {DVec3(1, 0, 0), 50, 0.5}})->Flags & kPathLinear);
     }},
    {"a name of 300 characters keeps 259, one of 260 stays whole, null removes it",
     [] {
         PPath path;
         // 300 is over the limit of 260, so the cut applies and leaves 259. Exactly 260 is not
         // over it, which is why the shorter input below ends up as the longer name.
         EXPECT_EQ(path.SetName(std::string(300, 'a').c_str()), 1);
         EXPECT_EQ(std::strlen(path.Name), 259u);
         EXPECT_EQ(path.SetName(std::string(260, 'b').c_str()), 1);
         EXPECT_EQ(std::string(path.Name), std::string(260, 'b'));
         EXPECT_EQ(path.SetName(nullptr), 1);
         EXPECT_EQ(path.Name, nullptr);
     }},
    {"a straight path measures x-y stretches 500, 500, 0 with tangent (0.6, 0.8)",
     [] {
         // The 3-4-5 stretch shows that height is left out: with the 50 in z it would measure
         // about 502.5, far outside the tolerance of 500 / 4096, about 0.12.
         auto path = MakePath({{DVec3(0, 0, 0)}, {DVec3(300, 400, 50)}, {DVec3(600, 800, 0)}});
         EXPECT_EQ(path->Build(false), 1);
         const double lengths[3] = {500, 500, 0};
         for (int i = 0; i < 3; ++i) {
             const PPoint* p = path->GetPointPtr(i);
             EXPECT_NEAR(p->Length, lengths[i], 500 * 1.0 / 4096) << i;
             // The last point has no stretch of its own, yet it must carry the direction of the
             // one before it and not (0, 0).
             EXPECT_NEAR(p->Tangent[0], 0.6, 1e-3) << i;
             EXPECT_NEAR(p->Tangent[1], 0.8, 1e-3) << i;
         }
         EXPECT_NEAR(path->TotalLength, 1000, 1000.0 / 4096);
         // The box's centre and radius follow the box at the build.
         ExpectNear(path->Center, (path->UL + path->LR) * 0.5, 0);
     }},
    {"a single straight point and a stretch of no length get tangent (0, 0) and length 0",
     [] {
         auto one = MakePath({{DVec3(5, 5, 0)}});
         EXPECT_EQ(one->Build(false), 1);
         EXPECT_EQ(one->GetPointPtr(0)->Tangent[0], 0.0f);
         EXPECT_EQ(one->GetPointPtr(0)->Tangent[1], 0.0f);
         // The first two points coincide, so the first stretch has no direction to normalise,
         // while the second is 100 long and keeps the path's total above 0.
         auto still = MakePath({{DVec3(5, 5, 0)}, {DVec3(5, 5, 0)}, {DVec3(5, 105, 0)}});
         still->Build(false);
         EXPECT_EQ(still->GetPointPtr(0)->Length, 0.0);
         EXPECT_EQ(still->GetPointPtr(0)->Tangent[0], 0.0f);
         EXPECT_EQ(still->GetPointPtr(0)->Tangent[1], 0.0f);
         // A distance inside that empty stretch reads its start, not a division by zero.
         DVec3 at;
         EXPECT_EQ(still->GetPositionAtDistance(0, 0, &at, nullptr, nullptr), 0.0);
         ExpectNear(at, DVec3(5, 5, 0), 0);
     }},
    {"a one-point spline path is bad (Unamed Path) and builds nothing",
     [] {
         // The tension 0.5 makes this a spline path, and one point is too few for a spline; the
         // straight single point of the row before builds with 1.
         auto path = MakePath({{DVec3(), 50, 0.5}});
         testing::internal::CaptureStdout();
         EXPECT_EQ(path->Build(false), -1);
         EXPECT_EQ(testing::internal::GetCapturedStdout(), "Path is bad (Unamed Path)\n");
         EXPECT_EQ(path->Spline, nullptr);
         path->SetName("north gate");
         // Reading the captured text ends the capture, so the second Build needs a new one.
         testing::internal::CaptureStdout();
         path->Build(false);
         EXPECT_EQ(testing::internal::GetCapturedStdout(), "Path is bad (north gate)\n");
     }},
    {"a two-point spline path gets a midpoint of the means",
     [] {
         // Unequal ends make each mean visible: the radius is (100 + 200) / 2 = 150 and the height
         // (0 + 40) / 2 = 20. The ID is not averaged but taken from the first point.
         auto path = MakePath({{DVec3(0, 0, 0), 100, 0.0}, {DVec3(1000, 200, 40), 200, 0.5}});
         EXPECT_EQ(path->Build(false), 1);
         ASSERT_EQ(path->GetNumPoints(), 3);
         ExpectNear(path->GetPointPtr(1)->Position, DVec3(500, 100, 20), 0);
         EXPECT_EQ(path->GetPointPtr(1)->Radius, 150);
         EXPECT_EQ(path->GetPointPtr(1)->ID, 0) << "the first point's";
         EXPECT_EQ(path->Flags & kPathNoMidpoint, 0u);
         EXPECT_NE(path->Spline, nullptr);
         // This point came in with tension 0.5, so the build itself sets the 1.0.
         EXPECT_EQ(path->GetPointPtr(2)->Tension, 1.0) << "the last point runs out straight";
     }},
    {"reversed, distance 100 less offset 30 is 70",
     [] {
         auto path = ptest::StraightLine();
         // The flag turns the offset only: 100 - 30 = 70 instead of 130. The angles below stay 0,
         // so the heading still follows the order of the points.
         path->Flags |= kPathReverse;
         DVec3 at, angles;
         EXPECT_EQ(path->GetPositionAtDistance(100, 30, &at, &angles, nullptr), 70);
         ExpectNear(at, DVec3(70, 0, 0), 0.05);
         ExpectNear(angles, DVec3(0, 0, 0), 1e-9);
     }},
    {"negative distances read the first point, distances past the end the total",
     [] {
         auto path = ptest::StraightLine();
         DVec3 at;
         // -5 and -1 add up to -6, which is raised to 0, and the returned distance is the raised
         // one.
         EXPECT_EQ(path->GetPositionAtDistance(-5, -1, &at, nullptr, nullptr), 0);
         ExpectNear(at, DVec3(0, 0, 0), 0);
         // The returned distance must be the stored total exactly, while the position only has to
         // come close to the last point.
         EXPECT_NEAR(path->GetPositionAtDistance(5000, 0, &at, nullptr, nullptr), path->TotalLength, 0);
         EXPECT_NEAR(at.x, 1000, 0.5);
     }},
    {"a distance on a point is that point's position both ways",
     [] {
         auto path = Spaced100();
         DVec3 at, along;
         // The stored length is used instead of a literal 100 because built lengths are only near
         // the true ones; this puts the distance right on the boundary between the two stretches,
         // where both queries must agree.
         path->GetPositionAtDistance(path->GetPointPtr(0)->Length, 0, &at, nullptr, nullptr);
         EXPECT_EQ(path->GetPositionAlong(path->GetPointPtr(0)->Length, &along), 1);
         ExpectNear(at, DVec3(100, 0, 0), 1e-9);
         ExpectNear(along, DVec3(100, 0, 0), 1e-9);
         EXPECT_EQ(path->GetPositionAlong(-1, &along), -1);
         EXPECT_EQ(PPath().GetPositionAlong(1, &along), -3);
     }},
    {"the radius half-way between radii 100 and 200 is 150",
     [] {
         auto path = MakePath({{DVec3(0, 0, 0), 100}, {DVec3(400, 0, 0), 200}});
         path->Build(false);
         // Half of the measured total gives a fraction of one half: 100 + (200 - 100) * 0.5 = 150.
         // Past the end the last point's radius holds, and a path without points gives 0.
         EXPECT_NEAR(path->GetRadiusAtDistance(path->TotalLength / 2), 150, 1e-9);
         EXPECT_EQ(path->GetRadiusAtDistance(path->TotalLength + 10), 200);
         EXPECT_EQ(PPath().GetRadiusAtDistance(3), 0);
     }},
    {"inflating the corner (0, 0) (100, 0) (100, 100) by 10 moves it to (107.07, -7.07)",
     [] {
         auto path = MakePath({{DVec3(0, 0, 0), 5}, {DVec3(100, 0, 0), 5}, {DVec3(100, 100, 0), 5}});
         // No build is needed first. The path arrives along (1, 0) and leaves along (0, 1), so
         // outwards is (1, -1) / sqrt(2), and 10 times that is (7.07, -7.07).
         path->Inflate(10);
         ExpectNear(path->GetPointPtr(1)->Position, DVec3(100 + 10 / std::sqrt(2.0), -10 / std::sqrt(2.0), 0), 1e-9);
         // The box follows the moved point: it reaches 107.07 + 5 in x.
         EXPECT_NEAR(path->LR.x, 112.07, 0.01);
         // Straight on, the corner has no outward direction and stays.
         auto line = Spaced100();
         line->Inflate(10);
         ExpectNear(line->GetPointPtr(1)->Position, DVec3(100, 0, 0), 0);
     }},
    {"a point is found 0.00005 away with radius 0, not 0.001 away",
     [] {
         auto path = MakePath({{DVec3(10, 20, 30), 0}});
         PPoint found;
         // The two offsets bracket the small tolerance that applies even when the radius is 0.
         const DVec3 near(10.00005, 20, 30), far(10.001, 20, 30);
         EXPECT_TRUE(path->FindPoint(&near, &found));
         EXPECT_EQ(found.ID, 0);
         EXPECT_FALSE(path->FindPoint(&far, &found));
         EXPECT_FALSE(path->FindPoint(nullptr, &found));
     }},
    {"at distance 40 the first point is nearer, at 60 the second",
     [] {
         auto path = Spaced100();
         PPoint* p = nullptr;
         // The point is 40 away and still found with a tolerance of 0.1, so the tolerance does not
         // limit the distance to the point. The result is the stored point itself, hence the
         // comparison of addresses.
         EXPECT_EQ(path->FindPointAtDistance(40, 0.1, &p), 1);
         EXPECT_EQ(p, path->GetPointPtr(0));
         EXPECT_EQ(path->FindPointAtDistance(60, 0.1, &p), 1);
         EXPECT_EQ(p, path->GetPointPtr(1));
         // 900 lies far beyond the total of about 200, so no point is offered, not even the last.
         EXPECT_EQ(path->FindPointAtDistance(900, 0.1, &p), 0);
     }},
    {"copying 0..150 takes the points at 0 and 100, 150..0 the same backwards",
     [] {
         auto source = MakePath({{DVec3(0, 0, 0)}, {DVec3(100, 0, 0)}, {DVec3(200, 0, 0)}, {DVec3(300, 0, 0)}});
         source->Build(false);
         // 150 falls between the points at 100 and 200 and adds no point of its own. With from
         // above to, the same two points are appended in falling order, 100 and then 0.
         for (const bool forward : {true, false}) {
             PPath target;
             EXPECT_EQ(PPath::CopyPointRange(&target, source.get(), forward ? 0 : 150, forward ? 150 : 0, 1), 1);
             ASSERT_EQ(target.GetNumPoints(), 2) << forward;
             EXPECT_EQ(target.GetPointPtr(0)->Position.x, forward ? 0 : 100);
             EXPECT_EQ(target.GetPointPtr(1)->Position.x, forward ? 100 : 0);
         }
     }},
    {"(500, 30) projects onto (500, 0) at 30 and 500 along; (500, 80) is off the path",
     [] {
         auto path = ptest::StraightLine();
         DVec3 at;
         double d = 0, along = 0;
         // -5 is a value no point here has as its ID, so an output left unwritten would show.
         int32_t id = -5, neighbour = -5;
         EXPECT_TRUE(path->ProjectOntoPath(DVec3(500, 30, 0), &at, &d, &along, 0, &id, &neighbour));
         ExpectNear(at, DVec3(500, 0, 0), 1e-9);
         EXPECT_NEAR(d, 30, 1e-9);
         EXPECT_NEAR(along, 500, 0.5);
         EXPECT_EQ(id, 0);
         EXPECT_EQ(neighbour, 1);
         // 80 is more than the corridor radius of 50 and the margin is 0. The id still holds 0
         // from the call above, so the -1 below proves that a failed call resets it.
         EXPECT_FALSE(path->ProjectOntoPath(DVec3(500, 80, 0), &at, &d, &along, 0, &id, &neighbour));
         EXPECT_EQ(id, -1);
         // Two points on one spot form no stretch to project onto.
         auto still = MakePath({{DVec3(5, 5, 0)}, {DVec3(5, 5, 0)}});
         still->Build(false);
         EXPECT_FALSE(still->ProjectOntoPath(DVec3(6, 5, 0), &at, &d, &along, 0, &id, &neighbour));
     }},
    {"on a corner path (900, -20) projects back from the corner onto (900, 0), (1010, 950) back from the end onto "
     "(1000, 950)",
     [] {
         auto path = MakePath({{DVec3(0, 0, 0)}, {DVec3(1000, 0, 0)}, {DVec3(1000, 1000, 0)}});
         path->Build(false);
         const struct {
             DVec3 query, at;
             double distance, along;
             int32_t id, neighbour;
         } cases[] = {{DVec3(900, -20, 0), DVec3(900, 0, 0), 20, 900, 1, 0},
                      {DVec3(1010, 950, 0), DVec3(1000, 950, 0), 10, 1950, 2, 1}};
         for (const auto& c : cases) {
             DVec3 at;
             double d = 0, along = 0;
             int32_t id = -5, neighbour = -5;
             // Stops here on failure, since the checks below would only compare unset outputs.
             ASSERT_TRUE(path->ProjectOntoPath(c.query, &at, &d, &along, 0, &id, &neighbour)) << c.query.x;
             ExpectNear(at, c.at, 1e-9);
             EXPECT_NEAR(d, c.distance, 1e-9);
             EXPECT_NEAR(along, c.along, 1.0);
             EXPECT_EQ(id, c.id);
             EXPECT_EQ(neighbour, c.neighbour);
         }
     }},
    {"the crossing at 500 is found for 500.4, not for 500.5",
     [] {
         PPath path;
         EXPECT_EQ(path.AddPathIntersect(9, 2, 0, 500, 20, 1, 0, false), 1);
         ASSERT_NE(path.FindPathIntersect(500.4), nullptr);
         EXPECT_EQ(path.FindPathIntersect(500.4)->PathID, 9u);
         // A difference of exactly 0.5 no longer matches, so the comparison is strict. 500.5 and
         // 500 are exact as doubles, which keeps this edge free of rounding.
         EXPECT_EQ(path.FindPathIntersect(500.5), nullptr);
         // Both lengths must be within 0.5 for a duplicate: here they are 0.3 and 0.2 off. In the
         // next call his length is 20.5 - 20 = 0.5 off, so a second crossing is stored.
         EXPECT_EQ(path.AddPathIntersect(9, 2, 0, 500.3, 20.2, 1, 0, false), 0) << "the same crossing";
         EXPECT_EQ(path.AddPathIntersect(9, 2, 0, 500.3, 20.5, 1, 0, false), 1) << "his length 0.5 off";
     }},
    {"the box includes its faces and the sphere its surface",
     [] {
         auto path = ptest::StraightLine();  // box (-50, -50, -50) .. (1050, 50, 50)
         EXPECT_TRUE(path->IsInBounds(DVec3(1050, 50, 50)));
         EXPECT_FALSE(path->IsInBounds(DVec3(1050.001, 0, 0)));
         const DVec3 surface = path->Center + DVec3(path->Radius, 0, 0);
         EXPECT_TRUE(path->IsInRadius(surface, 0));
         EXPECT_FALSE(path->IsInRadius(surface + DVec3(0.01, 0, 0), 0));
         // The point lies 0.01 outside the sphere, and the margin of 0.02 widens the radius enough
         // to take it in.
         EXPECT_TRUE(path->IsInRadius(surface + DVec3(0.01, 0, 0), 0.02));
     }},
    {"removing past the end changes nothing; paths compare by points, not IDs",
     [] {
         auto a = Spaced100();
         auto b = Spaced100();
         // The three points have the indices 0 to 2, so 3 is the first one refused.
         EXPECT_EQ(a->RemovePoint(3), 0);
         b->GetPointPtr(1)->ID = 77;
         EXPECT_TRUE(a->IsEqual(*b));
         b->GetPointPtr(1)->Radius = 51;
         EXPECT_TRUE(a->IsDifferent(*b));
         EXPECT_EQ(a->RemovePoint(2), 1);
         EXPECT_EQ(a->GetNumPoints(), 2);
     }},
    {"randomizing by less than 1 percent leaves the path as it was",
     [] {
         auto path = MakePath({{DVec3(0, 0, 0)}, {DVec3(100, 0, 0)}});
         path->Build(false);
         // A constant draw other than 0 would shift the points if it were used, so the unchanged
         // positions show that both calls return early. -0.99 checks that the sign of the
         // percentage does not matter.
         SetPathRandom([] { return 7; });
         path->Randomize(0.5);
         path->Randomize(-0.99);
         EXPECT_EQ(path->GetPointPtr(0)->Position, DVec3(0, 0, 0));
         EXPECT_EQ(path->GetPointPtr(1)->Position, DVec3(100, 0, 0));
     }},
    {"randomizing moves points sideways by radius x (draw mod range) / percent",
     [] {
         auto path = MakePath({{DVec3(0, 0, 0), 20}, {DVec3(100, 0, 0), 40}});
         path->Build(false);
         // Draws 7 then 3 (odd keeps the sign): o = (7 mod 10) / 10 = 0.7 along the left normal (0, 1).
         static int draws[2] = {7, 3};
         static int next = 0;
         // The initialiser runs once per process, so this starts a repeated run with the 7 again.
         next = 0;
         SetPathRandom([] { return draws[next++ % 2]; });
         path->Randomize(10);
         // 0.7 times the radius 20 is 14, and 0.7 times 40 is 28. The box then reaches 28 + 40 =
         // 68 in y.
         EXPECT_NEAR(path->GetPointPtr(0)->Position.y, 14, 0.01);
         EXPECT_NEAR(path->GetPointPtr(1)->Position.y, 28, 0.01);
         EXPECT_NEAR(path->LR.y, 68, 0.01) << "the box follows";
     }},
    {"moving and rotating a path move its box; the next build describes the moved path",
     [] {
         auto path = ptest::StraightLine();
         EXPECT_EQ(path->Translate(DVec3(0, 1000, 0)), 1);
         EXPECT_TRUE(path->IsInBounds(DVec3(500, 1000, 0)));
         EXPECT_FALSE(path->IsInBounds(DVec3(500, 0, 0)));
         // No build comes between the move and this check, so Translate itself must carry the
         // centre along.
         EXPECT_TRUE(path->IsInRadius(DVec3(500, 1000, 0), 0));
         // A quarter turn about z (900 tenths) takes (1000, 1000) to (-1000, 1000), then up by 10.
         const DVec3 angles(0, 0, 900), up(0, 0, 10);
         // The rotation is about the origin and comes before the offset. Both points end at x =
         // -1000, so the box starts at -1000 - 50 = -1050, and its top is 10 + 50 = 60.
         path->Transform(&angles, &up);
         ExpectNear(path->GetPointPtr(1)->Position, DVec3(-1000, 1000, 10), 0.05);
         EXPECT_NEAR(path->UL.x, -1050, 0.05);
         EXPECT_NEAR(path->LR.z, 60, 0.05);
         EXPECT_EQ(PPath().Translate(DVec3(1, 1, 1)), 0);
     }},
};

TEST(PathCases, EdgeCases) {
    testrows::ForEachRow<PathCase>(kCases, testrows::kRowName);
}

}  // namespace
