// The sample world of the demo: the files the client reads to enter the world (terrain with a hill and green ground,
// sky picture data and the day's lighting, the object and actor databases, a humanoid with its skeleton, idle and walk
// clips and red skin, a few objects, the static scenery, the character-selection backdrop and the demo level's map
// object file), all made by the project's writers. Its layout constants are what the demo server places its
// characters by.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/model_writer.h"

namespace sample_data {

// The height field: kWorldSamples x kWorldSamples samples, kUnitsPerSample world units apart, so the ground covers
// (0, 0) to (kWorldSize, kWorldSize).
inline constexpr int kWorldSamples = 257;
inline constexpr int kUnitsPerSample = 256;
inline constexpr double kWorldSize = double(kWorldSamples - 1) * kUnitsPerSample;
// One round hill on flat ground at height 0.
inline constexpr double kHillCentre[2] = {32768, 32768};
inline constexpr double kHillHeight = 1500;
inline constexpr double kHillRadius = 6000;  // the Gaussian's standard deviation
// A square mound ahead of the start on the right: four plane faces rising at kMoundSlope to kMoundHeight over its
// centre, which lies on a sample, so that the ground's triangles on a face lie in that face's plane.
inline constexpr double kMoundCentre[2] = {86 * 256, 74 * 256};
inline constexpr double kMoundHeight = 100;
inline constexpr double kMoundSlope = 0.17632698;  // tan 10 degrees
// The ground height of the sample world at (x, y) (the samples hold this, rounded to whole units).
inline double GroundHeight(double x, double y) {
    const double dx = x - kHillCentre[0], dy = y - kHillCentre[1];
    const double hill = kHillHeight * std::exp(-(dx * dx + dy * dy) / (2 * kHillRadius * kHillRadius));
    const double across = std::fmax(std::fabs(x - kMoundCentre[0]), std::fabs(y - kMoundCentre[1]));
    return hill + std::fmax(0.0, kMoundHeight - kMoundSlope * across);
}
// Where the demo puts the player, on flat ground south-west of the hill, and the standing NPC it faces (heading 0
// looks along +x), a little to the side so that the player's own body does not hide it from the camera behind.
inline constexpr double kPlayerStart[2] = {20000, 20000};
inline constexpr double kStandingNpc[2] = {20600, 19850};
// The character selection's view (the backdrop file's CAMERA): the point the lineup stands round (its z above the
// ground there), the heading and pitch. The selection's camera looks from it at the selected character's head, so it
// stands high enough that the whole body, feet included, shows above the footer's 64 pixels at 4:3, 5:4 and 16:9.
inline constexpr double kLobbyView[3] = {kPlayerStart[0], kPlayerStart[1] + 500, 400};
inline constexpr float kLobbyViewHeading = 1800, kLobbyViewPitch = 50;
// The world sound: the meadow region around the start and the hill region over the mound (min x, min y, max x,
// max y), and the emitter beside the standing NPC with its program's range.
inline constexpr double kMeadow[4] = {16000, 16000, 24000, 24000};
inline constexpr double kHillRegion[4] = {21500, 18400, 22600, 19500};
inline constexpr double kWardenHum[2] = {kStandingNpc[0] + 50, kStandingNpc[1] - 50};
inline constexpr float kWardenHumRange = 400.0f;
// A clearing in the forest ("exclusion.dat"): a square east of the start, where a grove of three trees would
// otherwise stand, x0, y0, x1, y1.
inline constexpr double kTreeClearing[4] = {22500, 19500, 24500, 21500};
// Single trees that "static.dat" places by name (the placed tree manager makes them near the player): 20 m to the
// right of the start, far off the lines along which the program tests walk to and click the demo's characters and
// objects (a tall crown beyond one would take the click). Heading values in tenths of a degree.
struct PlacedSampleTree {
    const char* species;
    double x, y;
    float heading;
};
inline constexpr PlacedSampleTree kPlacedTrees[2] = {{"oak", kPlayerStart[0] - 700, kPlayerStart[1] - 2000, 900},
                                                     {"birch", kPlayerStart[0] - 900, kPlayerStart[1] - 1850, 0}};
// The lake ahead of the start: an octagon of this radius around its centre (the camera looks along +x), in this colour
// (red, green, blue).
inline constexpr double kLakeCentre[2] = {kPlayerStart[0] + 1500, kPlayerStart[1]};
inline constexpr double kLakeRadius = 500;
inline constexpr uint8_t kLakeColour[3] = {40, 90, 140};
// The sample trees' colours (red, green, blue): the two barks and the leaves, which their far pictures share.
inline constexpr uint8_t kOakBarkColour[3] = {105, 70, 40}, kBirchBarkColour[3] = {150, 120, 90};
inline constexpr uint8_t kTreeLeafColour[3] = {45, 115, 35};
// The scrub's hole ("exclusion.dat"): a square beside the start, x0, y0, x1, y1, where the player sees bare ground.
inline constexpr double kScrubHole[4] = {20200, 20200, 20800, 20800};
// The yard around the start where the demo service lets players place objects (min x, min y, max x, max y).
inline constexpr double kPlacementYard[4] = {kPlayerStart[0] - 800, kPlayerStart[1] - 800, kPlayerStart[0] + 800,
                                             kPlayerStart[1] + 800};
// A travel zone of "area.dat" forbidding mounts east of the start, its bounds within 100 m of it.
inline constexpr double kNoMountZone[4] = {kPlayerStart[0] + 3000, kPlayerStart[1] - 500, kPlayerStart[0] + 4000,
                                           kPlayerStart[1] + 500};

// The ground clutter's hole ("exclusion.dat"): a square north of the start where no clutter grows, x0, y0, x1, y1.
inline constexpr double kClutterHole[4] = {19000, 21000, 21000, 23000};

// The equipped NPC the demo puts on the mound's north face (towards the start), facing the player: its body
// (kEquippedActorId, the male skeleton with "orient" 1 on its base node and the bones "bip01_r_hand" and "bip01_head"
// under the pelvis, whose rest frames are the body's own) and what it wears: a hat that hides the hair and takes its
// tint from its definition's COLOR0 (slot 0), a shirt (6), a pistol in its holster (25) and a rifle in the right hand
// (27). The worn models' boxes are in the body's frame (-y forward, z up, -x its right).
inline constexpr double kEquippedNpc[2] = {kMoundCentre[0] - 200, kMoundCentre[1] + 400};
inline constexpr int32_t kEquippedActorId = 9;
// The speech line the equipped NPC says with its greeting: "sounds.kxm" names the recording of "speech_1" (the
// number), whose folder and file name are the male speech actor's line "hello" of the group "npc", which works its
// jaw; the recording lasts as long as that line.
inline constexpr int32_t kGreetingSpeechId = 1;
inline constexpr const char* kGreetingSpeechFile = "speech\\npc\\hello.wav";
inline constexpr double kGreetingSpeechSeconds = 1.2;
// The sounds the meadow's and the hill's ambience themes loop (sound names of the programs; their recordings are
// "sounds\ambience\<meadow|hill>.wav").
inline constexpr const char* kMeadowAmbienceSound = "ambience_meadow";
inline constexpr const char* kHillAmbienceSound = "ambience_hill";
inline constexpr const char* kMeadowAmbienceFile = "sounds\\ambience\\meadow.wav";
inline constexpr const char* kHillAmbienceFile = "sounds\\ambience\\hill.wav";
inline constexpr int32_t kHatObjectId = 3101, kShirtObjectId = 3102, kRifleObjectId = 3103, kPistolObjectId = 3104;
// The rifle's tracer model (a long thin box along x), named by the "rifle" weapon type of "weapontypes.ini".
inline constexpr int32_t kRifleTracerId = 2182;
inline constexpr uint8_t kHatTint[3] = {224, 128, 32};  // red, green, blue of the hat's COLOR0
inline constexpr float kHatLo[3] = {-25, -25, 178}, kHatHi[3] = {25, 25, 206};
inline constexpr float kRifleLo[3] = {-50, -110, 88}, kRifleHi[3] = {-34, 10, 106};
// The male skeleton's painted head: the layered file "hmm_head00.tga" of the interface library, one base picture of
// this colour (red, green, blue), composed onto the head's "head" material once the character comes into view.
inline constexpr uint8_t kPaintedHeadColour[3] = {40, 200, 90};

// Definition ids of "actors.db" and "objects.db".
inline constexpr int32_t kMaleActorId = 1, kFemaleActorId = 7;
inline constexpr int32_t kCrateObjectId = 100, kPillarObjectId = 101, kLampObjectId = 102, kBuildingObjectId = 103;
// The demo's small building: an interior level ("Maps\<kBuildingLevel>") placed through the anchor model of
// kBuildingObjectId, whose "portal" node puts the level's origin at the object's position with the level's axes
// along the object's. The level is the level writer's two-room building made kBuildingUnit level units to the metre,
// so that at the world's level scale 3.81 a unit of the writer is a metre (100 world units): 20 m along its x, 10 m
// wide. The demo turns it half a turn (kBuildingYaw, tenths of a degree), so its x runs along the world's -x, and puts
// its origin at kBuildingAt, behind the player's start: its front doorway, the sliding door between the rooms and its
// back wall lie on the line y = kPlayerStart[1], at x = kBuildingAt[0] less 0, 1000 and 2000. A player turned round
// from the start and walking straight on enters room 0, passes the door and stops at the back wall.
inline constexpr const char* kBuildingLevel = "building";
inline constexpr double kBuildingUnit = 100.0 / 3.81;
inline constexpr int16_t kBuildingYaw = 1800;
inline constexpr double kBuildingAt[2] = {kPlayerStart[0] - 900, kPlayerStart[1] + 500};
// The building's radar map "maps/<kBuildingLevel>.levelmap": one region per room (level x 0-10 m and 10-20 m), each
// with a one-colour image.
struct BuildingMapRegion {
    const char* name;
    uint8_t rgb[3];
};
inline constexpr BuildingMapRegion kBuildingMapRegions[2] = {{"front", {200, 60, 40}}, {"back", {40, 90, 210}}};
// The one floor both rooms belong to.
inline constexpr char kBuildingFloorName[] = "Ground Floor";
inline std::string BuildingMapPath() {
    return std::string("maps/") + kBuildingLevel + ".levelmap";
}
// Where no tree grows around the building ("exclusion.dat"): its ground (20 m along the world's -x from its origin,
// 10 m towards -y) and 3 m round it, x0, y0, x1, y1.
inline constexpr double kBuildingTreeFree[4] = {kBuildingAt[0] - 2000 - 300, kBuildingAt[1] - 1000 - 300,
                                                kBuildingAt[0] + 300, kBuildingAt[1] + 300};
// The building's ground itself, x0, y0, x1, y1: neither scrub nor ground clutter grows there ("exclusion.dat"), so
// none stands through its floor.
inline constexpr double kBuildingGround[4] = {kBuildingAt[0] - 2000, kBuildingAt[1] - 1000, kBuildingAt[0],
                                              kBuildingAt[1]};
inline constexpr int32_t kBannerObjectId = 104;
// The banner's sheets: vertices per row and rows, their spacing and the height of the pins above the object's origin.
// Its node "banner" (two mesh parts) spans y from -kBannerGap down, "flag" (one part) from kBannerGap up; both are
// pinned at vertices 0 and kBannerColumns - 1 (their first row's ends, at x 0) and start level, rows along +x.
inline constexpr int kBannerColumns = 9, kBannerRows = 9, kBannerSpacing = 15, kBannerPinHeight = 280, kBannerGap = 20;
// Where the demo puts the banner: ahead of the player, left of the standing NPC.
inline constexpr double kBannerSpot[2] = {kPlayerStart[0] + 500, kPlayerStart[1] + 150};
// The fountain: a basin ("fluidbox01", kFountainBasin: min x, y, z, max x, y, z from the object's origin) around a
// column whose top carries the spout ("fx_spout", pouring straight up from kFountainSpoutHeight). On physics hardware
// it pours particles that drain into the basin's water.
inline constexpr int32_t kFountainObjectId = 105;
inline constexpr float kFountainBasin[6] = {-150, -150, 0, 150, 150, 30};
inline constexpr float kFountainSpoutHeight = 120;
// Where the demo puts the fountain: ahead of the player, right of the standing NPC.
inline constexpr double kFountainSpot[2] = {kPlayerStart[0] + 700, kPlayerStart[1] - 450};
// A chair ("objects\chair.v3c": a seat box whose base node says "objtype" "chair"), and where the demo puts it: a
// few steps ahead of the player, left of the way to the standing NPC.
inline constexpr int32_t kChairObjectId = 106;
inline constexpr double kChairSpot[2] = {kPlayerStart[0] + 220, kPlayerStart[1] + 40};
// A ladder up a tower ("objects\ladder.v3c"): its "ladder" node (the rungs) marks the model as one; the rungs stand
// kLadderRungsAt in front of the object's origin (along the way the climber faces, the model's -y) and the tower
// behind them, kLadderHeight high with a flat top to step off onto. Both collide, as boxes standing on the empty
// nodes "ag_ladder" (with the scene's ladder material) and "ag_tower". The origin is where a climber stands, its
// capsule against the rungs. The demo puts it at kLadderSpot, heading kLadderHeading: kLadderDistance from the start
// along the heading's facing (sin h, -cos h), on the left of the view ahead, the way there clear of the other
// objects (the banner's flag, the horse, the Hound's circle).
inline constexpr int32_t kLadderObjectId = 112;
inline constexpr float kLadderHeight = 300, kLadderRungsAt = 33, kLadderRungsDepth = 10, kLadderTowerDepth = 400;
inline constexpr float kLadderHalfWidth = 50, kLadderTowerHalfWidth = 100;
inline constexpr int16_t kLadderHeading = 1250;
inline constexpr double kLadderDistance = 900;
inline constexpr double kLadderSpot[2] = {kPlayerStart[0] + kLadderDistance * 0.8191520442889918,
                                          kPlayerStart[1] + kLadderDistance * 0.5735764363510461};
// A horse nobody owns ("actors\hrs\hrs.v3c", a creature of category "crits" with the humanoid bones and its gaits),
// and where the demo puts it: close behind the player, within reach of the start.
inline constexpr int32_t kHorseActorId = 30;
// Beside the start, out of the view ahead and of the camera's line behind the player.
inline constexpr double kHorseSpot[2] = {kPlayerStart[0] + 60, kPlayerStart[1] + 350};
// A camp fire ("objects\\fire.v3c": a ring of stones whose "flame" node carries the particle system kFireSystem of the
// effects library), and where the demo puts it: behind the start on the right, clear of the building, the track,
// the Pedlar's circle and the patrol's loop.
inline constexpr int32_t kFireObjectId = 111;
inline constexpr const char* kFireSystem = "camp_fire";
inline constexpr double kFireSpot[2] = {kPlayerStart[0] - 700, kPlayerStart[1] - 1150};
// The demo level: "Maps\<kDemoLevel>_01.mof" places its objects.
inline constexpr const char* kDemoLevel = "demo";

// The vehicle kind: "vehicles\<kVehicleModel>.v3c" with its ".pxv" beside it, wheels at their nodes (cm from the
// model's root; front pair at -y, the way it drives).
inline constexpr int32_t kVehicleObjectId = 120;
inline constexpr const char* kVehicleModel = "buggy";
inline constexpr const char* kVehicleWheelNodes[4] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
inline constexpr float kVehicleWheelAt[4][3] = {{-80, -120, 50}, {80, -120, 50}, {-80, 120, 50}, {80, 120, 50}};
// Each wheel's suspension travel (cm). The suspension clips "vehicles\anim\susp_fl|fr|rl|rr.v3b" move their wheel
// node up or down by the wheel's compression, so that the drawn wheel sits where the physics wheel is.
inline constexpr float kVehicleTravel = 30;

// A rigged vehicle (category "vehicles": driven through its rider's control, not a physics vehicle): a body on four
// wheel nodes that the suspension clips "vehicles\rover\anim\susp_fl|fr|rl|rr.v3b" lift and lower (key k of the
// kRoverSuspensionKeys lifts its wheel by -20 + 40 k / (keys - 1), the wheel's compression at that frame). Its box is
// kRoverLo to kRoverHi, the wheels stand at its corners, the front pair at -y (the way it drives).
inline constexpr int32_t kRoverActorId = 121;
inline constexpr const char* kRoverModel = "vehicles\\rover\\rover.v3c";
inline constexpr float kRoverLo[3] = {-90, -130, 0}, kRoverHi[3] = {90, 130, 110};
inline constexpr int kRoverSuspensionKeys = 11;
// Where the demo puts it, within the pointer's reach of the start: behind it on the right, 70 units and more off the
// line behind the start and out of the view ahead, at heading kRoverHeading (tenths of a degree).
inline constexpr double kRoverSpot[2] = {kPlayerStart[0] - 240, kPlayerStart[1] - 200};
inline constexpr int16_t kRoverHeading = 0;
// The dirt track ("objects\dirttrack.v3c"): a sheet lying kDirtTrackLift over the ground under the rover and on
// along -x short of the building, whose material's surface is "dirt" (the material pack's set
// "objects\dirttrack.mat"); x0, y0, x1, y1, whole steps of 50.
// The video screen: a small box ("objects\\screen.v3c") whose material "screen" shows the looping Motion JPEG clip
// kVideoScreenClip (kVideoScreenSide pixels square, one second per frame, each frame one of kVideoScreenColours), and
// where the demo puts it: behind and right of the start, within 600 units of it, clear of the crates and the track.
inline constexpr int32_t kVideoScreenObjectId = 115;
inline constexpr const char* kVideoScreenClip = "objects\\screen.avi";
inline constexpr int kVideoScreenSide = 64;
inline constexpr uint8_t kVideoScreenColours[2][3] = {{230, 40, 40}, {40, 60, 230}};
inline constexpr double kVideoScreenSpot[2] = {kPlayerStart[0] - 380, kPlayerStart[1] - 440};
inline constexpr int32_t kDirtTrackObjectId = 108;
// The player's sign (TYPE "sign_edit": a user object whose text players write): its model has a "textarea" panel of a
// kSignTextureSize texture, which the sign's text is drawn into.
inline constexpr int32_t kSignObjectId = 110;
inline constexpr int kSignTextureSize[2] = {128, 64};
// The sign fonts: "fonts\\font.dat" lists the face in these sizes, each with its antialiased ".fnt" and ".tga" pair.
inline constexpr const char* kSignFontFace = "ast";
inline constexpr int kSignFontSizes[2] = {20, 30};
inline constexpr double kDirtTrack[4] = {kRoverSpot[0] - 650, kRoverSpot[1] - 125, kRoverSpot[0] + 150,
                                         kRoverSpot[1] + 125};
inline constexpr double kDirtTrackLift = 1.5;
// The pebble a rigged vehicle throws on dirt ("effects\pebble.v3c", node "pebble"): a pale stone kPebbleSide across.
inline constexpr float kPebbleSide = 12;
inline constexpr uint8_t kPebbleColour[3] = {235, 235, 225};

// The world's files by archive name (backslashes).
std::map<std::string, std::vector<uint8_t>> SampleWorldFiles();
// A 16-bit mono PCM RIFF WAV at 22050 Hz of a sine tone of that amplitude, at most a minute long.
std::vector<uint8_t> ToneRecording(double hz, double seconds, int amplitude);
// The ".fnt" and ".tga" pairs of the sign fonts, drawn on a recording device that the call opens and closes (made by
// the generator only; without them the client rasterises the face itself). Empty when no device could be opened.
std::map<std::string, std::vector<uint8_t>> SignFontPairs();

// The vehicle kind's ".pxv" file.
std::vector<uint8_t> SampleVehicleDescription();

// A node of one closed box from lo to hi (six faces of four corners, normals out) of material 0.
modelwriter::Node BoxNode(const std::string& name, const std::string& parent, const float lo[3], const float hi[3]);

}  // namespace sample_data
