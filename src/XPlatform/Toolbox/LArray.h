// LArray: a dynamic array of fixed-size items stored in a handle, with
// optional sorting through a comparator, searching, and notification of
// attached iterators.  Items are numbered from 1; in the fetch, assign,
// remove, swap and move operations kArrayLastIndex stands for the last item.
// Operations with an index outside the array, a zero count or while a search
// runs do nothing and answer 0 or false.  A failed growth raises LException
// with the memory error and leaves the array as it was.
#pragma once
#include <cstddef>
#include <cstdint>

#include "XPlatform/Toolbox/Handles.h"

using ArrayIndex = int32_t;
constexpr ArrayIndex kArrayLastIndex = 0x7FFFFFFF;

// ---------------------------------------------------------------- comparators

// Compares items byte by byte.
class LComparator {
public:
    LComparator() = default;
    LComparator(const LComparator&) = delete;
    LComparator& operator=(const LComparator&) = delete;
    virtual ~LComparator();
    // Over the first min(sizeA, sizeB) bytes the first differing pair gives
    // (A's byte - B's byte) as unsigned values; otherwise sizeA - sizeB.
    virtual int32_t Compare(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const;
    virtual bool IsEqualTo(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const;
    // Item against a search key: 1 in this class.
    virtual int32_t CompareToKey(const void* item, uint32_t size, const void* key) const;
    virtual bool IsEqualToKey(const void* item, uint32_t size, const void* key) const;
    virtual LComparator* Clone() const;
};

// Compares the first signed 32-bit value of each item.
class LLongComparator : public LComparator {
public:
    int32_t Compare(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const override;
    bool IsEqualTo(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const override;
    LComparator* Clone() const override;
};

// The process-wide shared comparators, made on first request and deleted at
// unload.  Arrays built without a comparator use them and never delete them.
LComparator* GetLComparator();
LComparator* GetLLongComparator();

class LArrayIterator;

// ---------------------------------------------------------------- LArray

class LArray {
public:
    // Without a comparator the array uses the shared LLongComparator for
    // 4-byte items and the shared LComparator otherwise; a given comparator
    // is owned by the array.
    explicit LArray(uint32_t itemSize, LComparator* comparator = nullptr, bool keepSorted = false);
    LArray(const LArray&) = delete;
    LArray& operator=(const LArray&) = delete;
    virtual ~LArray();

    // A size argument of 0 means the item size.
    virtual uint32_t GetItemSize() const;
    virtual uint32_t GetItemSizeAt(ArrayIndex index) const;
    virtual bool FetchItemSized(ArrayIndex index, void* buffer, uint32_t& size) const;
    virtual bool FetchItem(ArrayIndex index, void* buffer) const;
    virtual ArrayIndex FindIndexOf(const void* item, uint32_t size = 0) const;
    virtual ArrayIndex AddItem(const void* item, uint32_t size = 0);
    // Answers the index of the first inserted item, 0 when nothing was inserted.
    virtual ArrayIndex InsertItems(int32_t count, ArrayIndex index, const void* item, uint32_t size = 0);
    virtual void RemoveItems(int32_t count, ArrayIndex index);
    virtual bool PopLastItemSized(void* buffer, uint32_t& size);
    virtual bool PopLastItem(void* buffer);
    virtual ArrayIndex AssignItems(int32_t count, ArrayIndex index, const void* item, uint32_t size = 0);
    virtual void SwapItems(ArrayIndex indexA, ArrayIndex indexB);
    virtual void MoveItem(ArrayIndex from, ArrayIndex to);
    virtual ArrayIndex RemoveItem(const void* item, uint32_t size = 0);
    // No range check.
    virtual void* GetItemPtr(ArrayIndex index) const;
    virtual void ReserveExtra(int32_t count);
    virtual void Sort();
    virtual ArrayIndex FindIndexOfKey(const void* key) const;
    // Where the item goes in sort order (before equal items); kArrayLastIndex
    // when the array is not sorted.
    virtual ArrayIndex FindInsertIndex(const void* item, uint32_t size = 0) const;
    virtual ArrayIndex FindInsertIndexOfKey(const void* key) const;

    // Non-virtual operations.
    uint32_t GetCount() const { return fCount; }
    uint32_t GetCapacity() const { return fCapacity; }
    bool IsSorted() const { return fSorted; }
    bool GetKeepSorted() const { return fKeepSorted; }
    bool IsLocked() const { return fLockCount != 0; }
    LComparator* GetComparator() const { return fComparator; }
    void SetKeepSorted(bool keepSorted);
    void SetComparator(LComparator* comparator, bool owns);
    void AttachIterator(LArrayIterator* iterator);
    void DetachIterator(LArrayIterator* iterator);

protected:
    virtual void CopyItemOut(ArrayIndex index, void* buffer) const;
    virtual void CopyItemIn(ArrayIndex index, const void* source, uint32_t size);
    virtual void SetCapacity(uint64_t bytes);
    virtual void AdjustStorage(int32_t itemDelta);
    virtual void ShiftItems(ArrayIndex first, ArrayIndex last, int32_t itemDelta);
    virtual void StoreItemCopies(int32_t count, ArrayIndex index, const void* item, uint32_t size);
    virtual void ExchangeItems(ArrayIndex indexA, ArrayIndex indexB, void* buffer);
    virtual void RelocateItem(ArrayIndex from, ArrayIndex to, void* buffer);
    virtual void CopyItemOnto(ArrayIndex from, ArrayIndex to);
    virtual uint32_t GetRangeByteCount(ArrayIndex first, ArrayIndex last) const;

private:
    class SearchLock;
    ArrayIndex ResolveIndex(ArrayIndex index) const;
    bool ValidIndex(ArrayIndex index) const { return index >= 1 && uint32_t(index) <= fCount; }
    template <typename Compare>
    ArrayIndex BinarySearch(Compare compare) const;
    template <typename Compare>
    ArrayIndex BinaryInsertIndex(Compare compare) const;
    void NotifyInserted(int32_t count, ArrayIndex index);
    void NotifyRemoved(int32_t count, ArrayIndex index);

    uint32_t fItemSize;
    uint32_t fCount = 0;
    uint32_t fUsedBytes = 0;
    uint32_t fCapacity = 0;
    Handle fStorage = nullptr;
    mutable int32_t fLockCount = 0;
    LArrayIterator* fFirstIterator = nullptr;
    LComparator* fComparator;
    bool fOwnsComparator;
    bool fSorted = true;
    bool fKeepSorted;
};

template <typename T>
class TArray : public LArray {
public:
    explicit TArray(LComparator* comparator = nullptr, bool keepSorted = false)
        : LArray(sizeof(T), comparator, keepSorted) {}
    ~TArray() override = default;
};

// ---------------------------------------------------------------- iterator

// Walks an array from the first item and follows insertions and removals.
// Positions hold an index or one of the markers below.
class LArrayIterator {
public:
    static constexpr ArrayIndex kNoNext = -2;          // no next item
    static constexpr ArrayIndex kCurrentRemoved = -4;  // the current item was removed
    static constexpr ArrayIndex kArrayGone = -6;       // the array was destroyed

    explicit LArrayIterator(LArray& array);
    ~LArrayIterator();
    LArrayIterator(const LArrayIterator&) = delete;
    LArrayIterator& operator=(const LArrayIterator&) = delete;

    // Copies the next item and makes it current; false at the end.
    bool Next(void* item);
    // Starts again before the first item.
    void Reset();

    ArrayIndex GetCurrentIndex() const { return fCurrent; }
    ArrayIndex GetNextIndex() const { return fNext; }

    // Called by the array.
    void ItemsInserted(int32_t count, ArrayIndex index);
    void ItemsRemoved(int32_t count, ArrayIndex index);
    void ArrayDied();

private:
    friend class LArray;
    void RecomputeNext();

    LArrayIterator* fNextIterator;  // list link, first member
    LArray* fArray;
    ArrayIndex fCurrent;
    ArrayIndex fNext;
};
