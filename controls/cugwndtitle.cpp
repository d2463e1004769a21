/*
 * Draws a module's title label and keeps it in step with the module through notifications. The
 * constructor registers the label as an observer; OnNotify then turns the codes it handles into
 * caption colours or style bits, and CurrentIcon picks from those bits and the stored id what Draw
 * shows. The module pointer is dropped once the module reports that it is going away.
 */
#include "controls/cugwndtitle.h"

#include "core/cdocob.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/gdi_objects.h"

namespace {

constexpr int32_t kStructureView = 256;
constexpr int32_t kNarrowestWidth = 7;
constexpr int32_t kNarrowWidth = 6;

} // namespace

CUGWndTitle::CUGWndTitle(CDocOb* module) : CMyTextLabel(CString(), RECT{0, 0, 0, 0}, false), module_(module) {
    SetFlags(kVisContextToParent | kVisStretchWidth, true);
    if (module_ != nullptr)
        module_->AddObserver(this);
}

void CUGWndTitle::SetIconState(bool on) {
    style_ = on ? (style_ | kIconOn) : (style_ & ~kIconOn);
    Redraw();
}

// The bits are tested in order of priority: with both set (0x22) the result is 139, and the stored
// id counts only when both are clear.
int32_t CUGWndTitle::CurrentIcon() const {
    if (style_ & kIconOn)
        return kIconOnId;
    if (style_ & kSettingIcon)
        return kSettingIconId;
    return iconId_;
}

// Notifications report changes only, so the colours for the present state are fetched from the
// module here.
void CUGWndTitle::Open() {
    CMyTextLabel::Open();
    ShowSelection(module_ != nullptr && module_->IsSelected());
}

void CUGWndTitle::Draw(CDC* dc) {
    CMyTextLabel::Draw(dc);
    const int32_t id = CurrentIcon();
    if (id == 0)
        return;
    const int32_t size = GetSystemMetrics(SM_CXSMICON);
    // LR_SHARED leaves the icon to the system, so it must not be destroyed after drawing.
    auto icon = static_cast<HICON>(LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(id), IMAGE_ICON, size,
                                             GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (icon == nullptr)
        return;
    const int32_t parentWidth = GetParent() ? GetParent()->GetClientRect().right : 0;
    // Flush with the parent's right edge: a width of 200 and a 16-pixel icon give x = 184.
    dc->DrawIcon(parentWidth - size, 0, icon);
}

SIZE CUGWndTitle::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    SIZE size = CMyTextLabel::CalcSize(maxWidth, maxHeight);
    // An empty text of width 0 becomes 6 wide; 6 and 7 stay as they are.
    if (size.cx < kNarrowestWidth)
        size.cx = kNarrowWidth;
    if (iconId_ != 0 || (style_ & kIconOn))
        size.cx += GetSystemMetrics(SM_CXSMICON);
    SetCachedSize(size);
    return size;
}

void CUGWndTitle::ShowSelection(bool selected) {
    if (GetViewType() != kStructureView)
        return;
    SetTextColour(GetSysColor(selected ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    SetBackgroundColour(GetSysColor(selected ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
}

void CUGWndTitle::OnNotify(Notifier* notifier, int32_t code, void* data) {
    switch (code) {
    // Here the pointer itself is the flag; the two codes below read a byte through it and take
    // null as off.
    case kNotifySelection: ShowSelection(data != nullptr); break;
    case kNotifyTitleIcon: SetIconState(data != nullptr && *static_cast<const uint8_t*>(data) != 0); break;
    case kNotifyContainerSetting: {
        const bool on = data != nullptr && *static_cast<const uint8_t*>(data) != 0;
        style_ = on ? (style_ | kSettingIcon) : (style_ & ~kSettingIcon);
        Redraw();
        break;
    }
    case kNotifyGoingAway:
        if (module_ != nullptr && notifier == static_cast<Notifier*>(module_))
            module_ = nullptr;
        CMyTextLabel::OnNotify(notifier, code, data);
        break;
    default: CMyTextLabel::OnNotify(notifier, code, data); break;
    }
}
