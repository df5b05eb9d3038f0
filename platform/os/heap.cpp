// Private heaps over the C heap: each block carries a link header so the heap can free them all at once.
#include "platform/os/heap.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace os {
namespace {

// Kept at 16 bytes so that blocks stay aligned like malloc's.
struct alignas(16) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
};

}  // namespace

struct Heap {
    std::mutex mutex;
    BlockHeader* head = nullptr;
    size_t count = 0;
};

Heap* HeapCreate(size_t /*initialSize*/) {
    return new (std::nothrow) Heap;
}

void HeapDestroy(Heap* heap) {
    if (!heap)
        return;
    BlockHeader* b = heap->head;
    while (b) {
        BlockHeader* next = b->next;
        std::free(b);
        b = next;
    }
    delete heap;
}

void* HeapAlloc(Heap* heap, size_t size) {
    if (!heap)
        return nullptr;
    auto* b = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!b)
        return nullptr;
    std::lock_guard<std::mutex> guard(heap->mutex);
    b->prev = nullptr;
    b->next = heap->head;
    if (heap->head)
        heap->head->prev = b;
    heap->head = b;
    ++heap->count;
    return b + 1;
}

void HeapFree(Heap* heap, void* block) {
    if (!heap || !block)
        return;
    BlockHeader* b = static_cast<BlockHeader*>(block) - 1;
    std::lock_guard<std::mutex> guard(heap->mutex);
    if (b->prev) {
        b->prev->next = b->next;
    } else {
        heap->head = b->next;
    }
    if (b->next)
        b->next->prev = b->prev;
    --heap->count;
    std::free(b);
}

size_t HeapBlockCount(const Heap* heap) {
    return heap ? heap->count : 0;
}

}  // namespace os
