// Face controls: speech with lip sync, the head turning towards a look target, random blinks, fades of named facial
// controls and the emotes that speech animations carry as events.
#include "game/entities/face_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "core/log.h"
#include "core/noise.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_commands.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_face.h"
#include "models/v3d_model.h"
#include "scene/v3d_object.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

namespace {

constexpr const char* kNeckNode = "bip01_neck";
constexpr const char* kSpeechHeadNode = "bip01_head";
constexpr float kSpeechInner = 500.0f, kSpeechOuter = 2800.0f;
constexpr double kLookHeight = 160.0;
constexpr float kTenthsPerRadian = float(1800.0 / 3.14159265358979323846);

// The controls the face writes itself; their name handles are made once per block.
enum FixedControl { kHeadLeftRight, kHeadUpDown, kBlinkLeft, kBlinkRight, kFixedControls };
constexpr const char* kFixedControlNames[kFixedControls] = {"Head Left and Right", "Head Up And Down", "Blink_Left",
                                                            "Blink_Right"};

// The maximum of a control's range, 0 when the face has no such control.
float ControlMaximum(V3DFACEACTOR* actor, const char* name) {
    const int index = V3D_FindFaceNode(actor, name);
    if (index < 0)
        return 0.0f;
    float minimum = 0, maximum = 0;
    V3D_GetFaceNodeRange(actor, index, &minimum, &maximum);
    return std::isfinite(maximum) ? maximum : 0.0f;
}

// 1 / (scale x maximum), 0 for a control without range (the head would otherwise turn by an infinite amount).
float Gain(float maximum, float scale) {
    const float d = maximum * scale;
    return d != 0.0f ? 1.0f / d : 0.0f;
}

void SetRegister(V3DFACEINSTANCE* face, V3DFACENAME* name, float value) {
    if (face && name)
        V3D_SetFaceRegister(face, name, value);
}

float MoveTowards(float current, float target, float dt) {
    if (std::fabs(target - current) < 0.01f)
        return target;
    return current + (target - current) * 2.0f * dt;
}

}  // namespace

void SpeechAnimationName(const char* path, char* group, char* anim, size_t size) {
    if (!size)
        return;
    group[0] = anim[0] = 0;
    if (!path)
        return;
    // Both separators count: the data writes backslashes, a few callers slashes.
    const char* file = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            file = p + 1;
    const char* dot = std::strrchr(file, '.');
    const size_t animLength = dot ? size_t(dot - file) : std::strlen(file);
    std::snprintf(anim, size, "%.*s", int(std::min(animLength, size - 1)), file);
    // The folder: the last path component before the file, skipping one named "hmf".
    const char* end = file;  // just past the separator ending the folder
    for (int pass = 0; pass < 2; ++pass) {
        if (end == path) {
            std::snprintf(group, size, "Default");
            return;
        }
        const char* folderEnd = end - 1;  // the separator
        const char* folder = folderEnd;
        while (folder > path && folder[-1] != '\\' && folder[-1] != '/')
            --folder;
        const size_t length = size_t(folderEnd - folder);
        if (pass == 0 && length == 3 && strncasecmp(folder, "hmf", 3) == 0) {
            end = folder;
            continue;
        }
        if (length == 0) {
            std::snprintf(group, size, "Default");
            return;
        }
        std::snprintf(group, size, "%.*s", int(std::min(length, size - 1)), folder);
        return;
    }
    std::snprintf(group, size, "Default");
}

float BlinkEyelid(double time) {
    if (time < 0)
        return 0.0f;
    if (time < FaceControls::kBlinkClose) {
        const double t = time / FaceControls::kBlinkClose;
        return float((3.0 - 2.0 * t) * t * t);
    }
    if (time < FaceControls::kBlinkEnd) {
        const double t = (time - FaceControls::kBlinkClose) / (FaceControls::kBlinkEnd - FaceControls::kBlinkClose);
        return float(1.0 - (3.0 - 2.0 * t) * t * t);
    }
    return 0.0f;
}

void LookAngles(const float direction[3], float* yaw, float* pitch) {
    float y = std::atan2(direction[2], direction[1]) * kTenthsPerRadian + 1800.0f;
    while (y > 1800.0f)
        y -= 3600.0f;
    while (y < -1800.0f)
        y += 3600.0f;
    const float s = std::clamp(direction[0], -1.0f, 1.0f);
    *yaw = y;
    *pitch = -std::asin(s) * kTenthsPerRadian;
}

// ---- Life cycle ----

void FaceControls::Init(Character* character, ObjectModel* head, double offset) {
    V3DFACEINSTANCE* kept = face;
    face = nullptr;
    // Everything but a face instance that can be re-bound goes; the rest is set up again below.
    V3DFACEACTOR* actor = nullptr;
    const char* skeletonName = character ? character->animationSetName : nullptr;
    if (skeletonName && (std::strcmp(skeletonName, "hmm") == 0 || std::strcmp(skeletonName, "hmf") == 0) &&
        ResourceLink().speechFaceActor)
        actor = ResourceLink().speechFaceActor(skeletonName);
    V3DMODEL* headMesh = head ? head->model : nullptr;
    if (kept && actor && kept->actor == actor) {
        V3D_BindFaceInstance(kept, headMesh);
    } else {
        V3D_FreeFaceInstance(kept);
        kept = actor ? V3D_CreateFaceInstance(actor, headMesh) : nullptr;
    }
    Shutdown();
    face = kept;
    owner = character;
    headModel = head;
    startOffset = float(offset);
    initialised = head != nullptr;
    skeleton = character && character->model ? character->model->model : nullptr;
    neckNode = skeleton ? V3D_FindNode(kNeckNode, skeleton) : nullptr;
    neckMatrix = V3D_IdentityMatrix;
    clock = offset;
    blinkCountdown = 0;
    if (face) {
        for (int i = 0; i < kFixedControls; ++i)
            controlNames[i] = V3D_CreateFaceName(kFixedControlNames[i]);
        twistGain = -Gain(ControlMaximum(actor, "Head_Twist"), 10.0f);
        bendGain = Gain(ControlMaximum(actor, "Head_Bend"), 10.0f);
        blinkGain = ControlMaximum(actor, "Blink_Left");
    }
}

void FaceControls::Shutdown() {
    if (lookTargetWatch)
        V3D_RemoveObjectCallback(static_cast<V3DMOVECALLBACK*>(lookTargetWatch));
    lookTargetWatch = nullptr;
    StopSpeech();
    ClearFades();
    for (V3DFACENAME*& name : controlNames)
        V3D_FreeFaceName(name);
    V3D_FreeFaceInstance(face);
    *this = FaceControls{};
}

int FaceControls::FindControl(const char* name) const {
    return face && name ? V3D_FindFaceNode(face->actor, name) : -1;
}

// ---- Fades ----

void FaceControls::StartFade(int control, float value, float time) {
    if (!face || control < 0 || !std::isfinite(value) || !std::isfinite(time))
        return;
    if (time < 0)
        time = 0;
    auto entry = std::find_if(fades.begin(), fades.end(), [&](const FaceFade& f) { return f.control == control; });
    if (entry != fades.end()) {
        if (time > 0) {
            entry->rate = (value - entry->current) / time;
        } else if (value == 0) {
            V3D_FreeFaceName(entry->name);
            fades.erase(entry);
            return;
        } else {
            entry->current = value;
            entry->rate = 0;
        }
        entry->target = value;
        return;
    }
    if (value == 0)
        return;
    if (int(fades.size()) >= kMaxFades) {
        LogPrintf(2, "Face fade refused: %d controls already fading\n", kMaxFades);
        return;
    }
    const char* name = V3D_ListGetAt(face->actor->faceNodes, control, nullptr, nullptr);
    if (!name)
        return;
    FaceFade fade;
    fade.control = control;
    fade.name = V3D_CreateFaceName(name);
    fade.target = value;
    if (time > 0) {
        fade.current = 0;
        fade.rate = value / time;
    } else {
        fade.current = value;
        fade.rate = 0;
    }
    fades.insert(fades.begin(), fade);
}

void FaceControls::UpdateFades(float dt) {
    for (size_t i = 0; i < fades.size();) {
        FaceFade& f = fades[i];
        if (f.rate != 0) {
            f.current += f.rate * dt;
            if ((f.rate > 0 && f.current >= f.target) || (f.rate < 0 && f.current <= f.target)) {
                f.current = f.target;
                f.rate = 0;
                if (f.target == 0) {
                    V3D_FreeFaceName(f.name);
                    fades.erase(fades.begin() + std::ptrdiff_t(i));
                    continue;
                }
            }
        }
        SetRegister(face, f.name, f.current);
        ++i;
    }
}

void FaceControls::ClearFades() {
    for (FaceFade& f : fades)
        V3D_FreeFaceName(f.name);
    fades.clear();
}

// ---- Speech ----

bool FaceControls::PlaySpeech(const char* path, int volume, bool positional) {
    StopSpeech();
    if (!path || !owner)
        return false;
    bool animating = false;
    if (face) {
        char group[64], anim[64];
        SpeechAnimationName(path, group, anim, sizeof group);
        const int g = V3D_FindFaceAnimGroup(face->actor, group);
        const int a = g >= 0 ? V3D_FindFaceAnim(face->actor, g, anim) : -1;
        if (a >= 0) {
            V3D_PlayFaceAnimation(face, g, a);
            animating = true;
        }
    }
    const int channelGroup = ActorLink().voiceGroup ? ActorLink().voiceGroup() : 0;
    SoundHandle sound = 0;
    V3DNODE* head = positional && owner->model ? V3D_FindNode(kSpeechHeadNode, owner->model->model) : nullptr;
    if (positional && owner->sceneObject)
        sound = SoundMgr::PlayFileAttached(nullptr, path, channelGroup, 0, owner->sceneObject, head, volume,
                                           kSpeechInner, kSpeechOuter, 0, 0);
    else
        sound = SoundMgr::PlaySoundFile(path, channelGroup, 0, volume, 0);
    speechSound = sound;
    if (!sound) {
        if (animating)
            V3D_StopFaceAnimation(face);
        return false;
    }
    if (positional)
        Sound_SetPriority(sound, 0);
    speaking = 1;
    return true;
}

bool FaceControls::PlayProgramAnimation(uint32_t instance, const char* group, const char* anim) {
    if (!face || !group || !anim)
        return false;
    const int g = V3D_FindFaceAnimGroup(face->actor, group);
    const int a = g >= 0 ? V3D_FindFaceAnim(face->actor, g, anim) : -1;
    if (a < 0)
        return false;
    // The program asking may be the one already driving the face: it is not stopped, only re-timed.
    if (programSound == instance)
        programSound = 0;
    StopSpeech();
    V3D_PlayFaceAnimation(face, g, a);
    programSound = instance;
    speaking = 1;
    return true;
}

void FaceControls::StopSpeech() {
    if (speechSound) {
        SoundMgr::StopSound(speechSound);
        speechSound = 0;
        V3D_StopFaceAnimation(face);
    } else if (programSound) {
        if (SoundMgr::IsStarted() && SoundMgr::IsInstanceRunning(programSound))
            SoundMgr::StopInstance(programSound);
        programSound = 0;
        V3D_StopFaceAnimation(face);
    }
    speaking = 0;
}

bool FaceControls::SoundPosition(uint32_t* milliseconds) const {
    if (speechSound && SoundMgr::IsValidSound(speechSound)) {
        if (milliseconds)
            *milliseconds = Sound_GetPosition(speechSound);
        return true;
    }
    int position = -1;
    if (programSound && SoundMgr::GetProgramSoundPosition(programSound, &position) && position >= 0) {
        if (milliseconds)
            *milliseconds = uint32_t(position);
        return true;
    }
    return false;
}

// ---- Head, eyes and the per-frame step ----

void FaceControls::UpdateLookAt(const double cameraOrigin[3], double maxDistanceSq, float dt) {
    lookYawTarget = lookPitchTarget = 0;
    if (lookTarget && owner && cameraOrigin) {
        const double dx = lookTarget->Pos.x - owner->Pos.x, dy = lookTarget->Pos.y - owner->Pos.y,
                     dz = lookTarget->Pos.z - owner->Pos.z;
        if (dx * dx + dy * dy + dz * dz < maxDistanceSq) {
            // The point above the target, relative to the camera, then relative to the neck and turned into its axes
            // (the transposed rotation of the neck's matrix).
            const double p[3] = {lookTarget->Pos.x - cameraOrigin[0], lookTarget->Pos.y - cameraOrigin[1],
                                 lookTarget->Pos.z + kLookHeight - cameraOrigin[2]};
            const float* m = neckMatrix.m;
            const double r[3] = {p[0] - m[3], p[1] - m[7], p[2] - m[11]};
            float d[3];
            for (int c = 0; c < 3; ++c)
                d[c] = float(m[c] * r[0] + m[4 + c] * r[1] + m[8 + c] * r[2]);
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (length > 0 && std::isfinite(length)) {
                for (float& c : d)
                    c /= length;
                LookAngles(d, &lookYawTarget, &lookPitchTarget);
            }
        }
    }
    lookYaw = MoveTowards(lookYaw, lookYawTarget, dt);
    lookPitch = MoveTowards(lookPitch, lookPitchTarget, dt);
    if (lookYaw == 0 && lookPitch == 0) {
        headLeftRight = headUpDown = 0;
        return;
    }
    const float pitch = std::clamp(lookPitch, -kMaxPitch, kMaxPitch);
    const float yaw = std::clamp(lookYaw, -kMaxYaw, kMaxYaw);
    headLeftRight = twistGain * yaw;
    headUpDown = bendGain * pitch;
}

void FaceControls::UpdateBlink(double dt) {
    clock += dt;
    blinkCountdown -= dt;
    bool started = false;
    if (!blinking && blinkCountdown <= 0) {
        const double overshoot = -blinkCountdown;
        blinking = 1;
        blinkTime = overshoot;
        blinkCountdown = V3D_Noise1(clock) + kBlinkPause + kBlinkEnd + overshoot;
        started = true;
    }
    if (!blinking)
        return;
    if (!started)
        blinkTime += dt;
    if (blinkTime >= kBlinkEnd) {
        blinking = 0;
        blinkLeft = blinkRight = 0;
        return;
    }
    blinkLeft = blinkRight = BlinkEyelid(blinkTime) * blinkGain;
}

void FaceControls::Update(float dt) {
    UpdateFades(dt);
    if (headLeftRight != 0)
        SetRegister(face, controlNames[kHeadLeftRight], headLeftRight);
    if (headUpDown != 0)
        SetRegister(face, controlNames[kHeadUpDown], headUpDown);
    UpdateBlink(dt);
    if (!speaking) {
        if (blinkLeft > 0)
            SetRegister(face, controlNames[kBlinkLeft], blinkLeft);
        if (blinkRight > 0)
            SetRegister(face, controlNames[kBlinkRight], blinkRight);
    }

    float time = -1.0f;
    if (speechSound || programSound) {
        bool playing = false;
        uint32_t position = 0;
        if (speechSound) {
            if (SoundMgr::IsValidSound(speechSound)) {
                position = Sound_GetPosition(speechSound);
                playing = SoundMgr::IsSoundPlaying(speechSound);
            }
        } else {
            int ms = -1;
            playing = SoundMgr::GetProgramSoundPosition(programSound, &ms) && ms >= 0;
            position = playing ? uint32_t(ms) : 0;
        }
        speaking = playing ? 1 : 0;
        if (playing) {
            time = float(double(position) / 1000.0);
        } else {
            StopSpeech();
            GameWorld* world = TheGameWorld();
            if (world && owner && world->focusEntity == owner)
                EndPerformance();
        }
    }

    // Emotes named by the speech animation's events.
    if (face && owner && time >= 0) {
        for (int guard = 0; guard < 256; ++guard) {
            const char* text = V3D_PollFaceEvent(face, time, nullptr);
            if (!text)
                break;
            PlayFaceEmote(text);
        }
    }

    if (face)
        V3D_TickFaceAnimation(face, dt, time);
}

FaceEmote FaceEmoteFor(int emote, int stance, const char* mountSet) {
    FaceEmote out;
    if (emote < 0)
        return out;
    if (mountSet && emote > FaceControls::kMountEmoteOffset) {
        std::snprintf(out.mount, sizeof out.mount, "%s%03d", "ue", emote - FaceControls::kMountEmoteOffset);
        std::snprintf(out.own, sizeof out.own, "m%s_%s", out.mount + 1, mountSet);
        return out;
    }
    if (stance == STANCE_PRONE || (stance >= 128 && stance != STANCE_SIT))
        return out;
    std::snprintf(out.own, sizeof out.own, "%s%03d", "ue", emote);
    return out;
}

void FaceControls::PlayFaceEmote(const char* text) {
    if (!owner || !text || !ActorLink().findEmote)
        return;
    Actor* mount = owner->stance == STANCE_RIDINGHORSE ? owner->GetMount() : nullptr;
    const FaceEmote emote = FaceEmoteFor(ActorLink().findEmote(text), owner->stance, mount ? mount->animationSetName : nullptr);
    if (emote.mount[0]) {
        // A mount busy with its own secondary animation is left to it, and so is its rider.
        if (mount->secondaryClip && mount->secondaryClip->clip)
            return;
        mount->LoadSecondaryAnimation(emote.mount, true, false);
    }
    if (emote.own[0])
        owner->LoadSecondaryAnimation(emote.own, true, false);
}

void FaceControls::StoreNeckMatrix(const double cameraOrigin[3]) {
    (void)cameraOrigin;  // node world matrices are already relative to the camera
    if (neckNode)
        neckMatrix = neckNode->worldMatrix;
    V3D_ApplyFaceBones(face);
}
