// Directory listing and file facts over POSIX.
#include "platform/os/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/os/path.h"

namespace os {

// Lists directories and creates, measures and truncates files through POSIX calls, passing paths
// through ResolvePath first and reporting failure as false or -1. A listing is gathered aside, so
// the caller's vector stays untouched when the directory cannot be opened.
bool ListDirectory(std::string_view path, std::vector<DirEntry>& out) {
    const std::string dir = path.empty() ? std::string(".") : ResolvePath(path);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    std::vector<DirEntry> entries;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        std::string full = dir + "/" + name;
        // Skips entries that vanished meanwhile or are dangling links; stat follows links, so a
        // link to a directory counts as one.
        if (::stat(full.c_str(), &st) != 0)
            continue;
        DirEntry entry;
        entry.name = name;
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.size = entry.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
        entries.push_back(std::move(entry));
    }
    ::closedir(d);
    // readdir promises no order, so sorting keeps listings repeatable.
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    out.clear();
    out.push_back({".", true, 0});
    out.push_back({"..", true, 0});
    out.insert(out.end(), entries.begin(), entries.end());
    return true;
}

bool CreateDirectory(std::string_view path) {
    std::string p = ResolvePath(path);
    if (::mkdir(p.c_str(), 0755) == 0)
        return true;
    struct stat st;
    // An already existing directory counts as success; a file of that name does not.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(std::string_view path) {
    std::string p = ResolvePath(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool TruncateFile(std::FILE* stream, int64_t size) {
    if (!stream || size < 0)
        return false;
    // Bytes still buffered could otherwise be written after the cut and lengthen the file again.
    std::fflush(stream);
    return ::ftruncate(::fileno(stream), static_cast<off_t>(size)) == 0;
}

size_t PageSize() {
    long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : 4096;
}

}  // namespace os
