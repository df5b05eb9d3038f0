// The sample skins' control pictures and colours, made by code: one picture sheet and the material file that names
// its pieces (included by files/Skins/Default/grfx_lobby.kxm and grfx_game.kxm), so that windows, message boxes,
// buttons, edit fields, list boxes, scroll bars and check boxes draw framed and filled in the lobby and in the world.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sample_data {

// Archive name -> bytes of the control sheet ("Images\skin_controls.tga") and of the material file naming its
// pieces and the skin's "default" palette ("Skins\Default\grfx_controls.kxm").
std::map<std::string, std::vector<uint8_t>> SkinControlFiles();

}  // namespace sample_data
