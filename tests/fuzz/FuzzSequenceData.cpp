// Fuzz target: sequence data a host hands back from a saved project.  An
// effect with the tracker layer (Invert) is set up, given the bytes as its
// sequence data and re-set-up, then flattened, rendered on a small frame and
// set down, the way a host reopens a project and plays it.
//
// The first byte chooses the form of the rest:
//   even: the rest is the whole sequence-data handle;
//   odd:  the rest patches a freshly flattened handle of the effect, as
//         (offset high, offset low, value) triples, so the reader is
//         exercised deep inside well-formed data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "XPlatform/Toolbox/Handles.h"
#include "effects/color/Invert.h"
#include "effects/framework/EffectHarness.h"
#include "tests/fuzz/FuzzEffectFrame.h"

namespace {

Handle HandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = NewHandle(int32_t(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(h->data, bytes.data(), bytes.size());
    return h;
}

std::vector<uint8_t> BytesOf(Handle h) {
    if (!h) return {};
    return std::vector<uint8_t>(h->data, h->data + GetHandleSize(h));
}

// The flattened sequence data of a fresh instance, made once.
const std::vector<uint8_t>& FreshFlattened() {
    static const std::vector<uint8_t> bytes = [] {
        KIVInvertFilterNS::KIVInvertFilter fx;
        FrameTestHost host;
        host.Ready(fx);
        host.Run(fx, kCmdSequenceSetup);
        host.Run(fx, kCmdSequenceFlatten);
        std::vector<uint8_t> flat = BytesOf(host.in.sequenceData);
        host.Run(fx, kCmdSequenceSetdown);
        if (host.in.sequenceData) DisposeHandle(host.in.sequenceData);
        return flat;
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    std::vector<uint8_t> stored;
    if ((data[0] & 1) == 0) {
        stored.assign(data + 1, data + size);
    } else {
        stored = FreshFlattened();
        for (size_t i = 1; i + 2 < size && !stored.empty(); i += 3) {
            const size_t at = ((size_t(data[i]) << 8) | data[i + 1]) % stored.size();
            stored[at] = data[i + 2];
        }
    }

    KIVInvertFilterNS::KIVInvertFilter fx;
    FrameTestHost host;
    host.Ready(fx);
    host.in.sequenceData = HandleOf(stored);
    RenderSaveAndSetDown(fx, host, host.Run(fx, kCmdSequenceResetup) == 0);
    return 0;
}
