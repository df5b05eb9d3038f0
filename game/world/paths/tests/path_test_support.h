// Shared pieces of the patrol path tests: a fixture that owns the spline lock, path builders, a log capture and the
// framing of a path block as a received message.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "game/world/paths/patrol_path.h"
#include "net/packet_buffer.h"
#include "platform/os/temp_dir.h"

namespace ptest {

using velmora::math::DVec3;

struct PointSpec {
    DVec3 position;
    double radius = 50;
    double tension = 1.0;
};

// A path of the given points (length 0, flags 0, IDs 0, 1, ...), not built.
inline std::unique_ptr<PPath> MakePath(std::initializer_list<PointSpec> points, uint32_t id = 0) {
    auto path = std::make_unique<PPath>();
    path->ID = id;
    int32_t n = 0;
    for (const PointSpec& p : points) {
        path->WriteLock();
        path->AddPoint(p.position, 0, p.radius, p.tension, 0, n++, false);
    }
    return path;
}

// The straight path (0, 0, 0) -> (1000, 0, 0) of radius 50, built.
inline std::unique_ptr<PPath> StraightLine() {
    auto path = MakePath({{DVec3(0, 0, 0)}, {DVec3(1000, 0, 0)}});
    path->Build(false);
    return path;
}

// Makes the spline lock for the test, as start-up does.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override { PathSplineLockCreate(); }
    void TearDown() override {
        SetPathRandom(nullptr);
        PathSplineLockDestroy();
    }
};

// The log lines written while it lives (level 1 and below).
class LogCapture {
public:
    LogCapture() : previous_(LogGetLevel()) {
        LogSetLevel(1);
        LogOpenFile((dir_ / "log.txt").c_str());
    }
    ~LogCapture() { Stop(); }
    std::string Text() {
        Stop();
        return dir_.Read("log.txt");
    }

private:
    void Stop() {
        if (open_) {
            LogCloseFile();
            LogSetLevel(previous_);
            open_ = false;
        }
    }
    os::TempDir dir_{"zx_pathlog"};
    int previous_;
    bool open_ = true;
};

// The bytes the send side of a buffer holds after its message header.
inline std::vector<uint8_t> BlockBytes(const PacketBuffer& b) {
    const auto& side = b.SendSide();
    return std::vector<uint8_t>(side.data + b.HeaderSize(), side.data + side.length);
}

// Opens bytes as the payload of a received message.
inline void OpenAsMessage(PacketBuffer& in, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> m = {7, 0, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    m.insert(m.end(), payload.begin(), payload.end());
    ASSERT_EQ(in.AppendReceived(m.data(), int(m.size()), false), int(m.size()));
    ASSERT_TRUE(in.HasMessage());
    in.OpenMessage();
}

}  // namespace ptest
