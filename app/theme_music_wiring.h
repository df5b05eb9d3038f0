// The music code's theme players at start-up: looping themes as overrides of the music player, area music, the
// ambience switch, the sound option bits and the footstep noise of the local player.
#pragma once

void RegisterThemeMusicWiring();
