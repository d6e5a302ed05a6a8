#pragma once

#include "model/ParamSpec.h"
#include "ui/editor/ParameterListPage.h"

namespace qorv::kyt::ui
{

/** Interim FX page: its parameters as a plain list until the page's own controls arrive. */
class FxPage : public ParameterListPage
{
public:
    explicit FxPage (QorvKytProcessor& p) : ParameterListPage (p, parameters()) {}

private:
    static std::vector<int> parameters()
    {
        // FILTER, ENV, the two slots, AGE, ECHO and SPACE with their switches.
        auto indices = parameterRange (param::filterType, param::filterEnv);
        for (int i : parameterRange (param::envAttack, param::envThreshold))
            indices.push_back (i);
        for (int i : parameterRange (param::colorType, param::spaceFreeze))
            indices.push_back (i);
        for (int i : { (int) param::echoType, (int) param::spaceType, (int) param::filterOn, (int) param::colorOn,
                       (int) param::motionOn, (int) param::ageOn, (int) param::echoOn, (int) param::spaceOn,
                       (int) param::envOn })
            indices.push_back (i);
        return indices;
    }
};

} // namespace qorv::kyt::ui
