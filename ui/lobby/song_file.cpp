// The song file reader: every count is checked against the bytes left and capped before anything is kept.
#include "ui/lobby/song_file.h"

#include <algorithm>
#include <cstring>

#include "core/loaded_file.h"
#include "core/log.h"

namespace minigame {
namespace {

// Decodes a little-endian song image into a SongFile in one pass: tempo word, four note tracks,
// then for the guitar kind the cross lines and the tempo map. Reader is the cursor all steps
// share, so ReadAll must take the parts in file order and stops at the first one that does not
// fit. ReadSongFile starts from an empty song and throws away partly read notes on failure.
// LoadSongFile fetches the bytes and logs a damaged file.
class Reader {
public:
    // Null data counts as zero bytes whatever size says, so a read fails before p_ is
    // dereferenced.
    Reader(const uint8_t* data, size_t size) : p_(data), left_(data ? size : 0) {}
    bool U32(uint32_t* v) {
        if (left_ < 4)
            return false;
        *v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
        p_ += 4;
        left_ -= 4;
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u = 0;
        if (!U32(&u))
            return false;
        *v = int32_t(u);
        return true;
    }
    // A count of records of recordSize bytes that the rest of the data holds in full; false otherwise.
    bool Count(int32_t* count, size_t recordSize) {
        // A negative count must stop here: cast to size_t below, it would turn into a huge number.
        if (!I32(count) || *count < 0)
            return false;
        // Dividing the bytes left avoids an overflow in count times recordSize. With 30 bytes left
        // and 12-byte records, 2 passes and 3 fails.
        return size_t(*count) <= left_ / recordSize;
    }
    bool Skip(size_t bytes) {
        if (bytes > left_)
            return false;
        p_ += bytes;
        left_ -= bytes;
        return true;
    }

private:
    const uint8_t* p_;
    size_t left_;
};

bool ReadAll(Reader& r, SongKind kind, SongFile* out) {
    if (!r.U32(&out->tempoWord))
        return false;
    for (std::vector<SongNote>& track : out->tracks) {
        int32_t count = 0;
        if (!r.Count(&count, 12))
            return false;
        const int32_t kept = std::min(count, kMaxSongNotes);
        track.resize(size_t(kept));
        for (SongNote& n : track)
            if (!r.I32(&n.lane) || !r.I32(&n.time) || !r.I32(&n.length))
                return false;
        // The skip keeps the cursor in step with the file: a count of 70000 keeps 65536 notes and
        // passes over 4464 x 12 = 53568 bytes, so the next track starts at its own count.
        if (!r.Skip(size_t(count - kept) * 12))
            return false;
    }
    if (kind == SongKind::kDance)
        return true;
    int32_t count = 0;
    if (!r.Count(&count, 4))
        return false;
    const int32_t lines = std::min(count, kMaxSongLines);
    out->lines.resize(size_t(lines));
    for (int32_t& t : out->lines)
        if (!r.I32(&t))
            return false;
    if (!r.Skip(size_t(count - lines) * 4) || !r.Count(&count, 8))
        return false;
    const int32_t tempos = std::min(count, kMaxSongTempos);
    out->tempos.resize(size_t(tempos));
    for (SongTempo& t : out->tempos) {
        uint32_t bits = 0;
        if (!r.I32(&t.time) || !r.U32(&bits))
            return false;
        std::memcpy(&t.beatLength, &bits, sizeof bits);
    }
    return r.Skip(size_t(count - tempos) * 8);
}

void DropNotes(SongFile* out) {
    for (std::vector<SongNote>& track : out->tracks)
        track.clear();
    out->lines.clear();
    out->tempos.clear();
}

}  // namespace

float SongFile::Tempo() const {
    float f = 0;
    std::memcpy(&f, &tempoWord, sizeof f);
    return f;
}

size_t SongFile::LargestTrack() const {
    size_t largest = 0;
    for (const std::vector<SongNote>& track : tracks)
        largest = std::max(largest, track.size());
    return largest;
}

bool ReadSongFile(const uint8_t* data, size_t size, SongKind kind, SongFile* out) {
    *out = SongFile{};
    Reader r(data, size);
    if (!ReadAll(r, kind, out)) {
        DropNotes(out);
        return false;
    }
    // A tempo count of zero gets through ReadAll, so the empty map is caught here.
    if (kind == SongKind::kGuitar && out->tempos.empty()) {
        DropNotes(out);
        return false;
    }
    return true;
}

bool LoadSongFile(VFDIR* dir, const std::string& folder, SongKind kind, SongFile* out) {
    *out = SongFile{};
    LoadedFile file(dir, folder + "/song.dat");
    if (file.Bytes().empty())
        return false;
    if (!ReadSongFile(file.Bytes().data(), file.Bytes().size(), kind, out)) {
        LogPrintf(2, "Song file %s/song.dat is damaged: the song has no notes", folder.c_str());
        return false;
    }
    return true;
}

}  // namespace minigame
