// The acceptance checks of the game-side targets' seeds (game messages, movement updates, chat, layouts,
// appearances, thumbnail packs and the world's text formats), by target name.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "tools/fuzz_seeds/fuzz_seeds.h"

namespace gameseeds {

// Writes the bytes as a file of the folder on the file layer's search path.
using PutFile = std::function<void(const char* name, const fuzzseeds::Bytes& bytes)>;

std::map<std::string, std::function<bool(const fuzzseeds::Seed&)>> Acceptors(const PutFile& put);

}  // namespace gameseeds
