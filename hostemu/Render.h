// The host objects of one render call in the emulated host: the effect
// context (sizes, aspect, duration, frame rate, inputs, parameters, the
// abort/progress callback, the output's field format), the render context
// (time and field), the frame position and the output holder.
//
// Settings are fixed when an object is made, except the progress callback
// and the values in the parameter store; every query may come from several
// pool threads at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "acf/AVXHost.h"
#include "hostemu/Clips.h"
#include "hostemu/HostObject.h"
#include "hostemu/Images.h"

namespace ruv2host {

class ParameterStore;

struct EffectContextSettings {
    int32_t frameWidth = 1920;
    int32_t frameHeight = 1080;
    // Operations 4 and 5; 0 means "the frame size".
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    double pictureAspect = 16.0 / 9.0;
    int32_t duration = 30;
    double frameRate = 29.97;
    // Operation 22: 2 natural input order, else reversed.
    int32_t inputOrder = 1;
    // The output's field format (operation 17).
    int32_t fieldLayout = 0;
    int32_t dominantField = 1;
};

// (done, total, flag) -> non-zero asks the effect to stop.
using ProgressCallback = std::function<int32_t(int32_t done, int32_t total, int32_t flag)>;

class FieldFormatObject final : public acf::IAVXFieldFormat, public RefCounted {
public:
    FieldFormatObject(std::shared_ptr<ObjectTracker> tracker, int32_t dominant, int32_t layout);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result Reserved3() override { return acf::kENotImplemented; }
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    acf::Result Reserved6() override { return acf::kENotImplemented; }
    acf::Result Reserved7() override { return acf::kENotImplemented; }
    acf::Result Reserved8() override { return acf::kENotImplemented; }
    acf::Result Reserved9() override { return acf::kENotImplemented; }
    int32_t GetDominantField() override { return fDominant; }
    int32_t GetFieldLayout() override { return fLayout; }

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    int32_t fDominant;
    int32_t fLayout;
};

class EffectContextObject final : public acf::IAVXEffectContext, public RefCounted {
public:
    // clips: in the host's input order (host index 0 first).  The parameter
    // store must outlive the context.
    EffectContextObject(std::shared_ptr<ObjectTracker> tracker, const EffectContextSettings& settings,
                        ParameterStore* parameters, std::vector<HostRef<InputClipObject>> clips);
    RUV2HOST_UNKNOWN_OPERATIONS

    acf::Result Reserved3() override { return acf::kENotImplemented; }
    int32_t GetImageWidth() override;
    int32_t GetImageHeight() override;
    int32_t GetFrameWidth() override { return fSettings.frameWidth; }
    int32_t GetFrameHeight() override { return fSettings.frameHeight; }
    double GetPictureAspect() override { return fSettings.pictureAspect; }
    int32_t GetDuration() override { return fSettings.duration; }
    acf::Result Reserved10() override { return acf::kENotImplemented; }
    int32_t GetInputCount() override { return int32_t(fClips.size()); }
    // kEFail for an index without clip.
    acf::Result GetInputClip(int32_t index, const acf::UID& clipId, const acf::UID& iid, void** out) override;
    acf::Result Reserved13() override { return acf::kENotImplemented; }
    acf::Result Reserved14() override { return acf::kENotImplemented; }
    acf::Result Reserved15() override { return acf::kENotImplemented; }
    acf::Result Reserved16() override { return acf::kENotImplemented; }
    acf::Result GetFieldFormat(acf::IAVXFieldFormat** out) override;
    acf::Result GetParameter(const acf::UID& parameterUid, const acf::UID& iid, void** out) override;
    acf::Result CopyParameter(const acf::UID& fromUid, const acf::UID& toUid) override;
    double GetFrameRate() override { return fSettings.frameRate; }
    acf::Result Reserved21() override { return acf::kENotImplemented; }
    int32_t GetInputOrder() override { return fSettings.inputOrder; }
    int32_t ReportProgress(int32_t done, int32_t total, int32_t flag) override;

    void SetProgressCallback(ProgressCallback callback);
    const EffectContextSettings& Settings() const { return fSettings; }
    int32_t ProgressReports() const { return fProgressReports.load(); }

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    EffectContextSettings fSettings;
    ParameterStore* fParameters;
    std::vector<HostRef<InputClipObject>> fClips;
    std::mutex fProgressMutex;
    ProgressCallback fProgress;
    std::atomic<int32_t> fProgressReports{0};
};

class RenderContextObject final : public acf::IAVXRenderContext, public RefCounted {
public:
    // fieldCode: 0 or 3 a whole frame, 1 or 2 one field.
    RenderContextObject(std::shared_ptr<ObjectTracker> tracker, double time, int32_t fieldCode);
    RUV2HOST_UNKNOWN_OPERATIONS
    double GetTime() override { return fTime; }
    int32_t GetFieldCode() override { return fFieldCode; }

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    double fTime;
    int32_t fFieldCode;
};

class FramePositionObject final : public acf::IAVXFramePosition, public RefCounted {
public:
    FramePositionObject(std::shared_ptr<ObjectTracker> tracker, int32_t frame);
    RUV2HOST_UNKNOWN_OPERATIONS
    int32_t GetFrame() override { return fFrame; }

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    int32_t fFrame;
};

class OutputHolderObject final : public acf::IAVXOutputHolder, public RefCounted {
public:
    OutputHolderObject(std::shared_ptr<ObjectTracker> tracker, HostRef<HostImage> image);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result Reserved3() override { return acf::kENotImplemented; }
    // Index 0 with the output image type and the host-image interface: the
    // image, referenced; anything else kEInvalidArg.  A refusal set by
    // RefuseImage answers that code.
    acf::Result GetImage(int32_t index, const acf::UID& imageType, const acf::UID& iid, void** out) override;

    HostImage* Image() const { return fImage.Get(); }
    void RefuseImage(acf::Result code) { fRefusal = code; }
    // Fault injection: the first `grants` queries get the image, later ones
    // answer `code` (a host that loses its output frame while the effect
    // renders).
    void RefuseImageAfter(int32_t grants, acf::Result code) {
        fGrants = grants;
        fLateRefusal = code;
    }

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    HostRef<HostImage> fImage;
    std::atomic<acf::Result> fRefusal{acf::kOk};
    std::atomic<int32_t> fGrants{-1};
    std::atomic<acf::Result> fLateRefusal{acf::kOk};
};

// The five objects of one render call, made together.
struct RenderCall {
    HostRef<EffectContextObject> effectContext;
    HostRef<RenderContextObject> renderContext;
    HostRef<FramePositionObject> framePosition;
    HostRef<OutputHolderObject> outputHolder;
};

// frame: the frame number; fieldCode as for the render context (the time is
// frame, plus 0.5 for field 2).
RenderCall MakeRenderCall(const std::shared_ptr<ObjectTracker>& tracker, const EffectContextSettings& settings,
                          ParameterStore* parameters, std::vector<HostRef<InputClipObject>> clips,
                          HostRef<HostImage> output, int32_t frame, int32_t fieldCode);

}  // namespace ruv2host
