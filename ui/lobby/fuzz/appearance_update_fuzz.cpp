// Fuzz target: arbitrary text as the creator's option changes (one per line) and, when the first byte is odd, the
// rest also as the creator's settings file sent to a movie first. No crash, and nothing written outside the
// character's 40 appearance bytes, 26 body-layer bytes, model, body scale and the clothing slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/lobby/appearance_config.h"
#include "ui/lobby/lobby_character.h"

namespace {

bool Ignore(movie::Movie*, const char*, const char*, const movie::MovieArg*, size_t) {
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    lobby::LobbyCharacter character;
    character.name = "guard";
    character.slot = 3;
    character.level = 7;
    for (int i = 0; i < lobby::kBoltOnSlots; ++i)
        character.tints[i] = i;
    lobby::AppearanceConfig config({{6, 1, 2}, {14, 3, 4}, {0, 5, 6}, {17, 7, 8}, {1, 9, 10}, {20, 11, 12}});
    config.character = &character;
    config.tattoo = {250, 254};
    config.paint = {200, 254};
    if (data[0] & 1) {
        config.UseSettingsText(text);
        config.SendConfig(nullptr, Ignore);
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        config.ApplyUpdate(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    if (character.name != "guard" || character.slot != 3 || character.level != 7 || character.x != 0 ||
        character.heading != 0 || !character.guildName.empty())
        std::abort();
    for (int i = 0; i < lobby::kBoltOnSlots; ++i) {
        const bool clothing = i == 0 || i == 1 || i == 6 || i == 14 || i == 17 || i == 20;
        if (character.tints[i] != i || (!clothing && character.boltOns[i] != 0))
            std::abort();
    }
    return 0;
}
