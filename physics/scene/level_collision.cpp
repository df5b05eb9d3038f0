// A level's collision from its record, for levels without a collision file: the solid world surfaces as one mesh
// and the doors' shapes.
#include "physics/scene/level_collision.h"

#include "core/alloc.h"
#include "core/log.h"
#include "models/v3d_model.h"
#include "physics/scene/physics_object_def.h"
#include "scene/interior/level_query.h"
#include "scene/interior/v3d_level.h"

// Turns a loaded level into collision input: a triangle mesh in metres, and a view of its doors,
// faces, vertices and indices. BuildLevelCollision makes both and passes them to the physics
// object. The view copies little: its pointers lead into the level's arrays and into the vectors
// of the record that holds it, so both must stay alive and unchanged while it is read.
void MakePhysicsLevelView(const V3DLEVEL* level, PhysicsLevelRecordView* out) {
    *out = PhysicsLevelRecordView{};
    if (!level)
        return;
    for (const V3DSURFACE& s : level->surfaces) {
        PhysicsLevelFace f;
        f.material = uint16_t(s.shader);  // no batch (-1) reads as no material: kind 1
        f.firstVertex = int32_t(s.firstVertex);
        f.firstIndex = int32_t(s.firstIndex);
        f.vertexCount = s.vertexCount;
        f.indexCount = s.indexCount;
        out->faces.push_back(f);
    }
    for (const V3DDOOR& d : level->doors)
        out->doors.push_back({d.firstSurface, d.surfaceCount, d.flags});
    // The kinds table is sized by batches for a batched level and by shader references otherwise;
    // each entry gets kind 1.
    const size_t materials = level->batched ? level->batches.size() : level->shaderRefs.size();
    out->materialKinds.assign(materials, 1);
    PhysicsLevelView& v = out->view;
    // Pointers are taken only now that the vectors are full, because a later push_back could move
    // their storage.
    v.doors = out->doors.data();
    v.doorCount = int32_t(out->doors.size());
    v.faces = out->faces.data();
    v.faceCount = int32_t(out->faces.size());
    // The 32-byte vertex records, read as eight floats each (the position first).
    static_assert(sizeof(V3DLEVELVERTEX) == kLevelVertexFloats * sizeof(float));
    // An empty array has no first record to reach through, hence the test.
    v.vertices = level->vertices.empty() ? nullptr : level->vertices.data()->position;
    v.vertexCount = int32_t(level->vertices.size());
    v.indices = level->indices.data();
    v.indexCount = int32_t(level->indices.size());
    v.materialKinds = out->materialKinds.data();
    v.materialCount = int32_t(out->materialKinds.size());
}

ShapeGeometry LevelSolidMesh(V3DLEVEL* level) {
    ShapeGeometry mesh;
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 1024, int(sizeof(V3DCOLLECTEDTRI)));
    if (!level || !pool) {
        V3D_PoolDestroy(pool);
        return mesh;
    }
    // Bounds wide enough to take in the whole level, so the box excludes nothing.
    const float everything[6] = {-1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f};
    V3DCOLLECTEDTRI* head = nullptr;
    V3D_CollectLevelTriangles(&head, everything, nullptr, level, pool);
    for (const V3DCOLLECTEDTRI* t = head; t; t = t->next)
        for (const float* c : {t->corner0, t->corner1, t->corner2}) {
            // Corners are not shared between triangles: each adds its own point, so two triangles
            // give six points and the indices 0 to 5.
            mesh.indices.push_back(int32_t(mesh.points.size()));
            mesh.points.push_back({c[0] * kGameToMetres, c[1] * kGameToMetres, c[2] * kGameToMetres});
        }
    // The collected triangles live in the pool, so it goes only after their corners have been
    // copied.
    V3D_PoolDestroy(pool);
    return mesh;
}

bool BuildLevelCollision(IPhysicsObject* object, V3DLEVEL* level, const char* name) {
    if (!object || !level)
        return false;
    LevelCollisionLists lists;
    ShapeGeometry mesh = LevelSolidMesh(level);
    // Counted before the move below empties the mesh, as the log line still needs it.
    const size_t triangles = mesh.indices.size() / 3;
    if (triangles > 0)
        lists.meshes.push_back(std::move(mesh));
    // Reached even without triangles, so a level with only doors is still passed on.
    PhysicsLevelRecordView view;
    MakePhysicsLevelView(level, &view);
    const bool built = object->BuildFromLevel(&lists, &view.view);
    LogPrintf(0, "Level collision of %s built from the level: %zu triangles, %zu doors%s\n", name ? name : "",
              triangles, level->doors.size(), built ? "" : " (failed)");
    return built;
}
