// Tests of LinkList: linking, wrong owners and broken links, deferred deletion, sorted insertion, search,
// the cursor, copying, and the lock shared by two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/link_list.h"
#include "platform/os/debug_output.h"

namespace {

// The link header has to stay the first member, because R() turns a list item's address straight
// into a Record address. Of the fields behind it, value to counted give the key kinds in these
// tests something to compare.
struct Record {
    LinkListItem link;
    int32_t value;
    char name[16];
    int8_t small;
    int16_t medium;
    double weight;
    const char* label;
    LinkListCountedText counted;
    int32_t tag;  // insertion index in the sorting cases
};

// Item sizes given to a LinkList include the link header, so this is the size of the whole record.
constexpr int kRecordSize = sizeof(Record);
// Key offsets count from the first byte after the link header. With a plain offsetof the key would
// be read sizeof(LinkListItem) bytes too far on.
constexpr int kValue = offsetof(Record, value) - sizeof(LinkListItem);
constexpr int kName = offsetof(Record, name) - sizeof(LinkListItem);
constexpr int kSmall = offsetof(Record, small) - sizeof(LinkListItem);
constexpr int kMedium = offsetof(Record, medium) - sizeof(LinkListItem);
constexpr int kWeight = offsetof(Record, weight) - sizeof(LinkListItem);
constexpr int kLabel = offsetof(Record, label) - sizeof(LinkListItem);
constexpr int kCounted = offsetof(Record, counted) - sizeof(LinkListItem);

// Valid for items of lists built with kRecordSize; a smaller item would not have room for the
// fields.
Record* R(LinkListItem* item) {
    return reinterpret_cast<Record*>(item);
}

// The item is linked first and gets its value afterwards, so for a moment it is in the list
// without one.
Record* Add(LinkList& list, int value) {
    Record* r = R(list.AddTail());
    r->value = value;
    return r;
}

// The values from head to tail, after checking that the backward links and the count agree.
std::vector<int> Values(LinkList& list) {
    // Marked items are not skipped, so after deferred removals a caller has to purge before it can
    // expect the live values here.
    std::vector<int> forward;
    for (LinkListItem* at = list.GetHead(); at; at = at->next) {
        EXPECT_EQ(at->owner, &list);
        forward.push_back(R(at)->value);
    }
    // Going from the tail and inserting at the front gives head-to-tail order again: 3, 2, 1
    // becomes {1, 2, 3} and can be compared directly.
    std::vector<int> backward;
    for (LinkListItem* at = list.GetTail(); at; at = at->prev)
        backward.insert(backward.begin(), R(at)->value);
    EXPECT_EQ(forward, backward) << "prev links disagree with next links";
    EXPECT_EQ(list.GetCount(), static_cast<int>(forward.size()));
    return forward;
}

// Collects what the log sends to the debugger channel.
class LogCapture {
public:
    LogCapture() {
        // The lambda captures nothing, so it converts to a plain function pointer, and the string
        // to append to travels as the user pointer. text_ is already constructed when this body
        // runs.
        os::SetDebugSink([](const char* text, void* user) { static_cast<std::string*>(user)->append(text); }, &text_);
    }
    // The sink must go before text_ does, or later log output would be appended to a dead string.
    // It is cleared, not set back to an earlier one, so two captures must not overlap.
    ~LogCapture() { os::SetDebugSink(nullptr, nullptr); }
    bool Contains(const char* text) const { return text_.find(text) != std::string::npos; }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

TEST(LinkListTest, LinksAtHeadTailAndAfterReference) {
    LinkList list(kRecordSize, false);
    // Starts with 1 and 3 so that the calls below have a gap to fill (2), a place before the head
    // (0) and places behind the tail (4 and 5).
    Record* one = Add(list, 1);
    Record* three = Add(list, 3);
    R(list.AddHead(nullptr))->value = 0;
    R(list.InsertAfter(nullptr, &one->link))->value = 2;
    R(list.InsertAfter(nullptr, &three->link))->value = 4;  // after the tail: the new tail
    R(list.InsertAfter(nullptr, nullptr))->value = 5;       // no reference: the tail
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // A caller-allocated item: uninitialised memory, its stale next link must not survive.
    LinkListItem* own = list.AllocItem();
    // The pattern also covers the header, so owner, prev and next hold garbage that AddHead has to
    // overwrite. The deleted mark is reset by hand, which keeps the test from relying on AddHead
    // for that.
    std::memset(own, 0xA5, kRecordSize);
    own->deleted = 0;
    R(own)->value = -1;
    EXPECT_EQ(list.AddHead(own), own);
    // Values() follows both link directions and checks the owner, so a leftover pattern in the
    // header would show up here.
    EXPECT_EQ(Values(list), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(list.Contains(own));
}

TEST(LinkListTest, RemovesAndDetachesFromEitherEnd) {
    LinkList list(kRecordSize, true);
    list.RemoveHead();  // empty: nothing happens
    list.RemoveTail();
    EXPECT_EQ(list.DetachHead(), nullptr);
    EXPECT_EQ(list.DetachTail(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);

    for (int v = 1; v <= 5; ++v)
        Add(list, v);
    // Of 1 to 5 the removals take 1 and 5, then the detaches take 2 and 4, which leaves 3 as both
    // head and tail.
    list.RemoveHead();
    list.RemoveTail();
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 4}));
    LinkListItem* head = list.DetachHead();
    LinkListItem* tail = list.DetachTail();
    EXPECT_EQ(R(head)->value, 2);
    EXPECT_EQ(R(tail)->value, 4);
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
    // Asked before the free below, while the detached item is still valid memory.
    EXPECT_FALSE(list.Contains(head));
    std::free(head);  // detached items are the caller's again
    std::free(tail);
    // Removing the last item has to clear both end pointers, not just the head.
    list.RemoveHead();
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
}

TEST(LinkListTest, MiddleRemovalAndSelfRemoval) {
    LinkList list(kRecordSize, false);
    for (int v = 1; v <= 4; ++v)
        Add(list, v);
    list.RemoveItem(list.GetHead()->next);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 4}));
    LinkListItem* three = list.GetHead()->next;
    // The static calls get no list argument; the item's owner field is what ties it to its list.
    // Detaching keeps the memory for the caller, so this item is freed at the end of the test.
    LinkList::DetachSelf(three);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 4}));
    LinkList::RemoveSelf(list.GetTail());
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
    // A detached item still names its old list but is not counted there any more.
    EXPECT_FALSE(list.Contains(three));
    std::free(three);
}

// One operation applied to an item of another list, with the log text it has to produce. act is a
// plain function pointer, so the lambdas used for it cannot capture anything.
struct WrongOwnerCase {
    const char* name;
    void (*act)(LinkList& list, LinkListItem* foreign);
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const WrongOwnerCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkListWrongOwnerTest : public testing::TestWithParam<WrongOwnerCase> {};

TEST_P(LinkListWrongOwnerTest, LogsAndLeavesBothListsAlone) {
    LinkList mine(kRecordSize, false);
    LinkList other(kRecordSize, false);
    Add(mine, 1);
    Add(other, 7);
    Add(other, 8);
    // Installed after the lists are filled, so the text holds nothing logged while they were
    // built.
    LogCapture log;
    // The foreign item is the 7 at the head of other. If the owner check were missing, unlinking
    // it could change the ends or count of the wrong list, which the two Values() calls below
    // would notice.
    GetParam().act(mine, other.GetHead());
    EXPECT_TRUE(log.Contains(GetParam().text)) << log.Text();
    EXPECT_EQ(Values(mine), (std::vector<int>{1}));
    EXPECT_EQ(Values(other), (std::vector<int>{7, 8}));
}

// The last argument turns the case name into the test name suffix. GoogleTest needs these to be
// unique and made of letters, digits and underscores, so a new case name must not contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Operations, LinkListWrongOwnerTest,
    testing::Values(
        WrongOwnerCase{"Remove", [](LinkList& l, LinkListItem* i) { l.RemoveItem(i); },
                       "* [MAJOR] Attempted to remove invalid link list item (item's parent list is NOT the list "
                       "being removed from) - Check your code\n"},
        WrongOwnerCase{"Detach", [](LinkList& l, LinkListItem* i) { l.DetachItem(i); },
                       "* [MAJOR] Attempted to detach invalid link list item (item's parent list is NOT the list "
                       "being detached from) - Check your code\n"}),
    [](const testing::TestParamInfo<WrongOwnerCase>& info) { return std::string(info.param.name); });

TEST(LinkListTest, BrokenLinksAreLoggedAndTheOperationGoesOn) {
    LinkList list(kRecordSize, false);
    Record* a = Add(list, 1);
    Record* b = Add(list, 2);
    Record* c = Add(list, 3);
    {
        // a is not the tail but has lost its next link.
        LogCapture log;
        // b still points back at a, so the list is now broken in one direction only. InsertAfter
        // can tell because a has no next link although it is not the tail.
        a->link.next = nullptr;
        Record* x = R(list.InsertAfter(nullptr, &a->link));
        x->value = 9;
        EXPECT_TRUE(
            log.Contains("* [MAJOR] possibly corrupted link list in adding item, expected not-null next "
                         "pointer was null\n"));
        EXPECT_EQ(a->link.next, &x->link);
        EXPECT_EQ(x->link.prev, &a->link);
        // The new item counts even though the list was broken when it was linked.
        EXPECT_EQ(list.GetCount(), 4);
        // Values() walks in both directions, so both the link into b and the link back from it
        // have to be mended before it is called.
        x->link.next = &b->link;  // mend by hand
        b->link.prev = &x->link;
        EXPECT_EQ(Values(list), (std::vector<int>{1, 9, 2, 3}));
    }
    {
        // b sits in the middle but has lost its previous link; its successor is still re-linked.
        LogCapture log;
        // The list is 1, 9, 2, 3 here. Without b's previous link the removal cannot reach x to
        // update its next link, but it can still reach c.
        b->link.prev = nullptr;
        list.RemoveItem(&b->link);
        EXPECT_TRUE(
            log.Contains("* [MAJOR] possibly corrupted link list in removing item, expected not-null "
                         "previous pointer was null\n"));
        // c inherits the null previous link that b had.
        EXPECT_EQ(c->link.prev, nullptr);
        EXPECT_EQ(list.GetCount(), 3);
        // x's next link is overwritten without being followed, since it still holds the address of
        // freed memory. Afterwards c is pointed back at x.
        list.GetHead()->next->next = &c->link;  // mend by hand: x still points at the freed b
        c->link.prev = list.GetHead()->next;
        EXPECT_EQ(Values(list), (std::vector<int>{1, 9, 3}));
    }
}

TEST(LinkListTest, DeferredRemovalMarksUntilPurged) {
    LinkList list(kRecordSize, false);
    for (int v = 1; v <= 5; ++v)
        Add(list, v);
    list.SetDeferred(true);
    std::vector<int> walked;
    // ResetCursor() returns the head, and NextLive() moves on from the cursor. That works from an
    // item just marked because it is still linked.
    for (LinkListItem* at = list.ResetCursor(); at; at = list.NextLive()) {
        walked.push_back(R(at)->value);
        if (R(at)->value % 2 == 0)
            list.RemoveItem(at);  // safe to go on: only marked
    }
    // 2 and 4 are marked by the walk; these two calls add 1 and 5, so 3 is the one live item left.
    list.RemoveHead();
    list.RemoveTail();
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3, 4, 5}));
    // Marked items stay linked and counted until Purge().
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_TRUE(LinkList::IsDeleted(list.GetHead()));

    // A second walk skips what is marked, both ways.
    walked.clear();
    // The cursor starts on the marked 1. NextLive() passes 2 and returns 3, then passes 4 and 5
    // and returns null.
    list.ResetCursor();
    for (LinkListItem* at = list.NextLive(); at; at = list.NextLive())
        walked.push_back(R(at)->value);
    EXPECT_EQ(walked, (std::vector<int>{3}));
    // The same from the other end: from 5 past 4 to 3, then past 2 and 1 to null.
    list.CursorToTail();
    EXPECT_EQ(R(list.PrevLive())->value, 3);
    EXPECT_EQ(list.PrevLive(), nullptr);

    list.SetDeferred(false);
    // Frees 1, 2, 4 and 5 and joins up what remains, so Values() can check links and count again.
    list.Purge();
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
    // Out of deferred mode a removal frees at once.
    list.RemoveItem(list.GetHead());
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(LinkListTest, RemoveAllInDeferredModeMarksEverything) {
    LinkList list(kRecordSize, false);
    for (int v = 1; v <= 3; ++v)
        Add(list, v);
    list.SetDeferred(true);
    // In this mode the head stays linked after it is marked, so a loop that removes the head until
    // the list is empty would not finish.
    list.RemoveAll();  // must end, not mark the head forever
    EXPECT_EQ(list.GetCount(), 3);
    list.ResetCursor();
    EXPECT_EQ(list.NextLive(), nullptr);
    list.SetDeferred(false);
    list.Purge();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
}

TEST(LinkListTest, CursorStopsAtTheEnds) {
    LinkList list(kRecordSize, false);
    // On an empty list there is no item to start from, and Next() has to cope with a null cursor.
    EXPECT_EQ(list.ResetCursor(), nullptr);
    EXPECT_EQ(list.Next(), nullptr);
    for (int v = 1; v <= 3; ++v)
        Add(list, v);
    list.CursorToTail();
    EXPECT_EQ(R(list.GetCursor())->value, 3);
    // Stepping off the tail gives null and does not wrap round to the head; the Prev() calls below
    // check the same at the head.
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.Next(), nullptr);  // stays null
    list.SetCursor(list.GetHead()->next);
    EXPECT_EQ(R(list.Prev())->value, 1);
    EXPECT_EQ(list.Prev(), nullptr);
    EXPECT_EQ(list.Prev(), nullptr);
}

TEST(LinkListTest, RemovingTheCursorItemClearsTheCursor) {
    LinkList list(kRecordSize, false);
    for (int v = 1; v <= 3; ++v)
        Add(list, v);
    list.SetCursor(list.GetHead()->next);
    // Outside deferred mode the item is freed at once, so a cursor left on it would dangle.
    list.RemoveItem(list.GetCursor());
    EXPECT_EQ(list.GetCursor(), nullptr);
    EXPECT_EQ(list.Next(), nullptr);  // no read of the freed item
    // Repeats the check with the cursor on the head and RemoveHead(), as the cursor has to be
    // cleared whichever call removes its item.
    list.ResetCursor();
    list.RemoveHead();
    EXPECT_EQ(list.GetCursor(), nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
}

// Sorted insertion: each case inserts keys in order and names the resulting order by insertion index.
struct SortCase {
    const char* name;
    // One of the kLinkKey constants; it has to match the type of the field that fill writes and
    // key points to.
    int kind;
    bool ascending;
    int keys;                                   // how many keys
    // Called twice per key: on a scratch record to build the key argument, then on the linked
    // item.
    void (*fill)(Record* r, int i);             // stores key i into the record
    // Points at the field itself. For a label that is the address of the pointer, not of the text.
    const void* (*key)(const Record& scratch);  // the key argument for a record holding key i
    // Counted from the end of the link header, like the constants above.
    int offset;
    std::vector<int> order;  // insertion indices from head to tail
};

// The cases take these from the front: TextAscending uses all five, TextDescending and TextPointer
// the first three.
const char* const kNames[] = {"b", "A", "c", "a_", "aB"};
const char* const kCountedTexts[] = {"beta", "ALPHA", "gamma", "alphabet"};
// Negative values show that the comparison is signed: read as unsigned, -1 would be 255 and sort
// last instead of second.
const int8_t kSmallValues[] = {100, -1, 5, -128};
// 300 and -300 do not fit in 8 bits, so comparing just one byte would not give the right order.
const int16_t kMediumValues[] = {300, -300, 0, 32767};
// The two 7s make a tie, so the position of the second one shows on which side of its equals a new
// item goes.
const int32_t kIntValues[] = {7, -2000000000, 7, 3};
// -0.25 would become 0 if cut to an integer, and 1e300 is beyond the range of float, so the keys
// need a full double comparison.
const double kDoubles[] = {2.5, -0.25, 1e300, 2.5};

// The order lists insertion indices, not keys. In Int32EqualsDescending the keys are 7,
// -2000000000, 7, 3: the second 7 goes before the first, and 3 lands between them and the negative
// number, giving {2, 0, 3, 1}.
const SortCase kLinkListSortTestCases[] =
    {  // Case is ignored ("A" before "b"); "A" is a prefix of "a_" and sorts first; letters fold to lower
        // case, so '_' (0x5F) sorts below 'B' (0x62 as 'b').
        SortCase{"TextAscending",
                 kLinkKeyText,
                 true,
                 5,
                 [](Record* r, int i) { std::strcpy(r->name, kNames[i]); },
                 [](const Record& s) -> const void* { return s.name; },
                 kName,
                 {1, 3, 4, 0, 2}},
        SortCase{"TextDescending",
                 kLinkKeyText,
                 false,
                 3,
                 [](Record* r, int i) { std::strcpy(r->name, kNames[i]); },
                 [](const Record& s) -> const void* { return s.name; },
                 kName,
                 {2, 0, 1}},
        SortCase{"SignedInt8",
                 kLinkKeyInt8,
                 true,
                 4,
                 [](Record* r, int i) { r->small = kSmallValues[i]; },
                 [](const Record& s) -> const void* { return &s.small; },
                 kSmall,
                 {3, 1, 2, 0}},
        SortCase{"SignedInt16",
                 kLinkKeyInt16,
                 true,
                 4,
                 [](Record* r, int i) { r->medium = kMediumValues[i]; },
                 [](const Record& s) -> const void* { return &s.medium; },
                 kMedium,
                 {1, 2, 0, 3}},
        // Equal keys: ascending puts a new one after its equals, descending before them.
        SortCase{"Int32EqualsAscending",
                 kLinkKeyInt32,
                 true,
                 4,
                 [](Record* r, int i) { r->value = kIntValues[i]; },
                 [](const Record& s) -> const void* { return &s.value; },
                 kValue,
                 {1, 3, 0, 2}},
        SortCase{"Int32EqualsDescending",
                 kLinkKeyLong,
                 false,
                 4,
                 [](Record* r, int i) { r->value = kIntValues[i]; },
                 [](const Record& s) -> const void* { return &s.value; },
                 kValue,
                 {2, 0, 3, 1}},
        SortCase{"Double",
                 kLinkKeyDouble,
                 true,
                 4,
                 [](Record* r, int i) { r->weight = kDoubles[i]; },
                 [](const Record& s) -> const void* { return &s.weight; },
                 kWeight,
                 {1, 0, 3, 2}},
        SortCase{"TextPointer",
                 kLinkKeyTextPointer,
                 true,
                 3,
                 [](Record* r, int i) { r->label = kNames[i]; },
                 [](const Record& s) -> const void* { return &s.label; },
                 kLabel,
                 {1, 0, 2}},
        // Counted text compares over the shorter length only: "alphabet" ties with "ALPHA" and goes after.
        SortCase{"CountedText",
                 kLinkKeyCountedText,
                 true,
                 4,
                 [](Record* r, int i) {
                     // The length leaves out the terminating null. The cast is needed because
                     // braces do not allow narrowing from size_t.
                     r->counted = {kCountedTexts[i], static_cast<int32_t>(std::strlen(kCountedTexts[i]))};
                 },
                 [](const Record& s) -> const void* { return &s.counted; },
                 kCounted,
                 {1, 3, 0, 2}}};

TEST(LinkListSortTest, InsertsInKeyOrder) {
    for (const SortCase& c : kLinkListSortTestCases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT returns from the enclosing function. Inside this lambda it ends one
        // case, and the loop carries on with the next.
        [&] {
            LinkList list(kRecordSize, false);
            for (int i = 0; i < c.keys; ++i) {
                // The key argument points into this record, so it has to live until InsertSorted()
                // returns.
                Record scratch{};
                c.fill(&scratch, i);
                // With a null item the list allocates one itself and finds its place from the key
                // argument alone.
                Record* r = R(list.InsertSorted(c.key(scratch), c.kind, c.offset, nullptr, false, c.ascending));
                ASSERT_NE(r, nullptr);
                // InsertSorted() does not store the key in the new item. It must be written before
                // the next insertion, which compares against the fields of the items already
                // linked.
                c.fill(r, i);
                r->tag = i;
            }
            std::vector<int> order;
            for (LinkListItem* at = list.GetHead(); at; at = at->next)
                order.push_back(R(at)->tag);
            EXPECT_EQ(order, c.order);
            EXPECT_EQ(list.GetCount(), c.keys);
        }();
    }
}

TEST(LinkListTest, InsertSortedLinksAGivenItem) {
    LinkList list(kRecordSize, false);
    for (int v : {10, 30}) {
        // Passes the key by address, and the value is then stored by hand so that the next
        // insertion can compare with it.
        Record* r = R(list.InsertSorted(&v, kLinkKeyInt32, kValue, nullptr, false, true));
        r->value = v;
    }
    Record* own = R(list.AllocItem());
    own->value = 20;
    // The key is still passed separately, here pointing into the item itself. The same item comes
    // back, linked between 10 and 30.
    EXPECT_EQ(list.InsertSorted(&own->value, kLinkKeyInt32, kValue, &own->link, false, true), &own->link);
    EXPECT_EQ(Values(list), (std::vector<int>{10, 20, 30}));
}

TEST(LinkListTest, FindByKeyByKind) {
    LinkList list(kRecordSize, false);
    const char* labels[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        // The fields searched below differ from record to record, so a hit on the second one
        // cannot come from a neighbour with the same key.
        Record* r = Add(list, i * 10);
        std::snprintf(r->name, sizeof r->name, "Name%d", i);
        r->small = static_cast<int8_t>(-i);
        r->medium = static_cast<int16_t>(1000 * i);
        r->weight = 0.5 * i;
        r->label = labels[i];
        r->counted = {labels[i], 3};
    }
    Record* second = R(list.GetHead()->next);
    int32_t value = 10;
    int8_t small = -1;
    int16_t medium = 1000;
    double weight = 0.5;
    // Text search ignores case, as sorting does: "NAME1" finds "Name1".
    EXPECT_EQ(R(list.FindByKey("NAME1", kLinkKeyText, kName, false)), second);
    EXPECT_EQ(R(list.FindByKey(&small, kLinkKeyInt8, kSmall, false)), second);
    EXPECT_EQ(R(list.FindByKey(&medium, kLinkKeyInt16, kMedium, false)), second);
    EXPECT_EQ(R(list.FindByKey(&value, kLinkKeyInt32, kValue, false)), second);
    // Uses the same 4-byte variable and field as the line above, so this kind has to read 32 bits;
    // a wider read would run past them.
    EXPECT_EQ(R(list.FindByKey(&value, kLinkKeyLong, kValue, false)), second);
    EXPECT_EQ(R(list.FindByKey(&weight, kLinkKeyDouble, kWeight, false)), second);
    EXPECT_EQ(list.FindByKey("Name", kLinkKeyText, kName, false), nullptr);  // a prefix is not equal
    // The other direction: the stored "Name1" is a prefix of the key, and that is no match either.
    EXPECT_EQ(list.FindByKey("Name12", kLinkKeyText, kName, false), nullptr);
    // Pointer and counted text can be sorted on but not searched.
    EXPECT_EQ(list.FindByKey(&second->label, kLinkKeyTextPointer, kLabel, false), nullptr);
    // Both keys are the second record's own fields, so they would match if these kinds were
    // searched.
    EXPECT_EQ(list.FindByKey(&second->counted, kLinkKeyCountedText, kCounted, false), nullptr);
    // A field beyond the item is never read.
    EXPECT_EQ(list.FindByKey(&value, kLinkKeyInt32, kRecordSize, false), nullptr);
}

TEST(LinkListTest, IndirectKeysFollowTheFirstWord) {
    // The padding moves id away from offset 0, so a lookup that forgot to add the offset would
    // read pad, which is 0 in all three targets.
    struct Target {
        int32_t pad;
        int32_t id;
    };
    // The pointer has to come directly after the link header, because an indirect key treats the
    // first word of the item's data as the address of the object holding the field.
    struct Ref {
        LinkListItem link;
        const Target* target;
    };
    Target targets[] = {{0, 30}, {0, 10}, {0, 20}};
    LinkList list(sizeof(Ref), false);
    for (const Target& t : targets) {
        // The first true makes the key indirect, the second asks for ascending order. The offset
        // then counts from the start of Target, not from the item.
        Ref* r =
            reinterpret_cast<Ref*>(list.InsertSorted(&t.id, kLinkKeyInt32, offsetof(Target, id), nullptr, true, true));
        // Must be set before the next insertion, which follows this pointer to compare. t is a
        // reference into targets, so the address stays valid after the loop step.
        r->target = &t;
    }
    std::vector<int> ids;
    for (LinkListItem* at = list.GetHead(); at; at = at->next)
        ids.push_back(reinterpret_cast<Ref*>(at)->target->id);
    EXPECT_EQ(ids, (std::vector<int>{10, 20, 30}));
    int32_t wanted = 20;
    LinkListItem* found = list.FindByKey(&wanted, kLinkKeyInt32, offsetof(Target, id), true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(reinterpret_cast<Ref*>(found)->target, &targets[2]);
}

TEST(LinkListTest, CopiesOnlyWhatTheSmallerItemHolds) {
    constexpr int kHeader = sizeof(LinkListItem);
    // Sizes include the header, so these items carry 16 and 4 bytes of data.
    LinkList big(kHeader + 16, false);
    LinkList little(kHeader + 4, false);
    for (int i = 0; i < 3; ++i)
        std::memset(LinkList::ItemData(big.AddTail()), 'a' + i, 16);
    // ASan catches a copy of 16 bytes into an item of 4.
    LinkList::CopyItems(&big, &little);
    ASSERT_EQ(little.GetCount(), 3);
    int i = 0;
    for (LinkListItem* at = little.GetHead(); at; at = at->next, ++i) {
        // Four bytes of each source item arrive, in the original order: "aaaa", "bbbb", "cccc".
        EXPECT_EQ(std::string(static_cast<char*>(LinkList::ItemData(at)), 4), std::string(4, 'a' + i));
    }
    // The other way the rest of the bigger item stays zeroed.
    LinkList back(kHeader + 16, false);
    LinkList::CopyItems(&little, &back);
    // Stays valid through the next copy, because CopyItemData() writes into the existing item
    // instead of replacing it.
    const char* data = static_cast<const char*>(LinkList::ItemData(back.GetHead()));
    EXPECT_EQ(std::string(data, 16), std::string("aaaa") + std::string(12, '\0'));

    // The destination comes first here, while CopyItems() takes the source first.
    LinkList::CopyItemData(back.GetHead(), big.GetTail());
    EXPECT_EQ(std::string(data, 16), std::string(16, 'c'));
    // The 16 bytes of the source are cut to the 4 that the destination holds.
    LinkList::CopyItemData(little.GetHead(), big.GetTail());
    EXPECT_EQ(std::string(static_cast<char*>(LinkList::ItemData(little.GetHead())), 4), "cccc");
}

TEST(LinkListTest, AWalkUnderTheLockSeesAConsistentList) {
    LinkList list(kRecordSize, false);
    constexpr int kItems = 3000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kItems; ++i) {
            // Even numbers go to the head and odd ones to the tail, so both ends keep changing
            // while the other thread walks.
            if (i % 2) {
                Add(list, i);
            } else {
                R(list.AddHead(nullptr))->value = i;
            }
        }
        done = true;
    });
    int walks = 0;
    bool consistent = true;
    // The second condition guarantees at least one walk even if the writer finishes before this
    // loop starts.
    while (!done || walks == 0) {
        // Held over the count and both walks. If it were released in between, an insertion could
        // slip in and seen would be one more than count.
        list.Lock();
        int count = list.GetCount();
        int seen = 0;
        // The walk counts items and does not read their values, since the writer stores those
        // after the insertion call has returned, outside this lock.
        for (LinkListItem* at = list.ResetCursor(); at; at = list.Next())
            ++seen;
        int seenBack = 0;
        for (LinkListItem* at = list.CursorToTail(); at; at = list.Prev())
            ++seenBack;
        list.Unlock();
        // Results are gathered in a flag, so a failure is reported once and not for every walk.
        consistent = consistent && seen == count && seenBack == count;
        ++walks;
    }
    // Must come before Values(), which walks without taking the lock, and before the locals that
    // the thread uses by reference go away.
    writer.join();
    EXPECT_TRUE(consistent);
    EXPECT_EQ(static_cast<int>(Values(list).size()), kItems);
}

}  // namespace
