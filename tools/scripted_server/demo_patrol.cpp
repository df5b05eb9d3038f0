// The demo's patrol: one patrol path, a loop of straight stretches behind the start (kDemoPatrolPoints), which the
// sentry walks round and round at the walkers' pace. Its places come from the client's own path code (the path
// built from its points, a position at a distance along it), sent with the walkers' movement updates.
#include <cmath>
#include <memory>

#include "game/world/paths/patrol_path.h"
#include "tools/scripted_server/demo_server.h"

namespace zxtest {

class PatrolRoute {
public:
    PatrolRoute() {
        // The first corner again at the end closes the loop; a tension of 1 keeps every stretch straight.
        constexpr double kRadius = 50, kStraight = 1.0;
        for (int i = 0; i <= 4; ++i) {
            const double* p = kDemoPatrolPoints[i % 4];
            path_.WriteLock();
            path_.AddPoint(velmora::math::DVec3(p[0], p[1], sample_data::GroundHeight(p[0], p[1])), 0, kRadius,
                           kStraight, 0, i, false);
        }
        path_.Build(false);
    }
    // The place at a distance along the loop (any distance: it wraps).
    void At(double distance, double out[3]) {
        const double total = path_.GetTotalLength();
        velmora::math::DVec3 at;
        path_.GetPositionAtDistance(total > 0 ? std::fmod(std::fmax(distance, 0.0), total) : 0, 0, &at, nullptr,
                                    nullptr);
        out[0] = at.x, out[1] = at.y;
        out[2] = sample_data::GroundHeight(at.x, at.y);
    }

private:
    PPath path_;
};

void DemoServer::PatrolAt(double t, double at[3], float* heading) {
    constexpr double kSpeed = 100.0;  // units per second, the walkers' pace
    if (!patrol_)
        patrol_ = std::make_shared<PatrolRoute>();
    patrol_->At(t * kSpeed, at);
    double ahead[3];
    patrol_->At(t * kSpeed + 1.0, ahead);
    *heading = float(HeadingFromTo(at, ahead));
}

}  // namespace zxtest
