// Ordered registry of static objects that must be released while the process
// is still intact.  Users count up and down; when the count falls to zero every
// registered object is finalised, the most recently constructed first.
#pragma once
#include "common/KIV7_AVX.h"

namespace KIV7_AVX {

class KIV7_AVX_API StaticList {
public:
    static void Increment();
    static void Decrement();
    static bool IsSafe();

    virtual void Finalize() = 0;

    StaticList(const StaticList&) = delete;
    StaticList& operator=(const StaticList&) = delete;

protected:
    StaticList();
    virtual ~StaticList();
    // Finalises the next older registered object, when there is one.
    void FinalizedNext();

private:
    StaticList* fNewer = nullptr;
    StaticList* fOlder = nullptr;
};

// A static object of type T registered with the StaticList.  T provides
// Finalize() (its orderly release, harmless when already released).
template <class T>
class StaticObject : public T, public StaticList {
public:
    using T::T;
    void Finalize() override {
        T::Finalize();
        FinalizedNext();
    }
};

}  // namespace KIV7_AVX
