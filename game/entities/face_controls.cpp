// Face controls: speech with lip sync, look-at, blinks, control fades and face events.
#include "game/entities/face_controls.h"

// Shutdown has to run first: it resets the whole block, so any field assigned before it would be
// lost.
void FaceControls::Init(Character* character, ObjectModel* head, double offset) {
    Shutdown();
    owner = character;
    headModel = head;
    clock = offset;
    startOffset = float(offset);
    // With a null head the owner, clock and offset are still set, but the block stays marked as
    // not initialised.
    initialised = head != nullptr;
}
// Assigning a fresh value returns each field to its default from the class, including an empty
// fade list, so a second call changes nothing.
void FaceControls::Shutdown() {
    *this = FaceControls{};
}
int FaceControls::FindControl(const char*) const {
    return -1;
}
void FaceControls::StartFade(int, float, float) {}
void FaceControls::UpdateFades(float) {}
void FaceControls::ClearFades() {}
bool FaceControls::PlaySpeech(const char*, int, bool) {
    return false;
}
void FaceControls::StopSpeech() {}
bool FaceControls::PlayProgramAnimation(uint32_t, const char*, const char*) {
    return false;
}
void FaceControls::UpdateLookAt(const double*, double, float) {}
void FaceControls::UpdateBlink(double) {}
void FaceControls::Update(float) {}
void FaceControls::StoreNeckMatrix(const double*) {}
bool FaceControls::SoundPosition(uint32_t*) const {
    return false;
}
void SpeechAnimationName(const char*, char* group, char* anim, size_t size) {
    // A size of 0 leaves no room even for a terminator, so neither buffer is touched.
    if (size)
        group[0] = anim[0] = 0;
}
float BlinkEyelid(double) {
    return 0;
}
void LookAngles(const float*, float* yaw, float* pitch) {
    *yaw = *pitch = 0;
}
void FaceControls::PlayFaceEmote(const char*) {}
