/*
 * Drives one effect of a plug-in from loading to finished frames. The renderer's constructor
 * starts a host, registers the plug-in, finds the wanted effect among the registered entries and
 * creates an instance of it, then prepares an input and an output image. The instance keeps one
 * parameter store, and set-up, change notices, conform and render each get a context built on it.
 * Values are put into that store by host name, and rendering then runs with the current input
 * picture. Failures reach the caller as exceptions, except where the instance hands back the
 * plug-in's own result code.
 */
#include "hostemu/FrameRenderer.h"

#include "hostemu/AudioTrack.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "acf/ACF.h"
#include "hostemu/Clips.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Host.h"
#include "hostemu/Parameters.h"
#include "hostemu/Plugin.h"
#include "hostemu/PluginLibrary.h"
#include "hostemu/QueryRegistry.h"

namespace ruv2host {

namespace {

// Works byte by byte, so characters of several bytes are not folded as a whole. The lambda takes
// unsigned char because std::tolower is undefined for negative values other than EOF.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

// Gives the zero-based position of the first item that equals the text, ignoring case, either in
// full or after its first ": ". With the item "2: Soft Glow" the colon is at 1, so the comparison
// starts at 3 and "soft glow" matches. An item "A: B: C" answers to "b: c" but not to "c".
std::optional<int32_t> FindPopupItem(const ParameterInfo& parameter, const std::string& text) {
    const std::string want = Lower(text);
    for (size_t i = 0; i < parameter.popupItems.size(); ++i) {
        const std::string item = Lower(parameter.popupItems[i]);
        const size_t colon = item.find(": ");
        const bool bare = colon != std::string::npos && item.compare(colon + 2, std::string::npos, want) == 0;
        // The result is the place in the list, not a number written in the item's text.
        if (item == want || bare) return int32_t(i);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- EffectInstance

EffectInstance::EffectInstance(Host& host, LoadedPlugin& plugin, const EffectEntry& entry,
                               const EffectContextSettings& settings)
    : fHost(host), fPlugin(plugin), fComponent(entry.component), fSettings(settings) {
    // Must come first, as the store and the class lookup below dereference the component.
    if (!entry.component) throw std::runtime_error("the effect entry has no effect component");
    for (const ComponentName& c : entry.components) {
        // Components that are not registered are passed over. If several of one kind are
        // registered, the last one found supplies the class.
        if ((c.kind != ComponentKind::UpdateParams && c.kind != ComponentKind::Conform) || !c.registered) continue;
        if (const ComponentDefinitionData* data = host.Registry().FindComponent(c.uid))
            (c.kind == ComponentKind::Conform ? fConformClass : fUpdateParamsClass) = data->ClassUid();
    }
    // The store has to exist before SetupParams, whose context carries a pointer to it.
    fStore = host.NewParameterStore(*entry.component);
    const acf::Result created = plugin.CreateComponent(entry.component->ClassUid(), acf::kIID_IAVXEffect,
                                                       reinterpret_cast<void**>(&fEffect));
    // A success code with no object counts as a refusal too.
    if (acf::Failed(created) || !fEffect) {
        fEffect = nullptr;
        throw PluginError("the class factory refused the effect component", created);
    }
    // A new instance: the effect gives the host its initial values.
    auto setupContext = MakeHostObject<EffectContextObject>(host.Tracker(), fSettings, fStore.get(),
                                                            std::vector<HostRef<InputClipObject>>{});
    // The result is kept instead of thrown, so whoever creates the instance has to look at
    // SetupResult().
    fSetupResult = fEffect->SetupParams(setupContext.Get());
}

// The plug-in's objects are released in the body, before the members are destroyed, so the
// parameter store outlives this instance's references to them.
EffectInstance::~EffectInstance() {
    if (fUpdateParams) fUpdateParams->Release();
    if (fEffect) fEffect->Release();
}

acf::Result EffectInstance::NotifyParamChanged(const acf::UID& parameterUid, int32_t frame) {
    // The update-params object is created on the first notice and kept for later ones, so an
    // effect without that component fails only when a notice is sent.
    if (!fUpdateParams) {
        if (fUpdateParamsClass == acf::kNilUID)
            throw PluginError("the effect has no update-params component", acf::kEFail);
        const acf::Result created = fPlugin.CreateComponent(fUpdateParamsClass, acf::kIID_IAVXUpdateParams,
                                                            reinterpret_cast<void**>(&fUpdateParams));
        if (acf::Failed(created) || !fUpdateParams) {
            // Leaves the pointer null so that the next notice tries the creation again and the
            // destructor has nothing to release.
            fUpdateParams = nullptr;
            throw PluginError("the class factory refused the update-params component", created);
        }
    }
    // A notice draws nothing, so the call has no clips and an empty output, but it uses the same
    // store as Render.
    RenderCall call = MakeRenderCall(fHost.Tracker(), fSettings, fStore.get(), {}, HostRef<HostImage>(), frame, 0);
    auto layouts = MakeHostObject<LayoutContextObject>(fHost.Tracker(), *fComponent, fLayouts);
    return fUpdateParams->ParamChanged(call.effectContext.Get(), call.framePosition.Get(), call.renderContext.Get(),
                                       layouts.Get(), &parameterUid);
}

// Unlike the update-params object, the conform object is made anew for each call and released at
// the end. The old values are passed one by one between BeginConform and EndConform, and the
// answer is that of BeginConform.
acf::Result EffectInstance::Conform(const std::string& oldEffectId, const std::vector<OldValue>& values) {
    if (fConformClass == acf::kNilUID) throw PluginError("the effect has no conform component", acf::kEFail);
    acf::IAVXConformAVX1* conform = nullptr;
    const acf::Result created = fPlugin.CreateComponent(fConformClass, acf::kIID_IAVXConformAVX1,
                                                        reinterpret_cast<void**>(&conform));
    if (acf::Failed(created) || !conform) throw PluginError("the class factory refused the conform component", created);
    RenderCall call = MakeRenderCall(fHost.Tracker(), fSettings, fStore.get(), {}, HostRef<HostImage>(), 0, 0);
    const acf::Result begun = conform->BeginConform(call.effectContext.Get(), oldEffectId.c_str(), nullptr, 0);
    for (const OldValue& v : values)
        conform->ConformValue(v.name.c_str(), v.bytes.data(), uint32_t(v.bytes.size()), v.time);
    conform->EndConform();
    conform->Release();
    return begun;
}

acf::Result EffectInstance::Render(std::vector<HostRef<InputClipObject>> clips, HostRef<HostImage> output,
                                   int32_t frame, int32_t fieldCode) {
    RenderCall call =
        MakeRenderCall(fHost.Tracker(), fSettings, fStore.get(), std::move(clips), std::move(output), frame, fieldCode);
    // Each render builds its own context, so the callback has to be set on it every time.
    if (fProgress) call.effectContext->SetProgressCallback(fProgress);
    return fEffect->Render(call.effectContext.Get(), nullptr, nullptr, call.framePosition.Get(), nullptr,
                           call.renderContext.Get(), call.outputHolder.Get());
}

// ---------------------------------------------------------------- FrameRenderer

FrameRenderer::FrameRenderer(const FrameRendererSetup& setup) {
    // Checked before any arithmetic: a zero height would make the aspect infinite, and a negative
    // size would turn huge when converted to size_t.
    if (setup.width <= 0 || setup.height <= 0) throw std::runtime_error("the frame size must be positive");
    if (!LayoutComponents(setup.format.layout) || !ComponentBits(setup.format.component))
        throw std::runtime_error("unknown host image layout or component type");
    const std::string path = setup.pluginPath.empty() ? PluginLibrary::DefaultPath() : setup.pluginPath;
    AppInfoSettings app;
    if (!setup.hostName.empty()) app.name = setup.hostName;
    fHost = std::make_unique<Host>(app);
    try {
        fPlugin = std::make_unique<LoadedPlugin>(*fHost, path);
        // Registration has to precede the listing below, which reads the effects from the host's
        // registry.
        fPlugin->Register();
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot load plug-in \"" + path + "\": " + e.what());
    }

    fEntries = ListEffectEntries(fHost->Registry());
    const auto found = FindEffectEntries(fEntries, setup.effect);
    if (found.empty()) throw std::runtime_error("unknown effect \"" + setup.effect + "\"");
    // An ambiguous name is refused rather than settled by taking the first match.
    if (found.size() > 1) throw std::runtime_error("effect \"" + setup.effect + "\" is ambiguous");
    const EffectEntry& entry = *found.front();
    fLabel = entry.ComponentNameText().empty() ? entry.displayName : entry.ComponentNameText();
    if (entry.components.empty() || !entry.component)
        throw std::runtime_error("effect \"" + setup.effect + "\" has no effect component");
    fParams = ListParameters(entry);

    EffectContextSettings settings;
    settings.frameWidth = setup.width;
    settings.frameHeight = setup.height;
    // The cast keeps the fraction: 1920 by 1080 gives about 1.778, where integer division would
    // give 1. Pixels are taken as square.
    settings.pictureAspect = double(setup.width) / setup.height;
    settings.duration = setup.duration;
    settings.frameRate = setup.frameRate;
    try {
        fEffect = std::make_unique<EffectInstance>(*fHost, *fPlugin, entry, settings);
    } catch (const PluginError& e) {
        throw std::runtime_error("the plug-in refused to create " + fLabel + ": " + ResultText(e.Result()));
    }
    if (acf::Failed(fEffect->SetupResult()))
        throw std::runtime_error("the parameter set-up of " + fLabel + " failed: " + ResultText(fEffect->SetupResult()));

    fInput = MakeHostImage(fHost->Tracker(), setup.width, setup.height, setup.format);
    std::vector<uint8_t> black(size_t(setup.width) * size_t(setup.height) * 4, 0);
    // Starts with opaque black: colour bytes stay 0 and every fourth byte, from index 3, is alpha
    // at 255. Frames can thus be rendered before a picture is supplied.
    for (size_t i = 3; i < black.size(); i += 4) black[i] = 255;
    SetInputRGBA8(black);
    fClip = MakeStillClip(fHost->Tracker(), fInput);
    fOutput = MakeHostImage(fHost->Tracker(), setup.width, setup.height, setup.format);
}

// Members go in reverse: images and clip, then the instance, then the
// plug-in (shut down and unloaded), then the host.
FrameRenderer::~FrameRenderer() = default;

// The name must match exactly, including case. The returned reference points into fParams.
const ParameterInfo& FrameRenderer::Find(const std::string& hostName) const {
    for (const ParameterInfo& p : fParams)
        if (p.hostName == hostName) return p;
    throw std::runtime_error("unknown parameter \"" + hostName + "\" for " + fLabel);
}

// Only stores the value; the effect is told through NotifyParamChanged, which is a separate call.
// A parameter missing from the store and a refused value give the same error.
void FrameRenderer::SetParameter(const std::string& hostName, const TypedValue& value) {
    const ParameterInfo& p = Find(hostName);
    const auto slot = fEffect->Parameters().Find(p.uid);
    if (!slot || acf::Failed(slot->SetValue(value.type, value.bytes.data(), uint32_t(value.bytes.size()))))
        throw std::runtime_error("the host refused the value for \"" + hostName + "\"");
}

void FrameRenderer::NotifyParamChanged(const std::string& hostName, int32_t frame) {
    const acf::Result r = fEffect->NotifyParamChanged(Find(hostName).uid, frame);
    if (acf::Failed(r))
        throw std::runtime_error(fLabel + " refused the change of " + hostName + ": " + ResultText(r));
}

void FrameRenderer::SetPopupItem(const std::string& hostName, const std::string& item) {
    const ParameterInfo& p = Find(hostName);
    const std::optional<int32_t> index = FindPopupItem(p, item);
    if (!index) throw std::runtime_error("\"" + item + "\" is not an item of \"" + hostName + "\"");
    // The index is stored under the parameter's own value type.
    SetParameter(hostName, TypedValue::OfInt32(p.valueType, *index));
}

void FrameRenderer::GiveAudioTrack(const std::string& path) {
    // The qualification is needed because the member of the same name hides the free function
    // here.
    if (!ruv2host::GiveAudioTrack(fEffect->Parameters(), fParams, path))
        throw std::runtime_error(fLabel + " keeps no sequence data, so it cannot take an audio track");
}

// Rewrites the existing input image and leaves fClip as it is. The picture must have the frame's
// own size, since no scaling is done.
void FrameRenderer::SetInputRGBA8(const std::vector<uint8_t>& rgba) {
    if (!fInput->FromRGBA8(rgba, fInput->Width(), fInput->Height()))
        throw std::runtime_error("the input picture does not match the frame size");
}

void FrameRenderer::SetProgressCallback(ProgressCallback callback) { fEffect->SetProgressCallback(std::move(callback)); }

// Every frame is rendered into the same fOutput, so a picture must be read or copied before the
// next call.
void FrameRenderer::RenderFrame(int32_t frame) {
    const acf::Result r = fEffect->Render({fClip}, fOutput, frame, 0);
    if (acf::Failed(r)) throw std::runtime_error(fLabel + " failed to render frame " + std::to_string(frame) + ": " + ResultText(r));
}

}  // namespace ruv2host
