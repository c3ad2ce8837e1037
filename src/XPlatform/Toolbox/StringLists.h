// Module instances and numbered string lists.
//
// A string list is a "STR#" resource of the resource instance (entries
// numbered from 1); lists 420 (error messages) and 450 (effect names) are
// served from the in-memory tables instead.
#pragma once
#include <cstdint>

#include "XPlatform/Toolbox/LString.h"

namespace kivplat {
class ResourceModule;
}

using ModuleInstance = kivplat::ResourceModule*;

// Where string lists are looked up, and the module given to modal dialogs.
// Both start as the plug-in's own module.
void SetResourceInstance(ModuleInstance module);
void SetDialogInstance(ModuleInstance module);
ModuleInstance GetResourceInstance();
ModuleInstance GetDialogInstance();

// Entry index of list as a counted string cut to capacity bytes (length byte
// included).  True when a string was stored; false (empty when there is room)
// when the list or entry does not exist or is empty.
bool GetIndString(int16_t list, int16_t index, StringPtr destination, int32_t capacity);

// Entry index of the "STR#" resource list (a 256-byte destination); empty
// when the resource or entry does not exist.  A resource that cannot be read
// is reported with ShowAPIError.
void GetIndStringFromResource(StringPtr destination, int16_t list, int16_t index);
