// Helpers of the map tests: worlds and maps filled from a function, and a
// host with a chosen pixel aspect.
#pragma once
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "XPlatform/Classes/WorldTestUtil.h"

KIV_BEGIN_DEPTH
namespace maptest {

template <class Fn>
void FillMap(ProcessMap& map, Fn fn) {
    for (int y = 0; y < map.GetHeight(); ++y)
        for (int x = 0; x < map.GetWidth(); ++x) map.GetRow(y)[x] = fn(x, y);
}

inline bool SameWeights(const ProcessMap& a, const ProcessMap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (a.GetRow(y)[x] != b.GetRow(y)[x]) return false;
    return true;
}

}  // namespace maptest
KIV_END_DEPTH

class AspectHost : public MPTestHost {
public:
    explicit AspectHost(float aspect) : fAspect(aspect) {}
    float GetPixelAspect() override { return fAspect; }

private:
    float fAspect;
};
