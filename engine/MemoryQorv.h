#pragma once

// The memory qorv lives in engine/memory/, one file for each part of its signal flow.
#include "engine/memory/MemoryQorv.h"
