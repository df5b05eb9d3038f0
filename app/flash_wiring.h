// The Flash layer in the program: started and stopped with it, the interface movies registered, the main loop's
// advance and draw, the input routes, the lobby movie's entries, the scene objects' movies, and the UI manager's
// focus and input movies.
#pragma once

struct FlashMovie;

namespace movie {
class Movie;
}

void RegisterFlashWiring();

// The movie that gets the keyboard (focus movie) and the one that gets typed text while no movie has the focus
// (input movie); null when none or when the movie is gone. Setting a movie that is not live sets null.
FlashMovie* FlashFocusMovie();
void SetFlashFocusMovie(FlashMovie* movie);
FlashMovie* FlashInputMovie();
void SetFlashInputMovie(FlashMovie* movie);
// Set while the focus movie is an in-world screen the player clicked into.
bool WorldScreenFocus();
void SetWorldScreenFocus(bool on);

// The character creator's movie, played through the Flash layer (outside the UI list, as before): commands reach
// the handler with its context. Null when no movie answers the name.
movie::Movie* OpenLayerMovie(const char* name, void (*handler)(void*, const char*, const char*), void* context);
void CloseLayerMovie(movie::Movie* native);
