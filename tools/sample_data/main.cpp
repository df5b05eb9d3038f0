// The generator the build runs: writes the sample "data.yfs" and the skin's layout file into the client's folder, or
// the client's first settings file.
// Usage: sample_data [--world] <files folder> <client folder>
//        sample_data --settings <settings file>     (written only when there is none)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"

namespace {

constexpr const char* kUsage =
    "usage: sample_data [--world] <files folder> <client folder>\n"
    "           writes <client folder>/data.yfs (the files of <files folder> and the made pictures; --world adds\n"
    "           the sample world) and <client folder>/Skins/Default/wnd.ini; the folder is made when missing\n"
    "       sample_data --settings <settings file>\n"
    "           writes the first Settings/Zentrix.ini (the demo's login server) unless the file is there\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--settings") == 0)
        return sample_data::WriteDefaultSettings(argv[2]) ? 0 : 1;
    const bool world = argc == 4 && std::strcmp(argv[1], "--world") == 0;
    if (argc != 3 && !world) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const int first = world ? 2 : 1;
    // Everything goes into the folder given: the archive and, beside it, the skin's layout file the client reads
    // from its own folder.
    const std::string folder = argv[first + 1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "sample_data: cannot make the folder %s\n", folder.c_str());
        return 1;
    }
    if (!sample_data::WriteSampleArchive(
            argv[first], folder + "/data.yfs",
            world ? sample_data::SignFontPairs() : decltype(sample_data::SignFontPairs()){}, world))
        return 1;
    return sample_data::WriteSkinLayout(folder) ? 0 : 1;
}
