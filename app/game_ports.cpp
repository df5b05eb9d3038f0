// Adapters from the game message handler's ports to the owners that exist: the application object and
// login flow (game state, loading flags, grade, clock, music, movies, area environment), the world core
// (characters by slot, objects by UID, the physics scene handle), the actors, the physics engine, the script host,
// the chat manager and the sound manager.
#include "app/game_ports.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/app_object.h"
#include "app/attributes_wiring.h"
#include "app/map_wiring.h"
#include "app/placement_wiring.h"
#include "app/guild_wiring.h"
#include "app/browser_window.h"
#include "app/game_ports_local.h"
#include "app/gear_wiring.h"
#include "app/game_readers.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/minigame_wiring.h"
#include "app/owner_hooks.h"
#include "app/music.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/social_wiring.h"
#include "app/vitals_wiring.h"
#include "app/voice_control.h"
#include "core/game_clock.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "game/world/resource_mgr.h"
#include "gui/glyph.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/game_window.h"
#include "net/messages/game_handler.h"
#include "ui/combat_messages.h"
#include "ui/economy/crafting_messages.h"
#include "ui/character_links.h"
#include "ui/local_player.h"
#include "ui/social/team_messages.h"
#include "ui/world/mission_messages.h"
#include "ui/items/item_messages.h"
#include "ui/items/owned_messages.h"
#include "physics/engine/physics_engine.h"
#include "script/script_mgr.h"
#include "sound/sound_program.h"
#include "ui/chat/chat_manager.h"
#include "ui/character/blood_sports_wnd.h"
#include "ui/companions/companion_windows.h"
#include "ui/prompts.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace {

constexpr int kCountyNames = 6;
constexpr int kCountyNameSize = 128;

class AppGameShell final : public IGameShell {
public:
    uint8_t GetGameState() override { return LoginFlow().gameState; }
    void SetGameState(uint8_t state) override { LoginFlow().gameState = state; }
    void OnGameStateChanged() override { UpdateGameState(GetAppObject()); }
    bool HasWorld() override { return TheGameWorld() != nullptr; }
    void SetAreaFlag(bool on) override {
        if (AppObject* app = GetAppObject())
            app->worldLoading = on ? 1 : 0;
    }
    void SetSceneDoneFlag(bool on) override {
        LoginFlow().sceneDoneStepPending = on;
        LoginFlow().sceneDoneMessagePending = on;
    }
    void SetAwaitingReply(bool on) override { LoginFlow().session.requestPending = on; }
    void SetLeaveRequest(bool on) override { LoginFlow().exitPending = on; }
    // A link the server sends opens in the in-game browser window, its history button hidden.
    void OpenUrl(const char* url) override { ::OpenUrl(url, 0, 1); }
    void SetGrade(uint16_t grade) override { grade_ = grade; }
    uint16_t Grade() const { return grade_; }
    double GetAbsoluteTime() override { return GameClock::Instance()->GetUpdateTime(); }
    double GetGameTime() override { return GameClock::Instance()->GetGameTime(); }
    double GetStartTime() override { return GameClock::Instance()->GetStartTime(); }
    void SetStartTime(double seconds) override { GameClock::Instance()->SetStartTime(seconds); }
    bool GetConfigBool(const char* key) override { return ::GetConfigBool(key); }
    void ApplyAreaEnvironment(const char* areaName) override { ApplyEnvironment(areaName); }
    void SetCountyName(const char* county) override {
        // One name per character slot; the slot index is kept inside the table.
        char* entry = countyNames_[CountyIndex(g_charSlot)];
        std::strncpy(entry, county, kCountyNameSize - 1);
        entry[kCountyNameSize - 1] = '\0';
        SocialSetCountyName(entry);
    }
    static int CountyIndex(int characterIndex) { return std::clamp(characterIndex, 0, kCountyNames - 1); }
    const char* CountyName(int characterIndex) const { return countyNames_[CountyIndex(characterIndex)]; }
    void SetPvpArea(uint8_t value) override {
        pvpArea_ = value;
        BloodSports::SetAreaPvPFlag(value);
        SetMapCombatArea(value != 0);
    }
    void SetBloodSportState(uint8_t group, uint8_t queuedEvent) override {
        BloodSports::SetListState(group, queuedEvent);
    }
    int32_t GetAreaVoiceChannel() override { return GetAppObject() ? GetAppObject()->areaVoiceChannel : 0; }
    void SetVoiceChannel(int32_t channel, int mode) override { VoiceSetChannel(channel, mode); }
    void VoiceLogin(const char* account, const char* credential) override { StartVoice(account, credential); }
    void PlayMusic(const char* name, int fade, int options) override {
        ::PlayMusic(name, GetAppObject(), uint8_t(fade), options);
    }
    void PlayMovie(const char* path) override { ::PlayMovie(GetAppObject(), path); }

private:
    uint16_t grade_ = 0;
    uint8_t pvpArea_ = 0;
    char countyNames_[kCountyNames][kCountyNameSize] = {};
};

class AppGameWorld final : public IGameWorldPort {
public:
    GameChar* FindCharacter(int slot) override {
        GameWorld* w = TheGameWorld();
        Actor* a = w ? w->FindCharacterBySlot(slot) : nullptr;
        return a && !a->localPlayer ? AsChar(a) : nullptr;
    }
    GameChar* FindCharacterOrPlayer(int slot) override {
        GameWorld* w = TheGameWorld();
        return w ? AsChar(w->FindCharacterOrPlayerBySlot(slot)) : nullptr;
    }
    GameChar* FindByUid(const GameUid& uid) override {
        GameWorld* w = TheGameWorld();
        return w ? AsChar(w->FindCharacter(AsUid(uid))) : nullptr;
    }
    GameChar* GetPlayer() override { return AsChar(local_player::Get()); }
    GameObject* FindObject(const GameUid& uid) override {
        GameWorld* w = TheGameWorld();
        return w ? reinterpret_cast<GameObject*>(w->FindObject(AsUid(uid))) : nullptr;
    }
    int32_t GetObjectFlags(GameObject* object) override {
        return object ? int32_t(reinterpret_cast<WorldObject*>(object)->flags) : 0;
    }
    void SetSignText(GameObject* object, const char* text) override {
        if (object)
            reinterpret_cast<WorldObject*>(object)->ShowSignText(text);
    }
    void SetMiniGamePlayer(GameChar* character) override { ::SetMiniGamePlayer(character); }
    GameChar* GetMiniGamePlayer() override { return ::GetMiniGamePlayer(); }
    void ReadMiniGameUpdate(GameObject* object, const uint8_t* payload, int size, int type) override {
        ::ReadMiniGameUpdate(object, payload, size, type);
    }
    bool TriggerObject(int32_t state, const GameUid& uid) override {
        GameWorld* w = TheGameWorld();
        bool applied = false;
        return w && !w->objects.Trigger(AsUid(uid), state, true, &applied);
    }
    bool SetDoorState(int door, int state, const GameUid& level) override {
        GameWorld* w = TheGameWorld();
        return w && w->SetObjectDoor(AsUid(level), uint16_t(door), state);
    }
    void AddPendingDoor(const GameUid& level, int16_t door, int16_t state) override {
        if (GameWorld* w = TheGameWorld())
            w->AddPendingDoorState(AsUid(level), uint16_t(door), state);
    }
    void SetObjectPlacement(const GameUid& uid, float x, float y, float z, float roll, float pitch, float yaw) override {
        if (GameWorld* w = TheGameWorld())
            w->SetObjectTransform(AsUid(uid), x, y, z, yaw, pitch, roll);
    }
    void SetPhysicsScene(void* scene) override {
        if (GameWorld* w = TheGameWorld())
            w->physicsScene = static_cast<IPhysicsScene*>(scene);
    }
    void SetPrecipitation(float kind, float intensity, float cloud, float lightning) override {
        if (GameWorld* w = TheGameWorld())
            w->SetPrecipitation(int(kind), intensity, cloud, lightning);
    }
    void LoadLightState(const char* areaName) override {
        if (GameWorld* w = TheGameWorld())
            w->SetLightState(areaName);
    }
};

// Characters and objects of the server go through the background loader: characters enter the world's registry
// at once, their models and every object follow from the loader thread.
class AppGameResources final : public IGameResources {
public:
    GameChar* AddCharacter(const NewCharacter& n) override {
        CharacterAddRequest r;
        r.slot = int16_t(n.slot);
        r.name = n.name;
        r.flags = uint32_t(n.flags);
        r.stateValue = n.status;
        r.definitionId = n.model;
        r.appearance = n.appearance;
        int32_t layers[13];
        if (n.hasExtra) {
            for (int i = 0; i < 13; ++i)
                layers[i] = n.extraAppearance[2 * i] | n.extraAppearance[2 * i + 1] << 8;
            r.bodyLayers = layers;
        }
        r.position[0] = n.position.x;
        r.position[1] = n.position.y;
        r.position[2] = n.position.z;
        r.orientation[0] = n.yaw;
        return AsChar(ResourceMgr::Instance()->AddCharacter(AsUid(n.uid), r));
    }
    void RemoveCharacter(int slot) override {
        GameWorld* w = TheGameWorld();
        if (Actor* actor = w ? w->FindCharacterBySlot(slot) : nullptr)
            ResourceMgr::Instance()->RemoveCharacter(actor->uid);
    }
    void AddObject(const NewObject& o) override {
        ObjectAddRequest r;
        r.value = o.itemId;
        r.name = o.definition;
        r.flags = uint32_t(o.flags);
        r.mode = o.state;
        r.modelId = o.model;
        r.position[0] = o.position.x;
        r.position[1] = o.position.y;
        r.position[2] = o.position.z;
        r.orientation[0] = o.yaw;
        r.orientation[1] = o.pitch;
        r.orientation[2] = o.roll;
        r.levelName = o.text;
        r.text = o.text;
        r.subId2 = uint16_t(o.valueD);
        r.extra = o.valueE;
        r.placed = o.mine;
        ResourceMgr::Instance()->AddObject(AsUid(o.uid), r);
    }
    void RemoveObject(const GameUid& uid) override { ResourceMgr::Instance()->RemoveObject(AsUid(uid)); }
};

class AppGamePlayer final : public IGamePlayer {
public:
    GameUid GetUid() override { return uid_; }
    void SetUid(const GameUid& uid) override { uid_ = uid; }
    int GetSlot() override {
        Actor* player = local_player::Get();
        return player ? player->slot : -1;
    }
    void SetAreaPvP(bool on) override {
        if (Player* player = Player::Instance())
            player->SetAreaPvP(on);
    }
    // The world entry's seed of the fire reports' generator.
    void SetReportSeed(int32_t seed) override {
        if (Player* player = Player::Instance())
            player->SetReportSeed(seed);
    }
    void LeaveCombat() override {
        if (Player* player = Player::Instance())
            player->SetCombatMode(false, false);
    }
    // The server's answer to a mount request: the player walks to the mount and gets on (not again while it is on
    // it or on its way); its forced dismount takes a player without a ragdoll off.
    void SetMount(GameChar* mount) override {
        Player* player = Player::Instance();
        Actor* m = AsActor(mount);
        if (player && m != player && player->GetMount() != m)
            player->Mount(m);
    }
    // The local character's guild (its creation and its character updates).
    void SetGuild(int32_t guildId) override { SetLocalGuild(uid_.low, uid_.high, guildId); }
    void DropMount() override {
        Player* player = Player::Instance();
        if (player && player->GetMount() && !player->ragdollInstance)
            player->Mount(nullptr);
    }

private:
    GameUid uid_;
};

class AppGamePhysics final : public IGamePhysics {
public:
    int GetSceneCount() override { return int(IPhysicsEngine::Instance()->GetSceneCount()); }
    void* CreateScene(void* level, const Vec3d& around, int mode) override {
        (void)level;
        GameWorld* w = TheGameWorld();
        const double origin[3] = {around.x, around.y, around.z};
        return IPhysicsEngine::Instance()->CreateScene(origin, w ? w->scene : nullptr, uint32_t(mode));
    }
    bool HasHardware() override { return IPhysicsEngine::Instance()->HasHardware(); }
    bool IsHardwareOff() override { return IPhysicsEngine::Instance()->IsSoftwareForced(); }
};

class AppGameScript final : public IGameScript {
public:
    bool LoadChunk(const char* file, const char* chunk) override { return ScriptMgr::Instance()->Load(chunk, file); }
    bool FindChunk(const char* chunk) override { return ScriptMgr::Instance()->FindChunk(chunk) != nullptr; }
    // Runs the chunk (it defines its functions), then the named global function.
    void CallFunction(const char* chunk, const char* function) override {
        ScriptMgr* mgr = ScriptMgr::Instance();
        if (!mgr->RunChunkByName(chunk))
            return;
        lua_State* L = mgr->GetState();
        lua_getglobal(L, function);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        if (lua_pcall(L, 0, 0, 0) != 0) {
            LogPrintf(5, "%s.%s: %s", chunk, function, lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
};

// The UI manager's messages and the loading status; the loading screen itself belongs to the asset side.
class AppGameUi final : public IGameUi {
public:
    void RefreshGroupMember(GameChar* c) override {
        if (CharacterWindows().refreshTeamMember && c)
            CharacterWindows().refreshTeamMember(AsActor(c));
    }
    bool Present() override { return TheUIMgr() != nullptr; }
    void OnObjectCreated(const GameUid& uid, int32_t flags) override { PlacementObjectCreated(AsUid(uid), flags); }
    void OnObjectCreateRefused(int32_t result) override { PlacementObjectRefused(result); }
    void SetAreaText(const char* text) override { SetRadarAreaName(text); }
    void RefreshGrade() override {
        RefreshGearGrade();
        RefreshVitalsGrade();
    }
    void SetScoreTimers(double a, double b) override {
        if (UIMgr* ui = TheUIMgr()) {
            ui->scoreTimers[0] = a;
            ui->scoreTimers[1] = b;
        }
    }
    void ChatSystemMessage(const char* sender, const char* text) override { TheUIMgr()->ChatSystemMessage(sender, text); }
    void ShowMessage(const char* text, int colour, int style) override {
        TheUIMgr()->ShowMessage(style, 0, text, colour);
    }
    void SetLoadingStatus(const char* text) override {
        if (LoginHooks().loadingStatus)
            LoginHooks().loadingStatus(text);
    }
    void ShowLoadingScreen() override {
        if (World().openLoadingScreen)
            World().openLoadingScreen();
    }
    void FinishLoadingScreen() override {}
    // UIACTION's garage (1) and stable (2) of a keeper: the transportation list for that garage id.
    void TriggerObjectAction(int which, bool open, int32_t id) override {
        ShowGarageWindow(TheUIMgr(), id, open, which);
    }
    // The server's window targets: the pack and actions windows' Show with sound; the attributes window notes that
    // the server opened it and takes the tab of the text. Targets not listed, or windows not made, are skipped.
    bool ShowWindow(int target, bool open, const char* data) override {
        struct ServerWindow {
            int target;
            UiWin slot;
            bool (*show)(bool open, const char* data);
        };
        static const ServerWindow kWindows[] = {{1, UiWin::kPack, nullptr},
                                                {3, UiWin::kAttributes, ShowAttributesForServer},
                                                {8, UiWin::kActions, nullptr}};
        for (const ServerWindow& w : kWindows) {
            if (w.target != target)
                continue;
            if (w.show)
                return w.show(open, data);
            GameWindow* window = TheUIMgr()->Window(w.slot);
            if (window)
                window->Show(open, true);
            return window != nullptr;
        }
        return false;
    }
    void SetScreenFade(float value) override { (void)value; }
    // The server opens the Auction House (its answer to talking to an auctioneer).
    void OpenAuctionHouse() override { ::OpenAuctionHouse(TheUIMgr()); }
    // The server opens the guild window.
    void OpenGuild() override { ::OpenGuildWnd(TheUIMgr()); }
    // A one-button (abort) dialog; choosing it forgets the dialog and cancels the exit through the UI manager. A new
    // countdown replaces the dialog of the one before (else that one stayed open with nothing to close it).
    void OpenLeaveDialog(const char* text, double endTime) override {
        (void)endTime;  // the countdown's end belongs to the UI manager, which does not keep one yet
        DestroyLeaveDialog();
        Glyph* box = MessageBox::Create(Resources().desktop, text, MB_ABORT);
        if (!box)
            return;
        leaveDialog_ = box;
        MessageBox::SetCallback(box, [](Glyph*, uint32_t) {
            leaveDialog_ = nullptr;
            if (UIMgr* ui = TheUIMgr())
                ui->CancelLeave();
        });
    }
    bool DestroyLeaveDialog() override {
        if (!leaveDialog_)
            return false;
        Glyph::DestroyLater(leaveDialog_);
        leaveDialog_ = nullptr;
        return true;
    }
    // At once, not deferred: the world's desktop glyphs are freed right after.
    static bool FreeLeaveDialog() {
        if (!leaveDialog_)
            return false;
        Glyph::Free(std::exchange(leaveDialog_, nullptr));
        return true;
    }

private:
    static inline Glyph* leaveDialog_ = nullptr;
};

// The chat manager the UI manager made (none without the UI manager or before its chat was built).
class AppGameChat final : public IGameChat {
public:
    bool Present() override { return Chat() != nullptr; }
    void AddMessage(const char* sender, const char* text, int kind, char channel, const GameUid& senderUid,
                    uint8_t extra) override {
        Chat()->AddMessage(sender, text, kind, channel, AsUid(senderUid), extra);
    }
    void SetChannelFlag(int channel, bool on) override { Chat()->SetChannelAvailable(channel, on); }
    // The server's list joins or leaves without a line in the chat.
    void SetChannelJoined(int channel, bool joined) override { Chat()->SetChannelJoined(channel, joined, true); }

private:
    static ChatMgr* Chat() {
        UIMgr* ui = TheUIMgr();
        return ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
    }
};

// Named sound programs of the sound manager (nothing plays while it is not started or the name is unknown).
class AppGameSound final : public IGameSound {
public:
    void PlayEvent(const char* name) override { SoundMgr::PlaySoundByName(name, 1.0f); }
    // The position comes in tenths of a world unit like every position of the game messages; the volume is 0-255.
    void PlaySound3D(const char* name, int32_t x, int32_t y, int32_t z, int32_t volume) override {
        const float at[3] = {float(x) / 10.0f, float(y) / 10.0f, float(z) / 10.0f};
        const float factor = float(std::clamp<int32_t>(volume, 0, 255)) / 255.0f;
        SoundMgr::PlaySound3DByName(name, at, nullptr, factor, 0, nullptr);
    }
};

AppGameShell g_shell;
AppGameUi g_ui;
AppGameWorld g_world;
AppGameResources g_resources;
AppGamePlayer g_player;
AppGamePhysics g_physics;
AppGameScript g_script;
AppGameChat g_gameChat;
AppGameSound g_sound;

}  // namespace

const char* AppCountyName(int characterIndex) { return g_shell.CountyName(characterIndex); }
unsigned short AppGradeNumber() { return g_shell.Grade(); }

GameUid AppPlayerServerUid() {
    return g_player.GetUid();
}

GamePorts MakeAppGamePorts() {
    GamePorts ports;
    ports.shell = &g_shell;
    ports.world = &g_world;
    ports.character = AppCharacterPort();
    ports.movement = AppMovementPort();
    ports.resources = &g_resources;
    ports.player = &g_player;
    ports.ui = &g_ui;
    ports.physics = &g_physics;
    ports.script = &g_script;
    ports.chat = &g_gameChat;
    ports.sound = &g_sound;
    ports.readers = AppGameReaders();
    ports.families[static_cast<int>(GameFamily::kItems)] = ItemMessagesHandler;
    ports.families[static_cast<int>(GameFamily::kCombat)] = CombatMessagesHandler;
    ports.families[static_cast<int>(GameFamily::kOwned)] = OwnedMessagesHandler;
    ports.families[static_cast<int>(GameFamily::kCrafting)] = CraftingMessagesHandler;
    ports.families[static_cast<int>(GameFamily::kTeams)] = TeamMessagesHandler;
    ports.families[static_cast<int>(GameFamily::kMissions)] = MissionMessagesHandler;
    return ports;
}

bool RegisterGameHandlers() { return RegisterGamePacketHandler(MakeAppGamePorts()); }

bool CloseLeaveDialog() {
    return AppGameUi::FreeLeaveDialog();
}
