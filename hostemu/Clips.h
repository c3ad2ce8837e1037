// Input clips of the emulated host: a clip serves the host image of any frame
// and field.  Its frames come from a source function (a test card, an image
// sequence, a single still), called from whichever thread asks; the source
// must be safe for that.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "acf/AVXHost.h"
#include "hostemu/HostObject.h"
#include "hostemu/Images.h"

namespace ruv2host {

// The frame (already clamped to the clip's frames) and field (0 a whole
// frame, 1 or 2 one field) asked for; an empty reference means the host has
// no frame there.
using FrameSource = std::function<HostRef<HostImage>(int32_t frame, int32_t field, int32_t fieldLayout)>;

class InputClipObject final : public acf::IAVXInputClip, public RefCounted {
public:
    // frameCount 0: every frame number is passed through unchanged;
    // otherwise frames are clamped to 0 .. frameCount - 1.
    InputClipObject(std::shared_ptr<ObjectTracker> tracker, FrameSource source, int32_t frameCount = 0);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result Reserved3() override { return acf::kENotImplemented; }
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    // *out null (and kOk) when the source has no frame.
    acf::Result GetFrame(int32_t frame, int32_t field, int32_t fieldLayout, acf::IAVXHostImage** out) override;

    // How many frames were served (tests).
    int32_t FramesServed() const { return fServed.load(); }

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    FrameSource fSource;
    int32_t fFrameCount;
    std::atomic<int32_t> fServed{0};
};

// A clip that serves the same image for every frame.
HostRef<InputClipObject> MakeStillClip(const std::shared_ptr<ObjectTracker>& tracker, HostRef<HostImage> image);
// A clip of one interlaced frame held as its two fields: field 2 serves
// field2, field 1 (and a whole-frame request) field1, for every frame.
HostRef<InputClipObject> MakeFieldClip(const std::shared_ptr<ObjectTracker>& tracker, HostRef<HostImage> field1,
                                       HostRef<HostImage> field2);
// A clip over a list of frames (frame n is images[n], clamped to the list).
HostRef<InputClipObject> MakeSequenceClip(const std::shared_ptr<ObjectTracker>& tracker,
                                          std::vector<HostRef<HostImage>> images);

}  // namespace ruv2host
