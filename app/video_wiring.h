// The video textures wired into the shell: the stream layer's start, frame update and shutdown, the stream views'
// video table, the renderer's play controls, the material libraries' video owner, the movie player's stream, and the
// movie textures' sound owner.
#pragma once

void RegisterVideoWiring();
// The material libraries' sound owner over the sound layer: movie textures play their audio files through it (false
// removes it).
void InstallMovieSoundOwner(bool on);
