// The entities' link tables and the list of entries still null.
#include "game/entities/entity_links.h"

#include "core/link_table.h"

#include "game/entities/actor_links.h"
#include "game/entities/character_paint.h"

namespace {

// Keeps one shared instance of ten link tables, through which the entity code reaches parts of the
// program above it. Each accessor returns its instance by reference, so whoever fills an entry and
// whoever calls it work on the same object. Callers look entries up at the time of use and must
// allow for null ones. ResetEntityLinks puts the tables back to their defaults, and
// EntityLinksMissing walks them with the parallel name arrays to report what is unfilled. The
// painted-texture table is kept elsewhere but takes part in both operations.
EntityShellLinks g_shell;
CameraLinks g_camera;
PlayerLinks g_player;
ResourceLinks g_resource;
PhysicsLinks g_physics;
WorldUiLinks g_worldUi;
ItemRecordOpsLinks g_items;
FlashLinks g_flash;
WorldWeatherLinks g_weather;
// These objects have static storage, so their memory is zeroed before any constructor or other
// code runs: a pointer entry read very early is null rather than garbage. They have internal
// linkage, which leaves the accessors below as the only way for other source files to reach them
// by name.
ActorLinks g_actor;

using linktable::Missing;

// A string carries nothing that ties it to a table entry, so the match can rest only on position:
// index 0 is configValue, index 1 is actorLodEnabled, and so on in the order the struct declares
// its entries. Insert a new name at the same place as the new entry. A comma lost between two
// literals would join them into one string and move each later name down by one, so the report
// would blame the wrong entries.
const char* const kShellNames[] = {"EntityShell.configValue",
                                   "EntityShell.actorLodEnabled",
                                   "EntityShell.viewDistancePercent",
                                   "EntityShell.actorViewDistance",
                                   "EntityShell.objectViewDistance",
                                   "EntityShell.rememberedCamera",
                                   "EntityShell.online",
                                   "EntityShell.gameState",
                                   "EntityShell.frameClock",
                                   "EntityShell.windowSize",
                                   "EntityShell.terrain",
                                   "EntityShell.sky",
                                   "EntityShell.groundCover",
                                   "EntityShell.frontEndLibrary",
                                   "EntityShell.stopAllSounds",
                                   "EntityShell.letterboxMargins",
                                   "EntityShell.occlusionEnabled",
                                   "EntityShell.rainDropCount",
                                   "EntityShell.objectShadows",
                                   "EntityShell.startKeyboardLighting",
                                   "EntityShell.endVoiceSession",
                                   "EntityShell.resetAreaVolumes",
                                   "EntityShell.resetTeam",
                                   "EntityShell.updatePlacedTrees",
                                   "EntityShell.resetPlacedTrees",
                                   "EntityShell.sameSkinTints",
                                   // World frame
                                   "EntityShell.tickKeyboardLighting",
                                   "EntityShell.keyDown",
                                   "EntityShell.keyText",
                                   "EntityShell.optionFlags",
                                   "EntityShell.currentCursor",
                                   "EntityShell.setMouseCursor",
                                   "EntityShell.showMouseCursor",
                                   "EntityShell.hardwareCursor",
                                   "EntityShell.cursorPosition",
                                   "EntityShell.saveCursorPosition",
                                   "EntityShell.setCursorPosition",
                                   "EntityShell.playUISound",
                                   "EntityShell.showFlashMovie",
                                   // Pointer targeting and the action handlers
                                   "EntityShell.hoverPicking",
                                   "EntityShell.ctrlHeld",
                                   "EntityShell.altHeld",
                                   "EntityShell.frameCounter",
                                   "EntityShell.pointerOver",
                                   "EntityShell.openInGameBrowser",
                                   // Target marker
                                   "EntityShell.colourEntry",
                                   // Attributes and debug aids
                                   "EntityShell.keyboardLightingPulse",
                                   "EntityShell.openBrowserWindow",
                                   // Hit reactions
                                   "EntityShell.keyboardLightingHit"};
// The headings inside the arrays mark groups of entries that serve one feature, and a feature can
// span several tables: "Pointer targeting and the action handlers" also appears in the shell,
// player and world UI names. A new entry for such a feature belongs in its group only if the
// struct declares it there too, because declaration order decides and not the heading.
const char* const kCameraNames[] = {"CameraLink.reset",
                                    "CameraLink.setMode",
                                    "CameraLink.mode",
                                    "CameraLink.setFollowDistance",
                                    "CameraLink.zoomStep",
                                    "CameraLink.setPitchHeading",
                                    "CameraLink.setHorizontalFov",
                                    "CameraLink.useFixed",
                                    "CameraLink.lookAtPlayer",
                                    "CameraLink.followDistance",
                                    "CameraLink.zoomKind",
                                    // World frame
                                    "CameraLink.view",
                                    "CameraLink.preUpdate",
                                    "CameraLink.update",
                                    "CameraLink.mouseLook",
                                    "CameraLink.enterMouseLook",
                                    "CameraLink.freeMove",
                                    "CameraLink.applyPendingChange",
                                    "CameraLink.zoomFactor",
                                    "CameraLink.changeZoom",
                                    // Camera facade
                                    "CameraLink.destroy",
                                    "CameraLink.drawDebug",
                                    // Pointer targeting and the action handlers
                                    "CameraLink.placementRange",
                                    "CameraLink.pitch",
                                    "CameraLink.setPitch",
                                    "CameraLink.mouseLookAllowed",
                                    "CameraLink.setMouseLook",
                                    "CameraLink.mouseLookStart",
                                    "CameraLink.shakeFromEdge"};
// Rows here hold from one to four names, so position is counted left to right and then down, not
// by line: instance is 0, setupLocal 1, setupOffline 2, resetState 3, and recreatePhysics on the
// second row is 4. Rewrapping the rows is harmless, while sorting or regrouping the names is not.
const char* const kPlayerNames[] = {
    "PlayerLink.instance",        "PlayerLink.setupLocal",      "PlayerLink.setupOffline", "PlayerLink.resetState",
    "PlayerLink.recreatePhysics", "PlayerLink.setNearbyObject", "PlayerLink.nearbyObject", "PlayerLink.destroy",
    "PlayerLink.name",            "PlayerLink.gender",          "PlayerLink.factionRankName",
    "PlayerLink.aiming",          "PlayerLink.groupState",      "PlayerLink.movementControlState",
    "PlayerLink.mountActionBlocked", "PlayerLink.setActionEndTime", "PlayerLink.setActionTimers",
    "PlayerLink.noThreat",        "PlayerLink.syncMovement",
    "PlayerLink.restoreRiderPhysics",
    // World frame
    "PlayerLink.movementUpdate", "PlayerLink.physicsUpdate", "PlayerLink.clearTriggerFlag", "PlayerLink.cameraFollow",
    "PlayerLink.scopeView", "PlayerLink.activeMount", "PlayerLink.activeVehicle",
    // Pointer targeting and the action handlers
    "PlayerLink.blocked",
    "PlayerLink.weaponReadyTime",
    "PlayerLink.lastShotTime",
    "PlayerLink.closeCombat",
    "PlayerLink.fire",
    "PlayerLink.walkTo",
    "PlayerLink.sitOnChair",
    "PlayerLink.mayRide",
    "PlayerLink.mayDismountHere",
    "PlayerLink.leaveChair",
    "PlayerLink.rideMount",
    "PlayerLink.combatMode",
    "PlayerLink.setCombatMode",
    "PlayerLink.busy",
    "PlayerLink.autoRun",
    "PlayerLink.setAutoRun",
    "PlayerLink.movementState",
    "PlayerLink.moveRate",
    "PlayerLink.setMoveRate",
    "PlayerLink.playWeaponAnim",
    "PlayerLink.refreshEquipmentSlot",
    "PlayerLink.reportFire",
    "PlayerLink.reportProjectileFire",
    "PlayerLink.reportProjectileImpact",
    "PlayerLink.turnToward",
    "PlayerLink.reportExplosion"};
// Several names differ by one word, such as queueAnimationSetForRemoval and
// queueAnimationForRemoval. If two of them changed places, the number of missing entries would
// still come out right and only the reported name would be wrong, so compare this order with the
// struct after an edit instead of relying on the total.
const char* const kResourceNames[] = {"ResourceLink.options",
                                      "ResourceLink.modelById",
                                      "ResourceLink.addObject",
                                      "ResourceLink.queueForRemoval",
                                      "ResourceLink.queueLevelForRemoval",
                                      "ResourceLink.queuePackTextures",
                                      "ResourceLink.applyLightKey",
                                      "ResourceLink.loadLevel",
                                      "ResourceLink.loadLevelShaders",
                                      "ResourceLink.queueLevelTextures",
                                      "ResourceLink.setCloudParameters",
                                      "ResourceLink.setCloudColours",
                                      "ResourceLink.loadLevelMap",
                                      "ResourceLink.createSky",
                                      "ResourceLink.triggerLevelDoor",
                                      "ResourceLink.addParticleEffectAt",
                                      "ResourceLink.textureFormats",
                                      "ResourceLink.queueAnimationSetForRemoval",
                                      "ResourceLink.queueAnimationForRemoval",
                                      "ResourceLink.loadCharacterPart",
                                      "ResourceLink.findCharacterPart",
                                      "ResourceLink.queueBoltonForRemoval",
                                      "ResourceLink.countPartInstance",
                                      "ResourceLink.ageNormalMap",
                                      "ResourceLink.speechFaceActor",
                                      "ResourceLink.queueModelForRemoval",
                                      "ResourceLink.levelLockId",
                                      "ResourceLink.levelTrigger",
                                      "ResourceLink.addBolton",
                                      "ResourceLink.itemModel",
                                      "ResourceLink.renderSignText",
                                      "ResourceLink.objectGone"};
// The prefix is the accessor's name, PhysicsLink, and not the type's name, PhysicsLinks. A
// reported string therefore reads almost like the expression that reaches the entry:
// "PhysicsLink.refreshPose" is PhysicsLink().refreshPose in code.
const char* const kPhysicsNames[] = {"PhysicsLink.addObjectInstance", "PhysicsLink.addLevelInstance",
                                     "PhysicsLink.instanceValid",     "PhysicsLink.installContactHandlers",
                                     "PhysicsLink.refreshPose",       "PhysicsLink.removeInstance",
                                     "PhysicsLink.pendObjectInstance"};
// The longest of the arrays, and the one where a slip is hardest to see, since single names follow
// rows of two. The names are string literals with static lifetime: a pointer to one stays valid
// after the report returns, and a caller must neither free it nor write through it.
const char* const kWorldUiNames[] = {"WorldUiLink.setTarget",        "WorldUiLink.clearTooltip",
                                     "WorldUiLink.hideWorldWindows", "WorldUiLink.clearMemberLink",
                                     "WorldUiLink.templateType",     "WorldUiLink.listFixedCameras",
                                     "WorldUiLink.setGuild",         "WorldUiLink.ensureAuctionMgr",
                                     "WorldUiLink.releaseAuctionMgr",   "WorldUiLink.loadFactionRanks",
                                     // World frame
                                     "WorldUiLink.updateScopeOverlay", "WorldUiLink.drawFadeIn",
                                     "WorldUiLink.drawZoomOverlay", "WorldUiLink.drawEdgeFlashes",
                                     "WorldUiLink.updateRecoilKick", "WorldUiLink.drawCrosshair",
                                     "WorldUiLink.hintsOn", "WorldUiLink.drawOverlayText",
                                     "WorldUiLink.updateStatsWindow", "WorldUiLink.drawDebugText",
                                     "WorldUiLink.drawCompass", "WorldUiLink.tooltipOpen",
                                     "WorldUiLink.showTooltip", "WorldUiLink.countyKnown",
                                     "WorldUiLink.vitalsShown", "WorldUiLink.fillVitals",
                                     "WorldUiLink.setInfoSubject", "WorldUiLink.showVitals",
                                     "WorldUiLink.sendTriggerLockedObject",
                                     // Pointer targeting and the action handlers
                                     "WorldUiLink.setTargetInfo",
                                     "WorldUiLink.setHoverDistance",
                                     "WorldUiLink.crosshairGap",
                                     "WorldUiLink.scopeZoom",
                                     "WorldUiLink.scopeZoomMax",
                                     "WorldUiLink.setScopeZoom",
                                     "WorldUiLink.scenePickMode",
                                     "WorldUiLink.placementVisible",
                                     "WorldUiLink.cancelPlacement",
                                     "WorldUiLink.placeObject",
                                     "WorldUiLink.placedObjectMenu",
                                     "WorldUiLink.dropObjectIcon",
                                     "WorldUiLink.showTextPrompt",
                                     "WorldUiLink.showObjectMenu",
                                     "WorldUiLink.showCharacterMenu",
                                     "WorldUiLink.equipmentItemMenu",
                                     "WorldUiLink.openVault",
                                     "WorldUiLink.openMailbox",
                                     "WorldUiLink.openAuctionHouse",
                                     "WorldUiLink.showLocationPage",
                                     "WorldUiLink.canUseRecipe",
                                     "WorldUiLink.useActionOfType",
                                     "WorldUiLink.postSystemString",
                                     "WorldUiLink.chatSystemMessage",
                                     "WorldUiLink.sendTriggerObject",
                                     "WorldUiLink.sendPickItem",
                                     "WorldUiLink.sendQuestorOpen",
                                     "WorldUiLink.sendMerchantItemsRequest",
                                     "WorldUiLink.sendCorpseItemsRequest",
                                     "WorldUiLink.sendScenePick",
                                     "WorldUiLink.holsterReady",
                                     "WorldUiLink.requestHolster",
                                     "WorldUiLink.requestWield",
                                     "WorldUiLink.setAuctioneer",
                                     "WorldUiLink.setMountKeeper",
                                     "WorldUiLink.setGuildTarget",
                                     "WorldUiLink.requestRegen",
                                     "WorldUiLink.interfaceShown",
                                     "WorldUiLink.radarVisible",
                                     "WorldUiLink.positionShown",
                                     "WorldUiLink.renderMapOverheads",
                                     // Attributes
                                     "WorldUiLink.regenDone",
                                     "WorldUiLink.vitalsAttribute",
                                     "WorldUiLink.setCash",
                                     "WorldUiLink.watchedAttribute",
                                     "WorldUiLink.companionAttribute",
                                     // Hit reactions
                                     "WorldUiLink.refreshTargetWindows",
                                     "WorldUiLink.startEdgeFlash"};
// The prefix has no "Link" in it because the accessor is called ItemRecordOps, although the
// table's type is ItemRecordOpsLinks.
const char* const kItemNames[] = {"ItemRecordOps.copy", "ItemRecordOps.free", "ItemRecordOps.loadIcon",
                                  "ItemRecordOps.iconLoaded", "ItemRecordOps.toWeaponHud",
                                  "ItemRecordOps.addCharges"};
const char* const kFlashNames[] = {"FlashLink.objectHasMovie", "FlashLink.callSetTrigger", "FlashLink.movieEnded",
                                   "FlashLink.handleMovieEnded"};
// A table of one entry still gets an array, so that it goes through the same call as the larger
// ones. The prefix here is the type's name, WorldWeatherLinks, while the accessor is
// WorldWeatherLink without the final s, which matters when searching the code for a reported name.
const char* const kWeatherNames[] = {"WorldWeatherLinks.groundCoverSeason"};
// A name in the report does not always mean that a feature fails outright. With decodeChatItemLink
// null, Actor::AddChatBalloon copies the text undecoded and still wraps and stores it. What a null
// entry costs has to be read at the place that calls it.
const char* const kActorNames[] = {
    "ActorLink.gameTime",           "ActorLink.findWeaponType",       "ActorLink.findAnimationSet",
    "ActorLink.variantCounts",      "ActorLink.cameraActor",          "ActorLink.objectDetail",
    "ActorLink.isActiveMount",      "ActorLink.isActiveVehicle",      "ActorLink.companionMoved",
    "ActorLink.broadcastEmoteAnimation",
    "ActorLink.sendCharUpdate",
    "ActorLink.addChatMessage",
    // Character animation
    "ActorLink.scheduleAnimationEvent", "ActorLink.canToggleCombatMode", "ActorLink.resetWeaponRecoil",
    "ActorLink.sendStateFlags",
    "ActorLink.findNameColor",        "ActorLink.showGroupRelations",
    "ActorLink.playerInJump",       "ActorLink.setPendingStance",     "ActorLink.createJumpController",
    "ActorLink.freeJumpController", "ActorLink.jumpInProgress",       "ActorLink.landJump",
    "ActorLink.createPatrolManager", "ActorLink.freePatrolManager",   "ActorLink.setPatrolPath",
    "ActorLink.setPatrolParameter",
    // Model and equipment
    "ActorLink.actorModel", "ActorLink.selectionList",
    "ActorLink.voiceGroup",
    // World frame
    "ActorLink.faceSoundPosition",
    // Ground conformance
    "ActorLink.playerInDeepWater", "ActorLink.playerMoveDirection", "ActorLink.setPlayerVehicleContact",
    // Vehicles
    "ActorLink.loadSuspensionAnimation",
    // Note commands
    "ActorLink.armorSoundStep", "ActorLink.pendingAttackTarget", "ActorLink.clearPendingAttackTarget",
    // Attributes
    "ActorLink.fxAnimation", "ActorLink.resendMovement",
    // Overhead display
    "ActorLink.countyName", "ActorLink.guildTitle", "ActorLink.isGuildmate", "ActorLink.isDuelOpponent",
    "ActorLink.rankName", "ActorLink.decodeChatItemLink", "ActorLink.markerModel", "ActorLink.overheadFont",
    "ActorLink.skinBitmap", "ActorLink.paletteColour", "ActorLink.displayOptions", "ActorLink.combatHighlight",
    // Vehicle ground effects
    "ActorLink.createGroundEffects",
    // Face controls
    "ActorLink.findEmote",
    "ActorLink.engineSteering",
    // Weapons and shots
    "ActorLink.gearWeaponItem", "ActorLink.developerShiftHeld", "ActorLink.cameraAiming", "ActorLink.reportFire",
    "ActorLink.advanceShotSequence", "ActorLink.projectileFired",
    // Combat text
    "ActorLink.combatFont"};

}  // namespace

// The reference is mutable and serves both sides: assigning through it installs an entry, and
// calling through it uses one. OpenDebugBrowserWindow shows the pattern expected of a user,
// testing openBrowserWindow for null first and returning 0 when it is not set.
EntityShellLinks& EntityShell() {
    return g_shell;
}
// Returns the object itself and not a copy. Code that stores the result must declare it as a
// reference, since a plain auto variable would copy the table and miss entries installed or reset
// later.
CameraLinks& CameraLink() {
    return g_camera;
}
PlayerLinks& PlayerLink() {
    return g_player;
}
ResourceLinks& ResourceLink() {
    return g_resource;
}
// No check is made here that the table has been filled. The accessor cannot fail, so a missing
// entry shows only when the caller tests or calls it, or when EntityLinksMissing is run.
PhysicsLinks& PhysicsLink() {
    return g_physics;
}
WorldUiLinks& WorldUiLink() {
    return g_worldUi;
}
ItemRecordOpsLinks& ItemRecordOps() {
    return g_items;
}
FlashLinks& FlashLink() {
    return g_flash;
}

WorldWeatherLinks& WorldWeatherLink() {
    return g_weather;
}
// Actor::AddChatBalloon asks for the table anew on each call and keeps no pointer from it, so an
// entry installed or cleared between two chat lines takes effect with the next one.
ActorLinks& ActorLink() {
    return g_actor;
}

// Assigns in place, so references obtained earlier from the accessors stay valid and see the reset
// entries. A function pointer that a caller copied out of a table is not reached and keeps its old
// value. No lock is taken, so nothing else may be reading or calling through the tables meanwhile.
void ResetEntityLinks() {
    // Assigning from empty braces builds a table from its default member values and copies it over
    // the old one, so an entry added to the struct later is covered without a change here. A whole
    // new table is not: it needs its own line.
    g_shell = {};
    g_camera = {};
    g_player = {};
    g_resource = {};
    g_physics = {};
    g_worldUi = {};
    g_items = {};
    g_flash = {};
    g_weather = {};
    g_actor = {};
    // The painted-texture table is not among the objects above, so it has to be reset through its
    // own function. Without this call its callbacks would survive a reset that clears the rest,
    // and character code could still call into a texture registry or cache that the caller is
    // shutting down.
    ResetPaintLinks();
}

// The caller owns names and supplies room for capacity pointers; the function allocates nothing.
// It only reports: no table is changed, so it can be run again after more entries are installed to
// see what remains.
int EntityLinksMissing(const char** names, int capacity) {
    // A single running count passes through the calls below and is both the total so far and the
    // place where the next name goes. Each result must be assigned back, because a dropped one
    // would lose that table's entries from the total and let the next table write over their
    // names.
    int count = 0;
    // Table and name array must be the matching pair. The calls pass no length for the names, so
    // each array has to stay a real array with one string per entry and not decay to a pointer.
    count = Missing(g_shell, kShellNames, names, capacity, count);
    count = Missing(g_camera, kCameraNames, names, capacity, count);
    count = Missing(g_player, kPlayerNames, names, capacity, count);
    count = Missing(g_resource, kResourceNames, names, capacity, count);
    count = Missing(g_physics, kPhysicsNames, names, capacity, count);
    count = Missing(g_worldUi, kWorldUiNames, names, capacity, count);
    count = Missing(g_items, kItemNames, names, capacity, count);
    count = Missing(g_flash, kFlashNames, names, capacity, count);
    count = Missing(g_weather, kWeatherNames, names, capacity, count);
    // This step needs no name array because the paint code keeps its own. It appends from count
    // onward: with count at 3, capacity 8 and two null paint entries, it adds two names and
    // returns 5. With count at 8 and capacity 8 it has no room for names but still returns 10.
    count = PaintLinksMissing(names, capacity, count);
    // The actor table comes last, after the paint entries, so its names are the first to be left
    // out when the caller's array is short. The order of these calls affects only the order of the
    // report and not the total.
    count = Missing(g_actor, kActorNames, names, capacity, count);
    // Zero means that no entry was found null. The total can exceed capacity, since entries are
    // counted after the array is full, so a caller printing the names must stop at the smaller of
    // the two. A new table needs a line here as well as its instance, names, accessor and reset,
    // and the compiler does not notice if this line or the reset is forgotten.
    return count;
}
