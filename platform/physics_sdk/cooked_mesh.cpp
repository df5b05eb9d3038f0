// Cooked meshes in this client's own layout: the cooking library writes them, every backend's SDK reads them back
// through its description-taking mesh constructors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/physics_sdk/cloth.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/stored_objects.h"

namespace nx {
namespace {

// Cooking checks a mesh description, then stores a four-byte tag, a version, the point and element
// counts, the points and the element indices. Creating reads the same order back into vectors and
// passes them to the constructor that takes a description. Each kind of mesh has its own tag, so
// the bytes of one kind are refused by the others. Writer and reader have to change together.
// WriteMeshData stands apart: it copies vertices and indices into a caller's strided buffers.
constexpr char kConvexTag[4] = {'Z', 'X', 'C', 'V'};
constexpr char kTriangleTag[4] = {'Z', 'X', 'T', 'M'};
constexpr char kClothTag[4] = {'Z', 'X', 'C', 'L'};
constexpr char kSoftBodyTag[4] = {'Z', 'X', 'S', 'B'};

// Copying the bytes lets a point sit at any alignment inside a larger vertex. The index is widened
// before the multiplication so the offset does not wrap at 32 bits.
Vec3 PointAt(const void* points, uint32_t stride, uint32_t index) {
    Vec3 p;
    std::memcpy(&p, static_cast<const uint8_t*>(points) + size_t(index) * stride, sizeof(p));
    return p;
}

bool Finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Whether the points span at least a plane (some three of them are not on one line).
bool SpansPlane(const void* points, uint32_t stride, uint32_t count) {
    // Point 0 is read without a test, so count must be at least 1.
    const Vec3 a = PointAt(points, stride, 0);
    uint32_t i = 1;
    Vec3 ab{0, 0, 0};
    for (; i < count; ++i) {
        const Vec3 b = PointAt(points, stride, i);
        ab = {b.x - a.x, b.y - a.y, b.z - a.z};
        // This is a squared length: points within 1e-6 of a count as the same point and cannot
        // give the line a direction.
        if (ab.x * ab.x + ab.y * ab.y + ab.z * ab.z > 1e-12f)
            break;
    }
    const float abLength = std::sqrt(ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
    // When no second point was found, i is already count, so this loop does not run and the answer
    // is false.
    for (++i; i < count; ++i) {
        const Vec3 c = PointAt(points, stride, i);
        const Vec3 ac{c.x - a.x, c.y - a.y, c.z - a.z};
        // The length of this cross product is abLength times the distance of c from the line, so
        // the test needs no division. With ab 2 long and c 0.5 off the line, n is 1 long against a
        // limit of 0.00002.
        const Vec3 n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
        // The distance of c from the line through a and b, against a millimetre's hundredth.
        if (std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) > 1e-5f * abLength)
            return true;
    }
    return false;
}

// The last field counts elements of whatever kind: triangles, tetrahedra for a soft body, 0 for a
// convex mesh.
void StoreHeader(Stream& stream, const char tag[4], uint32_t points, uint32_t triangles) {
    stream.storeBuffer(tag, 4);
    stream.storeDword(kCookedMeshVersion).storeDword(points).storeDword(triangles);
}

// The caller's stride is dropped: points are stored packed, 12 bytes each, which is what
// ReadCooked counts on.
void StorePoints(Stream& stream, const void* points, uint32_t stride, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3 p = PointAt(points, stride, i);
        stream.storeFloat(p.x).storeFloat(p.y).storeFloat(p.z);
    }
}

// Stores a mesh whose description the SDK has checked: header, points, then `corners` indices per element.
void StoreElementMesh(Stream& stream, const char tag[4], uint32_t numPoints, uint32_t pointStride, const void* points,
                      uint32_t numElements, uint32_t elementStride, const void* elements, uint32_t corners) {
    StoreHeader(stream, tag, numPoints, numElements);
    StorePoints(stream, points, pointStride, numPoints);
    const auto* bytes = static_cast<const uint8_t*>(elements);
    for (uint32_t e = 0; e < numElements; ++e)
        for (uint32_t c = 0; c < corners; ++c) {
            uint32_t index;
            // elementStride may exceed corners * 4; the bytes between elements are skipped and do
            // not reach the stream.
            std::memcpy(&index, bytes + size_t(e) * elementStride + c * 4, 4);
            stream.storeDword(index);
        }
}

// Reads a cooked header and body of `corners` indices per element; false (the header taken) when the bytes are not
// of the kind, not whole or hold a point that is not finite (the cookers store none, and a hull computed over one
// never ends).
bool ReadCooked(const Stream& stream, const char tag[4], std::vector<Vec3>& points, std::vector<uint32_t>& indices,
                uint32_t corners = 3) {
    // Tested before the first read, so a stream too short for a header is left where it was.
    if (stream.bytesLeft() < kCookedHeaderBytes)
        return false;
    char got[4];
    stream.readBuffer(got, 4);
    // Each declarator is complete before the next begins, so the three reads follow the order
    // StoreHeader wrote.
    const uint32_t version = stream.readDword(), pointCount = stream.readDword(), triangleCount = stream.readDword();
    if (std::memcmp(got, tag, 4) != 0 || version != kCookedMeshVersion || pointCount > kMaxMeshVertices ||
        triangleCount > kMaxMeshTriangles)
        return false;
    // Worked out in 64 bits and compared before either vector grows, so a wrong count cannot ask
    // for more than the stream holds. 100 points and 50 triangles need 1200 + 600 = 1800 bytes; 50
    // tetrahedra would take 800 instead of 600. Bytes after the body are allowed and stay unread.
    const uint64_t body = uint64_t(pointCount) * 12 + uint64_t(triangleCount) * corners * 4;
    if (body > stream.bytesLeft())
        return false;
    points.resize(pointCount);
    for (Vec3& p : points) {
        p.x = stream.readFloat();
        p.y = stream.readFloat();
        p.z = stream.readFloat();
        // Stopping here leaves the stream partway through the points and the vectors partly
        // filled, so callers must drop both on false.
        if (!Finite(p))
            return false;
    }
    indices.resize(size_t(triangleCount) * corners);
    for (uint32_t& index : indices)
        index = stream.readDword();
    return true;
}

}  // namespace

// All checks come before the first store, so a refused description writes nothing to the stream.
bool CookingInterface::cookConvexMesh(const ConvexMeshDesc& desc, Stream& stream) {
    if (!StoredConvexMesh::Valid(desc))
        return false;
    for (uint32_t i = 0; i < desc.numVertices; ++i)
        if (!Finite(PointAt(desc.points, desc.pointStrideBytes, i)))
            return false;
    // A flat set of points passes; only points that coincide or lie on one line are refused.
    if (!SpansPlane(desc.points, desc.pointStrideBytes, desc.numVertices))
        return false;
    StoreHeader(stream, kConvexTag, desc.numVertices, 0);
    StorePoints(stream, desc.points, desc.pointStrideBytes, desc.numVertices);
    return true;
}

bool CookingInterface::cookTriangleMesh(const TriangleMeshDesc& desc, Stream& stream) {
    if (!StoredTriangleMesh::Valid(desc))
        return false;
    const auto* triangles = static_cast<const uint8_t*>(desc.triangles);
    for (uint32_t i = 0; i < desc.numVertices; ++i)
        if (!Finite(PointAt(desc.points, desc.pointStrideBytes, i)))
            return false;
    StoreHeader(stream, kTriangleTag, desc.numVertices, desc.numTriangles);
    StorePoints(stream, desc.points, desc.pointStrideBytes, desc.numVertices);
    for (uint32_t t = 0; t < desc.numTriangles; ++t) {
        uint32_t corners[3];
        // Takes three 32-bit indices from the start of each triangle, whatever padding its stride
        // adds.
        std::memcpy(corners, triangles + size_t(t) * desc.triangleStrideBytes, sizeof(corners));
        stream.storeDword(corners[0]).storeDword(corners[1]).storeDword(corners[2]);
    }
    return true;
}

ConvexMesh* PhysicsSDK::createConvexMesh(const Stream& stream) {
    std::vector<Vec3> points;
    std::vector<uint32_t> indices;
    if (!ReadCooked(stream, kConvexTag, points, indices) || points.empty())
        return nullptr;
    ConvexMeshDesc desc;
    desc.numVertices = static_cast<uint32_t>(points.size());
    // The vector dies on return, so the constructor called below must not keep this pointer. The
    // stride stays at the descriptor's default, which has to fit packed Vec3 points.
    desc.points = points.data();
    return createConvexMesh(desc);
}

TriangleMesh* PhysicsSDK::createTriangleMesh(const Stream& stream) {
    std::vector<Vec3> points;
    std::vector<uint32_t> indices;
    // A triangle mesh needs both points and triangles, whereas the convex reader above asks only
    // for points.
    if (!ReadCooked(stream, kTriangleTag, points, indices) || points.empty() || indices.empty())
        return nullptr;
    TriangleMeshDesc desc;
    desc.numVertices = static_cast<uint32_t>(points.size());
    desc.numTriangles = static_cast<uint32_t>(indices.size() / 3);
    desc.points = points.data();
    desc.triangles = indices.data();
    return createTriangleMesh(desc);
}

bool CookingInterface::cookClothMesh(const ClothMeshDesc& desc, Stream& stream) {
    if (!ValidClothMesh(desc))
        return false;
    // The 3 corners here must match the 3 given to ReadCooked in createClothMesh, or the body size
    // comes out wrong.
    StoreElementMesh(stream, kClothTag, desc.numVertices, desc.pointStrideBytes, desc.points, desc.numTriangles,
                     desc.triangleStrideBytes, desc.triangles, 3);
    return true;
}

bool CookingInterface::cookSoftBodyMesh(const SoftBodyMeshDesc& desc, Stream& stream) {
    if (!ValidSoftBodyMesh(desc))
        return false;
    StoreElementMesh(stream, kSoftBodyTag, desc.numVertices, desc.vertexStrideBytes, desc.vertices, desc.numTetrahedra,
                     desc.tetrahedronStrideBytes, desc.tetrahedra, 4);
    return true;
}

ClothMesh* PhysicsSDK::createClothMesh(const Stream& stream) {
    std::vector<Vec3> points;
    std::vector<uint32_t> indices;
    // Empty points or indices are not refused here, unlike for triangle meshes; they go on to the
    // constructor that takes a description.
    if (!ReadCooked(stream, kClothTag, points, indices, 3))
        return nullptr;
    ClothMeshDesc desc;
    desc.numVertices = static_cast<uint32_t>(points.size());
    desc.numTriangles = static_cast<uint32_t>(indices.size() / 3);
    desc.points = points.data();
    desc.triangles = indices.data();
    return createClothMesh(desc);
}

SoftBodyMesh* PhysicsSDK::createSoftBodyMesh(const Stream& stream) {
    std::vector<Vec3> points;
    std::vector<uint32_t> indices;
    if (!ReadCooked(stream, kSoftBodyTag, points, indices, 4))
        return nullptr;
    SoftBodyMeshDesc desc;
    desc.numVertices = static_cast<uint32_t>(points.size());
    // Divides evenly because ReadCooked sized indices as the element count times 4: 8 indices make
    // 2 tetrahedra.
    desc.numTetrahedra = static_cast<uint32_t>(indices.size() / 4);
    desc.vertices = points.data();
    desc.tetrahedra = indices.data();
    return createSoftBodyMesh(desc);
}

void WriteMeshData(const MeshData& data, const Vec3* positions, const Vec3* normals, uint32_t count,
                   const uint32_t* indices, uint32_t indexCount) {
    // Clamped to the caller's room, and 0 without a position buffer: 100 vertices with room for 64
    // write 64.
    const uint32_t vertices = data.verticesPosBegin ? std::min(count, data.maxVertices) : 0;
    for (uint32_t i = 0; i < vertices; ++i) {
        std::memcpy(static_cast<uint8_t*>(data.verticesPosBegin) + size_t(i) * data.verticesPosByteStride,
                    &positions[i], sizeof(Vec3));
        // Normals share the position loop, so they are bounded by maxVertices too and are not
        // written when there is no position buffer.
        if (normals && data.verticesNormalBegin)
            std::memcpy(static_cast<uint8_t*>(data.verticesNormalBegin) + size_t(i) * data.verticesNormalByteStride,
                        &normals[i], sizeof(Vec3));
    }
    // The limit counts single indices, not triangles, so a maxIndices that is no multiple of 3 can
    // end the copy inside a triangle.
    const uint32_t written = data.indicesBegin ? std::min(indexCount, data.maxIndices) : 0;
    for (uint32_t i = 0; i < written; ++i)
        std::memcpy(static_cast<uint8_t*>(data.indicesBegin) + size_t(i) * data.indicesByteStride, &indices[i], 4);
    // The counts tell what was written, not what was offered, and are set even when that is 0.
    if (data.numVerticesPtr)
        *data.numVerticesPtr = vertices;
    if (data.numIndicesPtr)
        *data.numIndicesPtr = written;
}

}  // namespace nx
