// The conform of an effect instance saved by an older edition: the old effect
// id and sequence data, then the old parameter values one by one, become
// values and key frames of the new effect's host parameters.  What old
// parameter becomes which new one is read from the effect's conform file:
// "<install folder>/NUX Conform Files/NUX AVX <3.0|4.0|5.0>/<component name>.txt",
// one entry a line: kind, new parameter id, type word, rest of the line.
//
// The conform component keeps one ConformSession and forwards the host's
// three calls to it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"
#include "host/ConformFile.h"

namespace acf {
class IAVXEffectContext;
}

KIV_BEGIN_DEPTH

class ParamHelper;
class RUV2NUX_Interface;
class SplineMaskDataRUV2;

class ConformSession {
public:
    ConformSession();
    ~ConformSession();
    ConformSession(const ConformSession&) = delete;
    ConformSession& operator=(const ConformSession&) = delete;

    // classId: the conform component's own class id (kind 4).
    acf::Result Begin(const acf::UID& classId, acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext,
                      const char* oldEffectId, const void* oldSequenceData, uint32_t size);
    acf::Result Value(const char* oldName, const void* value, uint32_t size, double time);
    acf::Result End();

    int32_t Version() const { return fVersion; }
    const ConformLists& Lists() const { return fLists; }

private:
    void SetConformValue(const acf::UID& uid, double time, const acf::UID& type, const void* value, uint32_t size);
    void FinishEntry(const ConformEntry& entry);
    struct Member {
        acf::UID uid;
        acf::UID type;
    };
    void SimplifyKeyframes(const std::vector<Member>& members);
    // Writes every spline mask of the old data to the host at its time.
    void StoreSplineMasks();
    void Reset();

    // The spline masks of an old pixel-chooser effect, by old time: the
    // point count announced and the points received so far.
    struct SplineEntry {
        int32_t count = 0;
        std::unique_ptr<SplineMaskDataRUV2> data;
    };

    acf::IACFUnknown* fHost = nullptr;
    acf::IAVXEffectContext* fEffectContext = nullptr;
    std::unique_ptr<RUV2NUX_Interface> fDriver;
    std::unique_ptr<ParamHelper> fHelper;
    int32_t fVersion = 0;
    int32_t fState = 0;
    int32_t fIndex = 0;
    double fLastTime = -1.0;
    ConformLists fLists;
    std::map<double, SplineEntry> fSplines;
};

KIV_END_DEPTH
