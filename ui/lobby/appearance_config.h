// The ranges of the character creator's options (heads, hair, beards, piercings and the layer ranges of the
// tattoo, make-up, paint and body lists), the starting clothes per equipment row, the settings file that describes
// the creator's controls, and the edits an option change makes to a character's packed look. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "platform/movie/movie.h"

namespace lobby {

class LobbyCharacter;

inline constexpr int kEquipmentRows = 6;
// The equipment slot of each row: Shirt, Pants, Hat, Shoes, Glasses and the sixth row.
inline constexpr int kEquipmentRowSlots[kEquipmentRows] = {6, 14, 0, 17, 1, 20};
inline constexpr int kOptionKeyCount = 25;
extern const char* const kAppearanceOptionKeys[kOptionKeyCount];
inline constexpr int kRaceCount = 2;
extern const char* const kRaceNames[kRaceCount];

// A layer range; 255 for none.
struct LayerRange {
    uint8_t first = 255;
    uint8_t last = 255;
    void Extend(int layer);
};

struct EquipmentChoiceEntry {
    int32_t item = 0;
    int32_t model = 0;
};
// One entry of the starting-equipment list that comes with the character list.
struct StartingEquipment {
    uint8_t slot = 0;
    int32_t item = 0;
    int32_t model = 0;
};

// Calls into the creator movie, for SendConfig and the creation's errors.
using MovieInvokeFn = bool (*)(movie::Movie* m, const char* path, const char* format, const movie::MovieArg* values,
                               size_t count);

// The layers of a texture, one visit per layer: the layer list's file name, the layer's index in its list (from
// 0) and its name. False when the texture is not known.
using LayerVisitor = void (*)(void* context, const char* listName, int index, const char* layerName);
struct AppearanceSources {
    bool (*textureLayers)(const char* textureName, LayerVisitor visit, void* context) = nullptr;
    // Colour i of a named palette of the material library as red, green, blue, alpha; false past its end or without
    // the palette.
    bool (*paletteColour)(const char* palette, int index, uint8_t rgba[4]) = nullptr;
    // The application settings' switches ("BeardModels", "NoFaceDecorations").
    bool (*settingOn)(const char* key) = nullptr;
};
AppearanceSources& AppearanceSourceTable();

class AppearanceConfig {
public:
    // Splits the starting equipment into the six rows (entries of other slots are left out; order is kept).
    explicit AppearanceConfig(const std::vector<StartingEquipment>& equipment = {});
    virtual ~AppearanceConfig() = default;

    // Counts and ranges from the installed art, the equipment choices cleared, and the default clothes put on the
    // character.
    void Setup(LobbyCharacter* character);
    // Extends the ranges from a head texture's layers (numbered from 1 in their list) or a body texture's (from 0).
    void AddHeadLayer(const char* listName, int index, const char* layerName);
    void AddBodyLayer(const char* layerName, int index);

    // Sends the races, palettes and option controls to the movie; nothing without the settings file.
    void SendConfig(movie::Movie* m, MovieInvokeFn invoke);
    // The movie's "update": one option change applied to the character. Writes stay inside the 40 + 26 bytes.
    void ApplyUpdate(const char* text);
    // Row 0..5, entry n (0 none); ignored past the row's count.
    void SetEquipmentChoice(int row, int n);
    // The item of each row's choice (0 without).
    void ChosenItems(int32_t (&items)[kEquipmentRows]) const;
    // "hide" and "show": "pants" (any case) is slot 14, anything else slot 6.
    void HideClothing(const char* what);
    void ShowClothing(const char* what);

    // Takes the settings from text instead of the file (a copy; an empty text counts as no file).
    void UseSettingsText(const std::string& text);
    // The settings file's path, read once on the first SendConfig (relative: the data folder).
    std::string settingsPath = "charcreate.ini";

    uint8_t lastHead = 0;
    uint8_t eyeColourMax = 10;
    uint8_t skinValueMax = 8;
    uint8_t skinShadeMax = 4;
    uint8_t ageMax = 3;
    uint8_t maleHairCount = 0;
    uint8_t femaleHairCount = 0;
    uint8_t beardModelCount = 0;
    uint8_t facePiercingCount = 0;
    LayerRange paint, tattoo, stubble, beardLayer, lipstick, eyeshadow, hairColour, bodyHair, bodyPiercing;
    uint8_t counters[2] = {1, 1};
    uint8_t equipmentChoice[kEquipmentRows] = {};
    std::vector<EquipmentChoiceEntry> equipment[kEquipmentRows];
    int32_t savedBolton = 0;
    bool male = true;
    LobbyCharacter* character = nullptr;

private:
    bool LoadSettings();
    IniFile settings_;
    bool settingsRead_ = false;
};

// Sends "_root.SetPaletteColors" with the palette's name and its first count colours as "rrggbbaa" joined by ",".
void SendPaletteColors(movie::Movie* m, MovieInvokeFn invoke, const char* palette, int count);

}  // namespace lobby
