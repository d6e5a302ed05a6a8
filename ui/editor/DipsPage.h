#pragma once

#include "model/ParamSpec.h"
#include "ui/editor/ParameterListPage.h"

namespace qorv::kyt::ui
{

/** Interim DIPS page: its parameters as a plain list until the page's own controls arrive. */
class DipsPage : public ParameterListPage
{
public:
    explicit DipsPage (QorvKytProcessor& p) : ParameterListPage (p, parameters()) {}

private:
    static std::vector<int> parameters()
    {
        // RAMP, STEPS and the sixteen DIPs (ENV is on the FX page).
        std::vector<int> indices { param::rampShape, param::rampRate, param::rampOn, param::seqRate, param::seqLength,
                                   param::seqGlide, param::seqGate, param::stepsOn };
        for (int j = 0; j < param::numDips; ++j)
            for (int i : { param::dipOn (j), param::dipDepth (j), param::dipSource (j) })
                indices.push_back (i);
        for (int k = 0; k < param::numSteps; ++k)
            indices.push_back (param::step (k));
        return indices;
    }
};

} // namespace qorv::kyt::ui
