// zx_fuzz_seeds SEED_FOLDER DICTIONARY_FOLDER [TARGET...]: writes every fuzz target's seed corpus
// (SEED_FOLDER/<target>/) and the dictionaries of the keyword formats (DICTIONARY_FOLDER/<target>.dict). The targets
// named after the folders must all have seeds. The fuzz build runs it.
#include <cstdio>
#include <string>

#include "core/log.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER DICTIONARY_FOLDER [TARGET...]\n", argv[0]);
        return 2;
    }
    int missing = 0;
    for (int i = 3; i < argc; ++i) {
        if (!fuzzseeds::FindTarget(argv[i])) {
            std::fprintf(stderr, "zx_fuzz_seeds: the fuzz target %s has no seeds (tools/fuzz_seeds/fuzz_seeds.cpp)\n",
                         argv[i]);
            ++missing;
        }
    }
    if (missing)
        return 1;
    LogSetLevel(0);  // the writers' progress lines are of no use here
    std::string error;
    if (!fuzzseeds::WriteAll(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "zx_fuzz_seeds: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
