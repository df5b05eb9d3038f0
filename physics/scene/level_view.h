// What the physics reads of an interior level: its doors, faces, vertices, indices and material kinds. The interior
// code fills a view from its level record; the view only borrows the arrays.
#pragma once

#include <cstdint>

// Door flags.
enum : uint32_t {
    kLevelDoorNoCollision = 0x04,
    kLevelDoorTypeMask = 0xF800,  // bits 11-15: the door type (0 a sliding door or lift)
};

struct PhysicsLevelDoor {
    int32_t firstFace = 0;
    int32_t faceCount = 0;
    uint32_t flags = 0;
};

struct PhysicsLevelFace {
    uint16_t material = 0;  // index into the material kinds
    int32_t firstVertex = 0;
    int32_t firstIndex = 0;
    uint16_t vertexCount = 0;
    uint16_t indexCount = 0;
};

// A material kind of 3 stores vertex positions as z, y, x.
constexpr int32_t kLevelMaterialSwappedAxes = 3;
// Level vertices are 32-byte records (8 floats), the position first (game units).
constexpr int32_t kLevelVertexFloats = 8;

struct PhysicsLevelView {
    const PhysicsLevelDoor* doors = nullptr;
    int32_t doorCount = 0;
    const PhysicsLevelFace* faces = nullptr;
    int32_t faceCount = 0;
    const float* vertices = nullptr;  // vertexCount records of kLevelVertexFloats floats
    int32_t vertexCount = 0;
    const uint32_t* indices = nullptr;
    int32_t indexCount = 0;
    const int32_t* materialKinds = nullptr;
    int32_t materialCount = 0;
};
