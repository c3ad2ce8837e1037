// Rows of output kernels that write whole 64-byte lines their own way,
// placed at every start within a line: the helper of the kernel tests that
// compare such a form with the plain one.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace blurtest {

// write(out) of a row of rowBytes bytes by both forms, the row starting at
// every pixel position of a 64-byte line and once off the pixels'
// alignment, each into a buffer filled with `fill` that begins and ends a
// line or more away from the row: the same bytes everywhere in the buffer
// (nothing written outside the row).  `what` names the case on failure.
template <class Plain, class Other>
void ExpectSameBytesAtEveryStartInALine(size_t rowBytes, uint8_t fill, const Plain& plain, const Other& other,
                                        const std::string& what) {
    constexpr size_t kLine = 64;
    const size_t bytes = rowBytes + 3 * kLine;
    std::vector<uint8_t> first(bytes + kLine), second(bytes + kLine);
    const auto lineStart = [&](std::vector<uint8_t>& b) {
        return b.data() + (kLine - reinterpret_cast<uintptr_t>(b.data()) % kLine) % kLine;
    };
    uint8_t* const a = lineStart(first);
    uint8_t* const b = lineStart(second);
    std::vector<size_t> starts;
    for (size_t pixel = 0; pixel <= kLine / 4; ++pixel) starts.push_back(kLine + 4 * pixel);
    starts.push_back(kLine + 6);
    for (const size_t start : starts) {
        std::fill(a, a + bytes, fill);
        std::fill(b, b + bytes, fill);
        plain(a + start);
        other(b + start);
        ASSERT_TRUE(std::equal(a, a + bytes, b)) << what << ", start " << start % kLine << " bytes into a line";
    }
}

}  // namespace blurtest
