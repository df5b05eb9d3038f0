// Decoders of encoded archive files: file keys, block decipherment, whole-file decoding and chunk streams.
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/archive/archive_keys.h"
#include "core/archive/archive_local.h"
#include "platform/os/byte_order.h"

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

// The decompressor and one chunk buffer of the last archive closed, kept for the next one: archives are opened
// and closed often, and a fresh 100 KB buffer is faulted in page by page as its first chunk fills it.
std::atomic<libdeflate_decompressor*> gSpareInflater{nullptr};
std::atomic<uint8_t*> gSpareChunkBuffer{nullptr};

uint32_t RoundUp8(uint32_t n) {
    return static_cast<uint32_t>((static_cast<uint64_t>(n) + 7) & ~7ull);
}

yfsChunkStream* StreamOf(yfsFile* f) {
    return static_cast<yfsChunkStream*>(f->decoder);
}

yfsChunkDesc* TakeDescriptor(yfsArchive* a) {
    for (int i = 0; i < kYfsChunkDescriptors; ++i) {
        int at = (a->nextDescriptor + i) % kYfsChunkDescriptors;
        yfsChunkDesc& d = a->descriptors[at];
        if (!d.busy) {
            std::memset(&d, 0, sizeof(d));
            d.busy = 1;
            a->nextDescriptor = (at + 1) % kYfsChunkDescriptors;
            return &d;
        }
    }
    return nullptr;
}

void ReleaseDescriptors(yfsChunkDesc* d) {
    while (d) {
        yfsChunkDesc* next = d->next;
        d->busy = 0;
        d->next = nullptr;
        d = next;
    }
}

yfsChunkDesc* Covering(yfsChunkStream* s, int64_t position) {
    for (yfsChunkDesc* d = s->list; d; d = d->next) {
        if (position >= d->first && position <= d->last)
            return d;
    }
    return nullptr;
}

yfsChunkDesc* LastDescriptor(yfsChunkStream* s) {
    yfsChunkDesc* d = s->list;
    while (d && d->next)
        d = d->next;
    return d;
}

// Reads, deciphers and (for compressed chunks) inflates the current chunk into the stream buffer, or, with `out`
// given, inflates it straight into `out` (room for the chunk's decoded bytes) and leaves the stream buffer alone.
int LoadChunk(yfsFile* f, yfsChunkStream* s, uint8_t* out = nullptr) {
    yfsArchive* a = f->archive;
    yfsChunkDesc* d = s->current;
    bool inflate = s->compressed && d->method != 0;
    uint8_t* target = inflate ? a->zlibInput : s->buffer;
    uint32_t room = inflate ? kYfsZlibInputSize : kYfsMaxChunk;
    if (d->readLength > room)
        return yfsERR_BADHEADERFILE;
    if (yfsRawSeek(f, static_cast<int64_t>(d->dataOffset)) != yfsOK)
        return yfsERR_BADHEADERFILE;
    if (yfsRawRead(f, target, static_cast<long>(d->readLength)) != static_cast<long>(d->readLength)) {
        return yfsERR_BADHEADERFILE;
    }
    if (s->enciphered)
        yfsDecipher(d->readLength, s->key, target);
    if (inflate) {
        if (d->method != 2)
            return yfsERR_UNKNOWNCOMPRESS;
        if (!yfsInflateChunk(a, out ? out : s->buffer, d->originalLength, a->zlibInput, d->storedLength))
            return yfsERR_DECOMPRESS;
    }
    if (out)
        return yfsOK;
    s->loaded = s->buffer;
    s->readPtr = s->buffer + (s->position - d->first);
    s->left = d->last - s->position + 1;
    return yfsOK;
}

// Reads a file's first n stored bytes into its memory record. A buffer of our own grows as the bytes arrive (large
// blocks are remapped rather than copied), so a damaged size costs no more memory than the blocks its map reaches.
int ReadStored(yfsFile* f, yfsMemDecode* m, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        if (done == m->held) {
            uint64_t grown = std::max<uint64_t>(uint64_t{m->held} * 2, kFirstStoredHold);
            grown = std::min<uint64_t>(grown, n);
            // The record's own buffers come from yfsCalloc, which is calloc.
            auto* bigger = static_cast<uint8_t*>(std::realloc(m->data, static_cast<size_t>(grown)));
            if (!bigger)
                return yfsERR_OUTOFMEM;
            m->data = bigger;
            m->held = static_cast<uint32_t>(grown);
        }
        long step = static_cast<long>(m->held - done);
        if (yfsRawRead(f, m->data + done, step) != step) {
            // A short read with no error recorded means the block map ends early: still a failure.
            return f->status != yfsOK ? f->status : yfsERR_BLOCKDEVREAD;
        }
        done += static_cast<uint32_t>(step);
    }
    return yfsOK;
}

}  // namespace

bool yfsInflateChunk(yfsArchive* a, uint8_t* out, uint32_t outLength, const uint8_t* in, uint32_t inLength) {
    // Chunks are whole zlib streams inflated in one call into room that holds them, which is what libdeflate's
    // whole-buffer decompressor does (about twice as fast as zlib's streaming inflate). Like zlib's inflate it
    // checks the header and the Adler-32, accepts a stream that ends before the room or the input does, and
    // fails one that needs more room.
    auto* d = static_cast<libdeflate_decompressor*>(a->inflater);
    if (!d) {
        d = gSpareInflater.exchange(nullptr);
        if (!d)
            d = libdeflate_alloc_decompressor();
        if (!d)
            return false;
        a->inflater = d;
    }
    // As with uncompress, no room at all still takes one byte (into a scratch byte).
    uint8_t scratch = 0;
    size_t inUsed = 0;
    size_t outUsed = 0;
    return libdeflate_zlib_decompress_ex(d, in, inLength, outLength ? out : &scratch, outLength ? outLength : 1,
                                         &inUsed, &outUsed) == LIBDEFLATE_SUCCESS;
}

void yfsFreeInflater(yfsArchive* a) {
    auto* d = static_cast<libdeflate_decompressor*>(a->inflater);
    if (!d)
        return;
    // The decompressor keeps no state from one stream to the next.
    if (libdeflate_decompressor* old = gSpareInflater.exchange(d))
        libdeflate_free_decompressor(old);
    a->inflater = nullptr;
}

void yfsFreeStreamBuffers(yfsArchive* a) {
    for (yfsChunkStream& s : a->streams) {
        if (s.buffer) {
            uint8_t* kept = gSpareChunkBuffer.exchange(s.buffer);
            yfsFree(kept);
            s.buffer = nullptr;
        }
    }
}

void yfsDeriveFileKey(const yfsKeyRecord* key, uint32_t salt, const char* path, uint32_t keyOut[4]) {
    uint32_t k1, k2, k3, k4;
    if (key) {
        k1 = key->words[1];
        k2 = key->words[3];
        k3 = key->words[5];
        k4 = key->words[7];
    } else {
        k1 = kYfsDefaultKeyWords[0];
        k2 = kYfsDefaultKeyWords[1];
        k3 = kYfsDefaultKeyWords[2];
        k4 = kYfsDefaultKeyWords[3];
    }
    uint32_t w1 = k1 ^ salt;
    uint32_t w2 = k2 + salt;
    uint32_t w3 = k3 ^ (0u - salt);
    uint32_t w4 = k4 - salt;
    const auto* p = reinterpret_cast<const unsigned char*>(path ? path : "");
    for (; *p; ++p) {
        uint32_t c = *p;
        w1 = w3 + c * w2 + (w1 << kYfsKeyShift);
        w2 = w4 + c * w3 + (w2 << kYfsKeyShift);
        w3 = (w3 << kYfsKeyShift) + w1 + c * w4;
        w4 = (w4 << kYfsKeyShift) + w2 + c * w1;
    }
    keyOut[0] = w1;
    keyOut[1] = w2;
    keyOut[2] = w3;
    keyOut[3] = w4;
}

void yfsDecipher(uint32_t length, const uint32_t key[4], uint8_t* buffer) {
    if (length < 8 || !buffer)
        return;
    uint32_t sum = length + 8 * kDelta;
    uint8_t* p = buffer;
    uint8_t* end = buffer + length;
    while (end - p >= 8) {
        uint32_t A = os::LoadLE32(p);
        uint32_t B = os::LoadLE32(p + 4);
        uint32_t s = sum;
        for (int round = 0; round < 8; ++round) {
            A -= (((B << 4) ^ (B >> 5)) + B) ^ (s + key[(s >> 11) & 3]);
            s -= kDelta;
            B -= (((A << 4) ^ (A >> 5)) + A) ^ (s + key[s & 3]);
        }
        os::StoreLE32(p, B);
        os::StoreLE32(p + 4, A);
        // The deciphered block itself says how many of the following blocks are only XORed.
        uint32_t count = (A >> 3) & 14;
        p += 8;
        sum -= 8;
        for (uint32_t i = 0; i < count && end - p >= 8; ++i) {
            os::StoreLE32(p, os::LoadLE32(p) ^ (B ^ sum));
            os::StoreLE32(p + 4, os::LoadLE32(p + 4) ^ (A ^ sum));
            p += 8;
            sum -= 8;
        }
    }
}

int yfsDecodeWholeFile(uint8_t flags, yfsFile* f, yfsArchive* a, const char* path, uint32_t salt, uint32_t size) {
    auto* m = static_cast<yfsMemDecode*>(f->decoder);
    if (!m)
        return yfsERR_OUTOFMEM;
    bool enciphered = flags & kYfsFlagEnciphered;
    bool compressed = flags & kYfsFlagCompressed;
    uint32_t key[4] = {};
    if (!(flags & kYfsFlagChunked)) {
        uint32_t n = f->entry->size;
        if (!m->ownsData && n > m->held)
            n = m->held;
        int rc = ReadStored(f, m, n);
        if (rc != yfsOK)
            return rc;
        if (enciphered) {
            yfsDeriveFileKey(a->key, salt, path, key);
            yfsDecipher(n, key, m->data);
        }
    } else {
        if (enciphered)
            yfsDeriveFileKey(a->key, salt, path, key);
        uint64_t out = 0;
        for (;;) {
            uint8_t header[12];
            if (yfsRawRead(f, header, 12) < 12)
                break;
            uint32_t original = os::LoadLE32(header);
            uint32_t stored = os::LoadLE32(header + 4);
            uint8_t method = header[8];
            uint64_t readLength = enciphered ? RoundUp8(stored) : stored;
            if (enciphered && stored > 0xFFFFFFF0u)
                return yfsERR_BADHEADERFILE;
            uint32_t decoded = (compressed && method == 2) ? original : stored;
            if (decoded > kYfsMaxChunk)
                return yfsERR_BADHEADERFILE;
            // Chunks that decode to more than the buffer holds are refused rather than written past it.
            if (out + decoded > m->capacity)
                return yfsERR_BADHEADERFILE;
            bool viaInput = (compressed && method != 0) || out + readLength > m->capacity;
            if (viaInput && readLength > kYfsZlibInputSize)
                return yfsERR_BADHEADERFILE;
            uint8_t* target = viaInput ? a->zlibInput : m->data + out;
            if (yfsRawRead(f, target, static_cast<long>(readLength)) != static_cast<long>(readLength)) {
                return yfsERR_BADHEADERFILE;
            }
            if (enciphered)
                yfsDecipher(static_cast<uint32_t>(readLength), key, target);
            if (compressed && method == 2) {
                if (!yfsInflateChunk(a, m->data + out, decoded, a->zlibInput, stored))
                    return yfsERR_DECOMPRESS;
            } else if (compressed && method != 0) {
                return yfsERR_UNKNOWNCOMPRESS;
            } else if (viaInput) {
                // Stored data whose cipher padding would run past the buffer's end.
                std::memcpy(m->data + out, a->zlibInput, decoded);
            }
            out += decoded;
        }
    }
    m->position = 0;
    m->size = size < m->capacity ? size : m->capacity;
    return yfsOK;
}

int yfsStreamOpen(yfsFile* f, yfsArchive* a) {
    yfsChunkStream* s = nullptr;
    for (yfsChunkStream& candidate : a->streams) {
        if (!candidate.inUse) {
            s = &candidate;
            break;
        }
    }
    if (!s)
        return yfsERR_OUTOFDECOMPRESSMEM;
    // The chunk buffer stays with the archive once allocated; opening an archive stays cheap.
    if (!s->buffer)
        s->buffer = gSpareChunkBuffer.exchange(nullptr);
    if (!s->buffer) {
        s->buffer = static_cast<uint8_t*>(yfsMalloc(kYfsMaxChunk));
        if (!s->buffer)
            return yfsERR_OUTOFMEM;
    }
    uint8_t flags = yfsEntryFlags(*f->entry);
    s->enciphered = (flags & kYfsFlagEnciphered) != 0;
    s->compressed = (flags & kYfsFlagCompressed) != 0;
    if (s->enciphered)
        yfsDeriveFileKey(a->key, yfsEntrySalt(*f->entry), f->path, s->key);
    s->total = yfsEntryOriginalSize(*f->entry);
    s->list = s->current = nullptr;
    s->loaded = s->readPtr = nullptr;
    s->position = 0;
    s->left = 0;
    yfsChunkDesc* tail = nullptr;
    int64_t start = 0;
    uint64_t offset = 0;
    for (;;) {
        uint8_t header[12];
        if (yfsRawSeek(f, static_cast<int64_t>(offset)) != yfsOK)
            break;
        if (yfsRawRead(f, header, 12) < 12)
            break;
        uint32_t original = os::LoadLE32(header);
        uint32_t stored = os::LoadLE32(header + 4);
        uint8_t method = header[8];
        uint64_t readLength = s->enciphered ? (static_cast<uint64_t>(stored) + 7) & ~7ull : stored;
        uint32_t decoded = (s->compressed && method >= 1 && method <= 4) ? original : stored;
        if (decoded > kYfsMaxChunk) {
            ReleaseDescriptors(s->list);
            s->list = nullptr;
            return yfsERR_BADHEADERFILE;
        }
        yfsChunkDesc* d = TakeDescriptor(a);
        if (!d) {
            ReleaseDescriptors(s->list);
            s->list = nullptr;
            return yfsERR_OUTOFMEM;
        }
        d->readLength = static_cast<uint32_t>(readLength > 0xFFFFFFFFull ? 0xFFFFFFFFull : readLength);
        d->decodedLength = decoded;
        d->dataOffset = offset + 12;
        d->originalLength = original;
        d->storedLength = stored;
        d->method = method;
        d->first = start;
        d->last = start + decoded - 1;
        if (tail) {
            tail->next = d;
        } else {
            s->list = d;
        }
        tail = d;
        start += decoded;
        offset += 12 + readLength;
    }
    s->inUse = 1;
    s->current = s->list;
    f->decoder = s;
    f->decoderKind = kYfsDecoderStream;
    yfsRawSeek(f, 0);
    f->status = yfsOK;
    return yfsOK;
}

long yfsStreamRead(long n, yfsFile* f, uint8_t* buffer) {
    yfsChunkStream* s = StreamOf(f);
    long done = 0;
    while (n > 0 && s->position < s->total) {
        if (s->current && s->position > s->current->last) {
            s->current = Covering(s, s->position);
            s->loaded = nullptr;
        }
        if (!s->current) {
            f->status = yfsERR_BADHEADERFILE;
            return -1;
        }
        yfsChunkDesc* d = s->current;
        if (!s->loaded && s->compressed && d->method != 0 && s->position == d->first && d->last < s->total &&
            n >= static_cast<long>(d->decodedLength)) {
            // The caller takes the whole chunk: it is inflated straight into the caller's buffer.
            int rc = LoadChunk(f, s, buffer + done);
            if (rc != yfsOK) {
                f->status = rc;
                return -1;
            }
            s->position += d->decodedLength;
            done += static_cast<long>(d->decodedLength);
            n -= static_cast<long>(d->decodedLength);
            if (s->position < s->total) {
                s->current = Covering(s, s->position);
                if (!s->current) {
                    f->status = yfsERR_BADHEADERFILE;
                    return -1;
                }
            }
            continue;
        }
        if (!s->loaded) {
            int rc = LoadChunk(f, s);
            if (rc != yfsOK) {
                f->status = rc;
                return -1;
            }
        }
        int64_t c = s->left < n ? s->left : n;
        if (s->position + c > s->total)
            c = s->total - s->position;
        std::memcpy(buffer + done, s->readPtr, static_cast<size_t>(c));
        s->readPtr += c;
        s->left -= c;
        s->position += c;
        done += static_cast<long>(c);
        n -= static_cast<long>(c);
        if (s->position > s->current->last) {
            yfsChunkDesc* next = Covering(s, s->position);
            if (!next && s->position < s->total) {
                f->status = yfsERR_BADHEADERFILE;
                return -1;
            }
            s->current = next;
            s->loaded = nullptr;
        }
    }
    return done;
}

int yfsStreamSeek(yfsFile* f, long offset, int origin) {
    yfsChunkStream* s = StreamOf(f);
    int64_t base = origin == 1 ? s->position : (origin == 2 ? s->total : 0);
    int64_t p = base + offset;
    if (p < 0)
        p = 0;
    if (p > s->total)
        p = s->total;
    yfsChunkDesc* d = p >= s->total ? LastDescriptor(s) : Covering(s, p);
    if (!d)
        return yfsERR_BADHEADERFILE;
    s->position = p;
    if (d != s->current || !s->loaded) {
        s->current = d;
        s->loaded = nullptr;
    } else {
        s->readPtr = s->buffer + (p - d->first);
        s->left = d->last - p + 1;
    }
    return yfsOK;
}

long yfsStreamTell(yfsFile* f) {
    return static_cast<long>(StreamOf(f)->position);
}

int yfsStreamEof(yfsFile* f) {
    return StreamOf(f)->position >= StreamOf(f)->total;
}

int yfsStreamGetc(yfsFile* f) {
    uint8_t c;
    return yfsStreamRead(1, f, &c) == 1 ? c : -1;
}

void yfsStreamClose(yfsFile* f) {
    yfsChunkStream* s = StreamOf(f);
    if (!s)
        return;
    ReleaseDescriptors(s->list);
    s->list = s->current = nullptr;
    s->loaded = nullptr;
    s->inUse = 0;
}
