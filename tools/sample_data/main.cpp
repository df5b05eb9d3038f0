// The generator the build runs: writes the sample "data.yfs" with the skin's layout file beside the client, or the
// client's first settings file.
// Usage: sample_data [--world] <files folder> <output archive>
//        sample_data --settings <settings file>     (written only when there is none)
#include <cstdio>
#include <cstring>

#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--settings") == 0)
        return sample_data::WriteDefaultSettings(argv[2]) ? 0 : 1;
    const bool world = argc == 4 && std::strcmp(argv[1], "--world") == 0;
    if (argc != 3 && !world) {
        std::fprintf(stderr,
                     "usage: sample_data [--world] <files folder> <output archive>\n"
                     "       sample_data --settings <settings file>\n");
        return 2;
    }
    const int first = world ? 2 : 1;
    if (!sample_data::WriteSampleArchive(
            argv[first], argv[first + 1],
            world ? sample_data::SignFontPairs() : decltype(sample_data::SignFontPairs()){}, world))
        return 1;
    // The skin's layout file goes beside the archive, in the client's folder.
    const std::string output = argv[first + 1];
    const size_t slash = output.find_last_of('/');
    return sample_data::WriteSkinLayout(slash == std::string::npos ? "." : output.substr(0, slash)) ? 0 : 1;
}
