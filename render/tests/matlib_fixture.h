// Shared fixture of the material library tests: an open recording context, a temp folder on the search path with
// small texture files, recording fakes of the particle, collection, Flash, video and browser owners, and helpers
// that read a text into a library.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/tests/render_test_support.h"
#include "render/texture_manager.h"
#include "render/texture_pack.h"
#include "render/v3d_camera.h"
#include "tools/image_builders.h"

namespace mltest {

// What the fake owners made; each object is a heap record of its kind so leaks and double frees show.
struct FakeEmitter {
    V3DEMITTERDEF def;
    bool dampenCurve, sizeCurve, lengthCurve, alphaCurve;
    uint32_t imageFlags = 0;
    int image = -1;
    V3DTEXTURE* texture = nullptr;
    void* collection = nullptr;
};
struct FakeAttractor {
    int enabled, type;
    float direction[3];
    float strength, range;
};
struct FakeSystem {
    int enabled = -1;
    std::string owner, category;
    std::vector<FakeEmitter*> emitters;
    std::vector<FakeAttractor*> attractors;
};
struct FakeObject {  // collections, Flash instances, videos, browser pages
    std::string name;
    int width = 0, height = 0;
    int flags = 0;  // Flash: 1 paused; video: 1 loop, 2 cycle
    float volume = -1;
    std::string owner;
    V3DTEXTURE* texture = nullptr;
};

struct Fakes {
    int systemsLive = 0;
    int objectsLive = 0;
    bool collectionsFail = false;
    std::vector<FakeSystem*> systems;
};
Fakes& GetFakes();
// Installs every fake owner (or removes them all).
void InstallFakeOwners(bool on);

// Bytes of a top-down 32-bit TGA of one colour.
std::vector<uint8_t> SolidTga(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// A one-level MIP file of one colour.
std::vector<uint8_t> SolidMip(int width, int height, uint8_t r, uint8_t g, uint8_t b);

class MatLibTest : public rtest::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file into the temp folder.
    void Put(const std::string& name, const std::string& text);
    void PutBytes(const std::string& name, const std::vector<uint8_t>& bytes);
    // Writes text as "lib.kxm" and reads it; the library (kept for tear-down) or null with error_ set.
    V3DMATLIB* Parse(const std::string& text, V3DMATLIB* parent = nullptr, const char* name = "lib.kxm");
    // Blue, green, red, alpha of texel (x, y) of level 0 of a face.
    std::vector<int> Texel(V3DTEXTURE* texture, int x, int y, int face = 0);

    os::TempDir tmp_{"zx_matlib"};
    std::string prefix_;
    std::string error_;
    std::vector<V3DMATLIB*> libs_;
    const V3DFORMAT* argb_ = nullptr;
};

// The identity as a 3 x 4 object matrix.
constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A perspective view down +z from the origin: clip = (x, y, z / 100, z), an 800 x 600 viewport, side planes that
// cull nothing.
inline V3DCAMERA ForwardCamera() {
    V3DCAMERA c;
    std::memset(&c, 0, sizeof c);
    c.lookDir[2] = 1.0f;
    float* m = c.viewProj.m;
    m[0] = 1;
    m[5] = 1;
    m[10] = 0.01f;
    m[14] = 1;
    c.vpCentreX = 400;
    c.vpHalfWidth = 400;
    c.vpCentreY = 300;
    c.vpHalfHeight = 300;
    c.depthScale = 1;
    c.nearDist = 1;
    c.farDist = 1000;
    for (int i = 2; i < 6; ++i)
        c.planes[i].d = -1000;
    return c;
}

}  // namespace mltest
