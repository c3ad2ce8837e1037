// The six functions a plug-in module exports to the host, as the types of
// the pointers the host looks them up as.  Each answers a result code.
#pragma once
#include "acf/ACFUnknown.h"

namespace acf {

class IACFPluginDefinition;
class IACFComponentDefinition;

extern "C" {
// Describes the plug-in; *out receives the plug-in definition (a reference
// the host owns), or stays null.
typedef Result (*ACFRegisterPluginProc)(IACFUnknown* host, IACFPluginDefinition** out);
// Describes the component of one index (0 .. component count - 1).
typedef Result (*ACFRegisterComponentProc)(IACFUnknown* host, uint32_t index, IACFComponentDefinition** out);
// The class factory of a component class, in the interface asked for.
typedef Result (*ACFGetClassFactoryProc)(IACFUnknown* host, const UID& classId, const UID& iid, void** out);
// 0 when the module may be unloaded.
typedef Result (*ACFCanUnloadNowProc)(IACFUnknown* host);
typedef Result (*ACFStartupProc)(IACFUnknown* host);
typedef Result (*ACFShutdownProc)(IACFUnknown* host);
}

// The exported names.
inline constexpr const char* kACFRegisterPluginName = "ACFRegisterPlugin";
inline constexpr const char* kACFRegisterComponentName = "ACFRegisterComponent";
inline constexpr const char* kACFGetClassFactoryName = "ACFGetClassFactory";
inline constexpr const char* kACFCanUnloadNowName = "ACFCanUnloadNow";
inline constexpr const char* kACFStartupName = "ACFStartup";
inline constexpr const char* kACFShutdownName = "ACFShutdown";

}  // namespace acf
