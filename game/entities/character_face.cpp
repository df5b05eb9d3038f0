// Character: the face and speech operations over its face controls.
#include "game/entities/character.h"

// Setting or fading a face control changes nothing and returns -1 for any arguments, while voice
// calls go straight to Actor.
int Character::SetFaceControl(const char*, const char*, const char*) {
    return -1;
}
int Character::FadeFaceControl(const char*, float, float) {
    return -1;
}
bool Character::PlayVoice(const char* file, int volume, bool positional) {
    return Actor::PlayVoice(file, volume, positional);
}
int Character::StopVoice(bool force) {
    return Actor::StopVoice(force);
}
// Only the pointer is stored; null simply replaces the previous target.
void Character::SetLookTarget(Actor* target) {
    faceControls.lookTarget = target;
}
void Character::OnLookTargetGone(void*) {}
void Character::BreatheInCold() {}
