// The engine file layer: mounted dirs (archives, memory dirs, dir files), search paths and VFFILE handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct yfsArchive;
struct yfsFile;
struct yfsFindData;
struct V3DLIST;
class MutexImpl;

// Return codes of the dir operations.
enum : int {
    VF_OK = 0,
    VF_ERR_OPENFILES = 1,  // the dir has open entry files
    VF_ERR_MISSING = 2,    // the source or the named entry is missing
    VF_ERR_NODIR = 3,      // no dir
    VF_ERR_EXISTS = 4,     // the name is already present
    VF_ERR_NOROOM = 5,     // full dir, or a memory block out of range
    VF_ERR_ARCHIVE = 6,    // another archive error (or a dir that cannot take the change)
};

// Entry flags.
constexpr uint32_t VF_ENTRY_SCRAMBLED = 1u << 0;
constexpr uint32_t VF_ENTRY_MEMORY = 1u << 2;

constexpr int VF_DIR_ENTRY_SIZE = 80;  // bytes of one entry in a dir file
constexpr int VF_ENTRY_NAME_SIZE = 64;
constexpr int VF_MAX_PATH = 255;  // longest path the layer opens, search prefix included

// One entry of an entry-table dir. A dir file stores the first five fields as 80 bytes; `memory` exists only
// in memory: memory entries keep the caller's block address there (it never reaches a file).
struct VFDIRENTRY {
    char name[VF_ENTRY_NAME_SIZE];  // lower-cased, NUL-padded, at most 63 characters
    uint32_t offset;                // data offset in the dir file
    uint32_t size;
    uint32_t size2;   // copy of size written to dir files; never read
    uint32_t flags;   // VF_ENTRY_SCRAMBLED | VF_ENTRY_MEMORY
    uint8_t* memory;  // the caller's block of a memory entry, else null
};

// A mounted dir: an archive, a memory dir or a dir file.
struct VFDIR {
    FILE* stream;   // the dir file's stream; null for archive and memory dirs
    char name[64];  // the path the dir was mounted from
    char mountPrefix[256];
    int32_t mountPrefixLength;
    int32_t streamPosition;  // where the layer last left the dir-file stream
    int32_t size;            // dir file: its length; memory dir: the entries it can hold
    int32_t openCount;       // entry files open on this dir
    int32_t entryCount;
    int32_t directoryOffset;  // dir files: where the entry table begins
    VFDIRENTRY* entries;      // unscrambled entry table, or null
    yfsArchive* archive;
    int32_t archiveError;  // the archive library's code of the mount
    // Held around every call into an archive (it keeps one set of handle slots, buffers and decoder state, and the
    // staged texture loads read the mount from a second thread), and for dir files and memory dirs around each use
    // of the shared stream, its recorded position, the entry table and the open count: the loader thread opens and
    // reads entries beside the main thread.
    MutexImpl* archiveLock;
};

// An open file: exactly one of archive file (archiveFile set), disk file (stream set) or entry file.
struct VFFILE {
    VFDIR* dir;  // the dir whose entry this file reads (entry files only)
    FILE* stream;
    int32_t inMemory;     // the entry's bytes lie at data
    int32_t ownsMemory;   // data is a private copy freed at close
    uint32_t position;    // entry files
    uint8_t* data;        // the bytes, when in memory
    uint32_t dataOffset;  // the entry's data offset in the dir file, when read through the dir stream
    uint32_t size;        // entry files
    yfsFile* archiveFile;
    MutexImpl* archiveLock;  // archive files: their dir's lock
};

// ---- Layer state ------------------------------------------------------------------------------------------------
// Safe from any thread: the flags and the heap are atomic, the search paths are changed and walked under one lock
// and the last-opened name is per thread. Set the flags and make the heap before other threads open files.

// Creates the private heap (and closes the archive library's log) when the heap does not exist yet.
void VF_Init();
// Destroys the search-path list and the heap (every dir and file of the layer must be closed before).
void VF_Shutdown();
// A block from the private heap, or from the engine allocation hooks while there is no heap; null when out of
// memory. VF_Free returns a block to whichever of the two it came from; null is ignored.
void* VF_Alloc(size_t size);
void VF_Free(void* block);
void VF_EnableLooseFiles();
// Stores flag != 0 and returns it; while set, paths beginning with a parent step ("..\" or "../") are refused.
int VF_SetNoParentPaths(int flag);
// The archive library's code of the last failed VF_OpenDir.
int VF_GetLastError();
// The name under which the calling thread's last successful open found its file (at most 511 characters).
const char* VF_GetLastOpenedName();
// A count that moves on every change through the layer to what can be opened: a mount or dir closed, a mount
// prefix, a search path pushed or popped, loose files turned on, an entry added or removed, a file opened for
// writing. Files put on disk behind the layer's back do not move it. Callers that remember a failed open keep it for
// one generation. VF_NoteFilesChanged moves it (the layer's own parts call it).
uint32_t VF_GetGeneration();
void VF_NoteFilesChanged();

// ---- Search paths -----------------------------------------------------------------------------------------------
// Each entry is a prefix (a folder with its trailing backslash, possibly empty) and an optional dir. The dirs are
// the caller's: the list never closes them.
V3DLIST* VF_GetSearchPaths();
// Appends an entry (nothing when both are null); a null prefix with a dir becomes "".
void VF_PushPath(const char* prefix, VFDIR* dir);
// Removes the most recently pushed entry; the list goes away with its last entry.
void VF_PopPath();
void VF_ClearPaths();
void VF_ReleasePathsIfEmpty();

// ---- Dirs -------------------------------------------------------------------------------------------------------
// Mounts an existing archive read-only; null on failure, with the library's code kept for VF_GetLastError.
VFDIR* VF_OpenDir(const char* archivePath);
// Creates a new (writable) archive and mounts it; null on failure (the last mount error is not changed).
VFDIR* VF_CreateDir(const char* archivePath);
// Opens a dir file read-write, creating an empty one (8-byte header) when it does not exist. Null when the file
// cannot be opened or its header or entry table is malformed (a line is logged).
VFDIR* VF_OpenDirFile(const char* path);
// 3 for null; 1 (nothing closed) while entry files are open on it; else closes and frees everything: 0.
// Files opened from its archive are not counted and must be closed first.
int VF_CloseDir(VFDIR* dir);
// Names that begin with the prefix (case-insensitive, '/' equal to '\') lose it before the archive sees them.
void VF_SetMountPrefix(VFDIR* dir, const char* prefix);
// Archive dir: 0 when the archive holds the file, else -1; entry-table dir: the entry index or -1.
int VF_Exists(VFDIR* dir, const char* name);

// ---- Entry-table dirs -------------------------------------------------------------------------------------------
// A dir with room for one memory entry; null when out of memory. Close it with VF_CloseDir.
VFDIR* VF_CreateMemoryDir();
// Adds the entry "image.jpg" over the caller's block, which must outlive every file opened on it (files may write
// into it). 3 null dir, 4 name present, 5 no room (also for an archive dir or a dir file, or a block whose end
// would pass the address space or whose size exceeds 0x7FFFFFFF); else 0.
int VF_AddMemoryFile(VFDIR* dir, void* block, uint32_t size);
// Index of the entry (names compare case-insensitively on their first 63 characters), -1 when absent or for a
// null dir; 0 for an archive dir whose archive holds the name.
int VF_FindEntry(VFDIR* dir, const char* name);
// Adds a disk file. Archive dir: imported (flags unused); 0, 5 directory full, 2 path not found, 6 other errors.
// Dir file: 4 name present, 2 source unreadable, 5 the dir file would pass 2 GiB, else appended: 0. A memory dir
// cannot take it: 6. 3 for null.
int VF_AddFile(VFDIR* dir, const char* sourcePath, const char* name, uint32_t flags);
// As VF_AddFile from a buffer (2 for null data); the caller's bytes end unchanged.
int VF_AddBuffer(VFDIR* dir, const void* data, uint32_t size, const char* name, uint32_t flags);
// Archive dir: deletes the file when the archive is writable; 0 either way. Dir file: 1 while entry files are
// open, 2 for a missing name, else removes the entry and its data and truncates the file: 0. Memory dir: 6.
int VF_RemoveFile(VFDIR* dir, const char* name);
// XORs byte i with (key[i mod 53] + (length - i)) & 0xFF; applied twice with the same length it restores the bytes.
void VF_Scramble(uint32_t length, void* buffer);

// ---- Files ------------------------------------------------------------------------------------------------------
// Modes are fopen modes. Loose files (when enabled) and the search paths on disk come first, then the dir, then
// the search paths through their dirs. Paths longer than 255 characters (with the prefix) are refused. Null when
// the file is found nowhere; the last-opened name then stays as it was.
VFFILE* VF_Open(VFDIR* dir, const char* path, const char* mode);
// The one dir (its archive or its entry table), then the disk.
VFFILE* VF_OpenInDir(VFDIR* dir, const char* path, const char* mode);
// -1 for null; the fclose result for a disk file, else 0. The handle is freed in every case.
int VF_Close(VFFILE* file);
// whence 0 start, 1 current, 2 end. Entry files clamp to 0..size and return 0 (-1 for another whence).
int VF_Seek(VFFILE* file, long offset, int whence);
long VF_Tell(VFFILE* file);
int VF_Eof(VFFILE* file);
// Whole elements read; entry files also copy a final partial element.
size_t VF_Read(void* buffer, size_t elementSize, size_t count, VFFILE* file);
// Whole elements written; entry files never grow.
size_t VF_Write(const void* buffer, size_t elementSize, size_t count, VFFILE* file);
// Archive file: at most 511 characters are written (the byte count is returned); disk: vfprintf; entry file: 0.
int VF_Printf(VFFILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int VF_Getc(VFFILE* file);
// As fgets; entry files also end a line at a lone CR (and take an LF that directly follows it).
char* VF_Gets(char* buffer, int bufferSize, VFFILE* file);

// ---- Archive searches -------------------------------------------------------------------------------------------
// Searches the archive directory named by the pattern (mount prefix stripped; the prefix without its last
// character names the root). The search handle, or -1.
int VF_FindFirst(VFDIR* dir, const char* pattern, yfsFindData* result);
// 0 while entries remain, -1 at the end (the handle is then released).
int VF_FindNext(VFDIR* dir, int handle, yfsFindData* result);
void VF_FindClose(VFDIR* dir, int handle);
