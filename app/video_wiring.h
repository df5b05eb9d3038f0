// The video textures wired into the shell: the stream layer's start, frame update and shutdown, the stream views'
// video table, the renderer's play controls, the material libraries' video owner, and the movie player's stream.
#pragma once

void RegisterVideoWiring();
