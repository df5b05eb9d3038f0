// The engine file layer: private heap, search paths, archive mounts and the VFFILE operations.
#include "core/file_layer.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "core/alloc.h"
#include "core/archive/archive.h"
#include "core/list.h"
#include "core/mutex.h"
#include "core/search_paths.h"
#include "platform/os/heap.h"
#include "platform/os/path.h"

namespace {

constexpr size_t kHeapInitialSize = 0x100000;
constexpr size_t kLastOpenedSize = 512;
constexpr size_t kPrintfBufferSize = 512;

// The flags and the heap are read by every thread that opens files or allocates (the loader thread does both);
// the search-path list is guarded by g_pathLock below.
struct LayerState {
    std::atomic<os::Heap*> heap{nullptr};
    V3DLIST* searchPaths = nullptr;
    std::atomic<bool> looseFiles{false};
    std::atomic<bool> noParentPaths{false};
    std::atomic<int> lastMountError{0};
    std::atomic<uint32_t> generation{0};
};
LayerState g_vf;
// Per thread: the loader thread opens files while the main thread does, and each reads the name right after
// its own open.
thread_local char t_lastOpened[kLastOpenedSize] = {};

// The search paths are read by every thread that opens files and changed by scoped pushes on any of them (a
// material parse pushes its model's folder on the loader thread while the main thread opens files): the list is
// changed and walked under this lock, and a pop takes the calling thread's own last push.
std::recursive_mutex g_pathLock;
int ThreadTag() {
    static std::atomic<int> next{1};
    thread_local const int tag = next.fetch_add(1);
    return tag;
}

// Every block carries the heap it came from (null for the allocation hooks), so that a block allocated before the
// heap existed is still returned to the hooks. Kept at 16 bytes so blocks stay aligned like malloc's.
struct alignas(16) BlockTag {
    os::Heap* heap;
};

void* AllocZeroed(size_t size) {
    void* block = VF_Alloc(size);
    if (block)
        std::memset(block, 0, size);
    return block;
}

void SetLastOpened(const char* name) {
    std::strncpy(t_lastOpened, name, kLastOpenedSize - 1);
    t_lastOpened[kLastOpenedSize - 1] = '\0';
}

// prefix + path into a 256-byte buffer with every slash turned into a backslash (the form the client's disk names
// take); false when the result would pass 255 characters.
bool DiskName(const char* prefix, const char* path, char out[VF_MAX_PATH + 1]) {
    size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    size_t pathLength = std::strlen(path);
    if (prefixLength + pathLength > VF_MAX_PATH)
        return false;
    if (prefixLength)
        std::memcpy(out, prefix, prefixLength);
    std::memcpy(out + prefixLength, path, pathLength + 1);
    for (char* c = out; *c; ++c) {
        if (*c == '/')
            *c = '\\';
    }
    return true;
}

// The disk takes backslashes and any case of a name (the client's data is not consistent in case).
FILE* OpenOnDisk(const char* diskName, const char* mode) {
    return std::fopen(os::ResolvePath(diskName).c_str(), mode);
}

char FoldSeparatorAndCase(char c) {
    if (c == '/')
        return '\\';
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

// True when the first n characters of name equal the prefix's, letters without regard to case and '/' equal to '\'.
bool MatchesPrefix(const char* name, const char* prefix, int n) {
    for (int i = 0; i < n; ++i) {
        if (name[i] == '\0')
            return false;
        if (FoldSeparatorAndCase(name[i]) != FoldSeparatorAndCase(prefix[i]))
            return false;
    }
    return true;
}

// The name the archive sees: the path less the dir's mount prefix when it begins with it.
const char* StripMountPrefix(const VFDIR* dir, const char* path) {
    int n = dir->mountPrefixLength;
    if (n > 0 && MatchesPrefix(path, dir->mountPrefix, n))
        return path + n;
    return path;
}

// Both separators count: the disk open turns '/' into '\', so "../" would otherwise slip past the flag.
bool IsParentPath(const char* path) {
    return path[0] == '.' && path[1] == '.' && (path[2] == '\\' || path[2] == '/');
}

VFFILE* NewFile() {
    return static_cast<VFFILE*>(AllocZeroed(sizeof(VFFILE)));
}

// ---- Entry files ------------------------------------------------------------------------------------------------

// Positions the dir stream for a read at `at`, seeking only when the layer did not leave it there.
void StreamToForRead(VFDIR* dir, uint32_t at) {
    if (dir->streamPosition < 0 || static_cast<uint32_t>(dir->streamPosition) != at) {
        std::fseek(dir->stream, static_cast<long>(at), SEEK_SET);
    }
    std::clearerr(dir->stream);
}

void RecordStreamPosition(VFDIR* dir) {
    long at = std::ftell(dir->stream);
    dir->streamPosition = at >= 0 && at <= INT32_MAX ? static_cast<int32_t>(at) : -1;
}

// Opens entry `index` of the dir into the zeroed handle; false (handle untouched but for its fields) when the
// entry has no bytes to read from or memory runs out. The caller holds the dir's lock.
bool OpenEntry(VFDIR* dir, int index, VFFILE* file) {
    const VFDIRENTRY& entry = dir->entries[index];
    file->dir = dir;
    file->position = 0;
    file->size = entry.size;
    if (entry.flags & VF_ENTRY_MEMORY) {
        // Only VF_AddMemoryFile gives an entry a block; the flag alone (as a dir file may carry it) names nothing.
        if (!entry.memory && entry.size > 0)
            return false;
        file->inMemory = 1;
        file->data = entry.memory;
    } else if (entry.flags & VF_ENTRY_SCRAMBLED) {
        if (!dir->stream)
            return false;
        auto* copy = static_cast<uint8_t*>(AllocZeroed(entry.size > 0 ? entry.size : 1));
        if (!copy)
            return false;
        StreamToForRead(dir, entry.offset);
        size_t got = std::fread(copy, 1, entry.size, dir->stream);
        (void)got;  // a short read leaves zeros: the table was checked against the file's length at open
        RecordStreamPosition(dir);
        VF_Scramble(entry.size, copy);
        file->inMemory = 1;
        file->ownsMemory = 1;
        file->data = copy;
    } else if (!dir->stream) {
        if (!entry.memory && entry.size > 0)
            return false;
        file->inMemory = 1;
        file->data = entry.memory;
    } else {
        file->dataOffset = entry.offset;
    }
    ++dir->openCount;
    return true;
}

size_t EntryRead(void* buffer, size_t elementSize, size_t count, VFFILE* file) {
    if (elementSize == 0 || count == 0)
        return 0;
    uint64_t left = file->size - file->position;
    uint64_t n = count > UINT64_MAX / elementSize ? UINT64_MAX : static_cast<uint64_t>(elementSize) * count;
    if (n > left) {
        n = left;
        count = static_cast<size_t>(n / elementSize);
    }
    if (n == 0)
        return count;
    if (file->inMemory) {
        std::memcpy(buffer, file->data + file->position, n);
    } else {
        VFDIR* dir = file->dir;
        MutexGuard guard(dir->archiveLock);
        StreamToForRead(dir, file->dataOffset + file->position);
        size_t got = std::fread(buffer, 1, n, dir->stream);
        RecordStreamPosition(dir);
        if (got < n) {
            // The dir file was cut short under us: deliver only what is really there.
            n = got;
            count = got / elementSize;
        }
    }
    file->position += static_cast<uint32_t>(n);
    return count;
}

size_t EntryWrite(const void* buffer, size_t elementSize, size_t count, VFFILE* file) {
    if (elementSize == 0 || count == 0)
        return 0;
    uint64_t left = file->size - file->position;
    if (count > left / elementSize)
        count = static_cast<size_t>(left / elementSize);
    uint64_t n = static_cast<uint64_t>(elementSize) * count;
    if (n == 0)
        return 0;
    if (file->inMemory) {
        std::memcpy(file->data + file->position, buffer, n);
    } else {
        VFDIR* dir = file->dir;
        MutexGuard guard(dir->archiveLock);
        // Switching an update stream from reading to writing needs a positioning call, so this always seeks; the
        // flush lets the next read follow without one.
        std::fseek(dir->stream, static_cast<long>(file->dataOffset + file->position), SEEK_SET);
        std::fwrite(buffer, 1, n, dir->stream);
        std::fflush(dir->stream);
        RecordStreamPosition(dir);
    }
    file->position += static_cast<uint32_t>(n);
    return count;
}

int EntryGetc(VFFILE* file) {
    if (file->position >= file->size)
        return -1;
    if (file->inMemory)
        return file->data[file->position++];
    VFDIR* dir = file->dir;
    int c;
    {
        MutexGuard guard(dir->archiveLock);
        StreamToForRead(dir, file->dataOffset + file->position);
        c = std::fgetc(dir->stream);
        RecordStreamPosition(dir);
    }
    if (c == EOF)
        return -1;
    ++file->position;
    return c;
}

char* EntryGets(char* buffer, int bufferSize, VFFILE* file) {
    if (bufferSize < 1 || file->position >= file->size)
        return nullptr;
    uint32_t take = file->size - file->position;
    if (take > static_cast<uint32_t>(bufferSize - 1))
        take = static_cast<uint32_t>(bufferSize - 1);
    if (file->inMemory) {
        if (take > 0)
            std::memcpy(buffer, file->data + file->position, take);
    } else {
        VFDIR* dir = file->dir;
        MutexGuard guard(dir->archiveLock);
        StreamToForRead(dir, file->dataOffset + file->position);
        take = static_cast<uint32_t>(std::fread(buffer, 1, take, dir->stream));
        RecordStreamPosition(dir);
    }
    // A line ends after LF, after a lone CR, or after CR LF.
    uint32_t length = take;
    for (uint32_t i = 0; i < take; ++i) {
        if (buffer[i] == '\n') {
            length = i + 1;
            break;
        }
        if (buffer[i] == '\r') {
            length = (i + 1 < take && buffer[i + 1] == '\n') ? i + 2 : i + 1;
            break;
        }
    }
    buffer[length] = '\0';
    file->position += length;
    return buffer;
}

int EntrySeek(VFFILE* file, long offset, int whence) {
    int64_t base;
    switch (whence) {
        case 0:
            base = 0;
            break;
        case 1:
            base = file->position;
            break;
        case 2:
            base = file->size;
            break;
        default:
            return -1;
    }
    int64_t at = base + offset;
    if (at < 0)
        at = 0;
    if (at > file->size)
        at = file->size;
    file->position = static_cast<uint32_t>(at);
    return 0;
}

// ---- Opening ----------------------------------------------------------------------------------------------------

// A disk file for the (already converted) name, or null; the handle is freed and the stream closed when memory runs
// out.
VFFILE* DiskFile(FILE* stream) {
    VFFILE* file = NewFile();
    if (!file) {
        std::fclose(stream);
        return nullptr;
    }
    file->stream = stream;
    return file;
}

// Tries prefix + path on disk (slashes to backslashes); the file or null.
VFFILE* TryDisk(const char* prefix, const char* path, const char* mode) {
    char name[VF_MAX_PATH + 1];
    if (!DiskName(prefix, path, name))
        return nullptr;
    FILE* stream = OpenOnDisk(name, mode);
    if (!stream)
        return nullptr;
    VFFILE* file = DiskFile(stream);
    if (file)
        SetLastOpened(name);
    return file;
}

}  // namespace

// ---- Layer state ------------------------------------------------------------------------------------------------

void VF_Init() {
    if (g_vf.heap.load())
        return;
    g_vf.heap.store(os::HeapCreate(kHeapInitialSize));
    yfsOpenLog(nullptr);
}

void VF_Shutdown() {
    VF_ClearPaths();
    if (os::Heap* heap = g_vf.heap.exchange(nullptr)) {
        os::HeapDestroy(heap);
        yfsCloseLog();
    }
}

void* VF_Alloc(size_t size) {
    if (size > SIZE_MAX - sizeof(BlockTag))
        return nullptr;
    os::Heap* heap = g_vf.heap.load();
    BlockTag* tag = heap ? static_cast<BlockTag*>(os::HeapAlloc(heap, sizeof(BlockTag) + size))
                         : static_cast<BlockTag*>(V3D_MallocHook(sizeof(BlockTag) + size));
    if (!tag)
        return nullptr;
    tag->heap = heap;
    return tag + 1;
}

void VF_Free(void* block) {
    if (!block)
        return;
    BlockTag* tag = static_cast<BlockTag*>(block) - 1;
    if (tag->heap) {
        os::HeapFree(tag->heap, tag);
    } else {
        V3D_FreeHook(tag);
    }
}

void VF_EnableLooseFiles() {
    g_vf.looseFiles.store(true);
    VF_NoteFilesChanged();
}

uint32_t VF_GetGeneration() {
    return g_vf.generation.load(std::memory_order_acquire);
}

void VF_NoteFilesChanged() {
    g_vf.generation.fetch_add(1, std::memory_order_acq_rel);
}

int VF_SetNoParentPaths(int flag) {
    g_vf.noParentPaths.store(flag != 0);
    return flag != 0 ? 1 : 0;
}

int VF_GetLastError() {
    return g_vf.lastMountError.load();
}

const char* VF_GetLastOpenedName() {
    return t_lastOpened;
}

// ---- Search paths -----------------------------------------------------------------------------------------------

V3DLIST* VF_GetSearchPaths() {
    return g_vf.searchPaths;
}

void VF_LockSearchPaths() {
    g_pathLock.lock();
}
void VF_UnlockSearchPaths() {
    g_pathLock.unlock();
}

void VF_PushPath(const char* prefix, VFDIR* dir) {
    if (!prefix && !dir)
        return;
    std::lock_guard<std::recursive_mutex> guard(g_pathLock);
    if (!g_vf.searchPaths)
        g_vf.searchPaths = V3D_ListCreate();
    if (!g_vf.searchPaths)
        return;
    V3D_ListAddTail(g_vf.searchPaths, prefix ? prefix : "", ThreadTag(), dir);
    VF_NoteFilesChanged();
}

void VF_PopPath() {
    std::lock_guard<std::recursive_mutex> guard(g_pathLock);
    V3DLIST* list = g_vf.searchPaths;
    if (!list)
        return;
    VF_NoteFilesChanged();
    if (list->count < 2) {
        V3D_ListDestroy(list);
        g_vf.searchPaths = nullptr;
        return;
    }
    // The calling thread's last push (another thread's scoped push may lie after it); else the last entry.
    int index = list->count - 1, at = list->count - 1;
    for (V3DLISTNODE* node = list->tail; node; node = node->prev, --at)
        if (node->value == ThreadTag()) {
            index = at;
            break;
        }
    V3D_ListRemoveAt(list, index);
}

void VF_ClearPaths() {
    std::lock_guard<std::recursive_mutex> guard(g_pathLock);
    if (!g_vf.searchPaths)
        return;
    VF_NoteFilesChanged();
    V3D_ListDestroy(g_vf.searchPaths);
    g_vf.searchPaths = nullptr;
}

void VF_ReleasePathsIfEmpty() {
    std::lock_guard<std::recursive_mutex> guard(g_pathLock);
    if (g_vf.searchPaths && g_vf.searchPaths->count == 0)
        VF_ClearPaths();
}

// ---- Dirs -------------------------------------------------------------------------------------------------------

namespace {

VFDIR* MountArchive(const char* archivePath, int flags, int* error) {
    *error = yfsERR_BLOCKDEVOPEN;
    if (!archivePath)
        return nullptr;
    auto* dir = static_cast<VFDIR*>(AllocZeroed(sizeof(VFDIR)));
    if (!dir) {
        *error = yfsERR_OUTOFMEM;
        return nullptr;
    }
    std::strncpy(dir->name, archivePath, sizeof(dir->name) - 1);
    dir->archiveLock = MakeMutex(true);
    if (!dir->archiveLock) {
        *error = yfsERR_OUTOFMEM;
        VF_Free(dir);
        return nullptr;
    }
    dir->archive = yfsOpenArchive(archivePath, flags, error, nullptr);
    dir->archiveError = *error;
    if (!dir->archive) {
        delete dir->archiveLock;
        VF_Free(dir);
        return nullptr;
    }
    return dir;
}

}  // namespace

VFDIR* VF_OpenDir(const char* archivePath) {
    int error = 0;
    VFDIR* dir = MountArchive(archivePath, kYfsOpenMustExist | kYfsOpenReadOnly, &error);
    if (!dir)
        g_vf.lastMountError.store(error);
    else
        VF_NoteFilesChanged();
    return dir;
}

VFDIR* VF_CreateDir(const char* archivePath) {
    int error = 0;
    VFDIR* dir = MountArchive(archivePath, kYfsOpenCreate, &error);
    if (dir)
        VF_NoteFilesChanged();
    return dir;
}

int VF_CloseDir(VFDIR* dir) {
    if (!dir)
        return VF_ERR_NODIR;
    if (dir->openCount != 0)
        return VF_ERR_OPENFILES;
    if (dir->stream)
        std::fclose(dir->stream);
    VF_Free(dir->entries);
    if (dir->archive) {
        MutexGuard guard(dir->archiveLock);
        yfsCloseArchive(dir->archive);
    }
    delete dir->archiveLock;
    VF_Free(dir);
    VF_NoteFilesChanged();
    return VF_OK;
}

void VF_SetMountPrefix(VFDIR* dir, const char* prefix) {
    if (!dir)
        return;
    std::memset(dir->mountPrefix, 0, sizeof(dir->mountPrefix));
    if (prefix)
        std::strncpy(dir->mountPrefix, prefix, sizeof(dir->mountPrefix) - 1);
    dir->mountPrefixLength = static_cast<int32_t>(std::strlen(dir->mountPrefix));
    VF_NoteFilesChanged();
}

int VF_Exists(VFDIR* dir, const char* name) {
    if (!dir || !name)
        return -1;
    if (dir->archive) {
        MutexGuard guard(dir->archiveLock);
        return yfsFileExists(dir->archive, name) ? 0 : -1;
    }
    return VF_FindEntry(dir, name);
}

// ---- Files ------------------------------------------------------------------------------------------------------

VFFILE* VF_OpenInDir(VFDIR* dir, const char* path, const char* mode) {
    if (!path || !*path || !mode)
        return nullptr;
    if (g_vf.noParentPaths && IsParentPath(path))
        return nullptr;
    if (std::strpbrk(mode, "wa+"))
        VF_NoteFilesChanged();
    if (std::strlen(path) > VF_MAX_PATH)
        return nullptr;
    VFFILE* file = NewFile();
    if (!file)
        return nullptr;
    if (dir && dir->archive) {
        yfsFile* archiveFile = nullptr;
        {
            MutexGuard guard(dir->archiveLock);
            archiveFile = yfsOpenRead(dir->archive, StripMountPrefix(dir, path), mode);
        }
        if (archiveFile) {
            file->archiveFile = archiveFile;
            file->archiveLock = dir->archiveLock;
            SetLastOpened(path);
            return file;
        }
    } else if (dir) {
        MutexGuard guard(dir->archiveLock);
        int index = VF_FindEntry(dir, path);
        if (index >= 0 && index < dir->entryCount) {
            if (OpenEntry(dir, index, file)) {
                SetLastOpened(path);
                return file;
            }
            std::memset(file, 0, sizeof(*file));
        }
    }
    // Whatever no dir holds is sought on disk under the same name.
    char name[VF_MAX_PATH + 1];
    DiskName(nullptr, path, name);
    FILE* stream = OpenOnDisk(name, mode);
    if (!stream) {
        VF_Free(file);
        return nullptr;
    }
    file->stream = stream;
    SetLastOpened(name);
    return file;
}

VFFILE* VF_Open(VFDIR* dir, const char* path, const char* mode) {
    if (!path || !*path || !mode)
        return nullptr;
    if (g_vf.noParentPaths && IsParentPath(path))
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(g_pathLock);
    V3DLIST* paths = g_vf.searchPaths;
    if (g_vf.looseFiles) {
        if (VFFILE* file = TryDisk(nullptr, path, mode))
            return file;
        // Most recently pushed first; on disk the entry's dir plays no part.
        for (V3DLISTNODE* node = paths ? paths->tail : nullptr; node; node = node->prev) {
            if (VFFILE* file = TryDisk(node->name, path, mode))
                return file;
        }
        if (!dir)
            return nullptr;
    }
    if (VFFILE* file = VF_OpenInDir(dir, path, mode))
        return file;
    for (V3DLISTNODE* node = paths ? paths->tail : nullptr; node; node = node->prev) {
        const char* prefix = node->name ? node->name : "";
        size_t prefixLength = std::strlen(prefix);
        size_t pathLength = std::strlen(path);
        if (prefixLength + pathLength > VF_MAX_PATH)
            continue;
        char joined[VF_MAX_PATH + 1];
        std::memcpy(joined, prefix, prefixLength);
        std::memcpy(joined + prefixLength, path, pathLength + 1);
        if (VFFILE* file = VF_OpenInDir(static_cast<VFDIR*>(node->data), joined, mode))
            return file;
    }
    return nullptr;
}

int VF_Close(VFFILE* file) {
    if (!file)
        return -1;
    int result = 0;
    if (file->archiveFile) {
        MutexGuard guard(file->archiveLock);
        yfsClose(file->archiveFile);
    } else if (file->stream) {
        result = std::fclose(file->stream);
    } else {
        if (file->dir) {
            MutexGuard guard(file->dir->archiveLock);
            --file->dir->openCount;
        }
        if (file->ownsMemory)
            VF_Free(file->data);
    }
    VF_Free(file);
    return result;
}

int VF_Seek(VFFILE* file, long offset, int whence) {
    if (!file)
        return -1;
    if (file->archiveFile) {
        MutexGuard guard(file->archiveLock);
        return yfsSeek(file->archiveFile, offset, whence);
    }
    if (file->stream)
        return std::fseek(file->stream, offset, whence);
    return EntrySeek(file, offset, whence);
}

long VF_Tell(VFFILE* file) {
    if (!file)
        return -1;
    if (file->archiveFile) {
        MutexGuard guard(file->archiveLock);
        return yfsTell(file->archiveFile);
    }
    if (file->stream)
        return std::ftell(file->stream);
    return static_cast<long>(file->position);
}

int VF_Eof(VFFILE* file) {
    if (!file)
        return 1;
    if (file->archiveFile) {
        MutexGuard guard(file->archiveLock);
        return yfsEof(file->archiveFile);
    }
    if (file->stream)
        return std::feof(file->stream);
    return file->position >= file->size ? 1 : 0;
}

size_t VF_Read(void* buffer, size_t elementSize, size_t count, VFFILE* file) {
    if (!file || !buffer)
        return 0;
    if (file->archiveFile) {
        MutexGuard guard(file->archiveLock);
        return yfsRead(file->archiveFile, buffer, elementSize, count);
    }
    if (file->stream)
        return std::fread(buffer, elementSize, count, file->stream);
    return EntryRead(buffer, elementSize, count, file);
}

size_t VF_Write(const void* buffer, size_t elementSize, size_t count, VFFILE* file) {
    if (!file || !buffer)
        return 0;
    if (file->archiveFile) {
        MutexGuard guard(file->archiveLock);
        return yfsWrite(buffer, file->archiveFile, elementSize, count);
    }
    if (file->stream)
        return std::fwrite(buffer, elementSize, count, file->stream);
    return EntryWrite(buffer, elementSize, count, file);
}

int VF_Printf(VFFILE* file, const char* format, ...) {
    if (!file || !format)
        return 0;
    va_list args;
    va_start(args, format);
    int result = 0;
    if (file->archiveFile) {
        char text[kPrintfBufferSize];
        std::vsnprintf(text, sizeof(text), format, args);
        size_t length = std::strlen(text);
        if (length > 0) {
            MutexGuard guard(file->archiveLock);
            result = static_cast<int>(yfsWrite(text, file->archiveFile, 1, length));
        }
    } else if (file->stream) {
        result = std::vfprintf(file->stream, format, args);
    }
    va_end(args);
    return result;
}

int VF_Getc(VFFILE* file) {
    if (!file)
        return -1;
    if (file->archiveFile) {
        MutexGuard guard(file->archiveLock);
        return yfsGetc(file->archiveFile);
    }
    if (file->stream)
        return std::fgetc(file->stream);
    return EntryGetc(file);
}

char* VF_Gets(char* buffer, int bufferSize, VFFILE* file) {
    if (!file || !buffer)
        return nullptr;
    if (file->archiveFile) {
        MutexGuard guard(file->archiveLock);
        return yfsGets(file->archiveFile, buffer, bufferSize);
    }
    if (file->stream)
        return std::fgets(buffer, bufferSize, file->stream);
    return EntryGets(buffer, bufferSize, file);
}

// ---- Archive searches -------------------------------------------------------------------------------------------

int VF_FindFirst(VFDIR* dir, const char* pattern, yfsFindData* result) {
    if (!dir || !dir->archive || !pattern)
        return -1;
    const char* name = pattern;
    int n = dir->mountPrefixLength;
    if (n > 0) {
        // The prefix without its closing separator names the archive's root.
        if (std::strlen(pattern) == static_cast<size_t>(n - 1) && MatchesPrefix(pattern, dir->mountPrefix, n - 1)) {
            name = ".";
        } else {
            name = StripMountPrefix(dir, pattern);
        }
    }
    MutexGuard guard(dir->archiveLock);
    return yfsFindFirst(dir->archive, name, result);
}

int VF_FindNext(VFDIR* dir, int handle, yfsFindData* result) {
    if (!dir || !dir->archive)
        return -1;
    MutexGuard guard(dir->archiveLock);
    return yfsFindNext(dir->archive, handle, result);
}

void VF_FindClose(VFDIR* dir, int handle) {
    if (!dir || !dir->archive || handle < 0 || handle >= kYfsSearchHandleCount)
        return;
    MutexGuard guard(dir->archiveLock);
    yfsFindClose(handle, dir->archive);
}
