// Sound file access for the sound library: the file callbacks over the engine file layer, the unscrambling of
// scrambled sound files, and whole files kept in memory and streamed from there.
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "core/scramble_key.h"
#include "sound/sound_local.h"

namespace {

// Plain files start with a RIFF, WAVE or OggS mark, an ID3 tag or an MPEG frame sync; anything else is scrambled.
bool IsPlainHeader(const uint8_t* b, size_t n) {
    if (n >= 4 && (memcmp(b, "RIFF", 4) == 0 || memcmp(b, "WAVE", 4) == 0 || memcmp(b, "OggS", 4) == 0))
        return true;
    if (n >= 3 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
        return true;
    // The MPEG sync is eleven set bits: a full 0xFF, then the top three bits of the next byte.
    // 0xFF 0xFB passes, since 0xFB & 0xE0 is 0xE0; 0xFF 0x1B does not.
    return n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

// Leaves the file at its start, so a caller's read position is lost. A failed tell counts as size
// 0.
long FileSize(VFFILE* file) {
    VF_Seek(file, 0, 2);
    long size = VF_Tell(file);
    VF_Seek(file, 0, 0);
    return size < 0 ? 0 : size;
}

// The streams go before the data, as they play straight out of it. Takes a half-built entry too,
// but neither unlinks it from the cache list nor corrects cachedBytes; that is left to the caller.
void FreeEntry(MemoryStreamEntry* entry) {
    if (!entry)
        return;
    if (entry->streams) {
        for (V3DLISTNODE* node = entry->streams->head; node; node = node->next)
            if (node->data)
                static_cast<audio::Sound*>(node->data)->Release();
        V3D_ListDestroy(entry->streams);
    }
    V3D_Free(entry->data);
    V3D_Free(entry);
}

}  // namespace

// XOR undoes itself, so the same call scrambles and unscrambles. The key repeats from keyOffset,
// which may be any int: with a key of length L, L + 2 starts at 2 and -1 at L - 1.
void Sound_Unscramble(int count, int keyOffset, uint8_t* buffer) {
    if (count < 1 || !buffer)
        return;
    int k = keyOffset % kScrambleKeyLength;
    if (k < 0)
        k += kScrambleKeyLength;
    for (int i = 0; i < count; ++i) {
        buffer[i] ^= static_cast<uint8_t>(kScrambleKey[k]);
        if (++k == kScrambleKeyLength)
            k = 0;
    }
}

// For a scrambled file *userData carries the file size in place of a pointer; Sound_FileRead needs
// it to find its place in the key. Null means plain. An empty file has no plain mark, but its size
// 0 gives null as well. With no handle wanted, the file is only probed and closed again.
int Sound_FileOpen(const char* name, int wide, uint32_t* size, void** handle, void** userData) {
    SoundState& s = SoundS();
    if (wide)
        return s.codeBadFile;
    // Sound files come from the data archive like any other asset, then from the mounted packs or loose on disk.
    VFFILE* file = name ? VF_Open(V3D_GetDefaultScanDir(), name, "rb") : nullptr;
    if (!file)
        return s.codeNotFound;
    long measured = -1;
    if (size) {
        measured = FileSize(file);
        *size = static_cast<uint32_t>(measured);
    }
    if (handle)
        *handle = file;
    if (userData) {
        uint8_t head[4] = {};
        size_t n = VF_Read(head, 1, 4, file);
        VF_Seek(file, 0, 0);
        if (IsPlainHeader(head, n)) {
            *userData = nullptr;
        } else {
            if (measured < 0)
                measured = FileSize(file);
            *userData = reinterpret_cast<void*>(static_cast<uintptr_t>(measured));
        }
    }
    if (!handle)
        VF_Close(file);
    return audio::kOk;
}

int Sound_FileClose(void* handle, void*) {
    VF_Close(static_cast<VFFILE*>(handle));
    return audio::kOk;
}

int Sound_FileRead(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead, void* userData) {
    SoundState& s = SoundS();
    auto* file = static_cast<VFFILE*>(handle);
    const uintptr_t scrambledSize = reinterpret_cast<uintptr_t>(userData);
    long p0 = 0;
    // Taken before the read, which moves the position.
    if (scrambledSize)
        p0 = VF_Tell(file);
    size_t n = (file && buffer) ? VF_Read(buffer, 1, bytes, file) : 0;
    if (bytesRead)
        *bytesRead = static_cast<uint32_t>(n);
    if (n == 0)
        return s.codeEof;
    if (scrambledSize) {
        // The key index depends only on file size and offset, so a block can be unscrambled alone,
        // after any seek. A 1000-byte file read from offset 24 starts at index 1024 %
        // kScrambleKeyLength.
        const uint64_t start = (uint64_t{scrambledSize} + static_cast<uint64_t>(p0 < 0 ? 0 : p0)) % kScrambleKeyLength;
        Sound_Unscramble(static_cast<int>(n), static_cast<int>(start), static_cast<uint8_t*>(buffer));
    }
    // A short read still delivers its bytes, unscrambled and counted, along with the end code.
    return n == bytes ? audio::kOk : s.codeEof;
}

// There is no key position to reset: Sound_FileRead works it out from the file position at each
// call.
int Sound_FileSeek(void* handle, uint32_t position, void*) {
    if (handle)
        VF_Seek(static_cast<VFFILE*>(handle), static_cast<long>(position), 0);
    return audio::kOk;
}

// ---- Memory streams -----------------------------------------------------------------------------------------------

int Sound_OpenMemoryStream(const char* fileName, SoundHandleRecord* record, audio::CreateSoundExInfo* exinfo,
                           uint32_t mode) {
    // One copy of the file serves every stream opened on it: a hit in memoryCache reuses the
    // entry, a miss loads the whole file, unscrambled by Sound_FileRead on the way in. Gives 1 on
    // success and 0 on failure.
    SoundState& s = SoundS();
    if (!s.system || !fileName || !record || !exinfo)
        return 0;
    MemoryStreamEntry* entry = nullptr;
    void* found = nullptr;
    const bool isNew = !V3D_ListFind(fileName, s.memoryCache, nullptr, &found);
    if (!isNew) {
        entry = static_cast<MemoryStreamEntry*>(found);
    } else {
        entry = static_cast<MemoryStreamEntry*>(V3D_Malloc(sizeof(MemoryStreamEntry)));
        if (!entry)
            return 0;
        memset(entry, 0, sizeof *entry);
        // Sound_ExpireMemoryStreams skips negative expiries, so a new entry cannot run out before
        // its first release.
        entry->expiry = -1;
        entry->streams = V3D_ListCreate();
        // The name keeps at most 63 characters; the cache entry itself is named with the full name.
        strncpy(entry->name, fileName, sizeof entry->name - 1);
        char path[520];
        // A name too long for the path is refused, never opened cut short.
        const int pathLength = snprintf(path, sizeof path, "%s%s", s.pathPrefix, fileName);
        uint32_t size = 0;
        void* handle = nullptr;
        void* user = nullptr;
        if (pathLength < 0 || size_t(pathLength) >= sizeof path ||
            Sound_FileOpen(path, 0, &size, &handle, &user) != audio::kOk) {
            FreeEntry(entry);
            return 0;
        }
        entry->size = static_cast<int32_t>(size);
        entry->data = static_cast<uint8_t*>(V3D_Malloc(size ? size : 1));
        uint32_t got = 0;
        const bool ok =
            entry->data && (size == 0 || (Sound_FileRead(handle, entry->data, size, &got, user), got == size));
        Sound_FileClose(handle, user);
        if (!ok || !entry->streams) {
            FreeEntry(entry);
            return 0;
        }
        s.cachedBytes += entry->size;
    }
    exinfo->length = static_cast<uint32_t>(entry->size);
    audio::Sound* sound = nullptr;
    if (s.system->CreateStream(reinterpret_cast<const char*>(entry->data), mode | audio::kModeOpenMemory, exinfo,
                               &sound) != audio::kOk) {
        // A reused entry may have other streams playing from it, so only a new one is undone.
        if (isNew) {
            s.cachedBytes -= entry->size;
            FreeEntry(entry);
        }
        return 0;
    }
    V3DLISTNODE* node = nullptr;
    if (isNew) {
        // Listed only once a stream exists, so the failures above have nothing to unlink.
        node = V3D_ListAddTail(s.memoryCache, fileName, 0, entry);
        if (!node) {
            // The sound is not in entry->streams yet, so FreeEntry would not release it.
            sound->Release();
            s.cachedBytes -= entry->size;
            FreeEntry(entry);
            return 0;
        }
    } else {
        // The cursor is taken as the node V3D_ListFind hit, so nothing may move it between the
        // lookup and here.
        node = s.memoryCache->cursor;
    }
    ++entry->streamCount;
    V3D_ListAddTail(entry->streams, nullptr, 0, sound);
    record->sound = sound;
    record->memoryStreamEntry = node;
    sound->SetUserData(entry);
    return 1;
}

// The file stays cached after its last stream is gone. Released at second 40 with a linger of 30,
// it gets expiry 70; each later release sets it anew. A sound with no entry in its user data is
// just released.
void Sound_ReleaseMemoryStream(audio::Sound* sound) {
    SoundState& s = SoundS();
    if (!sound)
        return;
    void* user = nullptr;
    if (sound->GetUserData(&user) == audio::kOk && user) {
        auto* entry = static_cast<MemoryStreamEntry*>(user);
        // Off the list before the release, or FreeEntry would later release the sound a second
        // time.
        V3D_ListRemoveData(entry->streams, sound);
        entry->expiry = s.cacheClockSeconds + s.lingerSeconds;
        --entry->streamCount;
    }
    sound->Release();
}

// Adds the frame time at each call, so it belongs once in each frame.
void Sound_ExpireMemoryStreams() {
    SoundState& s = SoundS();
    s.cacheClock += s.frameTime;
    s.cacheClockSeconds = static_cast<int32_t>(s.cacheClock);
    if (!s.memoryCache)
        return;
    for (V3DLISTNODE* node = s.memoryCache->tail; node;) {
        V3DLISTNODE* prev = node->prev;
        auto* entry = static_cast<MemoryStreamEntry*>(node->data);
        // An entry with expiry 70 goes when the whole-second clock reads 71, not at 70, and only
        // with no stream open.
        if (entry && entry->expiry >= 0 && entry->expiry < s.cacheClockSeconds && entry->streamCount == 0) {
            s.cachedBytes -= entry->size;
            FreeEntry(entry);
            V3D_ListRemoveNode(s.memoryCache, node);
        }
        node = prev;
    }
}

// Streams still open are released with their entries, so no sound record may use them afterwards.
void Sound_ShutdownMemoryStreams() {
    SoundState& s = SoundS();
    V3D_ListDestroy(s.memoryNames);
    s.memoryNames = nullptr;
    if (s.memoryCache) {
        for (V3DLISTNODE* node = s.memoryCache->head; node; node = node->next)
            FreeEntry(static_cast<MemoryStreamEntry*>(node->data));
        V3D_ListDestroy(s.memoryCache);
        s.memoryCache = nullptr;
    }
    s.cachedBytes = 0;
    // The clock the entries' lingers count on goes with them: the next cache starts its own from zero.
    s.cacheClock = 0;
    s.cacheClockSeconds = 0;
}

void Sound_AddMemoryStreamName(const char* fileName) {
    SoundState& s = SoundS();
    if (s.memoryNames && fileName)
        V3D_ListAddTail(s.memoryNames, fileName, 0, nullptr);
}

void Sound_SetStreamCache(int on) {
    SoundS().streamCache = on;
}
int Sound_GetStreamCache() {
    return SoundS().streamCache;
}
void Sound_SetCacheAll(int on) {
    SoundS().cacheAll = on;
}
int Sound_GetCacheAll() {
    return SoundS().cacheAll;
}
// Counts from the next release on; entries already waiting keep the expiry they have.
void Sound_SetCacheSeconds(int seconds) {
    SoundS().lingerSeconds = seconds;
}
int Sound_GetCacheSeconds() {
    return SoundS().lingerSeconds;
}
int Sound_GetCacheClock() {
    return SoundS().cacheClockSeconds;
}
int Sound_GetMemoryStreamBytes() {
    return SoundS().cachedBytes;
}
// Counts files, not streams, and includes those that only linger.
int Sound_GetMemoryStreamCount() {
    return SoundS().memoryCache ? SoundS().memoryCache->count : 0;
}
V3DLIST* Sound_GetMemoryStreamList() {
    return SoundS().memoryCache;
}
