// Writing and reading the voice service's frames.
#include "platform/voice/voice_protocol.h"

#include "platform/os/byte_order.h"

namespace voice::wire {

namespace {

// Appends fields in little-endian order to a vector it does not own. Reader takes them back with
// the method of the same name, so a change of layout has to be made in both.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    void U8(uint8_t v) { out_->push_back(v); }
    void U16(uint16_t v) {
        uint8_t b[2];
        os::StoreLE16(b, v);
        out_->insert(out_->end(), b, b + 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, v);
        out_->insert(out_->end(), b, b + 4);
    }
    void F32(float v) {
        uint8_t b[4];
        os::StoreLEFloat(b, v);
        out_->insert(out_->end(), b, b + 4);
    }
    void Text(const std::string& s) {
        // The length counts bytes. Longer text is cut instead of refused, which keeps it within
        // the limit Reader::Text enforces.
        const size_t n = s.size() < kMaxText ? s.size() : kMaxText;
        U16(static_cast<uint16_t>(n));
        out_->insert(out_->end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    }
    void Blob(const std::vector<uint8_t>& bytes) {
        const size_t n = bytes.size() < kMaxOpusBytes ? bytes.size() : kMaxOpusBytes;
        U16(static_cast<uint16_t>(n));
        out_->insert(out_->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }

private:
    std::vector<uint8_t>* out_;
};

// Reads fields from bytes the caller keeps alive. Each read checks the remaining length first and
// returns false when too little is left, so reads can be chained with && and stop at the first
// failure.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool U8(uint8_t* v) {
        if (!Need(1))
            return false;
        *v = p_[at_++];
        return true;
    }
    bool U16(uint16_t* v) {
        if (!Need(2))
            return false;
        *v = os::LoadLE16(p_ + at_);
        at_ += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        if (!Need(4))
            return false;
        *v = os::LoadLE32(p_ + at_);
        at_ += 4;
        return true;
    }
    // The counterpart of a signed value written through U32, as WriteFrame does with the return
    // code.
    bool I32(int32_t* v) {
        uint32_t u;
        if (!U32(&u))
            return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool F32(float* v) {
        if (!Need(4))
            return false;
        *v = os::LoadLEFloat(p_ + at_);
        at_ += 4;
        return true;
    }
    bool Text(std::string* s) {
        uint16_t n;
        // The order matters: the length must be read before it can be checked, and Need then looks
        // at what remains behind it. A failure here leaves the two length bytes consumed.
        if (!U16(&n) || n > kMaxText || !Need(n))
            return false;
        s->assign(reinterpret_cast<const char*>(p_ + at_), n);
        at_ += n;
        return true;
    }
    bool Blob(std::vector<uint8_t>* bytes) {
        uint16_t n;
        if (!U16(&n) || n > kMaxOpusBytes || !Need(n))
            return false;
        bytes->assign(p_ + at_, p_ + at_ + n);
        at_ += n;
        return true;
    }
    bool Done() const { return at_ == n_; }

private:
    // at_ never passes n_, so the subtraction cannot wrap, whereas at_ + k could for a huge k.
    // With n_ 10 and at_ 8, two bytes are granted and three refused.
    bool Need(size_t k) const { return k <= n_ - at_; }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// An audio frame has two kinds, chosen by its direction. std::visit needs an overload for each
// alternative, so a new frame type does not compile until it gets its kind here.
uint8_t KindOf(const Frame& frame) {
    struct {
        uint8_t operator()(const RequestFrame&) const { return kKindRequest; }
        uint8_t operator()(const ResponseFrame&) const { return kKindResponse; }
        uint8_t operator()(const EventFrame&) const { return kKindEvent; }
        uint8_t operator()(const AudioFrame& f) const { return f.incoming ? kKindAudioIn : kKindAudioOut; }
        uint8_t operator()(const TalkEndFrame&) const { return kKindTalkEnd; }
    } kind;
    return std::visit(kind, frame);
}

}  // namespace

void WriteFrame(const Frame& frame, std::vector<uint8_t>* out) {
    // out may already hold earlier frames, so the start is remembered as an offset; a pointer
    // would not survive the vector's growth. The four bytes reserved here receive the length at
    // the end, once it is known. A TalkEndFrame matches no branch below and becomes five bytes:
    // length 1 and its kind.
    const size_t head = out->size();
    out->resize(head + 4);
    Writer w(out);
    w.U8(KindOf(frame));
    if (const auto* f = std::get_if<RequestFrame>(&frame)) {
        // The comma operator runs the writes from left to right; their order must equal the order
        // of reads in ParseBody.
        w.U32(f->id), w.U16(f->type), w.Text(f->a), w.Text(f->b), w.Text(f->c), w.F32(f->x), w.F32(f->y), w.F32(f->z);
    } else if (const auto* f = std::get_if<ResponseFrame>(&frame)) {
        w.U32(f->id), w.U16(f->type), w.U32(static_cast<uint32_t>(f->returnCode)), w.Text(f->handle);
    } else if (const auto* f = std::get_if<EventFrame>(&frame)) {
        w.U16(f->type), w.Text(f->sessionGroupHandle), w.Text(f->sessionHandle), w.Text(f->participantUri);
        w.U8(f->speaking), w.F32(f->energy);
    } else if (const auto* f = std::get_if<AudioFrame>(&frame)) {
        // Towards a listener the frame names session, speaker and position; from the speaker it
        // carries only the energy. Sequence and Opus data follow in both cases.
        if (f->incoming)
            w.Text(f->sessionHandle), w.Text(f->speakerUri), w.F32(f->x), w.F32(f->y), w.F32(f->z);
        else
            w.F32(f->energy);
        w.U32(f->sequence), w.Blob(f->opus);
    }
    // The kind byte counts as part of the body.
    os::StoreLE32(out->data() + head, static_cast<uint32_t>(out->size() - head - 4));
}

// body starts after the kind byte. For a known kind *frame is overwritten even when parsing fails,
// possibly half filled, so callers may use it only after true.
bool ParseBody(uint8_t kind, const uint8_t* body, size_t size, Frame* frame) {
    Reader r(body, size);
    bool ok = false;
    switch (kind) {
        case kKindRequest: {
            RequestFrame f;
            ok = r.U32(&f.id) && r.U16(&f.type) && r.Text(&f.a) && r.Text(&f.b) && r.Text(&f.c) && r.F32(&f.x) &&
                 r.F32(&f.y) && r.F32(&f.z);
            *frame = std::move(f);
            break;
        }
        case kKindResponse: {
            ResponseFrame f;
            ok = r.U32(&f.id) && r.U16(&f.type) && r.I32(&f.returnCode) && r.Text(&f.handle);
            *frame = std::move(f);
            break;
        }
        case kKindEvent: {
            EventFrame f;
            ok = r.U16(&f.type) && r.Text(&f.sessionGroupHandle) && r.Text(&f.sessionHandle) &&
                 r.Text(&f.participantUri) && r.U8(&f.speaking) && r.F32(&f.energy);
            *frame = std::move(f);
            break;
        }
        case kKindAudioOut:
        case kKindAudioIn: {
            AudioFrame f;
            // The direction is not in the body; it comes from the kind and decides which fields
            // are read next.
            f.incoming = kind == kKindAudioIn;
            ok = f.incoming
                     ? r.Text(&f.sessionHandle) && r.Text(&f.speakerUri) && r.F32(&f.x) && r.F32(&f.y) && r.F32(&f.z)
                     : r.F32(&f.energy);
            ok = ok && r.U32(&f.sequence) && r.Blob(&f.opus);
            *frame = std::move(f);
            break;
        }
        case kKindTalkEnd:
            *frame = TalkEndFrame{};
            ok = true;
            break;
        default:
            return false;
    }
    // Bytes left over after the last field make the frame invalid, just as missing ones do.
    return ok && r.Done();
}

// Feed takes chunks of any size, and Next is then called until it stops returning kFrame. Once a
// frame was bad, further input is dropped.
void FrameReader::Feed(const uint8_t* bytes, size_t count) {
    if (bad_)
        return;
    // Drop what was consumed before growing: the buffer holds at most one partial frame plus this chunk.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

FrameReader::Result FrameReader::Next(Frame* frame) {
    if (bad_)
        return kBad;
    const size_t left = buffer_.size() - start_;
    // Nothing is consumed while the length or the body is incomplete, so the next call starts at
    // the same frame again.
    if (left < 4)
        return kNeedMore;
    const uint32_t length = os::LoadLE32(buffer_.data() + start_);
    // A length of 0 would leave no kind byte. The upper limit is checked before waiting for the
    // body, so an oversized length fails at once and does not make the buffer collect it.
    if (length < 1 || length > kMaxFrameBody) {
        bad_ = true;
        return kBad;
    }
    if (left - 4 < length)
        return kNeedMore;
    const uint8_t* body = buffer_.data() + start_ + 4;
    if (!ParseBody(body[0], body + 1, length - 1, frame)) {
        // The state is final: every later Next returns kBad, even if well-formed frames follow.
        bad_ = true;
        return kBad;
    }
    // Only the offset moves, by 5 for a frame of length 1; the bytes themselves are erased by the
    // next Feed.
    start_ += 4 + length;
    return kFrame;
}

}  // namespace voice::wire
