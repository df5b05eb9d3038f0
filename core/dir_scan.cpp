// Directory scans into V3DLISTs, and the wildcard match that picks the files.
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/files.h"

VFDIR* MainArchiveDir = nullptr;

namespace {

std::string LowerAscii(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

// The match keeps the engine's simple rules (no backtracking) because data files are named for them.
bool V3D_WildcardMatch(const char* pattern, const char* name) {
    if (!pattern || !name)
        return false;
    if (name[0] == '.')
        return false;
    const char* p = pattern;
    const char* n = name;
    while (*p) {
        if (*p == '?') {
            // '?' never consumes the dot of an extension, so "a?.txt" also matches "a.txt".
            if (*n && *n != '.')
                ++n;
            ++p;
        } else if (*p == '*') {
            const char c = p[1];
            if (c == '\0') {
                while (*n)
                    ++n;
                ++p;
            } else if (*n == '\0') {
                ++p;  // consumes nothing; the pattern goes on at c
            } else {
                // Up to and including the first c; the character after a star is literal, even '?'.
                const char* found = n;
                while (*found && *found != c)
                    ++found;
                if (*found) {
                    n = found + 1;
                    p += 2;
                } else {
                    n = found;
                    ++p;  // the rest of the name is used up; the pattern goes on at c
                }
            }
        } else {
            if (*n != *p)
                return false;
            ++n;
            ++p;
        }
    }
    return *n == '\0';
}

namespace {

// Adds one directory entry: folders other than "." to dirs, files through the pattern to files with their size
// carried in the data pointer.
void AddScanned(const std::string& lowerPattern, const char* rawName, bool isDirectory, uint64_t size, V3DLIST* dirs,
                V3DLIST* files) {
    const std::string name = LowerAscii(rawName);
    if (isDirectory) {
        if (name != ".")
            V3D_ListAddTail(dirs, name.c_str(), 0, nullptr);
    } else {
        void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(size));
        V3D_ListAddMatching(lowerPattern.c_str(), name.c_str(), files, data);
    }
}

void DestroyIfEmpty(V3DLIST** list) {
    if (*list && (*list)->count == 0) {
        V3D_ListDestroy(*list);
        *list = nullptr;
    }
}

}  // namespace

bool V3D_ListAddMatching(const char* pattern, const char* name, V3DLIST* list, void* data) {
    if (!pattern || !name || !list)
        return false;
    if (!V3D_WildcardMatch(pattern, name))
        return false;
    return V3D_ListAddTail(list, name, 0, data) != nullptr;
}

bool V3D_ScanDirectory(const char* path, V3DLIST** dirs, V3DLIST** files, const char* pattern, VFDIR* dir) {
    if (!dirs || !files)
        return false;
    *dirs = V3D_ListCreate();
    *files = V3D_ListCreate();
    if (*dirs && *files) {
        const std::string lowerPattern = LowerAscii(pattern);
        std::vector<os::DirEntry> entries;
        if (os::ListDirectory(path ? path : "", entries)) {
            for (const os::DirEntry& entry : entries)
                AddScanned(lowerPattern, entry.name.c_str(), entry.isDirectory, entry.size, *dirs, *files);
        }
        // Then the archive's entries of the same folder; a name both loose and archived is listed twice.
        VFDIR* archive = dir ? dir : V3D_GetDefaultScanDir();
        if (archive) {
            yfsFindData found{};
            const int handle = VF_FindFirst(archive, path ? path : "", &found);
            if (handle >= 0) {
                int more = 0;
                do {
                    AddScanned(lowerPattern, found.name, found.type == kYfsTypeDir, found.size, *dirs, *files);
                    more = VF_FindNext(archive, handle, &found);
                } while (more == 0);
                VF_FindClose(archive, handle);
            }
        }
    }
    DestroyIfEmpty(dirs);
    DestroyIfEmpty(files);
    return *dirs || *files;
}
