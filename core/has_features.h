// Mix-ins of document modules: named features (values and controls a panel
// can bind to by name) and the refresh hook that the DSP side's "refr"
// message calls.
//
// [gui]
#pragma once

#include <cstdint>

#include "platform/classlib/cstring.h"

class generic_control;
class generic_feature;

// What has_features::GetFeatureInfo fills for one feature index.
struct FeatureInfo {
    CString name;
    int32_t word = 0;
    CString text;
    generic_control* control = nullptr;
    generic_feature* variable = nullptr;
};

class has_features {
public:
    virtual ~has_features() = default;
    // False past the last feature (nothing filled).
    virtual bool GetFeatureInfo(int32_t /*index*/, FeatureInfo& /*info*/) { return false; }
    // A member control or variable changed.
    virtual void OnControlChanged(generic_control* /*control*/) {}
    virtual void OnControlMetaDataChanged(generic_control* /*control*/) {}
    virtual void OnVariableChanged(generic_feature* /*variable*/) {}
    // The control or variable of the first feature (GetFeatureInfo from index 0
    // until false) whose name equals the text exactly; null when none has it.
    virtual generic_control* FindControl(const CString& name) {
        FeatureInfo info;
        return FindFeatureInfo(name, info) ? info.control : nullptr;
    }
    virtual generic_feature* FindVariable(const CString& name) {
        FeatureInfo info;
        return FindFeatureInfo(name, info) ? info.variable : nullptr;
    }

private:
    bool FindFeatureInfo(const CString& name, FeatureInfo& found) {
        for (int32_t index = 0;; ++index) {
            FeatureInfo info;
            if (!GetFeatureInfo(index, info))
                return false;
            if (info.name == name) {
                found = info;
                return true;
            }
        }
    }
};

class Refreshable {
public:
    virtual ~Refreshable() = default;
    virtual void Refresh() {}
};
