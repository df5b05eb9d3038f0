// Path normalisation and case-insensitive resolution against the disk.
#include "platform/os/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace os {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// Finds the on-disk spelling of one component inside dir; empty when there is none.
std::string FindComponent(const std::string& dir, std::string_view component) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (EqualNoCase(component, e->d_name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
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
