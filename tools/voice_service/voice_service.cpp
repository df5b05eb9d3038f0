// The local voice service: connections, accounts, channels, relaying and the built-in talkers, on one thread.
#include "tools/voice_service/voice_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/os/thread.h"
#include "platform/voice/voice_api.h"
#include "platform/voice/voice_codec.h"
#include "platform/voice/voice_protocol.h"

namespace voicesvc {

namespace wire = voice::wire;

namespace {

// Serves voice channels to connectors over loopback TCP. The service thread loops in Run: it polls
// the sockets, passes decoded frames through OnFrame to OnRequest or Relay, lets the built-in
// talkers speak, and then sends what was queued in each connection's `out`. A connector has to go
// step by step: create the connector, log in, create a session group, add sessions, choose one to
// transmit on. Other threads hand over accounts and talkers and fetch stats and event lines under
// one mutex; connections and running talkers belong to the service thread and are used without it.
constexpr size_t kMaxConnections = 64;
constexpr size_t kMaxSessionsPerConnection = voice::kSlotCount;
constexpr size_t kMaxAudioBacklog = 256 * 1024;     // a slow reader misses voice beyond this
constexpr size_t kMaxControlBacklog = 1024 * 1024;  // and is dropped beyond this
constexpr int kFramesPerEnergyEvent = 13;           // a talker's energy goes out about every 250 ms
constexpr double kTalkTimeoutSeconds = 1.0;         // a talker whose frames stop stops speaking
constexpr double kFrameSeconds = 0.02;
// 25 frames of 20 ms: a talker makes up at most about half a second after a stall.
constexpr int kMaxCatchUpFrames = 25;
constexpr float kTalkerAmplitude = 0.5f;
constexpr int kTalkerWakeMs = 10;
constexpr int kIdleWakeMs = 50;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool IsLoopbackPeer(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr) >> 24) == 127;
    if (peer.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

// Compares without an early exit, so the time taken says nothing of where a wrong credential differs.
bool SameSecret(const std::string& a, const std::string& b) {
    // The loop covers just the shorter string, so a length difference must count by itself:
    // otherwise "ab" would equal "abc", and an empty string would equal everything.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// "sip:<account>@<domain of the channel>".
std::string ParticipantUri(const std::string& account, const std::string& channelUri) {
    const size_t at = channelUri.find('@');
    return "sip:" + account + "@" + (at == std::string::npos ? std::string() : channelUri.substr(at + 1));
}

// A conference address with nothing in it that could break a log line.
bool ValidChannelUri(const std::string& uri) {
    if (uri.compare(0, 12, "sip:confctl-") != 0 || uri.find('@') == std::string::npos)
        return false;
    // Spaces and control characters would split the event lines that Note stores. Bytes from 0x80
    // up fail as well, whether char is signed (then they are negative) or not (then they exceed
    // '~').
    for (char c : uri)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

// One participant: a connector's login or a built-in talker.
struct Member {
    std::string account;
    std::string accountHandle, group;
    std::map<std::string, std::string> sessions;  // session handle -> channel URI
    // Empty when the member transmits nowhere. Relay and StopSpeaking look it up in `sessions` and
    // take a missing entry as no channel, so clear or change it only after StopSpeaking.
    std::string tx;                               // transmit session
    float x = 0, y = 0, z = 0;
    bool speaking = false;
    int framesSinceEvent = 0;
    // On the clock of Now(); Run compares it with kTalkTimeoutSeconds.
    double lastAudio = 0;
};

struct Connection {
    int fd = -1;
    wire::FrameReader reader;
    std::vector<uint8_t> out;
    bool closing = false;  // close once `out` is written
    std::string connector;
    Member member;
};

// Each talker has its own encoder because Opus carries state from one frame to the next. Its
// member is not in `connections`, so ForMembers never finds it: talkers are heard but receive
// nothing.
struct TalkerState {
    Talker config;
    Member member;
    voice::FrameEncoder encoder;
    double start = 0, nextFrame = 0, phase = 0;
    uint32_t sequence = 0;
};

}  // namespace

struct VoiceService::Impl {
    mutable std::mutex mutex;  // accounts, talkers to add, stats
    std::map<std::string, std::string> accounts;
    std::vector<Talker> newTalkers;
    Stats stats;
    std::deque<std::string> events;

    // Locks the mutex itself, and std::mutex is not recursive: never call it, or StopSpeaking and
    // LeaveAll which use it, with the mutex held.
    void Note(std::string line) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(line));
        if (events.size() > kMaxEventLines)
            events.pop_front();
    }

    os::Thread thread;
    int listenFd = -1;
    uint16_t port = 0;
    // The serial, the connections and the talkers are touched by the service thread alone, hence
    // no lock.
    uint64_t serial = 0;
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::unique_ptr<TalkerState>> talkers;

    // One counter serves all kinds, so no number repeats: "connector-1", "account-2", "group-3".
    std::string Handle(const char* kind) { return std::string(kind) + "-" + std::to_string(++serial); }

    // The size is checked before the frame is added, so `out` may pass the limit by one frame;
    // from then on control frames are discarded.
    void Queue(Connection& c, const wire::Frame& frame) {
        if (c.out.size() > kMaxControlBacklog) {
            c.closing = true;  // it reads nothing: let it go
            return;
        }
        wire::WriteFrame(frame, &c.out);
    }
    void Respond(Connection& c, const wire::RequestFrame& r, int code, const std::string& handle = {}) {
        Queue(c, wire::ResponseFrame{r.id, r.type, code, handle});
    }

    // Every (connection, session) in the channel.
    template <class Fn>
    void ForMembers(const std::string& channelUri, Fn fn) {
        for (auto& c : connections)
            for (const auto& [session, uri] : c->member.sessions)
                if (uri == channelUri)
                    fn(*c, session);
    }

    // Tells everyone in the speaker's transmit channel how it speaks.
    void AnnounceSpeaking(const Member& speaker, const std::string& channelUri, float energy) {
        const std::string uri = ParticipantUri(speaker.account, channelUri);
        ForMembers(channelUri, [&](Connection& c, const std::string& session) {
            Queue(c, wire::EventFrame{voice::kEvtParticipantUpdated, c.member.group, session, uri,
                                      static_cast<uint8_t>(speaker.speaking ? 1 : 0), energy});
        });
    }

    // Needs `tx` and its session still in place, because they tell which channel hears the closing
    // event. Does nothing for a silent member, so callers need not check.
    void StopSpeaking(Member& m) {
        if (!m.speaking)
            return;
        m.speaking = false;
        Note("speaking " + m.account + " 0");
        auto it = m.sessions.find(m.tx);
        if (it != m.sessions.end())
            AnnounceSpeaking(m, it->second, 0.0f);
    }

    // A frame of the member's voice for its transmit channel.
    void Relay(Member& m, const Connection* from, float energy, uint32_t sequence, const std::vector<uint8_t>& opus) {
        auto tx = m.sessions.find(m.tx);
        if (tx == m.sessions.end())
            return;
        const std::string channelUri = tx->second;
        m.lastAudio = Now();
        // The first frame announces at once and resets the count; after that every 13th does,
        // which at 20 ms a frame is 260 ms.
        if (!m.speaking || ++m.framesSinceEvent >= kFramesPerEnergyEvent) {
            if (!m.speaking)
                Note("speaking " + m.account + " 1");
            m.speaking = true;
            m.framesSinceEvent = 0;
            AnnounceSpeaking(m, channelUri, energy);
        }
        const std::string speakerUri = ParticipantUri(m.account, channelUri);
        // Counted locally so the mutex is taken once, after the walk. With four connectors in a
        // channel, a frame from one of them adds 3 and a built-in talker's frame adds 4, less any
        // receiver skipped for its backlog.
        uint64_t relayed = 0;
        ForMembers(channelUri, [&](Connection& c, const std::string& session) {
            if (&c == from || c.out.size() > kMaxAudioBacklog)
                return;
            wire::AudioFrame in;
            in.incoming = true;
            // The handle is the receiver's own session, since the same channel has a different
            // handle on each connection.
            in.sessionHandle = session;
            in.speakerUri = speakerUri;
            in.x = m.x, in.y = m.y, in.z = m.z;
            in.sequence = sequence;
            in.opus = opus;
            wire::WriteFrame(in, &c.out);
            ++relayed;
        });
        std::lock_guard<std::mutex> lock(mutex);
        stats.framesRelayed += relayed;
    }

    // Ends every session of the member, telling its own connection (event 25) when it has one.
    void LeaveAll(Member& m, Connection* c) {
        // Goes first, while the transmit session can still be looked up.
        StopSpeaking(m);
        for (const auto& [session, uri] : m.sessions) {
            Note("leave " + m.account + " " + uri);
            if (c)
                Queue(*c, wire::EventFrame{voice::kEvtSessionRemoved, m.group, session, "", 0, 0.0f});
        }
        m.sessions.clear();
        m.tx.clear();
    }

    void OnRequest(Connection& c, const wire::RequestFrame& r) {
        Member& m = c.member;
        switch (r.type) {
            case voice::kRespConnectorCreate:
                if (!c.connector.empty())
                    return Respond(c, r, voice::kRcFailed);
                c.connector = Handle("connector");
                return Respond(c, r, voice::kRcOk, c.connector);
            case voice::kRespConnectorShutdown:
                if (c.connector.empty() || r.a != c.connector)
                    return Respond(c, r, voice::kRcBadHandle);
                // No removal events for a connector that is leaving. The response below is still
                // queued after `closing` is set, and Write sends it before the connection ends.
                LeaveAll(m, nullptr);
                Note("shutdown " + (m.account.empty() ? c.connector : m.account));
                c.closing = true;
                return Respond(c, r, voice::kRcOk);
            case voice::kRespAccountLogin: {
                if (c.connector.empty() || r.a != c.connector)
                    return Respond(c, r, voice::kRcBadHandle);
                bool known = false;
                {
                    // The lock ends with this block, before LeaveAll and Note take the mutex
                    // themselves. A refused login leaves an earlier one on the connection
                    // untouched.
                    std::lock_guard<std::mutex> lock(mutex);
                    auto it = accounts.find(r.b);
                    known = !r.b.empty() && it != accounts.end() && SameSecret(it->second, r.c);
                    if (!known)
                        ++stats.loginsRefused;
                }
                if (!known)
                    return Respond(c, r, voice::kRcBadCredentials);
                // A new login on the same connection first ends the old one's sessions, while the
                // old account and group are still set, so the leave lines and events name the
                // right ones.
                LeaveAll(m, &c);
                m.account = r.b;
                m.accountHandle = Handle("account");
                m.group.clear();
                Note("login " + m.account);
                return Respond(c, r, voice::kRcOk, m.accountHandle);
            }
            case voice::kRespAccountLogout:
                if (m.accountHandle.empty() || r.a != m.accountHandle)
                    return Respond(c, r, voice::kRcBadHandle);
                LeaveAll(m, &c);
                // Noted before the reset below wipes the name. The reset also clears the position,
                // which a second login without logout keeps.
                Note("logout " + m.account);
                m = Member{};
                return Respond(c, r, voice::kRcOk);
            case voice::kRespSessionGroupCreate:
                if (m.accountHandle.empty() || r.a != m.accountHandle)
                    return Respond(c, r, voice::kRcBadHandle);
                LeaveAll(m, &c);
                m.group = Handle("group");
                // The response goes ahead of the event, so the connector knows the group's handle
                // when the event names it.
                Respond(c, r, voice::kRcOk, m.group);
                return Queue(c, wire::EventFrame{voice::kEvtSessionGroupAdded, m.group, "", "", 0, 0.0f});
            case voice::kRespSessionGroupTerminate:
                if (m.group.empty() || r.a != m.group)
                    return Respond(c, r, voice::kRcBadHandle);
                LeaveAll(m, &c);
                m.group.clear();
                return Respond(c, r, voice::kRcOk);
            case voice::kRespSessionGroupAddSession: {
                if (m.group.empty() || r.a != m.group)
                    return Respond(c, r, voice::kRcBadHandle);
                if (!ValidChannelUri(r.b))
                    return Respond(c, r, voice::kRcBadUri);
                for (const auto& [session, uri] : m.sessions)
                    if (uri == r.b)
                        return Respond(c, r, voice::kRcAlreadyInChannel);
                if (m.sessions.size() >= kMaxSessionsPerConnection)
                    return Respond(c, r, voice::kRcFailed);
                const std::string session = Handle("session");
                m.sessions[session] = r.b;
                Note("join " + m.account + " " + r.b);
                return Respond(c, r, voice::kRcOk, session);
            }
            case voice::kRespSessionGroupRemoveSession:
                if (m.group.empty() || r.b != m.group || !m.sessions.count(r.a))
                    return Respond(c, r, voice::kRcBadHandle);
                // The speech has to end before the session is erased, or the channel would not be
                // told.
                if (m.tx == r.a) {
                    StopSpeaking(m);
                    m.tx.clear();
                }
                Note("leave " + m.account + " " + m.sessions[r.a]);
                m.sessions.erase(r.a);
                return Respond(c, r, voice::kRcOk);
            case voice::kRespSessionGroupSetTxSession:
                if (m.group.empty() || r.b != m.group || !m.sessions.count(r.a))
                    return Respond(c, r, voice::kRcBadHandle);
                // Choosing the current session again does not interrupt the speech. On a change,
                // `tx` still names the old channel here, so its members hear the end.
                if (m.tx != r.a)
                    StopSpeaking(m);
                m.tx = r.a;
                return Respond(c, r, voice::kRcOk);
            case voice::kRespSessionGroupSetTxNoSession:
                if (m.group.empty() || r.a != m.group)
                    return Respond(c, r, voice::kRcBadHandle);
                StopSpeaking(m);
                m.tx.clear();
                return Respond(c, r, voice::kRcOk);
            case voice::kRespSessionSet3DPosition:
                // One NaN or infinite coordinate refuses the whole position, and the old one
                // stays. The position belongs to the member, not to the session named.
                if (!m.sessions.count(r.a) || !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z))
                    return Respond(c, r, voice::kRcBadHandle);
                m.x = r.x, m.y = r.y, m.z = r.z;
                return Respond(c, r, voice::kRcOk);
            default:
                return Respond(c, r, voice::kRcFailed);
        }
    }

    void OnFrame(Connection& c, const wire::Frame& frame) {
        if (const auto* r = std::get_if<wire::RequestFrame>(&frame)) {
            OnRequest(c, *r);
        } else if (const auto* a = std::get_if<wire::AudioFrame>(&frame)) {
            if (a->incoming)
                return;
            {
                // Counted before Relay, so audio sent without a transmit session is counted as
                // received though nobody gets it.
                std::lock_guard<std::mutex> lock(mutex);
                ++stats.framesReceived;
            }
            // Clamps to 0-1, so 1.7 becomes 1; NaN and infinities become 0.
            const float energy = std::isfinite(a->energy) ? std::fmin(std::fmax(a->energy, 0.0f), 1.0f) : 0.0f;
            Relay(c.member, &c, energy, a->sequence, a->opus);
        } else if (std::holds_alternative<wire::TalkEndFrame>(frame)) {
            StopSpeaking(c.member);
        }
        // Responses, events and incoming audio are the service's own kinds: a connector that sends them is ignored.
    }

    void Accept() {
        // Takes all waiting peers; the listening socket is non-blocking, so accept4 fails when
        // none is left and ends the loop.
        for (;;) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (!IsLoopbackPeer(peer) || connections.size() >= kMaxConnections) {
                close(fd);
                std::lock_guard<std::mutex> lock(mutex);
                // Also counts local peers turned away because kMaxConnections is reached.
                ++stats.peersRefused;
                continue;
            }
            const int one = 1;
            // Voice frames are small and frequent; without this Nagle's algorithm could hold them
            // back to merge them.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            connections.push_back(std::move(c));
        }
    }

    // False when the connection is over.
    bool Read(Connection& c) {
        uint8_t buffer[16384];
        for (;;) {
            const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
            if (got == 0)
                return false;
            if (got < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.reader.Feed(buffer, static_cast<size_t>(got));
            wire::Frame frame;
            // One recv can bring several frames or part of one, so the reader is emptied after
            // each Feed. It belongs to the connection and keeps an unfinished frame for the next
            // Read.
            for (;;) {
                const auto r = c.reader.Next(&frame);
                if (r == wire::FrameReader::kBad)
                    return false;
                if (r == wire::FrameReader::kNeedMore)
                    break;
                OnFrame(c, frame);
            }
        }
    }

    bool Write(Connection& c) {
        while (!c.out.empty()) {
            // MSG_NOSIGNAL makes a write to a closed peer return an error; otherwise SIGPIPE would
            // by default end the process.
            const ssize_t sent = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                c.out.erase(c.out.begin(), c.out.begin() + sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            // A full socket buffer is no failure: the rest stays in `out`, and Run then polls for
            // POLLOUT.
            return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return !c.closing;
    }

    void Drop(Connection& c) {
        LeaveAll(c.member, nullptr);
        close(c.fd);
        // Only marks the connection. Run erases it at the end of the pass, which keeps the indices
        // into `connections` and `fds` matching until then.
        c.fd = -1;
    }

    void StartTalkers(double now) {
        std::vector<Talker> added;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Swapped out so that the encoders are built without holding the mutex.
            added.swap(newTalkers);
        }
        for (const Talker& t : added) {
            auto s = std::make_unique<TalkerState>();
            s->config = t;
            if (!s->encoder.Ok())
                continue;
            s->member.account = t.account;
            s->member.group = "talker";
            // Set up directly, without requests. All talkers can share this handle because each
            // member has its own session map.
            s->member.sessions["talker-session"] = t.channelUri;
            s->member.tx = "talker-session";
            s->member.x = t.x, s->member.y = t.y, s->member.z = t.z;
            s->start = s->nextFrame = now;
            talkers.push_back(std::move(s));
        }
    }

    void Talk(TalkerState& t, double now) {
        // After a long stall the missed frames are skipped rather than sent in a burst: 2 s
        // behind, it resumes 0.5 s back.
        if (now - t.nextFrame > kMaxCatchUpFrames * kFrameSeconds)
            t.nextFrame = now - kMaxCatchUpFrames * kFrameSeconds;
        for (; t.nextFrame <= now; t.nextFrame += kFrameSeconds) {
            const double period = t.config.periodSeconds > 0 ? t.config.periodSeconds : 1;
            // With the default 1 s of every 5, frames 0 to under 1 s after the start carry the
            // tone, the rest up to 5 s are silent, and then it repeats. The sequence number does
            // not advance in the silence.
            if (std::fmod(t.nextFrame - t.start, period) >= t.config.onSeconds) {
                StopSpeaking(t.member);
                continue;
            }
            float pcm[wire::kFrameSamples];
            voice::ToneSamples(pcm, wire::kFrameSamples, t.config.toneHz, kTalkerAmplitude, &t.phase);
            const std::vector<uint8_t> opus = t.encoder.Encode(pcm);
            if (!opus.empty())
                Relay(t.member, nullptr, voice::FrameEnergy(pcm, wire::kFrameSamples), t.sequence++, opus);
        }
    }

    void Run(const std::atomic<bool>& stop) {
        while (!stop.load()) {
            std::vector<pollfd> fds;
            fds.push_back({listenFd, POLLIN, 0});
            for (auto& c : connections)
                fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
            // Talkers speak every 20 ms; otherwise only talk timeouts and stop requests need a wake-up.
            poll(fds.data(), fds.size(), talkers.empty() ? kIdleWakeMs : kTalkerWakeMs);
            if (fds[0].revents & POLLIN)
                Accept();
            const double now = Now();
            // fds[i + 1] belongs to connections[i]. Accept may just have appended connections that
            // were not polled; the first bound leaves them for the next pass.
            for (size_t i = 0; i + 1 < fds.size() && i < connections.size(); ++i) {
                Connection& c = *connections[i];
                if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) && !Read(c))
                    Drop(c);
            }
            StartTalkers(now);
            for (auto& t : talkers)
                Talk(*t, now);
            // Covers a connector that stops sending without a talk-end frame. Built-in talkers end
            // their speech in Talk.
            for (auto& c : connections)
                if (c->fd >= 0 && c->member.speaking && now - c->member.lastAudio > kTalkTimeoutSeconds)
                    StopSpeaking(c->member);
            // Tries every connection, not just those polled writable, so replies and audio queued
            // in this pass leave at once.
            for (auto& c : connections)
                if (c->fd >= 0 && !Write(*c))
                    Drop(*c);
            std::erase_if(connections, [](const auto& c) { return c->fd < 0; });
        }
        // Closes without LeaveAll, so stopping the service adds no leave lines.
        for (auto& c : connections)
            close(c->fd);
        connections.clear();
        talkers.clear();
    }
};

VoiceService::VoiceService() : impl_(std::make_unique<Impl>()) {}

VoiceService::~VoiceService() {
    Stop();
}

bool VoiceService::Start(uint16_t port) {
    if (impl_->thread.Running())
        return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    // Lets a restart bind the same port while old connections are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return false;
    }
    // Set before the thread starts, as Run polls this descriptor from its first pass; put back to
    // -1 on failure, so Stop finds nothing to do.
    impl_->listenFd = fd;
    impl_->port = ntohs(address.sin_port);
    Impl* impl = impl_.get();
    if (!impl_->thread.Start([impl](const std::atomic<bool>& stop) { impl->Run(stop); })) {
        close(fd);
        impl_->listenFd = -1;
        return false;
    }
    return true;
}

void VoiceService::Stop() {
    // A negative descriptor means not started or already stopped, so repeated calls, such as the
    // destructor's after an explicit Stop, do nothing.
    if (impl_->listenFd < 0)
        return;
    impl_->thread.RequestStop();
    impl_->thread.Join(5000);
    close(impl_->listenFd);
    impl_->listenFd = -1;
}

bool VoiceService::Running() const {
    return impl_->thread.Running();
}

uint16_t VoiceService::Port() const {
    return impl_->port;
}

void VoiceService::RegisterAccount(const std::string& account, const std::string& credential) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->accounts[account] = credential;
}

// Affects later logins only: a connection already logged in stays, since the credential is checked
// at login alone.
void VoiceService::ForgetAccount(const std::string& account) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->accounts.erase(account);
}

// Only queues the talker. It joins on the next pass of Run, or once Start is called.
void VoiceService::AddTalker(const Talker& talker) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->newTalkers.push_back(talker);
}

std::vector<std::string> VoiceService::TakeEvents() {
    // Copying and clearing under one lock, so no line is lost or handed out twice.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::string> lines(impl_->events.begin(), impl_->events.end());
    impl_->events.clear();
    return lines;
}

Stats VoiceService::GetStats() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->stats;
}

}  // namespace voicesvc
