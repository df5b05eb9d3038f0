// Records and helpers shared by the archive library's .cpp files (and its tests); nobody else includes it.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/archive/archive.h"
#include "core/archive/archive_device.h"
#include "platform/os/byte_order.h"

constexpr int kYfsMaxComponents = 128;
constexpr int kYfsHashBuckets = 2048;
constexpr int kYfsChunkStreams = 8;
constexpr int kYfsChunkDescriptors = 1024;
// One chunk's stored data with cipher padding. Stored lengths above this are refused as bad headers
// (zlib never needs more than a few dozen bytes over 102,400 for a chunk of that size).
constexpr int kYfsZlibInputSize = kYfsMaxChunk + 1024;
constexpr int kYfsLookAhead = 2048;
constexpr int kYfsPrealloc = 8;
// Directories nested deeper than a path can name are not descended into; a block map whose
// directories point back at themselves ends there instead of recursing without end.
constexpr int kYfsMaxDepth = kYfsMaxComponents;

// Decodes the entry at `offset` of a directory block; false when it would run past the block.
bool yfsEntryDecode(const uint8_t* block, uint32_t offset, yfsEntry* out);
// Encodes the entry (105 + name length bytes) at `offset`; false when it would run past the block.
bool yfsEntryEncode(const yfsEntry& e, uint8_t* block, uint32_t offset);
// A new entry: all pointers empty, sizes zero, time now.
void yfsEntryInit(yfsEntry* e, const char* name, int nameLength, uint8_t type);

struct yfsPathComponent {
    int kind;
    char name[257];
    int length;
};

struct yfsPathNode {
    yfsPathNode* next;
    char* path;
    uint32_t block;
    uint16_t offset;
};

// A directory being listed: storage-order iteration over its blocks.
struct yfsDirIter {
    yfsEntry dir;  // the directory's entry (unused for the root)
    int isRoot;
    int slot;          // current pointer slot (root: root table slot)
    int indirectSlot;  // member of the current indirect block
    int left;          // entries left in the current block
    uint32_t next;     // offset of the next entry in the current block
    uint8_t block[kYfsBlockSize];
    uint32_t indirect[256];
    int started;
};

struct yfsSearchHandle {
    int inUse;
    yfsDirIter iter;
};

struct yfsChunkDesc {
    yfsChunkDesc* next;
    uint32_t readLength;
    uint32_t decodedLength;
    uint64_t dataOffset;  // offset of the chunk data within the stored file bytes
    uint32_t originalLength;
    uint32_t storedLength;
    uint8_t method;
    int64_t first;
    int64_t last;
    int busy;
};

struct yfsChunkStream {
    int enciphered;
    int compressed;
    uint32_t key[4];
    yfsChunkDesc* list;
    yfsChunkDesc* current;
    uint8_t* loaded;  // none until the current chunk is decoded
    uint8_t* readPtr;
    int64_t position;
    int64_t total;
    int64_t left;
    uint8_t* buffer;  // kYfsMaxChunk bytes, allocated when the stream is first used
    int inUse;
};

// What a whole-file decode of a stored file holds at first; the buffer doubles from there as the bytes are read, so
// a damaged size costs no more memory than the blocks its map really reaches.
constexpr uint32_t kFirstStoredHold = 64 * 1024;

struct yfsMemDecode {
    uint8_t* data;
    int ownsData;
    uint32_t size;
    uint32_t position;
    uint32_t capacity;  // bytes the file may decode to
    uint32_t held;      // bytes the data buffer holds; from there to `size` the file reads as zeros
};

constexpr int kYfsDecoderNone = 0;
constexpr int kYfsDecoderStream = 1;
constexpr int kYfsDecoderMemory = 2;

constexpr int kYfsModeWrite = 1;
constexpr int kYfsModeCreate = 2;
constexpr int kYfsModeAppend = 4;

struct yfsFile {
    yfsArchive* archive;
    char path[kYfsMaxPath];
    yfsEntry* entry;
    int entryDirty;
    uint32_t entryBlock;
    int inUse;
    int mode;
    int slot;
    int status;
    // position record
    int64_t position;
    int blockIndex;
    int level1Index;
    int tree;
    int blockOffset;
    int direct;
    uint32_t currentBlock;
    uint32_t level1Block;
    uint32_t level2Block;
    uint8_t data[kYfsBlockSize];
    uint32_t level1[256];
    uint32_t level2[256];
    int reload;
    uint8_t* writeBuffer;
    uint32_t writeCapacity;
    uint32_t writeFill;
    int writeDirty;
    int ownsWriteBuffer;
    uint32_t prealloc[kYfsPrealloc];
    int preallocNext;
    int preallocValid;
    uint8_t lookAhead[kYfsLookAhead];
    int lookNext;
    int lookLeft;
    void* decoder;
    int decoderKind;
};

// A new archive object is all zeros except for the search iterators and the zlib input buffer, which are
// written before they are read: clearing those 400 KB made every open cost more than its reads.
struct yfsArchive {
    yfsArchive() {
        for (yfsSearchHandle& s : searches)
            s.inUse = 0;
    }
    int rootLoaded = 0;
    yfsDevice device{};
    uint32_t root[256] = {};
    int options = 0;
    int openFlags = 0;
    yfsDirContext rootContext{};
    yfsDirContext base{};
    yfsDirContext current{};
    char walkPath[kYfsMaxPath] = {};
    yfsPathComponent components[kYfsMaxComponents] = {};
    int componentCount = 0;
    int walkIndex = 0;
    int walkTarget = 0;
    int walkStatus = 0;
    int lastError = 0;
    yfsFile* handles = nullptr;
    yfsEntry* entryBuffers = nullptr;
    int handleCount = 0;
    yfsSearchHandle searches[kYfsSearchHandleCount];  // only inUse is set; a search fills its iterator
    yfsDirContext dirCache{};
    int dirCacheValid = 0;
    int dirCacheEnabled = 0;
    yfsPathNode** hash = nullptr;      // 2,048 bucket heads, or none
    yfsPathNode* hashNodes = nullptr;  // the one node array of a loaded cache file, or none
    uint32_t hashBlockId = 0;
    uint8_t hashBlock[kYfsBlockSize] = {};
    uint8_t zlibInput[kYfsZlibInputSize];  // not cleared: every chunk is read into it before it is used
    yfsKeyRecord* key = nullptr;
    void* inflater = nullptr;  // the chunk decompressor, made on the first compressed chunk and kept for the ones after
    yfsChunkStream streams[kYfsChunkStreams] = {};
    yfsChunkDesc descriptors[kYfsChunkDescriptors] = {};
    int nextDescriptor = 0;
};

inline int yfsSetError(yfsArchive* a, int code) {
    if (a)
        a->lastError = code;
    return code;
}

// Gives the archive its handle table (the one the last closed archive left when there is one, else a new
// one); false when out of memory.
bool yfsAttachHandles(yfsArchive* a);
// Splits a normalized path into components (an empty first one marks an absolute path); returns the count.
int yfsSplitPath(yfsPathComponent* components, const char* path);
// Root table I/O.
int yfsArchiveOpenRoot(yfsArchive* a);
int yfsWriteRoot(yfsArchive* a);
int yfsArchiveFormat(yfsArchive* a);
void yfsResetBase(yfsArchive* a);
// Called after every change of a directory: refreshes the base context and directory cache from the
// current context when they name the same directory.
void yfsRefreshContexts(yfsArchive* a);
// Drops the directory cache (after removals and renames, whose entries it may still hold).
void yfsDropDirCache(yfsArchive* a);
// Frees the blocks a file entry owns (data, level-2 and level-1 blocks).
int yfsFreeFileBlocks(yfsArchive* a, yfsEntry* e);

void yfsDirIterFirst(const yfsEntry* dir, yfsDirIter* it, yfsArchive* a);
// Next entry in storage order (deleted ones included); false at the end.
bool yfsDirIterNext(yfsDirIter* it, yfsArchive* a, yfsEntry* out, uint32_t* blockOut);

// Path hash.
const char* yfsCachePath(yfsArchive* a);
int yfsBuildPathHash(int flags, yfsArchive* a);
int yfsLoadPathCache(yfsArchive* a);
void yfsSavePathCache(yfsArchive* a);
void yfsFreePathHash(yfsArchive* a, int deleteFile);
yfsPathNode* yfsHashFind(yfsArchive* a, const char* normalizedPath);
int yfsHashLookup(yfsArchive* a, const char* path, yfsEntry* entryOut, uint32_t* blockOut, char* pathOut);
int yfsHashContains(const char* path, yfsArchive* a);
uint32_t yfsHashString(const char* s);
// Drops the table and deletes the cache file (before any change of a directory).
void yfsInvalidateHash(yfsArchive* a);

// Inflates one zlib stream of `inLength` bytes into exactly `outLength` bytes of room (as zlib's uncompress
// does, without a new inflate state and window per chunk); true when the stream ended inside the room.
bool yfsInflateChunk(yfsArchive* a, uint8_t* out, uint32_t outLength, const uint8_t* in, uint32_t inLength);
// Both hand their memory on to the next archive (one decompressor and one chunk buffer are kept).
void yfsFreeInflater(yfsArchive* a);
void yfsFreeStreamBuffers(yfsArchive* a);

// Decoders attached to handles.
int yfsDecodeWholeFile(uint8_t flags, yfsFile* f, yfsArchive* a, const char* path, uint32_t salt, uint32_t size);
int yfsStreamOpen(yfsFile* f, yfsArchive* a);
long yfsStreamRead(long n, yfsFile* f, uint8_t* buffer);
int yfsStreamSeek(yfsFile* f, long offset, int origin);
long yfsStreamTell(yfsFile* f);
int yfsStreamEof(yfsFile* f);
int yfsStreamGetc(yfsFile* f);
void yfsStreamClose(yfsFile* f);

// Plain handle I/O used by the decoders and maintenance (no decoder involved).
long yfsRawRead(yfsFile* f, uint8_t* buffer, long n);
long yfsRawWrite(yfsFile* f, const uint8_t* buffer, long n);
int yfsRawSeek(yfsFile* f, int64_t position);
// Points every child directory of `dir` at the directory's entry at (block, offset).
int yfsRelinkChildren(yfsArchive* a, const yfsEntry& dir, uint32_t block, uint16_t offset);
// Writes "/name" (dir none or "/") or dir + "/" + name into out; false when it would not fit.
bool yfsJoinPath(char* out, size_t outSize, const char* dir, const char* name);
