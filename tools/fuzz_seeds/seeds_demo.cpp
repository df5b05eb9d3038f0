// The demo service's traffic for the game-side seeds: the demo is run on loopback against a plain client that logs in
// to its game server, plays, waits for the walkers and a line of theirs, says a line and leaves, and every message the
// demo sends is recorded as it leaves (before the cipher).
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/test_server.h"

namespace fuzzseeds {

namespace {

using zxtest::MessageBuilder;

// The demo run: what the client says, when, and what the demo said back.
class DemoRun {
public:
    DemoRun() {
        zxtest::TestServer::SetSendTap(
            [](void* self, int id, const Bytes& payload) {
                static_cast<DemoRun*>(self)->sent_.push_back({id, payload});
            },
            this);
    }
    ~DemoRun() {
        zxtest::TestServer::SetSendTap(nullptr, nullptr);
        if (client_ != pnet::kInvalidSocket)
            pnet::CloseSocket(client_);
    }
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    // Connects to the demo's game server; false when it cannot.
    bool Connect() {
        uint32_t address = 0;
        if (!pnet::Startup() || !demo_.Listen() || !pnet::ParseDottedAddress("127.0.0.1", &address))
            return false;
        client_ = pnet::CreateTcpSocket();
        if (client_ == pnet::kInvalidSocket)
            return false;
        pnet::ConnectStart(client_, address, demo_.GamePort());
        return pnet::WaitConnected(client_, 2000) == 0;
    }
    // Sends a message and serves until the demo answered with the message `until` (or two seconds passed).
    bool Say(int id, const MessageBuilder& payload, int until) {
        MessageBuilder frame;
        frame.U16(uint16_t(id))
            .U16(uint16_t(payload.Data().size()))
            .Bytes(payload.Data().data(), payload.Data().size());
        const Bytes& bytes = frame.Data();
        if (pnet::Send(client_, bytes.data(), int(bytes.size())) != int(bytes.size()))
            return false;
        const size_t before = sent_.size();
        return Until([&] { return Answered(before, until); });
    }
    // Lets server time pass in steps until the demo sent the message `until`.
    bool Wait(double seconds, int until) {
        const size_t before = sent_.size();
        for (double t = 0; t < seconds; t += zxtest::DemoServer::kMoveInterval) {
            now_ += zxtest::DemoServer::kMoveInterval;
            demo_.Poll(now_);
            if (Answered(before, until))
                return true;
        }
        return false;
    }
    const std::vector<DemoMessage>& Messages() const { return sent_; }

private:
    bool Answered(size_t from, int id) const {
        return std::any_of(sent_.begin() + long(from), sent_.end(), [id](const DemoMessage& s) { return s.id == id; });
    }
    // Serves (the clock standing still) until done, for at most two seconds of real time.
    template <typename Done>
    bool Until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            demo_.Poll(now_);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    zxtest::DemoServer demo_{zxtest::DemoOptions{0, 1}};
    pnet::Socket client_ = pnet::kInvalidSocket;
    std::vector<DemoMessage> sent_;
    double now_ = 100.0;
};

}  // namespace

const std::vector<DemoMessage>& DemoTraffic() {
    static const std::vector<DemoMessage> traffic = [] {
        DemoRun run;
        const bool ok =
            run.Connect() && run.Say(35, MessageBuilder().Str("visitor"), 90) &&
            run.Say(91, MessageBuilder().Str("Ada"), 2000) && run.Say(2000, MessageBuilder().I32(32), 2113) &&
            run.Wait(zxtest::DemoServer::kLineInterval + 1, 2031) &&
            run.Say(2031, MessageBuilder().U8(0).Str("").Str("hello"), 2031) && run.Say(2009, MessageBuilder(), 2009);
        return ok ? run.Messages() : std::vector<DemoMessage>{};
    }();
    return traffic;
}

}  // namespace fuzzseeds
