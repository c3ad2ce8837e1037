// An effect of a loaded plug-in rendering frames the way an editing host
// renders them: the effect component made through the plug-in's class
// factory, its parameter values given their initial values, then one render
// call per frame (or field) with fresh call objects and the host's output
// image.
//
// EffectInstance is the instance alone, for a caller that builds its own
// clips and output images (kiv render).  FrameRenderer is the whole host
// path for one input of a fixed size and layout: it loads and registers the
// plug-in, keeps one input frame and one output image, and renders frame
// after frame into the same output, as a host playing a clip does.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acf/ACFTypes.h"
#include "hostemu/Attributes.h"
#include "hostemu/HostObject.h"
#include "hostemu/Images.h"
#include "hostemu/Layouts.h"
#include "hostemu/Render.h"

namespace acf {
class IAVXEffect;
class IAVXUpdateParams;
}

namespace ruv2host {

class Host;
class LoadedPlugin;
class ParameterStore;
class InputClipObject;
struct EffectEntry;
struct ParameterInfo;

// The index of a popup item named by text: the item's own text or, since
// the host's item texts carry the parameter's name ("Channel: YIQ"), the
// part after ": ", in any case.  nullopt when no item matches.
std::optional<int32_t> FindPopupItem(const ParameterInfo& parameter, const std::string& text);

class EffectInstance {
public:
    // Creates the entry's effect component and runs its parameter set-up with
    // an effect context of these settings and no inputs.  A refusal of the
    // class factory throws PluginError with the factory's result.
    EffectInstance(Host& host, LoadedPlugin& plugin, const EffectEntry& entry, const EffectContextSettings& settings);
    ~EffectInstance();
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    ParameterStore& Parameters() const { return *fStore; }
    // The host the instance lives in.
    Host& OwnerHost() const { return fHost; }
    const EffectContextSettings& Settings() const { return fSettings; }
    // What the component's parameter set-up answered.
    acf::Result SetupResult() const { return fSetupResult; }

    // One render call: clips in the host's input order, the output image the
    // effect writes, the frame number and field code (0 a whole frame, 1 or
    // 2 one field).  Answers the component's result.
    acf::Result Render(std::vector<HostRef<InputClipObject>> clips, HostRef<HostImage> output, int32_t frame,
                       int32_t fieldCode);
    // The host's progress callback for the following render calls (none: the
    // effect is never asked to stop).
    void SetProgressCallback(ProgressCallback callback) { fProgress = std::move(callback); }

    // A user's edit as an editing host reports it: the instance's
    // update-params component (made on first use through the class factory)
    // is told that the parameter of parameterUid changed (acf::kAllParamsUID:
    // any may have), at a frame, with the instance's layout context.
    // Answers the component's result; a plug-in without update-params
    // component throws PluginError.
    acf::Result NotifyParamChanged(const acf::UID& parameterUid, int32_t frame);
    // What the plug-in showed and hid in the instance's effect editor.
    LayoutState& Layouts() const { return *fLayouts; }

    // One value of an effect saved by an older edition: its old parameter
    // name, its bytes, and its time as a fraction of the effect's duration.
    struct OldValue {
        std::string name;
        std::vector<uint8_t> bytes;
        double time = 0.0;
    };
    // The host opens an old project: the entry's conform component is given
    // the old effect id, every old value in order and the end call, with
    // this instance's parameters.  Answers the begin call's result (the
    // values are still given when it fails, as a host does); a plug-in
    // without conform component throws PluginError.
    acf::Result Conform(const std::string& oldEffectId, const std::vector<OldValue>& values);

private:
    Host& fHost;
    LoadedPlugin& fPlugin;
    const ComponentDefinitionData* fComponent = nullptr;
    acf::UID fUpdateParamsClass = acf::kNilUID;
    acf::UID fConformClass = acf::kNilUID;
    acf::IAVXUpdateParams* fUpdateParams = nullptr;
    std::shared_ptr<LayoutState> fLayouts = std::make_shared<LayoutState>();
    EffectContextSettings fSettings;
    std::unique_ptr<ParameterStore> fStore;
    acf::IAVXEffect* fEffect = nullptr;
    acf::Result fSetupResult = acf::kOk;
    ProgressCallback fProgress;
};

struct FrameRendererSetup {
    std::string pluginPath;  // empty: the build tree's plug-in
    std::string hostName;    // empty: the emulated host's default name
    std::string effect;      // component name, display name or effect id
    int32_t width = 1920;
    int32_t height = 1080;
    ImageFormat format;      // whole frames in 8-bit BGRA unless changed
    double frameRate = 29.97;
    int32_t duration = 30;
};

class FrameRenderer {
public:
    // Loads and registers the plug-in, finds the effect and makes its
    // instance; the input starts as a black, opaque frame.  Throws
    // std::runtime_error naming what failed.
    explicit FrameRenderer(const FrameRendererSetup& setup);
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // A parameter by host name ("181_116"): a value of its type, or for a
    // popup an item as FindPopupItem names it.  Throws std::runtime_error for
    // an unknown name or item or a value the host refuses.
    void SetParameter(const std::string& hostName, const TypedValue& value);
    void SetPopupItem(const std::string& hostName, const std::string& item);

    // The user's edit of a parameter by host name reported to the plug-in
    // at a frame (EffectInstance::NotifyParamChanged); throws
    // std::runtime_error for an unknown name or a failing component.
    void NotifyParamChanged(const std::string& hostName, int32_t frame);
    EffectInstance& Instance() const { return *fEffect; }

    // The clip's audio track: the instance's sequence data then name the
    // AIFF file at path (absolute) for its audio reactor.  Throws
    // std::runtime_error when the effect keeps no sequence data.
    void GiveAudioTrack(const std::string& path);

    // The input picture as 8-bit straight RGBA rows of the frame size.
    void SetInputRGBA8(const std::vector<uint8_t>& rgba);

    // Renders one frame into Output(); throws std::runtime_error with the
    // component's result when it fails.
    void RenderFrame(int32_t frame);
    // The host's progress callback for the following frames; a non-zero
    // answer stops the frame, and RenderFrame throws.
    void SetProgressCallback(ProgressCallback callback);

    HostImage& Input() const { return *fInput; }
    HostImage& Output() const { return *fOutput; }
    const std::string& Label() const { return fLabel; }

private:
    const ParameterInfo& Find(const std::string& hostName) const;

    std::unique_ptr<Host> fHost;
    std::unique_ptr<LoadedPlugin> fPlugin;
    std::vector<EffectEntry> fEntries;
    std::vector<ParameterInfo> fParams;
    std::string fLabel;
    std::unique_ptr<EffectInstance> fEffect;
    HostRef<HostImage> fInput;
    HostRef<InputClipObject> fClip;
    HostRef<HostImage> fOutput;
};

}  // namespace ruv2host
