// Byte sources and PCM feeds of the OpenAL backend: files through the installed callbacks, WAV and the other
// libsndfile formats over virtual I/O, Ogg Vorbis over libvorbisfile's callbacks, raw PCM and decoded samples.
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audio/openal/openal_local.h"

namespace audio::openal {
namespace {

// A file read through the callbacks in whole blocks of the alignment, one block cached.
class CallbackSource final : public ByteSource {
public:
    // An alignment of 0 means blocks of 2048 bytes. The block size is fixed here, and both the
    // reads and the seeks work in multiples of it. The source takes over the open handle and
    // closes it in its destructor.
    CallbackSource(const FileIo& io, void* handle, void* user, uint32_t size)
        : io_(io), handle_(handle), user_(user), block_(io.align ? io.align : 2048) {
        size_ = size;
    }
    ~CallbackSource() override {
        if (io_.close)
            io_.close(handle_, user_);
    }
    // Serves any position and length by copying from one block after another. With blocks of 2048,
    // position 5000 lies in block 2 at offset 904, so the first pass copies at most 1144 bytes and
    // the next starts block 3 at offset 0. Returns fewer bytes than asked at the end of the file
    // or when a block can't be read.
    size_t ReadAt(uint64_t pos, void* out, size_t n) override {
        auto* dst = static_cast<uint8_t*>(out);
        size_t done = 0;
        while (done < n && pos < size_) {
            const uint64_t index = pos / block_.size();
            if (!Load(index))
                break;
            const size_t at = static_cast<size_t>(pos - index * block_.size());
            // A block that came back short ends the read here; otherwise the subtraction below
            // would wrap around.
            if (at >= valid_)
                break;
            const size_t take = std::min(n - done, valid_ - at);
            memcpy(dst + done, block_.data() + at, take);
            done += take;
            pos += take;
        }
        return done;
    }

private:
    // Makes the block at index the cached one. False means it holds no bytes.
    bool Load(uint64_t index) {
        // An empty result is remembered too, so a failed block is not asked for again until
        // another block has replaced it.
        if (index == cached_)
            return valid_ > 0;
        cached_ = index;
        valid_ = 0;
        if (io_.seek)
            io_.seek(handle_, static_cast<uint32_t>(index * block_.size()), user_);
        // The read callback's return value is not looked at: the byte count it reports decides,
        // and it starts at 0 in case the callback leaves it untouched. The count is capped at the
        // block size so that ReadAt stays inside the buffer.
        uint32_t got = 0;
        io_.read(handle_, block_.data(), static_cast<uint32_t>(block_.size()), &got, user_);
        valid_ = std::min<size_t>(got, block_.size());
        return valid_ > 0;
    }

    FileIo io_;
    void* handle_;
    void* user_;
    std::vector<uint8_t> block_;
    // No block has this index, so the first Load always goes to the file.
    uint64_t cached_ = UINT64_MAX;
    size_t valid_ = 0;
};

class MemoryBytes final : public ByteSource {
public:
    // Keeps only the pointer: the bytes must outlive this source and every feed reading from it.
    MemoryBytes(const uint8_t* data, size_t size) : data_(data) { size_ = size; }
    size_t ReadAt(uint64_t pos, void* out, size_t n) override {
        if (pos >= size_)
            return 0;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos));
        memcpy(out, data_ + pos, take);
        return take;
    }

private:
    const uint8_t* data_;
};

// A cursor over a byte source, as both decoders' callbacks want it.
struct Cursor {
    std::shared_ptr<ByteSource> bytes;
    uint64_t pos = 0;

    // Moves on by the bytes delivered, not by those asked for, so a short read leaves the position
    // right behind the last byte.
    size_t Read(void* out, size_t n) {
        size_t got = bytes->ReadAt(pos, out, n);
        pos += got;
        return got;
    }
    // A target before the start fails and leaves the position unchanged. One beyond the end is
    // accepted, and reads from there deliver nothing. With 100 bytes, an offset of -10 from
    // SEEK_END gives position 90.
    bool Seek(int64_t offset, int whence) {
        int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(pos)
                       : whence == SEEK_END ? static_cast<int64_t>(bytes->Size())
                                            : 0;
        int64_t to = base + offset;
        if (to < 0)
            return false;
        pos = static_cast<uint64_t>(to);
        return true;
    }
};

// ---- libsndfile ---------------------------------------------------------------------------------------------------

sf_count_t SfLength(void* user) {
    return static_cast<sf_count_t>(static_cast<Cursor*>(user)->bytes->Size());
}
sf_count_t SfSeek(sf_count_t offset, int whence, void* user) {
    auto* c = static_cast<Cursor*>(user);
    return c->Seek(offset, whence) ? static_cast<sf_count_t>(c->pos) : -1;
}
sf_count_t SfRead(void* out, sf_count_t count, void* user) {
    return count <= 0 ? 0 : static_cast<sf_count_t>(static_cast<Cursor*>(user)->Read(out, static_cast<size_t>(count)));
}
// The file is opened for reading only; this just fills the table's write entry.
sf_count_t SfWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t SfTell(void* user) {
    return static_cast<sf_count_t>(static_cast<Cursor*>(user)->pos);
}

class SndfileFeed final : public PcmFeed {
public:
    // Null when libsndfile doesn't recognise the data or reports no usable channel count or rate.
    // The feed is created on the heap before opening because libsndfile keeps the address of its
    // cursor and calls back through it for as long as the file is open.
    static std::unique_ptr<PcmFeed> Open(std::shared_ptr<ByteSource> bytes) {
        auto feed = std::unique_ptr<SndfileFeed>(new SndfileFeed);
        feed->cursor_.bytes = std::move(bytes);
        SF_VIRTUAL_IO io{SfLength, SfSeek, SfRead, SfWrite, SfTell};
        SF_INFO info{};
        feed->file_ = sf_open_virtual(&io, SFM_READ, &info, &feed->cursor_);
        if (!feed->file_ || info.channels < 1 || info.samplerate < 1)
            return nullptr;
        feed->channels = info.channels;
        feed->frequency = info.samplerate;
        // 0 stands for an unknown length; DecodeAll later puts in the real one.
        feed->frames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
        return feed;
    }
    // The cursor is a member, so it is still alive while sf_close runs. This also cleans up when
    // Open gives up after a successful open.
    ~SndfileFeed() override {
        if (file_)
            sf_close(file_);
    }
    // The readf call counts in frames, not in single samples, as n does.
    size_t Read(int16_t* out, size_t n) override {
        sf_count_t got = sf_readf_short(file_, out, static_cast<sf_count_t>(n));
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    bool Seek(uint64_t frame) override { return sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0; }

private:
    SndfileFeed() = default;
    Cursor cursor_;
    SNDFILE* file_ = nullptr;
};

// ---- libvorbisfile ------------------------------------------------------------------------------------------------

size_t OvRead(void* out, size_t size, size_t count, void* user) {
    if (size == 0)
        return 0;
    return static_cast<Cursor*>(user)->Read(out, size * count) / size;
}
int OvSeek(void* user, ogg_int64_t offset, int whence) {
    return static_cast<Cursor*>(user)->Seek(offset, whence) ? 0 : -1;
}
long OvTell(void* user) {
    return static_cast<long>(static_cast<Cursor*>(user)->pos);
}

class VorbisFeed final : public PcmFeed {
public:
    static std::unique_ptr<PcmFeed> Open(std::shared_ptr<ByteSource> bytes) {
        auto feed = std::unique_ptr<VorbisFeed>(new VorbisFeed);
        feed->cursor_.bytes = std::move(bytes);
        // There is no close callback, since the cursor's shared pointer releases the bytes along
        // with the feed.
        ov_callbacks callbacks{OvRead, OvSeek, nullptr, OvTell};
        if (ov_open_callbacks(&feed->cursor_, &feed->file_, nullptr, 0, callbacks) != 0)
            return nullptr;
        // Set only after a successful open, so the destructor calls ov_clear only on a decoder
        // that was really set up.
        feed->open_ = true;
        vorbis_info* info = ov_info(&feed->file_, -1);
        if (!info || info->channels < 1 || info->rate < 1)
            return nullptr;
        feed->channels = info->channels;
        feed->frequency = static_cast<int>(info->rate);
        ogg_int64_t total = ov_pcm_total(&feed->file_, -1);
        feed->frames = total > 0 ? static_cast<uint64_t>(total) : 0;
        return feed;
    }
    ~VorbisFeed() override {
        if (open_)
            ov_clear(&file_);
    }
    // One ov_read usually gives far less than asked, so this loops until n frames are there or the
    // stream ends. DecodeAll depends on that, as it takes a short read for the end. ov_read counts
    // in bytes: 4096 bytes of stereo are 1024 frames.
    size_t Read(int16_t* out, size_t n) override {
        const size_t frameBytes = static_cast<size_t>(channels) * 2;
        size_t done = 0;
        auto* dst = reinterpret_cast<char*>(out);
        while (done < n) {
            int section = 0;
            // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
            long got =
                ov_read(&file_, dst + done * frameBytes, static_cast<int>((n - done) * frameBytes), 0, 2, 1, &section);
            // A gap in the stream is not its end: decoding goes on with the data behind it.
            if (got == OV_HOLE)
                continue;
            if (got <= 0)
                break;
            done += static_cast<size_t>(got) / frameBytes;
        }
        return done;
    }
    bool Seek(uint64_t frame) override { return ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) == 0; }

private:
    VorbisFeed() = default;
    Cursor cursor_;
    OggVorbis_File file_{};
    bool open_ = false;
};

// ---- Raw and shared PCM -------------------------------------------------------------------------------------------

class RawFeed final : public PcmFeed {
public:
    // Any format other than kFormatPcm8 is read as 16-bit. The length is rounded down to whole
    // frames: 10 bytes of 16-bit stereo make 2 frames, and the last 2 bytes are never played. The
    // size comes from the member because the parameter has already been moved from.
    RawFeed(std::shared_ptr<ByteSource> bytes, int ch, int hz, int format)
        : bytes_(std::move(bytes)), sampleBytes_(format == kFormatPcm8 ? 1 : 2) {
        channels = ch;
        frequency = hz;
        frames = bytes_->Size() / static_cast<uint64_t>(ch * sampleBytes_);
    }
    size_t Read(int16_t* out, size_t n) override {
        // The inner minimum keeps the unsigned subtraction from wrapping, and at the end n becomes
        // 0.
        n = static_cast<size_t>(std::min<uint64_t>(n, frames - std::min(frames, at_)));
        const size_t samples = n * static_cast<size_t>(channels);
        if (sampleBytes_ == 1) {
            std::vector<uint8_t> raw(samples);
            bytes_->ReadAt(at_ * static_cast<uint64_t>(channels), raw.data(), samples);
            // 8-bit samples are unsigned around 128: 128 becomes 0, 0 becomes -32768 and 255
            // becomes 32512.
            for (size_t i = 0; i < samples; ++i)
                out[i] = static_cast<int16_t>((raw[i] - 128) << 8);
        } else {
            std::vector<uint8_t> raw(samples * 2);
            bytes_->ReadAt(at_ * static_cast<uint64_t>(channels) * 2, raw.data(), raw.size());
            // The low byte comes first, whatever the machine's own byte order.
            for (size_t i = 0; i < samples; ++i)
                out[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        }
        at_ += n;
        return n;
    }
    bool Seek(uint64_t frame) override {
        at_ = std::min(frame, frames);
        return true;
    }

private:
    std::shared_ptr<ByteSource> bytes_;
    int sampleBytes_;
    uint64_t at_ = 0;
};

class SharedFeed final : public PcmFeed {
public:
    // Several feeds can play the same decoded samples, each with a position of its own. The
    // channel count must be at least 1, as it divides the length.
    SharedFeed(std::shared_ptr<const std::vector<int16_t>> pcm, int ch, int hz) : pcm_(std::move(pcm)) {
        channels = ch;
        frequency = hz;
        frames = pcm_->size() / static_cast<size_t>(ch);
    }
    size_t Read(int16_t* out, size_t n) override {
        n = static_cast<size_t>(std::min<uint64_t>(n, frames - std::min(frames, at_)));
        memcpy(out, pcm_->data() + at_ * static_cast<uint64_t>(channels), n * static_cast<size_t>(channels) * 2);
        at_ += n;
        return n;
    }
    bool Seek(uint64_t frame) override {
        at_ = std::min(frame, frames);
        return true;
    }
    // Gives up to n frames without copying and advances the same position as Read, so the two can
    // be mixed. The pointer leads into the shared samples and holds only while something still
    // owns them. At the end got is 0 and there is nothing to read behind the pointer.
    const int16_t* Direct(size_t n, size_t* got) override {
        *got = static_cast<size_t>(std::min<uint64_t>(n, frames - std::min(frames, at_)));
        const int16_t* p = pcm_->data() + at_ * static_cast<uint64_t>(channels);
        at_ += *got;
        return p;
    }

private:
    std::shared_ptr<const std::vector<int16_t>> pcm_;
    uint64_t at_ = 0;
};

}  // namespace

// Open and read callbacks are required, seek and close optional. Without the required ones or a
// name the result is kErrFileNotFound; otherwise it is whatever the open callback returned.
std::unique_ptr<ByteSource> OpenFileSource(const FileIo& io, const char* name, Result* result) {
    *result = kErrFileNotFound;
    if (!io.open || !io.read || !name)
        return nullptr;
    uint32_t size = 0;
    void* handle = nullptr;
    void* user = nullptr;
    *result = io.open(name, 0, &size, &handle, &user);
    if (*result != kOk)
        return nullptr;
    return std::make_unique<CallbackSource>(io, handle, user, size);
}

std::unique_ptr<ByteSource> MemorySource(const uint8_t* data, size_t size) {
    return std::make_unique<MemoryBytes>(data, size);
}

std::unique_ptr<PcmFeed> OpenDecoder(std::shared_ptr<ByteSource> bytes) {
    if (!bytes)
        return nullptr;
    // Chooses by content, not by file name. The mark is read by absolute position, so the
    // decoder's own cursor still starts at 0. Everything beginning with OggS goes to libvorbisfile
    // with no second try through libsndfile; data shorter than four bytes goes to libsndfile.
    uint8_t mark[4] = {};
    if (bytes->ReadAt(0, mark, 4) == 4 && memcmp(mark, "OggS", 4) == 0)
        return VorbisFeed::Open(std::move(bytes));
    return SndfileFeed::Open(std::move(bytes));
}

std::unique_ptr<PcmFeed> OpenRaw(std::shared_ptr<ByteSource> bytes, int channels, int frequency, int format) {
    // Both numbers must be positive before RawFeed divides by the frame size.
    if (!bytes || channels < 1 || frequency < 1)
        return nullptr;
    return std::make_unique<RawFeed>(std::move(bytes), channels, frequency, format);
}

std::unique_ptr<PcmFeed> OpenShared(std::shared_ptr<const std::vector<int16_t>> pcm, int channels, int frequency) {
    return std::make_unique<SharedFeed>(std::move(pcm), channels, frequency);
}

// Decodes from the feed's current position to the end and leaves it there, so playing the feed
// afterwards needs a Seek. False means that not a single sample came out.
bool DecodeAll(PcmFeed& feed, std::vector<int16_t>* out) {
    out->clear();
    if (feed.frames)
        out->reserve(static_cast<size_t>(feed.frames) * static_cast<size_t>(feed.channels));
    std::vector<int16_t> chunk(4096 * static_cast<size_t>(feed.channels));
    for (;;) {
        size_t got = feed.Read(chunk.data(), 4096);
        out->insert(out->end(), chunk.begin(),
                    chunk.begin() + static_cast<long>(got * static_cast<size_t>(feed.channels)));
        // A short chunk marks the end: 10000 frames arrive as 4096, 4096 and 1808. A length of
        // exactly 8192 takes a third read that returns 0.
        if (got < 4096)
            break;
    }
    // The counted length replaces the one from the header, which may have been 0 or an estimate.
    feed.frames = out->size() / static_cast<size_t>(feed.channels);
    return !out->empty();
}

}  // namespace audio::openal
