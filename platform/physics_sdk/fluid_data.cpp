// The particle write data every backend's fluids fill after a step.
#include <algorithm>
#include <cstring>

#include "platform/physics_sdk/fluid.h"

namespace nx {
namespace {

// Copies particle state into caller-supplied strided buffers, one attribute at a time through Put,
// which skips null buffers and uses memcpy so that slots need no particular alignment. Both
// writers stop at maxParticles and report the resulting count through a pointer.
template <class T>
void Put(void* buffer, uint32_t stride, uint32_t index, const T& value) {
    if (buffer)
        std::memcpy(static_cast<unsigned char*>(buffer) + size_t(stride) * index, &value, sizeof value);
}

}  // namespace

void WriteParticleData(const ParticleData& data, const ParticleRecord* particles, uint32_t count,
                       uint32_t maxParticles) {
    count = std::min(count, maxParticles);
    for (uint32_t i = 0; i < count; ++i) {
        const ParticleRecord& p = particles[i];
        Put(data.bufferPos, data.bufferPosByteStride, i, p.position);
        Put(data.bufferVel, data.bufferVelByteStride, i, p.velocity);
        Put(data.bufferLife, data.bufferLifeByteStride, i, p.life);
        Put(data.bufferDensity, data.bufferDensityByteStride, i, p.density);
        Put(data.bufferId, data.bufferIdByteStride, i, p.id);
        Put(data.bufferFlag, data.bufferFlagByteStride, i, p.flags);
        Put(data.bufferCollisionNormal, data.bufferCollisionNormalByteStride, i, p.collisionNormal);
    }
    if (data.numParticlesPtr)
        *data.numParticlesPtr = count;
}

void WriteParticleIds(const ParticleIdData& data, const uint32_t* ids, uint32_t count, uint32_t maxParticles,
                      bool append) {
    // The counter is both input and output here, so without it no id is written, even when
    // bufferId is set.
    if (!data.numIdsPtr)
        return;
    // Clamping keeps a stored count above the capacity from indexing past it. With 6 stored, 4 new
    // ids and maxParticles 8, slots 6 and 7 are filled, two ids are dropped and the count becomes
    // 8.
    uint32_t at = append ? std::min(*data.numIdsPtr, maxParticles) : 0;
    for (uint32_t i = 0; i < count && at < maxParticles; ++i)
        Put(data.bufferId, data.bufferIdByteStride, at++, ids[i]);
    *data.numIdsPtr = at;
}

}  // namespace nx
