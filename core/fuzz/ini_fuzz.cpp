// Fuzz target: settings text parsed from a buffer and from a file, queried, changed and saved back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "platform/os/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static os::TempDir dir("zx_ini_fuzz");
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The text form cuts its (NUL-terminated) buffer in place.
    std::string buffer = text;
    IniFile fromText;
    fromText.LoadFromText(buffer.data());

    // The file form reads the same bytes through fgets, NULs and over-long lines included.
    const std::string path = dir.Write("fuzz.ini", text);
    IniFile fromFile;
    if (!fromFile.Load(path.c_str()))
        return 0;
    // Keys first: setting them in another section appends entries, which the walk must not chase.
    std::vector<std::string> keys;
    for (int n = 0; n < 2000; ++n) {
        const char* key = fromFile.GetKeyAt(n, nullptr);
        if (!key)
            break;
        keys.emplace_back(key);
    }
    for (const std::string& key : keys) {
        fromFile.GetInt(key.c_str(), nullptr);
        fromFile.GetFloat(key.c_str(), nullptr);
        fromFile.SetString(key.c_str(), "changed", "Fuzz");
    }
    fromFile.SetFloat("value", "Fuzz", 1e300);
    fromFile.Save();
    IniFile reread(nullptr, path.c_str());
    reread.IsModified();
    return 0;
}
