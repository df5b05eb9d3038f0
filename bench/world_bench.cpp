// The definition database: ReadDefinitionDatabase of a 5,000-record "objects.db" into the asset cache's pooled map,
// against the same lexer only tokenising the file (every word and every value read, nothing stored).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/rate_reporter.h"
#include "core/lexer.h"
#include "game/entities/object_model.h"
#include "game/world/resource.h"
#include "tools/memory_lex_source.h"

namespace {

// Both benchmarks parse one in-memory text, built once before they run. Each installs OpenText as
// the lexer's source opener for its own run, so the name "objects.db" selects nothing, and clears
// it afterwards. Both report bytes of that same text, which lets main turn their two rates into a
// time ratio.
constexpr int kRecords = 5000;
std::string g_text;

LexSource* OpenText(VFDIR*, const char*) {
    return new tools::MemoryLexSource(g_text);
}

// Appends to g_text, so a second call would double the text and repeat every id.
void MakeText() {
    char record[512];
    for (int i = 0; i < kRecords; ++i) {
        // The unsigned product wraps modulo 2^32 and spreads the colours: record 1 gets
        // 0x9E3779B1, record 2 gets 0x3C6EF362.
        std::snprintf(record, sizeof record,
                      "OBJECT %d {\r\n  CATEGORY weapons\r\n  TYPE pst\r\n  MODEL rpistol%d.v3c\r\n  MAT metal\r\n"
                      "  FILENAME weapons\\pistols\\rpistol%d.v3c\r\n  ICONFILE %d\r\n  SKIN 3\r\n  COLOR0 0x%X\r\n"
                      "  # a comment line\r\n  SHOW (\r\n    barrel\r\n    grip\r\n  )\r\n}\r\n",
                      i, i, i, i, unsigned(i) * 2654435761u);
        g_text += record;
    }
}

void ReadDatabase(benchmark::State& state) {
    V3D_LexSetSourceOpener(OpenText);
    size_t records = 0;
    for (auto _ : state) {
        // Both maps live inside the loop, so building and destroying them is part of the measured
        // time.
        DefinitionMap map;
        std::map<int32_t, ObjectDef> read;
        ReadDefinitionDatabase(nullptr, "objects.db", &read);
        for (auto& [id, def] : read)
            map.try_emplace(id, std::move(def));
        records += map.size();
    }
    V3D_LexSetSourceOpener(nullptr);
    benchmark::DoNotOptimize(records);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_text.size()));
}

void TokeniseOnly(benchmark::State& state) {
    V3D_LexSetSourceOpener(OpenText);
    size_t tokens = 0;
    for (auto _ : state) {
        V3DLEXER* lexer = V3D_LexOpen(nullptr, "objects.db", kObjectDefKeywords);
        PrepareDefinitionLexer(lexer);
        char value[256];
        for (int code; (code = V3D_LexGetWord(lexer, nullptr, 0)) != V3D_LEX_END; ++tokens) {
            // SHOW and kDefNoMatPack are keywords too, but reading a value after them would
            // swallow the next token; they match neither branch and the loop moves on.
            if (code > 0 && code != kDefShow && code != kDefNoMatPack)
                V3D_LexGetString(lexer, value, sizeof value, V3D_LEX_IGNORE, 1, 1);
            else if (code == V3D_LEX_UNKNOWN_WORD || code == -24)
                V3D_LexSkipLine(lexer);
        }
        V3D_LexClose(lexer);
    }
    V3D_LexSetSourceOpener(nullptr);
    benchmark::DoNotOptimize(tokens);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakeText();
    benchmark::RegisterBenchmark("World/ReadDefinitionDatabase", ReadDatabase)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("World/LexerOnly", TokeniseOnly)->Unit(benchmark::kMillisecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Rates are inverse to times, so the lexer's rate goes on top: 200 MB/s against 125 MB/s means
    // reading takes 1.6 times as long, within the 2.0 bound.
    RatioTable()
        .AtMost("ReadDefinitionDatabase / lexer alone, 5,000 records (time)",
                Ratio(reporter.Rate("World/LexerOnly"), reporter.Rate("World/ReadDefinitionDatabase")), 2.0)
        .Print();
    benchmark::Shutdown();
    return 0;
}
