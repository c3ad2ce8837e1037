// The identity of a GL buffer's or texture's content: an ordered list of
// 32-bit values describing what was written.  Equal keys mean equal content,
// so a caller compares the key it wants with the one recorded and rebuilds
// only when they differ.  Only equality is defined (bit patterns: a float
// +0.0 and -0.0 differ).
#pragma once
#include <cstdint>
#include <vector>

#include "common/KIV7_AVX.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API OglRenderKey {
public:
    OglRenderKey() = default;
    // count further arguments follow, each the address of a 32-bit value (an
    // int, a float, or a bool widened to a 32-bit 0 or 1 by the caller).
    OglRenderKey(int count, ...);
    OglRenderKey(const OglRenderKey&) = default;
    OglRenderKey& operator=(const OglRenderKey&) = default;

    // Appends the 32-bit value stored at the address.
    void AddParameter(const void* value);
    // Appends a value directly.
    void Add(int32_t value) { fValues.push_back(uint32_t(value)); }
    void Add(float value);
    void Clear() { fValues.clear(); }
    bool IsEmpty() const { return fValues.empty(); }
    std::size_t Count() const { return fValues.size(); }

    bool operator==(const OglRenderKey& other) const { return fValues == other.fValues; }
    bool operator!=(const OglRenderKey& other) const { return !(*this == other); }

private:
    std::vector<uint32_t> fValues;
};

}  // namespace OGL_KIV7_AVX
