// Window objects with real windows: mapping through window positions, windows
// placed in their parent window, moved with their ancestors, tooltip texts;
// and the record of CGraphicObject read from old projects.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/cdocob.h"
#include "gui/cgraphicobject.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/gfx/messages.h"
#include "tests/gui/visual_fixtures.h"

namespace {

class WindowObject : public CWnd, public CWndOb {
public:
    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children); }
    CString GetHint() override { return hint; }
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnKillFocus(CWnd* newWnd) override { CWnd::OnKillFocus(newWnd); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return CWnd::OnNotify(wParam, lParam, result);
    }
    // Creates the window where the object lies in its parent window.
    void CreateIn(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE) {
        CreateEx(0, AfxRegisterWndClass(0), u"", style, GetRectInParentWindow(), parent, 0);
    }
    VisualList children;
    CString hint;
};

class WindowedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVisualGlobals();
        host.SetRect(RECT{0, 0, 500, 400});
        host.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, CRect(100, 50, 600, 450), nullptr, 0);
    }
    void TearDown() override {
        host.DeleteOwnedChildren();
        host.DestroyWindow();
        ResetVisualGlobals();
    }
    WindowObject host;
};

TEST_F(WindowedTest, ChildWindowsArePlacedInTheirParentWindowsClientArea) {
    auto* group = new TestParent;
    group->SetRect(RECT{20, 30, 220, 230});
    host.AddOwnedChild(group);
    auto* child = new WindowObject;
    child->SetRect(RECT{5, 6, 55, 46});
    group->AddOwnedChild(child);
    EXPECT_TRUE(SameRect(child->GetRectInParentWindow(), RECT{25, 36, 75, 76}))
        << RectText(child->GetRectInParentWindow());
    child->CreateIn(&host);
    ASSERT_NE(child->GetLiveWnd(), nullptr);
    RECT r;
    child->CWnd::GetWindowRect(&r);
    host.ScreenToClient(&r);
    EXPECT_TRUE(SameRect(r, RECT{25, 36, 75, 76})) << RectText(r);

    // A point of the child maps to the screen through the window's position.
    POINT screen = child->LocalToScreen(1, 2);
    EXPECT_EQ(screen.x, 100 + 25 + 1);
    EXPECT_EQ(screen.y, 50 + 36 + 2);
    POINT inHost = child->MapPointTo(&host, POINT{1, 2});
    EXPECT_EQ(inHost.x, 26);
    EXPECT_EQ(inHost.y, 38);

    // Moving the group moves the window along; SetRect resizes it in place.
    group->MoveBy(10, 0);
    child->CWnd::GetWindowRect(&r);
    host.ScreenToClient(&r);
    EXPECT_EQ(r.left, 35);
    child->SetRect(RECT{5, 6, 105, 16});
    child->CWnd::GetWindowRect(&r);
    host.ScreenToClient(&r);
    EXPECT_TRUE(SameRect(r, RECT{35, 36, 135, 46})) << RectText(r);
    EXPECT_TRUE(SameRect(child->CWndOb::GetClientRect(), RECT{0, 0, 100, 10}));

    // Closing destroys the window; the object stays in the tree.
    child->Open();
    child->Close();
    EXPECT_EQ(child->GetLiveWnd(), nullptr);
}

TEST_F(WindowedTest, FocusGoesToTheWindowOfAWindowObject) {
    auto* child = new WindowObject;
    child->SetRect(RECT{0, 0, 50, 50});
    host.AddOwnedChild(child);
    child->CreateIn(&host);
    static_cast<CVisualOb*>(child)->SetFocus();
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), child);
    EXPECT_EQ(CWnd::GetFocus(), static_cast<CWnd*>(child));
    // A painted object in the host takes the focus: the host's window gets
    // the system focus so that keys reach it.
    auto* box = new TestBox;
    host.AddOwnedChild(box);
    box->SetFocus();
    EXPECT_EQ(CVisualOb::DetachedInputState().GetFocus(), box);
    EXPECT_EQ(CWnd::GetFocus(), static_cast<CWnd*>(&host));
}

TEST_F(WindowedTest, BringingToFrontRaisesTheWindowsInside) {
    auto* first = new WindowObject;
    auto* second = new WindowObject;
    for (WindowObject* w : {first, second}) {
        w->SetRect(RECT{0, 0, 40, 40});
        host.AddOwnedChild(w);
        w->CreateIn(&host);
    }
    static_cast<CVisualOb*>(second)->BringToFront();
    EXPECT_EQ(host.GetTopWindow(), static_cast<CWnd*>(second));
    static_cast<CVisualOb*>(second)->SendToBack();
    EXPECT_EQ(host.GetTopWindow(), static_cast<CWnd*>(first));
}

TEST_F(WindowedTest, TooltipTextComesFromTheHintOfTheObjectUnderTheCursor) {
    auto* tip = new TestBox;
    tip->SetRect(RECT{10, 10, 60, 60});
    tip->SetFlags(kVisTooltip | kVisHintFromParent, true);
    host.hint = u"Cutoff";
    host.AddOwnedChild(tip);
    host.Open();
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_NEEDTEXTW;
    SetCursorScreenPos(POINT{100 + 20, 50 + 20});
    EXPECT_EQ(host.OnToolTipNeedText(&info.hdr), 1);
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(CString(info.lpszText), CString(u"Cutoff"));
    EXPECT_EQ(CWndOb::GetTooltipText(), CString(u"Cutoff"));

    // Without the flag the inline text is emptied.
    NMTTDISPINFOW plain{};
    plain.hdr.code = TTN_NEEDTEXTW;
    plain.szText[0] = u'x';
    SetCursorScreenPos(POINT{100 + 200, 50 + 200});
    EXPECT_EQ(host.OnToolTipNeedText(&plain.hdr), 1);
    EXPECT_EQ(plain.szText[0], 0);
    // Outside the client area the notification is not handled.
    SetCursorScreenPos(POINT{10, 10});
    EXPECT_EQ(host.OnToolTipNeedText(&plain.hdr), 0);
}

// The record as an old project stores it: value, owner reference, rectangle.
std::vector<BYTE> GraphicObjectRecord(bool withValue, bool fullRect) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        if (withValue)
            ar << int(7);
        ar << static_cast<const CObject*>(nullptr);
        ar << int(1) << int(2) << int(3);
        if (fullRect)
            ar << int(4);
        ar.Close();
    }
    return file.Detach();
}

TEST(GraphicObjectRecord, ReadsItsValueFromVersion8OnAndNeedsItsWholeRectangle) {
    struct Case {
        int32_t version;
        bool fullRect;
        int32_t value;
        bool fails;
    };
    for (const Case& c : {Case{8, true, 7, false}, Case{7, true, -1, false}, Case{8, false, 0, true}}) {
        SetDocumentVersion(c.version);
        std::vector<BYTE> bytes = GraphicObjectRecord(c.version >= 8, c.fullRect);
        CMemFile file(std::move(bytes));
        CArchive ar(&file, CArchive::load);
        CGraphicObject object;
        bool failed = false;
        try {
            object.Serialize(ar);
        } catch (CArchiveException& e) {
            failed = e.m_cause == CArchiveException::endOfFile;
        }
        EXPECT_EQ(failed, c.fails) << c.version;
        if (!c.fails) {
            EXPECT_EQ(object.GetValue(), c.value);
            EXPECT_TRUE(SameRect(object.GetStoredRect(), RECT{1, 2, 3, 4}));
        }
    }
    SetDocumentVersion(kCurrentDocumentVersion);
}

} // namespace
