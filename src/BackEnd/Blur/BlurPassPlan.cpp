#include "BackEnd/Blur/BlurPassPlan.h"

KIV_BEGIN_DEPTH

namespace {

struct PassPlan {
    int32_t product;
    int32_t threes, fours, fives;
};

// Every product 3^a 4^b 5^c up to 108 that a plan uses, in order.
constexpr PassPlan kBlurPassPlans[17] = {
    {3, 1, 0, 0},   {4, 0, 1, 0},   {5, 0, 0, 1},  {9, 2, 0, 0},   {12, 1, 1, 0},  {15, 1, 0, 1},
    {16, 0, 2, 0},  {20, 0, 1, 1},  {27, 3, 0, 0}, {36, 2, 1, 0},  {45, 2, 0, 1},  {48, 1, 2, 0},
    {64, 0, 3, 0},  {75, 1, 0, 2},  {81, 4, 0, 0}, {100, 0, 1, 2}, {108, 3, 1, 0},
};

}  // namespace

int32_t PlanBlurPasses(int32_t requested, int32_t passCounts[6]) {
    int32_t extraFours = 0;
    while (requested > 107) {
        requested /= 4;
        ++extraFours;
    }
    // Neighbouring plans from the top down: a request from the (truncated)
    // midpoint on takes the larger product.  Plan 0 is the fallback.
    int32_t chosen = 0;
    for (int32_t upper = 16; upper >= 2; --upper) {
        const int32_t lo = kBlurPassPlans[upper - 1].product;
        const int32_t hi = kBlurPassPlans[upper].product;
        const int32_t mid = (lo + hi) >> 1;
        if (mid <= requested && requested <= hi) {
            chosen = upper;
            break;
        }
        if (lo <= requested && requested <= mid) {
            chosen = upper - 1;
            break;
        }
    }
    const PassPlan& plan = kBlurPassPlans[chosen];
    passCounts[0] = passCounts[1] = passCounts[2] = 0;
    passCounts[3] = plan.threes;
    passCounts[4] = plan.fours + extraFours;
    passCounts[5] = plan.fives;
    if (extraFours == 0) return plan.product;
    float reach = float(plan.product);
    for (int32_t i = 0; i < extraFours; ++i) reach *= 4.0f;
    return int32_t(reach);
}

KIV_END_DEPTH
