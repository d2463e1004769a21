#include "core/generic_feature.h"

#include <algorithm>

generic_feature::~generic_feature()
{
    while (!controls_.empty()) {
        generic_control* control = controls_.front();
        controls_.erase(controls_.begin());
        control->OnDetached();
    }
}

void generic_feature::RemoveControl(generic_control* control)
{
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void generic_variable::NotifyOthers(generic_control* originator)
{
    const std::vector<generic_control*>& list = Controls();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] != originator)
            list[i]->OnValueChanged();
}

bool generic_variable::RefreshControls()
{
    const std::vector<generic_control*>& list = Controls();
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i]->OnMetaDataChanged();
        list[i]->OnValueChanged();
    }
    return HasControls();
}

bool generic_control::AttachTo(generic_feature* feature)
{
    feature->AddControl(this);
    return true;
}

void generic_control::Detach()
{
    if (generic_feature* feature = GetFeature())
        feature->RemoveControl(this);
}

generic_parameter::~generic_parameter()
{
    Notify(kNotifyGoingAway, nullptr);
}
