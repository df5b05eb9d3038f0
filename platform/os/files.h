// Directory listing and file facts, shaped after what the client's directory scans expect.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct DirEntry {
    std::string name;
    bool isDirectory = false;
    uint64_t size = 0;
};

// Lists a directory (the path is resolved as ResolvePath does). Like the Windows find functions on a
// folder that is not a root, the list starts with "." and ".." before the folder's own entries, which
// come sorted by name. False when the directory cannot be read.
bool ListDirectory(std::string_view path, std::vector<DirEntry>& out);

// Creates one directory (the parent must exist); true when it exists afterwards.
bool CreateDirectory(std::string_view path);

// Size of a file in bytes, or -1 when it does not exist.
int64_t FileSize(std::string_view path);

// Cuts (or extends with zeros) an open stdio stream's file to size bytes; flushes the stream first.
bool TruncateFile(std::FILE* stream, int64_t size);

// Size of a memory page.
size_t PageSize();

}  // namespace os
