// Face controls: the animated face of a player-skeleton character (speech with lip sync, the head turning towards a
// look target, random blinks, fades of named facial controls, emotes hidden in speech animations) over the face
// actor glue of the animation library. The block lives inside Character; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/v3d_math.h"

class Actor;
class Character;
struct ObjectModel;
struct V3DFACEINSTANCE;
struct V3DFACENAME;
struct V3DMODEL;
struct V3DNODE;

// One running fade of a facial control.
struct FaceFade {
    int32_t control = -1;
    V3DFACENAME* name = nullptr;  // owned
    float current = 0, target = 0, rate = 0;
};

struct FaceControls {
    // At most this many fades run per face: a fade of a further control is refused.
    static constexpr int kMaxFades = 64;
    // Look-at clamps, tenths of a degree.
    static constexpr float kMaxPitch = 280.0f, kMaxYaw = 350.0f;
    // Blink timing: closing, then opening until the end, seconds; the pause between blinks beyond the noise.
    static constexpr double kBlinkClose = 0.12, kBlinkEnd = 0.315, kBlinkPause = 3.46;
    // Emote numbers of face events above this play on the mount (less the offset).
    static constexpr int kMountEmoteOffset = 10000;

    V3DFACEINSTANCE* face = nullptr;  // owned
    std::vector<FaceFade> fades;      // newest first
    V3DMODEL* skeleton = nullptr;     // the character model's skeleton
    V3DNODE* neckNode = nullptr;      // "bip01_neck"
    V3DMATRIX neckMatrix{};           // the neck's world matrix relative to the camera
    float lookYawTarget = 0, lookYaw = 0, lookPitchTarget = 0, lookPitch = 0;  // tenths of a degree
    float headLeftRight = 0, headUpDown = 0;
    float twistGain = 0, bendGain = 0;
    uint32_t speechSound = 0;   // SoundHandle of the playing speech file
    uint32_t programSound = 0;  // a sound program's instance that drives the face instead
    Character* owner = nullptr;
    Actor* lookTarget = nullptr;
    void* lookTargetWatch = nullptr;  // move callback on the look target's scene object
    uint8_t speaking = 0;
    double clock = 0, blinkCountdown = 0, blinkTime = 0;
    int32_t blinking = 0;
    float blinkLeft = 0, blinkRight = 0, blinkGain = 0;
    // Name handles of the controls the block writes itself: head left-right, head up-down, both eyelids.
    V3DFACENAME* controlNames[4] = {};
    // What the block was last initialised with.
    ObjectModel* headModel = nullptr;
    float startOffset = 0;  // ms
    bool initialised = false;

    // Binds the block to the owner's head: the speech face actor of the owner's skeleton (player skeletons only;
    // none: no face instance, the rest is still set up), the neck node, the gains, the blink clock at offset.
    void Init(Character* character, ObjectModel* head, double offset);
    // Removes the look-target watch, stops speech, frees the fades and the face instance, zeroes the block.
    void Shutdown();
    // The control number of a named facial control of the face actor, -1 when none (or no face).
    int FindControl(const char* name) const;
    // Fades a control towards value over time seconds (0: at once; value 0 at once removes the fade).
    void StartFade(int control, float value, float time);
    void UpdateFades(float dt);
    void ClearFades();
    // Lip-synced speech of a file; false when no sound started.
    bool PlaySpeech(const char* path, int volume, bool positional);
    void StopSpeech();
    // A face animation driven by a sound program's instance; false when the actor has no such group/animation.
    bool PlayProgramAnimation(uint32_t instance, const char* group, const char* anim);
    void UpdateLookAt(const double cameraOrigin[3], double maxDistanceSq, float dt);
    void UpdateBlink(double dt);
    void Update(float dt);
    void StoreNeckMatrix(const double cameraOrigin[3]);
    // The play position in ms of the sound that drives the face; false when none is valid.
    bool SoundPosition(uint32_t* milliseconds) const;
    // An event text of the speech animation: the emote of that name on the owner (or its mount).
    void PlayFaceEmote(const char* text);
};

// The face animation of a speech file: the group is the folder holding the file (a folder "hmf" skipped; no
// folder: "Default"), the animation the file name without its extension. Both outputs hold at least size bytes.
void SpeechAnimationName(const char* path, char* group, char* anim, size_t size);
// Eyelid value (0..1) of a blink time in seconds: closing, then opening, then 0.
float BlinkEyelid(double time);
// Look angles (tenths of a degree) towards a direction given in the neck's space: yaw from its third and second
// parts turned half a turn and wrapped into -1800..1800, pitch minus asin of its first part.
void LookAngles(const float direction[3], float* yaw, float* pitch);
