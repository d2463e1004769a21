/*
 * Keeps a ParamWatcher attached to at most one parameter: SetParameter moves the helper's
 * registration, and OnNotify turns the parameter's codes into refresh calls.
 */
#include "parameters/param_watcher.h"

void ParamWatcherHelper::OnNotify(Notifier* source, int32_t code, void*) {
    switch (code) {
    case kNotifyGoingAway:
        // A parameter that was already replaced must not detach the current one.
        if (source != nullptr && source == watcher_->parameter_)
            watcher_->SetParameter(nullptr);
        break;
    case kNotifyParamValue: watcher_->OnValueChanged(); break;
    case kNotifyParamList: watcher_->OnListChanged(); break;
    case kNotifyParamEnabled: watcher_->OnStateChanged(); break;
    default: break;
    }
}

ParamWatcher::~ParamWatcher() {
    if (parameter_)
        parameter_->RemoveObserver(&helper_);
}

void ParamWatcher::SetParameter(generic_parameter* p) {
    if (parameter_)
        parameter_->RemoveObserver(&helper_);
    parameter_ = p;
    if (parameter_) {
        parameter_->AddObserver(&helper_);
        OnValueChanged();
    }
}
