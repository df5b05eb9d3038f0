// The shell's wiring of the game's sounds.
#include "app/game_sound_hooks.h"

#include "app/owner_hooks.h"
#include "app/sound_system.h"
#include "game/entities/actor_links.h"
#include "game/entities/game_sounds.h"

void RegisterGameSoundHooks() {
    // Installed after the sound manager started (the start-up's sound step); the world sound's regions join later.
    World().installSoundCallbacks = [] {
        SoundGameCallbacks callbacks;
        callbacks.variableProvider = SoundVariableCallback;
        callbacks.occlusionProvider = SoundOcclusionCallback;
        callbacks.faceAnimation = SoundFaceAnimationCallback;
        callbacks.ownerRandom = SoundSeedCallback;
        AppSound().InstallCallbacks(callbacks);
    };
    ActorLink().faceSoundPosition = FaceSoundPosition;
}
