/*
 * Answers a plug-in's queries during one render from values captured beforehand. MakeRenderCall
 * builds four of the objects, and the effect context makes the field format itself on request.
 * Clips, the output image and the field format are handed out with a reference added for the
 * receiver, while parameter queries go on to a ParameterStore that is only borrowed. Settings are
 * copied at construction and read without a lock; the progress callback sits behind a mutex and
 * the output holder's refusal state in atomics, because queries can come from several threads.
 */
#include "hostemu/Render.h"

#include "acf/ACFIds.h"
#include "hostemu/Parameters.h"

namespace ruv2host {

namespace {
// Interface ids the emulator answers for its own render objects; the plug-in
// receives these objects as arguments and never asks for them.
constexpr acf::UID kIID_EffectContext = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x56, 0x45, 0x43, 0x01}};
constexpr acf::UID kIID_RenderContext = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x56, 0x52, 0x43, 0x01}};
constexpr acf::UID kIID_FramePosition = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x56, 0x46, 0x50, 0x01}};
constexpr acf::UID kIID_OutputHolder = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x56, 0x4F, 0x48, 0x01}};
constexpr acf::UID kIID_FieldFormat = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x56, 0x46, 0x46, 0x01}};
}  // namespace

// Both values are int32_t, so swapping dominant and layout would still compile; GetFieldFormat
// relies on the dominant field coming first.
FieldFormatObject::FieldFormatObject(std::shared_ptr<ObjectTracker> tracker, int32_t dominant, int32_t layout)
    : RefCounted(std::move(tracker), "field format"), fDominant(dominant), fLayout(layout) {}

acf::Result FieldFormatObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_FieldFormat)
        return Answer(static_cast<acf::IAVXFieldFormat*>(this), out);
    return NoInterface(out);
}

EffectContextObject::EffectContextObject(std::shared_ptr<ObjectTracker> tracker, const EffectContextSettings& settings,
                                         ParameterStore* parameters, std::vector<HostRef<InputClipObject>> clips)
    : RefCounted(std::move(tracker), "effect context"), fSettings(settings), fParameters(parameters),
      fClips(std::move(clips)) {}

// The cast picks the interface base before the pointer becomes untyped, since the class also
// derives from RefCounted. The base interface and the object's own id yield the same pointer.
acf::Result EffectContextObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_EffectContext)
        return Answer(static_cast<acf::IAVXEffectContext*>(this), out);
    return NoInterface(out);
}

// Zero or a negative setting falls back to the frame: imageWidth 0 with frameWidth 1920 gives
// 1920. Width and height fall back independently.
int32_t EffectContextObject::GetImageWidth() {
    return fSettings.imageWidth > 0 ? fSettings.imageWidth : fSettings.frameWidth;
}
int32_t EffectContextObject::GetImageHeight() {
    return fSettings.imageHeight > 0 ? fSettings.imageHeight : fSettings.frameHeight;
}

// The index alone selects the clip; the two UIDs are ignored, and the result is an IAVXInputClip
// whatever they hold.
acf::Result EffectContextObject::GetInputClip(int32_t index, const acf::UID&, const acf::UID&, void** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    // With two clips, indices 0 and 1 pass and 2 fails. An empty reference inside the list fails
    // the same way, with *out already null.
    if (index < 0 || index >= int32_t(fClips.size()) || !fClips[size_t(index)]) return acf::kEFail;
    InputClipObject* clip = fClips[size_t(index)].Get();
    // fClips keeps its own reference; this one belongs to the receiver, whose release would
    // otherwise use up the context's.
    clip->AddRefCount();
    *out = static_cast<acf::IAVXInputClip*>(clip);
    return acf::kOk;
}

acf::Result EffectContextObject::GetFieldFormat(acf::IAVXFieldFormat** out) {
    if (!out) return acf::kEInvalidArg;
    // Each call makes a fresh object, so two queries return different pointers with equal values.
    auto* f = new FieldFormatObject(TrackerPtr(), fSettings.dominantField, fSettings.fieldLayout);
    f->AddRefCount();
    *out = f;
    return acf::kOk;
}

acf::Result EffectContextObject::GetParameter(const acf::UID& parameterUid, const acf::UID& iid, void** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    if (!fParameters) return acf::kEFail;
    return fParameters->GetParameter(parameterUid, iid, out);
}

acf::Result EffectContextObject::CopyParameter(const acf::UID& fromUid, const acf::UID& toUid) {
    if (!fParameters) return acf::kEFail;
    return fParameters->CopyParameter(fromUid, toUid);
}

// The count rises even when no callback is set. The callback runs under the mutex, so reports from
// several threads reach it one at a time; it must not call ReportProgress or SetProgressCallback
// on this context, as std::mutex is not recursive.
int32_t EffectContextObject::ReportProgress(int32_t done, int32_t total, int32_t flag) {
    fProgressReports.fetch_add(1);
    std::lock_guard<std::mutex> lock(fProgressMutex);
    return fProgress ? fProgress(done, total, flag) : 0;
}

// Waits for a running callback to finish; once this returns, the old callback is not called again.
void EffectContextObject::SetProgressCallback(ProgressCallback callback) {
    std::lock_guard<std::mutex> lock(fProgressMutex);
    fProgress = std::move(callback);
}

RenderContextObject::RenderContextObject(std::shared_ptr<ObjectTracker> tracker, double time, int32_t fieldCode)
    : RefCounted(std::move(tracker), "render context"), fTime(time), fFieldCode(fieldCode) {}

acf::Result RenderContextObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_RenderContext)
        return Answer(static_cast<acf::IAVXRenderContext*>(this), out);
    return NoInterface(out);
}

FramePositionObject::FramePositionObject(std::shared_ptr<ObjectTracker> tracker, int32_t frame)
    : RefCounted(std::move(tracker), "frame position"), fFrame(frame) {}

acf::Result FramePositionObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_FramePosition)
        return Answer(static_cast<acf::IAVXFramePosition*>(this), out);
    return NoInterface(out);
}

OutputHolderObject::OutputHolderObject(std::shared_ptr<ObjectTracker> tracker, HostRef<HostImage> image)
    : RefCounted(std::move(tracker), "output holder"), fImage(std::move(image)) {}

acf::Result OutputHolderObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_OutputHolder)
        return Answer(static_cast<acf::IAVXOutputHolder*>(this), out);
    return NoInterface(out);
}

acf::Result OutputHolderObject::GetImage(int32_t index, const acf::UID& imageType, const acf::UID& iid, void** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    // A refusal set by RefuseImage wins over everything but a null out, and uses up no grant.
    if (const acf::Result refusal = fRefusal.load(); refusal != acf::kOk) return refusal;
    // A negative count means no limit. With 2 grants, fetch_sub yields 2, then 1, and both queries
    // go on; the third yields 0 and is refused. A grant is spent before the arguments are checked,
    // so a malformed query costs one too.
    if (fGrants.load() >= 0 && fGrants.fetch_sub(1) <= 0) {
        // The subtraction has just left -1, which would read as "no limit", so the count goes back
        // to 0.
        fGrants = 0;
        return fLateRefusal.load();
    }
    if (index != 0 || imageType != acf::kImageType_Output || iid != acf::kIID_IAVXHostImage || !fImage)
        return acf::kEInvalidArg;
    fImage->AddRefCount();
    *out = static_cast<acf::IAVXHostImage*>(fImage.Get());
    return acf::kOk;
}

RenderCall MakeRenderCall(const std::shared_ptr<ObjectTracker>& tracker, const EffectContextSettings& settings,
                          ParameterStore* parameters, std::vector<HostRef<InputClipObject>> clips,
                          HostRef<HostImage> output, int32_t frame, int32_t fieldCode) {
    RenderCall call;
    call.effectContext = MakeHostObject<EffectContextObject>(tracker, settings, parameters, std::move(clips));
    // Frame 12 gives time 12.5 for field code 2 and 12.0 for any other code; the frame position
    // stays 12 in both cases.
    call.renderContext =
        MakeHostObject<RenderContextObject>(tracker, double(frame) + (fieldCode == 2 ? 0.5 : 0.0), fieldCode);
    call.framePosition = MakeHostObject<FramePositionObject>(tracker, frame);
    call.outputHolder = MakeHostObject<OutputHolderObject>(tracker, std::move(output));
    return call;
}

}  // namespace ruv2host
