// The sample skins' control pictures and colours, made by code: the picture sheets and the material file that names
// their pieces (included by files/Skins/Default/grfx_lobby.kxm and grfx_game.kxm), so that windows, message boxes,
// buttons, edit fields, list boxes, scroll bars and check boxes draw framed and filled in the lobby and in the world,
// and the vitals panel with its bars and dials, placed by the skin's window layout file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sample_data {

// Archive name -> bytes of the control and vitals sheets ("Images\skin_controls.tga", "Images\skin_vitals.tga") and
// of the material file naming their pieces and the skin's "default" palette ("Skins\Default\grfx_controls.kxm").
std::map<std::string, std::vector<uint8_t>> SkinControlFiles();
// The default skin's window layout file ("Skins\Default\wnd.ini", which the client reads from its folder, not the
// archive): the "Vitals" section placing the panel's controls on its background.
std::string SkinLayoutFile();

}  // namespace sample_data
