// The registry stand-in: each key is a small text file of "Name=value" lines in the user's config folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

// The folder of the store: "$XDG_CONFIG_HOME/zentrix/registry" when that variable holds an absolute path, else
// "$HOME/.config/zentrix/registry"; empty when neither is set. SetRegistryFolder replaces it (tests); an empty
// folder restores the default. Main thread only.
void SetRegistryFolder(std::string_view folder);
std::string GetRegistryFolder();

// The file that stands for a key path such as "Software\Vendor\Product\": one folder per component but the last,
// which names the file ("<store>/Software/Vendor/Product.ini"). Separators may be backslashes or slashes, empty
// components are dropped. Empty when a component is not a safe file name (no "..", no drive, no control bytes)
// or there are no components.
std::string RegistryKeyFile(std::string_view keyPath);

// One key opened for reading. Value names compare without regard to ASCII case, as registry names do; the
// first line of a name counts. Values are text.
class RegistryKey {
public:
    // Reads the key's file. False (the key stays closed) when the path is not valid, the file is missing or
    // larger than kMaxFileSize.
    bool Open(std::string_view keyPath);
    bool IsOpen() const { return open_; }
    void Close();

    // Copies a text value and its terminator into buffer, where *size holds the buffer's size in bytes, and sets
    // *size to the bytes copied (terminator included). False when the key is closed, the value is missing, or
    // it does not fit: then *size holds the size needed (0 when missing) and buffer is left untouched.
    bool QueryValue(std::string_view name, char* buffer, size_t* size) const;

    static constexpr size_t kMaxFileSize = 64 * 1024;

private:
    bool open_ = false;
    std::vector<std::pair<std::string, std::string>> values_;
};

}  // namespace os
