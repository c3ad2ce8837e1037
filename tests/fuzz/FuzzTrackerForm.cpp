// Fuzz target: a point tracker's saved form as the effect's sequence data
// carries it (any form version, record counts and indices from the input),
// written back out after reading.
#include <cstddef>
#include <cstdint>

#include "XPlatform/Toolbox/Handles.h"
#include "params/Stream.h"
#include "tracking/PointTracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    StreamInPointer<BigEndian> stream(data + 1, int32_t(size - 1));
    PointTracker tracker(4, 0);
    // The first byte sets the span the tracker covers.
    tracker.SetRecordLimit(int32_t(data[0]) * 16 + 5);
    tracker.Read(stream);
    Handle out = nullptr;
    {
        StreamOutHandle<BigEndian> writer(&out, 256);
        tracker.Write(writer);
    }
    DisposeHandle(out);
    return 0;
}
