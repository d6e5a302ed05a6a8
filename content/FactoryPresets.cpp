#include "content/FactoryPresets.h"

namespace qorv::kyt
{

const std::vector<FactoryPreset>& factoryPresets()
{
    static const std::vector<FactoryPreset> presets {
        { "INIT", "INIT", {} },
    };
    return presets;
}

} // namespace qorv::kyt
