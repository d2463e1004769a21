// Test support for the panel widgets: a parameter with a settable value text,
// datatype and enum list that records what reaches it; a root window object
// (with or without a real window) whose skin holds images made for the test;
// and reading pixels of the shared tile or of a window's surface.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "types/conversions.h"
#include "core/generic_feature.h"
#include "gui/cpaintobject.h"
#include "gui/cwndob.h"
#include "gui/skin_info.h"
#include "gui_bindings/variable.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/messages.h"
#include "platform/gfx/surface.h"

// A parameter that holds its value as text.
class FakeParameter : public generic_parameter {
public:
    FakeParameter(int32_t datatype, const CString& value, const CString& enumList = CString())
        : datatype_(datatype), value_(value), list_(enumList) {}
    int32_t GetDatatype() override { return datatype_; }
    CString GetValueText() override { return value_; }
    CString GetEnumList() override { return list_; }
    CString GetHint() override { return hint; }
    bool IsEnabled() override { return enabled; }
    void SetValueFromText(const CString& text) override {
        writes.push_back(text);
        if (text == value_)
            return;
        value_ = text;
        NotifyValueChanged();
    }
    // Normalised writes are recorded as such (the shared rules otherwise).
    void SetNormalised(float value) override {
        normalisedWrites.push_back(value);
        if (recordOnlyNormalised)
            return;
        generic_parameter::SetNormalised(value);
    }
    float GetNormalised() override { return useFixedNormalised ? fixedNormalised : generic_parameter::GetNormalised(); }
    void SetValue(const CString& text) {
        value_ = text;
        NotifyValueChanged();
    }
    void SetList(const CString& list) {
        list_ = list;
        NotifyEnumListChanged();
    }

    int32_t datatype_;
    CString value_;
    CString list_;
    CString hint;
    bool enabled = true;
    bool recordOnlyNormalised = false;
    bool useFixedNormalised = false;
    float fixedNormalised = 0.0f;
    std::vector<CString> writes;
    std::vector<float> normalisedWrites;
};

// One image of the test skin: frames stacked vertically, each frame filled
// by a colour function (frame index, x, y) -> 0x00RRGGBB.
struct TestImage {
    std::string name;
    int32_t frameWidth = 10;
    int32_t frameHeight = 10;
    int32_t frames = 1;
    int32_t type = 1;          // 0 slider, 1 animated, 2 button, 3 bar graph
    int32_t mouseResponse = 0; // -1 none .. 4 step
    int32_t imageHeight = 0;   // 0: frames x frame height
    int32_t imageWidth = 0;    // 0: frame width
    int32_t segments = 5;
    int32_t handleRange[2] = {0, 50};
    int32_t handleRect[4] = {0, 0, 10, 10};
    int32_t padding[4] = {0, 0, 0, 0}; // left, right, top, bottom
    std::function<uint32_t(int32_t frame, int32_t x, int32_t y)> colour;
};

// Replaces every skin of the manager by one "default" skin with the images.
SkinInfo* LoadTestSkin(const std::vector<TestImage>& images);

// A root window object: the top of a test panel, with a skin, and with a
// real top window on request (Create).
class TestRoot : public CWnd, public CWndOb {
public:
    TestRoot();
    ~TestRoot() override;
    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children); }
    SkinInfo* GetSkin() override { return skin; }
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnKillFocus(CWnd* newWnd) override { CWnd::OnKillFocus(newWnd); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return CWnd::OnNotify(wParam, lParam, result);
    }
    void OnPaint() override;
    // A visible top window of the root's rectangle at the screen origin.
    void CreateWindowFor();

    VisualList children;
    SkinInfo* skin = nullptr;
};

// Paints a painted object alone into the shared tile (origin at its
// top-left, clip its client rectangle up to 128 x 128) and reads the tile.
class TilePainter {
public:
    explicit TilePainter(CPaintObject* object);
    // 0x00RRGGBB of the tile pixel (x, y).
    uint32_t Pixel(int32_t x, int32_t y) const;

private:
    std::vector<uint32_t> pixels_;
};

// A control that counts the value notices of the variable it is bound to.
template <typename T, typename M = MetaData_none>
struct Listener : control_std<T, M> {
    void OnValueChanged() override {
        ++count;
        values.push_back(this->GetValue());
    }
    int count = 0;
    std::vector<T> values;
};

// Resets the framework's process-wide state between tests.
void ResetWidgetGlobals();
