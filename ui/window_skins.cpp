// Window skins: loading "wnd.ini" (with the Default skin's file as fallback), its colour overrides of the skin palette,
// the skin lookups and the palette colour setters.
#include "ui/window_skins.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ini_file.h"
#include "core/log.h"
#include "platform/os/path.h"
#include "render/image_readers.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

// Loads a skin's "wnd.ini" and answers questions about its values. LoadSkin replaces the manager's
// skin set, then walks this table and writes each colour the file gives into the main palette,
// using the entry number beside the key. The getters read the same set later and return a fallback
// while none is loaded. The two palette setters are independent of the set: they work on a palette
// pair and leave it to ResolveSkinPaletteEntry to pick the palette and the entry.
const SkinColourKey kSkinColourKeys[9] = {
    {"Listbox_Highlight", 8},   {"Menu_Highlight", 76},     {"Action_Border", 63},
    {"Window_Headers", 70},     {"Window_Background", 32},  {"Reticle_InnerEdge", 213},
    {"Reticle_OuterEdge", 212}, {"Reticle_InRange", 123},   {"Reticle_OutofRange", 124},
};

namespace {

constexpr const char* kColorsSection = "Colors";

// Tests by really opening the file, so one that exists but can't be read counts as missing too.
bool FileAccessible(const std::string& path) {
    std::FILE* file = std::fopen(os::ResolvePath(path).c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

}  // namespace

SkinPalettes CurrentSkinPalettes() {
    SkinPalettes pair;
    if (UiShell().palette) {
        pair.main = UiShell().palette(0);
        pair.extended = UiShell().palette(1);
    }
    return pair;
}

// Unpacks from the lowest byte up: 0x80FF4020 gives red 32, green 64, blue 255 and alpha 128.
void SetSkinPaletteColor(const SkinPalettes& palettes, int32_t index, uint32_t packedRgba) {
    int entry = 0;
    if (V3DPALETTE* palette = ResolveSkinPaletteEntry(palettes, index, &entry))
        V3D_SetPaletteColor(entry, palette, int(packedRgba & 0xFF), int(packedRgba >> 8 & 0xFF),
                            int(packedRgba >> 16 & 0xFF), int(packedRgba >> 24));
}

void SetSkinPaletteColorRGBA(const SkinPalettes& palettes, int32_t index, int32_t red, int32_t green, int32_t blue) {
    int entry = 0;
    if (V3DPALETTE* palette = ResolveSkinPaletteEntry(palettes, index, &entry))
        V3D_SetPaletteColor(entry, palette, red, green, blue, 255);
}

// ---- The UI manager's skin set ------------------------------------------------------------------------------------

void UIMgr::LoadSkin(const char* skinName) {
    // The skin name names a folder: one that would leave "Skins\" is taken as the default skin.
    std::string name = skinName && skinName[0] ? skinName : "Default";
    if (!os::IsSafeFileName(name))
        name = "Default";
    std::string path = "Skins\\" + name + "\\wnd.ini";
    // A skin "Blue" without a readable "Skins\Blue\wnd.ini" takes the Default skin's file as a
    // whole; the two files are not merged.
    if (!FileAccessible(path))
        path = "Skins\\Default\\wnd.ini";
    // The old set is freed here, so nothing that points into it may be kept across a skin load.
    delete skinSet_;
    skinSet_ = new IniFile;
    // After a failed load the set is emptied but not null, so the getters give their missing-key
    // answers rather than their no-set ones.
    if (!skinSet_->Load(path.c_str()))
        skinSet_->Reset();
    if (!skinSet_->HasSection(kColorsSection))
        return;
    const SkinPalettes palettes = CurrentSkinPalettes();
    if (!palettes.main)
        return;
    for (const SkinColourKey& colour : kSkinColourKeys) {
        // A key the file leaves out keeps the palette's present colour.
        if (!skinSet_->GetString(colour.key, kColorsSection))
            continue;
        // Red is the lowest byte: 0xFF8040 gives r 64, g 128, b 255 and a 0. The float alpha is
        // then 0.0 while the packed colour is still opaque.
        const uint32_t value = uint32_t(skinSet_->GetHex(colour.key, kColorsSection));
        const int r = int(value & 0xFF), g = int(value >> 8 & 0xFF), b = int(value >> 16 & 0xFF);
        const int a = int(value >> 24);
        V3DPALETTE* palette = palettes.main;
        // The packed colour takes red, green and blue; the four floats take every byte.
        palette->packed[colour.entry] = V3D_PixelPack(&palette->desc, r, g, b, 255);
        palette->colors[colour.entry][0] = float(r) / 255.0f;
        palette->colors[colour.entry][1] = float(g) / 255.0f;
        palette->colors[colour.entry][2] = float(b) / 255.0f;
        palette->colors[colour.entry][3] = float(a) / 255.0f;
    }
}

// There are two answers for no colour: all bits set when no skin set is loaded, and 0 when the set
// lacks the key.
uint32_t UIMgr::GetSkinHex() const {
    if (!skinSet_)
        return 0xFFFFFFFFu;
    return skinSet_->GetString("FONT_COLOR", "Vitals") ? uint32_t(skinSet_->GetHex("FONT_COLOR", "Vitals")) : 0;
}

// Gives -1 without a skin set and 0 for a missing key, so a stored 0 looks the same as no key.
// Values are cut to 16 bits: 70000 comes back as 4464.
int16_t UIMgr::GetSkinInt(const char* section, const char* key) const {
    if (!skinSet_)
        return -1;
    return skinSet_->GetString(key, section) ? int16_t(skinSet_->GetInt(key, section)) : 0;
}

bool UIMgr::GetSkinTacticalMapMeterHorizontal() const {
    return skinSet_ && skinSet_->GetBool("SOUND_METER_HORIZ", "Tactical Map");
}

bool UIMgr::HasSkinSection(const char* name) const {
    return skinSet_ && name && skinSet_->HasSection(name);
}
