// zx_fuzz_seeds SEED_FOLDER DICTIONARY_FOLDER [TARGET...]: writes every fuzz target's seed corpus
// (SEED_FOLDER/<target>/) and the dictionaries of the keyword formats (DICTIONARY_FOLDER/<target>.dict). The targets
// named after the folders that have no seeds (none in tools/fuzz_seeds/fuzz_seeds.cpp's table, or none made this
// time) are reported: they start from an empty corpus, and the rest are seeded all the same. The fuzz build runs it;
// it fails only when the seeds cannot be written.
#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER DICTIONARY_FOLDER [TARGET...]\n", argv[0]);
        return 2;
    }
    LogSetLevel(0);  // the writers' progress lines are of no use here
    std::string error;
    std::vector<std::string> empty;
    if (!fuzzseeds::WriteAll(argv[1], argv[2], &error, &empty)) {
        std::fprintf(stderr, "zx_fuzz_seeds: %s\n", error.c_str());
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        if (!fuzzseeds::FindTarget(argv[i]))
            std::fprintf(stderr,
                         "zx_fuzz_seeds: the fuzz target %s has no seed maker (tools/fuzz_seeds/fuzz_seeds.cpp): it "
                         "starts from an empty corpus\n",
                         argv[i]);
    }
    for (const std::string& name : empty)
        std::fprintf(stderr, "zx_fuzz_seeds: no seeds were made for %s: it starts from an empty corpus\n",
                     name.c_str());
    return 0;
}
