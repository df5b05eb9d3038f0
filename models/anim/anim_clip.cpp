// Clip files: reading the four forms of ".v3b", note tables, saving in the packed form, packed quaternions.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "math/v3d_rotation.h"
#include "models/anim/anim_local.h"
#include "models/anim/v3d_anim.h"

namespace v3danim {

// Turns clip files into V3DANIM records and back. Loading picks one of four forms from the first
// four bytes, then walks the tracks until the data ends or a note table is met; keys of the matrix
// forms are converted to a quaternion and a position, so later code sees one key layout. Saving
// builds the whole packed file in memory and writes it in one go. The clip owns its track list,
// the keys and a single note block, and V3D_FreeAnimation releases them, also for a clip that is
// only half loaded.
void FreeTrack(V3DANIMTRACK* track) {
    if (!track)
        return;
    // The keys go first, since the pointer to them lives in the track.
    V3D_Free(track->keys);
    V3D_Free(track);
}

}  // namespace v3danim

using v3danim::Cursor;

namespace {

// Packed and Matrix start with a four-byte mark and a frame rate and give each non-empty track a
// flags byte. Rate has only the rate in its first byte, followed by three zeros. Legacy has no
// header and begins with a track name. Legacy keys hold 12 floats, Matrix and Rate keys 16.
enum class Form { Packed, Matrix, Rate, Legacy };

// Stands where a track name would otherwise begin and announces the note table, which is the last
// thing read.
constexpr uint8_t kNoteMarker[4] = {0x01, 0x02, 0x03, 0x04};
// With the largest component left out, the other three of a unit quaternion are at most 1 /
// sqrt(2) in size, so this scale maps them onto -511 to 511.
constexpr float kQuatScale = 722.6631469726562f;  // 511 x sqrt(2)
// A track whose keys take no bytes cannot be checked against the bytes left; cap it instead.
constexpr int32_t kMaxEmptyKeys = 65536;

void FreeTracks(V3DLIST* tracks) {
    if (!tracks)
        return;
    // The tracks are freed while the nodes can still be walked; destroying the list comes after.
    for (V3DLISTNODE* n = tracks->head; n; n = n->next)
        v3danim::FreeTrack(static_cast<V3DANIMTRACK*>(n->data));
    V3D_ListDestroy(tracks);
}

// Reads a matrix key (16 or 12 floats) into rotation and position.
void ReadMatrixKey(Cursor& in, int rows, V3DANIMKEY* key) {
    // Starting from the identity supplies the last row (0, 0, 0, 1) when only 12 floats are read.
    V3DMATRIX m = V3D_IdentityMatrix;
    for (int i = 0; i < rows * 4; ++i)
        m.m[i] = in.F32();
    V3D_MatToQuat(&m, &key->rotation);
    key->position[0] = m.m[3];
    key->position[1] = m.m[7];
    key->position[2] = m.m[11];
}

// Key difference bits: 2 when the position moves to the next key (always for "bip01"), 1 when the rotation does.
void ComputeKeyFlags(const char* name, V3DANIMTRACK* track) {
    const bool root = std::strcmp(name, "bip01") == 0;
    for (int i = 0; i < track->keyCount; ++i) {
        V3DANIMKEY& k = track->keys[i];
        // The last key is compared with the first, so the step that closes a loop counts as well.
        // A single key is compared with itself.
        const V3DANIMKEY& n = track->keys[i + 1 < track->keyCount ? i + 1 : 0];
        bool moves = root;
        for (int c = 0; c < 3; ++c)
            moves = moves || std::fabs(double(k.position[c]) - double(n.position[c])) > 0.001;
        const float a[4] = {k.rotation.x, k.rotation.y, k.rotation.z, k.rotation.w};
        const float b[4] = {n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w};
        bool turns = false;
        for (int c = 0; c < 4; ++c)
            turns = turns || std::fabs(double(a[c]) - double(b[c])) > 0.0005;
        // Bit 2 stands for a turn and bit 4 for a move. Bit 1, the visibility byte, is kept.
        // V3D_SaveAnimation relies on these bits to find still tracks.
        k.flags = (k.flags & ~6) | (turns ? 2 : 0) | (moves ? 4 : 0);
    }
}

// Bytes a key takes at least, by track flags and form.
size_t MinKeyBytes(Form form, int32_t flags) {
    // This is a lower bound: the 12 bytes of a packed position are left out, and ReadKeys notices
    // if they are missing.
    size_t n = (flags & 1) ? 1 : 0;
    if (flags & 2)
        n += form == Form::Packed ? 4 : form == Form::Legacy ? 48 : 64;
    return n;
}

bool KeyCountFits(int32_t count, size_t perKey, size_t left) {
    if (perKey == 0)
        return count <= kMaxEmptyKeys;
    // Dividing avoids an overflow that count x perKey could cause. With 100 bytes left and 5 per
    // key, 20 keys fit and 21 do not. The count must not be negative here, or the cast would make
    // it huge.
    return size_t(count) <= left / perKey;
}

// Reads one track's keys; false when the data ends inside them.
bool ReadKeys(Cursor& in, Form form, V3DANIMTRACK* track, float lastPosition[3]) {
    const int32_t flags = track->flags;
    for (int i = 0; i < track->keyCount; ++i) {
        V3DANIMKEY& key = track->keys[i];
        // Tracks without bit 2 carry no rotation, so their keys keep this identity.
        key.rotation = {0, 0, 0, 1};
        if (flags & 1)
            key.flags = in.U8() ? 1 : 0;
        if (flags & 2) {
            if (form == Form::Packed) {
                // The first key brings a position in any case; later ones do so only with track
                // bit 4, and otherwise repeat the last position read.
                if (i == 0 || (flags & 4)) {
                    for (int c = 0; c < 3; ++c)
                        lastPosition[c] = in.F32();
                }
                std::memcpy(key.position, lastPosition, sizeof key.position);
                V3D_UnpackQuaternion(in.U32(), &key.rotation);
            } else {
                ReadMatrixKey(in, form == Form::Legacy ? 3 : 4, &key);
            }
        }
        // Tested once per key, after its reads, instead of after each value.
        if (in.cut)
            return false;
    }
    return true;
}

// Gives back null so that the loader can log, clean up and leave in one statement. The clip may be
// incomplete, but tracks already in its list are freed with it.
V3DANIM* Fail(V3DANIM* clip, const char* why) {
    LogPrintf(0, "V3D_LoadAnimation: %s\n", why);
    V3D_FreeAnimation(clip);
    return nullptr;
}

// Note texts must lie inside the text area and end there.
bool NoteTextValid(const uint8_t* block, int32_t textStart, int32_t blockSize, int32_t offset) {
    if (offset < textStart || offset >= blockSize)
        return false;
    // The search stops at the end of the block, so an accepted text can be measured with strlen
    // without running past it.
    return std::memchr(block + offset, 0, size_t(blockSize - offset)) != nullptr;
}

void PutLE32(uint8_t* p, uint32_t v) {
    os::StoreLE32(p, v);
}

}  // namespace

// ---- Packed quaternions ----

void V3D_UnpackQuaternion(uint32_t packed, V3DQUATERNION* out) {
    if (!out)
        return;
    // The two low bits name the component that was left out. The others sit in three 10-bit fields
    // with a bias of 512, in x, y, z, w order without the omitted one: if y is omitted, x is at
    // bit 22, z at 12 and w at 2.
    const int omitted = int(packed & 3);
    const float stored[3] = {(float(int((packed >> 22) & 1023)) - 512.0f) / kQuatScale,
                             (float(int((packed >> 12) & 1023)) - 512.0f) / kQuatScale,
                             (float(int((packed >> 2) & 1023)) - 512.0f) / kQuatScale};
    float rest = 1.0f - stored[0] * stored[0] - stored[1] * stored[1] - stored[2] * stored[2];
    // Three fields of 0 each decode to about -0.7085, whose squares sum to about 1.51; the root of
    // the negative remainder would be NaN.
    if (!(rest > 0.0f))  // values that come from no unit quaternion: clamp the remainder
        rest = 0.0f;
    float c[4];
    for (int i = 0, s = 0; i < 4; ++i)
        c[i] = i == omitted ? std::sqrt(rest) : stored[s++];
    *out = {c[0], c[1], c[2], c[3]};
}

uint32_t V3D_PackQuaternion(const V3DQUATERNION* q) {
    if (!q)
        return 0;
    float c[4] = {q->x, q->y, q->z, q->w};
    int omitted = 3;
    const float a[4] = {std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2]), std::fabs(c[3])};
    // Finds the component of largest size; on a tie the earlier one wins. Dropping the largest
    // keeps the others within the range of the fields.
    if (a[0] >= a[1] && a[0] >= a[2] && a[0] >= a[3])
        omitted = 0;
    else if (a[1] >= a[2] && a[1] >= a[3])
        omitted = 1;
    else if (a[2] >= a[3])
        omitted = 2;
    // Unpacking takes the positive root for the omitted component. As q and -q are the same
    // rotation, flipping all four signs makes that root right.
    if (c[omitted] < 0)
        for (float& v : c)
            v = -v;
    uint32_t out = uint32_t(omitted);
    const int shifts[3] = {22, 12, 2};
    for (int i = 0, s = 0; i < 4; ++i) {
        if (i == omitted)
            continue;
        const double product = double(c[i]) * 511.0 * double(1.41421354f);
        // Rounds to the nearest step, halves away from zero, then adds the bias. For 0.5 the
        // product is 361.33, stored as 873, which unpacks to about 0.4995.
        int v = int(std::trunc(product + (product < 0 ? -0.5 : 0.5))) + 512;
        // Keeps the value inside its 10 bits, so that an input that is not of unit length cannot
        // spill into the next field.
        v = v < 1 ? 1 : v > 1023 ? 1023 : v;
        out |= uint32_t(v) << shifts[s++];
    }
    return out;
}

// ---- Note tables ----

int V3D_ReadAnimationNotesBytes(const uint8_t* data, size_t size, V3DANIM* clip, size_t* used) {
    if (used)
        *used = 0;
    if (!clip)
        return 0;
    // The old notes are dropped before anything is parsed, so a failed read leaves the clip
    // without notes.
    V3D_Free(clip->notes);
    clip->notes = nullptr;
    clip->noteCount = 0;
    clip->noteBlockSize = 0;
    Cursor in{data, data ? size : 0, 0, false};
    const int32_t count = in.I32();
    // An entry takes 8 bytes, a frame and a text offset. Testing the count by division first keeps
    // the size computed from it within bounds.
    if (in.cut || count < 0 || size_t(count) > in.Left() / 8) {
        LogPrintf(0, "V3D_ReadAnimationNotes: bad note count %d\n", count);
        return 0;
    }
    if (count == 0) {
        if (used)
            *used = in.pos;
        return 1;
    }
    // The entries plus the word with the text size; for two notes that is 20 bytes.
    const size_t head = size_t(count) * 8 + 4;
    if (head > in.Left()) {
        LogPrintf(0, "V3D_ReadAnimationNotes: note table cut short\n");
        return 0;
    }
    const int32_t textSize = static_cast<int32_t>(os::LoadLE32(in.data + in.pos + head - 4));
    // The last test keeps the block size, and with it the offsets inside the block, within int32.
    if (textSize < 0 || size_t(textSize) > in.Left() - head || head + size_t(textSize) > 0x7FFFFFFF) {
        LogPrintf(0, "V3D_ReadAnimationNotes: bad note text size %d\n", textSize);
        return 0;
    }
    const int32_t blockSize = int32_t(head + size_t(textSize));
    auto* block = static_cast<uint8_t*>(V3D_Malloc(size_t(blockSize)));
    if (!block)
        return 0;
    std::memcpy(block, in.data + in.pos, size_t(blockSize));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = block + size_t(i) * 8 + 4;
        // File offsets count from the start of the text area; in memory they count from the start
        // of the block. With two notes, offsets 0 and 5 become 20 and 25. The sum is made in 64
        // bits so that a wild offset cannot wrap around before the range test.
        const int64_t offset = int64_t(static_cast<int32_t>(os::LoadLE32(entry))) + int64_t(head);
        if (offset < 0 || offset > INT32_MAX || !NoteTextValid(block, int32_t(head), blockSize, int32_t(offset))) {
            LogPrintf(0, "V3D_ReadAnimationNotes: note %d lies outside the text area\n", i);
            V3D_Free(block);
            return 0;
        }
        PutLE32(entry, uint32_t(offset));
    }
    // The clip takes over the block only after all notes have passed.
    clip->notes = block;
    clip->noteCount = count;
    clip->noteBlockSize = blockSize;
    if (used)
        *used = 4 + size_t(blockSize);
    return 1;
}

int V3D_ReadAnimationNotes(VFFILE* file, V3DANIM* clip) {
    if (!file || !clip)
        return 0;
    const long start = VF_Tell(file);
    uint8_t* data;
    size_t size;
    if (start < 0 || !v3dmodel::ReadWholeFile(file, &data, &size))
        return 0;
    size_t used = 0;
    const int ok = V3D_ReadAnimationNotesBytes(data, size, clip, &used);
    // Leaves the file just behind the table. After a failed parse used is 0, which returns it to
    // where it began.
    VF_Seek(file, start + long(used), 0);
    V3D_Free(data);
    return ok;
}

int V3D_WriteAnimationNotesBytes(V3DANIM* clip, uint8_t** buffer, size_t* size) {
    if (!clip || !buffer || !size)
        return 0;
    const int32_t count = clip->notes ? clip->noteCount : 0;
    size_t textSize = 0;
    for (int i = 0; i < count; ++i)
        textSize += std::strlen(V3D_GetAnimNote(i, nullptr, clip)) + 1;
    const size_t add = 4 + size_t(count) * 8 + 4 + textSize;
    // The table is appended to what the buffer already holds. If growing fails, *buffer and *size
    // are unchanged and still belong to the caller.
    auto* grown = static_cast<uint8_t*>(V3D_Realloc(*buffer, *size + add));
    if (!grown)
        return 0;
    uint8_t* p = grown + *size;
    PutLE32(p, uint32_t(count));
    p += 4;
    // Offsets are written relative to the text area again, as the reader expects. For "Hi" and
    // "Step" they are 0 and 3, with a text size of 8 including the terminators.
    uint32_t offset = 0;
    for (int i = 0; i < count; ++i) {
        int frame = 0;
        const char* text = V3D_GetAnimNote(i, &frame, clip);
        PutLE32(p, uint32_t(frame));
        PutLE32(p + 4, offset);
        p += 8;
        offset += uint32_t(std::strlen(text) + 1);
    }
    PutLE32(p, uint32_t(textSize));
    p += 4;
    for (int i = 0; i < count; ++i) {
        const char* text = V3D_GetAnimNote(i, nullptr, clip);
        const size_t n = std::strlen(text) + 1;
        std::memcpy(p, text, n);
        p += n;
    }
    *buffer = grown;
    *size += add;
    return 1;
}

int V3D_WriteAnimationNotes(V3DANIM* clip, VFFILE* out) {
    if (!clip || !out)
        return 0;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!V3D_WriteAnimationNotesBytes(clip, &bytes, &size))
        return 0;
    const bool ok = VF_Write(bytes, 1, size, out) == size;
    V3D_Free(bytes);
    return ok ? 1 : 0;
}

// ---- Loading ----

V3DANIM* V3D_LoadAnimationBytes(const uint8_t* data, size_t size) {
    // The form test below looks at four bytes.
    if (!data || size < 4)
        return nullptr;
    auto* clip = static_cast<V3DANIM*>(V3D_Malloc(sizeof(V3DANIM)));
    if (!clip)
        return nullptr;
    *clip = V3DANIM{0, 24, V3D_ListCreate(), 0, nullptr, 0};
    if (!clip->tracks)
        return Fail(clip, "out of memory");
    Cursor in{data, size, 0, false};
    const uint8_t b0 = data[0], b1 = data[1], b2 = data[2], b3 = data[3];
    Form form = Form::Legacy;
    // The marked forms are tested first. Bytes 1E 00 00 00 select Rate at 30 frames per second;
    // whatever matches neither test is read from position 0 as Legacy.
    if (b0 == 0xFF && b1 == 0xFF && b2 == 0xFF && (b3 == 0xFE || b3 == 0xFF)) {
        form = b3 == 0xFE ? Form::Packed : Form::Matrix;
        in.pos = 4;
        clip->frameRate = in.I32();
    } else if (b1 == 0 && b2 == 0 && b3 == 0) {
        form = Form::Rate;
        clip->frameRate = b0;
        in.pos = 4;
    }
    const bool hasFlagsByte = form == Form::Packed || form == Form::Matrix;
    int32_t maxKeys = 0;
    float lastPosition[3] = {0, 0, 0};
    while (in.Left() > 0) {
        if (in.Left() >= 4 && std::memcmp(in.data + in.pos, kNoteMarker, 4) == 0) {
            size_t used = 0;
            if (!V3D_ReadAnimationNotesBytes(in.data + in.pos + 4, in.Left() - 4, clip, &used))
                return Fail(clip, "malformed note table");
            if (clip->noteCount > 0) {
                int lastFrame = 0;
                // A late note can lengthen the clip: with 20 keys and a last note at frame 35, the
                // frame count becomes 35. Only the final entry is looked at.
                V3D_GetAnimNote(clip->noteCount - 1, &lastFrame, clip);
                if (lastFrame > maxKeys)
                    maxKeys = lastFrame;
            }
            break;
        }
        char name[32];
        if (!in.Name32(name))
            return Fail(clip, "file ends inside a track name");
        const int32_t count = in.I32();
        if (in.cut)
            return Fail(clip, "file ends inside a track");
        if (count < 0)
            return Fail(clip, "negative key count");
        if (count > maxKeys)
            maxKeys = count;
        // An empty track ends after its count, with no flags byte, and is not added to the list.
        if (count == 0)
            continue;
        // The forms without a flags byte hold a visibility byte and a matrix in each key, which
        // equals bits 1 and 2.
        const int32_t flags = hasFlagsByte ? in.U8() : 3;
        if (in.cut)
            return Fail(clip, "file ends inside a track");
        // Comes before the allocations, so that a false count cannot ask for more memory than the
        // data could fill.
        if (!KeyCountFits(count, MinKeyBytes(form, flags), in.Left()))
            return Fail(clip, "key count exceeds the file");
        auto* track = static_cast<V3DANIMTRACK*>(V3D_Malloc(sizeof(V3DANIMTRACK)));
        auto* keys = static_cast<V3DANIMKEY*>(V3D_Malloc(sizeof(V3DANIMKEY) * size_t(count)));
        if (!track || !keys) {
            V3D_Free(track);
            V3D_Free(keys);
            return Fail(clip, "out of memory");
        }
        // Key flags must start at 0, because ComputeKeyFlags changes only two bits of them, and
        // tracks without bit 2 keep the zero position.
        std::memset(keys, 0, sizeof(V3DANIMKEY) * size_t(count));
        *track = V3DANIMTRACK{flags, count, keys};
        // From here on the list owns the track and Fail releases it; if adding fails, the track
        // still has to be freed by hand.
        if (!V3D_ListAddTail(clip->tracks, name, count, track)) {
            v3danim::FreeTrack(track);
            return Fail(clip, "out of memory");
        }
        if (!ReadKeys(in, form, track, lastPosition))
            return Fail(clip, "file ends inside a key");
        // Visibility bytes of the matrix-only forms are read but not honoured.
        if (!hasFlagsByte)
            track->flags &= ~1;
        // Has to wait until all keys are read, since a key is compared with the one after it.
        ComputeKeyFlags(name, track);
    }
    clip->frameCount = maxKeys;
    if (clip->tracks->count == 0)
        return Fail(clip, "no tracks");
    return clip;
}

V3DANIM* V3D_LoadAnimation(const char* path, VFDIR* dir) {
    uint8_t* data;
    size_t size;
    if (!v3dmodel::ReadWholeFile(dir, path, &data, &size))
        return nullptr;
    V3DANIM* clip = V3D_LoadAnimationBytes(data, size);
    // The clip holds copies of the keys and notes, so the file bytes can go.
    V3D_Free(data);
    return clip;
}

void V3D_FreeAnimation(V3DANIM* clip) {
    if (!clip)
        return;
    V3D_Free(clip->notes);
    FreeTracks(clip->tracks);
    V3D_Free(clip);
}

// ---- Saving ----

int V3D_SaveAnimation(V3DANIM* clip, const char* path) {
    if (!clip || !path)
        return 0;
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return 0;
    uint8_t* out = nullptr;
    size_t size = 0;
    bool ok = true;
    // After one failed allocation, further calls do nothing and ok stays false, so the code below
    // need not test each step. The bytes gathered so far stay in out and are freed at the end.
    auto put = [&](const void* bytes, size_t n) {
        if (!ok)
            return;
        auto* grown = static_cast<uint8_t*>(V3D_Realloc(out, size + n));
        if (!grown) {
            ok = false;
            return;
        }
        out = grown;
        std::memcpy(out + size, bytes, n);
        size += n;
    };
    auto put32 = [&](uint32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, v);
        put(b, 4);
    };
    auto putF = [&](float v) {
        uint8_t b[4];
        os::StoreLEFloat(b, v);
        put(b, 4);
    };
    const uint8_t magic[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    put(magic, 4);
    put32(uint32_t(clip->frameRate));
    for (V3DLISTNODE* n = clip->tracks ? clip->tracks->head : nullptr; n; n = n->next) {
        auto* track = static_cast<V3DANIMTRACK*>(n->data);
        char name[32] = {};
        // At most 31 characters go into a zeroed array, so the name stays terminated and fills the
        // fixed 32 bytes that the loader reads.
        std::strncpy(name, n->name ? n->name : V3D_LIST_UNNAMED, 31);
        put(name, 32);
        int32_t count = track ? track->keyCount : 0;
        bool anyChange = false, anyMove = false;
        for (int i = 0; i < count; ++i) {
            // The bits are taken as stored, not worked out again, so a key edited in memory keeps
            // the ones it had.
            anyChange = anyChange || (track->keys[i].flags & 6);
            anyMove = anyMove || (track->keys[i].flags & 4);
        }
        // Thirty equal keys are saved as one. Tracks with visibility bytes keep all their keys,
        // and so does "bip01", whose keys get the move bit on loading.
        if (count > 0 && !(track->flags & 1) && !anyChange)
            count = 1;  // a still track keeps one key
        put32(uint32_t(count));
        if (count == 0)
            continue;
        int32_t flags = track->flags & 0xFF;
        // Bit 4 makes each key carry its own position. Without visibility bytes, ten keys take 160
        // bytes with it and 52 without, as only the first then has the 12 position bytes.
        if ((flags & 2) && anyMove)
            flags |= 4;
        const uint8_t flagsByte = uint8_t(flags);
        put(&flagsByte, 1);
        for (int i = 0; i < count; ++i) {
            const V3DANIMKEY& key = track->keys[i];
            if (flags & 1) {
                const uint8_t hidden = key.flags & 1;
                put(&hidden, 1);
            }
            if (flags & 2) {
                if (i == 0 || (flags & 4))
                    for (float c : key.position)
                        putF(c);
                put32(V3D_PackQuaternion(&key.rotation));
            }
        }
    }
    if (clip->notes && clip->noteCount > 0) {
        put(kNoteMarker, 4);
        // Continues in the same buffer, directly behind the marker.
        if (ok && !V3D_WriteAnimationNotesBytes(clip, &out, &size))
            ok = false;
    }
    if (ok)
        ok = std::fwrite(out, 1, size, f) == size;
    V3D_Free(out);
    // fclose stands first so that the file is closed even when ok is already false; its own
    // failure counts too, as buffered data may be written only then.
    return std::fclose(f) == 0 && ok ? 1 : 0;
}

// ---- Accessors ----

int V3D_GetAnimFrameCount(V3DANIM* clip) {
    return clip ? clip->frameCount : 0;
}
int V3D_GetAnimFrameRate(V3DANIM* clip) {
    return clip ? clip->frameRate : 0;
}
void V3D_SetAnimFrameRate(V3DANIM* clip, int rate) {
    if (clip)
        clip->frameRate = rate;
}
int V3D_GetAnimNoteCount(V3DANIM* clip) {
    return clip ? clip->noteCount : 0;
}

const char* V3D_GetAnimNote(int index, int* frame, V3DANIM* clip) {
    if (!clip || !clip->notes || index < 0 || index >= clip->noteCount) {
        if (frame)
            *frame = -1;
        return nullptr;
    }
    const uint8_t* entry = clip->notes + size_t(index) * 8;
    if (frame)
        *frame = static_cast<int32_t>(os::LoadLE32(entry));
    // Points into the clip's note block, so the text is valid until the notes are read again or
    // the clip is freed.
    return reinterpret_cast<const char*>(clip->notes + os::LoadLE32(entry + 4));
}

const char* V3D_FindAnimNote(V3DANIM* clip, int frame) {
    const int count = V3D_GetAnimNoteCount(clip);
    for (int i = 0; i < count; ++i) {
        int at = 0;
        const char* text = V3D_GetAnimNote(i, &at, clip);
        // If several notes share the frame, the first in table order is returned.
        if (text && at == frame)
            return text;
    }
    return nullptr;
}
