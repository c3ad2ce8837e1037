// Median selection networks for small windows of 8-bit pixels: every byte
// lane (each channel of every pixel in a vector) gets the median of the
// window's values at once, with vector minimum and maximum only.
//
// A network for n inputs (n odd) is derived at compile time from the
// odd-even merge sort of the next power of two p >= n: the p - n extra wires
// hold known values (the smallest below, the largest above, so that the
// median of the n values stays at one fixed wire), exchanges that involve a
// known value become renamings, and exchanges whose results never reach the
// median wire are dropped; an exchange with only one result needed keeps
// only its minimum or its maximum.
#pragma once
#include <array>
#include <cstdint>

namespace kivmedian {

// One step of a network: a = min(a, b) and/or b = max(a, b).
struct NetworkStep {
    uint8_t a = 0, b = 0;
    uint8_t keep = 0;  // 1 minimum only, 2 maximum only, 3 both
};

template <int N>
struct MedianNetwork {
    static_assert(N % 2 == 1 && N >= 3 && N <= 49, "odd window areas up to 49");
    static constexpr int kWires = [] {
        int p = 1;
        while (p < N) p <<= 1;
        return p;
    }();
    static constexpr int kMaxSteps = 1024;

    struct Plan {
        std::array<NetworkStep, kMaxSteps> steps{};
        int count = 0;
        int median = 0;  // the register that ends with the median
    };

    static constexpr Plan Build() {
        constexpr int p = kWires;
        const int low = (p - N) / 2;  // wires that hold the smallest value
        // Each wire holds a register (0..N - 1), or -1 for the smallest
        // value, or -2 for the largest.
        std::array<int, kWires> wire{};
        for (int w = 0; w < p; ++w) wire[w] = w < low ? -1 : (w < low + N ? w - low : -2);
        std::array<NetworkStep, kMaxSteps> all{};
        int count = 0;
        const auto exchange = [&](int i, int j) {  // i < j: min to i, max to j
            const int a = wire[i], b = wire[j];
            if (a >= 0 && b >= 0) {
                all[count++] = NetworkStep{uint8_t(a), uint8_t(b), 3};
                return;
            }
            // A known value on one side: the order is known, nothing is
            // computed; the contents swap when they stand the wrong way.
            const bool swap = a == -2 || b == -1;
            if (swap && !(a == -1 && b == -1) && !(a == -2 && b == -2)) {
                wire[i] = b;
                wire[j] = a;
            }
        };
        for (int k = 1; k < p; k <<= 1)
            for (int m = k; m >= 1; m >>= 1)
                for (int j = m % k; j + m < p; j += 2 * m)
                    for (int i = 0; i < m && i + j + m < p; ++i)
                        if ((i + j) / (2 * k) == (i + j + m) / (2 * k)) exchange(i + j, i + j + m);
        Plan plan;
        plan.median = wire[low + (N - 1) / 2];
        // Backwards: keep what reaches the median.
        std::array<bool, N> needed{};
        needed[plan.median] = true;
        std::array<NetworkStep, kMaxSteps> kept{};
        int n = 0;
        for (int s = count - 1; s >= 0; --s) {
            NetworkStep st = all[s];
            const bool na = needed[st.a], nb = needed[st.b];
            if (!na && !nb) continue;
            st.keep = uint8_t((na ? 1 : 0) | (nb ? 2 : 0));
            needed[st.a] = needed[st.b] = true;
            kept[n++] = st;
        }
        for (int s = 0; s < n; ++s) plan.steps[s] = kept[n - 1 - s];
        plan.count = n;
        return plan;
    }

    static constexpr Plan kPlan = Build();
};

}  // namespace kivmedian
