/*
 * Exercises a growable array of fixed-size items, its comparators and the iterators attached to
 * it. Items are copied in and out as raw bytes by 1-based index, so 0 can stand for a refused
 * change or a failed search. The comparator drives searching and sorting; a sorted flag decides
 * between linear and binary search, and keep-sorted mode overrides the position a caller asks for.
 * Searches lock the array against changes, while insertions and removals adjust the attached
 * iterators. Small helpers fill an array, read it back and record comparisons.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "XPlatform/Toolbox/LArray.h"
#include "XPlatform/Toolbox/LException.h"

namespace LArrayTests {
namespace {

// Reads the whole array back for comparison with an expected vector. The items must be four bytes
// wide, because each fetch writes into an int32_t.
std::vector<int32_t> Items(const LArray& array) {
    std::vector<int32_t> out;
    for (uint32_t i = 1; i <= array.GetCount(); ++i) {
        int32_t v = 0;
        EXPECT_TRUE(array.FetchItem(ArrayIndex(i), &v));
        out.push_back(v);
    }
    return out;
}

// Adds one value at a time, so a keep-sorted array places each of them in order while a plain one
// keeps the given order.
void Fill(LArray& array, const std::vector<int32_t>& values) {
    for (int32_t v : values) array.AddItem(&v);
}

// Records the comparisons made through it: the value held by the first
// argument (the sort's temporary) and the index of the second item.
class RecordingComparator : public LLongComparator {
public:
    struct Call {
        int32_t first;
        const void* second;
    };
    explicit RecordingComparator(std::vector<Call>& calls) : fCalls(calls) {}
    // Records the call and then returns the ordinary result, so recording does not change the path
    // the sort takes.
    int32_t Compare(const void* a, const void* b, uint32_t sa, uint32_t sb) const override {
        int32_t v;
        std::memcpy(&v, a, 4);
        fCalls.push_back({v, b});
        return LLongComparator::Compare(a, b, sa, sb);
    }

private:
    // Held by reference, so the vector must outlive the array that uses this comparator; the tests
    // declare it first for that reason.
    std::vector<Call>& fCalls;
};

// Compares an item's first long with an int32 key.
class KeyComparator : public LLongComparator {
public:
    // Comparing instead of subtracting keeps the sign right for widely separated values, where a
    // 32-bit difference would overflow.
    int32_t CompareToKey(const void* item, uint32_t, const void* key) const override {
        int32_t a, k;
        std::memcpy(&a, item, 4);
        std::memcpy(&k, key, 4);
        return a < k ? -1 : a > k ? 1 : 0;
    }
};

}  // namespace

TEST(LArrayComparators, ByteAndLongResults) {
    LComparator bytes;
    const unsigned char a[] = {0x10, 0x20, 0x30};
    const unsigned char b[] = {0x10, 0x05, 0x30};
    const unsigned char c[] = {0x10, 0xF0};
    // The result is the difference of the first unequal bytes, here 32 - 5 = 27, and not just a
    // sign.
    EXPECT_EQ(bytes.Compare(a, b, 3, 3), 0x20 - 0x05);
    EXPECT_EQ(bytes.Compare(b, c, 3, 2), 0x05 - 0xF0);  // bytes compare unsigned
    EXPECT_EQ(bytes.Compare(a, a, 3, 2), 1);            // equal prefix: size difference
    EXPECT_EQ(bytes.Compare(a, a, 1, 3), -2);
    EXPECT_TRUE(bytes.IsEqualTo(a, a, 3, 3));
    EXPECT_FALSE(bytes.IsEqualTo(a, b, 3, 3));
    // The base class answers 1 for a key comparison even when item and key are the same bytes, so
    // equality by key fails too. Key searches need a derived comparator.
    EXPECT_EQ(bytes.CompareToKey(a, 3, a), 1);
    EXPECT_FALSE(bytes.IsEqualToKey(a, 3, a));

    LLongComparator longs;
    const int32_t five = 5, seven = 7, minimum = INT32_MIN, one = 1;
    EXPECT_EQ(longs.Compare(&five, &seven, 4, 4), -2);
    EXPECT_EQ(longs.Compare(&seven, &five, 4, 4), 2);
    EXPECT_EQ(longs.Compare(&minimum, &one, 4, 4), INT32_MAX);  // 32-bit wrap-around
    EXPECT_TRUE(longs.IsEqualTo(&five, &five, 4, 4));
    EXPECT_FALSE(longs.IsEqualTo(&five, &seven, 4, 4));

    // A clone belongs to the caller and keeps the dynamic type of its source, which the casts
    // below verify in both directions.
    std::unique_ptr<LComparator> byteClone(bytes.Clone());
    std::unique_ptr<LComparator> longClone(longs.Clone());
    EXPECT_EQ(dynamic_cast<LLongComparator*>(byteClone.get()), nullptr);
    EXPECT_NE(dynamic_cast<LLongComparator*>(longClone.get()), nullptr);
}

TEST(LArrayComparators, SharedDefaultsByItemSize) {
    EXPECT_EQ(GetLComparator(), GetLComparator());
    EXPECT_EQ(GetLLongComparator(), GetLLongComparator());
    EXPECT_NE(dynamic_cast<LLongComparator*>(GetLLongComparator()), nullptr);
    EXPECT_EQ(dynamic_cast<LLongComparator*>(GetLComparator()), nullptr);
    {
        // Without an explicit comparator, four-byte items get the shared long comparator and
        // eight-byte items the shared byte comparator. The inner scope destroys these arrays
        // before the shared objects are used again.
        LArray four(4);
        LArray eight(8);
        EXPECT_EQ(four.GetComparator(), GetLLongComparator());
        EXPECT_EQ(eight.GetComparator(), GetLComparator());
        TArray<int32_t> typed;
        EXPECT_EQ(typed.GetItemSize(), 4u);
        EXPECT_EQ(typed.GetComparator(), GetLLongComparator());
    }
    // The arrays did not delete the shared comparators.
    const int32_t x = 1, y = 2;
    EXPECT_LT(GetLLongComparator()->Compare(&x, &y, 4, 4), 0);
}

TEST(LArray, AddFetchAndLastIndex) {
    LArray array(4);
    // An empty array counts as sorted.
    EXPECT_TRUE(array.IsSorted());
    Fill(array, {10, 20, 30});
    EXPECT_EQ(array.GetCount(), 3u);
    // The values are in ascending order, yet the flag is false: a plain addition gives up the
    // sorted state instead of checking the neighbours.
    EXPECT_FALSE(array.IsSorted());
    int32_t v = 0;
    EXPECT_TRUE(array.FetchItem(kArrayLastIndex, &v));
    EXPECT_EQ(v, 30);
    EXPECT_FALSE(array.FetchItem(0, &v));
    EXPECT_FALSE(array.FetchItem(4, &v));

    LArray wide(6);
    const unsigned char item[6] = {1, 2, 3, 4, 5, 6};
    wide.AddItem(item);
    unsigned char out[6] = {};
    // The size goes in as the room in the buffer and comes back as the bytes copied. With 2 only
    // two of the six bytes arrive; with 100 the item size of 6 is the limit.
    uint32_t size = 2;
    EXPECT_TRUE(wide.FetchItemSized(1, out, size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0);
    size = 100;
    EXPECT_TRUE(wide.FetchItemSized(1, out, size));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(out[5], 6);

    // A short item never reads past its source; the rest of its place is zeroed.
    const unsigned char shortItem[2] = {9, 9};
    wide.AddItem(shortItem, 2);
    const auto* stored = static_cast<const unsigned char*>(wide.GetItemPtr(2));
    EXPECT_EQ(stored[1], 9);
    EXPECT_EQ(stored[2], 0);
    EXPECT_EQ(stored[5], 0);
}

TEST(LArray, InsertItemsClampsIndexAndFillsCopies) {
    struct Case {
        ArrayIndex index;
        ArrayIndex expected;
        std::vector<int32_t> result;
    } cases[] = {
        {0, 1, {7, 7, 1, 2, 3}},
        {1, 1, {7, 7, 1, 2, 3}},
        {2, 2, {1, 7, 7, 2, 3}},
        {4, 4, {1, 2, 3, 7, 7}},
        {99, 4, {1, 2, 3, 7, 7}},
        {-5, 4, {1, 2, 3, 7, 7}},
    };
    for (const Case& c : cases) {
        LArray array(4);
        Fill(array, {1, 2, 3});
        const int32_t seven = 7;
        // The returned index is where the first copy landed. Index 0 acts as 1, while negative
        // indexes and those past the end append, so 99 and -5 both give 4 for three items.
        EXPECT_EQ(array.InsertItems(2, c.index, &seven), c.expected) << c.index;
        EXPECT_EQ(Items(array), c.result) << c.index;
    }
    LArray array(4);
    const int32_t one = 1;
    // A count of zero or less inserts nothing and returns 0, which is not a valid index.
    EXPECT_EQ(array.InsertItems(0, 1, &one), 0);
    EXPECT_EQ(array.InsertItems(-1, 1, &one), 0);
    EXPECT_EQ(array.GetCount(), 0u);
}

TEST(LArray, RemoveItemsCutsAtTheEnd) {
    struct Case {
        int32_t count;
        ArrayIndex index;
        std::vector<int32_t> result;
    } cases[] = {
        {5, 3, {1, 2}},
        {1, 1, {2, 3, 4}},
        {2, 2, {1, 4}},
        {1, kArrayLastIndex, {1, 2, 3}},
        {1, 0, {1, 2, 3, 4}},
        {1, 5, {1, 2, 3, 4}},
        {0, 1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        LArray array(4);
        Fill(array, {1, 2, 3, 4});
        // Asking for 5 items from index 3 of 4 removes just items 3 and 4. Index 0, an index past
        // the end and a count of 0 leave the array alone.
        array.RemoveItems(c.count, c.index);
        EXPECT_EQ(Items(array), c.result) << c.count << "@" << c.index;
    }
}

TEST(LArray, StorageGrowsGeometricallyAndShrinksByWhatIsRemoved) {
    LArray array(12);
    const unsigned char item[12] = {};
    EXPECT_EQ(array.GetCapacity(), 0u);
    array.AddItem(item);
    EXPECT_EQ(array.GetCapacity(), 16u);
    array.AddItem(item);
    EXPECT_EQ(array.GetCapacity(), 32u);
    array.AddItem(item);
    // Three items need 36 bytes, which would fit in 48, but growth doubles the previous 32 to 64
    // so that repeated additions reallocate less often.
    EXPECT_EQ(array.GetCapacity(), 64u);
    array.RemoveItems(2, 1);  // 64 - 24 = 40 -> 48
    EXPECT_EQ(array.GetCapacity(), 48u);
    array.ReserveExtra(10);
    // One item is left, so room for ten more means 12 + 120 = 132 bytes, rounded up to 144.
    EXPECT_EQ(array.GetCapacity(), 144u);
}

TEST(LArray, FailedGrowthThrowsAndLeavesTheArrayIntact) {
    // An item that no handle can hold.
    LArray huge(0x90000000u);
    try {
        huge.AddItem(nullptr);
        FAIL() << "no exception";
    } catch (const LException& e) {
        EXPECT_EQ(e.GetErrorCode(), -108);
    }
    EXPECT_EQ(huge.GetCount(), 0u);
    EXPECT_EQ(huge.GetCapacity(), 0u);
    EXPECT_EQ(huge.GetItemPtr(1), nullptr);

    // Growth whose byte count overflows 32 bits is refused, not wrapped.
    LArray big(0x10000000u);
    // 17 items of 0x10000000 bytes make 0x110000000; cut to 32 bits that would be 0x10000000, room
    // for one item instead of 17.
    EXPECT_THROW(big.InsertItems(17, 1, nullptr), LException);
    EXPECT_EQ(big.GetCount(), 0u);

    // A working array stays as it was after a failed growth.
    LArray small(4);
    Fill(small, {1, 2});
    // 0x7FFFFFF0 items of four bytes also exceed 32 bits. The check has to come before items are
    // shifted or the count changes, or the two existing values would be damaged.
    EXPECT_THROW(small.InsertItems(0x7FFFFFF0, 1, nullptr), LException);
    EXPECT_EQ(Items(small), (std::vector<int32_t>{1, 2}));
}

TEST(LArray, SearchesLockTheArray) {
    LArray array(4);
    Fill(array, {5, 6, 7});

    // Tries to change the array from inside a search. The result starts at -1, so the 0 found
    // later proves that the addition was attempted and refused.
    struct Adding : LLongComparator {
        LArray* target = nullptr;
        mutable ArrayIndex added = -1;
        bool IsEqualTo(const void* a, const void* b, uint32_t sa, uint32_t sb) const override {
            const int32_t v = 99;
            added = target->AddItem(&v);
            return LLongComparator::IsEqualTo(a, b, sa, sb);
        }
    };
    auto* adding = new Adding;
    // The raw pointer stays in use to read the recorded result, which must happen before
    // SetComparator installs the next comparator.
    adding->target = &array;
    array.SetComparator(adding, true);
    const int32_t six = 6;
    EXPECT_EQ(array.FindIndexOf(&six), 2);
    EXPECT_EQ(adding->added, 0);  // refused while locked
    EXPECT_EQ(array.GetCount(), 3u);
    EXPECT_FALSE(array.IsLocked());

    struct Throwing : LLongComparator {
        bool IsEqualTo(const void*, const void*, uint32_t, uint32_t) const override { throw 42; }
    };
    array.SetComparator(new Throwing, true);
    // The exception has to pass through the search unchanged and still release the lock; otherwise
    // the addition below would be refused.
    EXPECT_THROW(array.FindIndexOf(&six), int);
    EXPECT_FALSE(array.IsLocked());
    EXPECT_NE(array.AddItem(&six), 0);
}

TEST(LArray, SortedSearchAndInsertIndex) {
    LArray array(4);
    Fill(array, {30, 10, 20});
    const int32_t twenty = 20;
    // Without a known order there is no meaningful insertion point, so the answer is the
    // last-index constant, not a computed position.
    EXPECT_EQ(array.FindInsertIndex(&twenty), kArrayLastIndex);  // not sorted
    EXPECT_EQ(array.FindIndexOf(&twenty), 3);                    // linear
    array.Sort();
    EXPECT_TRUE(array.IsSorted());
    EXPECT_EQ(Items(array), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(array.FindIndexOf(&twenty), 2);
    struct Probe {
        int32_t value;
        ArrayIndex expected;
    } probes[] = {{5, 1}, {10, 1}, {15, 2}, {20, 2}, {25, 3}, {30, 3}, {35, 4}};
    // The answer is one more than the number of smaller items. 20 has one smaller item and gives
    // its own index 2; 35 has three and gives 4, just past the end.
    for (const Probe& p : probes) EXPECT_EQ(array.FindInsertIndex(&p.value), p.expected) << p.value;
    EXPECT_EQ(array.FindInsertIndex(nullptr), kArrayLastIndex);
    LArray empty(4);
    EXPECT_EQ(empty.FindInsertIndex(&twenty), 1);
    EXPECT_EQ(empty.FindIndexOf(&twenty), 0);

    // Keep-sorted insertions go to their place; RemoveItem finds by value.
    array.SetKeepSorted(true);
    const int32_t fifteen = 15, forty = 40;
    EXPECT_EQ(array.AddItem(&forty), 4);
    // The requested index 1 is ignored: 10 is smaller than 15, so the new item goes to 2.
    EXPECT_EQ(array.InsertItems(1, 1, &fifteen), 2);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{10, 15, 20, 30, 40}));
    // Null offers no value to place in order, so a keep-sorted array refuses it.
    EXPECT_EQ(array.InsertItems(1, 1, nullptr), 0);
    // Removal by value returns the index the item had, or 0 when it is absent, as on the second
    // call.
    EXPECT_EQ(array.RemoveItem(&twenty), 3);
    EXPECT_EQ(array.RemoveItem(&twenty), 0);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{10, 15, 30, 40}));
    // Assigning in a kept-sorted array re-inserts the value in order.
    const int32_t fifty = 50;
    // The 10 at index 1 goes away, leaving 15, 30 and 40, so 50 ends up at index 4 and that is the
    // index returned.
    EXPECT_EQ(array.AssignItems(1, 1, &fifty), 4);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{15, 30, 40, 50}));
}

TEST(LArray, FindByKeyUsesTheKeyComparison) {
    LArray array(4, new KeyComparator);
    Fill(array, {8, 4, 6});
    const int32_t key = 6, missing = 5;
    EXPECT_EQ(array.FindIndexOfKey(&key), 3);  // linear, item-equals-key
    EXPECT_EQ(array.FindIndexOfKey(&missing), 0);
    array.Sort();
    EXPECT_EQ(array.FindIndexOfKey(&key), 2);  // binary
    // Sorting gives 4, 6, 8, so the absent key 5 belongs before the 6, at index 2.
    EXPECT_EQ(array.FindInsertIndexOfKey(&missing), 2);
    // The byte comparator's key comparison never matches.
    LArray bytes(3);
    const unsigned char three[3] = {6, 0, 0};
    bytes.AddItem(three);
    EXPECT_EQ(bytes.FindIndexOfKey(&key), 0);
}

TEST(LArray, ShellSortGaps) {
    // 10 items: a single insertion pass with gap 1; for a reversed array every
    // item walks to the front: 1 + 2 + ... + 9 comparisons.
    std::vector<RecordingComparator::Call> calls;
    LArray ten(4, new RecordingComparator(calls));
    Fill(ten, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    ten.Sort();
    EXPECT_EQ(Items(ten), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_EQ(calls.size(), 45u);
    EXPECT_EQ(calls[0].first, 9);  // item 2 against item 1
    // The second argument points into the array's own storage, so it can be matched to an index.
    // The first cannot, since it is the sort's temporary, and is recorded by value instead.
    EXPECT_EQ(calls[0].second, ten.GetItemPtr(1));

    // 100 items: gaps 13, 4, 1.  Item i holds 1000 + i, so the value in the
    // temporary tells which item each pass starts with.
    calls.clear();
    LArray hundred(4, new RecordingComparator(calls));
    for (int32_t i = 1; i <= 100; ++i) {
        const int32_t v = 1000 + i;
        hundred.AddItem(&v);
    }
    hundred.SetComparator(new RecordingComparator(calls), true);  // clears the sorted flag
    ASSERT_FALSE(hundred.IsSorted());
    hundred.Sort();
    // Already in order: each i is compared once, with item i - gap.
    ASSERT_EQ(calls.size(), size_t((100 - 13) + (100 - 4) + (100 - 1)));
    // A pass starts at item gap + 1: item 14 for gap 13, item 5 for gap 4 and item 2 for gap 1.
    // The offsets below skip the 87 calls of the first pass, then the 96 of the second.
    EXPECT_EQ(calls[0].first, 1014);
    EXPECT_EQ(calls[100 - 13].first, 1005);
    EXPECT_EQ(calls[(100 - 13) + (100 - 4)].first, 1002);
}

TEST(LArray, SwapMoveAssignAndPop) {
    LArray array(4);
    Fill(array, {1, 2, 3, 4});
    // Sets the sorted flag, so that the next calls can show which of them clears it.
    array.Sort();
    ASSERT_TRUE(array.IsSorted());
    array.MoveItem(2, 2);  // nothing at all
    EXPECT_TRUE(array.IsSorted());
    array.SwapItems(3, 3);  // no change, but the order is no longer known
    EXPECT_EQ(Items(array), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_FALSE(array.IsSorted());

    array.SwapItems(1, kArrayLastIndex);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{4, 2, 3, 1}));
    // There is no item 5, so the swap is dropped as a whole.
    array.SwapItems(1, 5);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{4, 2, 3, 1}));
    // The second index is the item's final position: 4 leaves the front, 2 and 3 move down, and 4
    // becomes item 3.
    array.MoveItem(1, 3);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{2, 3, 4, 1}));
    array.MoveItem(4, 1);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{1, 2, 3, 4}));

    const int32_t nine = 9;
    // Assignment never extends the array. Five copies from index 3 of 4 overwrite just items 3 and
    // 4.
    EXPECT_EQ(array.AssignItems(5, 3, &nine), 3);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{1, 2, 9, 9}));
    EXPECT_EQ(array.AssignItems(0, 1, &nine), 0);
    EXPECT_EQ(array.AssignItems(1, 5, &nine), 0);

    int32_t out = 0;
    EXPECT_TRUE(array.PopLastItem(&out));
    EXPECT_EQ(out, 9);
    uint32_t size = 4;
    EXPECT_TRUE(array.PopLastItemSized(&out, size));
    EXPECT_EQ(Items(array), (std::vector<int32_t>{1, 2}));
    LArray empty(4);
    EXPECT_FALSE(empty.PopLastItem(&out));

    // Keep sorted refuses swaps and moves.
    LArray sorted(4, nullptr, true);
    Fill(sorted, {3, 1, 2});
    sorted.SwapItems(1, 3);
    sorted.MoveItem(1, 3);
    EXPECT_EQ(Items(sorted), (std::vector<int32_t>{1, 2, 3}));
}

TEST(LArrayIterator, FollowsInsertionsAndRemovals) {
    LArray array(4);
    Fill(array, {10, 20, 30});
    // The iterator tracks a current and a next index separately. The array has to update both on
    // each change, or Next would skip or repeat items.
    LArrayIterator it(array);
    int32_t v = 0;
    ASSERT_TRUE(it.Next(&v));
    ASSERT_TRUE(it.Next(&v));
    EXPECT_EQ(v, 20);
    EXPECT_EQ(it.GetCurrentIndex(), 2);
    EXPECT_EQ(it.GetNextIndex(), 3);

    // An insertion before the current item moves it up.
    const int32_t five = 5;
    array.InsertItems(1, 1, &five);
    EXPECT_EQ(it.GetCurrentIndex(), 3);
    EXPECT_EQ(it.GetNextIndex(), 4);

    // Removing the current item marks it removed; the next item keeps its place.
    array.RemoveItems(1, 3);
    EXPECT_EQ(it.GetCurrentIndex(), LArrayIterator::kCurrentRemoved);
    // The array is now 5, 10, 30. The next item slid from index 4 into the gap at 3, so stepping
    // on still reaches 30.
    EXPECT_EQ(it.GetNextIndex(), 3);
    array.InsertItems(1, 2, &five);  // with current removed only next moves
    EXPECT_EQ(it.GetCurrentIndex(), LArrayIterator::kCurrentRemoved);
    EXPECT_EQ(it.GetNextIndex(), 4);
    ASSERT_TRUE(it.Next(&v));
    EXPECT_EQ(v, 30);
    EXPECT_EQ(it.GetNextIndex(), LArrayIterator::kNoNext);
    EXPECT_FALSE(it.Next(&v));

    // Appending past the end gives the iterator a next item again.
    const int32_t forty = 40;
    array.AddItem(&forty);
    EXPECT_EQ(it.GetNextIndex(), 5);
    ASSERT_TRUE(it.Next(&v));
    EXPECT_EQ(v, 40);

    // Removing the last item while it is current leaves no next item.
    array.RemoveItems(1, kArrayLastIndex);
    EXPECT_EQ(it.GetCurrentIndex(), LArrayIterator::kCurrentRemoved);
    EXPECT_EQ(it.GetNextIndex(), LArrayIterator::kNoNext);

    // Removal after the current item moves nothing; removal before moves it down.
    it.Reset();
    ASSERT_TRUE(it.Next(&v));
    ASSERT_TRUE(it.Next(&v));
    ASSERT_TRUE(it.Next(&v));
    EXPECT_EQ(it.GetCurrentIndex(), 3);
    array.RemoveItems(1, 4);
    EXPECT_EQ(it.GetCurrentIndex(), 3);
    // The next index is allowed to lie past the end; Next checks it against the count and returns
    // false.
    EXPECT_EQ(it.GetNextIndex(), 4);  // untouched, and past the end now
    EXPECT_FALSE(it.Next(&v));
    array.RemoveItems(2, 1);
    // The failed Next left the current index at 3, and the two items removed before it bring it
    // down to 1.
    EXPECT_EQ(it.GetCurrentIndex(), 1);
    EXPECT_EQ(it.GetNextIndex(), LArrayIterator::kNoNext);
}

// Iterators and array may be destroyed in either order. An iterator that goes first must leave the
// array's bookkeeping, and an array that goes first must mark the iterators that remain.
TEST(LArrayIterator, OutlivesItsArray) {
    auto array = std::make_unique<LArray>(4);
    Fill(*array, {1, 2});
    LArrayIterator first(*array);
    auto second = std::make_unique<LArrayIterator>(*array);
    {
        LArrayIterator third(*array);  // detaches itself when it goes
    }
    // This one goes while an older iterator is still attached, so detaching cannot rely on
    // last-in, first-out order.
    second.reset();
    LArrayIterator fourth(*array);
    array.reset();
    for (LArrayIterator* it : {&first, &fourth}) {
        EXPECT_EQ(it->GetCurrentIndex(), LArrayIterator::kArrayGone);
        EXPECT_EQ(it->GetNextIndex(), LArrayIterator::kArrayGone);
        int32_t v;
        // The variable is uninitialized and never read, because Next has no item to deliver once
        // the array is gone.
        EXPECT_FALSE(it->Next(&v));
    }
}
}  // namespace LArrayTests
