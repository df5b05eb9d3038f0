// The world sound's entries at start-up: the sound manager's world table (theme players, directional groups), the
// theme player behind the music code, the area music, the ambience switch, and the player's footstep noise.
#pragma once

struct SoundWorldTable;

// The one world table the sound manager is given (set before the manager starts, so that its provider slots get
// the theme and emitter providers).
SoundWorldTable& AppSoundWorldTable();
void RegisterSoundWorldWiring();
