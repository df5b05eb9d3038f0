// Handle tables, the object pool and the collidable base.
#include <gtest/gtest.h>

#include "physics/engine/handles.h"
#include "physics/engine/object_pool.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/tests/test_objects.h"

namespace {

// The serial after s (1..32767, wrapping to 1).
uint32_t SerialAfter(uint32_t s) {
    return s >= kHandleMaxSerial ? 1 : s + 1;
}

// Each test gets tables of its own type. A table's serial counter lives as long as the process (a repeated run
// goes on from where the last one stopped): the tests read serials relative to the first one they are given.
template <int Tag>
struct Item {
    explicit Item(int* deaths = nullptr) : deaths(deaths) {}
    ~Item() {
        if (deaths)
            ++*deaths;
    }
    int* deaths;
};

TEST(HandleTable, IssuesReusesAndRetiresHandles) {
    using Table = PhysicsHandleMgr<Item<1>>;
    Item<1> a, b, c;
    const uint32_t ha = Table::Add(&a);
    const uint32_t first = HandleSerial(ha);
    EXPECT_EQ(ha, first << 17);  // index 0
    EXPECT_GE(first, 1u);
    const uint32_t hb = Table::Add(&b);
    EXPECT_EQ(hb, SerialAfter(first) << 17 | 1u);
    EXPECT_EQ(Table::Get(ha), &a);
    EXPECT_EQ(Table::Add(nullptr), 0u);
    EXPECT_FALSE(Table::IsValid(0));

    Table::Release(ha);
    EXPECT_FALSE(Table::IsValid(ha));
    EXPECT_EQ(Table::Get(ha), nullptr);
    // The freed index comes back with the next serial.
    const uint32_t hc = Table::Add(&c);
    EXPECT_EQ(HandleIndex(hc), 0u);
    EXPECT_EQ(HandleSerial(hc), SerialAfter(SerialAfter(first)));
    EXPECT_EQ(Table::Get(hc), &c);
    EXPECT_EQ(Table::Get(ha), nullptr);

    Table::Clear();
    EXPECT_EQ(Table::Get(hb), nullptr);
    EXPECT_EQ(Table::Get(hc), nullptr);
    EXPECT_EQ(Table::LiveCount(), 0u);
}

TEST(HandleTable, SerialWrapsFrom32767To1) {
    using Table = PhysicsHandleMgr<Item<2>>;
    // Up to the serial before the last, from wherever the counter stands (1 in a fresh process).
    uint32_t serial = 0;
    for (uint32_t i = 0; i <= kHandleMaxSerial && serial != kHandleMaxSerial - 1; ++i)
        serial = HandleSerial(Table::MakeHandle(0));
    ASSERT_EQ(serial, kHandleMaxSerial - 1);
    EXPECT_EQ(HandleSerial(Table::MakeHandle(5)), 32767u);
    const uint32_t next = Table::MakeHandle(5);
    EXPECT_EQ(HandleSerial(next), 1u);
    EXPECT_EQ(HandleIndex(next), 5u);
}

TEST(HandleTable, DestroyRunsTheDestructorOnce) {
    using Table = PhysicsHandleMgr<Item<3>>;
    int deaths = 0;
    const uint32_t h = Table::Add(new Item<3>(&deaths));
    Table::Destroy(h);
    EXPECT_EQ(deaths, 1);
    Table::Destroy(h);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(Table::Get(h), nullptr);
}

TEST(HandleTable, RefusesTheSlotPastTheIndexRange) {
    using Table = PhysicsHandleMgr<Item<4>>;
    Item<4> item;
    const uint32_t first = Table::Add(&item);
    for (uint32_t i = 1; i < kHandleTableSlots; ++i)
        ASSERT_NE(Table::Add(&item), 0u) << i;
    EXPECT_EQ(Table::Add(&item), 0u);
    // A released slot is reused even when the table is full.
    Table::Release(first);
    const uint32_t again = Table::Add(&item);
    EXPECT_EQ(HandleIndex(again), 0u);
    EXPECT_EQ(Table::Add(&item), 0u);
    Table::Clear();
}

// ---- Pool --------------------------------------------------------------------------------------------------------

struct Shape132 : ObjectPoolHeapAllocator<Shape132, 1> {
    explicit Shape132(int* deaths) : deaths(deaths) {}
    ~Shape132() { ++*deaths; }
    int* deaths;
    char payload[132 - sizeof(int*)];
};

struct Wide : ObjectPoolHeapAllocator<Wide, 4> {
    alignas(16) char bytes[40];
};

TEST(ObjectPool, ChunksDoubleAndFreedSlotsComeBackFirst) {
    static_assert(sizeof(Shape132) == 136 || sizeof(Shape132) == 132);
    using Pool = ObjectPoolHeapAllocator<Shape132, 1>;
    EXPECT_FALSE(Pool::Purge());
    const size_t perChunk = 65535 / sizeof(Shape132);
    EXPECT_EQ(Pool::Stats().initialChunkCount, perChunk);
    int deaths = 0;
    std::vector<Shape132*> shapes;
    for (size_t i = 0; i < perChunk; ++i)
        shapes.push_back(new Shape132(&deaths));
    EXPECT_EQ(Pool::Stats().newestChunkBytes, perChunk * sizeof(Shape132) + sizeof(void*) + sizeof(size_t));
    EXPECT_EQ(Pool::Stats().nextChunkCount, 2 * perChunk);
    // Consecutive objects of one chunk are one stride apart.
    EXPECT_EQ(reinterpret_cast<char*>(shapes[1]) - reinterpret_cast<char*>(shapes[0]),
              static_cast<ptrdiff_t>(sizeof(Shape132)));
    Shape132* extra = new Shape132(&deaths);
    EXPECT_EQ(Pool::Stats().newestChunkBytes, 2 * perChunk * sizeof(Shape132) + sizeof(void*) + sizeof(size_t));
    Shape132* freed = shapes[7];
    delete freed;
    EXPECT_EQ(new Shape132(&deaths), freed);
    // The exit path destroys exactly the live objects.
    deaths = 0;
    delete shapes[3];
    delete extra;
    Pool::DestroyPhysicsObjectPool();
    EXPECT_EQ(deaths, static_cast<int>(perChunk) - 1 + 2);
    EXPECT_EQ(Pool::Stats().newestChunk, nullptr);
    EXPECT_EQ(Pool::Stats().nextChunkCount, perChunk);
}

// The 132-byte class of the runtime's shapes: 496 in the first chunk, then 992.
TEST(ObjectPool, A132ByteClassGets496Then992) {
    struct Packed : ObjectPoolHeapAllocator<Packed, 1> {
        char bytes[132];
    };
    using Pool = ObjectPoolHeapAllocator<Packed, 1>;
    static_assert(sizeof(Packed) == 132);
    EXPECT_EQ(Pool::Stride(), 132u);
    EXPECT_EQ(Pool::Stats().initialChunkCount, 496u);
    Packed* first = new Packed;
    EXPECT_EQ(Pool::Stats().newestChunkBytes, 496u * 132 + sizeof(void*) + sizeof(size_t));
    EXPECT_EQ(Pool::Stats().nextChunkCount, 992u);
    delete first;
    EXPECT_TRUE(Pool::Purge());
}

TEST(ObjectPool, StrideKeepsTheClassAlignment) {
    using Pool = ObjectPoolHeapAllocator<Wide, 4>;
    EXPECT_EQ(Pool::Stride() % alignof(Wide), 0u);
    Wide* a = new Wide;
    Wide* b = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(Wide), 0u);
    delete a;
    delete b;
    Pool::Purge();
}

// ---- Collidable base ---------------------------------------------------------------------------------------------

TEST(Collidable, DefaultsGroupsAndHandle) {
    uint32_t handle;
    {
        TestCollidable c(7);
        EXPECT_EQ(c.GetName(), "(unknown)");
        EXPECT_EQ(c.GetCollisionGroup(), 7);
        EXPECT_EQ(c.GetScene(), nullptr);
        EXPECT_EQ(c.GetActor(0), nullptr);
        EXPECT_EQ(c.GetSceneObject(), nullptr);
        EXPECT_EQ(c.GetActorCount(), 0u);
        EXPECT_FALSE(c.IsInScene());
        EXPECT_EQ(c.GetRoot(), &c);
        EXPECT_EQ(c.GetDoorValue(), 0);
        c.SetCollisionGroup(3);
        EXPECT_EQ(c.GetCollisionGroup(), 3);
        c.RestoreCollisionGroup();
        EXPECT_EQ(c.GetCollisionGroup(), 7);
        // A scene object's address fits the door value.
        c.SetDoorValue(reinterpret_cast<intptr_t>(&c));
        EXPECT_EQ(c.GetDoorValue(), reinterpret_cast<intptr_t>(&c));
        handle = c.GetHandle();
        EXPECT_EQ(PhysicsHandleMgr<IPhysicsCollidable>::Get(handle), &c);
    }
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsCollidable>::Get(handle), nullptr);
}

}  // namespace
