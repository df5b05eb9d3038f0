// The character selection's scene: the application's terrain and sky behind the lineup, the camera, the characters'
// models (placed by their owner, app/lobby_characters.h, found by the scene's own segment pick), the two selection
// markers under the selected character, the backdrop's scene objects, the projection behind the names, and the names.
// Main thread.
#pragma once

struct V3DCAMERA;
struct V3DSCENE;

// What the scene takes from the application's terrain and sky (filled by InstallCharSelectScene; tests may put
// their own). Null entries: no terrain (the characters stand on flat ground at eye height below the view), no sky.
struct LobbySceneParts {
    // Adds the application's terrain to the scene.
    void (*addTerrain)(V3DSCENE* scene) = nullptr;
    // The terrain's ground height under a point; false where there is none.
    bool (*terrainHeight)(double x, double y, double* z) = nullptr;
    // Attaches the application's sky at a time of day (a fraction of a day; negative: the sky's own time).
    void (*attachSky)(V3DSCENE* scene, double dayFraction) = nullptr;
};
LobbySceneParts& LobbyScenePartsTable();

// Fills the character selection's scene entries and the parts above.
void InstallCharSelectScene();
// The character selection's scene while it exists.
V3DSCENE* CharSelectScene();
// The scene's camera (null before the first view), for tests.
const V3DCAMERA* CharSelectCamera();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int LobbyScenePartsMissing(const char** names, int capacity);
