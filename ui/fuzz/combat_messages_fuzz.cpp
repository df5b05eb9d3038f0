// Fuzz target: one message of the combat family at a data version of 21 to 32, handled in the world state with a UI
// manager (its definition lists), a game world holding the player (slot 3) and an NPC (slot 261), and recording
// character windows that check every text they are handed. Input: the version (21 + byte 0 mod 12), the message
// number (bytes 1-2, little-endian), then the payload. Checks: no crash, no read outside the message, every text
// terminated, every kept definition within its bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/list.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/character_links.h"
#include "ui/combat_messages.h"
#include "ui/definitions.h"
#include "ui/known_actions.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

volatile size_t g_sum = 0;

// Reads the text to its end (under the sanitizers an unterminated text shows).
void Touch(const char* text) {
    if (text)
        g_sum = g_sum + std::strlen(text);
}

void Install() {
    CharacterWindowLinks& w = CharacterWindows();
    w.defineEffect = [](const EffectDefinition& d) { Touch(d.name), Touch(d.description); };
    w.showEffectOffer = [](const UID&, int32_t, const char* name, double) { Touch(name); };
    w.showRespecConfirm = [](const char* text) { Touch(text); };
    w.addKnowledge = [](int32_t, const char* name, const char* description) { Touch(name), Touch(description); };
    w.addAction = [](const KnownAction& a) {
        Touch(a.name), Touch(a.description);
        return true;
    };
    w.fatigueItem = [](int32_t* baseId, const char** name) {
        *baseId = 5;
        *name = "Stimpack";
        return true;
    };
    w.setFatigue = [](int32_t, bool, const char* text) { Touch(text); };
    w.respecErrorText = [](int32_t) { return "refused"; };
    UiShell().gameState = [] { return uint8_t(11); };
    UiShell().stringResource = [](int32_t) { return "%d %s %s"; };
}

struct Rig {
    GameWorld world;
    UIMgr* ui = nullptr;
    Actor* player = nullptr;
    Rig() {
        SetGameWorld(&world);
        ui = new UIMgr();
        SetTheUIMgr(ui);
        if (!ui->BuildUI())
            std::abort();
        player = new Actor(UID{7, 1}, 1);
        player->localPlayer = true;
        player->slot = 3;
        player->SetName("Me");
        auto* npc = new Actor(UID{9, 0xB0000000u}, 1);
        npc->slot = 261;
        npc->SetName("Warden");
        world.characters.Add(npc);
    }
};

Actor* g_player = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig* rig = [] {
        LogSetLevel(0);
        Install();
        Rig* r = new Rig;
        g_player = r->player;
        PlayerLink().instance = [] { return g_player; };
        return r;
    }();
    if (size < 3)
        return 0;
    const int version = 21 + data[0] % 12;
    const int number = data[1] | data[2] << 8;
    msgtest::RecordingBuffer buffer(1 << 16);
    const std::vector<uint8_t> payload(data + 3, data + size);
    if (payload.size() > 60000 || !buffer.Load(number, payload))
        return 0;
    HandleCombatMessage(number, &buffer, version);
    for (V3DLIST* list : {rig->ui->attributeDefinitions, rig->ui->knowledgeDefinitions})
        for (V3DLISTNODE* node = list->head; node; node = node->next)
            if (!node->data)
                std::abort();
    for (V3DLISTNODE* node = rig->ui->attributeDefinitions->head; node; node = node->next) {
        const auto* e = static_cast<const AttributeEntry*>(node->data);
        if (e->name[sizeof e->name - 1] || e->id != node->key)
            std::abort();
    }
    return 0;
}
