// The generator the build runs: writes the sample "data.yfs" beside the client.
// Usage: sample_data <files folder> <output archive>.
#include <cstdio>

#include "tools/sample_data/sample_archive.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sample_data <files folder> <output archive>\n");
        return 2;
    }
    return sample_data::WriteSampleArchive(argv[1], argv[2]) ? 0 : 1;
}
