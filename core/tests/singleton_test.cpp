// Tests of the singleton list: registration, teardown order and the per-class instance pointer.
#include "core/singleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;

// Named singletons that record their construction and destruction.
template <char Name>
class Recorded : public velmora::Singleton<Recorded<Name>> {
public:
    Recorded() { g_events.push_back(std::string(1, Name) + "()"); }
    ~Recorded() override { g_events.push_back(std::string("~") + Name); }
};
using A = Recorded<'A'>;
using B = Recorded<'B'>;
using C = Recorded<'C'>;
using E = Recorded<'E'>;

// Its destructor asks for another singleton, as a manager that logs on its way out would.
class NeedsEOnExit : public velmora::Singleton<NeedsEOnExit> {
public:
    ~NeedsEOnExit() override {
        g_events.push_back("~D");
        E::Instance();
    }
};

// An interface whose implementation is chosen by its own CreateInstance.
class IService : public velmora::Singleton<IService> {
public:
    static IService* CreateInstance();
    virtual int Value() const = 0;
};
class ServiceImpl : public IService {
public:
    int Value() const override { return 7; }
};
IService* IService::CreateInstance() {
    return new ServiceImpl;
}

// The older members of the list, newest first, up to (not including) stop.
std::vector<velmora::ISingletonBase*> ListUntil(velmora::ISingletonBase* stop) {
    std::vector<velmora::ISingletonBase*> members;
    for (velmora::ISingletonBase* s = velmora::ISingletonBase::Head(); s && s != stop; s = s->Next()) {
        members.push_back(s);
    }
    return members;
}

// Singletons other tests of this binary left behind (the clock, for one) are deleted too by the teardown
// loop; they are all re-created on their next use, so nothing dangles.
class SingletonListTest : public ::testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
    void TearDown() override { DeleteAllSingletons(); }
};

TEST_F(SingletonListTest, NewestFirstAndMiddleDeletionKeepsTheRestLinked) {
    velmora::ISingletonBase* older = velmora::ISingletonBase::Head();
    A* a = A::Instance();
    B* b = B::Instance();
    C* c = C::Instance();
    EXPECT_EQ(ListUntil(older), (std::vector<velmora::ISingletonBase*>{c, b, a}));

    delete b;
    EXPECT_EQ(ListUntil(older), (std::vector<velmora::ISingletonBase*>{c, a}));

    g_events.clear();
    DeleteAllSingletons();
    EXPECT_EQ(g_events, (std::vector<std::string>{"~C", "~A"}));
    EXPECT_EQ(velmora::ISingletonBase::Head(), nullptr);
}

TEST_F(SingletonListTest, DeletingClearsTheInstanceAndTheNextUseBuildsAFreshHead) {
    A* first = A::Instance();
    EXPECT_EQ(A::Instance(), first);
    delete first;

    g_events.clear();
    A* second = A::Instance();
    EXPECT_EQ(g_events, (std::vector<std::string>{"A()"}));
    EXPECT_EQ(velmora::ISingletonBase::Head(), second);
}

TEST_F(SingletonListTest, SingletonCreatedByADestructorDuringTeardownIsDeletedNext) {
    NeedsEOnExit::Instance();
    DeleteAllSingletons();
    EXPECT_EQ(g_events, (std::vector<std::string>{"~D", "E()", "~E"}));
    EXPECT_EQ(velmora::ISingletonBase::Head(), nullptr);
}

TEST_F(SingletonListTest, SecondObjectOfAClassNeitherReplacesNorClearsTheFirst) {
    A* first = A::Instance();
    A* second = new A;
    EXPECT_EQ(velmora::ISingletonBase::Head(), second);
    EXPECT_EQ(A::Instance(), first);

    delete second;
    g_events.clear();
    EXPECT_EQ(A::Instance(), first);
    EXPECT_TRUE(g_events.empty()) << "no new instance may be built while the first one lives";
}

TEST_F(SingletonListTest, CreationGoesThroughTheClassesOwnCreateInstance) {
    IService* service = IService::Instance();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->Value(), 7);
    EXPECT_EQ(IService::Instance(), service);
    EXPECT_EQ(velmora::ISingletonBase::Head(), service);
}

}  // namespace
