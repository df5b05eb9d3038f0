// Runtime objects that only keep what they were given, shared by the backends: a heightfield's packed samples with
// the count of shapes using it, and a material's values with its index.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx {

class StoredHeightField final : public HeightField {
public:
    // The description has been checked: samples, at least 2 x 2, a stride of 4 or more.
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
    uint32_t references = 0;  // shapes made over it

private:
    uint32_t rows_, columns_;
    std::vector<uint32_t> samples_;
};

// The heightfields of one SDK.
class HeightFieldStore {
public:
    // What a runtime can build: samples, at least 2 x 2 (at most 16384 a side), 4-byte strides, format 1.
    static bool Valid(const HeightFieldDesc& desc) {
        return desc.samples && desc.nbRows >= 2 && desc.nbColumns >= 2 && desc.nbRows <= 0x4000 &&
               desc.nbColumns <= 0x4000 && desc.sampleStride >= 4 && desc.format == 1;
    }
    // The description must be valid.
    HeightField* Add(const HeightFieldDesc& desc) {
        fields_.push_back(std::make_unique<StoredHeightField>(desc));
        return fields_.back().get();
    }
    // False while a shape uses it or when it is not this store's.
    bool Remove(HeightField& field) {
        if (field.getReferenceCount() != 0)
            return false;
        auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& h) { return h.get() == &field; });
        if (it == fields_.end())
            return false;
        fields_.erase(it);
        return true;
    }
    uint32_t Count() const { return static_cast<uint32_t>(fields_.size()); }

private:
    std::vector<std::unique_ptr<StoredHeightField>> fields_;
};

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
