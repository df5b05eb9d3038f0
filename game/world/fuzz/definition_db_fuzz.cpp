// Fuzz target: the bytes as "objects.db", read into the asset cache's pooled map; every record's fields stay
// terminated and its list names within 16 characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/lexer.h"
#include "core/log.h"
#include "game/world/resource.h"
#include "tools/memory_lex_source.h"

namespace {

std::string g_text;

LexSource* OpenText(VFDIR*, const char*) {
    return new tools::MemoryLexSource(g_text);
}

void CheckTerminated(const char* field, size_t size) {
    if (!std::memchr(field, 0, size))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetLevel(-1), true);  // the cache's teardown lines, once per input otherwise
    (void)quiet;
    g_text.assign(reinterpret_cast<const char*>(data), size);
    V3D_LexSetSourceOpener(OpenText);
    Resource* cache = Resource::Instance();
    cache->LoadObjectsDatabase();
    V3D_LexSetSourceOpener(nullptr);
    for (const auto& [id, def] : cache->objectDefs) {
        if (cache->FindObjectDef(id) != &def)
            __builtin_trap();
        CheckTerminated(def.category, sizeof def.category);
        CheckTerminated(def.type, sizeof def.type);
        CheckTerminated(def.model, sizeof def.model);
        CheckTerminated(def.material, sizeof def.material);
        CheckTerminated(def.fileName, sizeof def.fileName);
        for (const std::string& name : def.showNodes)
            if (name.size() > 16)
                __builtin_trap();
        for (const std::string& name : def.hideNodes)
            if (name.size() > 16)
                __builtin_trap();
    }
    Resource::DeleteInstance();
    return 0;
}
