// A world of replicated characters by slot for the movement tests, fuzz target and benchmark: each character
// takes a sync state on demand and describes itself at a fixed place.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "game/player/movement_sync.h"

namespace movementtest {

// Answers the movement code's queries from plain public fields and records what it is told to do,
// so a test sets the inputs, lets a sync run, then reads back where the character was placed and
// which state was played. A character owns its sync, which is built with a pointer back to it. The
// world holds the characters by value and hands out pointers into its map.
class Character : public MovementCharacter {
public:
    MovementSync* Sync() override { return sync.get(); }
    MovementSync* CreateSync() override {
        // A refusal leaves a sync made earlier in place, so Sync() can still return one.
        if (refuseSync)
            return nullptr;
        // Calling this again destroys the previous sync, and pointers to it dangle.
        sync = std::make_unique<MovementSync>(this);
        return sync.get();
    }
    uint32_t UidHigh() const override { return uidHigh; }
    uint32_t LifeState() const override { return lifeState; }
    int BodyKind() const override { return bodyKind; }
    bool Inactive() const override { return false; }
    void Describe(std::string* name, double position[3], float* heading, int32_t* state, int32_t* stance,
                  double* created) const override {
        *name = "Tom";
        position[0] = 100;
        position[1] = 200;
        position[2] = 10;
        *heading = 0;
        *state = 0;
        *stance = 0;
        *created = 1.0;
    }
    double StateSpeed(int32_t state, int32_t) const override {
        if (state == 0 || state == 9 || state == 10)  // idle, turns
            return 0;
        // With the default runSpeed of 200, state 3 gives 200, state 1 gives 100 and state 5 gives
        // otherSpeed, 0 unless set.
        return state == 3 ? runSpeed : (state == 1 ? runSpeed / 2 : otherSpeed);  // run, walk, the rest
    }
    double HeadingOffset(int32_t state) const override {
        auto it = offsets.find(state);
        return it == offsets.end() ? 0 : it->second;
    }
    bool Visible() const override { return visible; }
    double CameraDistanceSq() const override { return cameraDistanceSq; }
    bool IsCharacter() const override { return character; }
    int StrafeKind() const override { return strafeKind; }
    bool SeatedMovement() const override { return seated; }
    bool TerrainBelow(double, double, double, double* height) override {
        // The terrain is flat: the point is ignored, and height stays unwritten when there is
        // none.
        if (!hasTerrain)
            return false;
        *height = terrainHeight;
        return true;
    }
    void Place(const MovementSample& at, double, bool) override {
        placed = at;
        // Counts calls, so placing twice at the same spot still shows.
        ++places;
    }
    void PlayState(int32_t state, bool) override { played = state; }
    bool GroundBelow(double, double, double top, double length, double* height) override {
        // Both ends of the probe count: top 50 with length 60 reaches down to -10, so ground at 0
        // or 50 is found, but at 51 or -11 it is not.
        if (!hasGround || top - length > groundHeight || top < groundHeight)
            return false;
        *height = groundHeight;
        return true;
    }
    void SetInAir(bool on) override { inAir = on; }
    bool InAir() const override { return inAir; }
    bool OwnPlacement(double position[3], float* heading) const override {
        position[0] = own[0], position[1] = own[1], position[2] = own[2];
        *heading = ownHeading;
        return true;
    }
    std::unique_ptr<MovementSync> sync;
    bool inAir = false;
    double own[3] = {0, 0, 0};
    float ownHeading = 0;
    MovementSample placed;
    int places = 0;
    // -1 means no state was played yet; 0 is already idle.
    int32_t played = -1;
    double runSpeed = 200;
    double otherSpeed = 0;
    std::map<int32_t, double> offsets;  // the heading offsets of the states' animations
    bool visible = true;
    double cameraDistanceSq = 0;
    bool character = true;
    int strafeKind = 2;
    bool seated = false;
    bool hasTerrain = false;
    double terrainHeight = 0;
    bool hasGround = false;
    double groundHeight = 0;
    int bodyKind = 0;
    uint32_t lifeState = 0;
    uint32_t uidHigh = 0x10;
    bool refuseSync = false;
};

class World : public MovementCharacters {
public:
    MovementCharacter* FindBySlot(uint16_t slot) override {
        // An unknown slot gives null and, unlike operator[], adds no character.
        auto it = bySlot.find(slot);
        return it == bySlot.end() ? nullptr : &it->second;
    }
    uint8_t GameState() const override { return gameState; }
    // Map nodes stay put while others are added, so a returned pointer holds until its slot is
    // erased.
    std::map<uint16_t, Character> bySlot;
    uint8_t gameState = 11;
};

}  // namespace movementtest
