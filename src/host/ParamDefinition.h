// Registration of one registry entry's effect component with the host:
// the registration driver that ACFRegisterComponent builds for a registry
// index, which names the component and defines every parameter of the effect
// (the framework parameters, the effect's own, the Geometrics and Drop Shadow
// groups and the spline point parameters) with the host's definition objects.
//
// Typical use by the registration export:
//
//     RegistrationDriver driver(registryIndex, host);
//     if (!driver.HasShell()) ...                 // no effect for this index
//     effectDefinition->InitializeComponent(..., widen(driver.GetComponentName()));
//     ... category widen(driver.GetCategoryName()), inputs by
//         driver.HasSingleSourceInput(), marks by driver.HostAllows(2/5),
//         driver.HasGlobalOutFlag4(), driver.UsesPixelChooser() ...
//     acf::Result r = driver.DefineParams(host, effectDefinition, definitionFactory);
//
// The driver keeps the effect's shell for its whole life; it takes no
// reference on the host objects it is given and keeps none after
// DefineParams returns.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"

namespace acf {
class IAVXEffectDefinition;
class IACFDefinitionFactory;
}  // namespace acf

KIV_BEGIN_DEPTH

class RUV2NUX_Interface;

class RegistrationDriver {
public:
    // Builds an index driver: the effect's shell made by the registry for
    // that index (none for an index outside the registry).
    RegistrationDriver(int32_t registryIndex, acf::IACFUnknown* host);
    ~RegistrationDriver();
    RegistrationDriver(const RegistrationDriver&) = delete;
    RegistrationDriver& operator=(const RegistrationDriver&) = delete;

    // The registry made an effect for the index.
    bool HasShell() const;

    // The component's display name (effect name with " TR", " RT Static",
    // " MT" and " OBS" marks as the variant asks) and category text.  Empty
    // name without a shell.
    std::string GetComponentName();
    std::string GetCategoryName();

    // Input naming: true without a shell.
    bool HasSingleSourceInput();
    // The effect uses the pixel chooser (and its spline masks); false without
    // a shell.
    bool UsesPixelChooser();
    // The effect's global set-up returned out-flags with the bit of value 4.
    bool HasGlobalOutFlag4();
    // The host questions 0..5 (any other: true).  Question 5 may throw the
    // host's error code (an int32_t) when the host refuses its interface.
    bool HostAllows(int32_t question);
    // The effect's input count as the host will see it.
    int32_t GetInputCount();

    // Defines every parameter of the effect with the host.  Answers 0, or
    // 0x8000FFFF when the definition failed (the parameters defined before
    // the failure stay with the host).
    acf::Result DefineParams(acf::IACFUnknown* host, acf::IAVXEffectDefinition* componentDefinition,
                             acf::IACFDefinitionFactory* definitionFactory);

    RUV2NUX_Interface& Driver() { return *fDriver; }

private:
    std::unique_ptr<RUV2NUX_Interface> fDriver;
};

KIV_END_DEPTH
