// What the game message handler calls above it: narrow ports to the application, the world, the
// characters, the resource manager, the local player, movement replication, the UI manager, chat,
// physics, scripts, sound and the later owners. The application fills GamePorts at start-up.
// A null port means its owner does not exist: the call is skipped and the rest of the message is
// left unread. A method's default answers "absent" (null, false, 0) and does nothing.
#pragma once

#include <cstdint>

class Connection;
class NetManager;
class PacketBuffer;

// Opaque handles of the world's characters and objects; only the ports look inside.
struct GameChar;
struct GameObject;

struct GameUid {
    int32_t low = 0;
    int32_t high = 0;
    bool IsNull() const { return low == 0 && high == 0; }
    friend bool operator==(const GameUid& a, const GameUid& b) { return a.low == b.low && a.high == b.high; }
};

struct Vec3d {
    double x = 0, y = 0, z = 0;
};

// The application object, its clock and its loading flags. Main thread.
class IGameShell {
public:
    virtual uint8_t GetGameState() = 0;
    virtual void SetGameState(uint8_t state) = 0;
    // Runs once after a message whose case changed the game state.
    virtual void OnGameStateChanged() {}
    // The world exists (checked before every message above 2000).
    virtual bool HasWorld() = 0;
    virtual void SetAreaFlag(bool on) = 0;
    virtual void SetSceneDoneFlag(bool on) = 0;
    virtual void SetAwaitingReply(bool on) = 0;
    virtual void SetLeaveRequest(bool on) = 0;
    virtual void SetGrade(uint16_t grade) = 0;
    virtual void SetEntered() {}
    virtual void SetHailValue(uint16_t value) { (void)value; }
    // The game clock: absolute time of the last frame update, game time, start time.
    virtual double GetAbsoluteTime() = 0;
    virtual double GetGameTime() = 0;
    virtual double GetStartTime() = 0;
    virtual void SetStartTime(double seconds) = 0;
    // The program-wide current time copied into the application object on entering.
    virtual void CopyCurrentTime() {}
    virtual bool GetConfigBool(const char* key) { (void)key; return false; }
    // The stored view-distance preference (100 and above: none).
    virtual int GetViewDistancePref() { return 100; }
    virtual void SetViewDistancePref(int value) { (void)value; }
    virtual void BeginAreaLoad() {}
    virtual void ApplyAreaEnvironment(const char* areaName) { (void)areaName; }
    virtual void SetCountyName(const char* county) { (void)county; }
    virtual void SetPvpArea(uint8_t value) { (void)value; }
    virtual int32_t GetAreaVoiceChannel() { return 0; }
    virtual void SetVoiceChannel(int32_t channel, int mode) { (void)channel; (void)mode; }
    virtual void SetAreaVoiceChannel(int32_t channel) { (void)channel; }
    virtual void PlayMusic(const char* name, int fade, int options) { (void)name; (void)fade; (void)options; }
    // Empty name stops the movie.
    virtual void PlayMovie(const char* path) { (void)path; }
    virtual void OpenUrl(const char* url) { (void)url; }
    // The credential is used for this login only: never logged or kept.
    virtual void VoiceLogin(const char* account, const char* credential) { (void)account; (void)credential; }
    virtual uint8_t GetAppearanceLimit() { return 0; }
    virtual void SetWorldSetting(uint8_t value) { (void)value; }
    virtual void SetBloodSportState(uint8_t listKind, uint8_t queueState) { (void)listKind; (void)queueState; }

protected:
    ~IGameShell() = default;
};

// The game world: lookups by slot and UID, registries, calendar, weather, doors. Main thread.
class IGameWorldPort {
public:
    virtual GameChar* FindCharacter(int slot) = 0;           // never the local player
    virtual GameChar* FindCharacterOrPlayer(int slot) = 0;
    virtual GameChar* FindByUid(const GameUid& uid) { (void)uid; return nullptr; }
    virtual GameChar* GetPlayer() = 0;
    virtual GameObject* FindObject(const GameUid& uid) { (void)uid; return nullptr; }
    virtual void SetGameCalendar(int ratio, int year, int month, int day) { (void)ratio; (void)year; (void)month; (void)day; }
    // Kind (0 none, 1 rain, 2 snow), intensity, cloud percent, lightning.
    virtual void SetPrecipitation(float a, float b, float c, float d) { (void)a; (void)b; (void)c; (void)d; }
    // The area's light state ("lightstates\\<area>.inc").
    virtual void LoadLightState(const char* areaName) { (void)areaName; }
    virtual void RefreshRenderSetting() {}
    virtual bool TriggerObject(int32_t state, const GameUid& uid) { (void)state; (void)uid; return false; }
    virtual bool SetDoorState(int door, int state, const GameUid& level) { (void)door; (void)state; (void)level; return false; }
    virtual void AddPendingDoor(const GameUid& level, int16_t door, int16_t state) { (void)level; (void)door; (void)state; }
    virtual bool QueueItemDeletion(const GameUid& uid) { (void)uid; return false; }
    virtual void SetObjectPlacement(const GameUid& uid, float x, float y, float z, float roll, float pitch, float yaw) {
        (void)uid; (void)x; (void)y; (void)z; (void)roll; (void)pitch; (void)yaw;
    }
    virtual void PlayEffectAnim(GameChar* target, int type, double start, int32_t effect, GameChar* source) {
        (void)target; (void)type; (void)start; (void)effect; (void)source;
    }
    virtual void SetMiniGamePlayer(GameChar* character) { (void)character; }
    virtual GameChar* GetMiniGamePlayer() { return nullptr; }
    virtual void ReadMiniGameUpdate(GameObject* object, const uint8_t* payload, int size, int type) {
        (void)object; (void)payload; (void)size; (void)type;
    }
    // Object updates.
    virtual int32_t GetObjectFlags(GameObject* object) { (void)object; return 0; }
    virtual void SetObjectFlags(GameObject* object, int32_t flags) { (void)object; (void)flags; }
    virtual void RecreateObject(GameObject* object, int32_t flags) { (void)object; (void)flags; }
    virtual void SetSignText(GameObject* object, const char* text) { (void)object; (void)text; }
    virtual void SetObjectName(GameObject* object, const char* name) { (void)object; (void)name; }
    virtual void SetObjectPosition(GameObject* object, const Vec3d& p) { (void)object; (void)p; }
    virtual void SetObjectOrientation(GameObject* object, float yaw, float pitch, float roll) {
        (void)object; (void)yaw; (void)pitch; (void)roll;
    }
    // The area's physics scene handle stored in the world.
    virtual void SetPhysicsScene(void* scene) { (void)scene; }
    virtual void* GetLevelHandle() { return nullptr; }

protected:
    ~IGameWorldPort() = default;
};

// What a new character brings (the resource manager builds it).
struct NewCharacter {
    GameUid uid;
    char name[128] = {};
    int32_t model = 0, flags = 0, status = 0;
    uint8_t animState = 0, stance = 0;
    Vec3d position;
    uint16_t moveFlags = 0;
    float velocity[3] = {0, 0, 0};
    int16_t roll = 0, pitch = 0, yaw = 0;
    uint16_t slot = 0, valueA = 0, speed = 0, mountSlot = 0;
    uint8_t appearance[40] = {};
    uint8_t extraAppearance[26] = {};
    bool hasExtra = false;
    int32_t valueB = 0, actionId = 0, guildId = 0;
    uint16_t valueC = 0, voiceId = 0;
    bool hasValueC = false;
    double spawnTime = 0;
};

struct NewObject {
    GameUid uid;
    char definition[32] = {};
    int32_t model = 0, flags = 0;
    Vec3d position;
    int16_t roll = 0, pitch = 0, yaw = 0;
    GameUid owner;
    char text[256] = {};
    int32_t itemId = 0, state = 0, valueD = 0, valueE = 0;
    bool mine = false;
};

// The resource manager: builds and removes scene entities.
class IGameResources {
public:
    virtual GameChar* AddCharacter(const NewCharacter& c) = 0;
    virtual void RemoveCharacter(int slot) = 0;
    virtual void AddObject(const NewObject& o) = 0;
    virtual void RemoveObject(const GameUid& uid) = 0;

protected:
    ~IGameResources() = default;
};

// The character operations these messages use (characters, the local player among them).
class ICharacterOps {
public:
    virtual void SetPosition(GameChar* c, const Vec3d& p) = 0;
    virtual void SetServerPosition(GameChar* c, const Vec3d& p) { SetPosition(c, p); }
    virtual void SetHeading(GameChar* c, float tenths) = 0;
    virtual void GetPosition(GameChar* c, Vec3d* out) { (void)c; *out = Vec3d{}; }
    virtual float GetHeading(GameChar* c) { (void)c; return 0; }
    virtual void SetPitch(GameChar* c, float tenths) = 0;
    virtual void SetBank(GameChar* c, float tenths) { (void)c; (void)tenths; }
    virtual void SetMoving(GameChar* c, bool on) { (void)c; (void)on; }
    virtual void SetPhysicsState(GameChar* c, int word) { (void)c; (void)word; }
    virtual void SetStance(GameChar* c, uint8_t stance) { (void)c; (void)stance; }
    virtual uint8_t GetStance(GameChar* c) { (void)c; return 0; }
    virtual void SetAnimState(GameChar* c, uint8_t state, bool apply) { (void)c; (void)state; (void)apply; }
    virtual uint8_t GetAnimState(GameChar* c) { (void)c; return 0; }
    virtual bool RemoveRagdoll(GameChar* c) { (void)c; return false; }  // true when it was ragdolled
    virtual void SetSpawnTime(GameChar* c, double t) { (void)c; (void)t; }
    virtual double GetSpawnTime(GameChar* c) { (void)c; return 0; }
    virtual void SetMountSlot(GameChar* c, int slot) { (void)c; (void)slot; }
    virtual int GetVehicleKind(GameChar* c) { (void)c; return 0; }
    virtual void SetVehicleMode(GameChar* c, int mode) { (void)c; (void)mode; }
    virtual void SetValueB(GameChar* c, int32_t v) { (void)c; (void)v; }
    virtual void SetDisplayValue(GameChar* c, uint16_t v) { (void)c; (void)v; }
    virtual void SetSpeed(GameChar* c, uint16_t v) { (void)c; (void)v; }
    virtual void SetActionId(GameChar* c, int32_t v) { (void)c; (void)v; }
    virtual void SetValueC(GameChar* c, uint16_t v) { (void)c; (void)v; }
    virtual void SetGuildId(GameChar* c, int32_t v) { (void)c; (void)v; }
    virtual void SetVoiceId(GameChar* c, uint16_t v) { (void)c; (void)v; }
    virtual void SetSlot(GameChar* c, uint16_t slot) { (void)c; (void)slot; }
    virtual void SetFlags(GameChar* c, int32_t flags) { (void)c; (void)flags; }
    virtual void SetStatusFlags(GameChar* c, int32_t status) { (void)c; (void)status; }
    virtual bool IsHumanoid(GameChar* c) { (void)c; return true; }
    virtual void SetAim(GameChar* c, bool aim, float lr, float ud) { (void)c; (void)aim; (void)lr; (void)ud; }
    // PlayAnimation (id, mode, flags) and PlayActorAnimation (id, loop, ...).
    virtual void PlayAnimation(GameChar* c, int anim, int mode) { (void)c; (void)anim; (void)mode; }
    virtual void PlayActorAnimation(GameChar* c, int anim, int loop) { (void)c; (void)anim; (void)loop; }
    virtual void PlaySpeech(GameChar* c, int32_t id, const char* name, bool positional) {
        (void)c; (void)id; (void)name; (void)positional;
    }
    virtual const char* GetSoundSetName(GameChar* c) { (void)c; return ""; }
    virtual void ClearBoltons(GameChar* c) { (void)c; }
    virtual void SetBolton(GameChar* c, int32_t model, int slot) { (void)c; (void)model; (void)slot; }
    virtual void SetBoltonValue(GameChar* c, int slot, int32_t value) { (void)c; (void)slot; (void)value; }
    virtual void SetAppearanceExtra(GameChar* c, const uint8_t* bytes26) { (void)c; (void)bytes26; }
    virtual void SetAppearance(GameChar* c, const uint8_t* bytes40) { (void)c; (void)bytes40; }
    virtual void SetModel(GameChar* c, int32_t model) { (void)c; (void)model; }
    virtual void SetName(GameChar* c, const char* name) { (void)c; (void)name; }
    virtual void SetExtraValue(GameChar* c, int32_t v) { (void)c; (void)v; }
    virtual void SetLookTarget(GameChar* c, GameChar* target) { (void)c; (void)target; }
    virtual int32_t GetFlags(GameChar* c) { (void)c; return 0; }
    virtual int32_t GetStatus(GameChar* c) { (void)c; return 0; }
    virtual const char* GetName(GameChar* c) { (void)c; return ""; }
    virtual bool HasMovementSync(GameChar* c) { (void)c; return false; }
    virtual bool IsRidingStance(GameChar* c) { (void)c; return false; }
    virtual bool HasRider(GameChar* c) { (void)c; return false; }
    // Another character's mounting finished on the mount at once (its mount has a scene object).
    virtual bool HasSceneObject(GameChar* c) { (void)c; return false; }
    virtual void FinishMount(GameChar* c, GameChar* mount) { (void)c; (void)mount; }
    virtual void SetCombatMode(GameChar* c, int mode) { (void)c; (void)mode; }

protected:
    ~ICharacterOps() = default;
};

// The local player (movement queue, server samples, teleports).
class IGamePlayer {
public:
    virtual GameUid GetUid() = 0;
    virtual void SetUid(const GameUid& uid) = 0;
    virtual int GetSlot() = 0;
    virtual void SetReportSeed(int32_t seed) { (void)seed; }
    virtual void ClearMoveHistory() {}
    virtual void ClearMoveQueue() {}
    virtual void AddServerSample(const Vec3d& p, uint8_t animState, int kind, double gameTime) {
        (void)p; (void)animState; (void)kind; (void)gameTime;
    }
    virtual void StopForTeleport() {}
    virtual void ChangeStance(uint8_t newStance, uint8_t oldStance) { (void)newStance; (void)oldStance; }
    virtual void DropMount() {}
    // The server put the local player on a mount (it walks there and gets on).
    virtual void SetMount(GameChar* mount) { (void)mount; }
    virtual void LeaveCombat() {}
    virtual void DetachAndEndSpecialMove() {}
    virtual void SetGuild(int32_t guildId) { (void)guildId; }
    // Whether the area the player is in is a PvP area (the player's collision follows it).
    virtual void SetAreaPvP(bool on) { (void)on; }

protected:
    ~IGamePlayer() = default;
};

// The replicators that smooth other characters' movement.
struct MovementInit {
    const char* name = "";
    Vec3d position;
    float yaw = 0;
    uint8_t animState = 0;
    uint16_t moveFlags = 0;
    float velocity[3] = {0, 0, 0};
    double time = 0;
    uint8_t stance = 0;
};

class IMovementSync {
public:
    // Restarts the replicator of a character that has one (ICharacterOps::HasMovementSync) from a full state.
    virtual void Init(GameChar* c, const MovementInit& init) = 0;
    // The update message's payload from its base time on: every character's samples go to its replicator, made
    // on the first entry that asks for one. The version is the server's data version; outside game state 11 the
    // replicators apply samples on arrival.
    virtual void ReadUpdates(const uint8_t* payload, int size, int version, double gameTime, uint8_t gameState) = 0;
    // A dismount: the replicator's target stance becomes the character's own.
    virtual void SetReplicatedStance(GameChar* c, uint8_t stance) { (void)c; (void)stance; }

protected:
    ~IMovementSync() = default;
};

// The UI manager and its loading screen and windows.
class IGameUi {
public:
    // The UI manager exists now (it comes and goes with the world); false: the port counts as null.
    virtual bool Present() { return true; }
    virtual void ChatSystemMessage(const char* sender, const char* text) = 0;
    virtual void ShowMessage(const char* text, int colour, int style) = 0;
    virtual void SetLoadingStatus(const char* text) = 0;
    virtual void ShowLoadingScreen() = 0;
    virtual void FinishLoadingScreen() = 0;
    virtual void SetScreenFade(float value) = 0;
    // The leave dialog with its countdown end (game time); its cancel asks the server to abort the exit.
    virtual void OpenLeaveDialog(const char* text, double endTime) { (void)text; (void)endTime; }
    virtual bool DestroyLeaveDialog() { return false; }
    // A character's PvP flag changed: its group member (if any) shows it.
    virtual void RefreshGroupMember(GameChar* c) { (void)c; }
    virtual void ResetForRegen() {}
    virtual void ShowProfile(const char* area) { (void)area; }
    virtual void SetAreaText(const char* text) { (void)text; }
    virtual void SetAreaEvent(bool on) { (void)on; }
    virtual void SetAreaFaction(int32_t value) { (void)value; }
    virtual void PlayUISound(const char* name) { (void)name; }
    virtual void StorePlayerName(const GameUid& uid, const char* name) { (void)uid; (void)name; }
    // Window targets 1-8 and 17 of UIACTION: false when the window does not exist.
    virtual bool ShowWindow(int target, bool open, const char* data) { (void)target; (void)open; (void)data; return false; }
    virtual void ShowMessageWithColour(int32_t colour, const char* text) { (void)colour; (void)text; }
    virtual void ShowTip(const char* text, bool open) { (void)text; (void)open; }
    virtual void ToggleFlashPanel(const char* name, bool open, const GameUid& uid) { (void)name; (void)open; (void)uid; }
    virtual void ShowXmlDocument(const char* doc, const GameUid& uid) { (void)doc; (void)uid; }
    virtual void TriggerObjectAction(int which, bool open, int32_t id) { (void)which; (void)open; (void)id; }
    virtual void OpenAuctionHouse() {}
    virtual void OpenGuild() {}
    virtual void SetServerPanel(bool open) { (void)open; }
    virtual void SetScoreTimers(double a, double b) { (void)a; (void)b; }
    virtual void RefreshGrade() {}
    virtual void OnObjectCreated(const GameUid& uid, int32_t flags) { (void)uid; (void)flags; }
    // The server refused an add request (result 0 or less): the oldest pending add is taken back.
    virtual void OnObjectCreateRefused(int32_t result) { (void)result; }

protected:
    ~IGameUi() = default;
};

// The chat manager.
class IGameChat {
public:
    // The chat manager exists now; false: the port counts as null.
    virtual bool Present() { return true; }
    virtual void AddMessage(const char* sender, const char* text, int kind, char channel, const GameUid& senderUid,
                            uint8_t extra) = 0;
    virtual void SetChannelFlag(int channel, bool on) = 0;
    virtual void SetChannelJoined(int channel, bool joined) = 0;

protected:
    ~IGameChat() = default;
};

// The physics engine.
class IGamePhysics {
public:
    virtual int GetSceneCount() = 0;
    // Mode 2 (hardware) or 0; returns the scene handle.
    virtual void* CreateScene(void* level, const Vec3d& around, int mode) = 0;
    virtual bool HasHardware() { return false; }
    virtual bool IsHardwareOff() { return true; }

protected:
    ~IGamePhysics() = default;
};

// The script host.
class IGameScript {
public:
    virtual bool LoadChunk(const char* file, const char* chunk) = 0;
    virtual bool FindChunk(const char* chunk) = 0;
    virtual void CallFunction(const char* chunk, const char* function) = 0;

protected:
    ~IGameScript() = default;
};

// The sound manager.
class IGameSound {
public:
    virtual void PlayEvent(const char* name) = 0;
    virtual void PlaySound3D(const char* name, int32_t x, int32_t y, int32_t z, int32_t volume) = 0;

protected:
    ~IGameSound() = default;
};

// Later owners that read the rest of a message themselves (score, event, achievements, blood sports,
// vehicles). Each reads from the buffer; absent owners leave the rest unread.
class IGameReaders {
public:
    virtual bool ReadEvent(PacketBuffer* buffer, int kind) { (void)buffer; (void)kind; return false; }
    virtual bool ReadFactionScores(PacketBuffer* buffer, int sub, int32_t t1, int32_t t2, bool setTeams) {
        (void)buffer; (void)sub; (void)t1; (void)t2; (void)setTeams; return false;
    }
    // The world's area information record reads the rest of AREAINFO.
    virtual void ReadAreaInfo(PacketBuffer* buffer) { (void)buffer; }
    virtual bool ReadScores(PacketBuffer* buffer, int sub) { (void)buffer; (void)sub; return false; }
    virtual void ReadAchievements(int number, PacketBuffer* buffer) { (void)number; (void)buffer; }
    virtual bool HasBloodSportWindow() { return false; }
    virtual void BloodSportAdd(int key, int listKind, uint8_t e1, const char* name, const char* description, uint8_t e2,
                               uint8_t e3, uint8_t e4) {
        (void)key; (void)listKind; (void)e1; (void)name; (void)description; (void)e2; (void)e3; (void)e4;
    }
    virtual void BloodSportTitle(const char* title) { (void)title; }
    virtual void SetQueueCount(int index, int count) { (void)index; (void)count; }
    virtual void SetQueueState(int state, int detail) { (void)state; (void)detail; }
    virtual void OnSelected(float seconds, int kind) { (void)seconds; (void)kind; }
    // The vehicle a driving character drives reads its state; false when the character drives none.
    virtual bool ReadVehicleState(GameChar* c, PacketBuffer* buffer, double gameTime) {
        (void)c; (void)buffer; (void)gameTime; return false;
    }

protected:
    ~IGameReaders() = default;
};

// The message families whose cases belong to later owners (items, mounts and pets, combat,
// missions, teams and trade, crafting). A null entry skips the message with a line naming it.
enum class GameFamily : uint8_t { kCore, kItems, kOwned, kCombat, kMissions, kTeams, kCrafting, kCount };
using GameFamilyHandler = void (*)(int number, NetManager* manager, PacketBuffer* buffer);

struct GamePorts {
    IGameShell* shell = nullptr;
    IGameWorldPort* world = nullptr;
    ICharacterOps* character = nullptr;
    IGameResources* resources = nullptr;
    IGamePlayer* player = nullptr;
    IMovementSync* movement = nullptr;
    IGameUi* ui = nullptr;
    IGameChat* chat = nullptr;
    IGamePhysics* physics = nullptr;
    IGameScript* script = nullptr;
    IGameSound* sound = nullptr;
    IGameReaders* readers = nullptr;
    GameFamilyHandler families[static_cast<int>(GameFamily::kCount)] = {};
};
