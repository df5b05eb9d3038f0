// The "data.yfs" archive library: archive objects, error codes, directories, file handles and decoders.
#pragma once

#include <cstdint>
#include <cstdio>

// Error codes; every operation returns one of these numbers (0 = success) or records it as the
// archive's last error.
enum yfsErrorCode {
    yfsOK = 0,
    yfsERR_BLOCKDEVCREATE = 1,
    yfsERR_BLOCKDEVOPEN = 2,
    yfsERR_BLOCKDEVWRITE = 3,
    yfsERR_BLOCKDEVREAD = 4,
    yfsERR_BLOCKDEV = 5,
    yfsERR_BLOCKDEVACCESSDENIED = 6,
    yfsERR_BLOCKDEVSHARINGVIOLATION = 7,
    yfsERR_INVALIDBLOCKID = 8,
    yfsERR_BLOCKNOTALLOCED = 9,
    yfsERR_DEVICESPACE = 10,
    yfsERR_ROOTDIRFULL = 11,
    yfsERR_DIRECTORYFULL = 12,
    yfsERR_PATHNOTFOUND = 13,
    yfsERR_BADCREATEROOT = 14,
    yfsERR_EXISTING = 15,
    yfsERR_FULL = 16,
    yfsERR_ENTRYNOTFOUND = 17,
    yfsERR_DIRNOTEMPTY = 18,
    yfsERR_INVALIDDIR = 19,
    yfsERR_ENTRYISDIR = 20,
    yfsERR_OUTOFHANDLES = 21,
    yfsERR_BYTE_OUTOFRANGE = 22,
    yfsERR_INVALID_FILE = 23,
    yfsERR_FILEREADONLY = 24,
    yfsERR_ROOTDIR = 25,
    yfsERR_ALREADYOPEN = 26,
    yfsERR_DEVICEREADONLY = 27,
    yfsERR_INVALIDTYPE = 28,
    yfsERR_OUTOFMEM = 29,
    yfsERR_BADHASHTAB = 30,
    yfsERR_MUSTBEREADONLY = 31,
    yfsERR_BADHEADERFILE = 32,
    yfsERR_DECOMPRESS = 33,
    yfsERR_OUTOFDECOMPRESSMEM = 34,
    yfsERR_OPENMEM = 35,
    yfsERR_UNKNOWNCOMPRESS = 36,
    yfsERR_ROOTBLOCKCORRUPT = 37,
    yfsERR_BADDIRCOUNT = 38,
    yfsERR_BADDIRTYPE = 39,
    yfsERR_DUPEALLOC = 40,
    yfsERR_ENCRYPTIONMISMATCH = 41,
    yfsTRAVERSE_BREAK = 42,
};

// Codes a traversal callback returns besides 0 (continue) and an error.
constexpr int kYfsWalkStop = 43;         // stop; passed up to the walk's caller
constexpr int kYfsWalkChanged = 44;      // entry changed in place: its block is written back
constexpr int kYfsWalkChangedStop = 45;  // as 44, then stop (the walk returns 43)

// Open flags of yfsOpenArchive.
constexpr int kYfsOpenCreate = 1;
constexpr int kYfsOpenMustExist = 2;
constexpr int kYfsOpenReadOnly = 4;
constexpr int kYfsOpenNoHashBuild = 8;
constexpr int kYfsOpenLoadCache = 16;
constexpr int kYfsOpenNoHash = 32;

// Archive option flags.
constexpr int kYfsOptSkipDeleted = 1;
constexpr int kYfsOptBufferedImport = 2;
constexpr int kYfsOptNodesInOneAllocation = 4;

constexpr uint32_t kYfsNoBlock = 0xFFFFFFFFu;
constexpr int kYfsBlockSize = 1024;
constexpr int kYfsEntryHeaderSize = 105;
constexpr int kYfsMaxPath = 1024;
constexpr int kYfsHandleCount = 32;
constexpr int kYfsSearchHandleCount = 128;
constexpr uint32_t kYfsMaxFileSize = 536879104u;  // 8 direct blocks + 8 double-indirect trees
constexpr int kYfsMaxChunk = 102400;

// Entry types.
constexpr uint8_t kYfsTypeDir = 0;
constexpr uint8_t kYfsTypeFile = 1;
constexpr uint8_t kYfsTypeDeleted = 0xFF;

// File flags (type-specific byte 0 of a file entry).
constexpr uint8_t kYfsFlagEnciphered = 1;
constexpr uint8_t kYfsFlagCompressed = 2;
constexpr uint8_t kYfsFlagChunked = 4;

// One directory entry, decoded. On disk it is 105 bytes followed by the name (little-endian fields).
struct yfsEntry {
    uint32_t size;         // files: stored bytes; directories: total length of their live entries
    uint32_t blockCount;   // blocks owned (data and map blocks, or directory and indirect blocks)
    uint32_t blocks[16];   // direct pointers 0-7, tree roots / indirect blocks 8-15
    uint32_t time;         // seconds since 1970, low 32 bits
    uint16_t offset;       // place of the entry in its directory block
    uint8_t typeData[25];  // files: flags, original size, key salt, 16 opaque bytes; dirs: parent link
    uint8_t type;          // kYfsTypeDir, kYfsTypeFile or kYfsTypeDeleted
    uint8_t nameLength;
    char name[256];  // zero-terminated copy of the stored name
};

// Type-specific fields of an entry.
uint8_t yfsEntryFlags(const yfsEntry& e);
uint32_t yfsEntryOriginalSize(const yfsEntry& e);
uint32_t yfsEntrySalt(const yfsEntry& e);
const uint8_t* yfsEntryOpaque(const yfsEntry& e);
void yfsEntrySetFlags(yfsEntry& e, uint8_t flags);
void yfsEntrySetOriginalSize(yfsEntry& e, uint32_t size);
void yfsEntrySetSalt(yfsEntry& e, uint32_t salt);
void yfsEntrySetOpaque(yfsEntry& e, const uint8_t* opaque16);
uint32_t yfsEntryParentBlock(const yfsEntry& e);
uint16_t yfsEntryParentOffset(const yfsEntry& e);
void yfsEntrySetParent(yfsEntry& e, uint32_t block, uint16_t offset);
// Entry length on disk: 105 + name length.
inline int yfsEntryLength(const yfsEntry& e) {
    return kYfsEntryHeaderSize + e.nameLength;
}

// The caller's key material: nine words, of which 1, 3, 5 and 7 feed the file keys.
struct yfsKeyRecord {
    uint32_t words[9];
};

struct yfsArchive;
struct yfsFile;

// A directory being worked on.
struct yfsDirContext {
    yfsArchive* archive;
    char path[kYfsMaxPath];  // normalized, "/" for the root
    yfsEntry entry;          // the directory's own entry (not used for the root)
    uint32_t block;          // block holding that entry
    int isRoot;
};

// Result of a directory search.
struct yfsFindData {
    uint8_t type;
    uint32_t size;
    uint32_t time;
    char name[256];
    uint8_t flags;
    uint32_t originalSize;
};

// Called for each entry of a walk; `parent` is none for the root. Returns 0, 43, 44, 45 or an error.
typedef int (*yfsTraverseCallback)(yfsArchive* archive, yfsEntry* entry, uint32_t block, yfsDirContext* parent,
                                   void* user);

// ---- Archive objects, errors, log -------------------------------------------------------------------
// An archive object, its handles and searches belong to one thread at a time; threads that read the same
// archive each open their own object (see yfsPoolCreate). Block operations of one device are serialised.

// Opens (or creates, by the flags) the archive at `path`; `error` always receives the result. The key
// record, when given, is copied. Returns none on failure with nothing left allocated.
yfsArchive* yfsOpenArchive(const char* path, int flags, int* error, const yfsKeyRecord* key);
// Writes back the root table and header when changed and frees the archive. Handles, searches and
// chunk streams must be closed first.
int yfsCloseArchive(yfsArchive* archive);
int yfsGetLastError(yfsArchive* archive);
int yfsGetOpenFlags(yfsArchive* archive);
int yfsGetOptions(yfsArchive* archive);
void yfsSetOptions(yfsArchive* archive, int options);
int yfsIsReadOnly(yfsArchive* archive);
// Name of the code; codes 1 and 2 carry the last host error ("%s: %d") in one static buffer.
const char* yfsErrorText(int code);
// Prints "prefix text\n" to the stream and the library log; codes above 42 print nothing.
const char* yfsPrintError(int code, const char* prefix, FILE* stream);
void yfsLogPrintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void yfsHexDump(const void* buffer, FILE* stream, int length);
// Closes an open log; with a path, opens that file for appending.
void yfsOpenLog(const char* path);
void yfsCloseLog();
int yfsCheckExists(const char* path, yfsArchive* archive);
uint16_t yfsSwap16(uint16_t v);
uint32_t yfsSwap32(uint32_t v);
void* yfsMalloc(size_t size);
void* yfsCalloc(size_t size);
void yfsFree(void* p);
// The wall clock (through the client's time source) in seconds since 1970, and truncated to 32 bits as
// stored in entries.
int64_t yfsUnixTime();
uint32_t yfsNow();

// ---- Paths and directories --------------------------------------------------------------------------
// Rewrites the path in place (at most 1,023 characters): separators to '/', lower case, "/.." removed.
void yfsNormalizePath(char* path);
int yfsWalkPath(yfsArchive* archive, const char* path, int toParent);
int yfsLookupEntry(yfsArchive* archive, const char* path, yfsEntry* entryOut, uint32_t* blockOut);
// Walks the whole path; the returned context lives in the archive until the next walk. None on failure.
yfsDirContext* yfsResolveDir(yfsArchive* archive, const char* path);
int yfsDirAddEntry(yfsArchive* archive, yfsDirContext* context, const char* name, uint8_t type, yfsEntry* entryOut,
                   uint32_t* blockOut);
int yfsDirRemoveEntry(yfsDirContext* context, yfsArchive* archive, const char* name, int recursive, int filesOnly,
                      int keepData);
int yfsWriteEntry(yfsArchive* archive, const yfsEntry* entry, uint32_t block);
int yfsReadEntryAt(yfsArchive* archive, yfsEntry* entryOut, uint32_t block, uint32_t offset);
int yfsFindInBlock(yfsArchive* archive, yfsEntry* entryOut, uint32_t block, const char* name, int length);
int yfsTraverseDir(yfsArchive* archive, yfsDirContext* context, yfsTraverseCallback callback, void* user,
                   int recursive);
int yfsTraverseRoot(yfsArchive* archive, yfsTraverseCallback callback, void* user, int recursive);

int yfsMkdir(yfsArchive* archive, const char* path);
int yfsCreateFile(yfsArchive* archive, const char* path);
int yfsRemoveDir(yfsArchive* archive, const char* path);
int yfsDeleteFile(yfsArchive* archive, const char* path);
int yfsDelete(const char* path, yfsArchive* archive, int recursive, int filesOnly);
int yfsDirExists(yfsArchive* archive, const char* path, uint32_t* timeOut);
int yfsRename(yfsArchive* archive, const char* oldPath, const char* newPath);
int yfsMoveFile(yfsArchive* archive, const char* oldPath, const char* newPath);
int yfsCopyFile(yfsArchive* archive, const char* sourcePath, const char* targetPath);
int yfsChdir(const char* path, yfsArchive* archive);
int yfsGetCwd(yfsArchive* archive, char* buffer, int length);
int yfsTraversePath(yfsArchive* archive, const char* path, yfsTraverseCallback callback, void* user, int recursive);
int yfsTraverseCwd(yfsArchive* archive, yfsTraverseCallback callback, void* user, int recursive);
// Search handles 0-127; -1 when none is free, the path is not found or the directory is empty.
int yfsFindFirst(yfsArchive* archive, const char* path, yfsFindData* out);
int yfsFindNext(yfsArchive* archive, int handle, yfsFindData* out);
int yfsFindClose(int handle, yfsArchive* archive);
uint32_t yfsGetEntryTime(yfsArchive* archive, const char* path);
int yfsSetEntryTime(yfsArchive* archive, const char* path, uint32_t time);
uint32_t yfsGetEntrySize(yfsArchive* archive, const char* path);
int yfsSetEntrySize(yfsArchive* archive, const char* path, uint32_t size);
void yfsSetDirCache(yfsArchive* archive, int enable);
int yfsGetDirCache(yfsArchive* archive);

// ---- File handles -----------------------------------------------------------------------------------
// Mode "r" reads, "r+" reads and writes, "w" replaces, "a" appends (keeping what the file holds).
// Outputs may be none. None on failure; the archive's last error tells why.
yfsFile* yfsOpen(const char* mode, yfsArchive* archive, const char* path, uint32_t* saltOut, uint8_t* opaqueOut,
                 uint8_t* flagsOut);
// As yfsOpen, attaching the decoder the entry's flags call for (encoded files open for reading only).
// Chunked files derive their key from the normalized absolute path ("/dir/name"); enciphered files that
// are not chunked derive it from `path` exactly as passed here, so encoders and readers must agree on it.
yfsFile* yfsOpenRead(yfsArchive* archive, const char* path, const char* mode);
// Decodes the whole file into `buffer` (or a new buffer owned by the handle when none is given).
yfsFile* yfsOpenInto(uint8_t* opaqueOut, yfsArchive* archive, const char* path, uint32_t* saltOut, uint8_t* flagsOut,
                     void* buffer, uint32_t capacity, uint32_t* sizeOut);
int yfsClose(yfsFile* file);
size_t yfsRead(yfsFile* file, void* buffer, size_t size, size_t count);
size_t yfsWrite(const void* buffer, yfsFile* file, size_t size, size_t count);
int yfsGetc(yfsFile* file);
char* yfsGets(yfsFile* file, char* buffer, int n);
int yfsSeek(yfsFile* file, long offset, int origin);
long yfsTell(yfsFile* file);
int yfsEof(yfsFile* file);
int yfsGetStatus(yfsFile* file);
uint32_t yfsGetSize(yfsFile* file);
const yfsEntry* yfsGetEntry(yfsFile* file);
int yfsFileExists(yfsArchive* archive, const char* path);
int yfsImportFile(yfsArchive* archive, const char* diskPath, const char* archivePath);
// Imports an encoded file: a 36-byte header then the stored (chunked) data; the entry is built from it.
int yfsImportEncodedFile(yfsArchive* archive, const char* diskPath, const char* archivePath);
int yfsWriteBuffer(const char* path, yfsArchive* archive, const void* data, uint32_t length);
// Attaches (or with none detaches) a caller buffer for writes; the caller keeps ownership.
void yfsSetWriteBuffer(yfsFile* file, void* buffer, uint32_t capacity);
void yfsSetFileTime(yfsFile* file, uint32_t time);
void yfsSetFileInfo(yfsFile* file, uint32_t salt, const uint8_t* opaque16, uint8_t flags);
void yfsSetOriginalSize(yfsFile* file, uint32_t size);
uint32_t yfsGetOriginalSize(yfsFile* file);
int yfsIsDecodedInMemory(yfsFile* file);
const uint8_t* yfsGetDecodedData(yfsFile* file);

// ---- Decoders ---------------------------------------------------------------------------------------
// Derives the 128-bit file key from the key record (or the built-in words), the salt and a path.
void yfsDeriveFileKey(const yfsKeyRecord* key, uint32_t salt, const char* path, uint32_t keyOut[4]);
// Deciphers `length` bytes in place; the final length mod 8 bytes stay as they are.
void yfsDecipher(uint32_t length, const uint32_t key[4], uint8_t* buffer);
void yfsSetKeyRecord(const yfsKeyRecord* key, yfsArchive* archive);
const yfsKeyRecord* yfsGetKeyRecord(yfsArchive* archive);
