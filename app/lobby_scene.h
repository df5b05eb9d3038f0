// The character selection's scene as the engine has it so far: the camera, the sun, the fog, the stand-in bodies
// (one plain model per body, drawn at each character's place, heading and scale), the projection behind names and
// picking, and the names. Main thread.
#pragma once

struct V3DCAMERA;
struct V3DSCENE;

// What the scene takes from the terrain and the sky once they are drawn; null entries mean not built yet (no terrain:
// the characters stand on flat ground at eye height below the view; no sky).
struct LobbySceneParts {
    // Adds the application's terrain to the scene.
    void (*addTerrain)(V3DSCENE* scene) = nullptr;
    // The terrain's ground height under a point; false where there is none.
    bool (*terrainHeight)(double x, double y, double* z) = nullptr;
    // The sun's strength, the time of day (a fraction of a day, negative when the clock has none) and the clouds
    // and sky attached to the scene.
    void (*attachSky)(V3DSCENE* scene, float sunStrength, double dayFraction) = nullptr;
};
LobbySceneParts& LobbyScenePartsTable();

// Fills the character selection's scene entries. The body models are read from the data archive on first use.
void InstallCharSelectScene();
// The character selection's scene while it exists.
V3DSCENE* CharSelectScene();
// The scene's camera (null before the first view), for tests.
const V3DCAMERA* CharSelectCamera();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int LobbyScenePartsMissing(const char** names, int capacity);
