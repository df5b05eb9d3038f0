// The shell's wiring of the actors' overhead display and of the chat's balloons over the speaker.
#include "app/overhead_hooks.h"

#include <strings.h>

#include "app/app_object.h"
#include "app/settings.h"
#include "app/startup.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_utils.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "render/matlib.h"
#include "ui/character_links.h"
#include "ui/chat/chat_services.h"
#include "ui/text_tokens.h"
#include "ui/ui_manager.h"
#include "ui/window_skins.h"

namespace {

// The balloons' font: the world's second name-tag font (this client's choice; the tags' four bands take 0-3).
constexpr int kBalloonFontSlot = 1;

// The speaker of a chat line: by UID, else (the null UID) by name; the local player among them.
Actor* FindSpeaker(const UID& uid, const char* name) {
    GameWorld* world = TheGameWorld();
    if (!world)
        return nullptr;
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    if (uid.low != 0 || uid.high != 0) {
        if (player && player->uid.low == uid.low && player->uid.high == uid.high)
            return player;
        return world->characters.Find(uid);
    }
    if (!name || !*name)
        return nullptr;
    if (player && player->name && strcasecmp(player->name, name) == 0)
        return player;
    return world->characters.FindByName(name);
}

}  // namespace

void RegisterOverheadHooks() {
    ActorLinks& a = ActorLink();
    a.countyName = [](int32_t role) -> const char* {
        // The text lives until the next call; tags are drawn one at a time on the main thread.
        static char county[128];
        UIMgr* ui = TheUIMgr();
        return ui && GetCountyName(ui, role, county, sizeof county) ? county : nullptr;
    };
    a.overheadFont = [](int which) -> V3DFONT* {
        AppObject* app = GetAppObject();
        if (!app || which < 0 || which > 4)
            return nullptr;
        return app->worldFonts[which == 4 ? kBalloonFontSlot : which];
    };
    // A hit on the local player flashes the HUD's screen edge (nothing until the HUD takes the flash).
    WorldUiLink().startEdgeFlash = [](int edge, int percent) {
        if (CharacterWindows().startEdgeFlash)
            CharacterWindows().startEdgeFlash(edge, percent);
    };
    a.combatFont = [](int which) -> V3DFONT* {
        AppObject* app = GetAppObject();
        return app && which >= 0 && which < 5 ? app->combatFonts[which] : nullptr;
    };
    a.skinBitmap = [](const char* name) -> V3DBITMAP* {
        V3DMATLIB* library = Resources().gamePack;
        return library && name ? V3D_MatLib_FindBitmap(library, name) : nullptr;
    };
    a.paletteColour = [](int32_t index) { return GetSkinPaletteColorPacked(index, CurrentSkinPalettes()); };
    // The display word: the names and balloons of the second settings word, and the combat pop-ups, which the
    // settings file keeps in the first word (SHOWCOMBATPOPS) at the same bit that the second word leaves unused.
    a.displayOptions = [] { return g_settingsWordB | (g_settingsWordA & kWordA_ShowCombatPops); };
    // The "Target" option byte of the configuration is the combat highlight of targets.
    a.combatHighlight = [] {
        AppObject* app = GetAppObject();
        return app && app->options[kOptionTarget] != 0;
    };
    ChatLinks().showChatBubble = [](const UID& uid, const char* name, const char* text, float seconds) {
        Actor* speaker = FindSpeaker(uid, name);
        if (!speaker || !text)
            return false;
        speaker->AddChatBalloon(text, seconds);
        return true;
    };
}
