// Parameter values at a time for renderers.
#include "shell/ParamValues.h"

#include <cstring>

#include "shell/controls/AEControl.h"
#include "XPlatform/Classes/AERecords.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

bool KIVFilterShell::Checkout(int32_t id, int32_t time, int32_t timeStep, uint32_t& word, uint8_t bytes[4]) {
    if (!fShell) return false;
    const int32_t index = fShell->GetParamIndex(id);
    AEControl* control = index == -1 ? nullptr : fShell->GetControl(index);
    const int32_t host = control ? control->GetHostIndex() : -1;
    if (host == -1) return false;
    ParamDef record{};
    if (fShell->CheckoutParam(host, &record, time, false, timeStep) != 0) return false;
    word = uint32_t(record.u.value);
    std::memcpy(bytes, &record.u, 4);
    return true;
}

int32_t KIVFilterShell::GetParamIntAtTime(const InData*, int32_t id, int32_t time, int32_t timeStep) {
    uint32_t w = 0;
    uint8_t b[4];
    return Checkout(id, time, timeStep, w, b) ? int32_t(w) : 0;
}

int32_t KIVFilterShell::GetParamPopupAtTime(const InData*, int32_t id, int32_t time, int32_t timeStep) {
    uint32_t w = 0;
    uint8_t b[4];
    return Checkout(id, time, timeStep, w, b) ? int32_t(w) : 1;
}

bool KIVFilterShell::GetParamCheckboxAtTime(const InData*, int32_t id, int32_t time, int32_t timeStep) {
    uint32_t w = 0;
    uint8_t b[4];
    return Checkout(id, time, timeStep, w, b) && w != 0;
}

double KIVFilterShell::GetParamAngleAtTime(const InData*, int32_t id, int32_t time, int32_t timeStep) {
    uint32_t w = 0;
    uint8_t b[4];
    return Checkout(id, time, timeStep, w, b) ? double(int32_t(w)) / 46080.0 : 0.0;
}

void KIVFilterShell::GetParamColorAtTime(const InData*, int32_t id, int32_t time, int32_t timeStep, uint8_t out[4]) {
    uint32_t w = 0;
    uint8_t b[4];
    if (Checkout(id, time, timeStep, w, b)) std::memcpy(out, b, 4);
    out[0] = 255;
}

double KIVFilterShell::GetParamFixedAtTime(const InData*, int32_t id, int32_t time, int32_t timeStep) {
    uint32_t w = 0;
    uint8_t b[4];
    return Checkout(id, time, timeStep, w, b) ? double(int32_t(w)) / 65536.0 : 0.0;
}

double KIVFilterShell::GetParamFloatAtTime(const InData*, int32_t id, int32_t time, int32_t timeStep) {
    return GetParamFixedAtTime(nullptr, id, time, timeStep);
}

KIV_END_DEPTH
