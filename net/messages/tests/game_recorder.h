// Recording ports for the game handler's tests, fuzz target and benchmark: every call the handler
// makes lands in calls as one line, and the characters and objects are small records.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/messages/game_handler.h"
#include "net/messages/tests/recording_buffer.h"

// Stands in for the game world behind the message handler, so that what the handler asks for can
// be checked as text. A caller sets up slots and public fields, hands the result of Ports() to a
// handler and feeds it messages, then looks in calls with Has or CountPrefix. Queries answer from
// the same public fields that some setters write, so one message's effect can be seen by the next.
// Some setters change a field without leaving a line, and others leave a line without changing
// anything, so a check has to look where that port keeps its trace.
struct GameChar {
    int slot = -1;
    Vec3d position;
    float heading = 0, pitch = 0;
    bool movementSync = false;
    bool humanoid = true;
    std::string soundSet = "orc";
    uint8_t stance = 0;
    int mountSlot = -1;
};
// Just enough of an object for FindObject to return a real address; flags can be read and written
// directly.
struct GameObject {
    int32_t flags = 0;
};

namespace gametest {

using msgtest::RecordingBuffer;

// Every port in one recorder. Characters live in slots; the player is its own record.
class Recorder : public IGameShell,
                 public IGameWorldPort,
                 public ICharacterOps,
                 public IGameResources,
                 public IGamePlayer,
                 public IMovementSync,
                 public IGameUi,
                 public IGameChat,
                 public IGamePhysics,
                 public IGameScript,
                 public IGameSound,
                 public IGameReaders {
public:
    // Lines in call order, oldest first. Nothing here empties the list, so clear it between
    // messages when only the newest calls matter.
    std::vector<std::string> calls;
    // Turns off only the lines. With it false, fields, added, lastUpdate and scenes still change,
    // so later queries answer the same as with recording on.
    bool record = true;
    // The format attribute counts the hidden this as argument 1, so format is 2 and the values
    // start at 3. It lets the compiler check each port's format against its arguments. A pointer
    // passed for %s must not be null, which is why the ports that allow null replace it first.
    void Call(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!record)
            return;
        // vsnprintf cuts a longer line to 1199 characters plus the terminator, so an expected line
        // built from very long text must be cut the same way.
        char line[1200];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        calls.emplace_back(line);
    }
    // Compares whole lines, so arguments and number formatting must match exactly: "SetModel(3,7)"
    // does not match "SetModel(3, 7)".
    bool Has(const std::string& line) const {
        for (const std::string& c : calls)
            if (c == line)
                return true;
        return false;
    }
    // Counts lines that start with the prefix. Include the bracket to pick out one call:
    // "SetBolton" also counts SetBoltonValue lines, while "SetBolton(" does not. An empty prefix
    // counts every line.
    int CountPrefix(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Each assignment converts this to a different base, so the fields may hold different
    // addresses within one recorder. The recorder must stay alive and in place for as long as the
    // ports are used.
    GamePorts Ports() {
        GamePorts p;
        p.shell = this;
        p.world = this;
        p.character = this;
        p.resources = this;
        p.player = this;
        p.movement = this;
        p.ui = this;
        p.chat = this;
        p.physics = this;
        p.script = this;
        p.sound = this;
        p.readers = this;
        return p;
    }
    // Creates or replaces the character in a slot. Replacing destroys the old one, so pointers to
    // it become invalid; adding other slots leaves existing pointers good because each character
    // has its own heap allocation.
    GameChar* AddSlot(int slot) {
        auto c = std::make_unique<GameChar>();
        c->slot = slot;
        // Taken before the move, which leaves c empty.
        GameChar* raw = c.get();
        characters[slot] = std::move(c);
        return raw;
    }

    // --- shell
    uint8_t state = 0;
    bool world = true;
    double absoluteTime = 100.0, gameTime = 20.0, startTime = 0.0;
    uint8_t appearanceLimit = 7;
    uint8_t GetGameState() override { return state; }
    void SetGameState(uint8_t s) override { state = s; Call("SetGameState(%d)", s); }
    bool HasWorld() override { return world; }
    void SetAreaFlag(bool on) override { Call("SetAreaFlag(%d)", on); }
    void SetSceneDoneFlag(bool on) override { Call("SetSceneDoneFlag(%d)", on); }
    void SetAwaitingReply(bool on) override { Call("SetAwaitingReply(%d)", on); }
    void SetLeaveRequest(bool on) override { Call("SetLeaveRequest(%d)", on); }
    void SetGrade(uint16_t g) override { Call("SetGrade(%d)", g); }
    double GetAbsoluteTime() override { return absoluteTime; }
    double GetGameTime() override { return gameTime; }
    double GetStartTime() override { return startTime; }
    // Leaves no line; check startTime instead.
    void SetStartTime(double s) override { startTime = s; }
    void BeginAreaLoad() override { Call("BeginAreaLoad"); }
    void SetPvpArea(uint8_t v) override { Call("SetPvpArea(%d)", v); }
    void PlayMusic(const char* n, int f, int o) override { Call("PlayMusic(%s,%d,%d)", n, f, o); }
    void PlayMovie(const char* p) override { Call("PlayMovie(%s)", p); }
    void OpenUrl(const char* u) override { Call("OpenUrl(%s)", u); }
    void VoiceLogin(const char* a, const char* c) override {
        Call("VoiceLogin(%s)", a);
        // A null credential is stored as an empty string, since assigning a null pointer to
        // std::string is undefined.
        voiceCredential = c ? c : "";
    }
    void SetVoiceChannel(int32_t c, int kind) override { Call("SetVoiceChannel(%d,%d)", c, kind); }
    std::string voiceCredential;  // the last one handed out (the recorded call leaves it out)
    uint8_t GetAppearanceLimit() override { return appearanceLimit; }
    void SetBloodSportState(uint8_t k, uint8_t q) override { Call("SetBloodSportState(%d,%d)", k, q); }

    // --- world
    std::map<int, std::unique_ptr<GameChar>> characters;
    // Kept apart from characters, so FindCharacter does not return it. Its slot is -1 until set,
    // and until then FindCharacterOrPlayer(-1) finds the player.
    GameChar player;
    GameObject object;
    GameUid objectUid{77, 1};
    GameChar* FindCharacter(int slot) override {
        auto it = characters.find(slot);
        return it == characters.end() ? nullptr : it->second.get();
    }
    GameChar* FindCharacterOrPlayer(int slot) override { return slot == player.slot ? &player : FindCharacter(slot); }
    // Character uids are the slot plus 1000 in the low part: low 1003 gives slot 3, and anything
    // below 1000 gives null. The high part is ignored.
    GameChar* FindByUid(const GameUid& uid) override { return uid.low >= 1000 ? FindCharacter(uid.low - 1000) : nullptr; }
    GameChar* GetPlayer() override { return &player; }
    GameObject* FindObject(const GameUid& uid) override { return uid == objectUid ? &object : nullptr; }
    void SetGameCalendar(int r, int y, int m, int d) override { Call("SetGameCalendar(%d,%d,%d,%d)", r, y, m, d); }
    void SetPrecipitation(float a, float b, float c, float d) override {
        Call("SetPrecipitation(%g,%g,%g,%g)", double(a), double(b), double(c), double(d));
    }
    void LoadLightState(const char* area) override { Call("LoadLightState(%s)", area); }
    // Records the attempt whether or not the object is known; only objectUid gives true.
    bool TriggerObject(int32_t s, const GameUid& u) override {
        Call("TriggerObject(%d,%d)", s, u.low);
        return u == objectUid;
    }
    // Gives false for every door, so a caller can only take its failure path here.
    bool SetDoorState(int d, int s, const GameUid&) override { Call("SetDoorState(%d,%d)", d, s); return false; }
    void AddPendingDoor(const GameUid& l, int16_t d, int16_t s) override { Call("AddPendingDoor(%d,%d,%d)", l.low, d, s); }
    GameChar* miniGamePlayer = nullptr;
    void SetMiniGamePlayer(GameChar* c) override { miniGamePlayer = c; }
    GameChar* GetMiniGamePlayer() override { return miniGamePlayer; }
    void ReadMiniGameUpdate(GameObject*, const uint8_t* payload, int size, int type) override {
        // The precision takes size as its int argument, so the payload needs no terminator.
        // Printing stops at size bytes or at the first zero byte, and size must not be negative.
        // Type 3 with the bytes "abc" gives "ReadMiniGameUpdate(3,abc)".
        Call("ReadMiniGameUpdate(%d,%.*s)", type, size, reinterpret_cast<const char*>(payload));
    }
    void SetPhysicsScene(void* s) override { Call("SetPhysicsScene(%s)", s ? "scene" : "null"); }

    // --- characters
    void SetPosition(GameChar* c, const Vec3d& p) override {
        c->position = p;
        // One decimal is kept in the line, while c->position holds the full value. Slot 3 at (1,
        // 2.5, 0) gives "SetPosition(3,1.0,2.5,0.0)".
        Call("SetPosition(%d,%.1f,%.1f,%.1f)", c->slot, p.x, p.y, p.z);
    }
    void GetPosition(GameChar* c, Vec3d* out) override { *out = c->position; }
    void SetHeading(GameChar* c, float t) override { c->heading = t; Call("SetHeading(%d,%.1f)", c->slot, t); }
    void SetPitch(GameChar* c, float t) override { c->pitch = t; Call("SetPitch(%d,%.4f)", c->slot, t); }
    // Changes the field with no line, the reverse of SetReplicatedStance, which records but leaves
    // stance as it was.
    void SetStance(GameChar* c, uint8_t s) override { c->stance = s; }
    uint8_t GetStance(GameChar* c) override { return c->stance; }
    void SetBolton(GameChar* c, int32_t m, int s) override { Call("SetBolton(%d,%d,%d)", c->slot, m, s); }
    void SetBoltonValue(GameChar* c, int s, int32_t v) override { Call("SetBoltonValue(%d,%d,%d)", c->slot, s, v); }
    void SetModel(GameChar* c, int32_t m) override { Call("SetModel(%d,%d)", c->slot, m); }
    void SetDisplayValue(GameChar* c, uint16_t v) override { Call("SetDisplayValue(%d,%d)", c->slot, v); }
    void SetName(GameChar* c, const char* n) override { Call("SetName(%d,%s)", c->slot, n); }
    void SetSpeed(GameChar* c, uint16_t v) override { Call("SetSpeed(%d,%d)", c->slot, v); }
    void SetActionId(GameChar* c, int32_t v) override { Call("SetActionId(%d,%d)", c->slot, v); }
    void SetExtraValue(GameChar* c, int32_t v) override { Call("SetExtraValue(%d,%d)", c->slot, v); }
    void SetValueC(GameChar* c, uint16_t v) override { Call("SetValueC(%d,%d)", c->slot, v); }
    void SetGuildId(GameChar* c, int32_t v) override { Call("SetGuildId(%d,%d)", c->slot, v); }
    void SetVoiceId(GameChar* c, uint16_t v) override { Call("SetVoiceId(%d,%d)", c->slot, v); }
    bool IsHumanoid(GameChar* c) override { return c->humanoid; }
    // Answers from the flag set on the character; Init records its call but does not switch the
    // flag on.
    bool HasMovementSync(GameChar* c) override { return c->movementSync; }
    void SetMountSlot(GameChar* c, int slot) override { c->mountSlot = slot; }
    bool IsRidingStance(GameChar* c) override { return c->stance == 4 || c->stance == 5; }
    bool HasSceneObject(GameChar* c) override { return c->slot != 14; }  // slot 14 is still loading
    void FinishMount(GameChar* c, GameChar* m) override { Call("FinishMount(%d,%d)", c->slot, m->slot); }
    // The pointer is into the character's own string, so it lasts only until soundSet changes or
    // the character is replaced.
    const char* GetSoundSetName(GameChar* c) override { return c->soundSet.c_str(); }
    void PlaySpeech(GameChar* c, int32_t id, const char* name, bool) override {
        // A null name is written as "-", which keeps it apart from an empty one.
        Call("PlaySpeech(%d,%d,%s)", c->slot, id, name ? name : "-");
    }

    // --- resources
    std::vector<NewCharacter> added;
    GameChar* AddCharacter(const NewCharacter& n) override {
        // Keeps the whole request, since the line shows only slot and name.
        added.push_back(n);
        GameChar* c = AddSlot(n.slot);
        c->position = n.position;
        Call("AddCharacter(%d,%s)", n.slot, n.name);
        return c;
    }
    // Only records: the character stays in characters and can still be found. Erase the slot by
    // hand to test what follows a removal.
    void RemoveCharacter(int slot) override { Call("RemoveCharacter(%d)", slot); }
    void AddObject(const NewObject& o) override { Call("AddObject(%d,%s,%d)", o.uid.low, o.definition, o.mine); }
    void RemoveObject(const GameUid& u) override { Call("RemoveObject(%d)", u.low); }

    // --- player
    GameUid playerUid{5, int32_t(0xA0000001u)};
    GameUid GetUid() override { return playerUid; }
    void SetUid(const GameUid& u) override { playerUid = u; Call("SetUid(%d,%d)", u.low, u.high); }
    int GetSlot() override { return player.slot; }
    void SetReportSeed(int32_t s) override { Call("SetReportSeed(%d)", s); }
    void StopForTeleport() override { Call("StopForTeleport"); }
    void DropMount() override { Call("DropMount"); }
    void SetMount(GameChar* m) override { Call("SetMount(%d)", m->slot); }
    void SetAreaPvP(bool on) override { Call("SetAreaPvP(%d)", int(on)); }

    // --- movement
    void Init(GameChar* c, const MovementInit& i) override { Call("MoveInit(%d,%.1f)", c->slot, i.position.x); }
    // The updates in a toy layout, read as the replicators read theirs: base time, then per slot {kind, int32 x}
    // samples up to a 0 kind; a slot not in the world ends the message. Samples set the character's x.
    std::vector<uint8_t> lastUpdate;
    void ReadUpdates(const uint8_t* payload, int size, int version, double time, uint8_t gameState) override {
        Call("ReadUpdates(%d,%d,%.1f,%d)", size, version, time, gameState);
        // Copied before parsing, so the full payload is kept even when parsing stops early.
        lastUpdate.assign(payload, payload + size);
        int at = 8;
        // Bytes left, tested before each read, because u8 and i32 do no checking of their own. A
        // payload shorter than ten bytes never reaches a slot.
        auto has = [&](int n) { return size - at >= n; };
        auto u8 = [&] { return payload[at++]; };
        auto i32 = [&] {
            int32_t v;
            // memcpy is used because the value can sit at an unaligned offset, such as 11 for the
            // first sample.
            std::memcpy(&v, payload + at, 4);
            at += 4;
            return v;
        };
        while (has(2)) {
            // Low byte first: 2C 01 is slot 300.
            const int slot = payload[at] | (payload[at + 1] << 8);
            at += 2;
            // Looks in characters only, so the player's slot counts as absent unless it was also
            // added there.
            GameChar* c = FindCharacter(slot);
            if (!c || !has(1))
                return;
            // Five bytes are needed: four for x and one for the next kind. After the time, 03 00
            // 01 7D 00 00 00 00 means slot 3, kind 1, x 125, then kind 0; it sets x to 12.5 and
            // records "Sample(3,1,125)".
            for (uint8_t kind = u8(); kind != 0 && has(5); kind = has(1) ? u8() : 0) {
                const int32_t x = i32();
                // Samples carry tenths, and y and z are left alone.
                c->position.x = x / 10.0;
                Call("Sample(%d,%d,%d)", slot, kind, x);
            }
        }
    }
    void SetReplicatedStance(GameChar* c, uint8_t s) override { Call("SetReplicatedStance(%d,%d)", c->slot, s); }

    // --- ui
    void ChatSystemMessage(const char* s, const char* t) override { Call("ChatSystemMessage(%s,%s)", s, t); }
    void ShowMessage(const char* t, int c, int s) override { Call("ShowMessage(%s,%d,%d)", t, c, s); }
    void SetLoadingStatus(const char* t) override { Call("SetLoadingStatus(%s)", t); }
    void ShowLoadingScreen() override { Call("ShowLoadingScreen"); }
    void FinishLoadingScreen() override { Call("FinishLoadingScreen"); }
    // Rounded to a whole number, so a fade of 0.4 is recorded as 0.
    void SetScreenFade(float v) override { Call("SetScreenFade(%.0f)", v); }
    void OpenLeaveDialog(const char* t, double e) override { Call("OpenLeaveDialog(%s,%.1f)", t, e); }
    bool DestroyLeaveDialog() override { Call("DestroyLeaveDialog"); return true; }
    void PlayUISound(const char* n) override { Call("PlayUISound(%s)", n); }
    bool ShowWindow(int t, bool o, const char* d) override { Call("ShowWindow(%d,%d,%s)", t, o, d); return true; }
    // Recorded with brackets, unlike other calls without arguments such as "ShowLoadingScreen", so
    // Has needs "OpenAuctionHouse()".
    void OpenAuctionHouse() override { Call("OpenAuctionHouse()"); }
    void TriggerObjectAction(int w, bool o, int32_t id) override { Call("TriggerObjectAction(%d,%d,%d)", w, o, id); }
    void ShowMessageWithColour(int32_t c, const char* t) override { Call("ShowMessageWithColour(%d,%s)", c, t); }
    void ToggleFlashPanel(const char* n, bool o, const GameUid&) override { Call("ToggleFlashPanel(%s,%d)", n, o); }

    // --- chat
    void AddMessage(const char* s, const char* t, int k, char ch, const GameUid& u, uint8_t e) override {
        Call("AddMessage(%s,%s,%d,%c,%d,%d)", s, t, k, ch, u.low, e);
    }
    void SetChannelFlag(int c, bool on) override { Call("SetChannelFlag(%d,%d)", c, on); }
    void SetChannelJoined(int c, bool j) override { Call("SetChannelJoined(%d,%d)", c, j); }

    // --- physics
    int scenes = 0;
    int GetSceneCount() override { return scenes; }
    void* CreateScene(void*, const Vec3d& a, int mode) override {
        ++scenes;
        Call("CreateScene(%.1f,%d)", a.x, mode);
        // A non-null token that SetPhysicsScene records as "scene"; it must not be used as a real
        // scene.
        return this;
    }

    // --- script
    bool LoadChunk(const char* f, const char* c) override { Call("LoadChunk(%s,%s)", f, c); return true; }
    // Only this one chunk exists, and LoadChunk does not add to it, so use another name to test a
    // missing chunk.
    bool FindChunk(const char* c) override { return std::string(c) == "script_42"; }
    void CallFunction(const char* c, const char* f) override { Call("CallFunction(%s,%s)", c, f); }

    // --- sound
    void PlayEvent(const char* n) override { Call("PlayEvent(%s)", n); }
    void PlaySound3D(const char* n, int32_t, int32_t, int32_t, int32_t) override { Call("PlaySound3D(%s)", n); }

    // --- readers
    bool HasBloodSportWindow() override { return false; }
    void BloodSportAdd(int key, int kind, uint8_t, const char* name, const char*, uint8_t, uint8_t, uint8_t) override {
        Call("BloodSportAdd(%d,%d,%s)", key, kind, name);
    }
    void SetQueueCount(int i, int c) override { Call("SetQueueCount(%d,%d)", i, c); }
    void OnObjectCreated(const GameUid& uid, int32_t flags) override {
        Call("ObjectCreated(%d,%d,%d)", uid.low, uid.high, flags);
    }
    void OnObjectCreateRefused(int32_t result) override { Call("ObjectCreateRefused(%d)", result); }
    void SetQueueState(int s, int d) override { Call("SetQueueState(%d,%d)", s, d); }
    bool ReadVehicleState(GameChar* c, PacketBuffer* b, double) override {
        // Takes one value so that the next read from the buffer starts after it; ReadEvent and
        // ReadFactionScores read nothing from theirs.
        b->ReadInt32();
        Call("ReadVehicleState(%d)", c->slot);
        return true;
    }
    bool ReadEvent(PacketBuffer*, int kind) override { Call("ReadEvent(%d)", kind); return true; }
    bool ReadFactionScores(PacketBuffer*, int sub, int32_t t1, int32_t t2, bool teams) override {
        Call("ReadFactionScores(%d,%d,%d,%d)", sub, t1, t2, teams);
        return true;
    }
};

}  // namespace gametest
