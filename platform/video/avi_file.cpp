// RIFF AVI files: the header lists, the frame index ("idx1", or a walk of "movi"), streams, formats and samples.
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <map>

#include "platform/os/byte_order.h"
#include "platform/os/debug_output.h"
#include "platform/os/path.h"
#include "platform/video/video_local.h"

namespace video {

namespace {

// Turns an AVI file on disk, a caller's memory block or a scripted movie into one AviFile of
// streams, each with its header, raw format bytes and a list of chunk positions. For real data the
// parser fills the streams from the header lists, then hands them their chunks from the index or,
// failing that, from a walk of the movie data. Sample reads later map a byte range of a PCM stream
// onto those chunks and fetch it through AviFile::Read. File and stream handles share one
// reference count, and the last release closes the file.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t kRiff = FourCC("RIFF");
constexpr uint32_t kAvi = FourCC("AVI ");
constexpr uint32_t kList = FourCC("LIST");
constexpr uint32_t kHdrl = FourCC("hdrl");
constexpr uint32_t kStrl = FourCC("strl");
constexpr uint32_t kStrh = FourCC("strh");
constexpr uint32_t kStrf = FourCC("strf");
constexpr uint32_t kMovi = FourCC("movi");
constexpr uint32_t kRec = FourCC("rec ");
constexpr uint32_t kIdx1 = FourCC("idx1");

// The last field read, the length at offset 32, ends at byte 36.
constexpr uint32_t kStreamHeaderBytes = 36;  // up to and including the length field
// Limits what a single format chunk can make the parser allocate.
constexpr uint32_t kMaxFormatBytes = 64 * 1024;
constexpr uint16_t kWavePcm = 1;

bool g_started = false;
// Not owned. Each fake file keeps its own copy of this pointer, so the source must outlive those
// files, not just its installation here.
FakeFrameSource* g_fake = nullptr;

// The stream number of a data chunk id ("01wb" -> 1), or -1 for ids that are not stream data.
int StreamOfChunk(uint32_t id) {
    // The first character sits in the lowest byte. Only two digits count, so stream numbers end at
    // 99, and an id such as "JUNK" gives -1.
    const int a = int(id & 0xFF) - '0';
    const int b = int((id >> 8) & 0xFF) - '0';
    if (a < 0 || a > 9 || b < 0 || b > 9)
        return -1;
    return a * 10 + b;
}

// Makes one pass over the top-level chunks, noting where "movi" and "idx1" lie, and assigns chunks
// to streams only afterwards.
struct Parser {
    AviFile& file;
    uint64_t moviTag = 0;  // offset of the "movi" list type; idx1 offsets usually count from here
    uint64_t moviEnd = 0;
    bool haveMovi = false;
    uint64_t idxOffset = 0;
    uint32_t idxSize = 0;
    bool haveIdx = false;

    // Reads a chunk header at pos inside [.., end); false at the end or for a chunk that leaves its parent.
    bool Header(uint64_t pos, uint64_t end, uint32_t* id, uint32_t* size) {
        uint8_t h[8];
        // Only the eight header bytes are checked here; the payload is left to Fits. One to seven
        // stray bytes at the end of a list therefore end the caller's loop without an error.
        if (pos + 8 > end || !file.Read(pos, h, 8))
            return false;
        *id = os::LoadLE32(h);
        *size = os::LoadLE32(h + 4);
        return true;
    }

    bool Fits(uint64_t pos, uint32_t size, uint64_t end, const char* what) {
        // The sum is formed in 64 bits, so a size of 0xFFFFFFFF cannot wrap. The pad byte of an
        // odd chunk is not counted: the last chunk may lack it.
        if (pos + 8 + uint64_t(size) > end) {
            VideoLog("AVI: chunk '%s' of %u bytes at %llu runs past its end", what, size, (unsigned long long)pos);
            return false;
        }
        return true;
    }

    // Starts just past the "strl" type. The stream is built locally and appended only when
    // complete, so its position in file.streams is the number that data chunk ids refer to.
    bool StreamList(uint64_t pos, uint64_t end) {
        if (file.streams.size() >= size_t(kMaxStreams)) {
            VideoLog("AVI: more than %d streams", kMaxStreams);
            return false;
        }
        StreamData stream;
        bool haveHeader = false;
        uint32_t id, size;
        while (Header(pos, end, &id, &size)) {
            if (!Fits(pos, size, end, "strl"))
                return false;
            const uint64_t data = pos + 8;
            if (id == kStrh) {
                uint8_t h[kStreamHeaderBytes];
                if (size < kStreamHeaderBytes || !file.Read(data, h, sizeof h)) {
                    VideoLog("AVI: stream header of %u bytes is too short", size);
                    return false;
                }
                stream.info.type = os::LoadLE32(h);
                stream.info.handler = os::LoadLE32(h + 4);
                stream.info.scale = os::LoadLE32(h + 20);
                stream.info.rate = os::LoadLE32(h + 24);
                stream.info.start = int32_t(os::LoadLE32(h + 28));
                stream.info.length = int32_t(os::LoadLE32(h + 32));
                // A field of 0xFFFFFFFF reads as -1 and is refused here, so later code can take
                // both values as non-negative.
                if (stream.info.start < 0 || stream.info.length < 0) {
                    VideoLog("AVI: stream with a negative start or length");
                    return false;
                }
                haveHeader = true;
            } else if (id == kStrf) {
                if (size > kMaxFormatBytes) {
                    VideoLog("AVI: stream format of %u bytes", size);
                    return false;
                }
                stream.format.resize(size);
                if (size && !file.Read(data, stream.format.data(), size))
                    return false;
            }
            // Chunks are padded to even length: a 5-byte payload puts the next header 8 + 5 + 1 =
            // 14 bytes after this one.
            pos = data + size + (size & 1);
        }
        if (!haveHeader) {
            VideoLog("AVI: stream list without a header");
            return false;
        }
        file.streams.push_back(std::move(stream));
        return true;
    }

    // One bad stream list fails the whole file, since leaving it out would shift the numbers of
    // the streams after it.
    bool HeaderList(uint64_t pos, uint64_t end) {
        uint32_t id, size;
        while (Header(pos, end, &id, &size)) {
            if (!Fits(pos, size, end, "hdrl"))
                return false;
            uint8_t type[4];
            // The list body runs from pos + 12, past the header and the four-byte type, to pos + 8
            // + size; a size of 4 gives an empty body.
            if (id == kList && size >= 4 && file.Read(pos + 8, type, 4) && os::LoadLE32(type) == kStrl &&
                !StreamList(pos + 12, pos + 8 + size))
                return false;
            pos += 8 + uint64_t(size) + (size & 1);
        }
        return true;
    }

    // The order of calls becomes the order of samples in the stream. dataBytes must stay the sum
    // of the chunk sizes, because StreamRead uses it as its upper bound. Chunks of undeclared
    // streams are dropped.
    void AddChunk(uint32_t id, uint64_t data, uint32_t size) {
        const int s = StreamOfChunk(id);
        if (s < 0 || size_t(s) >= file.streams.size())
            return;
        StreamData& stream = file.streams[size_t(s)];
        stream.chunks.push_back({data, size});
        stream.dataBytes += size;
    }

    // Walks "movi" (and "rec " lists inside it) when the file has no usable index.
    bool WalkMovi(uint64_t pos, uint64_t end, int depth) {
        uint32_t id, size;
        while (Header(pos, end, &id, &size)) {
            if (!Fits(pos, size, end, "movi"))
                return false;
            uint8_t type[4];
            if (id == kList) {
                // Only lists directly in "movi" are entered. The depth check keeps nested "rec "
                // lists from driving the recursion deeper.
                if (depth == 0 && size >= 4 && file.Read(pos + 8, type, 4) && os::LoadLE32(type) == kRec &&
                    !WalkMovi(pos + 12, pos + 8 + size, 1))
                    return false;
            } else {
                AddChunk(id, pos + 8, size);
            }
            pos += 8 + uint64_t(size) + (size & 1);
        }
        return true;
    }

    // Reads "idx1". Its offsets count from the "movi" list type or, in some writers, from the file start: the
    // first entry whose chunk header matches at one of the two decides. Returns false for a damaged index.
    bool Index(bool* used) {
        *used = false;
        // Parse has already checked that the index lies within the file, so this allocation is no
        // larger than the file itself.
        std::vector<uint8_t> index(idxSize);
        if (idxSize && !file.Read(idxOffset, index.data(), idxSize))
            return false;
        // An entry takes 16 bytes, with the id at 0, the offset at 8 and the size at 12. A partial
        // entry at the end is ignored.
        const size_t count = idxSize / 16;
        uint64_t base = 0;
        bool baseKnown = false;
        for (size_t i = 0; i < count && !baseKnown; ++i) {
            const uint8_t* e = &index[i * 16];
            const uint32_t id = os::LoadLE32(e);
            if (StreamOfChunk(id) < 0)
                continue;
            for (uint64_t candidate : {moviTag, uint64_t{0}}) {
                uint8_t h[4];
                if (file.Read(candidate + os::LoadLE32(e + 8), h, 4) && os::LoadLE32(h) == id) {
                    base = candidate;
                    baseKnown = true;
                    break;
                }
            }
            if (!baseKnown)
                return true;  // unusable: walk "movi" instead
        }
        // Every byte of the file belongs to one chunk at most: an entry that repeats or overlaps a chunk listed
        // before is skipped, so a stream never holds more bytes than the file (a short index could otherwise
        // name one chunk a million times). Empty entries (dropped frames) hold no bytes and always count.
        std::map<uint64_t, uint64_t> taken;  // start -> end of the chunks accepted so far
        size_t overlaps = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = &index[i * 16];
            const uint32_t id = os::LoadLE32(e);
            const uint32_t size = os::LoadLE32(e + 12);
            // With a base of 2000 and an entry offset of 4, the chunk header is at 2004 and its
            // data at 2012.
            const uint64_t data = base + os::LoadLE32(e + 8) + 8;
            if (StreamOfChunk(id) < 0)
                continue;
            // An entry past the end of the file fails the open, unlike an undecided base, which
            // falls back to the walk.
            if (data + uint64_t(size) > file.size) {
                VideoLog("AVI: index entry %zu (%u bytes at %llu) is outside the file", i, size,
                         (unsigned long long)data);
                return false;
            }
            if (size > 0) {
                const uint64_t end = data + size;
                auto after = taken.lower_bound(end);  // first chunk starting at or past this one's end
                // Accepted ranges never overlap, so the last one that starts before this end also
                // reaches furthest, and checking it alone is enough. With 100 to 200 taken, 150 to
                // 180 is skipped because 200 > 150, while 200 to 250 is accepted because 200 > 200
                // is false.
                if (after != taken.begin() && std::prev(after)->second > data) {
                    ++overlaps;
                    continue;
                }
                taken.emplace_hint(after, data, end);
            }
            AddChunk(id, data, size);
        }
        if (overlaps > 0)
            VideoLog("AVI: %zu index entries repeat or overlap another chunk and were skipped", overlaps);
        *used = true;
        return true;
    }

    bool Parse() {
        uint8_t h[12];
        if (!file.Read(0, h, 12) || os::LoadLE32(h) != kRiff || os::LoadLE32(h + 8) != kAvi) {
            VideoLog("AVI: not a RIFF AVI file");
            return false;
        }
        // The size field leaves out the eight bytes of id and size: a field of 1000 puts the end
        // at 1008.
        const uint64_t riffEnd = 8 + uint64_t(os::LoadLE32(h + 4));
        if (riffEnd > file.size) {
            VideoLog("AVI: the RIFF chunk of %llu bytes runs past the file's %llu", (unsigned long long)riffEnd,
                     (unsigned long long)file.size);
            return false;
        }
        uint64_t pos = 12;
        uint32_t id, size;
        bool haveHeaders = false;
        while (Header(pos, riffEnd, &id, &size)) {
            if (!Fits(pos, size, riffEnd, "RIFF"))
                return false;
            uint8_t type[4];
            if (id == kList && size >= 4 && file.Read(pos + 8, type, 4)) {
                const uint32_t listType = os::LoadLE32(type);
                // Only the first "hdrl", "movi" and "idx1" count. The streams of a second header
                // list would be appended to those of the first.
                if (listType == kHdrl && !haveHeaders) {
                    if (!HeaderList(pos + 12, pos + 8 + size))
                        return false;
                    haveHeaders = true;
                } else if (listType == kMovi && !haveMovi) {
                    haveMovi = true;
                    moviTag = pos + 8;
                    moviEnd = pos + 8 + size;
                }
            } else if (id == kIdx1 && !haveIdx) {
                haveIdx = true;
                idxOffset = pos + 8;
                idxSize = size;
            }
            pos += 8 + uint64_t(size) + (size & 1);
        }
        if (!haveHeaders || !haveMovi) {
            VideoLog("AVI: no %s list", haveHeaders ? "movi" : "hdrl");
            return false;
        }
        bool indexed = false;
        // This waits until the pass is over because the index needs both the streams and moviTag,
        // in whatever order their chunks came.
        if (haveIdx && !Index(&indexed))
            return false;
        if (!indexed) {
            for (StreamData& s : file.streams) {
                s.chunks.clear();
                s.dataBytes = 0;
            }
            if (!WalkMovi(moviTag + 4, moviEnd, 0))
                return false;
        }
        return true;
    }
};

// Takes over the file: on failure it is released, its stdio stream included, and the caller must
// not use the pointer again.
AviFile* Finish(AviFile* file) {
    if (Parser{*file}.Parse())
        return file;
    FileRelease(file);
    return nullptr;
}

// The wave format's block size (bytes of one sample of all channels) of a PCM stream, or 0.
uint32_t PcmBlockBytes(const StreamData& s) {
    // Sixteen bytes cover the block size at offset 12. A header that itself declares 0 gives the
    // same result as a non-PCM stream, and StreamRead refuses both.
    if (s.info.type != kStreamTypeAudio || s.format.size() < 16 || os::LoadLE16(s.format.data()) != kWavePcm)
        return 0;
    return os::LoadLE16(s.format.data() + 12);
}

}  // namespace

void VideoLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // The reduced size keeps room for the newline: at most 510 characters, the newline and the
    // terminator fill the 512 bytes.
    std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    std::strncat(line, "\n", sizeof line - std::strlen(line) - 1);
    os::OutputDebugText(line);
}

bool AviFile::Read(uint64_t offset, void* out, size_t count) const {
    // Compared by subtraction so that offset + count cannot wrap. With a size of 100 and an offset
    // of 90, a count of 10 passes and 11 fails.
    if (offset > size || count > size - offset)
        return false;
    if (memory) {
        std::memcpy(out, memory + offset, count);
        return true;
    }
    // Each read seeks first, because all stream handles of a file share one stdio position.
    if (!stream || fseeko(stream, off_t(offset), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, count, stream) == count;
}

void FileInit() {
    g_started = true;
}

void FileExit() {
    g_started = false;
}

void SetFakeFrameSource(FakeFrameSource* source) {
    g_fake = source;
}

AviFile* FileOpen(const char* path) {
    if (!path || !*path)
        return nullptr;
    FakeFrameSource::Movie movie;
    // The fake source is asked before the disk. A movie it knows but describes with bad dimensions
    // fails the open without trying the real path.
    if (g_fake && g_fake->Open(path, &movie)) {
        if (movie.width <= 0 || movie.height <= 0 || movie.width > kMaxFrameSide || movie.height > kMaxFrameSide ||
            movie.frames < 0)
            return nullptr;
        AviFile* file = new AviFile;
        file->fake = g_fake;
        file->fakePath = path;
        StreamData s;
        s.info = {kStreamTypeVideo, 0, movie.scale, movie.rate, 0, movie.frames};
        // Gives the scripted movie a 40-byte bitmap header, so that the frame reader finds width,
        // height and bit depth at the same offsets as in a real file.
        s.format.assign(40, 0);
        os::StoreLE32(s.format.data(), 40);
        os::StoreLE32(s.format.data() + 4, uint32_t(movie.width));
        os::StoreLE32(s.format.data() + 8, uint32_t(movie.height));
        os::StoreLE16(s.format.data() + 12, 1);
        os::StoreLE16(s.format.data() + 14, 24);
        file->streams.push_back(std::move(s));
        return file;
    }
    const std::string resolved = os::ResolvePath(path);
    std::FILE* stream = std::fopen(resolved.c_str(), "rb");
    if (!stream)
        return nullptr;
    AviFile* file = new AviFile;
    file->stream = stream;
    if (fseeko(stream, 0, SEEK_END) == 0) {
        const off_t end = ftello(stream);
        // An empty file or a failed ftello gives size 0, so the parser's first read fails and the
        // file is refused.
        file->size = end > 0 ? uint64_t(end) : 0;
    }
    AviFile* opened = Finish(file);
    if (!opened)
        VideoLog("AVI: '%s' is not a readable AVI file", path);
    return opened;
}

// The block is not copied: it must outlive the file and the streams taken from it.
AviFile* FileOpenMemory(const uint8_t* data, size_t size) {
    if (!data)
        return nullptr;
    AviFile* file = new AviFile;
    file->memory = data;
    file->size = size;
    return Finish(file);
}

// Stream handles hold references too, so the owner may release the file while streams are still in
// use.
void FileRelease(AviFile* file) {
    if (!file || --file->references > 0)
        return;
    if (file->stream)
        std::fclose(file->stream);
    delete file;
}

AviStream* FileGetStream(AviFile* file, uint32_t type, int index) {
    if (!file || index < 0)
        return nullptr;
    for (size_t i = 0; i < file->streams.size(); ++i) {
        // The index counts down only on streams of the wanted type. For video, audio, audio and
        // audio index 1, the first audio stream lowers it to 0 and the second is returned as
        // stream 2.
        if (file->streams[i].info.type != type || index-- > 0)
            continue;
        ++file->references;
        return new AviStream{file, int(i)};
    }
    return nullptr;
}

void StreamRelease(AviStream* stream) {
    if (!stream)
        return;
    FileRelease(stream->file);
    delete stream;
}

bool StreamGetInfo(const AviStream* stream, StreamInfo* info) {
    if (!stream || !info)
        return false;
    *info = stream->data().info;
    return true;
}

int32_t StreamStart(const AviStream* stream) {
    return stream ? stream->data().info.start : -1;
}

int32_t StreamLength(const AviStream* stream) {
    return stream ? stream->data().info.length : -1;
}

// Rate divided by scale is samples per second. With rate 30000 and scale 1001, sample 30 gives 30
// * 1001 * 1000 / 30000 = 1001 ms.
int32_t StreamSampleToTime(const AviStream* stream, int64_t sample) {
    if (!stream || stream->data().info.rate == 0)
        return -1;
    const StreamInfo& i = stream->data().info;
    // Sample, scale and 1000 together need up to 105 bits: the product is formed in 128 bits so that any header
    // values give the truncated time, saturated to the 32-bit result.
    const __int128 ms = __int128(sample) * i.scale * 1000 / i.rate;
    return ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int32_t(ms);
}

int32_t StreamTimeToSample(const AviStream* stream, int32_t milliseconds) {
    if (!stream || stream->data().info.scale == 0)
        return -1;
    const StreamInfo& i = stream->data().info;
    // Both conversions truncate, so a round trip can lose a sample: at 30000 / 1001, sample 1
    // becomes 33 ms, and 33 ms becomes sample 0.
    const int64_t sample = int64_t(milliseconds) * int64_t(i.rate) / (int64_t(i.scale) * 1000);
    return sample > INT32_MAX ? INT32_MAX : sample < INT32_MIN ? INT32_MIN : int32_t(sample);
}

// A null buffer asks for the full size. Otherwise *size is the capacity going in and the bytes
// copied coming out; a shortened copy still returns true.
bool StreamReadFormat(const AviStream* stream, int32_t, void* buffer, int32_t* size) {
    if (!stream || !size)
        return false;
    const std::vector<uint8_t>& format = stream->data().format;
    if (!buffer) {
        *size = int32_t(format.size());
        return true;
    }
    const size_t n = *size < 0 ? 0 : std::min(format.size(), size_t(*size));
    if (n)
        std::memcpy(buffer, format.data(), n);
    *size = int32_t(n);
    return true;
}

bool StreamRead(AviStream* stream, int32_t start, int32_t samples, void* buffer, int32_t bufferSize, int32_t* bytes,
                int32_t* samplesRead) {
    if (!stream || stream->file->fake)
        return false;
    const StreamData& s = stream->data();
    const uint32_t block = PcmBlockBytes(s);
    if (block == 0 || start < 0 || samples < 0)
        return false;
    const uint64_t from = uint64_t(start) * block;
    const uint64_t want = uint64_t(samples) * block;
    // A request that reaches past the data fails as a whole instead of returning fewer samples.
    if (from + want > s.dataBytes || want > uint64_t(INT32_MAX))
        return false;
    // The counts are set before the buffer is looked at, so a call with a null or too small buffer
    // still learns the size it needs.
    if (bytes)
        *bytes = int32_t(want);
    if (samplesRead)
        *samplesRead = samples;
    if (!buffer)
        return true;
    if (bufferSize < 0 || uint64_t(bufferSize) < want)
        return false;
    // Copy the byte range [from, from + want) out of the chunks it spans.
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // skip is the next stream byte wanted and chunkStart the stream position of the current chunk.
    // For two 100-byte chunks, from 80 and want 40, the first gives its last 20 bytes and the
    // second its first 20.
    uint64_t skip = from, left = want, chunkStart = 0;
    for (const ChunkRef& c : s.chunks) {
        if (left == 0)
            break;
        if (skip >= chunkStart + c.size) {
            chunkStart += c.size;
            continue;
        }
        const uint64_t inChunk = skip - chunkStart;
        const uint64_t n = std::min<uint64_t>(c.size - inChunk, left);
        if (!stream->file->Read(c.offset + inChunk, out, size_t(n)))
            return false;
        out += n;
        skip += n;
        left -= n;
        chunkStart += c.size;
    }
    return left == 0;
}

}  // namespace video
