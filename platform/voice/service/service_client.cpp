// The service backend: a connector talking to the voice service over loopback TCP, Opus frames in and out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/voice/service/service_local.h"
#include "platform/voice/voice_local.h"

namespace voice {

namespace service {

namespace {

// Carries requests to the voice service over a non-blocking socket and turns what comes back into
// messages and sound. IssueRequest answers local settings itself; other requests are noted in
// pending_ under an id, encoded into out_ and sent by Pump. Pump moves everything else too:
// captured voice out, then incoming bytes through HandleIncoming to OnResponse, the message queue
// or playback_. It runs only inside IssueRequest and GetMessage, so a caller must keep polling for
// voice to flow. Disconnect ends a connection and fails the requests still waiting.
constexpr size_t kMaxPending = 256;          // requests waiting for the service's answer
constexpr size_t kMaxMessages = 1024;        // answers and events waiting for GetMessage
constexpr size_t kMaxOutBytes = 256 * 1024;  // beyond this, captured frames are dropped
constexpr int kMaxFramesPerPump = 25;        // half a second of voice at most per call

Message ResponseMessage(int responseType, int returnCode, const std::string& cookie, int slotCookie) {
    Message m;
    m.type = kMessageResponse;
    m.responseType = responseType;
    m.returnCode = returnCode;
    m.cookie = cookie;
    m.slotCookie = slotCookie;
    return m;
}

// Puts each request's fields into the texts and numbers of a request frame.
struct FillWire {
    // A reference, so the visit in ToWire writes straight into the frame being built.
    wire::RequestFrame& f;
    void operator()(const ConnectorCreateRequest& r) { f.a = r.clientName; }
    void operator()(const ConnectorShutdownRequest& r) { f.a = r.connectorHandle; }
    void operator()(const AccountLoginRequest& r) { f.a = r.connectorHandle, f.b = r.accountName, f.c = r.password; }
    void operator()(const AccountLogoutRequest& r) { f.a = r.accountHandle; }
    void operator()(const SessionGroupCreateRequest& r) { f.a = r.accountHandle; }
    void operator()(const SessionGroupTerminateRequest& r) { f.a = r.sessionGroupHandle; }
    void operator()(const SessionGroupAddSessionRequest& r) { f.a = r.sessionGroupHandle, f.b = r.uri; }
    // The session goes first and its group second here, the reverse of adding a session, where the
    // group comes first.
    void operator()(const SessionGroupRemoveSessionRequest& r) { f.a = r.sessionHandle, f.b = r.sessionGroupHandle; }
    void operator()(const SessionGroupSetTxSessionRequest& r) { f.a = r.sessionHandle, f.b = r.sessionGroupHandle; }
    void operator()(const SessionGroupSetTxNoSessionRequest& r) { f.a = r.sessionGroupHandle; }
    void operator()(const SessionSet3DPositionRequest& r) {
        f.a = r.sessionHandle;
        f.x = static_cast<float>(r.speakerPosition.x);
        f.y = static_cast<float>(r.speakerPosition.y);
        f.z = static_cast<float>(r.speakerPosition.z);
    }
    // Takes the requests that have no fields to send. A request type added without its own
    // overload also lands here and goes out with empty fields.
    void operator()(const auto&) {}
};

// The request as the service reads it.
wire::RequestFrame ToWire(const Request& request) {
    wire::RequestFrame f;
    // The response type doubles as the request's type on the wire, which lets OnResponse compare
    // the answer's type with the one asked for.
    f.type = static_cast<uint16_t>(ResponseTypeOf(request));
    std::visit(FillWire{f}, request);
    return f;
}

// The session a request concerns (set transmit, remove session), "" for the others.
std::string SessionOf(const Request& request) {
    if (const auto* r = std::get_if<SessionGroupSetTxSessionRequest>(&request))
        return r->sessionHandle;
    if (const auto* r = std::get_if<SessionGroupRemoveSessionRequest>(&request))
        return r->sessionHandle;
    return {};
}

}  // namespace

ServiceClient::ServiceClient(audio::System* playback, const std::string& captureSource)
    : capture_(captureSource), playback_(playback) {
    // Brings playback to the starting speaker level, as SetVolume is otherwise called only when a
    // request changes it.
    playback_.SetVolume(speakerLevel_);
}

ServiceClient::~ServiceClient() {
    Disconnect();
}

bool ServiceClient::Connect(const ServiceAddress& address) {
    // SOCK_CLOEXEC keeps a program started by this process from inheriting the connection.
    const int fd = socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(address.port);
        inet_pton(AF_INET6, address.host.c_str(), &a->sin6_addr);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(address.port);
        inet_pton(AF_INET, address.host.c_str(), &a->sin_addr);
        length = sizeof *a;
    }
    // A loopback connect is answered at once (accepted or refused), so it may block.
    if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        close(fd);
        return false;
    }
    const int one = 1;
    // Voice frames are small and urgent; without TCP_NODELAY the kernel may hold them back to
    // gather larger segments.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Pump reads until the socket reports EAGAIN, so a socket left blocking would hang the caller
    // there.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
    // A frame cut off in an earlier connection must not be joined to the first bytes of this one.
    reader_ = wire::FrameReader{};
    out_.clear();
    return true;
}

void ServiceClient::Disconnect() {
    if (fd_ >= 0)
        close(fd_);
    // The loops in Flush and Pump test fd_, so this also ends them when they call Disconnect
    // themselves.
    fd_ = -1;
    out_.clear();
    // What the service will never answer now fails.
    for (const auto& [id, p] : pending_)
        if (messages_.size() < kMaxMessages)
            messages_.push_back(ResponseMessage(p.responseType, kRcNotConnected, p.cookie, p.slotCookie));
    pending_.clear();
    txSession_.clear();
    talking_ = false;
    capture_.Stop();
    playback_.Clear();
}

// Queues the answer rather than returning it, so callers get local results through GetMessage just
// like those from the service.
void ServiceClient::Local(const Request& request, int returnCode, int micLevel, int speakerLevel) {
    Message m = ResponseMessage(ResponseTypeOf(request), returnCode, CookieOf(request), SlotCookieOf(request));
    m.micLevel = micLevel;
    m.speakerLevel = speakerLevel;
    if (messages_.size() < kMaxMessages)
        messages_.push_back(std::move(m));
}

bool ServiceClient::IssueRequest(const Request& request) {
    // False is returned before anything changes, and no answer follows. Testing the message queue
    // here also means that Local, called below, finds room for its answer.
    if (!SlotCookieValid(request) || pending_.size() >= kMaxPending || messages_.size() >= kMaxMessages)
        return false;
    // The connector's own settings are answered here; the service never hears of them.
    if (const auto* r = std::get_if<ConnectorMuteLocalMicRequest>(&request)) {
        // The setting is kept even without a connection and applies to the next one, although the
        // answer then says not connected.
        muted_ = r->mute != 0;
        Local(request, fd_ >= 0 ? kRcOk : kRcNotConnected);
        return true;
    }
    if (const auto* r = std::get_if<ConnectorSetLocalMicVolumeRequest>(&request)) {
        micLevel_ = std::clamp(r->level, 0, 100);
        Local(request, kRcOk);
        return true;
    }
    if (const auto* r = std::get_if<ConnectorSetLocalSpeakerVolumeRequest>(&request)) {
        speakerLevel_ = std::clamp(r->level, 0, 100);
        playback_.SetVolume(speakerLevel_);
        Local(request, kRcOk);
        return true;
    }
    if (std::holds_alternative<ConnectorGetLocalAudioInfoRequest>(request)) {
        Local(request, fd_ >= 0 ? kRcOk : kRcNotConnected, micLevel_, speakerLevel_);
        return true;
    }
    // Creating a connector is the one request passed on without a connection, because it makes it.
    // After a successful Connect the request itself carries on below as the first frame sent.
    if (const auto* r = std::get_if<ConnectorCreateRequest>(&request)) {
        ServiceAddress address;
        if (fd_ >= 0) {
            Local(request, kRcFailed);  // one connector per client
            return true;
        }
        if (!ParseServiceAddress(r->accountManagementServer, &address) || !Connect(address)) {
            Local(request, kRcNoService);
            return true;
        }
    } else if (fd_ < 0) {
        Local(request, kRcNotConnected);
        return true;
    }
    wire::RequestFrame frame = ToWire(request);
    frame.id = nextId_++;
    // Id 0 is skipped when the counter wraps around.
    if (nextId_ == 0)
        nextId_ = 1;
    // Entered before Pump runs, because Pump may already read the answer, or lose the connection
    // and have to fail this request.
    pending_[frame.id] = Pending{ResponseTypeOf(request), CookieOf(request), SlotCookieOf(request), SessionOf(request)};
    Send(frame, false);
    Pump();
    return true;
}

// Only captured voice is sent as droppable: past 256 KiB of unsent bytes it is left out, while
// requests and talk ends are still queued.
void ServiceClient::Send(const wire::Frame& frame, bool droppable) {
    if (fd_ < 0 || (droppable && out_.size() > kMaxOutBytes))
        return;
    wire::WriteFrame(frame, &out_);
}

void ServiceClient::Flush() {
    while (fd_ >= 0 && !out_.empty()) {
        // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE instead of raising
        // SIGPIPE, which by default ends the process. A partial send is normal, so only the sent
        // bytes are erased.
        const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            out_.erase(out_.begin(), out_.begin() + sent);
            continue;
        }
        if (sent < 0 && (errno == EINTR))
            continue;
        // The kernel's buffer is full; the rest stays in out_ for a later Flush.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        Disconnect();
    }
}

void ServiceClient::OnResponse(const wire::ResponseFrame& frame) {
    auto it = pending_.find(frame.id);
    // An answer to nothing we asked, or of another kind than asked, is ignored.
    if (it == pending_.end() || it->second.responseType != frame.type)
        return;
    // Copied because the erase destroys the entry. Erasing before the shutdown handling below also
    // keeps Disconnect from failing this request as well.
    const Pending p = it->second;
    pending_.erase(it);
    Message m = ResponseMessage(p.responseType, frame.returnCode, p.cookie, p.slotCookie);
    m.resultHandle = frame.handle;
    const bool ok = frame.returnCode == kRcOk;
    switch (p.responseType) {
        case kRespSessionGroupSetTxSession:
            // PumpCapture sends nothing while txSession_ is empty, so the microphone starts only
            // after the service has agreed.
            if (ok)
                txSession_ = p.sessionHandle;
            break;
        case kRespSessionGroupRemoveSession:
            // Unlike the other cases this does not look at the return code: transmitting into the
            // session stops even if its removal failed.
            if (p.sessionHandle == txSession_)
                txSession_.clear();
            break;
        case kRespSessionGroupSetTxNoSession:
        case kRespSessionGroupTerminate:
            if (ok)
                txSession_.clear();
            break;
        case kRespAccountLogout:
            if (ok) {
                txSession_.clear();
                playback_.Clear();
            }
            break;
        default:
            break;
    }
    // Queued without testing kMaxMessages, so an answer is not lost to a flood of events. Each one
    // uses up a pending entry, which limits how far the queue can grow past the cap.
    messages_.push_back(std::move(m));
    // The answer is taken off the back and queued again after Disconnect, so it arrives behind the
    // failures of the requests still waiting.
    if (p.responseType == kRespConnectorShutdown && ok) {
        messages_.pop_back();  // Disconnect fails the rest; this one succeeded
        Disconnect();
        messages_.push_back(ResponseMessage(p.responseType, frame.returnCode, p.cookie, p.slotCookie));
    }
}

// Bytes may be cut anywhere: an incomplete frame stays in reader_ until a later call brings the
// rest.
void ServiceClient::HandleIncoming(const uint8_t* bytes, size_t count) {
    reader_.Feed(bytes, count);
    wire::Frame frame;
    for (;;) {
        const wire::FrameReader::Result r = reader_.Next(&frame);
        if (r == wire::FrameReader::kNeedMore)
            return;
        if (r == wire::FrameReader::kBad) {
            // After a malformed frame the start of the next one cannot be found, so the connection
            // is given up.
            Disconnect();
            return;
        }
        if (const auto* f = std::get_if<wire::ResponseFrame>(&frame)) {
            OnResponse(*f);
        } else if (const auto* f = std::get_if<wire::EventFrame>(&frame)) {
            // With a full queue only the event is dropped; the loop goes on, since answers and
            // voices may follow in the same bytes.
            if (messages_.size() >= kMaxMessages)
                continue;
            Message m;
            m.type = kMessageEvent;
            m.eventType = f->type;
            m.sessionGroupHandle = f->sessionGroupHandle;
            m.sessionHandle = f->sessionHandle;
            m.participantUri = f->participantUri;
            m.isSpeaking = f->speaking ? 1 : 0;
            // std::clamp would let NaN through, so finiteness is tested first: 1.7 becomes 1 and
            // NaN becomes 0.
            m.energy = std::isfinite(f->energy) ? std::clamp(double{f->energy}, 0.0, 1.0) : 0.0;
            messages_.push_back(std::move(m));
        } else if (const auto* f = std::get_if<wire::AudioFrame>(&frame)) {
            if (f->incoming && std::isfinite(f->x) && std::isfinite(f->y) && std::isfinite(f->z))
                playback_.Receive(f->speakerUri, f->x, f->y, f->z, f->opus.data(), f->opus.size());
        }
        // Requests, outgoing audio and talk ends are the service's to read: a client ignores them.
    }
}

void ServiceClient::PumpCapture() {
    // Worked out anew on each pump, so muting or losing the session takes effect at the next one
    // without further signals.
    const bool transmit = fd_ >= 0 && !txSession_.empty() && !muted_ && encoder_.Ok();
    if (!transmit) {
        // talking_ makes the talk end go out once per stretch of talking. After Disconnect it is
        // already false, so nothing is queued for a later connection.
        if (talking_)
            Send(wire::TalkEndFrame{}, false);
        talking_ = false;
        capture_.Stop();
        return;
    }
    capture_.Start();
    talking_ = true;
    std::vector<std::vector<float>> frames;
    capture_.TakeFrames(&frames, kMaxFramesPerPump);
    // Level 50 leaves samples unchanged, 0 silences them and 100 doubles them. At 100 a sample of
    // 0.8 becomes 1.6 and is clamped to 1.
    const float gain = static_cast<float>(micLevel_) / 50.0f;
    for (std::vector<float>& samples : frames) {
        for (float& s : samples)
            s = std::clamp(s * gain, -1.0f, 1.0f);
        wire::AudioFrame out;
        out.energy = FrameEnergy(samples.data(), wire::kFrameSamples);
        // The number is used up even if encoding yields nothing or Send drops the frame, so the
        // sequence can have gaps.
        out.sequence = sequence_++;
        out.opus = encoder_.Encode(samples.data());
        if (!out.opus.empty())
            Send(out, true);
    }
}

void ServiceClient::Pump() {
    // Capture comes first so that its frames leave with the first Flush. The second Flush, after
    // reading, retries what the socket would not take before.
    PumpCapture();
    Flush();
    uint8_t buffer[16384];
    while (fd_ >= 0) {
        // A result of 0 means the service closed the connection; it passes the tests below and
        // reaches Disconnect.
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got > 0) {
            HandleIncoming(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        Disconnect();  // closed by the service, or broken
    }
    Flush();
    // Runs after the reading, so voices that have just arrived are in their queues before an own
    // audio system is updated.
    playback_.Update();
}

bool ServiceClient::GetMessage(Message* message) {
    // Pumping on each call keeps the connection moving and lets a loop that reads until false pick
    // up messages arriving meanwhile.
    Pump();
    if (messages_.empty()) {
        if (message)
            *message = Message{};
        return false;
    }
    if (message)
        *message = std::move(messages_.front());
    messages_.pop_front();
    return true;
}

}  // namespace service

std::unique_ptr<Client> CreateServiceClient() {
    // Both choices are read at this moment, so later changes reach only clients made afterwards.
    // With a null playback system, Playback makes its own when the first voice is decoded.
    return std::make_unique<service::ServiceClient>(PlaybackSystem(), SelectedCaptureSource());
}

}  // namespace voice
