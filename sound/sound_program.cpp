// The sound-program archive: image and bucket table checked at load, the list file's sections, program lookup by
// name hash and sound name normalisation.
#include "sound/sound_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "platform/os/byte_order.h"
#include "sound/directional_groups.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program_local.h"

namespace {

constexpr int kBuckets = 64;
constexpr int kBucketTableBytes = kBuckets * 8;
constexpr int kHeaderBytes = 48;
constexpr size_t kMaxListLine = 259;  // longer lines are cut
constexpr int kMaxFolder = 259;

struct Entry {
    uint32_t hash;
    SoundProgram* program;
};

struct ProgramState {
    bool reset = false;
    std::vector<uint8_t> image;
    std::vector<SoundProgram> programs;    // checked programs, in table order (never reallocated after load)
    std::vector<Entry> buckets[kBuckets];  // entries whose program passed the checks
    int32_t kept = 0;                      // the trailer's first word
    V3DLIST* preload = nullptr;
    V3DLIST* ogg = nullptr;
    V3DLIST* flat = nullptr;
    V3DLIST* programLimits = nullptr;  // data: SoundProgram, value: instances allowed now
    char folder[kMaxFolder + 1] = "";
};

ProgramState g;

int32_t Read32(const uint8_t* p) {
    return int32_t(os::LoadLE32(p));
}

// Offsets and sizes in [0, limit] with base + size inside it.
bool Inside(int64_t base, int64_t size, int64_t limit) {
    return base >= 0 && size >= 0 && base + size <= limit;
}

// Reads and checks one program's header, string table, variable table and code range. Every table entry checked
// takes one unit of *budget; a program that would overdraw it is refused.
bool CheckProgram(const uint8_t* data, int32_t available, int64_t* budget, SoundProgram* out) {
    if (available < kHeaderBytes)
        return false;
    SoundProgram p{};
    p.data = data;
    p.available = available;
    p.lastPick = Read32(data + 4);
    p.range = os::LoadLEFloat(data + 8);
    p.stringCount = Read32(data + 12);
    p.stringTable = Read32(data + 16);
    p.variableCount = Read32(data + 24);
    p.variableTable = Read32(data + 28);
    p.code = Read32(data + 40);
    p.codeSize = Read32(data + 44);
    if (!Inside(p.stringTable, int64_t(p.stringCount) * 4, available) ||
        !Inside(p.variableTable, int64_t(p.variableCount) * 4, available) || !Inside(p.code, p.codeSize, available))
        return false;
    // Programs may share bytes (a table placed under several headers): the work of checking them all stays
    // bounded by the archive's size all the same.
    const int64_t entries = int64_t(p.stringCount) + p.variableCount;
    if (entries > *budget)
        return false;
    *budget -= entries;
    for (int i = 0; i < p.stringCount; ++i) {
        // Each offset points at the first character; the length byte sits before it, a zero after the text.
        const int64_t at = int64_t(p.stringTable) + Read32(data + p.stringTable + 4 * i);
        if (at < 1 || at > available)
            return false;
        const int64_t length = data[at - 1];
        if (!Inside(at, length + 1, available) || data[at + length] != 0)
            return false;
    }
    for (int i = 0; i < p.variableCount; ++i) {
        const int32_t index = Read32(data + p.variableTable + 4 * i);
        if (index < 0 || index >= p.stringCount)
            return false;
    }
    *out = p;
    return true;
}

// Builds the checked bucket lists from the image; false when the table itself is broken. The buckets' entry ranges
// must not overlap, and a program named by several entries is checked once and shared by them, so loading takes
// time linear in the archive's size.
bool ReadTable(int32_t tableOffset) {
    const int64_t size = int64_t(g.image.size());
    if (!Inside(tableOffset, kBucketTableBytes, size))
        return false;
    const int64_t entriesStart = int64_t(tableOffset) + kBucketTableBytes;
    const uint8_t* table = g.image.data() + tableOffset;
    std::vector<std::pair<int64_t, int64_t>> ranges;  // [first, first + count) of the non-empty buckets
    for (int b = 0; b < kBuckets; ++b) {
        const int32_t first = Read32(table + 8 * b);
        const int32_t count = Read32(table + 8 * b + 4);
        if (first < 0 || !Inside(entriesStart + int64_t(first) * 8, int64_t(count) * 8, size))
            return false;
        if (count > 0)
            ranges.push_back({first, int64_t(first) + count});
    }
    std::sort(ranges.begin(), ranges.end());
    size_t total = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0 && ranges[i].first < ranges[i - 1].second)
            return false;
        total += size_t(ranges[i].second - ranges[i].first);
    }
    g.programs.reserve(total);  // pointers into it stay valid
    std::unordered_map<int32_t, SoundProgram*> byOffset;
    int64_t budget = size / 4 + 1024;  // table entries take 4 bytes each when programs do not share them
    for (int b = 0; b < kBuckets; ++b) {
        const int32_t first = Read32(table + 8 * b);
        const int32_t count = Read32(table + 8 * b + 4);
        for (int e = 0; e < count; ++e) {
            const uint8_t* entry = g.image.data() + entriesStart + int64_t(first + e) * 8;
            const uint32_t hash = os::LoadLE32(entry);
            const int32_t offset = Read32(entry + 4);
            const auto known = byOffset.find(offset);
            if (known != byOffset.end()) {
                if (known->second)
                    g.buckets[b].push_back({hash, known->second});
                continue;
            }
            SoundProgram program;
            if (offset < 0 || offset >= size ||
                !CheckProgram(g.image.data() + offset, int32_t(size - offset), &budget, &program)) {
                LogPrintf(1, "Sound: program %08x at %d is broken; left out\n", hash, offset);
                byOffset.emplace(offset, nullptr);
                continue;
            }
            g.programs.push_back(std::move(program));
            g.buckets[b].push_back({hash, &g.programs.back()});
            byOffset.emplace(offset, &g.programs.back());
        }
    }
    return true;
}

// folder + '\' (unless it ends in a separator) + name.
std::string InFolder(const char* folder, const char* name) {
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + name;
}

bool ReadWholeFile(VFDIR* dir, const std::string& path, std::vector<uint8_t>* out) {
    VFFILE* file = VF_Open(dir, path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = VF_Seek(file, 0, 2) == 0;
    const long size = ok ? VF_Tell(file) : -1;
    ok = ok && size >= 0 && size <= 0x7FFFFFFF && VF_Seek(file, 0, 0) == 0;
    if (ok) {
        out->resize(size_t(size));
        ok = size == 0 || VF_Read(out->data(), 1, size_t(size), file) == size_t(size);
    }
    VF_Close(file);
    return ok;
}

// The list file's lines: line ends removed, each cut to 259 characters.
std::vector<std::string> SplitLines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > kMaxListLine)
                line.resize(kMaxListLine);
            if (i < bytes.size() || !line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line.push_back(char(bytes[i]));
        }
    }
    return lines;
}

struct LineReader {
    const std::vector<std::string>& lines;
    size_t next = 0;

    bool Next(std::string* out) {
        if (next >= lines.size())
            return false;
        *out = lines[next++];
        return true;
    }
    size_t Left() const { return lines.size() - next; }
    // A count line: false when missing; the count is bounded by the lines left (each item takes at least per).
    bool Count(int* out, size_t per) {
        std::string text;
        if (!Next(&text))
            return false;
        long value = std::strtol(text.c_str(), nullptr, 10);
        const long most = long(Left() / per);
        *out = int(value < 0 ? 0 : value > most ? most : value);
        return true;
    }
};

void ReadListFile(VFDIR* dir) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(dir, InFolder(g.folder, "sndprogs._fl"), &bytes))
        return;
    const std::vector<std::string> lines = SplitLines(bytes);
    LineReader r{lines};
    std::string a, b;
    int count;
    char normal[512];
    // Sections 1 to 3: one name a line.
    V3DLIST* nameLists[] = {g.preload, g.ogg, g.flat};
    for (V3DLIST* list : nameLists) {
        if (!r.Count(&count, 1))
            return;
        for (int i = 0; i < count && r.Next(&a); ++i)
            V3D_ListAddTail(list, a.c_str(), 0, nullptr);
    }
    // Section 4: per-name limits.
    if (!r.Count(&count, 2))
        return;
    for (int i = 0; i < count && r.Next(&a) && r.Next(&b); ++i) {
        SoundMgr::NormalizeSoundName(b.c_str(), normal, sizeof normal);
        SoundMgr::SetNameLimit(normal, std::atoi(a.c_str()));
    }
    // Section 5: per-program limits.
    if (!r.Count(&count, 2))
        return;
    for (int i = 0; i < count && r.Next(&a) && r.Next(&b); ++i)
        if (SoundProgram* program = SoundMgr::FindSoundDef(b.c_str()))
            SoundMgr::SetProgramLimit(program, std::atoi(a.c_str()));
    // Section 6: directional groups, each with its members; every name normalised.
    if (!r.Count(&count, 5))
        return;
    for (int i = 0; i < count; ++i) {
        std::string threshold, distance, channelGroup, members, name;
        if (!r.Next(&threshold) || !r.Next(&distance) || !r.Next(&channelGroup) || !r.Next(&members) ||
            !r.Next(&name))
            return;
        SoundMgr::NormalizeSoundName(name.c_str(), normal, sizeof normal);
        DirectionalGroup* group =
            SoundMgr::AddGroup(normal, std::atoi(threshold.c_str()), float(std::atof(distance.c_str())),
                               std::atoi(channelGroup.c_str()));
        const long m = std::strtol(members.c_str(), nullptr, 10);
        for (long k = 0; k < m && r.Next(&a); ++k) {
            SoundMgr::NormalizeSoundName(a.c_str(), normal, sizeof normal);
            SoundMgr::AddGroupMember(group, normal);
        }
    }
    // Section 7: names streamed from memory.
    if (!r.Count(&count, 1))
        return;
    for (int i = 0; i < count && r.Next(&a); ++i) {
        SoundMgr::SoundFileName(a.c_str(), normal, sizeof normal);
        Sound_AddMemoryStreamName(normal);
    }
}

// The empty name lists and limits of an archive about to be loaded.
void MakeLists() {
    g.preload = V3D_ListCreate();
    g.ogg = V3D_ListCreate();
    g.flat = V3D_ListCreate();
    g.programLimits = V3D_ListCreate();
    g.folder[0] = 0;
    g.reset = true;
}

bool InList(V3DLIST* list, const char* name) {
    return list && name && V3D_ListFind(name, list, nullptr, nullptr);
}

}  // namespace

namespace SoundMgr {

void ResetPrograms() {
    UnloadArchive();
    ResetInstances();
    MakeLists();
}

int LoadArchive(const char* archiveName, VFDIR* dir, const char* folder) {
    if (!g.reset)
        return 0;
    const char* name = archiveName && std::strstr(archiveName, "._ar") ? archiveName : "sonmarch._ar";
    std::vector<uint8_t> file;
    if (!ReadWholeFile(dir, InFolder(folder, name), &file))
        return 0;
    if (file.size() < 8) {
        LogPrintf(1, "Sound: program archive %s is too short\n", name);
        return 0;
    }
    const size_t imageSize = file.size() - 8;
    g.kept = Read32(file.data() + imageSize);
    const int32_t tableOffset = Read32(file.data() + imageSize + 4);
    file.resize(imageSize);
    g.image.swap(file);
    g.programs.clear();
    for (auto& bucket : g.buckets)
        bucket.clear();
    if (!ReadTable(tableOffset)) {
        LogPrintf(1, "Sound: program archive %s has a broken table; not loaded\n", name);
        g.image.clear();
        g.programs.clear();
        for (auto& bucket : g.buckets)
            bucket.clear();
        return 0;
    }
    std::snprintf(g.folder, sizeof g.folder, "%s", folder ? folder : "");
    for (size_t n = std::strlen(g.folder); n > 0 && (g.folder[n - 1] == '\\' || g.folder[n - 1] == '/'); --n)
        g.folder[n - 1] = 0;
    ReadListFile(dir);
    if (g.preload->count > 0) {
        std::unordered_set<const SoundProgram*> visited;
        int64_t budget = int64_t(g.image.size()) / 4 + 1024;  // an instruction or a sound takes 4 bytes or more
        for (const auto& bucket : g.buckets)
            for (const Entry& e : bucket)
                SoundProgramRun::WalkSounds(e.program, true, &visited, &budget);
    }
    Sound_LoadEffects(InFolder(g.folder, "effects._es").c_str(), dir);
    return 1;
}

void UnloadArchive() {
    // Instances run inside the image: they go first.
    StopAllInstances();
    g.image.clear();
    g.image.shrink_to_fit();
    g.programs.clear();
    for (auto& bucket : g.buckets)
        bucket.clear();
    for (V3DLIST** list : {&g.preload, &g.ogg, &g.flat, &g.programLimits}) {
        V3D_ListDestroy(*list);
        *list = nullptr;
    }
    g.reset = false;
}

int LoadPrograms(const char* archiveName, VFDIR* dir, const char* folder) {
    if (!g.reset)
        return 0;
    UnloadArchive();  // the instances, callbacks and flags stay as they are
    MakeLists();
    return LoadArchive(archiveName, dir, folder);
}

bool IsArchiveLoaded() {
    return !g.image.empty();
}

uint32_t HashProgramName(const char* name) {
    uint32_t hash = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p) {
        unsigned char c = *p;
        if (c == ' ')
            c = '_';
        else if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = uint8_t(c - 'A' + 'a');
        hash = hash * 31u + c;
    }
    return hash;
}

SoundProgram* FindSoundDef(const char* name) {
    if (!name || g.image.empty())
        return nullptr;
    const uint32_t hash = HashProgramName(name);
    for (const Entry& e : g.buckets[hash & 63])
        if (e.hash == hash)
            return e.program;
    return nullptr;
}

uint32_t ProgramHash(const SoundProgram* program) {
    if (!program || g.image.empty())
        return 0;
    for (const std::vector<Entry>& bucket : g.buckets)
        for (const Entry& e : bucket)
            if (e.program == program)
                return e.hash;
    return 0;
}

void NormalizeSoundName(const char* name, char* out, int size) {
    if (!out || size <= 0)
        return;
    name = name ? name : "";
    if (const char* underscore = std::strchr(name, '_'))
        std::snprintf(out, size_t(size), "%s\\%.*s\\%s", g.folder, int(underscore - name), name, underscore + 1);
    else
        std::snprintf(out, size_t(size), "%s\\%.1s\\%s", g.folder, name, name);
}

void SoundFileName(const char* name, char* out, int size) {
    char normal[512];
    NormalizeSoundName(name, normal, sizeof normal);
    std::snprintf(out, size_t(size), "%s%s", normal, IsOggSound(name) ? ".ogg" : ".wav");
}

bool IsPreloadSound(const char* name) {
    return InList(g.preload, name);
}
bool IsOggSound(const char* name) {
    return InList(g.ogg, name);
}
bool Is2DSound(const char* name) {
    return InList(g.flat, name);
}

int GetProgramCount() {
    return int(g.programs.size());
}

SoundProgram* GetProgramAt(int index) {
    return index >= 0 && index < GetProgramCount() ? &g.programs[size_t(index)] : nullptr;
}

const char* ProgramString(const SoundProgram* program, int index) {
    if (!program || index < 0 || index >= program->stringCount)
        return nullptr;
    const uint8_t* table = program->data + program->stringTable;
    return reinterpret_cast<const char*>(table + Read32(table + 4 * index));
}

void SetProgramLimit(SoundProgram* program, int count) {
    if (g.programLimits && program)
        V3D_ListAddTail(g.programLimits, nullptr, count, program);
}

int32_t* ProgramLimitSlot(const SoundProgram* program) {
    for (V3DLISTNODE* n = g.programLimits ? g.programLimits->head : nullptr; n; n = n->next)
        if (n->data == program)
            return &n->value;
    return nullptr;
}

int GetProgramLimitRemaining(const SoundProgram* program) {
    const int32_t* remaining = ProgramLimitSlot(program);
    return remaining ? *remaining : -1;
}

}  // namespace SoundMgr
