// Fuzz target: the bytes up to the first zero byte are a tree-list rules file (an INI file), the rest are section
// titles, one per line. Loading the rules and finding the category of every title must end (abbreviations that
// would grow a title without end are cut off) and never read outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "gui/windows/tree_list.h"
#include "platform/os/debug_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t iniSize = zero ? size_t(zero - data) : size;
    std::vector<char> text(data, data + iniSize);
    text.push_back('\0');
    TreeList::ResetRules();
    IniFile ini;
    ini.LoadFromText(text.data());
    TreeList::LoadRules(&ini);
    std::string titles(zero ? reinterpret_cast<const char*>(zero + 1) : "", zero ? size - iniSize - 1 : 0);
    size_t start = 0;
    while (start <= titles.size()) {
        size_t end = titles.find('\n', start);
        if (end == std::string::npos)
            end = titles.size();
        const std::string title = titles.substr(start, end - start);
        std::string category;
        if (TreeList::CategoryFor(title.c_str(), &category) && category.size() > 1024 + title.size())
            abort();
        start = end + 1;
    }
    return 0;
}
