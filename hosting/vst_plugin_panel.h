// The panel of a hosted VST plug-in: the plug-in's own editor in a child
// window made for it (CControlClient_vst2), under the program selector bound
// to the module's pseudo-parameters. Ctl_VST_Plugin::CreateViewContents
// builds it in the project's panel view or in the module's own panel window.
// A plug-in that did not load shows its load error there instead
// (VstLoadErrorNotice), whether or not its controls go on the panel.
//
// The plug-in's editor is outside code: without a display, or when the child
// window cannot be made, the editor stays closed (no effEditOpen).
//
// [gui]
#pragma once

#include <cstdint>

#include <memory>
#include <vector>

#include "gui/cgroup.h"
#include "gui/cpaintobject.h"
#include "gui/cwndob.h"
#include "gui_bindings/variable.h"
#include "platform/gfx/cwnd.h"

class GuiPatchAutomator;
class IGuiHostParameter;
class VstPluginHost;

// A child window that is also a window object: no message handlers of its
// own, no keyboard characters, nothing painted, no auto-scroll.
class CControlClient : public CWnd, public CWndOb {
public:
    CControlClient() = default;
    void Char(UINT, UINT, UINT) override {}
    void Paint(CDC*) override {}
    // The auto-scroll delta: none.
    POINT GetAutoScrollDelta() const { return POINT{0, 0}; }
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnKillFocus(CWnd* newWnd) override { CWnd::OnKillFocus(newWnd); }
};

// The plug-in's editor in a child window of the panel's window.
class CControlClient_vst2 : public CControlClient {
public:
    // The control id of the editor's child window.
    static constexpr UINT kWindowId = 88;

    explicit CControlClient_vst2(VstPluginHost* host);
    // Closes the editor before the window goes.
    ~CControlClient_vst2() override;
    // The editor rectangle's width and height.
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    // Makes the child window (child and visible, id 88) of the view's host
    // window at the object's rectangle; once it exists, opens the object and
    // the plug-in's editor in it.
    void Open() override;
    void Close() override;
    bool IsClickable() override { return true; }
    VstPluginHost* GetHost() const { return host_; }

private:
    void CloseEditor();

    VstPluginHost* host_;
};

// What the panel shows in place of a plug-in that did not load: "LOAD
// ERROR" in red, then the load's message line by line (the file and the
// places it was looked for), in the skin's "tty" style.
class VstLoadErrorNotice : public CPaintObject {
public:
    static constexpr COLORREF kHeadingColour = 0x0028FF;

    explicit VstLoadErrorNotice(const CString& message);
    // The heading and every line of the message, one under the other.
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void Draw(CDC* dc) override;
    const std::vector<CString>& Lines() const { return lines_; }

private:
    std::vector<CString> lines_;
};

// A generic table of a parameter host's parameters (the panel of plug-ins
// without an editor): one row per parameter, ordered by long name, with
// cells bound to the parameter fields through the table's automator. The
// compact set shows "Label", the knob, "Value" and "Controller".
class ControlClient_automation2 : public CTableGroup {
public:
    static constexpr int32_t kColumns = 16;

    // Takes ownership of the automator; builds the whole table.
    ControlClient_automation2(GuiPatchAutomator* automator, int32_t moduleHandle, bool compact);
    ~ControlClient_automation2() override;
    // White background, then the cells.
    void Draw(CDC* dc) override;

    // The width a column got (0 outside the set shown).
    int32_t GetColumnWidthShown(int32_t column) const { return widths_[column]; }
    int32_t GetRowCount() const { return rows_; }
    GuiPatchAutomator* GetAutomator() const { return automator_.get(); }

    // Offered as the table's name; nothing of the table reads it.
    variable<CString, MetaData_none> userText;

private:
    void BuildHeadings();
    void BuildRow(IGuiHostParameter* parameter, int32_t row, int32_t& tabIndex);
    // Adds an owned cell at (row, column).
    void Place(CVisualOb* cell, int32_t row, int32_t column);

    std::unique_ptr<GuiPatchAutomator> automator_;
    int32_t widths_[kColumns] = {};
    int32_t rows_ = 0;
};
