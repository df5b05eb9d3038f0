// The per-frame step of material libraries (tracks, movies with their sounds, procedural textures, animated
// materials), material-set selection, the distance play controls of a library's Flash and movie textures, and the
// engine-wide Flash and browser drawing.
#pragma once

struct V3DMATLIB;
struct V3DMATERIAL;

void V3D_MatLib_Update(V3DMATLIB* library, float dt);
// Switches Flash ("noflash"), movies ("nomovie", "movie<n>") and video streams by the name, then selects the material
// set of that name (none for null or an unknown name) in every chain.
void V3D_MatLib_SelectMaterialSet(V3DMATLIB* library, const char* name);
// Action 0 play, 1 pause, 2 stop (once per entry until a play); context goes to the movie hooks.
void V3D_MatLib_ControlFlash(V3DMATLIB* library, int action, void* context);
void V3D_MatLib_ControlMovies(V3DMATLIB* library, int action, void* context);
// Advances every Flash instance of the engine-wide list and redraws the changed ones into their textures.
void V3D_MatLib_RenderFlash(float dt);
void V3D_MatLib_UpdateBrowsers(float dt);
// The first variant whose material-set name equals name becomes every variant's active; with none, the last
// variant without a set when fallback is non-null, else nothing changes.
void V3D_SelectChainVariantByName(V3DMATERIAL* chain, const char* name, void* fallback);
// 1 when the library's first movie has an audio file.
int V3D_MatLib_HasMovieAudio(V3DMATLIB* library);
// Moves every playing movie sound of the library to its sound position.
void V3D_MatLib_MoveMovieSounds(V3DMATLIB* library);
// Frees one movies entry: stops its sound, then frees the movie.
void V3D_MatLib_FreeMovieEntry(void* movie);
