/*
 * Implements clips whose images come from a source function. GetFrame brings the frame number into
 * range, asks the source and hands the caller a counted reference. The Make functions differ in
 * the lambda and frame count they give the clip; the lambdas hold references, so the images live
 * as long as the clip.
 */
#include "hostemu/Clips.h"

#include <algorithm>

#include "acf/ACFIds.h"

namespace ruv2host {

InputClipObject::InputClipObject(std::shared_ptr<ObjectTracker> tracker, FrameSource source, int32_t frameCount)
    : RefCounted(std::move(tracker), "input clip"), fSource(std::move(source)), fFrameCount(frameCount) {}

acf::Result InputClipObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_InputClipB)
        return Answer(static_cast<acf::IAVXInputClip*>(this), out);
    return NoInterface(out);
}

acf::Result InputClipObject::GetFrame(int32_t frame, int32_t field, int32_t fieldLayout, acf::IAVXHostImage** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    // With 3 frames, 7 becomes 2 and -1 becomes 0. A count of 0 must skip this, as the upper bound
    // would be -1, below the lower one.
    if (fFrameCount > 0) frame = std::clamp(frame, 0, fFrameCount - 1);
    if (!fSource) return acf::kOk;
    HostRef<HostImage> image = fSource(frame, field, fieldLayout);
    if (!image) return acf::kOk;
    image->AddRefCount();
    *out = image.Get();
    fServed.fetch_add(1);
    return acf::kOk;
}

HostRef<InputClipObject> MakeStillClip(const std::shared_ptr<ObjectTracker>& tracker, HostRef<HostImage> image) {
    return MakeHostObject<InputClipObject>(
        tracker, [image](int32_t, int32_t, int32_t) { return image; }, 0);
}

HostRef<InputClipObject> MakeFieldClip(const std::shared_ptr<ObjectTracker>& tracker, HostRef<HostImage> field1,
                                       HostRef<HostImage> field2) {
    return MakeHostObject<InputClipObject>(
        tracker, [field1, field2](int32_t, int32_t field, int32_t) { return field == 2 ? field2 : field1; }, 0);
}

HostRef<InputClipObject> MakeSequenceClip(const std::shared_ptr<ObjectTracker>& tracker,
                                          std::vector<HostRef<HostImage>> images) {
    // Counted before the move below empties the list.
    const int32_t count = int32_t(images.size());
    auto shared = std::make_shared<std::vector<HostRef<HostImage>>>(std::move(images));
    return MakeHostObject<InputClipObject>(
        tracker,
        [shared](int32_t frame, int32_t, int32_t) {
            // An empty list has count 0, so GetFrame does not clamp and no index is valid;
            // otherwise the frame is already in range.
            return shared->empty() ? HostRef<HostImage>() : (*shared)[size_t(frame)];
        },
        count);
}

}  // namespace ruv2host
