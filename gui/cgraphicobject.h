// CGraphicObject: a window object class that exists only so that old projects
// holding one can be read; its record is read and nothing of it is used.
//
// [gui]
#pragma once

#include "gui/cwndob.h"
#include "platform/classlib/cobject.h"
#include "platform/gfx/cwnd.h"

class CGraphicObject : public CObject, public CWnd, public CWndOb {
    DECLARE_SERIAL(CGraphicObject)
public:
    CGraphicObject() = default;

    // Load only: int32 value (from version 8 on, else -1), the owning
    // container's reference (read, not kept), the 16-byte rectangle (a short
    // record raises end of file).
    void Serialize(CArchive& ar) override;

    int32_t GetValue() const { return value_; }
    RECT GetStoredRect() const { return stored_; }

    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnKillFocus(CWnd* newWnd) override { CWnd::OnKillFocus(newWnd); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return CWnd::OnNotify(wParam, lParam, result);
    }

private:
    int32_t value_ = -1;
    RECT stored_{0, 0, 0, 0};
};
