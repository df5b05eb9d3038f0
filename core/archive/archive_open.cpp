// Archive objects: open, create, close, the root table, entry coding, error texts and the library log.
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <new>

#include "core/archive/archive_local.h"
#include "platform/os/byte_order.h"
#include "platform/os/time_source.h"

namespace {

// Error names, by code.
const char* const kErrorNames[] = {
    "yfsOK",
    "yfsERR_BLOCKDEVCREATE",
    "yfsERR_BLOCKDEVOPEN",
    "yfsERR_BLOCKDEVWRITE",
    "yfsERR_BLOCKDEVREAD",
    "yfsERR_BLOCKDEV",
    "yfsERR_BLOCKDEVACCESSDENIED",
    "yfsERR_BLOCKDEVSHARINGVIOLATION",
    "yfsERR_INVALIDBLOCKID",
    "yfsERR_BLOCKNOTALLOCED",
    "yfsERR_DEVICESPACE",
    "yfsERR_ROOTDIRFULL",
    "yfsERR_DIRECTORYFULL",
    "yfsERR_PATHNOTFOUND",
    "yfsERR_BADCREATEROOT",
    "yfsERR_EXISTING",
    "yfsERR_FULL",
    "yfsERR_ENTRYNOTFOUND",
    "yfsERR_DIRNOTEMPTY",
    "yfsERR_INVALIDDIR",
    "yfsERR_ENTRYISDIR",
    "yfsERR_OUTOFHANDLES",
    "yfsERR_BYTE_OUTOFRANGE",
    "yfsERR_INVALID_FILE",
    "yfsERR_FILEREADONLY",
    "yfsERR_ROOTDIR",
    "yfsERR_ALREADYOPEN",
    "yfsERR_DEVICEREADONLY",
    "yfsERR_INVALIDTYPE",
    "yfsERR_OUTOFMEM",
    "yfsERR_BADHASHTAB",
    "yfsERR_MUSTBEREADONLY",
    "yfsERR_BADHEADERFILE",
    "yfsERR_DECOMPRESS",
    "yfsERR_OUTOFDECOMPRESSMEM",
    "yfsERR_OPENMEM",
    "yfsERR_UNKNOWNCOMPRESS",
    "yfsERR_ROOTBLOCKCORRUPT",
    "yfsERR_BADDIRCOUNT",
    "yfsERR_BADDIRTYPE",
    "yfsERR_DUPEALLOC",
    "yfsERR_ENCRYPTIONMISMATCH",
    "yfsTRAVERSE_BREAK",
};
// Highest valid index into kErrorNames, which is looked up directly by code, so a new name must
// sit at its code's position. The assert below stops the build when a name is added without
// raising this: 43 names, codes 0 to 42.
constexpr int kLastCode = 42;
static_assert(sizeof(kErrorNames) / sizeof(kErrorNames[0]) == kLastCode + 1);

const char kBuildStamp[] = "Build " __DATE__ " " __TIME__;

FILE* gLog = nullptr;
// One buffer for the whole process: a text returned from it holds only until the next yfsErrorText
// or yfsPrintError call that formats a host error.
char gErrorText[128];

}  // namespace

// ---- small helpers ----------------------------------------------------------------------------------

uint16_t yfsSwap16(uint16_t v) {
    // Shifting promotes to int, so the cast has to drop the high bits: 0x1234 gives 0x12 |
    // 0x123400 = 0x123412, cut to 0x3412.
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
uint32_t yfsSwap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
void* yfsMalloc(size_t size) {
    // malloc(0) may return null; asking for at least one byte leaves null to mean only that memory
    // ran out.
    return std::malloc(size ? size : 1);
}
void* yfsCalloc(size_t size) {
    return std::calloc(1, size ? size : 1);
}
void yfsFree(void* p) {
    std::free(p);
}
int64_t yfsUnixTime() {
    // The wall clock counts 100 ns ticks from 1601; entries and cache files count seconds from 1970.
    constexpr uint64_t kEpochOffset = 116444736000000000ull;
    uint64_t ft = os::UtcFileTime();
    // The subtraction is unsigned and would wrap for a clock before 1970, so such times become 0.
    // Fractions are cut: 15,000,000 ticks past the offset give 1.
    return ft < kEpochOffset ? 0 : static_cast<int64_t>((ft - kEpochOffset) / 10000000ull);
}

uint32_t yfsNow() {
    // Entries store 32-bit times, so only the low 32 bits of the second count are kept.
    return static_cast<uint32_t>(static_cast<uint64_t>(yfsUnixTime()));
}

uint8_t yfsEntryFlags(const yfsEntry& e) {
    // The 25 bytes of typeData hold, in this layout, flags at 0, original size at 1, salt at 5 and
    // 16 opaque bytes at 9. The multi-byte fields are unaligned, hence the byte-wise loads and
    // stores.
    return e.typeData[0];
}
uint32_t yfsEntryOriginalSize(const yfsEntry& e) {
    return os::LoadLE32(e.typeData + 1);
}
uint32_t yfsEntrySalt(const yfsEntry& e) {
    return os::LoadLE32(e.typeData + 5);
}
const uint8_t* yfsEntryOpaque(const yfsEntry& e) {
    return e.typeData + 9;
}
void yfsEntrySetFlags(yfsEntry& e, uint8_t flags) {
    e.typeData[0] = flags;
}
void yfsEntrySetOriginalSize(yfsEntry& e, uint32_t size) {
    os::StoreLE32(e.typeData + 1, size);
}
void yfsEntrySetSalt(yfsEntry& e, uint32_t salt) {
    os::StoreLE32(e.typeData + 5, salt);
}
void yfsEntrySetOpaque(yfsEntry& e, const uint8_t* opaque16) {
    std::memcpy(e.typeData + 9, opaque16, 16);
}
// The parent reference uses the same bytes as the flags layout, so an entry can carry only one of
// the two. Setting a parent overwrites the flags, the original size and the first salt byte.
uint32_t yfsEntryParentBlock(const yfsEntry& e) {
    return os::LoadLE32(e.typeData);
}
uint16_t yfsEntryParentOffset(const yfsEntry& e) {
    return os::LoadLE16(e.typeData + 4);
}
void yfsEntrySetParent(yfsEntry& e, uint32_t block, uint16_t offset) {
    os::StoreLE32(e.typeData, block);
    os::StoreLE16(e.typeData + 4, offset);
}

// Unpacks one directory entry from its on-disk form. Both checks come before the first write to
// `out`, so a refused entry leaves it untouched.
bool yfsEntryDecode(const uint8_t* block, uint32_t offset, yfsEntry* out) {
    // The first 4 bytes of a directory block hold its entry count, so no entry starts below 4. The
    // whole fixed header must fit before the name length at byte 104 may be read.
    if (offset < 4 || offset + kYfsEntryHeaderSize > kYfsBlockSize)
        return false;
    const uint8_t* p = block + offset;
    uint8_t nameLength = p[104];
    // Names are 1-255 bytes: a zero length is the unused tail of a block that a damaged count claims.
    if (nameLength == 0 || offset + kYfsEntryHeaderSize + nameLength > kYfsBlockSize)
        return false;
    // On-disk layout: size at 0, block count at 4, sixteen block ids at 8, time at 72, own offset
    // at 76, typeData at 78, type at 103, name length at 104, name at 105. yfsEntryEncode must
    // stay in step with it.
    out->size = os::LoadLE32(p);
    out->blockCount = os::LoadLE32(p + 4);
    for (int i = 0; i < 16; ++i)
        out->blocks[i] = os::LoadLE32(p + 8 + 4 * i);
    out->time = os::LoadLE32(p + 72);
    // The place the entry really occupies wins over the stored field: every write-back goes there.
    out->offset = static_cast<uint16_t>(offset);
    std::memcpy(out->typeData, p + 78, 25);
    out->type = p[103];
    out->nameLength = nameLength;
    std::memcpy(out->name, p + 105, nameLength);
    // The stored name has no terminator, so one is added; a 255-byte name therefore takes 256
    // bytes in memory.
    out->name[nameLength] = '\0';
    return true;
}

// Writes the entry at `offset`, whatever e.offset says, and stores that offset in the entry; `e`
// itself is not updated. Returns false with the block unchanged if the entry would not fit. The
// name must not be empty, since yfsEntryDecode refuses a zero length.
bool yfsEntryEncode(const yfsEntry& e, uint8_t* block, uint32_t offset) {
    if (offset < 4 || offset + kYfsEntryHeaderSize + e.nameLength > kYfsBlockSize)
        return false;
    uint8_t* p = block + offset;
    os::StoreLE32(p, e.size);
    os::StoreLE32(p + 4, e.blockCount);
    for (int i = 0; i < 16; ++i)
        os::StoreLE32(p + 8 + 4 * i, e.blocks[i]);
    os::StoreLE32(p + 72, e.time);
    os::StoreLE16(p + 76, static_cast<uint16_t>(offset));
    std::memcpy(p + 78, e.typeData, 25);
    p[103] = e.type;
    p[104] = e.nameLength;
    std::memcpy(p + 105, e.name, e.nameLength);
    return true;
}

// nameLength must be 1 to 255: it is stored in one byte, so 256 would become 0. The name need not
// be terminated.
void yfsEntryInit(yfsEntry* e, const char* name, int nameLength, uint8_t type) {
    std::memset(e, 0, sizeof(*e));
    // Zero is a real block id, the root table's, so unused slots need kYfsNoBlock rather than the
    // cleared value.
    for (uint32_t& b : e->blocks)
        b = kYfsNoBlock;
    e->time = yfsNow();
    e->type = type;
    e->nameLength = static_cast<uint8_t>(nameLength);
    std::memcpy(e->name, name, static_cast<size_t>(nameLength));
    e->name[nameLength] = '\0';
}

// ---- errors and log ---------------------------------------------------------------------------------

const char* yfsErrorText(int code) {
    if (code < 0 || code > kLastCode)
        return "Unknown error";
    // Only the create and open failures get the host's error number here; yfsPrintError adds it
    // for write and read failures too.
    if (code == yfsERR_BLOCKDEVCREATE || code == yfsERR_BLOCKDEVOPEN) {
        std::snprintf(gErrorText, sizeof(gErrorText), "%s: %d", kErrorNames[code], yfsLastHostError());
        return gErrorText;
    }
    return kErrorNames[code];
}

const char* yfsPrintError(int code, const char* prefix, FILE* stream) {
    // A code outside the table returns a text but logs nothing.
    if (code < 0 || code > kLastCode)
        return "Unknown error";
    const char* text = kErrorNames[code];
    if (code >= yfsERR_BLOCKDEVCREATE && code <= yfsERR_BLOCKDEVREAD) {
        std::snprintf(gErrorText, sizeof(gErrorText), "%s: %d", kErrorNames[code], yfsLastHostError());
        text = gErrorText;
    }
    yfsLogPrintf(stream, "%s %s\n", prefix ? prefix : "", text);
    return text;
}

void yfsLogPrintf(FILE* stream, const char* format, ...) {
    va_list args;
    if (stream) {
        // vfprintf uses up the argument list, so it is started afresh for each of the two outputs.
        va_start(args, format);
        std::vfprintf(stream, format, args);
        va_end(args);
    }
    // A stream that is the log itself gets the line once. A null stream sends it to the log alone.
    // The flush after each line keeps it even if the process then dies.
    if (gLog && gLog != stream) {
        va_start(args, format);
        std::vfprintf(gLog, format, args);
        va_end(args);
        std::fflush(gLog);
    }
}

void yfsHexDump(const void* buffer, FILE* stream, int length) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (int at = 0; at < length; at += 16) {
        // For 20 bytes, the first row shows 16 hex pairs and their text; the second has n = 4 and
        // ends after its hex pairs, without a newline.
        int n = length - at < 16 ? length - at : 16;
        for (int i = 0; i < n; ++i)
            yfsLogPrintf(stream, "%02x ", p[at + i]);
        // A last incomplete group shows only its hex part.
        if (n < 16)
            break;
        yfsLogPrintf(stream, " ");
        for (int i = 0; i < 16; ++i) {
            int c = p[at + i];
            yfsLogPrintf(stream, "%c", (c >= 0x20 && c < 0x7F) ? c : '.');
        }
        yfsLogPrintf(stream, "\n");
    }
}

void yfsOpenLog(const char* path) {
    // Closing first keeps an earlier log from leaking, and makes a null path a plain way to close
    // the log.
    yfsCloseLog();
    if (!path)
        return;
    gLog = std::fopen(path, "a");
    if (!gLog)
        return;
    std::time_t now = static_cast<std::time_t>(yfsUnixTime());
    char when[64];
    // ctime's text, made reentrant.
    if (!ctime_r(&now, when))
        std::snprintf(when, sizeof(when), "?\n");
    // ctime_r's text already ends in a newline, as does the fallback, so the format adds none
    // after it.
    std::fprintf(gLog, "*%s\n*%s", kBuildStamp, when);
    std::fprintf(gLog, "Block cache size = %d\n", 32);
    std::fflush(gLog);
}

void yfsCloseLog() {
    if (gLog)
        std::fclose(gLog);
    // Null tells yfsLogPrintf there is no log and makes a second close harmless.
    gLog = nullptr;
}

// ---- archive object ---------------------------------------------------------------------------------

int yfsGetLastError(yfsArchive* archive) {
    return archive ? archive->lastError : yfsERR_BLOCKDEV;
}
int yfsGetOpenFlags(yfsArchive* archive) {
    return archive ? archive->openFlags : 0;
}
int yfsGetOptions(yfsArchive* archive) {
    return archive ? archive->options : 0;
}
void yfsSetOptions(yfsArchive* archive, int options) {
    if (archive)
        archive->options = options;
}
int yfsIsReadOnly(yfsArchive* archive) {
    // A missing archive counts as read-only.
    return archive ? archive->device.readOnly : 1;
}

void yfsSetKeyRecord(const yfsKeyRecord* key, yfsArchive* archive) {
    if (!archive)
        return;
    // The old record is freed before the new one is copied, so `key` must not be the pointer
    // yfsGetKeyRecord returned for this archive. A null key just removes the record.
    yfsFree(archive->key);
    archive->key = nullptr;
    if (key) {
        archive->key = static_cast<yfsKeyRecord*>(yfsMalloc(sizeof(yfsKeyRecord)));
        if (archive->key)
            *archive->key = *key;
    }
}

const yfsKeyRecord* yfsGetKeyRecord(yfsArchive* archive) {
    // The record belongs to the archive: the pointer ends with the next yfsSetKeyRecord or the
    // close.
    return archive ? archive->key : nullptr;
}

int yfsArchiveOpenRoot(yfsArchive* a) {
    uint8_t block[kYfsBlockSize];
    int rc = yfsDevReadBlock(&a->device, 0, block);
    if (rc != yfsOK)
        return rc;
    // The table is 256 little-endian block ids, 1,024 bytes. It is replaced only after a
    // successful read, so a failure keeps the old one.
    for (int i = 0; i < 256; ++i)
        a->root[i] = os::LoadLE32(block + 4 * i);
    return yfsOK;
}

int yfsWriteRoot(yfsArchive* a) {
    uint8_t block[kYfsBlockSize];
    for (int i = 0; i < 256; ++i)
        os::StoreLE32(block + 4 * i, a->root[i]);
    return yfsDevWriteBlock(&a->device, 0, block);
}

void yfsResetBase(yfsArchive* a) {
    std::memset(&a->rootContext, 0, sizeof(a->rootContext));
    a->rootContext.archive = a;
    std::snprintf(a->rootContext.path, sizeof(a->rootContext.path), "/");
    a->rootContext.isRoot = 1;
    // Copied only once rootContext is complete, so the base and current directories both start at
    // the root.
    a->base = a->rootContext;
    a->current = a->rootContext;
}

// Creates the archive file and writes an empty root table, then closes the device again, even
// after a failure. The caller has to reopen it before use.
int yfsArchiveFormat(yfsArchive* a) {
    a->device.newGroups = kYfsNewArchiveGroups;
    int rc = yfsDevCreate(&a->device);
    if (rc != yfsOK)
        return rc;
    rc = yfsDevOpen(&a->device, 0);
    if (rc != yfsOK)
        return rc;
    uint32_t first = kYfsNoBlock;
    rc = yfsDevAllocBlock(&a->device, &first);
    // yfsArchiveOpenRoot and yfsWriteRoot address the root table as block 0, so a new archive
    // whose first allocation lands elsewhere could not be read back.
    if (rc == yfsOK && first != 0)
        rc = yfsERR_BADCREATEROOT;
    if (rc == yfsOK) {
        for (uint32_t& r : a->root)
            r = kYfsNoBlock;
        rc = yfsWriteRoot(a);
    }
    int closeRc = yfsDevClose(&a->device);
    // An earlier failure is reported in preference to one from the close.
    if (rc == yfsOK)
        rc = closeRc;
    if (rc != yfsOK)
        return rc;
    yfsResetBase(a);
    a->dirCacheEnabled = 1;
    return yfsOK;
}

namespace {

// The archive object is half a megabyte (search handles, chunk descriptors, the zlib input buffer): the
// memory of the last one closed is kept for the next open, which then only clears what needs it instead of
// mapping, faulting in and clearing fresh pages.
std::atomic<void*> gSpareArchive{nullptr};

yfsArchive* NewArchive() {
    // The atomic exchange empties the slot as it reads it, so two threads opening at once cannot
    // get the same memory. The constructor runs on reused memory as well.
    void* memory = gSpareArchive.exchange(nullptr);
    if (!memory)
        memory = ::operator new(sizeof(yfsArchive), std::nothrow);
    return memory ? new (memory) yfsArchive() : nullptr;
}

void DeleteArchive(yfsArchive* a) {
    a->~yfsArchive();
    // The destroyed object's memory goes into the slot and whatever was there is freed, so at most
    // one spare is kept.
    void* memory = gSpareArchive.exchange(a);
    ::operator delete(memory);
}

// The handle table (32 records of 6 KB and their entries, in one block) is kept likewise: a fresh one is a
// mapping of its own that every open would fault in and every close unmap again.
std::atomic<yfsFile*> gSpareHandles{nullptr};

// One allocation holds all handle records followed by one entry per handle; the assert below keeps
// those entries aligned.
constexpr size_t kHandleTableBytes = sizeof(yfsFile) * kYfsHandleCount + sizeof(yfsEntry) * kYfsHandleCount;
static_assert(sizeof(yfsFile) % alignof(yfsEntry) == 0, "the entries follow the handle records");

void ReleaseHandles(yfsArchive* a) {
    if (a->handles)
        yfsFree(gSpareHandles.exchange(a->handles));
    a->handles = nullptr;
    a->entryBuffers = nullptr;
}

// Frees what the archive owns, but does not close the device; callers do that first. DeleteArchive
// comes last because another open may take the memory at once.
void ReleaseArchive(yfsArchive* a) {
    yfsFreePathHash(a, 0);
    ReleaseHandles(a);
    yfsFree(a->key);
    yfsFreeInflater(a);
    yfsFreeStreamBuffers(a);
    DeleteArchive(a);
}

}  // namespace

bool yfsAttachHandles(yfsArchive* a) {
    yfsFile* table = gSpareHandles.exchange(nullptr);
    if (table) {
        // A reused table reads as a fresh one: no slot in use (a slot's records are cleared when it is taken).
        for (int i = 0; i < kYfsHandleCount; ++i)
            table[i].inUse = 0;
    } else {
        table = static_cast<yfsFile*>(yfsCalloc(kHandleTableBytes));
        if (!table)
            return false;
    }
    a->handles = table;
    // Points into the handle table's own block, so it must never be freed separately.
    a->entryBuffers = reinterpret_cast<yfsEntry*>(table + kYfsHandleCount);
    a->handleCount = kYfsHandleCount;
    return true;
}

// Opens the device, reads the root table and, where asked, builds the path hash. The result code
// goes to *error on success and failure alike, and a failure releases all that was set up and
// returns null.
yfsArchive* yfsOpenArchive(const char* path, int flags, int* error, const yfsKeyRecord* key) {
    int dummy = 0;
    if (!error)
        error = &dummy;
    if (!path) {
        *error = yfsERR_BLOCKDEVOPEN;
        return nullptr;
    }
    yfsArchive* a = NewArchive();
    if (!a) {
        // The object carries the chunk-stream buffers; without it nothing can be opened.
        *error = yfsERR_OUTOFMEM;
        return nullptr;
    }
    yfsDevInit(&a->device, path);
    if (key)
        yfsSetKeyRecord(key, a);
    a->openFlags = flags;
    a->hashBlockId = kYfsNoBlock;
    yfsResetBase(a);
    bool readOnly = (flags & kYfsOpenReadOnly) != 0;
    int rc = yfsOK;
    // A read-only open ignores the create flag and never formats.
    if (!readOnly && (flags & kYfsOpenCreate))
        rc = yfsArchiveFormat(a);
    if (rc == yfsOK) {
        rc = yfsDevOpen(&a->device, readOnly ? 1 : 0);
        // Only a failed open leads to a new archive, and only without kYfsOpenMustExist. Other
        // errors, such as yfsERR_BLOCKDEVREAD from a damaged header, are returned so that the
        // existing file is not formatted over.
        if (!readOnly && rc == yfsERR_BLOCKDEVOPEN && !(flags & kYfsOpenMustExist)) {
            rc = yfsArchiveFormat(a);
            if (rc == yfsOK)
                rc = yfsDevOpen(&a->device, 0);
        }
        if (rc == yfsOK) {
            rc = yfsArchiveOpenRoot(a);
            // The shared failure path below frees memory only, so the device has to be closed
            // here.
            if (rc != yfsOK)
                yfsDevClose(&a->device);
        }
    }
    if (rc != yfsOK) {
        *error = rc;
        ReleaseArchive(a);
        return nullptr;
    }
    // Lets yfsCloseArchive write the root table back; before this point the table in memory is not
    // the archive's.
    a->rootLoaded = 1;
    yfsResetBase(a);
    for (yfsSearchHandle& s : a->searches)
        s.inUse = 0;
    a->options = 0;
    a->dirCacheValid = 0;
    a->dirCache.path[0] = '\0';
    // Writable opens build the hash only on request. The flags are passed on because read-only
    // opens also reach this call with kYfsOpenNoHash set.
    if (readOnly || (flags & kYfsOpenLoadCache)) {
        rc = yfsBuildPathHash(flags, a);
        if (rc != yfsOK) {
            yfsDevClose(&a->device);
            *error = rc;
            ReleaseArchive(a);
            return nullptr;
        }
    }
    a->lastError = yfsOK;
    *error = yfsOK;
    return a;
}

// Frees the archive even when it returns an error, so the pointer must not be used again.
int yfsCloseArchive(yfsArchive* a) {
    if (!a)
        return yfsERR_BLOCKDEV;
    int rootRc = yfsOK;
    // The root table must go out while the device is still open, and only if the archive was
    // changed. A failure here takes precedence over one from the close.
    if (!a->device.readOnly && a->device.dirty && a->rootLoaded)
        rootRc = yfsWriteRoot(a);
    int closeRc = yfsDevClose(&a->device);
    a->rootLoaded = 0;
    a->handleCount = 0;
    a->dirCacheValid = 0;
    ReleaseArchive(a);
    return rootRc != yfsOK ? rootRc : closeRc;
}

int yfsCheckExists(const char* path, yfsArchive* archive) {
    return yfsFileExists(archive, path) ? yfsOK : yfsERR_PATHNOTFOUND;
}

bool yfsJoinPath(char* out, size_t outSize, const char* dir, const char* name) {
    // A null directory or "/" counts as empty, which avoids a doubled slash: "/" and "top" give
    // "/top".
    size_t dl = (dir && std::strcmp(dir, "/") != 0) ? std::strlen(dir) : 0;
    size_t nl = std::strlen(name);
    // Room for the directory, a slash, the name and the terminator: "/d" and "f" need 2 + 1 + 1 +
    // 1 = 5 bytes. If they do not fit, `out` is left unchanged.
    if (dl + 1 + nl + 1 > outSize)
        return false;
    if (dl)
        std::memcpy(out, dir, dl);
    out[dl] = '/';
    // The extra byte copies the name's terminator.
    std::memcpy(out + dl + 1, name, nl + 1);
    return true;
}
