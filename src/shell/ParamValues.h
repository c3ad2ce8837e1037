// Parameter values at a time for renderers.
//
// Effects whose renderers need a parameter's value at another time than the
// current frame read it through KIVFilterShell, a mix-in base that holds the
// effect's FilterShell.  Each getter maps the id to the control's host
// index, checks the parameter out at the requested time into a record of its
// own (the control's record is not touched) and converts the value word.
// Any failure, an unmapped id included, gives the getter's neutral answer
// without calling the host.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/PixelTypes.h"

struct InData;

KIV_BEGIN_DEPTH

class FilterShell;

class KIVFilterShell {
public:
    explicit KIVFilterShell(FilterShell* shell = nullptr) : fShell(shell) {}
    virtual ~KIVFilterShell() = default;

    FilterShell* GetFilterShell() const { return fShell; }
    void SetFilterShell(FilterShell* shell) { fShell = shell; }

    // time and timeStep are host time units; inData is not used.
    int32_t GetParamIntAtTime(const InData* inData, int32_t id, int32_t time, int32_t timeStep);      // 0
    int32_t GetParamPopupAtTime(const InData* inData, int32_t id, int32_t time, int32_t timeStep);    // 1 (1-based)
    bool GetParamCheckboxAtTime(const InData* inData, int32_t id, int32_t time, int32_t timeStep);    // false
    // 16.16 degrees / 46080: 180 degrees give 256.
    double GetParamAngleAtTime(const InData* inData, int32_t id, int32_t time, int32_t timeStep);     // 0.0
    // The four value bytes in record order (alpha, red, green, blue), then
    // alpha 255; on failure only the alpha byte is written (255).
    void GetParamColorAtTime(const InData* inData, int32_t id, int32_t time, int32_t timeStep, uint8_t out[4]);
    double GetParamFixedAtTime(const InData* inData, int32_t id, int32_t time, int32_t timeStep);     // 0.0
    double GetParamFloatAtTime(const InData* inData, int32_t id, int32_t time, int32_t timeStep);     // 0.0

private:
    // Checks the parameter out into a record of its own; false on failure.
    bool Checkout(int32_t id, int32_t time, int32_t timeStep, uint32_t& word, uint8_t bytes[4]);

    FilterShell* fShell;
};

KIV_END_DEPTH
