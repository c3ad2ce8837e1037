// Everything of the host's component framework in one include.
#pragma once
#include "acf/ACFTypes.h"
#include "acf/ACFIds.h"
#include "acf/ACFUnknown.h"
#include "acf/ACFDefinitions.h"
#include "acf/AVXHost.h"
#include "acf/AVXParameters.h"
#include "acf/AVXComponents.h"
#include "acf/ACFPlugin.h"
