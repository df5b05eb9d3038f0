// The software cloth against Bullet's soft body cloth: the same 32 x 32 grid pinned at two corners, stepped frame by
// frame in 0.01 s sub-steps with 8 constraint passes each, 100 frames of 1/30 s.
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "bench/rate_reporter.h"
#include "models/v3d_model.h"
#include "physics/cloth/v3d_cloth.h"

namespace {

// Gives 32 x 32 = 1,024 vertices, whose highest index, 1,023, fits the 16-bit index type.
constexpr int kGrid = 32;
constexpr float kSpacing = 10.0f;  // game units
// The run names contain this count, and main looks them up as "iterations:100", so both must
// change together.
constexpr int kFrames = 100;
constexpr float kFrame = 1.0f / 30.0f;

// The grid's vertices and triangles, shared by both sides.
struct Grid {
    // The mesh part and the node below point into these vectors, and the node also points at the
    // part. A copied Grid would still refer to the original's data, so both benchmarks keep theirs
    // in place as a local.
    std::vector<V3DVERTEX> vertices;
    std::vector<uint16_t> indices;
    V3DMESHPART part{};
    V3DNODE node{};
    Grid() {
        // Stored row by row, so vertex (x, y) has index y * 32 + x. Rows run down -z, which makes
        // 0 and 31 the two top corners. The triangles, the pins and Bullet's write-back depend on
        // this order.
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                vertices.push_back({{x * kSpacing, 0.0f, -y * kSpacing}, {0, -1, 0}, 0, 0});
        for (int y = 0; y + 1 < kGrid; ++y)
            for (int x = 0; x + 1 < kGrid; ++x) {
                // The corners of one cell, split along the diagonal from a to d. The first cell
                // has a = 0, b = 1, c = 32, d = 33 and gives triangles (0, 1, 33) and (0, 33, 32).
                // The loops stop one short of the edge because b, c and d reach into the next
                // column and row.
                const auto a = uint16_t(y * kGrid + x), b = uint16_t(a + 1), c = uint16_t(a + kGrid),
                           d = uint16_t(a + kGrid + 1);
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        part.vertexCount = node.vertexCount = int32_t(vertices.size());
        // 31 x 31 cells with six indices each make 5,766 indices, or 1,922 triangles.
        part.triangleCount = node.triangleCount = int32_t(indices.size() / 3);
        // The pointers are taken after the last insertion, since a growing vector would move its
        // storage.
        part.vertices = node.vertices = vertices.data();
        part.indices = node.indices = indices.data();
        node.partCount = 1;
        node.parts = &part;
    }
};

void SoftwareCloth(benchmark::State& state) {
    Grid grid;
    V3DCLOTH* cloth = V3D_ClothCreate(0, nullptr, &grid.node, nullptr);
    // An inverse mass of 0 stands for infinite mass, so no constraint or gravity can move the
    // vertex. Indices 0 and kGrid - 1 pin the two ends of the top row.
    V3D_ClothSetInverseMass(0, cloth, 0.0f);
    V3D_ClothSetInverseMass(kGrid - 1, cloth, 0.0f);
    for (auto _ : state) {
        V3D_ClothUpdate(cloth, kFrame);
        // Writing the positions back is timed too, because Bullet's loop also copies its nodes
        // into the grid.
        V3D_ClothWriteVertices(cloth);
    }
    benchmark::DoNotOptimize(grid.vertices[kGrid * kGrid - 1].position[2]);
    V3D_ClothDestroy(cloth);
    state.SetItemsProcessed(state.iterations());
}

// bendingLinks: Bullet's links to the second ring of neighbours, as the stand-in makes for the runtime's cloth; without
// them Bullet relaxes the edges alone, fewer constraints than the software cloth's edges and bends.
void BulletSoftBodyCloth(benchmark::State& state, bool bendingLinks) {
    Grid grid;
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    // The world is declared after the dispatcher, broadphase and solver it points to, and is
    // therefore destroyed before them.
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, -980));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    // Bullet's soft bodies take their gravity from the world info, not from the world's own
    // setting, so it is set in both places.
    info.m_gravity = btVector3(0, 0, -980);
    info.m_sparsesdf.Initialize();
    std::vector<btScalar> positions;
    for (const V3DVERTEX& v : grid.vertices)
        positions.insert(positions.end(), {v.position[0], v.position[1], v.position[2]});
    // Widened from 16 bits because CreateFromTriMesh reads int indices.
    std::vector<int> triangles(grid.indices.begin(), grid.indices.end());
    // Nodes are created in vertex order, so node i is grid vertex i; the pinning and the
    // write-back use that. The caller owns the returned body.
    btSoftBody* body =
        btSoftBodyHelpers::CreateFromTriMesh(info, positions.data(), triangles.data(), int(triangles.size() / 3));
    if (bendingLinks)
        body->generateBendingConstraints(2);
    // Eight position passes per sub-step, to equal the software cloth's count; the damping
    // coefficient is set to 0.
    body->m_cfg.piterations = 8;
    body->m_cfg.kDP = 0.0f;
    // A total of 1,024 over 1,024 nodes makes 1 per node. The corners are pinned afterwards, with
    // mass 0 meaning immovable, so the split still counts them.
    body->setTotalMass(float(grid.vertices.size()));
    body->setMass(0, 0);
    body->setMass(kGrid - 1, 0);
    world.addSoftBody(body);
    for (auto _ : state) {
        // Advances in fixed steps of 0.01 s and carries the remainder over: a 0.0333 s frame takes
        // three steps, and about every third frame takes a fourth. The cap of 10 isn't reached.
        world.stepSimulation(kFrame, 10, 0.01f);
        // Positions back into the node, as the draw needs them.
        for (int i = 0; i < body->m_nodes.size(); ++i) {
            const btVector3& x = body->m_nodes[i].m_x;
            grid.vertices[size_t(i)].position[0] = x.x();
            grid.vertices[size_t(i)].position[1] = x.y();
            grid.vertices[size_t(i)].position[2] = x.z();
        }
    }
    benchmark::DoNotOptimize(grid.vertices[kGrid * kGrid - 1].position[2]);
    // The world keeps a plain pointer to the body, so the body is removed before it is deleted.
    world.removeSoftBody(body);
    delete body;
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SoftwareCloth)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
// The capture name becomes part of the run name, as in
// "BulletSoftBodyCloth/bending/iterations:100", which main uses for the lookup.
BENCHMARK_CAPTURE(BulletSoftBodyCloth, bending, true)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BulletSoftBodyCloth, edges, false)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    // The library parses this rebuilt argument list in place of argv. Initialize strips the flags
    // it knows and lowers count, so the check that follows sees just the leftovers.
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, &count);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    const double software = reporter.CpuTime("SoftwareCloth/iterations:100");
    table.AtMost("software cloth / Bullet soft body with bending links, 32 x 32 grid, 100 frames (processor time)",
                 Ratio(software, reporter.CpuTime("BulletSoftBodyCloth/bending/iterations:100")), 1.5);
    // Added without a limit: this ratio is shown for information, since the edges-only body solves
    // fewer constraints than the software cloth.
    table.Add("software cloth / Bullet soft body, edge links only (processor time)",
              Ratio(software, reporter.CpuTime("BulletSoftBodyCloth/edges/iterations:100")));
    table.Print();
    benchmark::Shutdown();
    return 0;
}
