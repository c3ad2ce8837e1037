/*
 * Stores items of one fixed size back to back in a handle, numbered from 1, so that index 0 can
 * mean "not found" or "refused". Insertions and removals go through AdjustStorage, which keeps
 * count, used bytes and capacity in step, and then tell the attached iterators. Searches raise a
 * lock count, and while it is up the calls that add, remove or reorder items do nothing. fSorted
 * says whether the order holds now and selects binary or linear search; fKeepSorted makes
 * insertions choose their own place.
 */
#include "XPlatform/Toolbox/LArray.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "XPlatform/Toolbox/LException.h"

// ---------------------------------------------------------------- comparators

LComparator::~LComparator() = default;

// Orders by unsigned bytes and, when the common part is equal, puts the shorter item first: sizes
// 2 and 3 give -1.
int32_t LComparator::Compare(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const {
    const auto* a = static_cast<const unsigned char*>(itemA);
    const auto* b = static_cast<const unsigned char*>(itemB);
    const uint32_t n = std::min(sizeA, sizeB);
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int32_t(a[i]) - int32_t(b[i]);
    return int32_t(sizeA - sizeB);
}

bool LComparator::IsEqualTo(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const {
    return Compare(itemA, itemB, sizeA, sizeB) == 0;
}

// Without an override no item equals a key: the constant 1 sends a sorted search left until it
// ends with 0.
int32_t LComparator::CompareToKey(const void*, uint32_t, const void*) const { return 1; }

bool LComparator::IsEqualToKey(const void* item, uint32_t size, const void* key) const {
    return CompareToKey(item, size, key) == 0;
}

LComparator* LComparator::Clone() const { return new LComparator; }

namespace {
// Copies the bytes because an item need not be aligned for int32_t; it must hold at least four
// bytes.
int32_t FirstLong(const void* item) {
    int32_t value;
    std::memcpy(&value, item, sizeof value);
    return value;
}
}  // namespace

int32_t LLongComparator::Compare(const void* itemA, const void* itemB, uint32_t, uint32_t) const {
    return int32_t(uint32_t(FirstLong(itemA)) - uint32_t(FirstLong(itemB)));
}

bool LLongComparator::IsEqualTo(const void* itemA, const void* itemB, uint32_t, uint32_t) const {
    return FirstLong(itemA) == FirstLong(itemB);
}

LComparator* LLongComparator::Clone() const { return new LLongComparator; }

// One shared instance serves all arrays without a comparator of their own, so an array must never
// delete it.
LComparator* GetLComparator() {
    static const std::unique_ptr<LComparator> holder(new LComparator);
    return holder.get();
}

LComparator* GetLLongComparator() {
    static const std::unique_ptr<LComparator> holder(new LLongComparator);
    return holder.get();
}

// ---------------------------------------------------------------- LArray

namespace {
// The largest storage a handle can hold.
constexpr uint64_t kMaxStorageBytes = 0x7FFFFFF0;
}  // namespace

// Raises the lock count for the duration of a search, also when the
// comparator throws.
class LArray::SearchLock {
public:
    // A count and not a flag, so that a comparator may itself search the same array without
    // releasing the outer search's lock.
    explicit SearchLock(const LArray& array) : fArray(array) { ++fArray.fLockCount; }
    ~SearchLock() { --fArray.fLockCount; }
    SearchLock(const SearchLock&) = delete;
    SearchLock& operator=(const SearchLock&) = delete;

private:
    const LArray& fArray;
};

// A comparator passed in becomes the array's to delete; for null a shared one is borrowed, the
// integer one when items are four bytes.
LArray::LArray(uint32_t itemSize, LComparator* comparator, bool keepSorted)
    : fItemSize(itemSize),
      fComparator(comparator ? comparator : itemSize == 4 ? GetLLongComparator() : GetLComparator()),
      fOwnsComparator(comparator != nullptr),
      fKeepSorted(keepSorted) {}

LArray::~LArray() {
    if (fOwnsComparator) delete fComparator;
    DisposeHandle(fStorage);
    for (LArrayIterator* it = fFirstIterator; it;) {
        // The link must be read first, because ArrayDied clears it.
        LArrayIterator* next = it->fNextIterator;
        it->ArrayDied();
        it = next;
    }
}

uint32_t LArray::GetItemSize() const { return fItemSize; }

uint32_t LArray::GetItemSizeAt(ArrayIndex) const { return fItemSize; }

ArrayIndex LArray::ResolveIndex(ArrayIndex index) const {
    return index == kArrayLastIndex && fCount != 0 ? ArrayIndex(fCount) : index;
}

bool LArray::FetchItemSized(ArrayIndex index, void* buffer, uint32_t& size) const {
    index = ResolveIndex(index);
    if (!ValidIndex(index)) return false;
    // Size 0 asks for the whole item. Any other size is cut to the item size and reported back:
    // with 12-byte items, 20 becomes 12 and 8 copies only the first 8 bytes.
    if (size == 0 || size == fItemSize) {
        CopyItemOut(index, buffer);
        size = fItemSize;
    } else {
        size = std::min(size, fItemSize);
        std::memcpy(buffer, GetItemPtr(index), size);
    }
    return true;
}

bool LArray::FetchItem(ArrayIndex index, void* buffer) const {
    index = ResolveIndex(index);
    if (!ValidIndex(index)) return false;
    CopyItemOut(index, buffer);
    return true;
}

// The callback compares the stored item with the target, so a negative result means the target
// lies further right. Among equal items it returns the first one probed, not the lowest: five
// equal items give index 3.
template <typename Compare>
ArrayIndex LArray::BinarySearch(Compare compare) const {
    int64_t low = 1, high = fCount;
    while (low <= high) {
        const int64_t mid = (low + high) / 2;
        const int32_t result = compare(GetItemPtr(ArrayIndex(mid)));
        if (result == 0) return ArrayIndex(mid);
        if (result < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return 0;
}

// When nothing matches, the last probe decides: the new item goes after it if it is smaller, else
// in its place. For 25 in 10, 20, 30 the probes are 2 and 3, and 30 is greater, so the answer is
// 3. An equal item's own index is returned, which puts the new item before it.
template <typename Compare>
ArrayIndex LArray::BinaryInsertIndex(Compare compare) const {
    if (fCount == 0) return 1;
    int64_t low = 1, high = fCount, mid = 1;
    int32_t result = 0;
    while (low <= high) {
        mid = (low + high) / 2;
        result = compare(GetItemPtr(ArrayIndex(mid)));
        if (result == 0) return ArrayIndex(mid);
        if (result < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return ArrayIndex(result < 0 ? mid + 1 : mid);
}

ArrayIndex LArray::FindIndexOf(const void* item, uint32_t size) const {
    if (fCount == 0 || !item) return 0;
    if (size == 0) size = fItemSize;
    SearchLock lock(*this);
    if (fSorted)
        return BinarySearch([&](const void* at) { return fComparator->Compare(at, item, fItemSize, size); });
    for (uint32_t i = 1; i <= fCount; ++i)
        if (fComparator->IsEqualTo(GetItemPtr(ArrayIndex(i)), item, fItemSize, size)) return ArrayIndex(i);
    return 0;
}

ArrayIndex LArray::FindIndexOfKey(const void* key) const {
    if (fCount == 0) return 0;
    SearchLock lock(*this);
    if (fSorted)
        return BinarySearch([&](const void* at) { return fComparator->CompareToKey(at, fItemSize, key); });
    for (uint32_t i = 1; i <= fCount; ++i)
        if (fComparator->IsEqualToKey(GetItemPtr(ArrayIndex(i)), fItemSize, key)) return ArrayIndex(i);
    return 0;
}

ArrayIndex LArray::FindInsertIndex(const void* item, uint32_t size) const {
    // Without a sorted order there is no proper place, so the answer is the last-index marker,
    // which InsertItems turns into an append.
    if (!fSorted || !item) return kArrayLastIndex;
    if (size == 0) size = fItemSize;
    SearchLock lock(*this);
    return BinaryInsertIndex([&](const void* at) { return fComparator->Compare(at, item, fItemSize, size); });
}

ArrayIndex LArray::FindInsertIndexOfKey(const void* key) const {
    if (!fSorted) return kArrayLastIndex;
    SearchLock lock(*this);
    return BinaryInsertIndex([&](const void* at) { return fComparator->CompareToKey(at, fItemSize, key); });
}

ArrayIndex LArray::AddItem(const void* item, uint32_t size) {
    if (fKeepSorted) return InsertItems(1, ArrayIndex(fCount) + 1, item, size);
    if (fLockCount != 0) return 0;
    if (size == 0) size = fItemSize;
    fSorted = false;
    // Storage comes first: if it throws, no item was added, and afterwards fCount is already the
    // index of the new place.
    AdjustStorage(1);
    const ArrayIndex index = ArrayIndex(fCount);
    CopyItemIn(index, item, size);
    NotifyInserted(1, index);
    return index;
}

// Inserts count copies of one item. A kept-sorted array ignores the given index and searches for
// the place; the copies are equal and adjacent, so the order still holds.
ArrayIndex LArray::InsertItems(int32_t count, ArrayIndex index, const void* item, uint32_t size) {
    if (count < 1 || fLockCount != 0 || (fKeepSorted && !item)) return 0;
    if (size == 0) size = fItemSize;
    if (fKeepSorted) {
        if (!fSorted) Sort();
        index = FindInsertIndex(item, size);
    }
    const uint32_t oldCount = fCount;
    // The unsigned test also catches negative indexes, so -1 appends at the end, while 0 passes
    // here and becomes 1 on the next line.
    if (uint32_t(index) > oldCount) index = ArrayIndex(oldCount + 1);
    if (index < 1) index = 1;
    // Growing may move the block and raises fCount, hence the saved oldCount for shifting the old
    // tail.
    AdjustStorage(count);
    if (uint32_t(index) <= oldCount && oldCount != 0) ShiftItems(index, ArrayIndex(oldCount), count);
    fSorted = fKeepSorted;
    StoreItemCopies(count, index, item, size);
    NotifyInserted(count, index);
    return index;
}

void LArray::RemoveItems(int32_t count, ArrayIndex index) {
    if (fLockCount != 0 || count < 1) return;
    index = ResolveIndex(index);
    if (!ValidIndex(index)) return;
    // Cuts the count to the items that are there: with 5 items, removing 10 from index 4 removes 5
    // - 4 + 1 = 2.
    if (int64_t(index) + count > int64_t(fCount) + 1) count = int32_t(fCount - uint32_t(index) + 1);
    const ArrayIndex last = index + count - 1;
    // The tail must move down before AdjustStorage gives up the space it occupies. Removal keeps
    // the remaining order, so fSorted is left alone.
    if (uint32_t(last) < fCount) ShiftItems(last + 1, ArrayIndex(fCount), -count);
    AdjustStorage(-count);
    NotifyRemoved(count, index);
}

bool LArray::PopLastItemSized(void* buffer, uint32_t& size) {
    if (fCount == 0 || fLockCount != 0) return false;
    FetchItemSized(ArrayIndex(fCount), buffer, size);
    RemoveItems(1, ArrayIndex(fCount));
    return true;
}

bool LArray::PopLastItem(void* buffer) {
    if (fCount == 0 || fLockCount != 0) return false;
    FetchItem(ArrayIndex(fCount), buffer);
    RemoveItems(1, ArrayIndex(fCount));
    return true;
}

ArrayIndex LArray::AssignItems(int32_t count, ArrayIndex index, const void* item, uint32_t size) {
    index = ResolveIndex(index);
    if (count < 1 || !ValidIndex(index) || fLockCount != 0) return 0;
    if (size == 0) size = fItemSize;
    // Overwriting in place could break the order, so the items are removed and inserted again, and
    // the returned index may differ from the one given.
    if (fKeepSorted) {
        RemoveItems(count, index);
        return InsertItems(count, index, item, size);
    }
    const int64_t last = std::min<int64_t>(fCount, int64_t(index) + count - 1);
    for (int64_t i = index; i <= last; ++i) CopyItemIn(ArrayIndex(i), item, size);
    fSorted = false;
    return index;
}

void LArray::SwapItems(ArrayIndex indexA, ArrayIndex indexB) {
    indexA = ResolveIndex(indexA);
    indexB = ResolveIndex(indexB);
    if (fKeepSorted || fLockCount != 0 || !ValidIndex(indexA) || !ValidIndex(indexB)) return;
    TempHandle buffer(fItemSize);
    ExchangeItems(indexA, indexB, buffer.Get());
    fSorted = false;
}

// The target is the item's final position: moving 2 to 4 in A B C D E gives A C D B E.
void LArray::MoveItem(ArrayIndex from, ArrayIndex to) {
    from = ResolveIndex(from);
    to = ResolveIndex(to);
    if (fKeepSorted || fLockCount != 0 || !ValidIndex(from) || !ValidIndex(to) || from == to) return;
    TempHandle buffer(fItemSize);
    RelocateItem(from, to, buffer.Get());
    fSorted = false;
}

// Removes one match at most, and returns the index it had, or 0 when there was none.
ArrayIndex LArray::RemoveItem(const void* item, uint32_t size) {
    const ArrayIndex index = FindIndexOf(item, size);
    if (index != 0) RemoveItems(1, index);
    return index;
}

// Does no range check, so callers validate the index first. The pointer holds only until the
// storage next grows, which may move the block.
void* LArray::GetItemPtr(ArrayIndex index) const {
    if (!fStorage || !fStorage->data) return nullptr;
    return fStorage->data + size_t(index - 1) * fItemSize;
}

// Sets the capacity to the present items plus count rather than adding to it, so a count of 0
// gives back spare room. With 3 items of 12 bytes, a count of 4 asks for 84 bytes and gets 96.
void LArray::ReserveExtra(int32_t count) {
    SetCapacity((uint64_t(fCount) + uint64_t(std::max(count, 0))) * fItemSize);
}

// A Shell sort in place, so equal items may change their relative order. Iterators are not told:
// they keep their index, not their item.
void LArray::Sort() {
    if (fSorted || fCount < 2 || fLockCount != 0) {
        if (fLockCount == 0) fSorted = true;
        return;
    }
    const uint32_t count = fCount;
    // Gaps run 1, 4, 13 and so on. For 100 items the limit is 100 / 9 = 11, so the passes use 13,
    // 4 and 1; dividing 1 by 3 then gives 0 and ends the loop.
    uint32_t gap = 1;
    while (gap < count / 9) gap = 3 * gap + 1;
    TempHandle temp(fItemSize);
    for (; gap >= 1; gap /= 3) {
        for (uint32_t i = gap + 1; i <= count; ++i) {
            CopyItemOut(ArrayIndex(i), temp.Get());
            int64_t j = int64_t(i) - gap;
            while (j >= 1 && fComparator->Compare(temp.Get(), GetItemPtr(ArrayIndex(j)), fItemSize, fItemSize) < 0) {
                CopyItemOnto(ArrayIndex(j), ArrayIndex(j + gap));
                j -= gap;
            }
            CopyItemIn(ArrayIndex(j + gap), temp.Get(), fItemSize);
        }
    }
    fSorted = true;
}

// Switching off does not clear fSorted, so binary search stays in use until a change breaks the
// order.
void LArray::SetKeepSorted(bool keepSorted) {
    fKeepSorted = keepSorted;
    if (keepSorted) Sort();
}

void LArray::SetComparator(LComparator* comparator, bool owns) {
    if (!comparator) return;
    // Passing the present comparator again only changes who owns it, so it must not be deleted
    // here.
    if (fOwnsComparator && fComparator != comparator) delete fComparator;
    fComparator = comparator;
    fOwnsComparator = owns;
    if (fCount > 1) fSorted = false;
    if (fKeepSorted) Sort();
}

void LArray::AttachIterator(LArrayIterator* iterator) {
    iterator->fNextIterator = fFirstIterator;
    fFirstIterator = iterator;
}

// Walks the links themselves rather than the iterators, so the first needs no special case; an
// iterator not in the list is left alone.
void LArray::DetachIterator(LArrayIterator* iterator) {
    for (LArrayIterator** link = &fFirstIterator; *link; link = &(*link)->fNextIterator) {
        if (*link == iterator) {
            *link = iterator->fNextIterator;
            iterator->fNextIterator = nullptr;
            return;
        }
    }
}

// Must run after fCount has its new value, because the iterators work out their next index from
// GetCount.
void LArray::NotifyInserted(int32_t count, ArrayIndex index) {
    for (LArrayIterator* it = fFirstIterator; it; it = it->fNextIterator) it->ItemsInserted(count, index);
}

void LArray::NotifyRemoved(int32_t count, ArrayIndex index) {
    for (LArrayIterator* it = fFirstIterator; it; it = it->fNextIterator) it->ItemsRemoved(count, index);
}

// ---------------------------------------------------------------- storage primitives

void LArray::CopyItemOut(ArrayIndex index, void* buffer) const {
    const void* item = GetItemPtr(index);
    if (fItemSize == 8)
        std::memcpy(buffer, item, 8);
    else
        std::memcpy(buffer, item, fItemSize);
}

void LArray::CopyItemIn(ArrayIndex index, const void* source, uint32_t size) {
    // Never more than the item's own place; the rest of a short item (or a
    // whole item given as null) is zeroed.
    auto* place = static_cast<unsigned char*>(GetItemPtr(index));
    const uint32_t n = source ? std::min(size, fItemSize) : 0;
    if (n == 8)
        std::memcpy(place, source, 8);
    else if (n != 0)
        std::memcpy(place, source, n);
    if (n < fItemSize) std::memset(place + n, 0, fItemSize - n);
}

void LArray::SetCapacity(uint64_t bytes) {
    // Compares the unrounded request; capacities are stored as multiples of 16, so a repeated odd
    // size goes on and rounds to the same value.
    if (bytes == fCapacity) return;
    const uint64_t rounded = (bytes + 15) & ~uint64_t(15);
    if (rounded > kMaxStorageBytes) ThrowLException(kMemFullErr);
    if (!fStorage) {
        Handle storage = NewHandle(int32_t(rounded));
        const int16_t error = MemError();
        if (error != 0 || !storage || !storage->data) {
            // NewHandle can return a record without a block, which has to be freed before
            // throwing.
            DisposeHandle(storage);
            ThrowLException(error != 0 ? error : kMemFullErr);
        }
        fStorage = storage;
    } else {
        SetHandleSize(fStorage, int32_t(rounded));
        const int16_t error = MemError();
        if (error != 0 || GetHandleSize(fStorage) != int32_t(rounded))
            ThrowLException(error != 0 ? error : kMemFullErr);
    }
    // Reached only on success, so after a throw the capacity still describes the old storage.
    fCapacity = uint32_t(rounded);
}

void LArray::AdjustStorage(int32_t itemDelta) {
    const int64_t newCount = int64_t(fCount) + itemDelta;
    const uint64_t newUsed = uint64_t(newCount) * fItemSize;
    if (newCount > kArrayLastIndex) ThrowLException(kMemFullErr);
    if (newUsed > fCapacity) {
        // At least doubles the capacity, so repeated adds seldom reallocate: with 4-byte items and
        // 16 bytes full, one more asks for 16 + 16 = 32.
        const uint64_t growth = std::max<uint64_t>(uint64_t(itemDelta) * fItemSize, fCapacity);
        try {
            SetCapacity(fCapacity + growth);
        } catch (...) {
            // If the doubled size cannot be had, tries just what is needed. A second failure
            // leaves this method before the count changes.
            SetCapacity(newUsed);
        }
    } else if (itemDelta < 0) {
        // Lowers the capacity by the bytes freed, so reserved room survives apart from rounding:
        // going from 40 to 28 used bytes of 64 asks for 52, which rounds back to 64.
        SetCapacity(fCapacity - (fUsedBytes - newUsed));
    }
    fCount = uint32_t(newCount);
    fUsedBytes = uint32_t(newUsed);
}

void LArray::ShiftItems(ArrayIndex first, ArrayIndex last, int32_t itemDelta) {
    if (last < first) return;
    // Source and target may overlap, so this needs memmove. Room at the target is the caller's
    // duty, and vacated places keep their old bytes until overwritten.
    std::memmove(GetItemPtr(first + itemDelta), GetItemPtr(first), GetRangeByteCount(first, last));
}

void LArray::StoreItemCopies(int32_t count, ArrayIndex index, const void* item, uint32_t size) {
    for (int32_t i = 0; i < count; ++i) CopyItemIn(index + i, item, size);
}

void LArray::ExchangeItems(ArrayIndex indexA, ArrayIndex indexB, void* buffer) {
    CopyItemOut(indexA, buffer);
    CopyItemOnto(indexB, indexA);
    CopyItemIn(indexB, buffer, fItemSize);
}

void LArray::RelocateItem(ArrayIndex from, ArrayIndex to, void* buffer) {
    CopyItemOut(from, buffer);
    // Only the items between the two positions shift by one, over the place just saved in the
    // buffer.
    if (from < to)
        ShiftItems(from + 1, to, -1);
    else
        ShiftItems(to, from - 1, 1);
    CopyItemIn(to, buffer, fItemSize);
}

void LArray::CopyItemOnto(ArrayIndex from, ArrayIndex to) {
    if (from != to) std::memcpy(GetItemPtr(to), GetItemPtr(from), fItemSize);
}

// Both ends count: items 2 to 4 of 12 bytes make 36.
uint32_t LArray::GetRangeByteCount(ArrayIndex first, ArrayIndex last) const {
    return uint32_t(last - first + 1) * fItemSize;
}

// ---------------------------------------------------------------- iterator

LArrayIterator::LArrayIterator(LArray& array) : fNextIterator(nullptr), fArray(&array), fCurrent(0), fNext(0) {
    Reset();
    array.AttachIterator(this);
}

// An iterator may outlive its array; then ArrayDied has cleared fArray and there is no list to
// leave.
LArrayIterator::~LArrayIterator() {
    if (fArray && fCurrent != kArrayGone) fArray->DetachIterator(this);
}

void LArrayIterator::Reset() {
    if (!fArray || fCurrent == kArrayGone) return;
    fCurrent = 0;
    fNext = fArray->GetCount() != 0 ? 1 : kNoNext;
}

// A null item only advances. The test against the present count also covers items removed just
// after the current one, for which ItemsRemoved leaves fNext as it was.
bool LArrayIterator::Next(void* item) {
    if (!fArray || fCurrent == kArrayGone) return false;
    if (fNext < 1 || uint32_t(fNext) > fArray->GetCount()) return false;
    fCurrent = fNext;
    if (item) fArray->FetchItem(fCurrent, item);
    RecomputeNext();
    return true;
}

void LArrayIterator::RecomputeNext() {
    if (fCurrent == kNoNext || fCurrent == kArrayGone) return;
    const int64_t next = int64_t(fCurrent) + 1;
    fNext = next > int64_t(fArray->GetCount()) ? kNoNext : ArrayIndex(next);
}

// An insertion at or before the current item moves the index with it: at 3, two items inserted at
// 1 give current 5 and next 6. One inserted at 4 is simply visited next, and an append revives an
// iterator that had reached the end.
void LArrayIterator::ItemsInserted(int32_t count, ArrayIndex index) {
    if (fCurrent == kCurrentRemoved) {
        if (fNext >= index) fNext += count;
        return;
    }
    if (fCurrent >= index) fCurrent += count;
    RecomputeNext();
}

void LArrayIterator::ItemsRemoved(int32_t count, ArrayIndex index) {
    if (fCurrent < index) return;
    // The current item itself is gone, so iteration goes on with whatever moved into the gap: at 3
    // of 5, removing 3 and 4 makes the old item 5 the next one, at index 3.
    if (int64_t(fCurrent) < int64_t(index) + count) {
        fNext = uint32_t(index) > fArray->GetCount() ? kNoNext : index;
        fCurrent = kCurrentRemoved;
        return;
    }
    fCurrent -= count;
    RecomputeNext();
}

// After this Next returns false and Reset does nothing, so neither touches the destroyed array.
void LArrayIterator::ArrayDied() {
    fCurrent = kArrayGone;
    fNext = kArrayGone;
    fArray = nullptr;
    fNextIterator = nullptr;
}
