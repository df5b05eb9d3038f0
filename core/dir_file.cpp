// Entry-table dirs: memory dirs, dir files (data back to back, scrambled entry table at the end) and VF_Scramble.

#include <cstring>
#include <string>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "core/mutex.h"
#include "core/scramble_key.h"
#include "platform/os/byte_order.h"
#include "platform/os/files.h"
#include "platform/os/path.h"

namespace {

// The archive is asked under archiveLock. The caller does not hold the lock across this call and
// its own later table scan, so the two are separate steps.
bool ArchiveHas(VFDIR* dir, const char* name) {
    MutexGuard guard(dir->archiveLock);
    return yfsFileExists(dir->archive, name) != 0;
}

// The header holds the entry count in bytes 0 to 3 and the table's offset in bytes 4 to 7. File
// data therefore starts at offset 8.
constexpr uint32_t kHeaderSize = 8;
constexpr size_t kCopyBlock = 2048;
constexpr uint64_t kMaxDirFileSize = 0x7FFFFFFF;  // offsets and sizes are kept as int32
// With one fixed name a memory dir can hold only one entry. It is already in the lower-case form
// that the table lookup compares.
constexpr char kMemoryEntryName[] = "image.jpg";

// How an archive's answer to an add maps onto the dir codes; anything else is VF_ERR_ARCHIVE.
struct ArchiveCodeMap {
    int archiveCode;
    int dirCode;
};
// Only an import reads a source file, so only this table has a row for a path that was not found.
constexpr ArchiveCodeMap kImportCodes[] = {
    {yfsOK, VF_OK},
    {yfsERR_DIRECTORYFULL, VF_ERR_NOROOM},
    {yfsERR_PATHNOTFOUND, VF_ERR_MISSING},
};
constexpr ArchiveCodeMap kWriteBufferCodes[] = {
    {yfsOK, VF_OK},
    {yfsERR_DIRECTORYFULL, VF_ERR_NOROOM},
};

template <size_t N>
int MapArchiveCode(const ArchiveCodeMap (&table)[N], int code) {
    for (const ArchiveCodeMap& row : table) {
        if (row.archiveCode == code)
            return row.dirCode;
    }
    return VF_ERR_ARCHIVE;
}

// The entry name form: at most 63 characters, lower-cased, NUL-padded to 64 bytes.
void MakeEntryName(const char* name, char out[VF_ENTRY_NAME_SIZE]) {
    std::memset(out, 0, VF_ENTRY_NAME_SIZE);
    // The copy stops at 63 characters, so the last byte keeps the zero from the memset and the
    // name is terminated even when cut.
    std::strncpy(out, name, VF_ENTRY_NAME_SIZE - 1);
    // VF_FindEntry folds its key the same way, A to Z only, and compares it exactly. If one side
    // changes, the other must follow or stored names are no longer found.
    for (int i = 0; i < VF_ENTRY_NAME_SIZE; ++i) {
        if (out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
}

// Tells the three kinds of dir apart: an archive dir has archive set, a memory dir has neither
// pointer, and only a stream without an archive owns the on-disk table that this code rewrites.
bool IsDirFile(const VFDIR* dir) {
    return dir->stream && !dir->archive;
}

void RecordPosition(VFDIR* dir) {
    long at = std::ftell(dir->stream);
    // A failed query or a position beyond int32 is recorded as -1.
    dir->streamPosition = at >= 0 && at <= INT32_MAX ? static_cast<int32_t>(at) : -1;
}

// Writes at an absolute offset. Every write seeks first (an update stream may not switch from reading to writing
// without one) and flushes after (so a read may follow without one).
void WriteAt(VFDIR* dir, uint64_t at, const void* data, size_t length) {
    std::fseek(dir->stream, static_cast<long>(at), SEEK_SET);
    if (length > 0)
        std::fwrite(data, 1, length, dir->stream);
    std::fflush(dir->stream);
    RecordPosition(dir);
}

// Returns the bytes actually read. A short count is no error here: ReadDirectory compares it with
// what it asked for, and VF_RemoveFile takes it as the end of the file.
size_t ReadAt(VFDIR* dir, uint64_t at, void* data, size_t length) {
    std::fseek(dir->stream, static_cast<long>(at), SEEK_SET);
    size_t got = length > 0 ? std::fread(data, 1, length, dir->stream) : 0;
    RecordPosition(dir);
    return got;
}

void WriteHeader(VFDIR* dir) {
    uint8_t header[kHeaderSize];
    os::StoreLE32(header, static_cast<uint32_t>(dir->entryCount));
    os::StoreLE32(header + 4, static_cast<uint32_t>(dir->directoryOffset));
    WriteAt(dir, 0, header, sizeof(header));
}

// Writes the entry table, scrambled as one block, at the directory offset (nothing for an empty table); the
// in-memory table stays unscrambled.
void WriteTable(VFDIR* dir) {
    size_t length = static_cast<size_t>(dir->entryCount) * VF_DIR_ENTRY_SIZE;
    if (length == 0)
        return;
    auto* image = static_cast<uint8_t*>(VF_Alloc(length));
    if (!image)
        return;
    for (int i = 0; i < dir->entryCount; ++i) {
        const VFDIRENTRY& e = dir->entries[i];
        // Each record is built field by field: 64 name bytes, then four little-endian 32-bit
        // values at 64, 68, 72 and 76. The memory pointer and the struct's padding thus stay out
        // of the file.
        uint8_t* p = image + static_cast<size_t>(i) * VF_DIR_ENTRY_SIZE;
        std::memcpy(p, e.name, VF_ENTRY_NAME_SIZE);
        os::StoreLE32(p + 64, e.offset);
        os::StoreLE32(p + 68, e.size);
        os::StoreLE32(p + 72, e.size2);
        os::StoreLE32(p + 76, e.flags);
    }
    VF_Scramble(static_cast<uint32_t>(length), image);
    WriteAt(dir, static_cast<uint32_t>(dir->directoryOffset), image, length);
    VF_Free(image);
}

// Reads the header and the entry table of the dir's stream. False (with a log line) when they do not describe a
// dir file: entries must lie back to back from offset 8 up to the table, and the table inside the file.
bool ReadDirectory(VFDIR* dir, const char* path) {
    std::fseek(dir->stream, 0, SEEK_END);
    long length = std::ftell(dir->stream);
    uint8_t header[kHeaderSize];
    // The length is tested before the read. The upper limit keeps the later casts of length and
    // offsets to int32 in range.
    if (length < static_cast<long>(kHeaderSize) || static_cast<uint64_t>(length) > kMaxDirFileSize ||
        ReadAt(dir, 0, header, sizeof(header)) != sizeof(header)) {
        LogPrintf(5, "Dir file %s: no header\n", path);
        return false;
    }
    dir->size = static_cast<int32_t>(length);
    uint32_t count = os::LoadLE32(header);
    uint32_t tableOffset = os::LoadLE32(header + 4);
    // The offset is checked against the length first, so the subtraction cannot wrap, and dividing
    // avoids an overflowing product for a huge count. With 80-byte records, a length of 188 and a
    // table at 100 leave room for one entry, so a count of 2 is refused.
    if (tableOffset < kHeaderSize || tableOffset > static_cast<uint32_t>(length) ||
        count > (static_cast<uint32_t>(length) - tableOffset) / VF_DIR_ENTRY_SIZE) {
        LogPrintf(5, "Dir file %s: bad header (count %u, directory offset %u)\n", path, count, tableOffset);
        return false;
    }
    dir->entryCount = static_cast<int32_t>(count);
    dir->directoryOffset = static_cast<int32_t>(tableOffset);
    if (count == 0)
        return true;
    size_t tableLength = static_cast<size_t>(count) * VF_DIR_ENTRY_SIZE;
    auto* image = static_cast<uint8_t*>(VF_Alloc(tableLength));
    dir->entries = static_cast<VFDIRENTRY*>(VF_Alloc(sizeof(VFDIRENTRY) * count));
    // On failure dir->entries stays set; VF_OpenDirFile frees it when this function returns false.
    if (!image || !dir->entries || ReadAt(dir, tableOffset, image, tableLength) != tableLength) {
        VF_Free(image);
        LogPrintf(5, "Dir file %s: entry table unreadable\n", path);
        return false;
    }
    // The table has to be unscrambled in one call with its full length, because the mask depends
    // on that length.
    VF_Scramble(static_cast<uint32_t>(tableLength), image);
    // The sum is 64-bit so that damaged sizes cannot wrap around to an offset that looks right.
    uint64_t expected = kHeaderSize;
    bool valid = true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = image + static_cast<size_t>(i) * VF_DIR_ENTRY_SIZE;
        VFDIRENTRY& e = dir->entries[i];
        std::memcpy(e.name, p, VF_ENTRY_NAME_SIZE);
        // A name read from disk may fill all 64 bytes, so the terminator is forced.
        e.name[VF_ENTRY_NAME_SIZE - 1] = '\0';
        e.offset = os::LoadLE32(p + 64);
        e.size = os::LoadLE32(p + 68);
        e.size2 = os::LoadLE32(p + 72);
        e.flags = os::LoadLE32(p + 76);
        e.memory = nullptr;
        // Entries of 10 and 5 bytes must lie at 8 and 18, with the table at 23. AppendEntry and
        // VF_RemoveFile compute offsets from this packing and would damage a file with gaps or
        // another order.
        if (e.offset != expected)
            valid = false;
        expected += e.size;
    }
    VF_Free(image);
    if (!valid || expected != tableOffset) {
        LogPrintf(5, "Dir file %s: entries do not lie back to back before the table\n", path);
        return false;
    }
    return true;
}

// Appends one entry of `length` bytes taken from `source` or `data` (one of them), as the last entry, then
// rewrites header and table. The dir must be a dir file without that name.
void AppendEntry(VFDIR* dir, const char* name, uint32_t flags, uint32_t length, FILE* source, const void* data) {
    auto* table = static_cast<VFDIRENTRY*>(VF_Alloc(sizeof(VFDIRENTRY) * (dir->entryCount + 1)));
    if (!table)
        return;
    // An empty dir file has a null table, so there is nothing to copy for the first entry.
    if (dir->entryCount > 0)
        std::memcpy(table, dir->entries, sizeof(VFDIRENTRY) * dir->entryCount);
    VF_Free(dir->entries);
    dir->entries = table;
    VFDIRENTRY& e = table[dir->entryCount];
    MakeEntryName(name, e.name);
    // The new data starts where the table was. With the table at 23, a 7-byte file gets offset 23
    // and the table moves to 30.
    e.offset = static_cast<uint32_t>(dir->directoryOffset);
    e.size = length;
    e.size2 = length;
    e.flags = flags;
    e.memory = nullptr;
    ++dir->entryCount;
    dir->directoryOffset += static_cast<int32_t>(length);
    WriteHeader(dir);

    // The new data goes where the old table was.
    if (flags & VF_ENTRY_SCRAMBLED) {
        // Scrambled data is written from a private copy, so the caller's bytes (or the source) stay untouched.
        auto* copy = static_cast<uint8_t*>(VF_Alloc(length > 0 ? length : 1));
        // At least one byte is requested, so an empty entry gets a block too and null can only
        // mean that the allocation failed.
        if (copy) {
            std::memset(copy, 0, length);
            if (source) {
                size_t got = std::fread(copy, 1, length, source);
                (void)got;  // a source cut short meanwhile leaves zeros rather than stale heap bytes
            } else if (length > 0) {
                std::memcpy(copy, data, length);
            }
            // The mask depends on the entry's whole length, so the data can only be unscrambled
            // with that same length, not as if each piece stood alone.
            VF_Scramble(length, copy);
            WriteAt(dir, e.offset, copy, length);
            VF_Free(copy);
        }
    } else if (source) {
        // One seek is enough: the loop only writes to this stream, and its reads come from the
        // source.
        std::fseek(dir->stream, static_cast<long>(e.offset), SEEK_SET);
        uint8_t block[kCopyBlock];
        // Bounded by the measured length: a source that grew since would run into the table.
        for (uint32_t left = length; left > 0;) {
            // A 5000-byte file is copied as 2048, 2048 and 904 bytes.
            size_t want = left < kCopyBlock ? left : kCopyBlock;
            size_t got = std::fread(block, 1, want, source);
            if (got > 0)
                std::fwrite(block, 1, got, dir->stream);
            left -= static_cast<uint32_t>(got);
            if (got < want)
                break;
        }
        std::fflush(dir->stream);
    } else {
        WriteAt(dir, e.offset, data, length);
    }
    // The table goes last because the data was written over the old one; until then the entries in
    // memory are the only full copy. directoryOffset already points past the new data.
    WriteTable(dir);
    dir->size = dir->directoryOffset + dir->entryCount * VF_DIR_ENTRY_SIZE;
}

// Tests the file's size after the add, counting one more table record, in 64 bits so that the sum
// cannot wrap. Callers check this before AppendEntry, whose int32 additions rely on it.
bool FitsDirFile(const VFDIR* dir, uint64_t length) {
    uint64_t end = static_cast<uint64_t>(dir->directoryOffset) + length +
                   static_cast<uint64_t>(dir->entryCount + 1) * VF_DIR_ENTRY_SIZE;
    return end <= kMaxDirFileSize;
}

}  // namespace

// XORs each byte with a repeating key byte plus the low byte of the count of bytes left, so for a
// length of 3 the added values are 3, 2 and 1. The mask depends only on position and length, so a
// second call with the same length restores the data.
void VF_Scramble(uint32_t length, void* buffer) {
    if (!buffer)
        return;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t k = static_cast<uint8_t>(kScrambleKey[i % kScrambleKeyLength]);
        bytes[i] ^= static_cast<uint8_t>(k + static_cast<uint8_t>(length - i));
    }
}

namespace {
// Moves the layer's generation when the function returns, after its change to the entries.
struct FilesChangedOnReturn {
    // Functions declare this object before any MutexGuard, so it is destroyed last, after the lock
    // is released. It also runs on the early error returns.
    ~FilesChangedOnReturn() { VF_NoteFilesChanged(); }
};
}  // namespace

VFDIR* VF_CreateMemoryDir() {
    auto* dir = static_cast<VFDIR*>(VF_Alloc(sizeof(VFDIR)));
    if (!dir)
        return nullptr;
    // The zeroed archive and stream pointers are what make this a memory dir.
    std::memset(dir, 0, sizeof(*dir));
    dir->entries = static_cast<VFDIRENTRY*>(VF_Alloc(sizeof(VFDIRENTRY)));
    if (!dir->entries) {
        VF_Free(dir);
        return nullptr;
    }
    std::memset(dir->entries, 0, sizeof(VFDIRENTRY));
    // The same thread must be able to take this lock twice: the add and remove functions hold it
    // while VF_FindEntry locks it again.
    dir->archiveLock = MakeMutex(true);
    if (!dir->archiveLock) {
        VF_Free(dir->entries);
        VF_Free(dir);
        return nullptr;
    }
    // Here size is the number of entries the table can hold, while in a dir file it is the file's
    // length in bytes.
    dir->size = 1;
    return dir;
}

// Stores the block's address, not a copy, so the block must stay valid for as long as the entry is
// used.
int VF_AddMemoryFile(VFDIR* dir, void* block, uint32_t size) {
    const FilesChangedOnReturn changed;
    if (!dir)
        return VF_ERR_NODIR;
    if (VF_FindEntry(dir, kMemoryEntryName) >= 0)
        return VF_ERR_EXISTS;
    // Only a memory dir has room: an archive has no entry table, and a dir file would write the entry to disk,
    // where a block address means nothing.
    MutexGuard guard(dir->archiveLock);
    if (dir->archive || dir->stream || !dir->entries || dir->entryCount >= dir->size)
        return VF_ERR_NOROOM;
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // The block's end must not wrap past the top of the address space. A null block is accepted
    // only with size 0.
    if (size > kMaxDirFileSize || address > UINTPTR_MAX - size || (!block && size > 0))
        return VF_ERR_NOROOM;
    VFDIRENTRY& e = dir->entries[dir->entryCount];
    MakeEntryName(kMemoryEntryName, e.name);
    e.offset = 0;
    e.size = size;
    e.size2 = size;
    e.flags = VF_ENTRY_MEMORY;
    e.memory = static_cast<uint8_t*>(block);
    ++dir->entryCount;
    return VF_OK;
}

// Returns a table index, or 0 for a name found in the archive, where it says only that the name
// exists. Names are cut to 63 characters as in MakeEntryName, so longer names that differ only
// later count as the same.
int VF_FindEntry(VFDIR* dir, const char* name) {
    if (!dir || !name)
        return -1;
    char key[VF_ENTRY_NAME_SIZE] = {};
    std::strncpy(key, name, VF_ENTRY_NAME_SIZE - 1);
    if (dir->archive && ArchiveHas(dir, key))
        return 0;
    // Folded only after the archive was asked, which gets the name in the caller's case.
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    MutexGuard guard(dir->archiveLock);
    for (int i = 0; i < dir->entryCount && dir->entries; ++i) {
        if (std::strncmp(key, dir->entries[i].name, VF_ENTRY_NAME_SIZE) == 0)
            return i;
    }
    return -1;
}

VFDIR* VF_OpenDirFile(const char* path) {
    const FilesChangedOnReturn changed;
    if (!path)
        return nullptr;
    std::string diskPath = os::ResolvePath(path);
    FILE* stream = std::fopen(diskPath.c_str(), "r+b");
    bool created = false;
    if (!stream) {
        // This mode empties an existing file, so it is used only after opening for update has
        // failed.
        stream = std::fopen(diskPath.c_str(), "w+b");
        created = true;
    }
    if (!stream)
        return nullptr;
    auto* dir = static_cast<VFDIR*>(VF_Alloc(sizeof(VFDIR)));
    if (!dir) {
        std::fclose(stream);
        return nullptr;
    }
    std::memset(dir, 0, sizeof(*dir));
    std::strncpy(dir->name, path, sizeof(dir->name) - 1);
    dir->stream = stream;
    dir->archiveLock = MakeMutex(true);
    if (!dir->archiveLock) {
        std::fclose(stream);
        VF_Free(dir);
        return nullptr;
    }
    // A new file is just the header: no entries, and a table offset of 8 where the first data will
    // go.
    if (created) {
        dir->directoryOffset = kHeaderSize;
        WriteHeader(dir);
        dir->size = kHeaderSize;
        return dir;
    }
    if (!ReadDirectory(dir, path)) {
        std::fclose(stream);
        VF_Free(dir->entries);
        delete dir->archiveLock;
        VF_Free(dir);
        return nullptr;
    }
    return dir;
}

// An archive dir hands the import to the archive and maps its answer. A dir file appends the data
// itself, and a memory dir is refused with VF_ERR_ARCHIVE.
int VF_AddFile(VFDIR* dir, const char* sourcePath, const char* name, uint32_t flags) {
    const FilesChangedOnReturn changed;
    if (!dir)
        return VF_ERR_NODIR;
    if (dir->archive) {
        MutexGuard guard(dir->archiveLock);
        return MapArchiveCode(kImportCodes, yfsImportFile(dir->archive, sourcePath, name));
    }
    if (!IsDirFile(dir) || !name)
        return VF_ERR_ARCHIVE;
    // Held from the name test to the end of the append, so no other thread using the lock can add
    // the same name in between.
    MutexGuard guard(dir->archiveLock);
    if (VF_FindEntry(dir, name) >= 0)
        return VF_ERR_EXISTS;
    FILE* source = sourcePath ? std::fopen(os::ResolvePath(sourcePath).c_str(), "rb") : nullptr;
    if (!source)
        return VF_ERR_MISSING;
    std::fseek(source, 0, SEEK_END);
    long length = std::ftell(source);
    std::fseek(source, 0, SEEK_SET);
    // The length measured here becomes the entry's size and bounds the copy in AppendEntry. A
    // source that cannot be measured also gives VF_ERR_NOROOM.
    if (length < 0 || !FitsDirFile(dir, static_cast<uint64_t>(length))) {
        std::fclose(source);
        return VF_ERR_NOROOM;
    }
    AppendEntry(dir, name, flags, static_cast<uint32_t>(length), source, nullptr);
    std::fclose(source);
    return VF_OK;
}

int VF_AddBuffer(VFDIR* dir, const void* data, uint32_t size, const char* name, uint32_t flags) {
    const FilesChangedOnReturn changed;
    if (!dir)
        return VF_ERR_NODIR;
    if (dir->archive) {
        MutexGuard guard(dir->archiveLock);
        return MapArchiveCode(kWriteBufferCodes, yfsWriteBuffer(name, dir->archive, data, size));
    }
    if (!IsDirFile(dir) || !name)
        return VF_ERR_ARCHIVE;
    MutexGuard guard(dir->archiveLock);
    if (VF_FindEntry(dir, name) >= 0)
        return VF_ERR_EXISTS;
    // Null data is refused even for size 0. The name is tested first, so an existing name gives
    // VF_ERR_EXISTS whatever the data.
    if (!data)
        return VF_ERR_MISSING;
    if (!FitsDirFile(dir, size))
        return VF_ERR_NOROOM;
    AppendEntry(dir, name, flags, size, nullptr, data);
    return VF_OK;
}

int VF_RemoveFile(VFDIR* dir, const char* name) {
    const FilesChangedOnReturn changed;
    if (!dir)
        return VF_ERR_NODIR;
    if (dir->archive) {
        MutexGuard guard(dir->archiveLock);
        // A null name or a read-only archive is left alone, and the answer is still VF_OK.
        if (name && !yfsIsReadOnly(dir->archive))
            yfsDelete(name, dir->archive, 0, 1);
        return VF_OK;
    }
    if (!IsDirFile(dir))
        return VF_ERR_ARCHIVE;
    MutexGuard guard(dir->archiveLock);
    // Removal moves the data of later entries, so it is refused while the dir counts open files.
    if (dir->openCount != 0)
        return VF_ERR_OPENFILES;
    if (!name)
        return VF_ERR_MISSING;
    int index = VF_FindEntry(dir, name);
    if (index < 0)
        return VF_ERR_MISSING;

    // Both values are saved now because the memmove below overwrites this slot.
    const uint32_t removedOffset = dir->entries[index].offset;
    const uint32_t removedSize = dir->entries[index].size;
    // With entries of 10, 5 and 7 bytes at 8, 18 and 23, removing the second moves the third to 18
    // and the table from 30 to 25.
    for (int i = index + 1; i < dir->entryCount; ++i)
        dir->entries[i].offset -= removedSize;
    std::memmove(dir->entries + index, dir->entries + index + 1,
                 sizeof(VFDIRENTRY) * static_cast<size_t>(dir->entryCount - index - 1));
    --dir->entryCount;
    if (dir->entryCount == 0) {
        VF_Free(dir->entries);
        dir->entries = nullptr;
    }
    dir->directoryOffset -= static_cast<int32_t>(removedSize);
    WriteHeader(dir);

    // Everything after the removed data moves down over it (the old table too; it is rewritten below).
    if (removedSize > 0) {
        uint8_t block[kCopyBlock];
        // Copying front to back works although the ranges overlap: the target lies below the
        // source, so each write ends before the next block to be read.
        for (uint64_t k = 0;; k += kCopyBlock) {
            size_t got = ReadAt(dir, removedOffset + removedSize + k, block, kCopyBlock);
            if (got > 0)
                WriteAt(dir, removedOffset + k, block, got);
            if (got < kCopyBlock)
                break;
        }
    }
    // The table must be scrambled anew, since its length and so its mask have changed.
    WriteTable(dir);
    dir->size = dir->directoryOffset + dir->entryCount * VF_DIR_ENTRY_SIZE;
    // The file shrinks by the removed data and one table record; without the cut, old bytes would
    // remain after the table.
    if (!os::TruncateFile(dir->stream, dir->size)) {
        LogPrintf(5, "Dir file %s: could not be cut to %d bytes\n", dir->name, dir->size);
    }
    std::fseek(dir->stream, dir->size, SEEK_SET);
    RecordPosition(dir);
    return VF_OK;
}
