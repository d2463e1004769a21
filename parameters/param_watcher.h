// ParamWatcher: the mix-in through which a panel widget follows one parameter
// of a panel-control module (a generic_parameter) and refreshes itself when
// the parameter reports a change. Its ParamWatcherHelper is the listener the
// parameter tells.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/generic_feature.h"
#include "types/notifier.h"

class ParamWatcher;

class ParamWatcherHelper : public Notifiable {
public:
    explicit ParamWatcherHelper(ParamWatcher* watcher) : watcher_(watcher) {}
    // 8 from the watched parameter: stop watching it; 31 value, 37 list,
    // 38 editable state.
    void OnNotify(Notifier* source, int32_t code, void* data) override;

private:
    ParamWatcher* watcher_;
};

class ParamWatcher {
public:
    ParamWatcher() : helper_(this) {}
    virtual ~ParamWatcher();
    ParamWatcher(const ParamWatcher&) = delete;
    ParamWatcher& operator=(const ParamWatcher&) = delete;

    // Refreshes the widget from the parameter's value.
    virtual void OnValueChanged() = 0;
    virtual void OnListChanged() {}
    virtual void OnStateChanged() {}
    // Stops watching the previous parameter; follows p (null: none) and, for a
    // parameter, refreshes at once.
    virtual void SetParameter(generic_parameter* p);

    generic_parameter* GetParameter() const { return parameter_; }

private:
    friend class ParamWatcherHelper;
    generic_parameter* parameter_ = nullptr;
    ParamWatcherHelper helper_;
};
