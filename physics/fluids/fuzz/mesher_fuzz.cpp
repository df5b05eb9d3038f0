// Fuzz target: random settings and particles (tools/mesher_fuzz_input.h) meshed by the fluid surface mesher; the
// mesh is fetched into buffers exactly as large as the output maxima, so a write past them is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "physics/fluids/surface_mesher.h"
#include "tools/mesher_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tools::MesherFuzzInput input;
    if (!input.Decode(data, size))
        return 0;
    FluidMeshData mesh;
    // Left unset (the mesher only writes them): zeroing up to 1.8 MB an input took a tenth of the time.
    const auto positions = std::make_unique_for_overwrite<float[]>(3 * size_t(input.maxVertices));
    const auto normals = std::make_unique_for_overwrite<float[]>(3 * size_t(input.maxVertices));
    const auto indices = std::make_unique_for_overwrite<uint32_t[]>(input.maxIndices);
    uint32_t vertexCount = 0, indexCount = 0;
    mesh.positions = positions.get();
    mesh.normals = normals.get();
    mesh.maxVertices = input.maxVertices;
    mesh.vertexCount = &vertexCount;
    mesh.indices = indices.get();
    mesh.maxIndices = input.maxIndices;
    mesh.indexCount = &indexCount;
    mesh.flags = input.flags & tools::MesherFuzzInput::k16BitIndices ? FluidMeshData::k16BitIndices : 0;

    FluidSurfaceMesherDesc desc;
    // Screens up to 256 pixels a side; the spacing the mesher takes as given.
    desc.width = input.width % 257;
    desc.height = input.height % 257;
    desc.screenSpacing = input.spacing;
    desc.threshold = input.threshold;
    desc.particleRadius = input.radius;
    desc.levels = input.levels;
    desc.depthSmoothing = input.depthPasses % 8;
    desc.vertexSmoothing = input.vertexPasses % 8;
    desc.winding = input.flags & tools::MesherFuzzInput::kWinding;
    desc.projection =
        input.flags & tools::MesherFuzzInput::kPerspective ? tools::MesherFuzzInput::Perspective() : nullptr;
    desc.meshData = mesh;
    FluidSurfaceMesher mesher(desc);
    // Half the inputs go through the budget fit as well.
    if (input.levels & 0x80)
        mesher.SetScreenSpacing(input.spacing);
    uint32_t count = static_cast<uint32_t>(input.particles.size() / 3);
    nx::ParticleData particles;
    particles.numParticlesPtr = &count;
    particles.bufferPos = input.particles.data();
    mesher.SetParticleData(particles);
    if (!mesher.Generate())
        return 0;
    mesher.SmoothMesh();
    if (!mesher.Fetch() || vertexCount > input.maxVertices || indexCount > input.maxIndices)
        std::abort();
    return 0;
}
