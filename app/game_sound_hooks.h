// The shell's wiring of the game's sounds: the sound-program callbacks installed at the sound start-up step and the
// face-sound clock of the world frame's performances.
#pragma once

void RegisterGameSoundHooks();
