// The pointer's UI entries: requests, prompts, menus, window openers and messages of the UI manager. The entries of
// the target and hover state, the scope, the placement, gear, vault and navigator windows and the auction, mount and
// guild managers are filled by their own wiring.
#include "app/pointer_wiring.h"

#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/pointer_targeting.h"
#include "game/entities/world_object.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "ui/economy/mail_mgr.h"
#include "ui/known_actions.h"
#include "ui/prompts.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"

namespace {
constexpr int32_t kStationRecipeNone = 0;
}  // namespace

void RegisterPointerLinks() {
    WorldUiLinks& ui = WorldUiLink();
    ui.sendTriggerObject = SendTriggerObject;
    ui.sendQuestorOpen = SendQuestorOpen;
    ui.sendScenePick = SendScenePick;
    ui.sendPickItem = [](uint32_t itemId) { SendPickItem(TheUIMgr(), itemId); };
    ui.sendMerchantItemsRequest = [](const UID& merchant) { SendMerchantItemsRequest(TheUIMgr(), merchant); };
    ui.sendCorpseItemsRequest = [](const UID& corpse) { SendCorpseItemsRequest(TheUIMgr(), corpse); };
    ui.showTextPrompt = [](const UID& target, int32_t number) {
        ShowTextPrompt(TheUIMgr(), target, number, nullptr, nullptr);
    };
    ui.showObjectMenu = [](WorldObject* object, int x, int y) { ShowObjectMenu(TheUIMgr(), object, x, y); };
    ui.showCharacterMenu = [](Actor* character, int x, int y) {
        return ShowCharacterMenu(TheUIMgr(), character, x, y);
    };
    // A used mailbox opens the inbox and asks for that mailbox's list.
    ui.openMailbox = [](WorldObject* mailbox) {
        if (UIMgr* m = TheUIMgr())
            OpenMailWnd(m);
        if (mailbox)
            MailMgr::Instance()->OpenMailbox(mailbox->uid);
    };
    ui.openAuctionHouse = [](SceneInstance*) {
        if (UIMgr* m = TheUIMgr())
            OpenAuctionHouse(m);
    };
    ui.useActionOfType = [](int8_t targetKind, uint32_t type, const UID& target) {
        UseActionOfType(TheUIMgr(), targetKind, type, target, false);
    };
    // A recipe station asks whether its recipe is usable. No field of a world object names a recipe, so the
    // station's recipe is none: one the recipe list does not hold, which counts as usable (a listed recipe keeps
    // its knowledge, skill and tool tests).
    ui.canUseRecipe = [](WorldObject*) { return CanUseRecipe(kStationRecipeNone); };
    ui.postSystemString = [](int32_t id) {
        if (UIMgr* m = TheUIMgr())
            m->PostSystemString(id, nullptr, -1);
    };
    ui.chatSystemMessage = [](const char* text) {
        if (UIMgr* m = TheUIMgr())
            m->ChatSystemMessage("", text);
    };
    InstallPointerTargeting();
    // Under the pointer: the world's 3D view (its root glyph, or no desktop to ask), a game window that takes world
    // clicks (window flag 0x100) or anything else. Interface movies taking the pointer are not told apart yet.
    EntityShell().pointerOver = [](int x, int y) {
        Glyph* desktop = Desktop::GetCurrent();
        GameWorld* world = TheGameWorld();
        if (!desktop || !world)
            return int(kPointerOverWorld);
        Glyph* hit = Desktop::FindGlyphAt(desktop, x, y);
        if (hit && hit == world->root)
            return int(kPointerOverWorld);
        GameWindow* window = hit ? GameWindow::FindWindowOfGlyph(hit) : nullptr;
        return int(window && (window->frameFlags & 0x100) ? kPointerOverClickWindow : kPointerOverOther);
    };
}
