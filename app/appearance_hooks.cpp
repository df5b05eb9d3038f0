// The account's character records, the player's look stored back into them, the head panel on the player in the
// world, and the appearance sources over the UI libraries.
#include "app/appearance_hooks.h"

#include <algorithm>
#include <cstring>

#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/startup.h"
#include "game/entities/actor_links.h"
#include "game/entities/character_paint.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/player/player.h"
#include "game/world/asset_hooks.h"
#include "net/packet_buffer.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/texture_pack.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/head_panel.h"
#include "ui/lobby/lobby_character.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

CharacterSlotRecord* Record(int slot) {
    if (slot < 0 || slot >= kCharacterSlotRecords)
        return nullptr;
    return &LoginFlow().session.characters[slot];
}

// The player's look into a character record: model, scale, name, packed appearance, body layers and the bolt-on
// model and tint of each equipment slot. The level stays the record's: the world does not change it.
void StoreAppearance(int slot) {
    CharacterSlotRecord* r = Record(slot);
    Player* player = Player::Instance();
    if (!r || !player)
        return;
    r->characterId = player->modelId;
    r->valueB = player->scalePercent;
    BoundedStrCopy(r->name, player->name ? player->name : "", sizeof r->name);
    Character::PackAppearance(r->appearance, *player);
    for (int i = 0; i < 13; ++i) {
        r->bodyLayers[2 * i] = uint8_t(player->bodyParams.bodyLayers[i]);
        r->bodyLayers[2 * i + 1] = uint8_t(player->bodyParams.bodyLayers[i] >> 8);
    }
    if (player->equipment) {
        for (int i = 0; i < kCharacterBoltOns; ++i) {
            const EquipmentEntry& e = player->equipment[i];
            r->boltOns[i] = e.model ? e.model->definitionId : 0;
            r->tints[i] = int32_t(e.tint);
        }
    }
}

void InstallCharacterRecords() {
    WorldEntryServices& w = WorldEntry();
    w.characterCount = [] { return std::clamp(LoginFlow().session.characterSlotCount, 0, kCharacterSlotRecords); };
    w.characterHasModel = [](int slot) {
        const CharacterSlotRecord* r = Record(slot);
        return r && r->characterId != 0;
    };
    w.characterRecord = [](int slot) -> const void* { return Record(slot); };
    w.characterAppearance = [](int slot, uint16_t* first, uint16_t* second) {
        const CharacterSlotRecord* r = Record(slot);
        *first = r ? r->valueA : 0;
        *second = r ? r->valueB : 0;
    };
    w.storeAppearance = StoreAppearance;
}

// The player as the head panel edits it: the panel's changes reach the live character at once; the body model and
// the scale go to the server with the update, whose answer dresses the player again.
class PlayerLook final : public lobby::LobbyCharacter {
public:
    void Load(Player* player) {
        name = player->name ? player->name : "";
        model = player->modelId == lobby::kFemaleModel ? lobby::kFemaleModel : lobby::kMaleModel;
        bodyScale = player->scalePercent;
        Character::PackAppearance(appearance, *player);
        for (int i = 0; i < lobby::kBodyLayerWords; ++i)
            SetBodyWord(i, player->bodyParams.bodyLayers[i]);
    }
    void ApplyAppearance() override {
        if (Player* player = Live()) {
            player->SetAppearance(appearance);
            player->ApplyAppearance(nullptr, false);
        }
    }
    void ApplyBodyLayers() override {
        if (Player* player = Live()) {
            for (int i = 0; i < lobby::kBodyLayerWords; ++i)
                player->bodyParams.bodyLayers[i] = BodyWord(i);
            player->bodyTextureDirty = 1;
        }
    }
    void SetBolton(int slot, int32_t boltOn) override {
        LobbyCharacter::SetBolton(slot, boltOn);
        if (Player* player = Live(); player && slot >= 0 && slot < lobby::kBoltOnSlots)
            player->SetBolton(slot, boltOn);
    }

private:
    static Player* Live() { return Player::Instance(); }
};

PlayerLook g_playerLook;

GameWindow* MakeHeadPanel(const UiWindowRequest& request) {
    Glyph* desktop = UiShellCall::Desktop();
    return lobby::HeadPanel::Create(desktop, 0, request.title ? request.title : "Head Panel", -1, -1, true);
}

// The head panel opened on the player's own character: its look as it stands now, from the first step.
void LoadHeadPanel(GameWindow* window) {
    auto* panel = dynamic_cast<lobby::HeadPanel*>(window);
    Player* player = Player::Instance();
    if (!panel || !player)
        return;
    g_playerLook.Load(player);
    panel->SetCharacter(&g_playerLook, nullptr);
    panel->SetStep(0);
}

const char* BaseName(const char* path) {
    const char* base = path ? path : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

V3DMATLIB* const* UiLibraries() {
    static V3DMATLIB* libraries[3];
    const ShellResources& r = Resources();
    libraries[0] = r.gamePack, libraries[1] = r.lobbyPack, libraries[2] = r.interfaceLibrary;
    return libraries;
}

// Every layer of every list (page) of the texture, in order.
bool VisitTextureLayers(const char* textureName, lobby::LayerVisitor visit, void* context) {
    V3DLTF* set = FindUiLayerTexture(textureName);
    if (!set)
        return false;
    const int pages = V3D_LtfGetPageCount(set);
    for (int page = 0; page < pages; ++page) {
        int first = 0;
        const int count = V3D_LtfGetPageRange(set, page, &first) + 1;
        const char* list = BaseName(V3D_LtfGetPageName(set, page));
        for (int i = 0; i < count; ++i)
            if (const V3DLTFENTRY* entry = V3D_LtfGetEntry(first + i, set))
                visit(context, list, i, entry->name);
    }
    return true;
}

bool PaletteColour(const char* name, int index, uint8_t rgba[4]) {
    if (index < 0 || index > 255)
        return false;
    for (int i = 0; i < 3; ++i) {
        V3DMATLIB* library = UiLibraries()[i];
        if (const V3DPALETTE* palette = library ? V3D_MatLib_FindPalette(library, name) : nullptr) {
            int c[4];
            V3D_GetPaletteColor(palette, index, &c[0], &c[1], &c[2], &c[3]);
            for (int k = 0; k < 4; ++k)
                rgba[k] = uint8_t(c[k]);
            return true;
        }
    }
    return false;
}

// The body texture's hair tints: the index of the first body-hair layer, else the first list's layers but one.
int32_t BodyHairTints(const char* packName) {
    V3DLTF* set = FindUiLayerTexture(packName);
    if (!set)
        return 0;
    const int index = V3D_LtfFindTexture(set, "ng_bdyhair01");
    return index >= 0 ? index : V3D_LtfGetPageRange(set, 0, nullptr);
}

}  // namespace

V3DLTF* FindUiLayerTexture(const char* name) {
    for (int i = 0; i < 3; ++i) {
        V3DMATLIB* library = UiLibraries()[i];
        if (void* set = library && name ? V3D_MatLib_FindIn(library, V3D_ML_LAYERTEXTURES, name) : nullptr)
            return static_cast<V3DLTF*>(set);
    }
    return nullptr;
}

void RegisterAppearanceHooks() {
    InstallCharacterRecords();
    // The painted head and body textures of characters find their layered files where the lobby does.
    PaintLink().findLayeredFile = FindUiLayerTexture;
    UiWindows().SetFactory(UiWin::kHeadPanel, MakeHeadPanel);
    UiRequestLink().headPanelLoad = LoadHeadPanel;
    lobby::HeadPanelServiceTable().sendCharUpdate = [](int32_t mask, const char* name, int32_t model, int32_t scale,
                                                       const uint8_t* appearance, const uint8_t* bodyLayers) {
        SendCharUpdate(uint32_t(mask), name, uint32_t(model), uint32_t(scale), appearance, bodyLayers);
    };
    lobby::AppearanceSourceTable().textureLayers = VisitTextureLayers;
    lobby::AppearanceSourceTable().paletteColour = PaletteColour;
    AssetShellHooks().bodyHairTints = BodyHairTints;
    // The text tokens' gender value: the body's model number (1 male, 7 female).
    PlayerLink().gender = [] { return int(Player::Instance()->modelId); };
    // The character menu's bolt-on sets and hair cycle, the character updates they send, and the player's equipment
    // shown again after a camera-mode change.
    UiRequestLink().toggleBoltonSet = [](Actor* actor, int32_t set) {
        if (Character* character = dynamic_cast<Character*>(actor))
            character->ToggleBoltonSet(set);
    };
    ActorLink().sendCharUpdate = [](uint32_t mask, uint32_t value, const uint8_t* appearance) {
        SendCharUpdate(mask, nullptr, value, 0, appearance, nullptr);
    };
    PlayerLink().refreshEquipmentSlot = [](int slot) { Player::Instance()->RefreshEquipmentSlot(slot); };
}
