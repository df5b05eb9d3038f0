// The pictures of the interface library's terrain, sky, decal and painted head textures (named in files/zentrix.kxm),
// made by code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sample_data {

// Archive name -> TGA bytes of the ground detail, detail heights, detail specular, far colour, colour multiplier,
// cliff colour and cliff normal textures, of the star, sun, sun flare and moon pictures, of the lamp's spark, and of
// the decals' scorch, shadow and target-marker pictures, and the male skeleton's layered head file.
std::map<std::string, std::vector<uint8_t>> WorldTextureFiles();

}  // namespace sample_data
