// Tests of V3DLIST (named and int-keyed), the wildcard match and the directory scan.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/temp_dir.h"
#include "tools/test_rows.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Every named-list behaviour runs twice: on the list system's pools and heap, and on the allocation hooks alone,
// since the two keep names and nodes in different storage.
class ListTest : public ::testing::Test, public testrows::WithRow<bool> {
protected:
    // The row decides the storage: true starts the list system first, so the header made next
    // comes from its pools; false leaves the system off and the allocation hooks serve every
    // request. The start has to come before V3D_ListCreate, or the pools row would test a header
    // made by the hooks.
    void SetUp() override {
        if (GetParam())
            V3D_ListSystemInit();
        list_ = V3D_ListCreate();
        ASSERT_NE(list_, nullptr);
    }
    // The list goes first, while the pools that may hold its nodes still exist. The shutdown runs
    // for both rows, so it is also called here on a system that was never started.
    void TearDown() override {
        V3D_ListDestroy(list_);
        V3D_ListSystemShutdown();
    }

    // The names from head to tail, walking the links ("-" for an unnamed entry).
    static std::vector<std::string> Names(const V3DLIST* list) {
        std::vector<std::string> names;
        for (const V3DLISTNODE* n = list->head; n; n = n->next)
            names.push_back(n->name ? n->name : "-");
        return names;
    }
    // The links and buckets agree with the count, and every node sits in its hash's bucket.
    static void ExpectConsistent(const V3DLIST* list) {
        // The first pass follows next and checks three things at each node: prev names the node
        // visited before (null for the head), the node is in the bucket that its hash selects, and
        // the walk ends on the tail.
        int forward = 0;
        const V3DLISTNODE* last = nullptr;
        for (const V3DLISTNODE* n = list->head; n; n = n->next, ++forward) {
            EXPECT_EQ(n->prev, last);
            last = n;
            int inBucket = 0;
            // The low six bits of the hash pick one of the 64 buckets: "a" hashes to 97, and 97 &
            // 63 is 33. A node filed under another bucket leaves inBucket at 0.
            for (const V3DLISTNODE* b = list->buckets[n->hash & 63]; b; b = b->bucketNext)
                inBucket += b == n;
            EXPECT_EQ(inBucket, 1);
        }
        EXPECT_EQ(last, list->tail);
        EXPECT_EQ(forward, list->count);
        // The second pass counts from the buckets instead of the links. It catches the opposite
        // error: a node taken out of the links but left in a bucket passes the first loop and
        // makes this total larger than count.
        int hashed = 0;
        for (const V3DLISTNODE* bucket : list->buckets) {
            for (const V3DLISTNODE* b = bucket; b; b = b->bucketNext)
                ++hashed;
        }
        EXPECT_EQ(hashed, list->count);
    }
    // Entry i is named "e" plus i and carries the value i, so name, value and starting position
    // can all be checked against one number. The cursor ends on the last entry added.
    void Fill(int n) {
        for (int i = 0; i < n; ++i)
            V3D_ListAddTail(list_, ("e" + std::to_string(i)).c_str(), i, nullptr);
    }

    V3DLIST* list_ = nullptr;
};

// The row value reaches SetUp through GetParam(): true is the pools run and false the hooks run.
// Each test body sits in the Run() of its own ListTest subclass, which the TEST below it hands to
// ForEachRow with these rows.
const bool kListTestRows[] = {true, false};

const auto kListTestName = [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Pools" : "Hooks"; };

TEST(ListHashTest, MatchesTheStringHashOfJava) {
    // java.lang.String.hashCode uses the same h = 31 * h + c over the characters.
    EXPECT_EQ(V3D_HashString(""), 0u);
    EXPECT_EQ(V3D_HashString("a"), 97u);
    // Traced: 97 * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354.
    EXPECT_EQ(V3D_HashString("abc"), 96354u);
    EXPECT_EQ(V3D_HashString("hello"), 99162322u);
    // Eleven characters overflow 32 bits, so this value holds only if the arithmetic wraps modulo
    // 2^32, as uint32_t does.
    EXPECT_EQ(V3D_HashString("hello world"), static_cast<uint32_t>(1794106052));
    // Read as a signed char, this byte would be -1 and the hash 4294967295.
    EXPECT_EQ(V3D_HashString("\xff"), 255u);  // bytes are unsigned
    EXPECT_EQ(V3D_HashStringSafe(nullptr), 0u);
    EXPECT_NE(V3D_HashString("A"), V3D_HashString("a"));
}

class ListTestAddsKeepOrderCursorAndLongestName : public ListTest {
public:
    void Run() {
        V3D_ListAddTail(list_, "bb", 2, nullptr);
        // An add leaves the cursor on the new entry with its index known: 0 for the first append,
        // 1 for the second, and 0 again for the add at the head below.
        EXPECT_EQ(list_->cursorIndex, 0);
        V3D_ListAddTail(list_, "ccc", 3, nullptr);
        EXPECT_EQ(list_->cursorIndex, 1);
        V3DLISTNODE* a = V3D_ListAddHead(list_, "a", 1, nullptr);
        EXPECT_EQ(list_->cursor, a);
        EXPECT_EQ(list_->cursorIndex, 0);
        EXPECT_EQ(list_->longestName, 3);
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"a", "bb", "ccc"}));
        V3D_ListRemoveName(list_, "ccc");
        EXPECT_EQ(list_->longestName, 3);  // never lowered
        ExpectConsistent(list_);
    }
};

TEST(ListTest, AddsKeepOrderCursorAndLongestName) {
    testrows::ForEachRow<ListTestAddsKeepOrderCursorAndLongestName>(kListTestRows, kListTestName);
}

class ListTestUnnamedEntriesShowThePlaceholderAndCloneUnnamed : public ListTest {
public:
    void Run() {
        int payload = 0;
        V3D_ListAddTail(list_, nullptr, 5, &payload);
        V3D_ListAddTail(list_, "x", 6, nullptr);
        EXPECT_EQ(list_->head->name, nullptr);
        // An unnamed entry has no name to hash and takes the next sequence number in its place.
        // The first one took 0, and the named "x" took none, so the counter stands at 1.
        EXPECT_EQ(list_->nextSequence, 1u);
        int32_t value = 0;
        void* data = nullptr;
        EXPECT_STREQ(V3D_ListGetAt(list_, 0, &value, &data), "_@@_");
        EXPECT_EQ(value, 5);
        EXPECT_EQ(data, &payload);
        list_->cursor = list_->head;
        list_->cursorIndex = 0;
        // The placeholder stands in for the missing name in the return value, because a null
        // return already means that the walk is over. A loop on NextEntry therefore doesn't stop
        // at an unnamed entry.
        EXPECT_STREQ(V3D_ListNextEntry(list_, nullptr, nullptr), "_@@_");
        // The previous call stepped the cursor on to "x". NextData still answers with the
        // placeholder, so its return tells only that there was an entry, not which one.
        EXPECT_STREQ(V3D_ListNextData(list_, nullptr), "_@@_");  // even for the named "x"
        list_->cursor = list_->head;
        EXPECT_STREQ(V3D_ListPrevEntry(list_, nullptr, nullptr), "_@@_");
        EXPECT_EQ(V3D_ListFind("_@@_", list_, nullptr, nullptr), 0);  // the placeholder is not a name

        V3DLIST* copy = V3D_ListClone(list_);
        ASSERT_NE(copy, nullptr);
        // The clone must carry over the null itself. Copying what NextEntry or GetAt returns would
        // turn the placeholder into a real name that Find could then hit.
        EXPECT_EQ(copy->head->name, nullptr);
        EXPECT_EQ(copy->head->value, 5);
        EXPECT_EQ(copy->head->data, &payload);
        EXPECT_STREQ(copy->tail->name, "x");
        ExpectConsistent(copy);
        // Both lists point at payload, which lives on the stack, so destroying a list must release
        // its nodes and leave the data pointers alone.
        V3D_ListDestroy(copy);
    }
};

TEST(ListTest, UnnamedEntriesShowThePlaceholderAndCloneUnnamed) {
    testrows::ForEachRow<ListTestUnnamedEntriesShowThePlaceholderAndCloneUnnamed>(kListTestRows, kListTestName);
}

class ListTestDuplicateNamesAreFoundNewestFirstAndIndexedBothWays : public ListTest {
public:
    void Run() {
        // The two entries share name and value, so the addresses of these two variables are what
        // tells them apart.
        int first = 1;
        int second = 2;
        V3D_ListAddTail(list_, "a", 0, &first);
        V3D_ListAddTail(list_, "a", 0, &second);
        void* data = nullptr;
        // Find goes through the hash buckets and gives the entry added last. It returns 1 or 0,
        // not a position.
        EXPECT_EQ(V3D_ListFind("a", list_, nullptr, &data), 1);
        EXPECT_EQ(data, &second);
        EXPECT_EQ(list_->cursor, list_->tail);
        // A hash lookup lands on a node without counting its way there, so the index is marked
        // unknown with -1 while the cursor itself is valid.
        EXPECT_EQ(list_->cursorIndex, -1);
        // The index functions scan the links instead: from the head the first "a" is at 0, from
        // the tail the first one met is at 1. Both count positions from the head. Since 0 is a
        // valid position, a miss is -1 here but 0 from Find.
        EXPECT_EQ(V3D_ListIndexOf(list_, "a", &data), 0);
        EXPECT_EQ(data, &first);
        EXPECT_EQ(V3D_ListIndexOfFromTail(list_, "a", nullptr, &data), 1);
        EXPECT_EQ(data, &second);
        EXPECT_EQ(V3D_ListIndexOf(list_, "b", nullptr), -1);
        EXPECT_EQ(V3D_ListFind("b", list_, nullptr, nullptr), 0);
        EXPECT_EQ(V3D_ListFind(nullptr, list_, nullptr, nullptr), 0);
    }
};

TEST(ListTest, DuplicateNamesAreFoundNewestFirstAndIndexedBothWays) {
    testrows::ForEachRow<ListTestDuplicateNamesAreFoundNewestFirstAndIndexedBothWays>(kListTestRows, kListTestName);
}

class ListTestNamesEitherSideOfTheShortLimitAreStoredAndFound : public ListTest {
public:
    void Run() {
        // The first two lengths sit on either side of the point where name storage changes: 31
        // characters and the terminator fill 32 bytes, 32 characters need 33. A longer name takes
        // an allocation of its own, which the out-of-memory test below makes fail.
        const std::string shortName(31, 's');
        const std::string longName(32, 'l');
        const std::string veryLong(300, 'v');
        for (const std::string* name : {&shortName, &longName, &veryLong}) {
            ASSERT_NE(V3D_ListAddTail(list_, name->c_str(), 0, nullptr), nullptr);
        }
        for (const std::string* name : {&shortName, &longName, &veryLong}) {
            EXPECT_EQ(V3D_ListFind(name->c_str(), list_, nullptr, nullptr), 1) << name->size();
        }
        EXPECT_EQ(list_->longestName, 300);
        // One removal on each side of the limit releases both kinds of name storage. The
        // 300-character name stays, so TearDown has a long one to release too.
        V3D_ListRemoveName(list_, longName.c_str());
        V3D_ListRemoveName(list_, shortName.c_str());
        EXPECT_EQ(Names(list_), (std::vector<std::string>{veryLong}));
        ExpectConsistent(list_);
    }
};

TEST(ListTest, NamesEitherSideOfTheShortLimitAreStoredAndFound) {
    testrows::ForEachRow<ListTestNamesEitherSideOfTheShortLimitAreStoredAndFound>(kListTestRows, kListTestName);
}

class ListTestFindHashTakesTheOnlyEntryWithThatHashWithoutComparing : public ListTest {
public:
    void Run() {
        V3D_ListAddTail(list_, "alpha", 1, nullptr);
        V3D_ListAddTail(list_, nullptr, 2, nullptr);  // sequence number 0 sits in bucket 0
        void* data = nullptr;
        EXPECT_EQ(V3D_ListFindHash(list_, V3D_HashString("alpha"), "alpha", &data), 1);
        // A single entry with this hash is accepted on the hash alone, so a hit doesn't prove that
        // the names are equal. A caller that needs certainty has to compare the name itself.
        EXPECT_EQ(V3D_ListFindHash(list_, V3D_HashString("alpha"), "not compared", nullptr), 1);
        EXPECT_EQ(V3D_ListFindHash(list_, 0, "", nullptr), 0);  // the unnamed entry never matches
        // "Aa" and "BB" share a hash: with two candidates the names decide.
        ASSERT_EQ(V3D_HashString("Aa"), V3D_HashString("BB"));
        // Both names hash to 2112: 65 * 31 + 97 and 66 * 31 + 66. As 2112 & 63 is 0, they also
        // share bucket 0 with the unnamed entry, so the lookups below have to pick their way
        // through three nodes in one chain.
        V3D_ListAddTail(list_, "Aa", 3, nullptr);
        V3D_ListAddTail(list_, "BB", 4, nullptr);
        int32_t value = 0;
        // "Aa" is the older of the two candidates. Taking the newest without comparing would
        // return the value 4.
        EXPECT_EQ(V3D_ListFind("Aa", list_, &value, nullptr), 1);
        EXPECT_EQ(value, 3);
        EXPECT_EQ(V3D_ListFindHash(list_, V3D_HashString("BB"), "BB", nullptr), 1);
        EXPECT_EQ(list_->cursor->value, 4);
        // With two candidates the name is compared, so a wrong name misses here, although "not
        // compared" was accepted above for a lone candidate.
        EXPECT_EQ(V3D_ListFindHash(list_, V3D_HashString("BB"), "Cc", nullptr), 0);
    }
};

TEST(ListTest, FindHashTakesTheOnlyEntryWithThatHashWithoutComparing) {
    testrows::ForEachRow<ListTestFindHashTakesTheOnlyEntryWithThatHashWithoutComparing>(kListTestRows, kListTestName);
}

class ListTestGetAtWalksFromTheNearestStartAndKeepsTheCursorInStep : public ListTest {
public:
    void Run() {
        Fill(10);
        // Each step compares with the entry's own name, whichever of head, tail or cursor the walk starts from.
        const int order[] = {5, 6, 4, 0, 9, 8, 1, 7, 2, 3, 3, 9, 0, 5, 2, 8};
        // The order makes each starting point the nearest one at some step: 6 after 5 is one step
        // from the cursor, 0 after 4 is the head itself, and 9 after 0 is the tail itself. The
        // repeated 3 needs no step at all.
        for (int index : order) {
            int32_t value = -1;
            EXPECT_EQ(V3D_ListGetAt(list_, index, &value, nullptr), "e" + std::to_string(index));
            EXPECT_EQ(value, index);
            EXPECT_EQ(list_->cursorIndex, index);
        }
        list_->cursorIndex = -1;  // unknown: the walk starts from head or tail
        // The std::string makes this a comparison of text. Two plain char pointers would be
        // compared by address.
        EXPECT_EQ(V3D_ListGetAt(list_, 7, nullptr, nullptr), std::string("e7"));
        // With ten entries the last valid index is 9, so the count itself is already out of range
        // and gives null, as a negative index does.
        EXPECT_EQ(V3D_ListGetAt(list_, 10, nullptr, nullptr), nullptr);
        EXPECT_EQ(V3D_ListGetAt(list_, -1, nullptr, nullptr), nullptr);
    }
};

TEST(ListTest, GetAtWalksFromTheNearestStartAndKeepsTheCursorInStep) {
    testrows::ForEachRow<ListTestGetAtWalksFromTheNearestStartAndKeepsTheCursorInStep>(kListTestRows, kListTestName);
}

class ListTestGetAtAfterNextReturnsTheEntryJustRead : public ListTest {
public:
    void Run() {
        Fill(5);
        list_->cursor = list_->head;
        list_->cursorIndex = 0;
        for (int i = 0; i < 5; ++i) {
            // Next reads entry i and moves the cursor to i + 1, so GetAt has to step back for the
            // same entry. In the last round Next leaves the cursor null with index -1, and
            // GetAt(4) has to find its way without it.
            EXPECT_EQ(V3D_ListNext(list_, nullptr), "e" + std::to_string(i));
            EXPECT_EQ(V3D_ListGetAt(list_, i, nullptr, nullptr), "e" + std::to_string(i));
            V3D_ListNext(list_, nullptr);  // GetAt put the cursor back on entry i
        }
    }
};

TEST(ListTest, GetAtAfterNextReturnsTheEntryJustRead) {
    testrows::ForEachRow<ListTestGetAtAfterNextReturnsTheEntryJustRead>(kListTestRows, kListTestName);
}

class ListTestForwardIterationEndsWithNullCursorAndRemoveCurrentTakesTheTail : public ListTest {
public:
    void Run() {
        Fill(3);
        list_->cursor = list_->head;
        list_->cursorIndex = 0;
        int seen = 0;
        // NextEntry reads the entry under the cursor and then steps on, so three reads leave the
        // cursor past the tail, where it is null. The fourth call returns null and ends the loop.
        while (V3D_ListNextEntry(list_, nullptr, nullptr))
            ++seen;
        EXPECT_EQ(seen, 3);
        EXPECT_EQ(list_->cursor, nullptr);
        EXPECT_EQ(list_->cursorIndex, -1);
        // RemoveCurrent is meant for use inside a forward walk: it takes out the node before the
        // cursor, which is the one just read. With a null cursor the entry just read was the tail,
        // so "e2" goes and the cursor moves to the head.
        V3D_ListRemoveCurrent(list_);
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"e0", "e1"}));
        EXPECT_EQ(list_->cursor, list_->head);
        EXPECT_EQ(list_->cursorIndex, 0);
        // With the cursor on the head, nothing precedes it: nothing is removed.
        V3D_ListRemoveCurrent(list_);
        EXPECT_EQ(list_->count, 2);
        // This reads "e0" and puts the cursor on "e1", so now there is a node before the cursor to
        // remove.
        V3D_ListNext(list_, nullptr);
        V3D_ListRemoveCurrent(list_);  // the entry just read
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"e1"}));
        ExpectConsistent(list_);
    }
};

TEST(ListTest, ForwardIterationEndsWithNullCursorAndRemoveCurrentTakesTheTail) {
    testrows::ForEachRow<ListTestForwardIterationEndsWithNullCursorAndRemoveCurrentTakesTheTail>(kListTestRows,
                                                                                                 kListTestName);
}

class ListTestInsertBeforeTheHeadMakesANewHead : public ListTest {
public:
    void Run() {
        Fill(2);
        // An insert before the head has no previous node to link from, so head itself must change.
        // The cursor moves to the new node, as with the other adds.
        V3DLISTNODE* added = V3D_ListInsertBefore(list_, list_->head, "first", 0, nullptr);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(list_->head, added);
        EXPECT_EQ(added->prev, nullptr);
        EXPECT_EQ(list_->cursor, list_->head);
        EXPECT_EQ(list_->cursorIndex, 0);
        // PrevEntry reads the entry under the cursor and then steps towards the head. After
        // "first" the cursor is null, which gives the null return of the next call.
        EXPECT_STREQ(V3D_ListPrevEntry(list_, nullptr, nullptr), "first");
        EXPECT_EQ(V3D_ListPrevEntry(list_, nullptr, nullptr), nullptr);  // backward iteration ends
        V3D_ListInsertBefore(list_, list_->tail, "mid", 0, nullptr);
        V3D_ListInsertBefore(list_, nullptr, "last", 0, nullptr);  // no node: appended
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"first", "e0", "mid", "e1", "last"}));
        ExpectConsistent(list_);
    }
};

TEST(ListTest, InsertBeforeTheHeadMakesANewHead) {
    testrows::ForEachRow<ListTestInsertBeforeTheHeadMakesANewHead>(kListTestRows, kListTestName);
}

class ListTestInsertAfterIndexAppendsPastTheEnd : public ListTest {
public:
    void Run() {
        Fill(3);
        // The new entry lands one place behind the given index, so after index 0 it sits at 1, and
        // the cursor goes there with it.
        V3D_ListInsertAfterIndex(list_, 0, "after0", 0, nullptr);
        EXPECT_EQ(list_->cursorIndex, 1);
        // The list has four entries now, so the index passed is 9. It is past the end and the
        // entry is appended at index 4.
        V3D_ListInsertAfterIndex(list_, list_->count + 5, "end", 0, nullptr);
        EXPECT_EQ(list_->cursorIndex, 4);
        // An index of -1 doesn't mean "before the head": nothing is inserted and null comes back.
        // V3D_ListAddHead or V3D_ListInsertBefore does that job.
        EXPECT_EQ(V3D_ListInsertAfterIndex(list_, -1, "never", 0, nullptr), nullptr);
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"e0", "after0", "e1", "e2", "end"}));
        ExpectConsistent(list_);
    }
};

TEST(ListTest, InsertAfterIndexAppendsPastTheEnd) {
    testrows::ForEachRow<ListTestInsertAfterIndexAppendsPastTheEnd>(kListTestRows, kListTestName);
}

class ListTestRemoveAtMovesTheCursorToTheFollower : public ListTest {
public:
    void Run() {
        Fill(4);
        V3D_ListRemoveAt(list_, -1);
        V3D_ListRemoveAt(list_, 4);
        EXPECT_EQ(list_->count, 4);
        // Removing "e1" moves "e2" up into index 1, so the cursor changes node while its index
        // stays the same. A loop that removes at an index must not advance after a removal.
        V3D_ListRemoveAt(list_, 1);
        EXPECT_STREQ(list_->cursor->name, "e2");
        EXPECT_EQ(list_->cursorIndex, 1);
        // The list is now e0, e2, e3, so index 2 is "e3". It has no follower, which leaves the
        // cursor null and its index unknown.
        V3D_ListRemoveAt(list_, 2);  // the last
        EXPECT_EQ(list_->cursor, nullptr);
        EXPECT_EQ(list_->cursorIndex, -1);
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"e0", "e2"}));
        ExpectConsistent(list_);
    }
};

TEST(ListTest, RemoveAtMovesTheCursorToTheFollower) {
    testrows::ForEachRow<ListTestRemoveAtMovesTheCursorToTheFollower>(kListTestRows, kListTestName);
}

class ListTestRemovalsByNameDataAndNode : public ListTest {
public:
    void Run() {
        int shared = 0;
        // This block comes from V3D_Malloc because the list will free it. shared lives on the
        // stack and may only be given to removals that leave the data alone.
        int* owned = static_cast<int*>(V3D_Malloc(sizeof(int)));
        V3D_ListAddTail(list_, "keep", 0, nullptr);
        V3D_ListAddTail(list_, "gone", 0, &shared);
        V3D_ListAddTail(list_, "owned", 0, owned);
        V3D_ListAddTail(list_, "gone", 0, nullptr);
        V3D_ListAddTail(list_, "other", 0, &shared);
        // Both entries of the name go in one call, the one carrying &shared included, and its data
        // isn't freed.
        V3D_ListRemoveName(list_, "gone");
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"keep", "owned", "other"}));
        EXPECT_EQ(list_->cursor, list_->head);
        V3D_ListRemoveNameFree(list_, "owned");  // the sanitizer sees owned freed once
        // This matches on the data pointer and not on the name. Only "other" still carries &shared
        // at this point.
        V3D_ListRemoveData(list_, &shared);
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"keep"}));
        V3D_ListRemoveNode(list_, list_->head);
        EXPECT_EQ(list_->count, 0);
        EXPECT_EQ(list_->head, nullptr);
        EXPECT_EQ(list_->cursorIndex, -1);
        ExpectConsistent(list_);
    }
};

TEST(ListTest, RemovalsByNameDataAndNode) {
    testrows::ForEachRow<ListTestRemovalsByNameDataAndNode>(kListTestRows, kListTestName);
}

class ListTestViewsReadButRefuseChanges : public ListTest {
public:
    void Run() {
        Fill(3);
        V3DLIST* view = V3D_ListCreateView(list_);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(V3D_ListIsView(view));
        EXPECT_FALSE(V3D_ListIsView(list_));
        // A view refuses an add with the same null that a failed allocation gives, so a caller
        // that must know the reason has to ask V3D_ListIsView.
        EXPECT_EQ(V3D_ListAddTail(view, "new", 0, nullptr), nullptr);
        EXPECT_EQ(V3D_ListAddSorted(view, "new", 0, nullptr), nullptr);
        V3D_ListRemoveName(view, "e1");
        V3D_ListRemoveNameFree(view, "e1");
        V3D_ListRemoveAt(view, 0);
        V3D_ListClear(view);
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"e0", "e1", "e2"}));
        // Its own cursor walks the shared nodes.
        EXPECT_EQ(V3D_ListGetAt(view, 2, nullptr, nullptr), std::string("e2"));
        EXPECT_EQ(V3D_ListFind("e1", view, nullptr, nullptr), 1);
        // Fill left the source's cursor at index 2. Had the view's Find moved that cursor instead
        // of the view's own, the index would read -1.
        EXPECT_EQ(list_->cursorIndex, 2);
        V3D_ListDestroy(view);
        V3D_ListDestroyFree(V3D_ListCreateView(list_));  // data stays with the source
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"e0", "e1", "e2"}));
        ExpectConsistent(list_);
    }
};

TEST(ListTest, ViewsReadButRefuseChanges) {
    testrows::ForEachRow<ListTestViewsReadButRefuseChanges>(kListTestRows, kListTestName);
}

class ListTestSortedAddsKeepAscendingOrder : public ListTest {
public:
    void Run() {
        // "c" comes twice on purpose: AddSorted keeps duplicates side by side, while AddUnique
        // below refuses a name that is already there and returns null without changing the count.
        for (const char* name : {"m", "c", "x", "c", "a", "z", "n"})
            V3D_ListAddSorted(list_, name, 0, nullptr);
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"a", "c", "c", "m", "n", "x", "z"}));
        EXPECT_EQ(V3D_ListAddUnique(list_, "m", nullptr), nullptr);
        EXPECT_EQ(list_->count, 7);
        ASSERT_NE(V3D_ListAddUnique(list_, "d", nullptr), nullptr);
        // "d" goes behind "a" and both entries named "c", which is index 3.
        EXPECT_EQ(list_->cursorIndex, 3);
        EXPECT_STREQ(V3D_ListGetAt(list_, 3, nullptr, nullptr), "d");
        // A missing name has no place in an order by name, so it is refused here, although AddTail
        // accepts one.
        EXPECT_EQ(V3D_ListAddSorted(list_, nullptr, 0, nullptr), nullptr);
        ExpectConsistent(list_);
    }
};

TEST(ListTest, SortedAddsKeepAscendingOrder) {
    testrows::ForEachRow<ListTestSortedAddsKeepAscendingOrder>(kListTestRows, kListTestName);
}

class ListTestSortedByValueKeepsArrivalOrderForEqualValues : public ListTest {
public:
    void Run() {
        const struct {
            const char* name;
            int32_t value;
        } adds[] = {{"five-first", 5}, {"three", 3}, {"five-second", 5}, {"four", 4}};
        // An equal value goes behind the ones already there: "five-second" lands after
        // "five-first", and the later "four" passes in front of both.
        for (const auto& add : adds)
            V3D_ListAddSortedByValue(list_, add.name, add.value, nullptr);
        EXPECT_EQ(Names(list_), (std::vector<std::string>{"three", "four", "five-first", "five-second"}));
        V3D_ListAddSortedByValue(list_, "two", 2, nullptr);
        V3D_ListAddSortedByValue(list_, "four-second", 4, nullptr);
        // The list before this add was two, three, four, five-first, five-second. "four-second"
        // goes behind "four" at index 3 and pushes the first value 5 to index 4, which FindValue
        // returns below.
        EXPECT_EQ(list_->cursorIndex, 3);
        EXPECT_EQ(V3D_ListFindValue(5, list_, nullptr), 4);
        EXPECT_EQ(V3D_ListFindValue(7, list_, nullptr), -1);
        ExpectConsistent(list_);
    }
};

TEST(ListTest, SortedByValueKeepsArrivalOrderForEqualValues) {
    testrows::ForEachRow<ListTestSortedByValueKeepsArrivalOrderForEqualValues>(kListTestRows, kListTestName);
}

class ListTestWrapStepsCycleAndSkipWithoutReading : public ListTest {
public:
    void Run() {
        Fill(3);
        // A null cursor makes the wrapping step start again at the head. On a list with entries
        // NextEntryWrap gives no null to stop on, so the caller has to count its steps, here seven
        // over three entries.
        list_->cursor = nullptr;
        std::vector<std::string> seen;
        for (int i = 0; i < 7; ++i)
            seen.push_back(V3D_ListNextEntryWrap(list_, nullptr, nullptr));
        EXPECT_EQ(seen, (std::vector<std::string>{"e0", "e1", "e2", "e0", "e1", "e2", "e0"}));
        list_->cursor = nullptr;
        // From a null cursor the backward step starts at the tail, reads "e2" and moves on to
        // "e1", hence the index 1 below. The first SkipBack then moves from "e1" to "e0".
        EXPECT_STREQ(V3D_ListPrevEntryWrap(list_, nullptr, nullptr), "e2");
        EXPECT_EQ(list_->cursorIndex, 1);
        V3D_ListSkipBack(list_);
        V3D_ListSkipBack(list_);  // past the head: null
        V3D_ListSkipBack(list_);  // restarts at the tail and steps back
        EXPECT_STREQ(list_->cursor->name, "e1");
        list_->cursor = list_->tail;
        list_->cursorIndex = 2;
        V3D_ListSkip(list_);
        EXPECT_EQ(list_->cursor, nullptr);
        // From null, Skip goes to the head and steps on in the same call, so it lands on "e1" and
        // passes over "e0". The reading form NextEntryWrap would have returned "e0" first.
        V3D_ListSkip(list_);
        EXPECT_STREQ(list_->cursor->name, "e1");
        V3DLIST* empty = V3D_ListCreate();
        // On an empty list there is nothing to wrap to, so the wrapping read does return null.
        EXPECT_EQ(V3D_ListNextEntryWrap(empty, nullptr, nullptr), nullptr);
        V3D_ListSkip(empty);
        V3D_ListDestroy(empty);
    }
};

TEST(ListTest, WrapStepsCycleAndSkipWithoutReading) {
    testrows::ForEachRow<ListTestWrapStepsCycleAndSkipWithoutReading>(kListTestRows, kListTestName);
}

class ListTestCloneCopiesEntriesAndLeavesTheSourceCursor : public ListTest {
public:
    void Run() {
        int data = 0;
        Fill(4);
        V3D_ListAddTail(list_, nullptr, 9, &data);
        // The cursor is parked in the middle on purpose: a clone that walked the source with the
        // source's own cursor would leave it somewhere other than "e2".
        V3D_ListGetAt(list_, 2, nullptr, nullptr);
        V3DLIST* copy = V3D_ListClone(list_);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Names(copy), Names(list_));
        EXPECT_EQ(copy->tail->data, &data);
        EXPECT_EQ(copy->tail->value, 9);
        // The text is equal but the storage differs, so destroying either list leaves the names of
        // the other intact. The data pointers, by contrast, are shared.
        EXPECT_NE(copy->head->name, list_->head->name);  // its own copies
        EXPECT_STREQ(list_->cursor->name, "e2");
        EXPECT_EQ(list_->cursorIndex, 2);
        ExpectConsistent(copy);
        V3D_ListDestroy(copy);
    }
};

TEST(ListTest, CloneCopiesEntriesAndLeavesTheSourceCursor) {
    testrows::ForEachRow<ListTestCloneCopiesEntriesAndLeavesTheSourceCursor>(kListTestRows, kListTestName);
}

class ListTestClearFreesDataAndEmptiesTheHeader : public ListTest {
public:
    void Run() {
        // The data blocks come from V3D_Malloc because ClearFree releases them. The third entry
        // has null data, which ClearFree must also accept.
        V3D_ListAddTail(list_, "a", 0, V3D_Malloc(16));
        V3D_ListAddTail(list_, nullptr, 0, V3D_Malloc(16));
        V3D_ListAddTail(list_, "c", 0, nullptr);
        V3D_ListClearFree(list_);
        EXPECT_EQ(list_->count, 0);
        EXPECT_EQ(list_->head, nullptr);
        EXPECT_EQ(list_->tail, nullptr);
        EXPECT_EQ(list_->cursorIndex, -1);
        // A bucket left set would point at a released node, and the next add or lookup would
        // follow it. The add below shows that the header stays usable after a clear.
        for (const V3DLISTNODE* bucket : list_->buckets)
            EXPECT_EQ(bucket, nullptr);
        V3D_ListAddTail(list_, "again", 0, nullptr);
        EXPECT_EQ(list_->count, 1);
        ExpectConsistent(list_);
    }
};

TEST(ListTest, ClearFreesDataAndEmptiesTheHeader) {
    testrows::ForEachRow<ListTestClearFreesDataAndEmptiesTheHeader>(kListTestRows, kListTestName);
}

// Long lists get a lookup index next to the 64 buckets; against a plain model of the list, a list grown to 10,000
// entries with duplicates and unnamed entries, thinned by removals during a walk and grown again, keeps its order
// both ways and answers every lookup as a short list does (the newest duplicate, the first and last index).
class ListTestLongListsKeepOrderAndLookupsAgainstAModel : public ListTest {
public:
    void Run() {
        struct Entry {
            std::string name;  // "" for an unnamed entry
            int32_t value;     // the order of adding: larger is newer
        };
        std::vector<Entry> model;
        // The fixed seed repeats the same sequence of operations on every run, so a failure can be
        // reproduced.
        std::mt19937 random(33);
        int32_t added = 0;
        // Numbers divisible by 17 stand for an unnamed entry: 34 gives the empty string, 35 gives
        // "models/obj_35.v3c". The empty string is the model's mark only; add passes null to the
        // list for it.
        auto nameOf = [](uint32_t k) {
            return k % 17 == 0 ? std::string() : "models/obj_" + std::to_string(k) + ".v3c";
        };
        // Applies each random operation to the list and to the model alike: about half append, a
        // quarter go to the head and a quarter after a random index. The counter added doubles as
        // the value, so it marks the age of an entry. A failed ASSERT inside a lambda leaves only
        // the lambda, not Run().
        auto add = [&](int n, uint32_t names) {
            for (int i = 0; i < n; ++i, ++added) {
                const std::string name = nameOf(random() % names);
                const char* text = name.empty() ? nullptr : name.c_str();
                switch (random() % 4) {
                    case 0:
                        ASSERT_NE(V3D_ListAddHead(list_, text, added, nullptr), nullptr);
                        model.insert(model.begin(), Entry{name, added});
                        break;
                    case 1: {
                        const int at = model.empty() ? 0 : int(random() % model.size());
                        ASSERT_NE(V3D_ListInsertAfterIndex(list_, at, text, added, nullptr), nullptr);
                        // The list inserts behind the index, which is position at + 1 in the
                        // vector. On an empty model at is 0 and the minimum brings the position
                        // back to 0, matching the append that the list makes.
                        model.insert(model.begin() + std::min<size_t>(size_t(at) + 1, model.size()),
                                     Entry{name, added});
                        break;
                    }
                    default:
                        ASSERT_NE(V3D_ListAddTail(list_, text, added, nullptr), nullptr);
                        model.push_back(Entry{name, added});
                }
            }
        };
        // A clone adds its entries in list order, so there the newest of a name is its last one.
        auto check = [&](uint32_t names, bool clone = false) {
            ASSERT_EQ(list_->count, int32_t(model.size()));
            size_t i = 0;
            for (const V3DLISTNODE* n = list_->head; n; n = n->next, ++i) {
                ASSERT_LT(i, model.size());
                EXPECT_EQ(n->value, model[i].value);
                EXPECT_EQ(n->name ? n->name : "", model[i].name);
            }
            i = model.size();
            // i starts one past the end and is lowered before each use, so the tail is compared
            // with the model's last entry and the walk runs backwards through both.
            for (const V3DLISTNODE* n = list_->tail; n; n = n->prev)
                ASSERT_EQ(n->value, model[--i].value);
            list_->cursor = list_->head;
            list_->cursorIndex = 0;
            for (const Entry& e : model) {
                int32_t value = -1;
                ASSERT_NE(V3D_ListNextEntry(list_, &value, nullptr), nullptr);
                EXPECT_EQ(value, e.value);
            }
            EXPECT_EQ(V3D_ListNextEntry(list_, nullptr, nullptr), nullptr);
            struct Expected {
                // Values and positions both start at 0, so -1 is free to mean that the name isn't
                // in the list.
                int32_t newest = -1, first = -1, last = -1;
            };
            std::map<std::string, Expected> expected;
            for (size_t j = 0; j < model.size(); ++j) {
                Expected& x = expected[model[j].name];
                // Values rise with every add, so the largest one belongs to the newest entry,
                // wherever it sits in the list. For a clone each later position overwrites the
                // former, which leaves the last one.
                x.newest = clone ? model[j].value : std::max(x.newest, model[j].value);
                x.last = int32_t(j);
                if (x.first < 0)
                    x.first = int32_t(j);
            }
            // The 50 numbers beyond the range were never handed out by add, so these names are
            // sure misses, next to those that the random draw left out or the walk removed.
            for (uint32_t k = 0; k < names + 50; ++k) {
                const std::string name = nameOf(k);
                if (name.empty())
                    continue;
                auto it = expected.find(name);
                const Expected x = it == expected.end() ? Expected{} : it->second;
                const int32_t newest = x.newest, first = x.first, last = x.last;
                int32_t value = -1;
                ASSERT_EQ(V3D_ListFind(name.c_str(), list_, &value, nullptr), newest >= 0 ? 1 : 0) << name;
                if (newest < 0) {
                    EXPECT_EQ(V3D_ListFindFirst(list_, name.c_str(), nullptr), 0) << name;
                }
                // Hit or miss, a hash lookup leaves the index unknown.
                EXPECT_EQ(list_->cursorIndex, -1);
                if (newest < 0)
                    continue;
                EXPECT_EQ(value, newest) << name;
                EXPECT_EQ(list_->cursor->value, newest);
                EXPECT_EQ(V3D_ListFindHash(list_, V3D_HashString(name.c_str()), name.c_str(), nullptr), 1);
                EXPECT_EQ(list_->cursor->value, newest);
                if (k % 97 == 0) {  // index scans walk the whole list; a sample is enough
                    EXPECT_EQ(V3D_ListIndexOf(list_, name.c_str(), nullptr), first) << name;
                    EXPECT_EQ(V3D_ListIndexOfFromTail(list_, name.c_str(), nullptr, nullptr), last) << name;
                    // FindFirst gives the entry nearest the head, which with duplicates can differ
                    // from the newest one that Find gives. The value under the cursor shows which
                    // of them was taken.
                    ASSERT_EQ(V3D_ListFindFirst(list_, name.c_str(), nullptr), 1) << name;
                    EXPECT_EQ(list_->cursor->value, model[size_t(first)].value) << name;
                }
            }
            ExpectConsistent(list_);
        };

        constexpr uint32_t kNames = 6000;  // 10,000 adds over 6,000 names: many duplicates
        add(10000, kNames);
        check(kNames);

        // A walk that removes as it goes: every third entry it meets, and every entry of the name of some others.
        auto removes = [](int step, bool named) { return step % 3 == 0 ? 1 : (named && step % 11 == 0 ? 2 : 0); };
        int step = 0;
        for (V3DLISTNODE* n = list_->head; n;) {
            // The follower is read before any removal, because n is released by it.
            V3DLISTNODE* next = n->next;
            // Steps count the entries met, not positions. Step 3 removes one node, step 11 removes
            // every entry of that name if it has one, and at step 33 the first rule wins.
            const int what = removes(++step, n->name != nullptr);
            if (what == 1) {
                V3D_ListRemoveNode(list_, n);
            } else if (what == 2) {
                // A copy is needed, since n->name goes away with the node while the removal is
                // still looking for further entries of that name.
                const std::string name = n->name;
                // RemoveName may also release the saved follower. Skipping the run of equal names
                // behind n leaves next on an entry that survives; equal names further on are
                // unlinked before the walk reaches them.
                while (next && next->name && name == next->name)
                    next = next->next;  // the removal takes these too
                V3D_ListRemoveName(list_, name.c_str());
            }
            n = next;
        }
        // The same walk over the model.
        std::vector<bool> gone(model.size(), false);
        step = 0;
        for (size_t i = 0; i < model.size(); ++i) {
            // Entries already removed by name are passed over without raising step, because the
            // walk over the list never met them either. Counting them would shift every later
            // choice.
            if (gone[i])
                continue;
            const int what = removes(++step, !model[i].name.empty());
            if (what == 1)
                gone[i] = true;
            for (size_t j = 0; what == 2 && j < model.size(); ++j)
                gone[j] = gone[j] || model[j].name == model[i].name;
        }
        std::vector<Entry> kept;
        for (size_t i = 0; i < model.size(); ++i) {
            if (!gone[i])
                kept.push_back(model[i]);
        }
        model = kept;
        // Every third entry met is removed, so at most 6667 of the 10,000 can remain.
        ASSERT_LT(model.size(), 7000u);
        check(kNames);

        // The counter goes on from 10,000, so these entries are newer than all that were kept, and
        // a lookup must now prefer them for the names they share.
        add(3000, kNames / 2);  // new duplicates of names that were removed or kept
        check(kNames);

        V3DLIST* copy = V3D_ListClone(list_);
        ASSERT_NE(copy, nullptr);
        // check reads list_, so the clone takes its place for one call. The second swap has to
        // follow before the destroy, or the original would be destroyed here and TearDown would be
        // left with the clone.
        std::swap(copy, list_);
        check(kNames, true);
        std::swap(copy, list_);
        V3D_ListDestroy(copy);
    }
};

// Each storage takes over a second here, so the two stay tests of their own.
TEST(ListTest, LongListsKeepOrderAndLookupsAgainstAModelPools) {
    const bool pools[] = {true};
    testrows::ForEachRow<ListTestLongListsKeepOrderAndLookupsAgainstAModel>(pools, kListTestName);
}

TEST(ListTest, LongListsKeepOrderAndLookupsAgainstAModelHooks) {
    const bool hooks[] = {false};
    testrows::ForEachRow<ListTestLongListsKeepOrderAndLookupsAgainstAModel>(hooks, kListTestName);
}

TEST(ListHashTest, LongNamesHashAsTheByteLoopDoes) {
    std::mt19937 random(7);
    // Every length from 0 to 69 is tried, so code that takes several bytes at a time would meet
    // each possible remainder.
    for (int length = 0; length < 70; ++length) {
        std::string name;
        for (int i = 0; i < length; ++i)
            name += char(1 + random() % 255);  // every byte value but NUL, high ones included
        uint32_t expected = 0;
        // The plain loop is the reference: unsigned bytes, multiplication by 31, and wraparound at
        // 32 bits.
        for (unsigned char c : name)
            expected = expected * 31u + c;
        EXPECT_EQ(V3D_HashString(name.c_str()), expected) << length;
    }
}

// Each kind of function has its own neutral answer for a null list: null for pointers, 0 for found
// flags and keys, -1 for indexes. The void calls pass by returning.
TEST(ListSystemTest, NullListsAreAnsweredNeutrally) {
    EXPECT_EQ(V3D_ListAddTail(nullptr, "a", 0, nullptr), nullptr);
    EXPECT_EQ(V3D_ListGetAt(nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(V3D_ListFind("a", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(V3D_ListIndexOf(nullptr, "a", nullptr), -1);
    EXPECT_EQ(V3D_ListNextEntry(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(V3D_ListClone(nullptr), nullptr);
    V3D_ListRemoveAt(nullptr, 0);
    V3D_ListDestroy(nullptr);
    EXPECT_EQ(V3D_KeyListNext(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(V3D_KeyListFind(1, nullptr, nullptr), -1);
}

// Fails the n-th allocation through the hooks.
int g_failAfter = -1;
// At -1 it never fails, and at 0 it fails on every call until the counter is set again. A positive
// n lets n calls through first: with 1 the first call succeeds and lowers the counter to 0, and
// the second gets null.
void* FailingMalloc(size_t size) {
    if (g_failAfter == 0)
        return nullptr;
    if (g_failAfter > 0)
        --g_failAfter;
    return std::malloc(size);
}

TEST(ListSystemTest, OutOfMemoryLeavesTheListUnchanged) {
    // The hook is global, so it is put back at the end for the tests that follow. The list system
    // isn't started here, which sends the list's allocations through the hook.
    const V3DMallocFn saved = V3D_MallocHook;
    V3D_MallocHook = FailingMalloc;
    g_failAfter = 0;
    EXPECT_EQ(V3D_ListCreate(), nullptr);
    g_failAfter = -1;
    V3DLIST* list = V3D_ListCreate();
    V3D_ListAddTail(list, "a", 0, nullptr);
    g_failAfter = 0;
    EXPECT_EQ(V3D_ListAddTail(list, "b", 0, nullptr), nullptr);
    EXPECT_EQ(V3D_ListAddTail(list, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(V3D_ListAddTail(list, std::string(40, 'x').c_str(), 0, nullptr), nullptr);
    g_failAfter = 1;  // a long name's node succeeds, its name copy fails
    EXPECT_EQ(V3D_ListAddTail(list, std::string(40, 'x').c_str(), 0, nullptr), nullptr);
    // The add above used up its one permitted allocation, so the counter is at 0 and the clone
    // fails from its first request.
    EXPECT_EQ(V3D_ListClone(list), nullptr);
    g_failAfter = -1;
    EXPECT_EQ(list->count, 1);
    // The failed adds must leave no trace in the header: the 40-character name didn't raise
    // longestName, and the failed unnamed add used no sequence number.
    EXPECT_EQ(list->longestName, 1);
    EXPECT_EQ(list->nextSequence, 0u);
    EXPECT_EQ(list->head, list->tail);
    V3D_ListDestroy(list);
    V3D_MallocHook = saved;
}

TEST(ListSystemTest, HeaderMadeBeforeTheStartServesAfterIt) {
    V3DLIST* early = V3D_ListCreate();
    V3D_ListAddTail(early, "before", 0, nullptr);
    // The entry is removed before the start, so only the header, and no node from the hooks, is
    // carried over into the running system.
    V3D_ListRemoveName(early, "before");
    V3D_ListSystemInit();
    EXPECT_TRUE(V3D_ListSystemStarted());
    V3D_ListAddTail(early, "after", 0, nullptr);
    V3D_ListAddTail(early, std::string(64, 'L').c_str(), 0, nullptr);
    EXPECT_EQ(V3D_ListFind("after", early, nullptr, nullptr), 1);
#ifdef __SANITIZE_ADDRESS__
    // The hook block now belongs to the header pool for good, which never returns blocks it did not carve.
    __lsan_ignore_object(early);
#endif
    V3D_ListDestroy(early);  // joins the header pool: the next header is that very block
    V3DLIST* reused = V3D_ListCreate();
    EXPECT_EQ(reused, early);
    V3D_ListDestroy(reused);
    V3D_ListSystemInit();  // a second start replaces the first
    V3DLIST* list = V3D_ListCreate();
    V3D_ListAddTail(list, "x", 0, nullptr);
    V3D_ListDestroy(list);
    V3D_ListSystemShutdown();
    EXPECT_FALSE(V3D_ListSystemStarted());
}

// ---- Int-keyed lists ----------------------------------------------------------------------------------------------

class KeyListTest : public ::testing::Test, public testrows::WithRow<bool> {
protected:
    void SetUp() override {
        if (GetParam())
            V3D_ListSystemInit();
        // Int-keyed lists use the same V3DLIST and V3DLISTNODE types as the named ones, with
        // node->key in the place of a name. The V3D_KeyList functions are the ones to use on them.
        list_ = V3D_KeyListCreate();
        ASSERT_NE(list_, nullptr);
    }
    void TearDown() override {
        V3D_KeyListDestroy(list_);
        V3D_ListSystemShutdown();
    }
    std::vector<int32_t> Keys() const {
        std::vector<int32_t> keys;
        for (const V3DLISTNODE* n = list_->head; n; n = n->next)
            keys.push_back(n->key);
        return keys;
    }
    V3DLIST* list_ = nullptr;
};

const bool kKeyListTestRows[] = {true, false};

const auto kKeyListTestName = [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Pools" : "Hooks"; };

class KeyListTestAddsAndSortedOrder : public KeyListTest {
public:
    void Run() {
        // The keys arrive out of order and 10 comes twice; both copies are kept, next to each
        // other.
        for (int32_t key : {50, 10, 30, 10, 70, 40})
            V3D_KeyListAddSorted(list_, key, nullptr);
        EXPECT_EQ(Keys(), (std::vector<int32_t>{10, 10, 30, 40, 50, 70}));
        // Adds at the head or tail go where they are told: 99 before 10 and -5 after 70 break the
        // ascending order without complaint.
        V3D_KeyListAddHead(list_, 99, 1, nullptr);
        V3D_KeyListAddTail(list_, -5, 2, nullptr);
        EXPECT_EQ(list_->cursor, list_->tail);
        EXPECT_EQ(list_->count, 8);
        EXPECT_EQ(list_->head->key, 99);
    }
};

TEST(KeyListTest, AddsAndSortedOrder) {
    testrows::ForEachRow<KeyListTestAddsAndSortedOrder>(kKeyListTestRows, kKeyListTestName);
}

class KeyListTestInsertAfterIndexStoresKeyOneAndValueZero : public KeyListTest {
public:
    void Run() {
        int data = 0;
        V3D_KeyListAddTail(list_, 5, 7, nullptr);
        V3D_KeyListAddTail(list_, 6, 7, nullptr);
        // This call takes neither key nor value, so the node gets the fixed pair 1 and 0. Several
        // inserts of this kind therefore share the key 1, and the data pointer is what
        // distinguishes them.
        V3DLISTNODE* node = V3D_KeyListInsertAfterIndex(list_, 0, &data);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->key, 1);
        EXPECT_EQ(node->value, 0);
        EXPECT_EQ(node->data, &data);
        V3D_KeyListInsertAfterIndex(list_, 40, nullptr);
        EXPECT_EQ(Keys(), (std::vector<int32_t>{5, 1, 6, 1}));
        EXPECT_EQ(V3D_KeyListInsertAfterIndex(list_, -1, nullptr), nullptr);
    }
};

TEST(KeyListTest, InsertAfterIndexStoresKeyOneAndValueZero) {
    testrows::ForEachRow<KeyListTestInsertAfterIndexStoresKeyOneAndValueZero>(kKeyListTestRows, kKeyListTestName);
}

class KeyListTestGetAtAndFinds : public KeyListTest {
public:
    void Run() {
        for (int32_t key = 1; key <= 7; ++key)
            V3D_KeyListAddTail(list_, key * 10, key, nullptr);
        // A second 30 at index 7, with a value of its own, lets the two search directions be told
        // apart: from the head the answer is 2, from the tail 7.
        V3D_KeyListAddTail(list_, 30, 99, nullptr);
        for (int index = 0; index < 8; ++index) {
            EXPECT_EQ(V3D_KeyListGetAt(index, list_, nullptr), index == 7 ? 30 : (index + 1) * 10);
        }
        // GetAt returns the key itself and 0 outside the range, so a stored key of 0 can't be told
        // from a bad index by the return value.
        EXPECT_EQ(V3D_KeyListGetAt(8, list_, nullptr), 0);
        EXPECT_EQ(V3D_KeyListGetAt(-1, list_, nullptr), 0);
        EXPECT_EQ(V3D_KeyListFind(30, list_, nullptr), 2);
        int32_t value = 0;
        EXPECT_EQ(V3D_KeyListFindFromTail(30, list_, &value, nullptr), 7);
        EXPECT_EQ(value, 99);
        // The search by value returns the index too and leaves the cursor on the match: value 5 is
        // the fifth entry, at index 4 with key 50.
        EXPECT_EQ(V3D_KeyListFindValue(5, list_, nullptr), 4);
        EXPECT_EQ(list_->cursor->key, 50);
        EXPECT_EQ(V3D_KeyListFind(31, list_, nullptr), -1);
    }
};

TEST(KeyListTest, GetAtAndFinds) {
    testrows::ForEachRow<KeyListTestGetAtAndFinds>(kKeyListTestRows, kKeyListTestName);
}

class KeyListTestStepsAndWrapping : public KeyListTest {
public:
    void Run() {
        for (int32_t key : {1, 2, 3})
            V3D_KeyListAddTail(list_, key, key * 100, nullptr);
        // The adds left the cursor on the last entry, so a walk from the start needs the rewind
        // first.
        V3D_KeyListRewind(list_);
        int32_t value = 0;
        EXPECT_EQ(V3D_KeyListNext(list_, &value, nullptr), 1);
        EXPECT_EQ(value, 100);
        EXPECT_EQ(V3D_KeyListNext(list_, nullptr, nullptr), 2);
        EXPECT_EQ(V3D_KeyListNext(list_, nullptr, nullptr), 3);
        // The end of the walk is reported as 0, so a loop that tests the returned key would also
        // stop at an entry whose key is 0.
        EXPECT_EQ(V3D_KeyListNext(list_, nullptr, nullptr), 0);
        EXPECT_EQ(V3D_KeyListNextWrap(list_, nullptr, nullptr), 1);
        V3D_KeyListToTail(list_);
        EXPECT_EQ(V3D_KeyListPrev(list_, nullptr), 3);
        EXPECT_EQ(V3D_KeyListPrev(list_, nullptr), 2);
        EXPECT_EQ(V3D_KeyListPrev(list_, nullptr), 1);
        EXPECT_EQ(V3D_KeyListPrev(list_, nullptr), 0);
        // From null the read starts at the tail and returns 3, then the cursor steps back to 2.
        // The skips below go on from there: to 3, then past the end to null.
        EXPECT_EQ(V3D_KeyListPrevWrap(list_, nullptr, nullptr), 3);
        EXPECT_EQ(list_->cursor->key, 2);
        V3D_KeyListSkip(list_);
        EXPECT_EQ(list_->cursor->key, 3);
        V3D_KeyListSkip(list_);
        EXPECT_EQ(list_->cursor, nullptr);
        V3D_KeyListSkip(list_);  // restarts at the head and steps on
        EXPECT_EQ(list_->cursor->key, 2);
        V3D_KeyListSkipBack(list_);
        EXPECT_EQ(list_->cursor->key, 1);
    }
};

TEST(KeyListTest, StepsAndWrapping) {
    testrows::ForEachRow<KeyListTestStepsAndWrapping>(kKeyListTestRows, kKeyListTestName);
}

class KeyListTestRemovalsNeverLeaveTheCursorDangling : public KeyListTest {
public:
    void Run() {
        for (int32_t key : {1, 2, 3, 2, 4})
            V3D_KeyListAddTail(list_, key, 0, nullptr);
        V3D_KeyListFind(2, list_, nullptr);  // cursor on the first 2
        // The cursor stands on a node that is about to be released. It has to move to the next
        // survivor, here 3, and the second 2 further on goes in the same call.
        V3D_KeyListRemoveKey(list_, 2);
        EXPECT_EQ(Keys(), (std::vector<int32_t>{1, 3, 4}));
        ASSERT_NE(list_->cursor, nullptr);
        EXPECT_EQ(list_->cursor->key, 3);
        V3D_KeyListRemoveCurrent(list_);  // the node before the cursor
        EXPECT_EQ(Keys(), (std::vector<int32_t>{3, 4}));
        EXPECT_EQ(list_->cursor->key, 3);
        list_->cursor = nullptr;
        V3D_KeyListRemoveCurrent(list_);  // null cursor: the tail
        EXPECT_EQ(Keys(), (std::vector<int32_t>{3}));
        V3D_KeyListAddTail(list_, 8, 0, V3D_Malloc(8));
        V3D_KeyListRemoveKeyFree(list_, 8);
        // With one entry left, index 5 is out of range and nothing happens. Index 0 then removes
        // the last entry, and head and tail both have to become null.
        V3D_KeyListRemoveAt(list_, 5);
        V3D_KeyListRemoveAt(list_, 0);
        EXPECT_EQ(list_->count, 0);
        EXPECT_EQ(list_->head, nullptr);
        EXPECT_EQ(list_->tail, nullptr);
    }
};

TEST(KeyListTest, RemovalsNeverLeaveTheCursorDangling) {
    testrows::ForEachRow<KeyListTestRemovalsNeverLeaveTheCursorDangling>(kKeyListTestRows, kKeyListTestName);
}

class KeyListTestCloneAndClearFree : public KeyListTest {
public:
    void Run() {
        V3D_KeyListAddTail(list_, 4, 40, V3D_Malloc(4));
        V3D_KeyListAddTail(list_, 5, 50, nullptr);
        V3DLIST* copy = V3D_KeyListClone(list_);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->count, 2);
        EXPECT_EQ(copy->head->key, 4);
        EXPECT_EQ(copy->tail->value, 50);
        EXPECT_EQ(copy->head->data, list_->head->data);
        // The clone copied the data pointer, not the block. Destroying it without freeing leaves
        // the block to ClearFree below, which then releases it once.
        V3D_KeyListDestroy(copy);  // data untouched
        V3D_KeyListClearFree(list_);
        EXPECT_EQ(list_->count, 0);
        EXPECT_EQ(list_->cursor, nullptr);
    }
};

TEST(KeyListTest, CloneAndClearFree) {
    testrows::ForEachRow<KeyListTestCloneAndClearFree>(kKeyListTestRows, kKeyListTestName);
}

// ---- Wildcards and directory scans --------------------------------------------------------------------------------

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

const WildcardCase kWildcardTestCases[] = {
    WildcardCase{"head0*.v3c", "head0_a.v3c", true},
    WildcardCase{"head0*.v3c", "head0x.y.v3c", false},  // the star stops at the first '.'
    WildcardCase{"*.*", "readme.txt", true},
    WildcardCase{"*.txt", "notes.txt", true},
    WildcardCase{"*.txt", "notes.TXT", false},  // bytes compare exactly
    WildcardCase{"*", "anything.at.all", true},
    WildcardCase{"*.txt", ".hidden.txt", false},
    WildcardCase{"*", ".profile", false},
    WildcardCase{"a?.txt", "ab.txt", true},
    WildcardCase{"a?.txt", "a.txt", true},  // '?' does not eat the '.'
    WildcardCase{"a??", "a", true},
    WildcardCase{"a?", "abc", false},
    WildcardCase{"*?x", "abx", false},  // the '?' after a star is literal
    WildcardCase{"*?x", "a?x", true},
    WildcardCase{"*.txt", "notes", false},
    WildcardCase{"a*", "a", true},
    WildcardCase{"abc", "abc", true},
    WildcardCase{"abc", "abd", false},
    WildcardCase{"", "a", false},
    WildcardCase{"x*y*z", "x1y2z", true}};

TEST(WildcardTest, Matches) {
    for (const WildcardCase& param : kWildcardTestCases) {
        SCOPED_TRACE(std::string(param.pattern) + " against " + param.name);
        V3DLIST* list = V3D_ListCreate();
        int data = 0;
        // The call both tests the name and appends it on a match, so the return value and the
        // count have to agree.
        EXPECT_EQ(V3D_ListAddMatching(param.pattern, param.name, list, &data), param.matches);
        EXPECT_EQ(list->count, param.matches ? 1 : 0);
        if (param.matches) {
            EXPECT_STREQ(list->tail->name, param.name);
            EXPECT_EQ(list->tail->value, 0);
            EXPECT_EQ(list->tail->data, &data);
        }
        V3D_ListDestroy(list);
    }
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    // Only the length of the content matters, since the scan reports each file's size.
    void Write(const std::string& name, size_t bytes) { tmp_.Write(name, std::string(bytes, 'x')); }
    // A scan may hand back a null list, which reads as no names here.
    static std::vector<std::string> Names(const V3DLIST* list) {
        std::vector<std::string> names;
        for (const V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next)
            names.push_back(n->name);
        return names;
    }
    // tmp_ must stay declared before dir_: members are initialised in the order of declaration,
    // and dir_ takes its path from tmp_.
    os::TempDir tmp_{"zx_scan"};
    const std::string dir_ = tmp_.path();
};

TEST_F(ScanTest, ListsSubdirectoriesAndMatchingFilesLowerCased) {
    ASSERT_EQ(mkdir((dir_ + "/Sub").c_str(), 0755), 0);
    Write("A.TXT", 3);
    Write("b.txt", 1234);
    Write("c.dat", 1);
    Write(".hidden.txt", 1);
    V3DLIST* dirs = nullptr;
    V3DLIST* files = nullptr;
    // The upper-case pattern finds "b.txt" as well as "A.TXT", so the scan ignores case, although
    // V3D_ListAddMatching alone compares bytes exactly. "c.dat" fails the pattern and
    // ".hidden.txt" the leading-dot rule.
    ASSERT_TRUE(V3D_ScanDirectory(dir_.c_str(), &dirs, &files, "*.TXT", nullptr));
    EXPECT_EQ(Names(dirs), (std::vector<std::string>{"..", "sub"}));
    EXPECT_EQ(Names(files), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_NE(files, nullptr);
    // The data field holds the file size as a number and not an address. Such a list must be
    // released with V3D_ListDestroy; a variant that frees data would pass 3 and 1234 to the
    // allocator as pointers.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(files->head->data), 3u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(files->tail->data), 1234u);
    V3D_ListDestroy(dirs);
    V3D_ListDestroy(files);
}

TEST_F(ScanTest, EmptyPatternListsSubdirectoriesOnly) {
    Write("a.txt", 1);
    V3DLIST* dirs = nullptr;
    // The invalid start value shows that the scan itself writes null to the output, and that the
    // null wasn't simply there before the call.
    V3DLIST* files = reinterpret_cast<V3DLIST*>(1);
    ASSERT_TRUE(V3D_ScanDirectory(dir_.c_str(), &dirs, &files, "", nullptr));
    EXPECT_EQ(Names(dirs), (std::vector<std::string>{".."}));
    EXPECT_EQ(files, nullptr);
    V3D_ListDestroy(dirs);
}

TEST_F(ScanTest, ArchiveEntriesFollowTheLooseFiles) {
    // The three matching files have sizes 1, 2 and 3, so the size tells which source an entry came
    // from, even for the two called a.txt.
    Write("models/a.txt", 1);
    int error = -1;
    yfsArchive* archive = yfsOpenArchive((tmp_ / "data.yfs").c_str(), kYfsOpenCreate, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(yfsMkdir(archive, "/models"), yfsOK);
    ASSERT_EQ(yfsMkdir(archive, "/models/Sub"), yfsOK);
    ASSERT_EQ(yfsWriteBuffer("models/a.txt", archive, "aa", 2), yfsOK);
    ASSERT_EQ(yfsWriteBuffer("models/B.TXT", archive, "bbb", 3), yfsOK);
    ASSERT_EQ(yfsWriteBuffer("models/c.dat", archive, "c", 1), yfsOK);
    ASSERT_EQ(yfsCloseArchive(archive), yfsOK);
    VF_Init();
    VFDIR* dir = VF_OpenDir((tmp_ / "data.yfs").c_str());
    ASSERT_NE(dir, nullptr);
    // The folder's disk path names the same folder in the archive once the mount prefix is stripped.
    VF_SetMountPrefix(dir, (dir_ + "/").c_str());

    V3DLIST* dirs = nullptr;
    V3DLIST* files = nullptr;
    ASSERT_TRUE(V3D_ScanDirectory((dir_ + "/models").c_str(), &dirs, &files, "*.txt", dir));
    // The loose folder has no subfolder, so "sub" comes from the archive, and ".." is listed just
    // once for the two sources together.
    EXPECT_EQ(Names(dirs), (std::vector<std::string>{"..", "sub"}));
    // The loose file comes first; the archived one of the same name is listed again, with its own size.
    std::vector<std::pair<std::string, uintptr_t>> found;
    for (const V3DLISTNODE* n = files ? files->head : nullptr; n; n = n->next)
        found.emplace_back(n->name, reinterpret_cast<uintptr_t>(n->data));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (std::pair<std::string, uintptr_t>{"a.txt", 1}));
    // The order of the archive's entries isn't part of the check, so they are sorted. The range
    // starts at the second element to keep the loose file's first place under test.
    std::sort(found.begin() + 1, found.end());
    EXPECT_EQ(found[1], (std::pair<std::string, uintptr_t>{"a.txt", 2}));
    EXPECT_EQ(found[2], (std::pair<std::string, uintptr_t>{"b.txt", 3}));
    V3D_ListDestroy(dirs);
    V3D_ListDestroy(files);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

TEST_F(ScanTest, MissingFolderGivesFalseAndTwoNullLists) {
    V3DLIST* dirs = reinterpret_cast<V3DLIST*>(1);
    V3DLIST* files = reinterpret_cast<V3DLIST*>(1);
    EXPECT_FALSE(V3D_ScanDirectory((dir_ + "/missing").c_str(), &dirs, &files, "*.*", nullptr));
    EXPECT_EQ(dirs, nullptr);
    EXPECT_EQ(files, nullptr);
}

TEST(ScanDirTest, DefaultScanDirFollowsTheMainArchiveUntilShutdown) {
    VFDIR* saved = MainArchiveDir;
    // MainArchiveDir is global, so the made-up pointer has to be replaced by the saved one before
    // the test ends.
    MainArchiveDir = reinterpret_cast<VFDIR*>(0x1000);  // opaque here: never dereferenced
    V3D_ListSystemInit();
    EXPECT_EQ(V3D_GetDefaultScanDir(), nullptr);
    // A fresh start leaves no default directory; it is set only by this call, which takes the
    // current MainArchiveDir. The shutdown clears it again, so it has to be set anew after each
    // start.
    V3D_SetDefaultScanDirToMain();
    EXPECT_EQ(V3D_GetDefaultScanDir(), MainArchiveDir);
    V3D_ListSystemShutdown();
    EXPECT_EQ(V3D_GetDefaultScanDir(), nullptr);
    MainArchiveDir = saved;
}

}  // namespace
