/*
 * Turns the installed art and the starting equipment into the limits of the creator's options,
 * describes those options to the creator movie, and applies the movie's edits to a character.
 * Setup comes first: it binds the character, counts model files and gathers layer ranges, which
 * ApplyUpdate later uses to turn the movie's choices into layer numbers. SendConfig reads the
 * settings on first use and passes palettes and controls on. ApplyUpdate edits the packed bytes
 * and then has the character rebuild its look; clothing goes through SetEquipmentChoice, whose
 * choices ChosenItems reads back.
 */
#include "ui/lobby/appearance_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "core/loaded_file.h"
#include "platform/os/path.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/lobby_local.h"

namespace lobby {

// The order must match the Option enum, since ApplyUpdate uses the index found here as the option.
// No key is the beginning of another, so a prefix match is unambiguous.
const char* const kAppearanceOptionKeys[kOptionKeyCount] = {
    "Head",       "Skin Color", "Face",      "Age",       "Eye Color",     "Hair",      "Facial Hair",
    "Facial2 Hair", "Piercing", "Tattoo",    "Lipstick",  "Eyeshadow",     "Paint",     "Body Hair",
    "Body Piercing", "Right Arm", "Left Arm", "Right Leg", "Left Leg",     "Scale",     "Shirt",
    "Pants",      "Hat",        "Shoes",     "Glasses",
};
const char* const kRaceNames[kRaceCount] = {"hmm", "hmf"};

namespace {

// Option indices of kAppearanceOptionKeys.
enum Option : int {
    // Two runs must stay consecutive: kRightArm to kLeftLeg index kLimbWords, and kShirt to
    // kGlasses become equipment rows 0 to 4.
    kHead, kSkinColor, kFace, kAge, kEyeColor, kHair, kFacialHair, kFacial2Hair, kPiercing, kTattoo, kLipstick,
    kEyeshadow, kPaint, kBodyHair, kBodyPiercing, kRightArm, kLeftArm, kRightLeg, kLeftLeg, kScale, kShirt,
    kPants, kHat, kShoes, kGlasses,
};

// The body-layer word of each limb option.
constexpr int kLimbWords[4] = {6, 7, 9, 11};
constexpr int kPiercingSlots = 6;
constexpr int kTattooSlots = 3;
constexpr int kPaintSlots = 8;
constexpr int kMaxLastHead = 25;
constexpr int kSkinByte = 4;

AppearanceSources g_sources;

// A colour or layer word: the colour above bit 10, the layer below.
uint16_t LayerWord(int colour, int layer, int flags) {
    // The cast keeps 16 bits, leaving six for the colour, and a layer above 255 would run into the
    // flag bits. Colour 3, layer 5 and flag 0x100 give 3072 + 5 + 256 = 3333.
    return static_cast<uint16_t>((colour << 10) | layer | flags);
}

// Counts the files that match. A failed scan gives back the caller's previous value, while a
// successful scan that finds nothing gives 0.
int ScanCount(const char* folder, const char* pattern, int unchanged) {
    V3DLIST* dirs = nullptr;
    V3DLIST* files = nullptr;
    if (!V3D_ScanDirectory(folder, &dirs, &files, pattern, DataDir()))
        return unchanged;
    const int count = files ? files->count : 0;
    if (dirs)
        V3D_ListDestroy(dirs);
    if (files)
        V3D_ListDestroy(files);
    return count;
}

bool Contains(const char* text, const char* word) {
    return text && std::strstr(text, word);
}

// The skin byte packs a % 5 in its high four bits and (a / 5) * 3 + face in its low four, so the
// face (low % 3) survives a colour change. With a = 7 and a low part of 1 the result is 0x24: 7 %
// 5 = 2, and 1 + 1 * 3 = 4.
void SkinFromColour(uint8_t* appearance, int a) {
    const int low = appearance[kSkinByte] & 0x0f;
    const int value = (low % 3 + (a / 5) * 3) & 0x0f;
    appearance[kSkinByte] = static_cast<uint8_t>(((a % 5) & 0x0f) << 4 | value);
}

}  // namespace

AppearanceSources& AppearanceSourceTable() {
    return g_sources;
}

// The first call sets both ends and later ones move just the end, so layers must arrive in
// ascending order. Layers 3, 4 and 7 give 3 to 7, gap included.
void LayerRange::Extend(int layer) {
    if (first == 255)
        first = static_cast<uint8_t>(layer);
    last = static_cast<uint8_t>(layer);
}

AppearanceConfig::AppearanceConfig(const std::vector<StartingEquipment>& equipmentList) {
    for (const StartingEquipment& e : equipmentList)
        for (int row = 0; row < kEquipmentRows; ++row)
            if (e.slot == kEquipmentRowSlots[row])
                equipment[row].push_back({e.item, e.model});
}

// The index is shifted by one because layer 0 in a packed word stands for no layer. In the make-up
// list the first word that matches decides, so a name holding both "hair" and "lip" counts as hair
// colour.
void AppearanceConfig::AddHeadLayer(const char* listName, int index, const char* layerName) {
    const int layer = index + 1;
    if (os::EqualNoCase(listName, "tats.ltf")) {
        if (!Contains(layerName, "npc_"))
            tattoo.Extend(layer);
    } else if (os::EqualNoCase(listName, "makeup.ltf")) {
        if (Contains(layerName, "hair"))
            hairColour.Extend(layer);
        else if (Contains(layerName, "stbl"))
            stubble.Extend(layer);
        else if (Contains(layerName, "brd"))
            beardLayer.Extend(layer);
        else if (Contains(layerName, "lip"))
            lipstick.Extend(layer);
        else if (Contains(layerName, "eysh"))
            eyeshadow.Extend(layer);
    } else if (os::EqualNoCase(listName, "paint.ltf")) {
        if (!Contains(layerName, "npc_"))
            paint.Extend(layer);
    }
}

void AppearanceConfig::AddBodyLayer(const char* layerName, int index) {
    if (Contains(layerName, "bdyhair"))
        bodyHair.Extend(index);
    else if (Contains(layerName, "pierce"))
        bodyPiercing.Extend(index);
}

void AppearanceConfig::Setup(LobbyCharacter* who) {
    character = who;
    male = !who || std::strcmp(who->Prefix(), "hmf") != 0;
    // The fallback is lastHead + 1 because one is taken off again below, so a failed scan leaves
    // lastHead as it was. Twelve files give 11, and none gives 0.
    const int heads = ScanCount("bolton\\hmm\\ind_acc\\heads\\", "head0*.v3c", lastHead + 1);
    lastHead = static_cast<uint8_t>(std::clamp(heads - 1, 0, kMaxLastHead));
    maleHairCount = static_cast<uint8_t>(ScanCount("bolton\\hmm\\ind_acc\\hair\\", "hair*.v3c", maleHairCount));
    femaleHairCount = static_cast<uint8_t>(ScanCount("bolton\\hmf\\ind_acc\\hair\\", "hair*.v3c", femaleHairCount));
    if (g_sources.settingOn && g_sources.settingOn("BeardModels"))
        beardModelCount =
            static_cast<uint8_t>(ScanCount("bolton\\hmm\\ind_acc\\faceacc\\", "fhair*.v3c", beardModelCount));
    facePiercingCount =
        static_cast<uint8_t>(ScanCount("bolton\\hmm\\ind_acc\\faceacc\\", "fp*.v3c", facePiercingCount));

    if (g_sources.textureLayers) {
        char texture[32];
        std::snprintf(texture, sizeof texture, "%s_%s", who ? who->Prefix() : "hmm", "head00.tga");
        g_sources.textureLayers(
            texture,
            [](void* self, const char* list, int index, const char* layer) {
                static_cast<AppearanceConfig*>(self)->AddHeadLayer(list, index, layer);
            },
            this);
        for (const char* race : kRaceNames) {
            std::snprintf(texture, sizeof texture, "%s_%s", race, "body.tga");
            g_sources.textureLayers(
                texture,
                [](void* self, const char*, int index, const char* layer) {
                    static_cast<AppearanceConfig*>(self)->AddBodyLayer(layer, index);
                },
                this);
        }
    }
    counters[0] = counters[1] = 5;
    std::fill(std::begin(equipmentChoice), std::end(equipmentChoice), 0);
    savedBolton = 0;
    for (int row = 0; row < kEquipmentRows; ++row) {
        const int slot = kEquipmentRowSlots[row];
        // Shirt, pants, shoes and the sixth row start with their first entry; hat and glasses
        // start empty, as does a row with nothing on offer.
        if ((slot != 6 && slot != 14 && slot != 17 && slot != 20) || equipment[row].empty())
            continue;
        equipmentChoice[row] = 1;
        if (slot != 20 && who)
            AttachBolton(slot, who, equipment[row].front().model);
    }
}

bool AppearanceConfig::LoadSettings() {
    if (settingsRead_)
        return settings_.IsLoaded();
    // Set before the read, so a missing file is looked for once and not again at each SendConfig.
    settingsRead_ = true;
    LoadedFile file(DataDir(), settingsPath);
    UseSettingsText(std::string(file.Bytes().begin(), file.Bytes().end()));
    return settings_.IsLoaded();
}

// Also marks the settings as read, so a later SendConfig uses this text and does not open the
// file.
void AppearanceConfig::UseSettingsText(const std::string& text) {
    settingsRead_ = true;
    settings_.Clear();
    if (text.empty())
        return;
    std::string copy = text;
    copy.push_back('\0');
    settings_.LoadFromText(copy.data());
}

void SendPaletteColors(movie::Movie* m, MovieInvokeFn invoke, const char* palette, int count) {
    std::string colours;
    for (int i = 0; i < count; ++i) {
        uint8_t rgba[4];
        // Stops at the first missing colour, so a short palette sends fewer than count entries and
        // an absent one sends an empty string.
        if (!g_sources.paletteColour || !g_sources.paletteColour(palette, i, rgba))
            break;
        char part[12];
        std::snprintf(part, sizeof part, "%02x%02x%02x%02x", rgba[0], rgba[1], rgba[2], rgba[3]);
        if (!colours.empty())
            colours += ',';
        colours += part;
    }
    const movie::MovieArg args[] = {{palette}, {colours.c_str()}};
    invoke(m, "_root.SetPaletteColors", "%s%s", args, 2);
}

void AppearanceConfig::SendConfig(movie::Movie* m, MovieInvokeFn invoke) {
    if (!invoke || !LoadSettings())
        return;
    const std::string races = std::string(kRaceNames[0]) + "," + kRaceNames[1];
    const movie::MovieArg raceArg[] = {{races.c_str()}};
    invoke(m, "_root.SetRaces", "%s", raceArg, 1);
    SendPaletteColors(m, invoke, "skin", 32);
    SendPaletteColors(m, invoke, "tats", 64);
    SendPaletteColors(m, invoke, "makeup", 64);
    for (const char* key : kAppearanceOptionKeys) {
        const int entries = settings_.GetInt("Entries", key);
        const int total = settings_.GetInt("Total", key);
        const int defaultValue = settings_.GetInt("Default", key);
        const char* display = settings_.GetString("DisplayName", key);
        const bool displayName =
            display && (os::EqualNoCase(display, "TRUE") || os::EqualNoCase(display, "YES") || !std::strcmp(display, "1"));
        const char* control = settings_.GetString("Control", key);
        const char* race = settings_.GetString("Race", key);
        const char* palette = settings_.GetString("Palette", key);
        const char* indexes = settings_.GetString("PaletteIndexes", key);
        const char* paletteDisplay = settings_.GetString("PaletteDisplay", key);
        const char* names = displayName ? settings_.GetString("Names", key) : nullptr;
        for (const char* raceName : kRaceNames) {
            // An option is sent once per race that its Race entry mentions, so one without that
            // entry is not sent.
            if (!Contains(race, raceName))
                continue;
            const movie::MovieArg args[] = {{key},     {raceName}, {nullptr, entries > 0 ? entries : 1},
                                            {nullptr, total}, {nullptr, defaultValue}, {control}, {names}};
            invoke(m, "_root.SetConfig", "%s%s%d%d%d%s%s", args, 7);
        }
        if (!palette || os::EqualNoCase(palette, "Null"))
            continue;
        for (const char* raceName : kRaceNames) {
            if (!Contains(race, raceName))
                continue;
            const movie::MovieArg args[] = {{key}, {raceName}, {palette}, {indexes}, {paletteDisplay}};
            invoke(m, "_root.SetPaletteConfig", "%s%s%s%s%s", args, 5);
        }
    }
    invoke(m, "_root.ConfigDone", nullptr, nullptr, 0);
}

void AppearanceConfig::ApplyUpdate(const char* text) {
    LobbyCharacter* who = character;
    if (!who || !text)
        return;
    if (!std::strncmp(text, "Race", 4)) {
        char race[16] = "";
        if (std::sscanf(text, "Race %15s", race) != 1)
            race[0] = '\0';
        // A race change clears the body hair or piercing word, the two words that facial hair,
        // lipstick and eyeshadow write at bytes 20 and 22, and byte 6, before the model is
        // swapped.
        who->SetBodyWord(0, 0);
        std::fill(who->appearance + 20, who->appearance + 24, 0);
        who->appearance[6] = 0;
        who->ApplyAppearance();
        who->ApplyBodyLayers();
        // The scale is put back after the model change, so the size chosen earlier outlasts
        // SetModel whatever that does to it.
        const int32_t scale = who->bodyScale;
        who->SetModel(std::strcmp(race, "hmf") == 0 ? kFemaleModel : kMaleModel);
        who->bodyScale = scale;
        return;
    }
    int option = -1;
    size_t keyLength = 0;
    for (int i = 0; i < kOptionKeyCount; ++i) {
        keyLength = std::strlen(kAppearanceOptionKeys[i]);
        if (!std::strncmp(text, kAppearanceOptionKeys[i], keyLength)) {
            option = i;
            break;
        }
    }
    if (option < 0)
        return;
    // One separator after the key; numbers that are missing read 0.
    const char* numbers = text + keyLength;
    // A text that ends with its key has no separator, and stepping over the terminator would leave
    // the string.
    if (*numbers)
        ++numbers;
    int a = 0, b = 0, c = 0;
    std::sscanf(numbers, "%d %d %d", &a, &b, &c);
    if (a < 0)
        return;

    uint8_t* look = who->appearance;
    const uint8_t skinBefore = look[kSkinByte];
    bool bodyWritten = false;
    switch (option) {
        case kHead:
            look[0] = static_cast<uint8_t>(a);
            if (b > 0)
                SkinFromColour(look, b);
            break;
        case kSkinColor:
            SkinFromColour(look, a);
            break;
        case kFace: {
            // Replaces the face and keeps the rest of the skin byte: a low part of 7 is 2 * 3 + 1,
            // so face 2 makes it 2 * 3 + 2 = 8. A face of 3 or more falls back to 0.
            const int face = a >= 3 ? 0 : a;
            const int low = look[kSkinByte] & 0x0f;
            look[kSkinByte] = static_cast<uint8_t>((look[kSkinByte] & 0xf0) | (((low / 3) * 3 + face) & 0x0f));
            break;
        }
        case kAge:
            look[5] = static_cast<uint8_t>(a);
            break;
        case kEyeColor:
            look[3] = static_cast<uint8_t>(a);
            break;
        case kHair:
            look[1] = static_cast<uint8_t>(a);
            look[2] = static_cast<uint8_t>(b - 32);
            break;
        case kFacialHair:
        case kFacial2Hair:
        case kLipstick:
        case kEyeshadow: {
            // Facial hair and lipstick share the word at byte 20, the other two the word at byte
            // 22, so the later choice of a pair replaces the earlier.
            const int j = option == kFacialHair || option == kLipstick ? 0 : 1;
            const LayerRange& range = option == kFacialHair ? stubble
                                      : option == kFacial2Hair ? beardLayer
                                      : option == kLipstick    ? lipstick
                                                               : eyeshadow;
            // The choice counts from 1 within the range: with first = 10, choice 2 is layer 11,
            // and 0 means no layer.
            const int layer = a > 0 ? a + range.first - 1 : 0;
            who->SetAppearanceWord(20 + 2 * j, LayerWord(b, layer, 0x100));
            break;
        }
        case kPiercing:
            if (c < 0 || c >= kPiercingSlots)
                return;
            // The top bit holds b and the low seven bits hold a: a = 3 with b = 1 gives 0x83.
            look[8 + c] = static_cast<uint8_t>((b & 1) << 7 | (a & 0x7f));
            break;
        case kTattoo:
            if (c < 0 || c >= kTattooSlots)
                return;
            who->SetAppearanceWord(14 + 2 * c, LayerWord(b, a > 0 ? a + tattoo.first : 0, 0));
            break;
        case kPaint:
            if (c < 0 || c >= kPaintSlots)
                return;
            // The last slot writes at 24 + 2 * 7 = 38, the final word of the 40 bytes.
            who->SetAppearanceWord(24 + 2 * c, LayerWord(b, a > 0 ? a + paint.first : 0, 0x200));
            break;
        case kBodyHair:
        case kBodyPiercing: {
            const LayerRange& range = option == kBodyHair ? bodyHair : bodyPiercing;
            who->SetBodyWord(0, LayerWord(b, a > 0 ? a + range.first - 1 : 0, 0));
            bodyWritten = true;
            break;
        }
        case kRightArm:
        case kLeftArm:
        case kRightLeg:
        case kLeftLeg:
            who->SetBodyWord(kLimbWords[option - kRightArm], LayerWord(b, a & 0xff, 0));
            bodyWritten = true;
            break;
        case kScale:
            // A percentage; a value outside 90 to 110 is ignored. The scale is no part of the
            // packed look, so nothing is reapplied.
            if (a >= 90 && a <= 110)
                who->bodyScale = a;
            return;
        default:  // the clothing rows
            SetEquipmentChoice(option - kShirt, a);
            return;
    }
    who->ApplyAppearance();
    // The body is rebuilt when one of its words was written or the skin byte changed, which a face
    // change can also do.
    if (bodyWritten || look[kSkinByte] != skinBefore)
        who->ApplyBodyLayers();
}

void AppearanceConfig::SetEquipmentChoice(int row, int n) {
    // n may equal the list's size, since choices count from 1 and 0 means none: with three
    // entries, 0 to 3 are accepted.
    if (row < 0 || row >= kEquipmentRows || n < 0 || n > static_cast<int>(equipment[row].size()))
        return;
    equipmentChoice[row] = static_cast<uint8_t>(n);
    if (character)
        AttachBolton(kEquipmentRowSlots[row], character, n > 0 ? equipment[row][n - 1].model : 0);
}

void AppearanceConfig::ChosenItems(int32_t (&items)[kEquipmentRows]) const {
    for (int row = 0; row < kEquipmentRows; ++row) {
        const int n = equipmentChoice[row];
        items[row] = n > 0 && n <= static_cast<int>(equipment[row].size()) ? equipment[row][n - 1].item : 0;
    }
}

namespace {

int ClothingSlot(const char* what) {
    return what && os::EqualNoCase(what, "pants") ? 14 : 6;
}

}  // namespace

// One value is kept for both slots, so ShowClothing must follow with the same word before other
// clothing is hidden; otherwise the saved model is lost or lands in the other slot.
void AppearanceConfig::HideClothing(const char* what) {
    if (!character)
        return;
    const int slot = ClothingSlot(what);
    savedBolton = character->boltOns[slot];
    AttachBolton(slot, character, 0);
}

void AppearanceConfig::ShowClothing(const char* what) {
    if (character)
        AttachBolton(ClothingSlot(what), character, savedBolton);
}

}  // namespace lobby
