// Mappers between an image control of the oldest generation (CMyBmpCtrl),
// which knows only a normalised position and the user's actions, and the
// generic_parameter of a panel control: what a click or a drag does to the
// parameter, and which position the image shows for the parameter's value.
// The image control owns its mapper: it receives it at construction, records
// itself in it and deletes it with itself.
//
// [gui]
#pragma once

#include <cstdint>

#include "parameters/param_watcher.h"
#include "platform/classlib/cstring.h"

class CMyBmpCtrl;

class control_mapper {
public:
    virtual ~control_mapper() = default;
};

class control_mapper_bmc : public control_mapper {
public:
    // The user moved the image control to x (0..1); no base behaviour.
    virtual void SetNormalised(float /*x*/) {}
    // The position to show, 0..1.
    virtual float GetNormalised() { return 0.0f; }
    // The image control's context-menu command.
    virtual void OnCommand(int32_t /*id*/) {}
    virtual CString GetHint() { return CString(); }

    // Set by the image control's constructor.
    void SetControl(CMyBmpCtrl* control) { control_ = control; }
    CMyBmpCtrl* GetControl() const { return control_; }

protected:
    CMyBmpCtrl* control_ = nullptr;
};

class control_mapper_bmc_enum : public control_mapper_bmc, public ParamWatcher {
public:
    enum Mode : int32_t {
        kSelect = 0,     // a click sets the parameter to the value text
        kNext = 1,       // a click moves to the next enum item (wrapping)
        kPrevious = -1,  // a click moves to the previous enum item (wrapping)
        kContinuous = 3, // the position is the normalised value
    };

    // Follows the parameter at once (the refresh changes nothing while no
    // image control is known).
    control_mapper_bmc_enum(generic_parameter* parameter, int32_t mode, const CString& valueText);
    ~control_mapper_bmc_enum() override;

    void SetNormalised(float x) override;
    float GetNormalised() override;
    CString GetHint() override;

    // ParamWatcher: the value changed; the two list hooks do nothing.
    void OnValueChanged() override;

    int32_t GetMode() const { return mode_; }
    const CString& GetValueText() const { return valueText_; }
    float GetPendingPosition() const { return pending_; }

private:
    // Next or previous item of the enum list from the present value.
    void Step();

    int32_t mode_;
    CString valueText_;
    float pending_ = -1.0f; // the dragged position while a continuous drag sets it
};
