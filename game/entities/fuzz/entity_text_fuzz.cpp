// Fuzz target of the entities' text readers: the first byte picks the definition reader ("objects.db" records) or
// "clouds.inf"; the rest is the file. Fields must stay terminated and nothing may be read past the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "core/lexer.h"
#include "game/entities/object_model.h"
#include "game/entities/world_environment.h"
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

void FuzzDefinitions() {
    V3D_LexSetSourceOpener(OpenText);
    std::map<int32_t, ObjectDef> defs;
    ReadDefinitionDatabase(nullptr, "objects.db", &defs);
    V3D_LexSetSourceOpener(nullptr);
    for (const auto& [id, def] : defs) {
        CheckTerminated(def.category, sizeof def.category);
        CheckTerminated(def.type, sizeof def.type);
        CheckTerminated(def.model, sizeof def.model);
        CheckTerminated(def.material, sizeof def.material);
        CheckTerminated(def.materialSound, sizeof def.materialSound);
        CheckTerminated(def.hitSound, sizeof def.hitSound);
        CheckTerminated(def.fileName, sizeof def.fileName);
        for (const std::string& name : def.showNodes)
            if (name.size() > 16)
                __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    g_text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        FuzzDefinitions();
    } else {
        CloudsInf clouds;
        ParseCloudsInf(g_text.data(), g_text.size(), &clouds);
    }
    return 0;
}
