// Path normalisation and case-insensitive resolution against the disk.
#include "platform/os/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/os/time_source.h"

namespace os {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// Directory listings kept for the case-insensitive lookups: every texture asked for as ".tga" is first sought as
// ".dds", and a name the archives miss is sought on disk, so the same folders are scanned again and again. A kept
// listing serves while the folder's identity and change times are what they were when it was read. File times are
// coarse (a tick of the clock, two seconds on some file systems), so a folder changed within a few seconds of its
// reading is read anew every time: a change in the same tick would otherwise leave its times unchanged.
struct Listing {
    dev_t device;
    ino_t inode;
    timespec modified;
    timespec changed;
    std::vector<std::string> names;  // in the order the folder gave them
};

constexpr int64_t kSettledSeconds = 3;
constexpr size_t kMaxListings = 256;

std::mutex gListingLock;

// Never destroyed: paths are still resolved while other statics are torn down at exit.
std::unordered_map<std::string, Listing>& Listings() {
    static auto* listings = new std::unordered_map<std::string, Listing>;
    return *listings;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string FindIn(const std::vector<std::string>& names, std::string_view component) {
    for (const std::string& name : names) {
        if (EqualNoCase(component, name))
            return name;
    }
    return {};
}

// Finds the on-disk spelling of one component inside dir; empty when there is none.
std::string FindComponent(const std::string& dir, std::string_view component) {
    const std::string path = dir.empty() ? "." : dir;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    {
        std::lock_guard<std::mutex> guard(gListingLock);
        auto it = Listings().find(path);
        if (it != Listings().end()) {
            const Listing& kept = it->second;
            if (kept.device == st.st_dev && kept.inode == st.st_ino && SameTime(kept.modified, st.st_mtim) &&
                SameTime(kept.changed, st.st_ctim))
                return FindIn(kept.names, component);
            Listings().erase(it);
        }
    }
    // Seconds since 1970 from the client's clock (file time counts 100 ns steps from 1601).
    const int64_t now = static_cast<int64_t>(UtcFileTime() / 10000000) - 11644473600;
    const bool keep = now - st.st_mtim.tv_sec >= kSettledSeconds && now - st.st_ctim.tv_sec >= kSettledSeconds;
    DIR* d = ::opendir(path.c_str());
    if (!d)
        return {};
    Listing listing{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, {}};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (found.empty() && EqualNoCase(component, e->d_name)) {
            found = e->d_name;
            if (!keep)
                break;
        }
        if (keep)
            listing.names.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (keep) {
        std::lock_guard<std::mutex> guard(gListingLock);
        if (Listings().size() >= kMaxListings)
            Listings().clear();
        Listings()[path] = std::move(listing);
    }
    return found;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string NormalizePath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

std::string ResolvePath(std::string_view path) {
    std::string normal = NormalizePath(path);
    if (normal.empty() || Exists(normal))
        return normal;

    std::string out;
    size_t pos = 0;
    if (normal[0] == '/') {
        out = "/";
        pos = 1;
    }
    bool missing = false;  // once a component is missing, the rest is kept as written
    while (pos <= normal.size()) {
        size_t slash = normal.find('/', pos);
        if (slash == std::string::npos)
            slash = normal.size();
        std::string_view component(normal.data() + pos, slash - pos);
        if (!component.empty()) {
            std::string base = out;
            std::string candidate = base + std::string(component);
            if (!missing && !Exists(candidate)) {
                std::string onDisk = FindComponent(base.empty() ? "" : base, component);
                if (!onDisk.empty()) {
                    candidate = base + onDisk;
                } else {
                    missing = true;
                }
            }
            out = candidate;
            if (slash < normal.size())
                out += '/';
        } else if (slash < normal.size() && !out.empty() && out.back() != '/') {
            out += '/';
        }
        pos = slash + 1;
    }
    return out;
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

}  // namespace os
