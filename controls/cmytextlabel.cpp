/*
 * Paints labels in a skin font and, for the second kind, lets the user edit the text in a pop-up.
 * A setter stores its field and redraws, and drawing and measuring look the font up again by name
 * or index, so a new font needs no further step. The editable label reads its text through a
 * feature; a press takes the mouse capture, the release opens the editor, and the editor attaches
 * to the same features as the label. Its size comes from a fixed sample text, not from the text
 * shown.
 */
#include "controls/cmytextlabel.h"

#include "controls/cmyedit.h"
#include "controls/widget_support.h"
#include "core/generic_feature.h"
#include "gui/cmyview.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/messages.h"

namespace {

constexpr uint32_t kLabel2Flags = 0x9B2;
constexpr int32_t kLabelInset = 3;
constexpr int32_t kPanelViewKind = 128;
constexpr int32_t kMinimumGrownSize = 10;
constexpr const char16_t* kSampleText = u"8888.8";
constexpr const char16_t* kModeList = u"Normal,Read-Only";

} // namespace

// ---- CMyTextLabel ----------------------------------------------------------------

CMyTextLabel::CMyTextLabel(const CString& text, const RECT& rect, bool transparent) {
    SetTransparent(transparent);
    SetText(text);
    CPaintObject::SetRect(rect);
}

void CMyTextLabel::SetText(const CString& text) {
    text_ = text;
    Redraw();
}

void CMyTextLabel::SetTransparent(bool transparent) {
    style_ = transparent ? (style_ | kTransparent) : (style_ & ~kTransparent);
    Redraw();
}

void CMyTextLabel::SetCentred(bool centred) {
    style_ = centred ? (style_ | kCentred) : (style_ & ~kCentred);
    Redraw();
}

void CMyTextLabel::SetTextColour(uint32_t colour) {
    textColour_ = colour;
    Redraw();
}

void CMyTextLabel::SetBackgroundColour(uint32_t colour) {
    backgroundColour_ = colour;
    Redraw();
}

void CMyTextLabel::Open() {
    // The colour is taken from the style only while it is still white, so a white set before
    // opening is replaced and any other colour is kept. Once filled in it stays: a later
    // SetFontName changes the font but not the colour.
    if (textColour_ == kColourNotSet)
        textColour_ = static_cast<uint32_t>(WidgetSkin(this)->FindFontStyle(fontName_)->colour);
    CPaintObject::Open();
}

void CMyTextLabel::Draw(CDC* dc) {
    SkinFontScope scope(WidgetSkin(this), dc, fontName_, -1);
    const COLORREF oldBackground = dc->SetBkColor(backgroundColour_);
    // Set after the font scope is made, so the label's own colour is the one in force for the
    // text.
    dc->SetTextColor(textColour_);
    const RECT client = GetClientRect();
    const int32_t width = client.right - client.left;
    // x is the reference point that the alignment needs, not the left end of the text: in a client
    // 80 wide it is 40 for centred, 80 for right-aligned and 0 otherwise. Centred wins when both
    // bits are set.
    int32_t x = 0;
    UINT align = TA_LEFT;
    if (style_ & kCentred) {
        x = width / 2;
        align = TA_CENTER;
    } else if (style_ & kRightAligned) {
        x = width;
        align = TA_RIGHT;
    }
    dc->SetTextAlign(align);
    // ETO_OPAQUE fills the whole client rectangle with the background colour; a transparent label
    // leaves it out. The text is clipped to the client either way.
    const UINT options = (style_ & kTransparent) ? ETO_CLIPPED : (ETO_CLIPPED | ETO_OPAQUE);
    dc->ExtTextOut(x, 0, options, &client, text_);
    dc->SetBkColor(oldBackground);
    scope.Restore(dc);
    CPaintObject::Draw(dc);
}

SIZE CMyTextLabel::CalcSize(int32_t, int32_t) {
    CFont* font = WidgetSkin(this)->FindFontStyle(fontName_)->GetFont();
    // An empty text is measured as one space, so the label keeps an extent in its font. The limits
    // passed in are ignored.
    const SIZE size = MeasureText(font, text_.IsEmpty() ? CString(u" ") : text_);
    SetCachedSize(size);
    return size;
}

// The data is cast without a type check, so a sender of this code must pass a CString; null leaves
// the text as it is.
void CMyTextLabel::OnNotify(Notifier* notifier, int32_t code, void* data) {
    CPaintObject::OnNotify(notifier, code, data);
    if (code == kNotifyTitle && data != nullptr)
        SetText(*static_cast<const CString*>(data));
}

void CMyTextLabel::OnValueChanged() {
    if (generic_parameter* parameter = GetParameter())
        SetText(parameter->GetDisplayText());
}

// ---- CMyTextLabel2 ---------------------------------------------------------------

CMyTextLabel2::CMyTextLabel2() : text(this), style(this), multiline(this) { SetFlags(kLabel2Flags, true); }

// Each case fills only the fields it needs and the rest keep what the caller put there. An index
// outside 0 to 3 returns false with info untouched.
bool CMyTextLabel2::GetFeatureInfo(int32_t index, FeatureInfo& info) {
    switch (index) {
    case 0:
        info.name = u"Text";
        info.word = 1;
        info.control = &text;
        return true;
    case 1:
        info.name = u"Style";
        info.word = 0;
        info.text = GetFontCategoryList();
        info.control = &style;
        return true;
    case 2:
        info.name = u"Mode";
        info.word = 0;
        info.text = kModeList;
        info.control = &mode;
        return true;
    case 3:
        info.name = u"Multiline";
        info.word = 0;
        info.control = &multiline;
        return true;
    default: return false;
    }
}

// A redraw is enough for a new text, because the preferred size never depends on it.
void CMyTextLabel2::OnControlChanged(generic_control* control) {
    if (control == &text || control == &style || control == &multiline)
        Redraw();
}

void CMyTextLabel2::DrawText(CDC* dc, const CString& value) {
    SkinInfo* skin = WidgetSkin(this);
    SkinFontInfo* fontStyle = skin->FindFontStyleByIndex(style.GetValue());
    SkinFontScope scope(skin, dc, style.GetValue(), -1);
    RECT r = GetClientRect();
    // Both the fill and the text keep 3 pixels clear on each side: a 60 x 20 client leaves 54 x
    // 14. A negative background in the style means no fill.
    InflateRect(&r, -kLabelInset, -kLabelInset);
    if (fontStyle->background >= 0)
        dc->FillSolidRect(&r, static_cast<COLORREF>(fontStyle->background));
    UINT format = DT_WORDBREAK;
    if (fontStyle->flags & SkinFontInfo::kCentred)
        format |= DT_CENTER;
    else if (fontStyle->flags & SkinFontInfo::kRight)
        format |= DT_RIGHT;
    // DT_SINGLELINE overrides the word breaking requested above, so text wraps only with multiline
    // on.
    if (!multiline.GetValue())
        format |= DT_SINGLELINE;
    // DrawText places the text itself and expects left alignment; another alignment left in the DC
    // would shift it.
    dc->SetTextAlign(TA_LEFT);
    dc->DrawText(value, &r, format);
    scope.Restore(dc);
}

void CMyTextLabel2::Draw(CDC* dc) {
    DrawText(dc, text.GetValue());
    CPaintObject::Draw(dc);
}

SIZE CMyTextLabel2::MeasureSample() {
    CFont* font = WidgetSkin(this)->FindFontStyleByIndex(style.GetValue())->GetFont();
    return MeasureText(font, CString(kSampleText));
}

SIZE CMyTextLabel2::GetPreferredSize() {
    if (GetViewType() == kPanelViewKind)
        return SIZE{4, 4};
    return MeasureSample();
}

SIZE CMyTextLabel2::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    SIZE size = GetPreferredSize();
    // The lower bound is applied last and so beats the limits: the 4 x 4 of a panel view becomes
    // 10 x 10, even with a maximum of 6. When the flag test fails, the limits are not used at all.
    if (HasFlags(kVisKeepWidth | kVisKeepHeight)) {
        size.cx = std::max<int32_t>(std::min<int32_t>(size.cx, maxWidth), kMinimumGrownSize);
        size.cy = std::max<int32_t>(std::min<int32_t>(size.cy, maxHeight), kMinimumGrownSize);
    }
    SetCachedSize(size);
    return size;
}

// The capture also serves as the mark that a press began here on an editable label; OnLButtonUp
// tests it.
void CMyTextLabel2::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    if (IsEditable())
        SetCapture();
    CPaintObject::OnLButtonDown(flags, x, y);
}

void CMyTextLabel2::OnLButtonUp(UINT flags, int32_t x, int32_t y) {
    if (GetCapture() == this) {
        // Released before the editor opens, so that the label no longer holds the mouse while the
        // pop-up is in use.
        ReleaseCapture();
        OpenEditor();
        return;
    }
    CPaintObject::OnLButtonUp(flags, x, y);
}

void CMyTextLabel2::OnChar(UINT key, UINT repeat, UINT flags) {
    if (key == VK_RETURN && IsEditable()) {
        OpenEditor();
        return;
    }
    CPaintObject::OnChar(key, repeat, flags);
}

void CMyTextLabel2::OpenEditor() {
    // The panel view is preferred as host, then the parent; with neither there is nowhere to put
    // the editor and nothing happens.
    CVisualOb* view = GetPanelView();
    CVisualOb* host = view ? view : GetParent();
    if (host == nullptr)
        return;
    auto* edit = new CMyEdit2;
    RECT r = GetRect();
    // The label's rectangle is in its parent's coordinates, so another host needs it translated.
    // If (10, 20) maps to (110, 70), the rectangle moves by (100, 50) and keeps its size.
    if (GetParent() != nullptr && host != GetParent()) {
        const POINT origin = GetParent()->MapPointTo(host, POINT{r.left, r.top});
        OffsetRect(&r, origin.x - r.left, origin.y - r.top);
    }
    edit->SetRect(r);
    edit->SetPopup(true);
    // The features are attached before the editor joins the host and opens, so it opens already
    // bound to the label's text, style and multiline setting.
    edit->text.AttachTo(text.GetFeature());
    edit->style.AttachTo(style.GetFeature());
    edit->multiline.AttachTo(multiline.GetFeature());
    host->AddOwnedChild(edit);
    edit->Open();
    edit->RequestFocus();
}

// ---- CMyTextLabel3 ---------------------------------------------------------------

CMyTextLabel3::CMyTextLabel3() { SetFlags(kVisStretchHeight, false); }

SIZE CMyTextLabel3::GetPreferredSize() {
    SIZE size = MeasureSample();
    // 6 is twice kLabelInset, so the sample still fits after DrawText has taken 3 pixels off each
    // side.
    size.cx += 6;
    size.cy += 6;
    return size;
}
