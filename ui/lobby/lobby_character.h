// A character standing in the character selection, as the selection, the creator and the head panel use it: the
// packed look (40 appearance bytes and 13 body-layer words), model, heading, body scale, place, name, level, guild
// name and the 32 equipment slots. The class itself keeps the values only; the owner of characters derives from it
// with the character's model and fills CharacterServices.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct V3DOBJECT;

namespace lobby {

inline constexpr int kAppearanceBytes = 40;
inline constexpr int kBodyLayerBytes = 26;  // 13 little-endian words
inline constexpr int kBodyLayerWords = 13;
inline constexpr int kBoltOnSlots = 32;
inline constexpr int32_t kMaleModel = 1;
inline constexpr int32_t kFemaleModel = 7;

class LobbyCharacter {
public:
    virtual ~LobbyCharacter() = default;

    // Rebuilds the textures from the appearance bytes, and the limbs from the body layers.
    virtual void ApplyAppearance() {}
    virtual void ApplyBodyLayers() {}
    // The model of a body (1 male, 7 female).
    virtual void SetModel(int32_t newModel) { model = newModel; }
    // Attaches a bolt-on model to an equipment slot (0 empties it).
    virtual void SetBolton(int slot, int32_t boltOn) {
        if (slot >= 0 && slot < kBoltOnSlots)
            boltOns[slot] = boltOn;
    }
    virtual void StartSelectionPose() { selectionPose = true; }
    virtual void EndSelectionPose() { selectionPose = false; }
    // The frame's update and idle animation; variation plays the idle variation.
    virtual void Update(float dt, bool variation) { (void)dt, (void)variation; }
    // Puts the character's model where the character stands (place, heading, hidden) in the selection's scene and
    // answers its scene object; null for a character without a model, which is not drawn and not picked.
    virtual V3DOBJECT* Place() const { return nullptr; }
    // The bounds of the character's body model (min x, y, z, max x, y, z); false without a model.
    virtual bool ModelBounds(float box[6]) const {
        (void)box;
        return false;
    }
    // The highest top of the models attached to the body (worn items, held weapons) in the body's frame; false
    // when nothing is attached.
    virtual bool AttachedTop(float* top) const {
        (void)top;
        return false;
    }

    // "hmf" for the female body, "hmm" for any other.
    const char* Prefix() const { return model == kFemaleModel ? "hmf" : "hmm"; }
    bool Female() const { return model == kFemaleModel; }

    uint16_t BodyWord(int i) const {
        return static_cast<uint16_t>(bodyLayers[2 * i] | bodyLayers[2 * i + 1] << 8);
    }
    void SetBodyWord(int i, uint16_t value) {
        bodyLayers[2 * i] = static_cast<uint8_t>(value);
        bodyLayers[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    uint16_t AppearanceWord(int offset) const {
        return static_cast<uint16_t>(appearance[offset] | appearance[offset + 1] << 8);
    }
    void SetAppearanceWord(int offset, uint16_t value) {
        appearance[offset] = static_cast<uint8_t>(value);
        appearance[offset + 1] = static_cast<uint8_t>(value >> 8);
    }

    std::string name;
    int32_t model = kMaleModel;
    uint8_t appearance[kAppearanceBytes] = {};
    uint8_t bodyLayers[kBodyLayerBytes] = {};
    int32_t boltOns[kBoltOnSlots] = {};
    int32_t tints[kBoltOnSlots] = {};
    double x = 0, y = 0, z = 0;
    double heading = 0;  // tenths of a degree
    int32_t bodyScale = 100;
    uint16_t level = 0;
    std::string guildName;
    int slot = -1;
    float animationOffset = 0;
    bool hidden = false;
    bool selectionPose = false;
    bool loaded = true;
};

// Where characters come from: the resource manager creates them (at a place and heading), attaches bolt-ons and is
// reset. A null createCharacter makes a plain LobbyCharacter; a null addBolton sets the slot on the character.
struct CharacterServices {
    LobbyCharacter* (*createCharacter)(int slot, const char* name, int32_t model, const uint8_t* appearance,
                                       const uint8_t* bodyLayers, double x, double y, double z,
                                       double heading) = nullptr;
    void (*addBolton)(int slot, LobbyCharacter* character, int32_t boltOn) = nullptr;
    void (*reset)() = nullptr;
};
CharacterServices& CharacterServiceTable();

// Creates through the table (or the plain character) and attaches through it.
LobbyCharacter* CreateLobbyCharacter(int slot, const char* name, int32_t model, const uint8_t* appearance,
                                     const uint8_t* bodyLayers, double x, double y, double z, double heading);
void AttachBolton(int slot, LobbyCharacter* character, int32_t boltOn);

}  // namespace lobby
