// Private heaps: blocks allocated from one heap are all released when the heap is destroyed.
#pragma once

#include <cstddef>

namespace os {

struct Heap;

// Creates an empty heap; the initial size is a hint. Null when out of memory.
Heap* HeapCreate(size_t initialSize);
// Frees every block still allocated on the heap, then the heap. Null is ignored.
void HeapDestroy(Heap* heap);
// A block of size bytes (not zeroed), or null. Thread-safe per heap.
void* HeapAlloc(Heap* heap, size_t size);
// Returns a block to its heap; null is ignored. The block must come from this heap.
void HeapFree(Heap* heap, void* block);
// Blocks currently allocated on the heap.
size_t HeapBlockCount(const Heap* heap);

}  // namespace os
