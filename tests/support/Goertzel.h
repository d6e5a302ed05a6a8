#pragma once

// The older name of ToneLevel.h, for the tests that still include it.
#include "ToneLevel.h"
