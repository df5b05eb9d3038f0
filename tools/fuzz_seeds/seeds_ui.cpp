// Seeds of the window targets that read server messages and world files of their own (the achievements, the social
// windows, the strategic map's "maps.inf"), of the polygon clipper and of the sound tool's link.
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/sound_tool_peer/sound_tool_peer.h"
#include "tools/test_server.h"

namespace fuzzseeds {

namespace {

// The sample world's file of that name, empty when it has none.
Bytes SampleWorldFile(const std::map<std::string, Bytes>& world, const char* name) {
    const auto at = world.find(name);
    return at == world.end() ? Bytes{} : at->second;
}

// The sound tool's messages as its stand-in writes them, framed as the link reads them (16-bit type and length).
class ToolCapture {
public:
    ToolCapture() {
        zxtest::TestServer::SetSendTap(
            [](void* self, int id, const Bytes& payload) {
                static_cast<ToolCapture*>(self)->frames_.push_back({id, payload});
            },
            this);
    }
    ~ToolCapture() { zxtest::TestServer::SetSendTap(nullptr, nullptr); }
    ToolCapture(const ToolCapture&) = delete;
    ToolCapture& operator=(const ToolCapture&) = delete;
    // The frames written since the last call, one after the other.
    Bytes Take() {
        Bytes out;
        for (const auto& [id, payload] : frames_) {
            out.insert(out.end(),
                       {uint8_t(id), uint8_t(id >> 8), uint8_t(payload.size()), uint8_t(payload.size() >> 8)});
            out.insert(out.end(), payload.begin(), payload.end());
        }
        frames_.clear();
        return out;
    }

private:
    std::vector<std::pair<int, Bytes>> frames_;
};

}  // namespace

// Byte 0 picks the message (its place among 2317, 2318, 2324 and 2325); the rest is the payload. The demo's own
// achievement messages of its run.
std::vector<Seed> AchievementSeeds() {
    static const int kNumbers[] = {2317, 2318, 2324, 2325};
    std::vector<Seed> seeds;
    int n = 0;
    for (const DemoMessage& m : DemoTraffic())
        for (uint8_t pick = 0; pick < 4; ++pick)
            if (m.id == kNumbers[pick])
                seeds.push_back(
                    {"demo_" + std::to_string(++n) + "_" + std::to_string(m.id) + ".bin", Prefixed({pick}, m.payload)});
    return seeds;
}

// Byte 0 picks the kind (modulo 9): 0 an online query's results (312), 1 a friend added (301), 2 a friend updated
// (302), 3-6 a Grapher message (sub-kind 1 at data version 26 for 3, 27 for 5), 7 the faction ranks, 8 the faction
// tips. The demo's social answers and Grapher popup, the sample world's rank and tip files.
std::vector<Seed> SocialSeeds() {
    std::vector<Seed> seeds;
    int n = 0;
    for (const auto& [id, payload] : zxtest::DemoSocialSamples()) {
        const uint8_t kind = id == 312 ? 0 : id == 301 ? 1 : 0xFF;
        if (kind == 0xFF)
            continue;
        seeds.push_back(
            {"social_" + std::to_string(++n) + "_" + std::to_string(id) + ".bin", Prefixed({kind}, payload)});
        // The same friend again, as an update, and the window with the status colours.
        if (id == 301)
            seeds.push_back({"social_" + std::to_string(++n) + "_302.bin", Prefixed({2 | 0x80}, payload)});
    }
    // The Grapher's part after the envelope (the match values) and its sub-kind.
    const Bytes grapher = zxtest::DemoGrapherMessage();
    if (grapher.size() > 9) {
        const Bytes body(grapher.begin() + 9, grapher.end());
        seeds.push_back({"grapher_26.bin", Prefixed({3}, body)});
        seeds.push_back({"grapher_27.bin", Prefixed({5}, body)});
    }
    const std::map<std::string, Bytes> world = sample_data::SampleWorldFiles();
    const Bytes ranks = SampleWorldFile(world, "factionranks.inf"), tips = SampleWorldFile(world, "factiontips.ini");
    if (!ranks.empty())
        seeds.push_back({"factionranks.inf", Prefixed({7}, ranks)});
    if (!tips.empty())
        seeds.push_back({"factiontips.ini", Prefixed({8}, tips)});
    return seeds;
}

// The sample world's "maps.inf" and a map whose range ends lie the whole int range apart.
std::vector<Seed> MapsSeeds() {
    std::vector<Seed> seeds = {{"wide.inf", ToBytes("Wide,wide.tga,-2000000000,0,2000000000,10,1\r\n")}};
    const Bytes maps = SampleWorldFile(sample_data::SampleWorldFiles(), "maps.inf");
    if (!maps.empty())
        seeds.push_back({"maps.inf", maps});
    return seeds;
}

// Two chains (byte 0: the first's point count), each point two signed 16-bit coordinates in 64ths: overlapping
// squares, a square and a triangle on one of its edges, a square inside another, two apart, and shared corners.
std::vector<Seed> PolygonSeeds() {
    using Chain = std::vector<std::pair<double, double>>;
    const auto chains = [](const Chain& first, const Chain& second) {
        Bytes out = {uint8_t(first.size())};
        for (const Chain* chain : {&first, &second})
            for (const auto& [x, y] : *chain)
                for (const double v : {x, y}) {
                    const auto word = uint16_t(int16_t(std::lround(v * 64.0)));
                    out.insert(out.end(), {uint8_t(word), uint8_t(word >> 8)});
                }
        return out;
    };
    const Chain square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    return {
        {"overlap.bin", chains(square, {{5, 5}, {15, 5}, {15, 15}, {5, 15}})},
        {"edge.bin", chains(square, {{0, 10}, {10, 10}, {5, 20}})},
        {"inside.bin", chains(square, {{2, 2}, {8, 2}, {8, 8}, {2, 8}})},
        {"apart.bin", chains(square, {{20, 20}, {30, 20}, {30, 30}})},
        {"corners.bin", chains(square, {{10, 10}, {20, 10}, {20, 20}, {10, 20}})},
    };
}

// What the sound tool sends, as its stand-in writes it: a variable request and an instance's end, tracking started
// and stopped, occlusion queries, and a list.
std::vector<Seed> SoundToolSeeds() {
    ToolCapture capture;
    tools::SoundToolPeer tool;
    std::vector<Seed> seeds;
    tool.RequestVariable(1, "speed", -1, 7);
    tool.InstanceEnded(1, -1, 7);
    seeds.push_back({"variable_and_end.bin", capture.Take()});
    tool.TrackObject(3, 12, 0);
    tool.StopTracking(3);
    seeds.push_back({"tracking.bin", capture.Take()});
    tool.QueryOcclusion(41, 5000, 0, 0);
    tool.QueryOcclusion(42, 10, 0, 0);
    seeds.push_back({"occlusion.bin", capture.Take()});
    tool.ListBegins();
    tool.ListItem(3, "rain");
    tool.ListItem(5, "wind");
    tool.ListEnds();
    seeds.push_back({"list.bin", capture.Take()});
    return seeds;
}

}  // namespace fuzzseeds
