// WorldObject: every non-character entity of the world (furniture, doors, lamps, signs and screens, portals of
// interior levels, equipment displays): its build into the scene and physics, its states, doors and screens.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/entities/scene_instance.h"

struct V3DCAMERA;
struct V3DINSTANCE;
struct V3DLEVEL;
struct V3DLIGHT;
struct V3DMATERIAL;
struct V3DTEXTURE;

// stateWord bits.
enum : uint16_t {
    kObjStateOn = 0x1,
    kObjStateKept = 0x2,
    kObjUpright = 0x40,
    kObjBuiltInPlace = 0x80,
    kObjTemplate118 = 0x100,
    kObjTemplateMissing = 0x200,
};

class WorldObject : public SceneInstance {
public:
    WorldObject(const UID& id, int32_t objectKind);
    ~WorldObject() override;

    bool IsDynamic() const override;
    bool IsUsable() const override { return (flags & (0x800000 | 0x1000000)) != 0; }
    void QueueForRemoval() override;

    virtual void Build(V3DSCENE* scene);
    virtual void Update(V3DOBJECT* object, V3DCAMERA* view);
    virtual void Draw(V3DOBJECT* object, V3DCAMERA* view);
    virtual void EditorHook(int) {}
    virtual void SetEditorHighlight(int) {}
    virtual void SetEditorSelected(int) {}
    virtual bool IsPlayerPlaced() const { return false; }
    virtual bool IsEditorHighlighted() const { return false; }
    virtual bool IsEditorSelected() const { return false; }
    bool IsUpright() const { return stateWord & kObjUpright; }
    bool IsBuiltInPlace() const { return stateWord & kObjBuiltInPlace; }
    bool HasTemplate118() const { return stateWord & kObjTemplate118; }
    bool IsTemplateMissing() const { return stateWord & kObjTemplateMissing; }
    bool IsAnimatedFlag() const { return flags & 0x40; }
    virtual int GetEditorValue() const { return 0; }
    virtual int EditorQuery() const { return 0; }
    virtual void SetEditorValue(int) {}
    virtual void SyncPhysicsPose() {}

    // Counted replacement of the interior level (portals); a level whose count reaches 0 goes to the removal queue.
    void SetInteriorLevel(V3DLEVEL* newLevel);
    void SetAltMaterial(const char* text);
    void SetText(const char* value);

    // Applies a state value (code in the low byte, level above it); always true.
    bool SetState(int32_t value, bool animate);
    // A door of the placed interior, or the object's own state; false without a scene object.
    bool TriggerDoor(uint16_t door, int32_t state, bool animate);
    // The contact handlers' state mapping: open objects report 25, closed ones 9.
    int MapContactState(int state) const;

    // Sign text: finds the "textarea" material and makes the surface the text is drawn on (a texture of its area);
    // draws `text` on it through the sign renderer (no text clears it; logged when it cannot); frees it.
    bool PrepareTextTexture();
    void SetTextureText();
    // A sign's new markup: becomes the text and is drawn on the surface (made first when the model has a "textarea"
    // and the object is in the scene); false when the object shows no sign text.
    bool ShowSignText(const char* markup);
    // The text surface, made when missing (the model has a "textarea" and the object is in the scene); false without.
    bool EnsureTextSurface();
    void FreeTextSurface();
    // The draw callback's visibility test, which also stores viewDistanceSq; its last answer.
    bool TestVisibility(V3DOBJECT* object, V3DCAMERA* view);
    bool IsDrawVisible() const { return drawVisible_; }

    // Equipment display (kind 6, world_object_display.cpp): the item of the object's model id from the asset cache
    // with its shown nodes, material set, instance and category; false (nothing made) when the cache has no such
    // item. Per frame the item follows the stand's "headbolt" or "bolton" nodes and the stand takes its category's
    // pose; the draw shows both. The item goes with the object.
    bool BuildDisplay();
    void UpdateDisplay(V3DOBJECT* object);
    void DrawDisplay(V3DOBJECT* object, V3DCAMERA* view);
    void FreeDisplay();

    uint8_t animState = 0;
    // A Flash screen's movie ended (or stands paused): its state is applied again once the movie runs.
    uint8_t movieEndedPending = 0;
    // A trigger request was sent; cleared once the object's animation stopped.
    bool triggered = false;
    uint32_t physicsInstance = 0, physicsTrigger = 0;
    int32_t creationValue = 0;
    uint16_t stateWord = 0;
    int32_t stateValue = 0;
    char* text = nullptr;
    char* altMaterial = nullptr;
    V3DLEVEL* level = nullptr;
    uint16_t displayCategory = 1;
    // An equipment display (kind 6): the shown item's model record (counted) and its instance.
    ObjectModel* displayItem = nullptr;
    V3DINSTANCE* displayInstance = nullptr;
    uint16_t doorId = 0, doorValue = 0;
    // Pointer targeting: the item id of an item lying in the world (0: none), the 16-bit lock id of a locked
    // trigger (the triggered flag is the one above).
    uint32_t itemId = 0;
    uint16_t lockId = 0;
    // The sign's "textarea" material and texture, and the surface with the text drawn in their place.
    V3DMATERIAL* textMaterial = nullptr;
    V3DTEXTURE* textTexture = nullptr;
    V3DTEXTURE* textSurface = nullptr;
    // What the loader stores from the server's add: a level object's level name and number, the extra value; the
    // loading state (2 keeps the object out of removal). Its two sub-ids go to doorId and doorValue (a level's map
    // instances share its UID and are told apart by their door number).
    std::string levelName;
    uint16_t levelNumber = 1;
    int32_t extraValue = 0;
    uint8_t loadingState = 0;

    // The resolved playlist of a screen; shared with its worker, which may outlive a hung join.
    struct PlaylistJob {
        std::vector<std::string> entries;
        std::vector<std::string> playlist;  // written by the worker before ready
        std::atomic<uint8_t> ready{0};      // written last
        std::atomic<bool> stop{false};
        std::mutex lock;  // with done: the destructor's bounded wait
        std::condition_variable done;
    };
    std::shared_ptr<PlaylistJob> playlistJob;
    // 1 at construction and once the worker resolved the playlist.
    uint8_t PlaylistReady() const { return !playlistJob || playlistJob->ready.load(std::memory_order_acquire); }

    // The resolver of one entry list (null: every entry taken as it stands). Runs on the worker thread; it should
    // look at stop now and then.
    static std::vector<std::string> (*resolvePlaylist)(const std::vector<std::string>& entries,
                                                       const std::atomic<bool>& stop);
    // Starts the worker; the destructor asks it to stop and joins it within playlistJoinBoundMs.
    void StartPlaylistWorker(std::vector<std::string> entries);
    static int playlistJoinBoundMs;

private:
    void ApplyAnimation(int code, bool animate);
    void SwitchLights(bool on);
    void StopPlaylistWorker();
    std::thread worker_;
    int textRect_[4] = {0, 0, 0, 0};
    bool drawVisible_ = false;
};

// The scene's draw callback of signs and screens: stage -1 updates (returning the visibility), other stages draw.
int WorldObjectDrawCallback(V3DCAMERA* camera, V3DOBJECT* object, int stage);
// The first video stream of the scene object's material library (a video screen), or null.
void* FirstVideo(V3DOBJECT* object);

// A state value's code (signed low byte) and level: with a data version of 10 or more the value shifted right by 8,
// else the whole value.
void SplitStateValue(int32_t value, int dataVersion, int* code, int* level);
// The server's data version (the network manager's; 0 without one).
int CurrentDataVersion();
// The display category of an item: its first part name, then its first, second and third names.
uint16_t DisplayCategory(const char* firstPart, const char* first, const char* second, const char* third,
                         bool hasParts);
// The light manager's lamp handler: a scene object whose owner names a lit material set shows it while its
// lights are on, and its own set ("DEFAULT" without one) while they are off.
void LightMaterialCallback(V3DLIGHT* light, void* sceneObject, int on);
// The random start frame of free-running animations (rand() by default; tests inject their own).
extern int (*g_objectFrameRandom)();
