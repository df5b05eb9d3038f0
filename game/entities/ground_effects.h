// The ground effects a vehicle actor owns (the pebbles its wheels throw), as the actor sees them: the vehicle
// code makes them through the actor link, the actor draws them with itself and deletes them with itself.
#pragma once

struct V3DCAMERA;

class GroundEffects {
public:
    virtual ~GroundEffects() = default;
    // True forbids the processor variant; a change drops what was built for the other one.
    virtual void SetHardwareOnly(bool value) = 0;
    virtual void Draw(V3DCAMERA* camera) = 0;
};
