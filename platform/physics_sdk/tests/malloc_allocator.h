// The runtime's allocator for tests that do not count its calls: the C heap.
#pragma once

#include <cstdlib>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx {

class MallocAllocator final : public UserAllocator {
public:
    using UserAllocator::malloc;
    using UserAllocator::mallocDEBUG;
    void* mallocDEBUG(size_t size, const char*, int) override { return std::malloc(size); }
    void* malloc(size_t size) override { return std::malloc(size); }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
};

}  // namespace nx
