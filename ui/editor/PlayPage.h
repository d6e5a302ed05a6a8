#pragma once

#include "model/ParamSpec.h"
#include "ui/editor/ParameterListPage.h"

namespace qorv::kyt::ui
{

/** Interim PLAY page: its parameters as a plain list until the page's own controls arrive. */
class PlayPage : public ParameterListPage
{
public:
    explicit PlayPage (QorvKytProcessor& p) : ParameterListPage (p, parameters()) {}

private:
    static std::vector<int> parameters()
    {
        // The memory qorv: mode, aim and sound.
        auto indices = parameterRange (param::qorvMode, param::qorvReverse);
        for (int i : { (int) param::qorvReach, (int) param::qorvBarsAgo, (int) param::qorvSongBar, (int) param::qorvOn,
                       (int) param::wetMix, (int) param::outputGain, (int) param::bypass })
            indices.push_back (i);
        return indices;
    }
};

} // namespace qorv::kyt::ui
