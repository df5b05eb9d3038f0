// What the entities call above themselves: the application shell, the camera, the local player, the asset side
// (models, object creation, removal queues, levels and clouds), the physics instances, the UI manager, the item
// records and the Flash layer. Each owner (or app/) fills its table at start-up; a null entry means "not built
// yet" and the caller takes the answer written beside the entry. Main thread only unless an entry says otherwise.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class Actor;
class AnimationSet;
class SceneInstance;
class WorldObject;
struct ObjectModel;
struct ObjectDef;
struct ItemRecord;
struct Glyph;
struct V3DCAMERA;
struct V3DCLIP;
struct V3DFORMAT;
struct V3DFACEACTOR;
struct V3DLEVEL;
struct V3DMATLIB;
struct V3DMATPACKSET;
struct V3DSKY;
struct V3DTERRAIN;
struct V3DLIST;
struct V3DOBJECT;
struct V3DSCENE;
struct V3DCAMERA;
struct V3DTEXTURE;
struct VFDIR;

// The application object's values that the world reads.
struct EntityShellLinks {
    // A value of the configuration table, null when missing.
    const char* (*configValue)(const char* key) = nullptr;
    // The actor level-of-detail setting (null: on).
    bool (*actorLodEnabled)() = nullptr;
    // View-distance settings in percent: the far plane, actors, objects (null: 100).
    int (*viewDistancePercent)() = nullptr;
    int (*actorViewDistance)() = nullptr;
    int (*objectViewDistance)() = nullptr;
    // The remembered camera: mode, follow distance, pitch and heading (null: all 0).
    void (*rememberedCamera)(int* mode, float* followDistance, float* pitch, float* heading) = nullptr;
    // Online in the game (null: offline, so the world builds its offline test world).
    bool (*online)() = nullptr;
    // The game state byte (null: 0; 11 is in the world).
    uint8_t (*gameState)() = nullptr;
    // The frame clock in milliseconds (null: 0).
    float (*frameClock)() = nullptr;
    // The render window's size (null: 800 x 600).
    void (*windowSize)(int* width, int* height) = nullptr;
    // The world's terrain, sky and ground-cover (scrub) objects (null: none), and the front-end material library
    // with its "tints".
    V3DTERRAIN* (*terrain)() = nullptr;
    V3DSKY* (*sky)() = nullptr;
    void* (*groundCover)() = nullptr;
    V3DMATLIB* (*frontEndLibrary)() = nullptr;
    // Stops every sound (the world's destruction).
    void (*stopAllSounds)() = nullptr;
    // The letterbox margins in pixels (null: none).
    void (*letterboxMargins)(int* horizontal, int* vertical) = nullptr;
    // The occlusion option (null: off), the rain-drop count option (null: the weather keeps its own), the saved
    // Shadows option: the scene's shadow maps, which take the place of the blob shadows (null: off).
    bool (*occlusionEnabled)() = nullptr;
    int (*rainDropCount)() = nullptr;
    bool (*objectShadows)() = nullptr;
    // Starts the keyboard-lighting effects when their option is on (null: no lighting).
    void (*startKeyboardLighting)() = nullptr;
    // Ends an active voice session, resets the area volumes and empties the team (null: none to reset).
    void (*endVoiceSession)() = nullptr;
    void (*resetAreaVolumes)() = nullptr;
    void (*resetTeam)() = nullptr;
    // The single trees placed by the zone's placement file: the world's frame passes the player's position (the
    // owner searches only while it has placements), clearing the world deletes the ones made (null: none placed).
    void (*updatePlacedTrees)(const double position[3]) = nullptr;
    void (*resetPlacedTrees)() = nullptr;
    // The "SameSkinTints" option: one set of five skin tints for every skin (null: off).
    bool (*sameSkinTints)() = nullptr;
    // World frame: the keyboard-lighting device's tick (null: no device); whether a key bound to the action is held
    // (null: none); the text of the keys bound to an action (null: empty); the application's option word (null: 0;
    // 0x20 post effects, 0x40 depth effects); the application's current cursor kind (null: 0), its selection with a
    // hot spot, showing or hiding the system cursor, whether the cursor is drawn by the hardware (null: yes); the
    // pointer relative to the game window (null: 0, 0); saving the cursor position and moving it (game-window
    // coordinates).
    void (*tickKeyboardLighting)() = nullptr;
    bool (*keyDown)(int action) = nullptr;
    void (*keyText)(int action, char* buffer, int size) = nullptr;
    uint32_t (*optionFlags)() = nullptr;
    int (*currentCursor)() = nullptr;
    void (*setMouseCursor)(int kind, int hotX, int hotY) = nullptr;
    void (*showMouseCursor)(bool show) = nullptr;
    bool (*hardwareCursor)() = nullptr;
    void (*cursorPosition)(int* x, int* y) = nullptr;
    void (*saveCursorPosition)() = nullptr;
    void (*setCursorPosition)(int x, int y) = nullptr;
    // A UI sound by name and a UI movie by name (null: none).
    void (*playUISound)(const char* name) = nullptr;
    void (*showFlashMovie)(const char* name) = nullptr;
    // Pointer targeting and the action handlers:
    // hover picking is on (null: off); Ctrl and Alt held (null: not held); the application's frame counter (null: 0).
    bool (*hoverPicking)() = nullptr;
    bool (*ctrlHeld)() = nullptr;
    bool (*altHeld)() = nullptr;
    uint32_t (*frameCounter)() = nullptr;
    // What lies under a window point (pointer_targeting.h kPointerOver*; null: the world's 3D view).
    int (*pointerOver)(int x, int y) = nullptr;
    // Opens an address in the in-game browser window (null: not opened). Callers pass http(s) addresses only.
    void (*openInGameBrowser)(const char* address) = nullptr;
    // Entry index of the application's colour table (indices above 255 from its second table) as red, green, blue
    // in 0..1; false (or null) when there is no table: the target marker is then white.
    bool (*colourEntry)(int index, float* rgb) = nullptr;
    // Attributes: a keyboard-lighting action (kind, seconds, colour, second colour; null: no lighting).
    void (*keyboardLightingPulse)(int kind, float seconds, uint32_t colour, uint32_t colour2) = nullptr;
    // Debug aids: a new in-game browser window navigated to the address (debug_aids.h gives its size, frame style
    // and close callback); the navigation's result (null: no window, 0).
    int (*openBrowserWindow)(const char* url, bool narrow) = nullptr;
    // Hit reactions: the keyboard lighting turns red with an intensity 0-255 (null: no lighting).
    void (*keyboardLightingHit)(int intensity) = nullptr;
};

// The camera front end.
struct CameraLinks {
    void (*reset)(int width, int height, float nearPlane, float farPlane) = nullptr;
    void (*setMode)(int mode) = nullptr;
    int (*mode)() = nullptr;  // null: 1
    // Both the current and the target distance; the world clamps before calling.
    void (*setFollowDistance)(float distance) = nullptr;
    void (*zoomStep)(float step) = nullptr;
    void (*setPitchHeading)(float pitch, float heading) = nullptr;
    void (*setHorizontalFov)(float tenths) = nullptr;
    // A fixed camera: orthographic (width, near, far) or with a field of view, placed at a position with angles.
    void (*useFixed)(bool orthographic, float widthOrFov, float nearPlane, float farPlane, const double* position,
                     float heading, float pitch) = nullptr;
    void (*lookAtPlayer)(float blendTime) = nullptr;
    // The current follow distance (null: 0).
    float (*followDistance)() = nullptr;
    // The zoom kind: 0 a first-person zoom (null: 1).
    int (*zoomKind)() = nullptr;
    // World frame: the camera's view (null: none); the pre-update and update of a frame; mouse-look (null: off) and
    // entering it with the camera's pitch taken from the view; a free-camera move along the view (axis 0), sideways
    // (1) or vertically (2); applying a pending camera change; the zoom factor (null: 1) and a blend to a new zoom
    // over seconds.
    V3DCAMERA* (*view)() = nullptr;
    void (*preUpdate)(float dt) = nullptr;
    void (*update)(float dt) = nullptr;
    bool (*mouseLook)() = nullptr;
    void (*enterMouseLook)() = nullptr;
    void (*freeMove)(int axis, float amount) = nullptr;
    void (*applyPendingChange)() = nullptr;
    float (*zoomFactor)() = nullptr;
    void (*changeZoom)(float zoom, float seconds) = nullptr;
    // Camera facade: deletes the camera with the world (null: it stays).
    void (*destroy)() = nullptr;
    // The camera's own debug drawing, drawn by the world each frame while the camera's debug flag is set (null:
    // none).
    void (*drawDebug)() = nullptr;
    // Pointer targeting and the action handlers: the mouse-look flag (null: off); the world's view (null: none, no
    // pick is made); the pick distance of the placement window (null: 800); the pitch (null: 0) and its setter.
    float (*placementRange)() = nullptr;
    float (*pitch)() = nullptr;
    void (*setPitch)(float pitch) = nullptr;
    // The desktop's mouse handling: the current mode allows mouse-look (null: no); switches mouse-look; the pointer
    // position (window pixels) saved when mouse-look began (null: not saved).
    bool (*mouseLookAllowed)() = nullptr;
    void (*setMouseLook)(bool on) = nullptr;
    void (*mouseLookStart)(int* x, int* y) = nullptr;
    // A hit on the local player shakes the camera from a screen edge (0-3) with a strength for seconds (null: none).
    void (*shakeFromEdge)(int edge, float strength, float seconds) = nullptr;
};

// The local player and its player-only steps.
struct PlayerLinks {
    // Gets or creates the local player (null: none).
    Actor* (*instance)() = nullptr;
    // The player's own entry steps with the character-select record (equipment, appearance, animation set, model,
    // physics observer, ragdoll); false when the player cannot be set up.
    bool (*setupLocal)(Actor* player, const void* characterRecord, V3DSCENE* scene) = nullptr;
    // The offline test world's player set-up: position, equipment, name "[offline]".
    void (*setupOffline)(Actor* player, const double* position, float heading) = nullptr;
    // The player's per-reset work: pending action, movement, mount, vehicle, physics character.
    void (*resetState)(Actor* player) = nullptr;
    void (*recreatePhysics)(Actor* player) = nullptr;
    // The nearby-object reference of the player.
    void (*setNearbyObject)(WorldObject* object) = nullptr;
    WorldObject* (*nearbyObject)() = nullptr;
    void (*destroy)() = nullptr;
    // The player-only values the UI's requests read (null: none, 0, false): the name, the gender value (1 male),
    // the faction rank's name, the aiming flag, the group state, the movement-control state, the mount's
    // action-block byte; and the player's action timers: its action end time, and both timer fields together.
    const char* (*name)() = nullptr;
    int (*gender)() = nullptr;
    const char* (*factionRankName)() = nullptr;
    bool (*aiming)() = nullptr;
    int (*groupState)() = nullptr;
    int (*movementControlState)() = nullptr;
    bool (*mountActionBlocked)() = nullptr;
    void (*setActionEndTime)(double time) = nullptr;
    void (*setActionTimers)(double time) = nullptr;
    // The no-threat mode: no actor counts as a threat (null: off).
    bool (*noThreat)() = nullptr;
    // Another actor's movement sync: the hold flags, then (advance) a step to the game time (null: no sync).
    void (*syncMovement)(Actor* actor, void* sync, int holdFlags, bool advance, double gameTime) = nullptr;
    // Character: gives a character that was driving its own physics character back (null: nothing to restore).
    void (*restoreRiderPhysics)(Actor* actor) = nullptr;
    // World frame: the movement and physics updates, clearing the per-frame trigger flag, the camera follow step
    // (null: none of them); the scope-view flag (null: off); the owned mount and vehicle that are active (null: none).
    void (*movementUpdate)(float dt) = nullptr;
    void (*physicsUpdate)(float dt) = nullptr;
    void (*clearTriggerFlag)() = nullptr;
    void (*cameraFollow)(float dt) = nullptr;
    bool (*scopeView)() = nullptr;
    Actor* (*activeMount)() = nullptr;
    Actor* (*activeVehicle)() = nullptr;
    // Pointer targeting and the action handlers:
    // a blocking state holds the player (null: no); a hand's (27, 28) weapon-ready time and the last shot's time,
    // application-clock seconds (null: 0); the close-combat test of a hand (27, 28, 255 both; null: false).
    bool (*blocked)() = nullptr;
    double (*weaponReadyTime)(int hand) = nullptr;
    double (*lastShotTime)() = nullptr;
    bool (*closeCombat)(int hand) = nullptr;
    // The fire handler: the impact name chosen (null: none), the pick is hittable, the input flags, riding.
    void (*fire)(const char* impact, bool hittable, uint16_t inputFlags, bool riding) = nullptr;
    // Click-to-move; sitting on a chair (the refusals are the player's); may ride the actor; may dismount here
    // (null: no, no, yes).
    void (*walkTo)(const double* point) = nullptr;
    void (*sitOnChair)(WorldObject* chair) = nullptr;
    bool (*mayRide)(Actor* actor) = nullptr;
    bool (*mayDismountHere)() = nullptr;
    // Activate on a seated player stands it up from its chair; a mount nobody owns is got on (the actor) or left
    // (null) without asking the server (null: neither).
    void (*leaveChair)() = nullptr;
    void (*rideMount)(Actor* mount) = nullptr;
    // Combat mode (null: off) and its setter; the busy byte (null: not busy).
    bool (*combatMode)() = nullptr;
    void (*setCombatMode)(bool on) = nullptr;
    bool (*busy)() = nullptr;
    // Auto-run and its motion flag, the movement state (1-3 moving), the move rate (0 walk, 1 jog, 2 run); null:
    // off, 0, nothing set.
    bool (*autoRun)() = nullptr;
    void (*setAutoRun)(bool on, bool motionToo) = nullptr;
    int (*movementState)() = nullptr;
    int (*moveRate)() = nullptr;
    void (*setMoveRate)(int rate) = nullptr;
    // The weapon animation n; the refresh of an equipment slot (null: nothing).
    void (*playWeaponAnim)(int n) = nullptr;
    void (*refreshEquipmentSlot)(int slot) = nullptr;
    // The local player's weapon reports (null: not sent): a traced shot (the target as the attack scrambled it, the
    // hit zone plain: the player scrambles it), a projectile leaving the weapon, a projectile's impact.
    void (*reportFire)(int hand, uint16_t target, const double* origin, const float* direction, uint8_t zone,
                       bool mountWeapon) = nullptr;
    void (*reportProjectileFire)(const double* start, const float* direction) = nullptr;
    void (*reportProjectileImpact)(const double* position, int32_t impact) = nullptr;
    // Flying models and reactions: the player turns to face a world point; the explosion of a projectile it fired
    // is reported with the projectile's value (null: neither).
    void (*turnToward)(const double* position) = nullptr;
    void (*reportExplosion)(int32_t value, const double* position) = nullptr;
};

// The asset side.
struct ResourceLinks {
    // Resource option bits (0x400 material packs, 0x40000 background textures); null: 0.
    uint32_t (*options)() = nullptr;
    // The cached or loaded model record of a model id (null: none).
    ObjectModel* (*modelById)(int32_t modelId) = nullptr;
    // Creates a world object and builds it into the scene at once (the offline world's chairs); the world registers
    // it. Null when refused.
    WorldObject* (*addObject)(V3DSCENE* scene, const UID& uid, int32_t kind, const char* name, int32_t definition,
                              const double* position, float heading) = nullptr;
    // Deferred removal of an entity whose model lost its last reference, and of an interior level.
    void (*queueForRemoval)(SceneInstance* entity) = nullptr;
    void (*queueLevelForRemoval)(V3DLEVEL* level) = nullptr;
    // Queues the textures of a material-pack set for background loading (each use counted once).
    void (*queuePackTextures)(V3DMATPACKSET* set) = nullptr;
    // Applies a light key to a scene object; false when the text names none.
    bool (*applyLightKey)(const char* text, V3DOBJECT* object) = nullptr;
    // Interior levels (null: no level): load with a scale and an optional list of reported items, its shader
    // scripts, the queueing of its textures.
    V3DLEVEL* (*loadLevel)(const char* fileName, float scale, V3DLIST* items) = nullptr;
    void (*loadLevelShaders)(V3DLEVEL* level) = nullptr;
    void (*queueLevelTextures)(V3DLEVEL* level) = nullptr;
    // The cloud layer (null: no clouds): its five parameters and two colours.
    void (*setCloudParameters)(void* clouds, const float values[5]) = nullptr;
    void (*setCloudColours)(void* clouds, const int first[3], const int second[3]) = nullptr;
    // Loads the level map of an interior's owner, when its scene object became ready.
    void (*loadLevelMap)(SceneInstance* owner) = nullptr;
    // The sky with its clouds (null: no sky).
    void* (*createSky)(void** clouds) = nullptr;
    // A door of the interior level placed by the scene object: opens or closes it by state bit 0, sets its lock
    // value (bit 1), its third action (bit 2), snaps it open without animation; false when the level has no such
    // door (null: no interior doors).
    bool (*triggerLevelDoor)(V3DOBJECT* object, uint16_t door, int32_t state, bool animate) = nullptr;
    // A particle effect of the library at a world point (scale 3.0, no time limit); null when it has none.
    void* (*addParticleEffectAt)(V3DSCENE* scene, const char* name, const double* position, const float* direction,
                                 V3DOBJECT* object) = nullptr;
    // The engine's default texture formats for material files (rgb, rgba, alpha-tested, alpha); null: none.
    void (*textureFormats)(const V3DFORMAT* formats[4]) = nullptr;
    // Deferred destruction of an animation set whose last reference went (null: the cache keeps it).
    void (*queueAnimationSetForRemoval)(AnimationSet* set) = nullptr;
    // Deferred destruction of an animation of a set (null: the set keeps it).
    void (*queueAnimationForRemoval)(AnimationSet* set, V3DCLIP* animation) = nullptr;
    // Character parts of a skeleton: the cached or loaded part model of a bolt-on kind and number (a head falls back
    // to the cached head 000), through a file source (null: the data mount); null when neither (null: no parts).
    ObjectModel* (*loadCharacterPart)(int number, int kind, const char* skeleton, VFDIR* dir) = nullptr;
    // The cached bolt-on under "<skeleton>_<part>" without loading (null: none).
    ObjectModel* (*findCharacterPart)(const char* skeleton, const char* part) = nullptr;
    // Hands a bolt-on whose last reference went to the removal queue (null: the cache keeps it).
    void (*queueBoltonForRemoval)(ObjectModel* model) = nullptr;
    // Raises (+1) or lowers (-1) a live character-part instance counter (null: not counted).
    void (*countPartInstance)(int counter, int delta) = nullptr;
    // The age normal map (age 1-4) the cache holds for a player skeleton (null, or a null answer: none).
    V3DTEXTURE* (*ageNormalMap)(const char* skeleton, int age) = nullptr;
    // The speech face actor the cache holds for a player skeleton (null, or a null answer: none).
    V3DFACEACTOR* (*speechFaceActor)(const char* skeleton) = nullptr;
    // Deferred removal of a model-only actor's model (null: the cache keeps it).
    void (*queueModelForRemoval)(ObjectModel* model) = nullptr;
    // Pointer targeting: the trigger surfaces of an interior level (null: a level without triggers). The lock id
    // (0 or below: none); a surface's record, false when the surface is no trigger.
    int32_t (*levelLockId)(V3DLEVEL* level) = nullptr;
    bool (*levelTrigger)(V3DLEVEL* level, intptr_t surface, bool* blocked, bool* open, uint32_t* flags,
                         const char** code) = nullptr;
    // The background loader's bolt-ons: attaches a cached bolt-on model at once or queues its load (null: none).
    void (*addBolton)(Actor* actor, int32_t slot, int32_t modelId) = nullptr;
    // The item-model table of equipment displays: an item's model record and definition by its id, loaded when
    // missing; null for no such item (null: no items). The record is not counted for the caller.
    ObjectModel* (*itemModel)(int32_t modelId, const ObjectDef** def) = nullptr;
    // Sign text: draws a sign's markup into its text surface (false when nothing could be drawn; null: none is).
    bool (*renderSignText)(V3DTEXTURE* texture, const char* markup) = nullptr;
    // A world object is being destroyed: the windows that hold it (the sign editor) let go of it (null: none do).
    void (*objectGone)(WorldObject* object) = nullptr;
};

// Physics instances of objects and levels (null: none made).
struct PhysicsLinks {
    // The collision of the model placed with the scene object: instance kind 1 static, 4 dynamic, 5 kinematic, in a
    // collision group; 0 when the model has no collision.
    uint32_t (*addObjectInstance)(ObjectModel* model, V3DOBJECT* sceneObject, int kind, int collisionGroup,
                                  const char* name) = nullptr;
    // Readies the level's collision for the interior scene object created next (which then carries the instance's
    // handle); answers the level's collision definition, 0 when it has none.
    uint32_t (*addLevelInstance)(V3DLEVEL* level, const char* levelName, const char* anchorName) = nullptr;
    bool (*instanceValid)(uint32_t handle) = nullptr;
    void (*installContactHandlers)(uint32_t handle, WorldObject* owner, bool filter) = nullptr;
    // The instance's moving parts follow the model's animation until it ends.
    void (*refreshPose)(uint32_t handle) = nullptr;
    void (*removeInstance)(uint32_t handle) = nullptr;
    // The same collision for the next scene object made: the physics engine places it while the object is created,
    // before the object's node properties are applied; false when the model has none. A null model clears what is
    // pending.
    bool (*pendObjectInstance)(ObjectModel* model, int kind, int collisionGroup, const char* name) = nullptr;
};

// The UI manager's world services.
struct WorldUiLinks {
    void (*setTarget)(SceneInstance* target) = nullptr;
    void (*clearTooltip)() = nullptr;
    // Hides the windows bound to this character (null: all world windows, on reset).
    void (*hideWorldWindows)(SceneInstance* character) = nullptr;
    void (*clearMemberLink)(Actor* character) = nullptr;
    // The type of a template id, -1 when the table has none.
    int (*templateType)(int32_t templateId) = nullptr;
    // The fixed-camera names for the HUD.
    void (*listFixedCameras)(const char* names) = nullptr;
    // The guild manager's guild name and the local player's UID.
    void (*setGuild)(const char* name, const UID& player) = nullptr;
    // Makes sure the auction manager exists (its house information request goes out), as the world is built; and
    // deletes it as the world goes.
    void (*ensureAuctionMgr)() = nullptr;
    void (*releaseAuctionMgr)() = nullptr;
    // Loads the faction ranks; false with the reason.
    bool (*loadFactionRanks)(const char** reason) = nullptr;
    // World frame (null: the overlay or window is not built): the scope overlay by the aim mode; whether a fade-in
    // runs (drawn by the call); the zoom overlay, edge flashes, recoil recovery, the crosshair at a point; the hint
    // flag (null: off); overlay text in a colour (0xAARRGGBB); the statistics window, debug text and compass;
    // whether a tooltip is open and the entity's tooltip; whether a role id has a county entry.
    void (*updateScopeOverlay)(bool aiming) = nullptr;
    bool (*drawFadeIn)() = nullptr;
    void (*drawZoomOverlay)() = nullptr;
    void (*drawEdgeFlashes)(float dt) = nullptr;
    void (*updateRecoilKick)(float dt) = nullptr;
    void (*drawCrosshair)(int x, int y) = nullptr;
    bool (*hintsOn)() = nullptr;
    void (*drawOverlayText)(const char* text, int x, int y, uint32_t colour) = nullptr;
    void (*updateStatsWindow)() = nullptr;
    void (*drawDebugText)() = nullptr;
    void (*drawCompass)() = nullptr;
    bool (*tooltipOpen)() = nullptr;
    void (*showTooltip)(SceneInstance* entity) = nullptr;
    bool (*countyKnown)(int32_t role) = nullptr;
    // Owned vitals: window 0 the mount's, 1 the vehicle's. Whether the vitals window shows; the vitals window takes
    // the subject's name, health and commands; the info window takes a subject (null: loses it; the vehicle's is
    // created on first use); showing or hiding the vitals window (hiding also hides the info window).
    bool (*vitalsShown)(int which) = nullptr;
    void (*fillVitals)(int which, Actor* subject) = nullptr;
    void (*setInfoSubject)(int which, Actor* subject) = nullptr;
    void (*showVitals)(int which, bool show) = nullptr;
    // The locked-object trigger request (null: not sent).
    void (*sendTriggerLockedObject)(const UID& object, uint16_t lockId, uint8_t action, const char* code) = nullptr;
    // Pointer targeting and the action handlers:
    // the target-info flag, the hover distance, the crosshair gap in pixels (null: 0), the scope zoom and its
    // maximum (null: 0, no scope), the scene-pick mode (null: off).
    void (*setTargetInfo)(bool on) = nullptr;
    void (*setHoverDistance)(float distance) = nullptr;
    int (*crosshairGap)() = nullptr;
    float (*scopeZoom)() = nullptr;
    float (*scopeZoomMax)() = nullptr;
    void (*setScopeZoom)(float zoom) = nullptr;
    bool (*scenePickMode)() = nullptr;
    // The placement window: visible (null: no), cancel, place (false: failed), the placed-object menu.
    bool (*placementVisible)() = nullptr;
    void (*cancelPlacement)() = nullptr;
    bool (*placeObject)() = nullptr;
    void (*placedObjectMenu)(WorldObject* object, int x, int y) = nullptr;
    // A placeable object's icon dropped onto the world at a desktop point (null: the drop does nothing).
    void (*dropObjectIcon)(Glyph* icon, int x, int y) = nullptr;
    // Prompts, menus and windows (null: nothing opens; a menu answers false).
    void (*showTextPrompt)(const UID& target, int32_t number) = nullptr;
    void (*showObjectMenu)(WorldObject* object, int x, int y) = nullptr;
    bool (*showCharacterMenu)(Actor* character, int x, int y) = nullptr;
    void (*equipmentItemMenu)(int slot, int x, int y) = nullptr;
    void (*openVault)(WorldObject* vault) = nullptr;
    void (*openMailbox)(WorldObject* mailbox) = nullptr;
    void (*openAuctionHouse)(SceneInstance* auctioneer) = nullptr;
    bool (*showLocationPage)(const char* name) = nullptr;
    // Known actions and recipes (null: none usable, nothing used).
    bool (*canUseRecipe)(WorldObject* station) = nullptr;
    void (*useActionOfType)(int8_t targetKind, uint32_t type, const UID& target) = nullptr;
    // Messages: a string-table line, a chat system line (null: none).
    void (*postSystemString)(int32_t id) = nullptr;
    void (*chatSystemMessage)(const char* text) = nullptr;
    // Requests to the server (null: nothing sent).
    void (*sendTriggerObject)(const UID& object, int32_t action) = nullptr;
    void (*sendPickItem)(uint32_t itemId) = nullptr;
    void (*sendQuestorOpen)(const UID& giver) = nullptr;
    void (*sendMerchantItemsRequest)(const UID& merchant) = nullptr;
    void (*sendCorpseItemsRequest)(const UID& corpse) = nullptr;
    void (*sendScenePick)(uint8_t kind, const UID& uid, const double* position) = nullptr;
    // The gear window: a slot holds an item with a count and no holster request is pending (null: no); the holster
    // request (message 2028) marked pending; the wield request of a slot.
    bool (*holsterReady)(int slot) = nullptr;
    void (*requestHolster)(int slot) = nullptr;
    void (*requestWield)(int slot) = nullptr;
    // Role NPCs: the auction manager's auctioneer, the owned-mount manager's keeper, the guild manager's target.
    void (*setAuctioneer)(SceneInstance* auctioneer) = nullptr;
    void (*setMountKeeper)(Actor* keeper) = nullptr;
    void (*setGuildTarget)(const UID& uid) = nullptr;
    // The local player's death: the fatal-injury prompt (null: none shows).
    void (*requestRegen)(bool prompt) = nullptr;
    // The world frame's areas step: whether the interface is shown (null: shown), whether the tactical map's radar
    // window is visible (null: no radar, so no travel-zone volumes are kept near the player), and whether "Show
    // Position" is on (null: off).
    bool (*interfaceShown)() = nullptr;
    bool (*radarVisible)() = nullptr;
    bool (*positionShown)() = nullptr;
    // The map overlays' overhead pictures: the tactical map's while it is visible and the strategic map's while it is
    // shown, rendered top-down around the player while the interface is shown (null: no map keeps one).
    void (*renderMapOverheads)() = nullptr;
    // Attributes (null: nothing shown): the local player's revival (camera pitch 0, regen prompt closed, target
    // cleared); its vitals panel (number, base as the maximum, value); its money displays; the attribute-watching
    // window, which takes the value when it watches that number; an owned companion's windows, which 0 the active
    // mount's (mount vitals with the actor class, the mount info panel), 1 the active vehicle's (pet vitals made when
    // missing, the pet info window opened when missing and bound to the companion, its panel).
    void (*regenDone)() = nullptr;
    void (*vitalsAttribute)(int number, int maximum, uint32_t value) = nullptr;
    void (*setCash)(uint32_t cash) = nullptr;
    void (*watchedAttribute)(int number, uint32_t value) = nullptr;
    void (*companionAttribute)(int which, Actor* companion, int number, int base, uint32_t value) = nullptr;
    // Hit reactions (null: nothing shown): the two target windows refresh the actor (flags); the local player's
    // screen edge (0-3) flashes with a strength in percent.
    void (*refreshTargetWindows)(Actor* actor, uint32_t flags) = nullptr;
    void (*startEdgeFlash)(int edge, int percent) = nullptr;
};

// Copies, frees and icon loading of item records.
struct ItemRecordOpsLinks {
    // A new private copy of the record (its own detail block and icon); null when out of memory.
    ItemRecord* (*copy)(const ItemRecord* source) = nullptr;
    // Clears the action-bar slots using its detail block, frees the block, the owned icon and the record.
    void (*free)(ItemRecord* record) = nullptr;
    // Loads the icon when not yet loaded; true once it is loaded.
    bool (*loadIcon)(ItemRecord* record) = nullptr;
    bool (*iconLoaded)(const ItemRecord* record) = nullptr;
    void (*toWeaponHud)(ItemRecord* record) = nullptr;
    // Adds to the record's loaded charges (a refunded shot) and answers the new count.
    int32_t (*addCharges)(ItemRecord* record, int32_t delta) = nullptr;
};

// The Flash layer's movies on scene objects (null: no movie).
struct FlashLinks {
    bool (*objectHasMovie)(V3DOBJECT* object) = nullptr;
    void (*callSetTrigger)(V3DOBJECT* object, int level) = nullptr;
    // The object's movie reports its end: bit 1 of its flags (the bit the distance control sets); false without one.
    bool (*movieEnded)(V3DOBJECT* object) = nullptr;
    // The application's movie-ended handler, given the object whose movie ended; it does nothing while no UI manager
    // exists.
    void (*handleMovieEnded)(V3DOBJECT* object) = nullptr;
};

// The seasons' ground cover (null: a season changes the terrain and sky only).
struct WorldWeatherLinks {
    // A season change: with a month (0-11; -1 none) the ground cover takes the month's factor and is rebuilt; then
    // the ground cover is reloaded around the position (3 doubles) within the radius.
    void (*groundCoverSeason)(int month, float factor, const double* position, float radius) = nullptr;
};

EntityShellLinks& EntityShell();
CameraLinks& CameraLink();
PlayerLinks& PlayerLink();
ResourceLinks& ResourceLink();
PhysicsLinks& PhysicsLink();
WorldUiLinks& WorldUiLink();
ItemRecordOpsLinks& ItemRecordOps();
FlashLinks& FlashLink();
WorldWeatherLinks& WorldWeatherLink();
// Every table back to null (tests).
void ResetEntityLinks();
// The "table.entry" names still null, at most capacity of them; the count of all.
int EntityLinksMissing(const char** names, int capacity);
