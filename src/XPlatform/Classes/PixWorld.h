// PixWorld lives beside XGWorld; this header is the name callers include.
#pragma once
#include "XPlatform/Classes/XGWorld.h"
