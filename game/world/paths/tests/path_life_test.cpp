// Paths over their life: copies, crossings found between two paths, the manager's own copy, and what a path being
// destroyed answers to other threads.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "core/mutex.h"
#include "game/world/paths/ppm.h"
#include "game/world/paths/tests/path_test_support.h"

namespace {

using ptest::DVec3;

class PathLifeTest : public ptest::PathTest {};

TEST_F(PathLifeTest, CrossingPathsRecordOneMirroredCrossingEach) {
    auto a = ptest::MakePath({{DVec3(0, 0, 0)}, {DVec3(500, 0, 0)}, {DVec3(1000, 0, 0)}}, 1);
    auto b =
        ptest::MakePath({{DVec3(500, -1000, 0)}, {DVec3(500, -500, 0)}, {DVec3(500, 0, 0)}, {DVec3(500, 500, 0)}}, 2);
    a->Index = 10;
    b->Index = 20;
    a->Build(false);
    b->Build(false);
    ASSERT_TRUE(a->MayIntersect(*b, 0));
    EXPECT_EQ(a->FindIntersections(b.get(), 0), 1);
    PathIntersect mine, his;
    ASSERT_TRUE(a->GetPathIntersect(0, &mine));
    ASSERT_TRUE(b->GetPathIntersect(0, &his));
    EXPECT_EQ(mine.PathID, 2u);
    EXPECT_EQ(mine.Index, 20);
    EXPECT_EQ(his.PathID, 1u);
    EXPECT_EQ(his.Index, 10);
    EXPECT_EQ(mine.MyPoint, 1);
    EXPECT_EQ(mine.HisPoint, 2);
    EXPECT_EQ(his.MyPoint, mine.HisPoint);
    EXPECT_EQ(his.HisPoint, mine.MyPoint);
    EXPECT_NEAR(mine.MyLen, 500, 0.5);
    EXPECT_NEAR(mine.HisLen, 1000, 0.5);
    EXPECT_EQ(his.MyLen, mine.HisLen);
    EXPECT_EQ(his.HisLen, mine.MyLen);
    EXPECT_TRUE(a->GetPointPtr(1)->IsIntersection());
    EXPECT_TRUE(b->GetPointPtr(2)->IsIntersection());
    EXPECT_FALSE(a->GetPointPtr(0)->IsIntersection());

    EXPECT_EQ(a->FindIntersections(b.get(), 0), 1);
    EXPECT_FALSE(a->GetPathIntersect(1, &mine)) << "nothing added the second time";
    EXPECT_FALSE(b->GetPathIntersect(1, &his));
    EXPECT_EQ(a->FindIntersections(nullptr, 0), 0);
}

TEST_F(PathLifeTest, CopiesAreEqualAndTheManagerKeepsItsOwn) {
    auto loop = ptest::MakePath({{DVec3(0, 0, 0), 80, 0.2},
                                 {DVec3(2000, 0, 0), 80, 0.2},
                                 {DVec3(2000, 2000, 0), 80, 0.2},
                                 {DVec3(0, 2000, 0), 80, 0.2}},
                                7);
    loop->SetName("ring");
    // The first build straightens the last point's tension, so the curve of a copy (built from the straightened
    // points) differs from that first curve; a path built again from its straightened points, as one read from a file
    // is, copies equal.
    ASSERT_EQ(loop->Build(true), 1);
    ASSERT_EQ(loop->Build(true), 1);
    loop->AddPathIntersect(3, 0, 0, 100, 200, 0, 1, false);
    PPath copy;
    EXPECT_EQ(PPath::CopyFrom(loop.get(), &copy), 1);
    EXPECT_TRUE(copy.IsEqual(*loop));
    EXPECT_STREQ(copy.Name, "ring");
    EXPECT_EQ(copy.ID, 7u);
    EXPECT_TRUE(copy.IsLoop());
    EXPECT_NE(copy.Spline, nullptr);
    EXPECT_NE(copy.FindPathIntersect(100), nullptr);

    auto manager = std::make_unique<PPM>();
    EXPECT_EQ(manager->GetParameter(), 80);
    EXPECT_EQ(manager->SetPath(nullptr), 0);
    EXPECT_EQ(manager->SetPath(loop.get()), 1);
    EXPECT_TRUE(manager->Path().IsEqual(*loop));
    loop->Clear();
    EXPECT_EQ(loop->GetNumPoints(), 0);
    EXPECT_EQ(loop->Flags, uint32_t(kPathLinear));
    EXPECT_EQ(manager->Path().GetNumPoints(), 4) << "the manager's copy is its own";
    manager->SetParameter(120);
    EXPECT_EQ(manager->GetParameter(), 120);
}

// Every operation on two paths, whatever its direction, locks the path at the lower address first: while this
// thread holds the higher one's lock, the operation waits holding the lower one's. (Locked in opposite orders, a
// copy one way and a comparison the other on two threads could wait for each other for good.)
TEST_F(PathLifeTest, TwoPathsAreLockedLowerAddressFirst) {
    auto a = ptest::MakePath({{DVec3(0, 0, 0)}, {DVec3(500, 0, 0)}}, 1);
    auto b = ptest::MakePath({{DVec3(0, 0, 0)}, {DVec3(500, 0, 0)}}, 2);
    PPath* lo = std::less<PPath*>()(a.get(), b.get()) ? a.get() : b.get();
    PPath* hi = lo == a.get() ? b.get() : a.get();
    struct Row {
        const char* name;
        std::function<void()> run;
    };
    const Row rows[] = {
        {"copy lower into higher", [&] { PPath::CopyFrom(lo, hi); }},
        {"copy higher into lower", [&] { PPath::CopyFrom(hi, lo); }},
        {"range of lower into higher", [&] { PPath::CopyPointRange(hi, lo, 0, 1000, 1); }},
        {"range of higher into lower", [&] { PPath::CopyPointRange(lo, hi, 0, 1000, 1); }},
        {"lower compared with higher", [&] { lo->IsEqual(*hi); }},
        {"higher compared with lower", [&] { hi->IsEqual(*lo); }},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(hi->WriteLock(), 1);
        std::thread worker(row.run);
        bool lowerHeld = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!lowerHeld && std::chrono::steady_clock::now() < until) {
            if (lo->Lock->TryLock()) {
                lo->Lock->Unlock();
                std::this_thread::yield();
            } else {
                lowerHeld = true;
            }
        }
        hi->WriteUnlock();
        worker.join();
        EXPECT_TRUE(lowerHeld) << row.name << ": the higher path was awaited without the lower one held";
    }
    EXPECT_EQ(PPath::CopyFrom(lo, hi), 1);
    EXPECT_TRUE(hi->IsEqual(*lo));
}

TEST_F(PathLifeTest, LockRequestsDuringDestructionFailAtOnceAndTheHoldersReleaseLetsItFinish) {
    PPath other;
    auto* path = new PPath;
    path->AddPathIntersect(1, 0, 0, 5, 5, 0, 0, false);
    ASSERT_EQ(path->WriteLock(), 1);
    // The destroyer marks the path and then waits for the mutex that this thread holds.
    std::thread destroyer([path] { delete path; });
    while (!path->Destroying.load())
        std::this_thread::yield();

    auto answer = std::async(std::launch::async, [path] { return path->ReadLock(); });
    const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "a lock request waited for the mutex";
    if (answered) {
        EXPECT_EQ(answer.get(), 0);
    }
    {
        ptest::LogCapture log;
        EXPECT_EQ(path->WriteLock(), 0);
        EXPECT_EQ(path->SetName("late"), 0);
        EXPECT_FALSE(path->IsEqual(other)) << "a path being destroyed equals nothing";
        EXPECT_EQ(path->AddPathIntersect(2, 0, 0, 9, 9, 0, 0, false), 0);
        PPoint p;
        EXPECT_EQ(path->GetPatrolPoint(0, &p), 0);
        EXPECT_EQ(path->Build(false), 0);
        const std::string text = log.Text();
        EXPECT_NE(text.find("PPath:AddPathIntersect(): Failed to Add Path Intersection!  Reason: Unable to (write) "
                            "Lock!  PathID (0)\n"),
                  std::string::npos);
        EXPECT_NE(text.find("PPath:GetPatrolPoint(): Unable to lock for read!  PPath Index (0)\n"), std::string::npos);
    }
    // The holder's own release lets the destroyer finish.
    path->WriteUnlock();
    destroyer.join();
    if (!answered)
        answer.wait();
}

}  // namespace
