/*
 * Drives the tracker popup without a user: it queues a file answer, sets the popup's value and
 * notifies the effect, then gathers what the plug-in asked and showed. Export and import differ
 * only in the item number passed to PickItem, which also decides between a save and an open
 * answer.
 */
#include "hostemu/TrackerData.h"

#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/Parameters.h"
#include "hostemu/QueryRegistry.h"

namespace ruv2host {

namespace {

// The parameter id of "Tracker Data" in every effect with the tracker.
constexpr int32_t kTrackerDataId = 0x400015;

TrackerDataOutcome PickItem(Host& host, EffectInstance& effect, const std::vector<ParameterInfo>& params,
                            int32_t item, const std::string& path, int32_t frame) {
    TrackerDataOutcome outcome;
    const ParameterInfo* p = FindTrackerDataParameter(params);
    // result stays kOk here, so callers have to check hasTracker as well.
    if (!p) return outcome;
    outcome.hasTracker = true;
    HostDialogState& dialogs = host.Dialogs();
    // Leftover answers and messages from earlier work would otherwise be mixed into this outcome.
    dialogs.ClearAnswers();
    dialogs.TakeMessages();
    // Taken before the notification, so that a longer request list afterwards shows that the
    // plug-in opened a dialog.
    const size_t asked = dialogs.Requests().size();
    if (item == 1) dialogs.AnswerNextOpen(path);
    else dialogs.AnswerNextSave(path);
    const auto slot = effect.Parameters().Find(p->uid);
    const TypedValue value = TypedValue::OfInt32(p->valueType, item);
    if (!slot || acf::Failed(slot->SetValue(value.type, value.bytes.data(), uint32_t(value.bytes.size())))) {
        outcome.result = acf::kEFail;
        return outcome;
    }
    // The caller reports what the plug-in shows.
    const bool echo = dialogs.SetEcho(false);
    try {
        outcome.result = effect.NotifyParamChanged(p->uid, frame);
    } catch (...) {
        // Echo is restored on the exception path too; otherwise the host's dialogs would stay
        // silent.
        dialogs.SetEcho(echo);
        throw;
    }
    dialogs.SetEcho(echo);
    outcome.dialogShown = dialogs.Requests().size() > asked;
    // An answer the plug-in never asked for must not reach a later dialog.
    dialogs.ClearAnswers();
    outcome.messages = dialogs.TakeMessages();
    return outcome;
}

}  // namespace

// The result points into params and is valid only while that vector is unchanged.
const ParameterInfo* FindTrackerDataParameter(const std::vector<ParameterInfo>& params) {
    for (const ParameterInfo& p : params)
        if (p.parameterId && *p.parameterId == kTrackerDataId && !p.popupItems.empty()) return &p;
    return nullptr;
}

TrackerDataOutcome ExportTrackerData(Host& host, EffectInstance& effect, const std::vector<ParameterInfo>& params,
                                     const std::string& path, int32_t frame) {
    return PickItem(host, effect, params, 2, path, frame);
}

TrackerDataOutcome ImportTrackerData(Host& host, EffectInstance& effect, const std::vector<ParameterInfo>& params,
                                     const std::string& path, int32_t frame) {
    return PickItem(host, effect, params, 1, path, frame);
}

}  // namespace ruv2host
