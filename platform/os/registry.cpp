// The registry stand-in: key paths mapped onto files of the store folder, read as "Name=value" lines.
#include "platform/os/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/path.h"

namespace os {
namespace {

std::string g_folder;  // empty: the default folder

std::string DefaultFolder() {
    // A relative XDG_CONFIG_HOME is invalid by its own rules and would depend on the working folder.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return std::string(config) + "/zentrix/registry";
    const char* home = std::getenv("HOME");
    if (home && home[0])
        return std::string(home) + "/.config/zentrix/registry";
    return std::string();
}

// The whole file when it holds at most limit bytes.
bool ReadBoundedFile(const std::string& path, size_t limit, std::string* out) {
    std::FILE* file = std::fopen(ResolvePath(path).c_str(), "rb");
    if (!file)
        return false;
    out->clear();
    char chunk[4096];
    bool ok = true;
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0)
            break;
        if (out->size() + got > limit) {
            ok = false;
            break;
        }
        out->append(chunk, got);
    }
    if (std::ferror(file))
        ok = false;
    std::fclose(file);
    return ok;
}

}  // namespace

void SetRegistryFolder(std::string_view folder) {
    g_folder = std::string(folder);
}

std::string GetRegistryFolder() {
    return g_folder.empty() ? DefaultFolder() : g_folder;
}

std::string RegistryKeyFile(std::string_view keyPath) {
    std::string folder = GetRegistryFolder();
    if (folder.empty())
        return std::string();
    std::string relative;
    size_t start = 0;
    while (start <= keyPath.size()) {
        size_t end = keyPath.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = keyPath.size();
        std::string_view component = keyPath.substr(start, end - start);
        if (!component.empty()) {
            if (!IsSafeFileName(component))
                return std::string();
            relative += '/';
            relative += component;
        }
        start = end + 1;
    }
    if (relative.empty())
        return std::string();
    return folder + relative + ".ini";
}

bool RegistryKey::Open(std::string_view keyPath) {
    Close();
    std::string path = RegistryKeyFile(keyPath);
    std::string text;
    if (path.empty() || !ReadBoundedFile(path, kMaxFileSize, &text))
        return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t equals = line.find('=');
        // Lines without a name (blank, comment or no '=') hold no value.
        if (line.empty() || line[0] == '#' || line[0] == ';' || equals == std::string_view::npos || equals == 0)
            continue;
        values_.emplace_back(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    open_ = true;
    return true;
}

void RegistryKey::Close() {
    open_ = false;
    values_.clear();
}

bool RegistryKey::QueryValue(std::string_view name, char* buffer, size_t* size) const {
    if (!size)
        return false;
    if (!open_) {
        *size = 0;
        return false;
    }
    for (const auto& [valueName, value] : values_) {
        if (!EqualNoCase(valueName, name))
            continue;
        // A value with a NUL in it ends there, as a registry string does.
        size_t length = strnlen(value.c_str(), value.size());
        size_t needed = length + 1;
        if (!buffer || *size < needed) {
            *size = needed;
            return false;
        }
        std::memcpy(buffer, value.data(), length);
        buffer[length] = '\0';
        *size = needed;
        return true;
    }
    *size = 0;
    return false;
}

}  // namespace os
