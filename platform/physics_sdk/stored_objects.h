// Runtime objects that only keep what they were given, shared by the backends: a heightfield's packed samples and
// a mesh's points and triangles, each with the count of shapes using it, and a material's values with its index.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/physics_sdk/cloth.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace nx {

// What a shape holds on to while it exists: the count of shapes made over a heightfield or mesh.
struct StoredUse {
    uint32_t references = 0;
};

class StoredHeightField final : public HeightField, public StoredUse {
public:
    // What a runtime can build: samples, at least 2 x 2 (at most 16384 a side), 4-byte strides, format 1.
    static bool Valid(const HeightFieldDesc& desc) {
        return desc.samples && desc.nbRows >= 2 && desc.nbColumns >= 2 && desc.nbRows <= 0x4000 &&
               desc.nbColumns <= 0x4000 && desc.sampleStride >= 4 && desc.format == 1;
    }
    // The description has been checked.
    explicit StoredHeightField(const HeightFieldDesc& desc) : rows_(desc.nbRows), columns_(desc.nbColumns) {
        const auto* bytes = static_cast<const uint8_t*>(desc.samples);
        samples_.resize(size_t(rows_) * columns_);
        for (size_t i = 0; i < samples_.size(); ++i)
            std::memcpy(&samples_[i], bytes + i * desc.sampleStride, 4);
    }
    uint32_t getNbRows() const override { return rows_; }
    uint32_t getNbColumns() const override { return columns_; }
    uint32_t getReferenceCount() const override { return references; }
    HeightFieldSample getSample(uint32_t row, uint32_t column) const override {
        if (row >= rows_ || column >= columns_)
            return {};
        return UnpackHeightFieldSample(samples_[size_t(row) * columns_ + column]);
    }

private:
    uint32_t rows_, columns_;
    std::vector<uint32_t> samples_;
};

// Points read from a strided float x, y, z array (the stride checked by the caller).
inline std::vector<Vec3> ReadPoints(const void* points, uint32_t count, uint32_t stride) {
    std::vector<Vec3> out(count);
    const auto* bytes = static_cast<const uint8_t*>(points);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&out[i], bytes + size_t(i) * stride, sizeof(Vec3));
    return out;
}

// A convex mesh: the points its hull is made of, and how far the runtime's rounded surface reaches beyond them.
class StoredConvexMesh final : public ConvexMesh, public StoredUse {
public:
    // Points given, at least 3 and at most kMaxMeshVertices, strides of 12 bytes or more.
    static bool Valid(const ConvexMeshDesc& desc) {
        return desc.points && desc.numVertices >= 3 && desc.numVertices <= kMaxMeshVertices &&
               desc.pointStrideBytes >= sizeof(Vec3);
    }
    // The volume, its centre and the hull's triangles over the points, where the backend computed them (0, the origin
    // and none otherwise).
    StoredConvexMesh(std::vector<Vec3> points, float margin, float volume = 0.0f, Vec3 centre = {0, 0, 0},
                     std::vector<uint32_t> triangles = {})
        : points_(std::move(points)),
          triangles_(std::move(triangles)),
          margin_(margin),
          volume_(volume),
          centre_(centre) {}
    uint32_t getNbVertices() const override { return static_cast<uint32_t>(points_.size()); }
    Vec3 getVertex(uint32_t index) const override { return index < points_.size() ? points_[index] : Vec3{0, 0, 0}; }
    uint32_t getReferenceCount() const override { return references; }
    void saveToDesc(TriangleMeshDesc& desc) const override {
        desc = {};
        desc.numVertices = getNbVertices();
        desc.points = points_.data();
        desc.numTriangles = static_cast<uint32_t>(triangles_.size() / 3);
        desc.triangles = triangles_.empty() ? nullptr : triangles_.data();
    }
    const std::vector<Vec3>& Points() const { return points_; }
    float Margin() const { return margin_; }
    float Volume() const { return volume_; }
    Vec3 Centre() const { return centre_; }

private:
    std::vector<Vec3> points_;
    std::vector<uint32_t> triangles_;
    float margin_;
    float volume_;
    Vec3 centre_;
};

// A triangle mesh: its vertices and three vertex indices per triangle, every index checked against the vertices.
class StoredTriangleMesh final : public TriangleMesh, public StoredUse {
public:
    static bool Valid(const TriangleMeshDesc& desc) {
        if (!desc.points || !desc.triangles || desc.numVertices < 3 || desc.numVertices > kMaxMeshVertices ||
            desc.numTriangles < 1 || desc.numTriangles > kMaxMeshTriangles || desc.pointStrideBytes < sizeof(Vec3) ||
            desc.triangleStrideBytes < 3 * sizeof(uint32_t))
            return false;
        const auto* bytes = static_cast<const uint8_t*>(desc.triangles);
        for (uint32_t t = 0; t < desc.numTriangles; ++t) {
            uint32_t corners[3];
            std::memcpy(corners, bytes + size_t(t) * desc.triangleStrideBytes, sizeof(corners));
            if (corners[0] >= desc.numVertices || corners[1] >= desc.numVertices || corners[2] >= desc.numVertices)
                return false;
        }
        return true;
    }
    // The description has been checked.
    explicit StoredTriangleMesh(const TriangleMeshDesc& desc)
        : points_(ReadPoints(desc.points, desc.numVertices, desc.pointStrideBytes)) {
        const auto* bytes = static_cast<const uint8_t*>(desc.triangles);
        indices_.resize(size_t(desc.numTriangles) * 3);
        for (uint32_t t = 0; t < desc.numTriangles; ++t)
            std::memcpy(&indices_[size_t(t) * 3], bytes + size_t(t) * desc.triangleStrideBytes, 3 * sizeof(uint32_t));
    }
    uint32_t getNbVertices() const override { return static_cast<uint32_t>(points_.size()); }
    uint32_t getNbTriangles() const override { return static_cast<uint32_t>(indices_.size() / 3); }
    uint32_t getReferenceCount() const override { return references; }
    void saveToDesc(TriangleMeshDesc& desc) const override {
        desc = {};
        desc.numVertices = getNbVertices();
        desc.numTriangles = getNbTriangles();
        desc.points = points_.data();
        desc.triangles = indices_.data();
    }
    const std::vector<Vec3>& Points() const { return points_; }
    const std::vector<uint32_t>& Indices() const { return indices_; }

private:
    std::vector<Vec3> points_;
    std::vector<uint32_t> indices_;
};

// A cloth or soft body mesh: finite points and `Corners` vertex indices per element (triangle or tetrahedron), every
// index checked against the points; referenced by the cloths or soft bodies made over it.
template <typename Base, uint32_t Corners>
class StoredElementMesh final : public Base, public StoredUse {
public:
    // Points and elements given (within the mesh limits), strides wide enough, every index and point valid.
    static bool Valid(uint32_t numPoints, uint32_t pointStride, const void* points, uint32_t numElements,
                      uint32_t elementStride, const void* elements) {
        if (!points || !elements || numPoints < Corners || numPoints > kMaxMeshVertices || numElements < 1 ||
            numElements > kMaxMeshTriangles || pointStride < sizeof(Vec3) || elementStride < Corners * 4)
            return false;
        const auto* bytes = static_cast<const uint8_t*>(elements);
        for (uint32_t e = 0; e < numElements; ++e) {
            uint32_t corners[Corners];
            std::memcpy(corners, bytes + size_t(e) * elementStride, sizeof(corners));
            for (uint32_t c : corners)
                if (c >= numPoints)
                    return false;
        }
        const auto* pointBytes = static_cast<const uint8_t*>(points);
        for (uint32_t i = 0; i < numPoints; ++i) {
            float p[3];
            std::memcpy(p, pointBytes + size_t(i) * pointStride, sizeof(p));
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                return false;
        }
        return true;
    }
    // The description has been checked.
    StoredElementMesh(uint32_t numPoints, uint32_t pointStride, const void* points, uint32_t numElements,
                      uint32_t elementStride, const void* elements)
        : points_(ReadPoints(points, numPoints, pointStride)) {
        const auto* bytes = static_cast<const uint8_t*>(elements);
        indices_.resize(size_t(numElements) * Corners);
        for (uint32_t e = 0; e < numElements; ++e)
            std::memcpy(&indices_[size_t(e) * Corners], bytes + size_t(e) * elementStride, Corners * 4);
    }
    uint32_t getNbVertices() const override { return static_cast<uint32_t>(points_.size()); }
    uint32_t getReferenceCount() const override { return references; }
    uint32_t ElementCount() const { return static_cast<uint32_t>(indices_.size() / Corners); }
    const std::vector<Vec3>& Points() const { return points_; }
    const std::vector<uint32_t>& Indices() const { return indices_; }

private:
    std::vector<Vec3> points_;
    std::vector<uint32_t> indices_;
};
class StoredClothMeshBase : public ClothMesh {
public:
    uint32_t getNbTriangles() const override;
};
class StoredSoftBodyMeshBase : public SoftBodyMesh {
public:
    uint32_t getNbTetrahedra() const override;
};
using StoredClothMesh = StoredElementMesh<StoredClothMeshBase, 3>;
using StoredSoftBodyMesh = StoredElementMesh<StoredSoftBodyMeshBase, 4>;
inline uint32_t StoredClothMeshBase::getNbTriangles() const {
    return static_cast<const StoredClothMesh*>(this)->ElementCount();
}
inline uint32_t StoredSoftBodyMeshBase::getNbTetrahedra() const {
    return static_cast<const StoredSoftBodyMesh*>(this)->ElementCount();
}
inline bool ValidClothMesh(const ClothMeshDesc& d) {
    return StoredClothMesh::Valid(d.numVertices, d.pointStrideBytes, d.points, d.numTriangles, d.triangleStrideBytes,
                                  d.triangles);
}
inline bool ValidSoftBodyMesh(const SoftBodyMeshDesc& d) {
    return StoredSoftBodyMesh::Valid(d.numVertices, d.vertexStrideBytes, d.vertices, d.numTetrahedra,
                                     d.tetrahedronStrideBytes, d.tetrahedra);
}

// What a shape keeps of its description for saveToDesc: everything but the name and the user value, which the shape
// does not own.
inline ShapeDesc KeptShapeDesc(const ShapeDesc& desc) {
    ShapeDesc kept = desc;
    kept.name = nullptr;
    kept.userData = nullptr;
    return kept;
}
// The kept description with the values that can change since: group, flags and material.
inline void SaveShapeDesc(const ShapeDesc& kept, uint16_t group, uint32_t flags, uint16_t material, ShapeDesc& out) {
    out = kept;
    out.group = group;
    out.flags = flags;
    out.materialIndex = material;
}

// The heightfields or meshes of one SDK.
template <typename Stored, typename Base>
class StoredObjects {
public:
    template <typename... Args>
    Base* Add(Args&&... args) {
        objects_.push_back(std::make_unique<Stored>(std::forward<Args>(args)...));
        return objects_.back().get();
    }
    // Whether the object is this store's (compared, never read).
    bool Has(const Base& object) const { return Find(object) != objects_.end(); }
    // False while a shape uses it or when it is not this store's (the object is found before it is read).
    bool Remove(Base& object) {
        auto it = Find(object);
        if (it == objects_.end() || (*it)->references != 0)
            return false;
        objects_.erase(it);
        return true;
    }
    uint32_t Count() const { return static_cast<uint32_t>(objects_.size()); }

private:
    auto Find(const Base& object) const {
        return std::find_if(objects_.begin(), objects_.end(), [&](const auto& o) { return o.get() == &object; });
    }
    std::vector<std::unique_ptr<Stored>> objects_;
};
using HeightFieldStore = StoredObjects<StoredHeightField, HeightField>;
using ConvexMeshStore = StoredObjects<StoredConvexMesh, ConvexMesh>;
using TriangleMeshStore = StoredObjects<StoredTriangleMesh, TriangleMesh>;
using ClothMeshStore = StoredObjects<StoredClothMesh, ClothMesh>;
using SoftBodyMeshStore = StoredObjects<StoredSoftBodyMesh, SoftBodyMesh>;

// The count of the heightfield or mesh a shape description is made over (null for the other kinds or none given).
inline uint32_t* SharedUseOf(const ShapeDesc& desc) {
    StoredUse* use = nullptr;
    if (desc.type == kShapeHeightfield && desc.heightField)
        use = static_cast<StoredHeightField*>(desc.heightField);
    else if (desc.type == kShapeConvex && desc.convexMesh)
        use = static_cast<StoredConvexMesh*>(desc.convexMesh);
    else if (desc.type == kShapeMesh && desc.triangleMesh)
        use = static_cast<StoredTriangleMesh*>(desc.triangleMesh);
    return use ? &use->references : nullptr;
}

class StoredMaterial : public Material {
public:
    StoredMaterial(uint16_t index, const MaterialDesc& desc) : index_(index), desc_(desc) {}
    uint16_t getMaterialIndex() const override { return index_; }
    void loadFromDesc(const MaterialDesc& desc) override { desc_ = desc; }
    void saveToDesc(MaterialDesc& desc) const override { desc = desc_; }
    const MaterialDesc& Desc() const { return desc_; }

private:
    uint16_t index_;
    MaterialDesc desc_;
};

}  // namespace nx
