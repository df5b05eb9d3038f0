// The world's environment set-up: the terrain with its height field, the sky with its cloud layer ("clouds.inf"),
// and interior levels with their level log.
#pragma once

#include <cstddef>

struct V3DLEVEL;
struct V3DMATLIB;
struct V3DTERRAIN;
struct VFDIR;

// "clouds.inf": five parameters (value / 100, / 100, / 10, / 100000, as is) and two colours.
struct CloudsInf {
    float parameters[5] = {0, 0, 0, 0, 0};
    int colours[2][3] = {{0, 0, 0}, {0, 0, 0}};
    bool hasParameters = false;
    int colourCount = 0;
};
// Reads the text's lines (each cut to 128 characters); blank and comment lines skipped. False when no parameter
// line was found.
bool ParseCloudsInf(const char* text, size_t size, CloudsInf* out);
// Reads "clouds.inf" from dir and hands its values to the cloud layer (nothing without the file or the layer).
void ReadCloudsInf(void* clouds, VFDIR* dir);

// The terrain from the library's detail textures, its ecosystem, water and height field; null on failure.
V3DTERRAIN* CreateTerrain(V3DMATLIB* library);
// The sky and its cloud layer (through the asset side); null without one.
void* CreateSky(void** clouds, VFDIR* dir);
// "%s.bsp" of the name, scale 3.81; null without a name, when load is false or when it cannot be loaded. Reported
// items go to the level log, rewritten for each level that reports some.
V3DLEVEL* LoadLevel(const char* name, VFDIR* dir, bool load, const char* logPath = "Logs\\levellog.txt");
