// Seeds of the patrol path targets: path blocks written by PPath::WritePacket and Pathing Data records written by
// PPath::Serialize (version 3) and built field by field in the older layouts (versions 1 and 2).
#include <string>

#include "core/file_layer.h"
#include "game/world/paths/patrol_path.h"
#include "net/packet_buffer.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"

namespace fuzzseeds {

namespace {

using velmora::math::DVec3;

// An open straight path with a name and a crossing, and a looped spline path.
void FillPaths(PPath& straight, PPath& loop) {
    // The crossing added below gives 9 as its first argument, the same number as the loop's ID, so
    // change the two together.
    straight.ID = 4;
    straight.SetName("mill road");
    const DVec3 line[] = {DVec3(0, 0, 0), DVec3(600, 0, 0), DVec3(600, 800, 20)};
    for (const DVec3& p : line) {
        // Each AddPoint is preceded by its own WriteLock; keep the two together when adding
        // points.
        straight.WriteLock();
        straight.AddPoint(p, 0, 60, 1.0, 0, 1, false);
    }
    straight.Build(false);
    straight.AddPathIntersect(9, 2, 0x10, 600, 150, 1, 3, false);
    loop.ID = 9;
    // The flag is added to those already set, and before Build runs on the points.
    loop.Flags |= kPathLoop;
    const DVec3 ring[] = {DVec3(0, 0, 0), DVec3(1000, 0, 0), DVec3(1000, 1000, 0), DVec3(0, 1000, 0)};
    for (const DVec3& p : ring) {
        loop.WriteLock();
        loop.AddPoint(p, 0, 80, 0.3, 0, 1, false);
    }
    loop.Build(true);
}

// Writes the path into a message and cuts the header off again, so the message number 7 does not
// reach the seed.
Bytes Block(PPath& path) {
    PacketBuffer out(16384);
    out.BeginMessage(7);
    PPath::WritePacket(out, path);
    const auto& side = out.SendSide();
    // The length counts the header too: with length L and header H the copy holds L - H bytes. It
    // is made before the buffer goes out of scope.
    return Bytes(side.data + out.HeaderSize(), side.data + side.length);
}

Bytes Record(PPath& path) {
    // Serialize writes to a file handle, so the record takes a detour through a temporary file,
    // closed before it is read back.
    os::TempDir dir("zx_path_seeds");
    const std::string name = dir / "path.pth";
    if (VFFILE* f = VF_Open(nullptr, name.c_str(), "wb")) {
        path.Serialize(f, false, true);
        VF_Close(f);
    }
    const std::string text = dir.Read("path.pth");
    return Bytes(text.begin(), text.end());
}

// A record of version 1 or 2: 64-byte points and 28-byte crossings; with version words unless version 0 is given.
Bytes OldRecord(uint32_t version) {
    Bytes b;
    auto u32 = [&](uint32_t v) {
        uint8_t x[4];
        os::StoreLE32(x, v);
        b.insert(b.end(), x, x + 4);
    };
    auto f32 = [&](float v) {
        uint8_t x[4];
        os::StoreLEFloat(x, v);
        b.insert(b.end(), x, x + 4);
    };
    auto f64 = [&](double v) {
        uint8_t x[8];
        os::StoreLEDouble(x, v);
        b.insert(b.end(), x, x + 8);
    };
    // Version 0 leaves the word out, so the record starts directly with the doubles.
    if (version)
        u32(version);
    // The first six values reach 60 beyond the two points in x and y and 50 in z; the next three
    // are their midpoint.
    for (double v : {-60.0, -60.0, -50.0, 660.0, 60.0, 50.0, 300.0, 0.0, 0.0, 361.0})
        f64(v);
    u32(3);
    u32(0);
    // The length of the four letters that follow, which have no terminator.
    u32(4);
    b.insert(b.end(), {'g', 'a', 't', 'e'});
    // Must equal the number of x values in the loop below.
    u32(2);
    for (double x : {0.0, 600.0}) {
        // The widths per point are 40 + 8 + 8 + 4 + 4 = 64 bytes; 600 - x gives 600 for the first
        // point and 0 for the last.
        f64(x), f64(0), f64(0), f64(600 - x), f64(60);
        f32(1), f32(0);
        f64(0.5);
        f32(0);
        u32(0);
    }
    u32(0);
    u32(0);
    u32(1);
    // Three words and two doubles make the 28 bytes of the one crossing.
    u32(5), u32(1), u32(0);
    f64(300), f64(40);
    return b;
}

}  // namespace

std::vector<Seed> PathBlockSeeds() {
    PathSplineLockCreate();
    std::vector<Seed> seeds;
    {
        // The inner braces destroy the paths before PathSplineLockDestroy runs. The third path is
        // left unfilled to give a block without points.
        PPath straight, loop, empty;
        FillPaths(straight, loop);
        seeds = {{"straight.blk", Block(straight)}, {"loop.blk", Block(loop)}, {"empty.blk", Block(empty)}};
    }
    PathSplineLockDestroy();
    return seeds;
}

std::vector<Seed> PathFileSeeds() {
    PathSplineLockCreate();
    std::vector<Seed> seeds;
    {
        PPath straight, loop;
        FillPaths(straight, loop);
        // The prefix byte is 1 for records that begin with a version word and 0 for the one that
        // does not.
        seeds = {{"straight3.pth", Prefixed({1}, Record(straight))},
                 {"loop3.pth", Prefixed({1}, Record(loop))},
                 {"old2.pth", Prefixed({1}, OldRecord(2))},
                 {"old1.pth", Prefixed({1}, OldRecord(1))},
                 {"unversioned.pth", Prefixed({0}, OldRecord(0))}};
    }
    PathSplineLockDestroy();
    return seeds;
}

}  // namespace fuzzseeds
