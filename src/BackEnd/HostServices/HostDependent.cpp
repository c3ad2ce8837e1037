/*
 * Keeps the borrowed host pointer and derives the horizontal render scale from that host.
 */
#include "BackEnd/HostServices/HostDependent.h"

#include "XPlatform/Classes/Rect.h"
#include "XPlatform/Toolbox/LException.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

HostDependent::~HostDependent() { Destroy(); }

void HostDependent::Destroy() { fHost = nullptr; }

void HostDependent::SetHost(Host* host) {
    if (host == nullptr) ThrowLException(kNilPointerErr);
    fHost = host;
}

float HostDependent::GetDownsampleX() const {
    if (fHost->HasDownsampleFractions()) {
        int32_t xNum = 0, xDen = 0, yNum = 0, yDen = 0;
        fHost->GetDownsample(xNum, xDen, yNum, yDen);
        // A fraction of 1 over 2 answers 0.5; a zero denominator falls through to the measured
        // width.
        if (xDen != 0) return static_cast<float>(xNum) / static_cast<float>(xDen);
    }
    const Rect frame = fHost->GetFrameSize();
    const auto width = static_cast<int16_t>(frame.right - frame.left);
    // A 960 pixel wide rectangle in a 1920 wide frame also answers 0.5.
    return static_cast<float>(width) / fHost->GetFrameWidth();
}

KIV_END_DEPTH
