// The billboard bake, a developer tool: every loaded tree type drawn from six sides into a 1024 x 1024 target, the
// colour, coverage and normal of each side written as TGA images for the billboard atlases.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/list.h"
#include "core/log.h"
#include "environment/draw_constants.h"
#include "environment/trees_local.h"
#include "environment/v3d_tree_draw.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/files.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "scene/visibility/v3d_view.h"

namespace {

constexpr int kBakeSize = 1024;
constexpr const char* kBakeRoot = "trees/billboards/";

// The three images of a side: the pixel program, the clear colour that marks where no leaf is, the file name.
struct BakePass {
    const char* program;
    float clear[4];
    const char* file;
};
// The order matters: V3D_BakeTreeBillboards builds its shader array by the same index, so entry p
// supplies the program, clear colour and file name of pass p.
constexpr BakePass kPasses[3] = {{"ps_tree_bake_colour", {1, 0, 1, 1}, "diffuse"},
                                 {"ps_tree_bake_coverage", {0, 0, 0, 1}, "alpha"},
                                 {"ps_tree_bake_normal", {0.5f, 0.5f, 1, 1}, "normal"}};

// Works on the render target and depth surface that are currently set, so both must be bound
// first. Stencil is cleared only when the depth format has stencil bits, and a missing depth
// surface counts as having none.
void ClearBake(const float colour[4]) {
    V3D_SetClearColor(colour[0], colour[1], colour[2], colour[3]);
    const bool stencil = g_trees.bakeDepth && TreeDepthHasStencil(g_trees.bakeDepth->format);
    V3D_Clear(1, 1, stencil);
    if (stencil)
        V3D_SetStencilRef(0);
}

// The shader gets the product as it stands now, so this must be called again after the camera is
// placed anew.
void UploadViewProjection(const V3DCAMERA* camera) {
    V3DMATRIX m;
    V3D_MatMultiplyAffine(&camera->proj, &camera->view, &m);
    V3D_SetVertexShaderConstants(4, m.m, 0);
}

// An orthographic box of half size s around the camera's axis, the camera at (0, y, z) looking along +y.
void PlaceBakeCamera(V3DCAMERA* camera, float s, float y, float z) {
    camera->doublePos = 0;
    camera->pos[0] = 0, camera->pos[1] = y, camera->pos[2] = z;
    camera->posD[0] = camera->posD[1] = camera->posD[2] = 0;
    // The viewport numbers describe a square from -s to 0 on both axes. With s = 1000 the centre
    // is -500 and the half width 500, which gives -1000 and 0 as the edges.
    camera->vpHalfWidth = camera->vpHalfHeight = s / 2;
    camera->vpCentreX = camera->vpCentreY = -s / 2;
    camera->vpLeft = camera->vpTop = -s;
    camera->vpRight = camera->vpBottom = 0;
    V3D_SetCameraProjection(camera, -s, s, -s, s, 8000, 20);
    V3D_UpdateCameraLookAt(camera);
}

void DrawParts(const V3DTREEMESH* mesh) {
    for (int i = 0; i < mesh->partCount; ++i) {
        const V3DTREEMESHPART& part = mesh->parts[i];
        V3D_SetTexture(part.textures[0], 0);
        V3D_DrawIndexed(mesh->vertexBuffer, mesh->indexBuffer, part.drawBaseVertex, part.vertexCount,
                        part.drawStartIndex, part.triangleCount);
    }
}

// Creates the parents before the child by growing the path one component at a time:
// "trees/billboards/oak" makes "trees", then "trees/billboards", then the whole path. The loop
// runs one step past the last character so that the final component is made too.
void MakeFolders(const std::string& folder) {
    std::string path;
    for (size_t at = 0; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            if (!path.empty())
                os::CreateDirectory(path);
        }
        if (at < folder.size())
            path += folder[at];
    }
}

}  // namespace

// Turns a type's path into a folder name relative to the billboards root. Returns 1 with the name
// in out, or 0 when there is no usable name or it does not fit.
int V3D_TreeBakeFolder(const char* path, char* out, int size) {
    if (!out || size <= 0)
        return 0;
    // Set before the checks, so that every later refusal leaves an empty string rather than old
    // contents.
    out[0] = 0;
    if (!path)
        return 0;
    std::string name(path);
    // Drops the first 11 and the last 4 characters: "objects\ab\oak.xyz" has 18, so 3 remain from
    // position 11, "oak". A path of exactly 15 characters leaves nothing and is refused below.
    if (name.size() >= 15) {
        name = name.substr(11, name.size() - 15);
    } else {
        // Short paths ("Trees2\oak") would all give the same empty name: their last component tells them apart.
        const size_t cut = name.find_last_of("\\/");
        name = cut == std::string::npos ? name : name.substr(cut + 1);
    }
    // Must come before the checks below, which look for forward slashes alone. MakeFolders also
    // splits on that character.
    for (char& c : name)
        if (c == '\\')
            c = '/';
    // A name from the data stays below the billboards folder: no drive, no absolute or parent part.
    const bool refused = name.empty() || name[0] == '/' || name.find(':') != std::string::npos || name == ".." ||
                         name.rfind("../", 0) == 0 || name.find("/../") != std::string::npos ||
                         (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0) || int(name.size()) >= size;
    if (refused)
        return 0;
    // The copy includes the terminator. The length test above left room for it: a size of 16
    // admits names of up to 15 characters.
    memcpy(out, name.c_str(), name.size() + 1);
    return 1;
}

// Walks the batch list and writes 18 images per usable type, six views times three passes. The
// target and depth surface stay in g_trees for the next call, while the camera and shaders live
// for this call alone.
void V3D_BakeTreeBillboards() {
    V3DCAMERA* camera = V3D_CreateCamera();
    if (!camera)
        return;
    camera->kind = 1;
    V3D_SetCameraSize(camera, 2000, 2000);
    camera->lookDir[0] = 0, camera->lookDir[1] = 1, camera->lookDir[2] = 0;
    camera->lookUp[0] = 0, camera->lookUp[1] = 0, camera->lookUp[2] = 1;
    PlaceBakeCamera(camera, 1000, -200, 500);
    if (!g_trees.bakeTarget)
        g_trees.bakeTarget = V3D_CreateRenderTexture(V3D_FindPixelFormat(6, 8, 8, 8, 8), kBakeSize, kBakeSize, 0);
    if (!g_trees.bakeDepth)
        g_trees.bakeDepth = V3D_CreateDepthSurface(kBakeSize, kBakeSize, TreeDepthFormat());
    V3DVSHADER* vertex = V3D_CreateVertexShader("vs_tree_bake", V3D_VS11);
    V3DPSHADER* pixel[3];
    for (int i = 0; i < 3; ++i)
        pixel[i] = V3D_CreatePixelShader(kPasses[i].program, V3D_PS20);
    V3D_SetVertexShader(vertex);
    V3D_SetProjectionMatrix(&camera->proj);
    UploadViewProjection(camera);
    V3D_SetVertexShaderConstants(3, g_trees.headings[0], 7);
    V3D_SetTextureFilter(0, 1);
    V3D_ApplyTextureFilter(0);
    V3D_SetRenderState(gfx::RS_SPECULARENABLE, 0);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    // Leaf faces may be turned either way as the tree is rotated; with culling on, some would drop
    // out of the picture.
    V3D_SetCullMode(gfx::CULL_NONE);
    // Target and depth surface are bound before the first ClearBake, which acts on whatever is
    // bound.
    V3D_SetRenderTarget(g_trees.bakeTarget);
    V3D_SetDepthSurface(g_trees.bakeDepth);
    ClearBake(kPasses[0].clear);
    int failedSaves = 0;
    std::string firstFailure;
    for (V3DLISTNODE* node = g_trees.batches ? g_trees.batches->head : nullptr; node; node = node->next) {
        const V3DTREETYPE* type = static_cast<V3DTREEBATCH*>(node->data)->type;
        if (!type || !type->loaded)
            continue;
        // Without a mesh the six views are still written, holding nothing but the clear colours.
        const V3DTREEMESH* mesh = type->lodCount > 0 ? type->meshes[0] : nullptr;
        char folderName[V3D_TREE_PATH];
        if (!V3D_TreeBakeFolder(type->path, folderName, int(sizeof(folderName)))) {
            LogPrintf(0, "Tree billboards: the type \"%s\" names no folder of its own; skipped\n", type->path);
            continue;
        }
        // The larger extent plus a margin of 200 keeps the tree inside the square picture. A half
        // height of 600 and a radius of 400 give s = 800; with the camera at z = 600 the picture
        // spans z from -200 to 1400.
        const float s = (type->halfHeight > type->radius ? type->halfHeight : type->radius) + 200;
        PlaceBakeCamera(camera, s, -500, type->halfHeight);
        UploadViewProjection(camera);
        const std::string folder = std::string(kBakeRoot) + folderName;
        MakeFolders(folder);
        for (int view = 1; view <= 6; ++view) {
            // The camera stays put and the tree turns. Ten heading steps lie between two views,
            // which is 60 degrees at 6 degrees a step, so six views make a full turn.
            V3D_SetVertexShaderConstants(3, g_trees.headings[(view - 1) * 10], 7);
            for (int p = 0; p < 3; ++p) {
                V3D_SetPixelShader(pixel[p]);
                // Colour and depth are both cleared for each pass, since the same mesh is drawn
                // again in the same pose and would otherwise be tested against its own old depth.
                ClearBake(kPasses[p].clear);
                if (mesh && mesh->parts)
                    DrawParts(mesh);
                const std::string file = folder + "/" + kPasses[p].file + "_" + std::to_string(view) + ".tga";
                // The counter is touched only after a failed save, and the name is kept only when
                // it was still zero. One summary line after the loop then replaces a message per
                // image.
                if (V3D_SaveRenderTextureTGA(g_trees.bakeTarget, file.c_str(), 1.0f, kBakeSize, kBakeSize) != 0 &&
                    failedSaves++ == 0)
                    firstFailure = file;
            }
        }
    }
    if (failedSaves)
        LogPrintf(0, "Tree billboards: %d images could not be written (the first: \"%s\")\n", failedSaves,
                  firstFailure.c_str());
    V3D_SetRenderTarget(nullptr);
    V3D_FlushRenderStates();
    V3D_SetDepthSurface(nullptr);
    V3D_SetTexture(nullptr, 0);
    // The shaders are unbound before they are destroyed, so the device is not left pointing at
    // them.
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    V3D_DestroyVertexShader(vertex);
    for (V3DPSHADER* shader : pixel)
        V3D_DestroyPixelShader(shader);
    V3D_DestroyCamera(camera);
}
