/*
 * Draws skin images as sliders, knobs and bar graphs for a position from 0 to 1 and turns mouse
 * and key input into new positions. Free functions hold the rules for frame offsets, drawing, hit
 * testing and dragging; CMyBmpCtrl3 and its joystick and tinted variants connect them to pins,
 * while CMyBmpCtrl2 connects them to generic_control members. SetPosition clamps and publishes a
 * new position, and UpdateFrame redraws only when the pixel offset derived from it changes.
 * LoadImage fetches the image on first need, so opening and measuring may come in either order. A
 * press takes the capture and stores LastDragPoint, which each captured move then reads and
 * replaces.
 */
#include "controls/cmybmpctrl3.h"

#include <algorithm>
#include <cmath>

#include "controls/widget_support.h"
#include "types/enum_list.h"
#include "gui/context_menu.h"
#include "gui/skin_info.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/messages.h"

namespace {

constexpr float kPi = 3.1415927f;
// In position units per pixel, so the full range takes 200 pixels, or 1000 with Ctrl held.
constexpr float kDragStep = 0.005f;
constexpr float kFineDragStep = 0.001f;
constexpr float kKeyStep = 0.01f;
constexpr int32_t kMenuGroup = 101;
constexpr int32_t kMenuIdBase = 41301;
constexpr int32_t kMenuIdLast = 41799;
constexpr uint32_t kImageIgnoresMouse = kVisMouseTransparent;

float Clamp01(float value) {
    if (!(value >= 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

bool ControlHeld() { return GetKeyState(VK_CONTROL) < 0; }

// Writes the variable behind the pin and names the pin as originator. Where this control must
// react to its own write, the caller runs OnValueChanged afterwards.
template <typename T>
void SetPinVariable(GuiPinIn<T>& pin, const T& value) {
    pin.GetVariable()->Set(value, &pin);
}

} // namespace

// ---- shared image rules ------------------------------------------------------------

int32_t ImageFrameOffset(const CAnimBitmap& image, float position) {
    // The result means something different for each type: the handle's place along its track, the
    // first source row of a knob frame, or the filled height of a bar graph. DrawImageFrame must
    // read it in the same way.
    const auto [first, second] = image.GetHandleRange();
    switch (image.GetType()) {
    case CAnimBitmap::kSlider: {
        // With a handle range of 10 to 110, position 0.25 gives 35, or 85 for a vertical slider,
        // whose position 1 lies at the top.
        const float offset = image.GetMouseResponse() != CAnimBitmap::kVerticalDrag
                                 ? first + (second - first) * position
                                 : second - (second - first) * position;
        return static_cast<int32_t>(offset + 0.5f);
    }
    case CAnimBitmap::kKnob:
        // Frames are stacked vertically: 4 frames of 32 rows at position 0.5 give frame floor(3 *
        // 0.5 + 0.5) = 2, so row 64.
        return static_cast<int32_t>(std::floor(image.GetLastFrameIndex() * position + 0.5f)) * image.GetFrameSize().y;
    case CAnimBitmap::kBarGraph: {
        // Rounds to whole segments: 10 segments at 0.5 give k = 6, and with first 3 and second 5
        // the height is 3 - 1 + 30 = 32.
        const auto k = static_cast<int32_t>(std::floor((image.GetSegmentCount() + 1) * position + 0.5f));
        return first - 1 + k * second;
    }
    default: return 0;
    }
}

namespace {

// Draws a source rectangle cut to the image's own pixels: a description read
// from a project or a ".txt" file may name frames, handles or bands that lie
// outside the image, and the blend routines do not check their source.
void DrawSource(CDC* dc, CAnimBitmap& image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                bool gammaCorrect) {
    // What is cut off on the left or top must also move the target, or the rest would land in the
    // wrong place: sx = -3 with w = 10 draws 7 columns, 3 pixels further right.
    if (sx < 0) {
        x -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        h += sy;
        sy = 0;
    }
    // A cut on the right or bottom only shortens the size; nothing is drawn when no source pixels
    // remain.
    w = std::min(w, image.GetWidth() - sx);
    h = std::min(h, image.GetHeight() - sy);
    if (w <= 0 || h <= 0 || !image.HasPixels())
        return;
    if (gammaCorrect)
        image.DrawGammaCorrect(dc, x, y, w, h, sx, sy);
    else
        image.Draw(dc, x, y, w, h, sx, sy);
}

} // namespace

// The offset d must come from the same image's frame offset calculation, and ox and oy give the
// target of the frame's top left corner. Sliders draw without gamma correction whatever the caller
// asks for.
void DrawImageFrame(CDC* dc, CAnimBitmap& image, int32_t d, int32_t ox, int32_t oy, bool gammaCorrect) {
    const int32_t w = image.GetFrameSize().x;
    const int32_t h = image.GetFrameSize().y;
    switch (image.GetType()) {
    case CAnimBitmap::kSlider: {
        DrawSource(dc, image, ox, oy, w, h, 0, 0, false);
        const CAnimBitmap::Rect& handle = image.GetHandleRect();
        int32_t sourceX = handle.left;
        int32_t sourceY = handle.top;
        int32_t width = handle.right - handle.left;
        int32_t height = handle.bottom - handle.top;
        int32_t at = d;
        // A handle that starts before its track is cut instead of moved: d = -4 skips the first 4
        // pixels of the handle and draws the rest at 0.
        if (d < 0) {
            at = 0;
            if (image.GetMouseResponse() != CAnimBitmap::kVerticalDrag) {
                sourceX -= d;
                width += d;
            } else {
                sourceY -= d;
                height += d;
            }
        }
        // The offset moves the handle along one axis only; on the other it keeps the place it has
        // in the image.
        if (image.GetMouseResponse() != CAnimBitmap::kVerticalDrag)
            DrawSource(dc, image, ox + at, oy + handle.top, width, height, sourceX, sourceY, false);
        else
            DrawSource(dc, image, ox + handle.left, oy + at, width, height, sourceX, sourceY, false);
        break;
    }
    case CAnimBitmap::kKnob: DrawSource(dc, image, ox, oy, w, h, 0, d, gammaCorrect); break;
    case CAnimBitmap::kBarGraph: {
        // The image holds the filled picture in its first h rows and the empty one below. With h =
        // 60 and d = 27, the bottom 27 rows come from row 33 of the first and the top 33 rows from
        // row 60 on. The clamp is needed because an offset can be -1, when first is 0 and the
        // position is 0, or exceed the frame.
        const int32_t lit = std::clamp(d, 0, h);
        DrawSource(dc, image, ox, oy + h - lit, w, lit, 0, h - lit, gammaCorrect);
        DrawSource(dc, image, ox, oy, w, h - lit, 0, h, gammaCorrect);
        break;
    }
    default: break;
    }
}

// Takes the point relative to the frame's top left corner. A slider is hit anywhere in its frame,
// the other types only where the image has a visible pixel.
bool ImageContainsPoint(const CAnimBitmap& image, int32_t frameOffset, int32_t cx, int32_t cy) {
    const int32_t w = image.GetFrameSize().x;
    const int32_t h = image.GetFrameSize().y;
    if (cx < 0 || cy < 0 || cx >= w || cy >= h)
        return false;
    switch (image.GetType()) {
    case CAnimBitmap::kSlider: return true;
    case CAnimBitmap::kKnob: {
        // Tests the frame now shown, so the area that can be hit follows the knob as it turns.
        const int32_t y = frameOffset + cy;
        if (!image.HasPixels() || cx >= image.GetWidth() || y < 0 || y >= image.GetHeight())
            return false;
        if (image.GetKind() == CSkinBitmap::kKindCoverage)
            return image.GetMaskValue(cx, y) > 0;
        return image.GetPixel(cx, y) < 0xFF000000u;
    }
    case CAnimBitmap::kBarGraph:
        // Looks only at the first picture, so the filled height does not change which points are
        // hit.
        if (!image.HasPixels() || cx >= image.GetWidth() || cy >= image.GetHeight())
            return false;
        return image.GetPixel(cx, cy) != 0;
    default: return false;
    }
}

void DrawImagePlaceholder(CDC* dc, const RECT& client) {
    const int32_t w = client.right - client.left;
    const int32_t h = client.bottom - client.top;
    CPen pen(PS_SOLID, 1, kPlaceholderColour);
    CPen* oldPen = dc->SelectObject(&pen);
    // Polyline does not close a shape by itself, so the first corner is repeated at the end.
    const POINT points[5] = {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}, {w - 1, 0}};
    dc->Polyline(points, 5);
    // The old pen goes back before pen is destroyed, because GDI cannot delete an object that is
    // still selected; the bitmap below follows the same rule.
    dc->SelectObject(oldPen);
    CBitmap icon;
    if (icon.LoadBitmap(static_cast<UINT>(kPlaceholderBitmapId))) {
        CDC memory;
        memory.CreateCompatibleDC(dc);
        CBitmap* old = memory.SelectObject(&icon);
        dc->BitBlt(0, 0, 14, 16, &memory, 0, 0, SRCCOPY);
        memory.SelectObject(old);
    }
}

// Measures how far a move turned around the centre of the control, at 20 units per radian, and
// votes on whether the user is turning or dragging vertically. It returns the turn in both cases;
// the callers choose by the sign of the accumulator, which they must reset at each press.
float RotaryDragDelta(POINT previous, POINT point, int32_t width, int32_t height, float& accumulator, float keep,
                      float vote, bool& rotaryWins) {
    const float cx = width / 2.0f;
    const float cy = height / 2.0f;
    const float dx = point.x - cx;
    const float dy = point.y - cy;
    // Near the centre a tiny move makes a large angle, so the turn is scaled down there. In a 100
    // by 100 control, a point 25 pixels right of the centre gives 2 * 25 / 200 = 0.25. The lower
    // limit of 1 avoids a division by zero in an empty control.
    const float radial =
        std::min(1.0f, 2.0f * (std::fabs(dx) + std::fabs(dy)) / static_cast<float>(std::max(width + height, 1)));
    float angle = std::atan2(dy, dx) - std::atan2(previous.y - cy, previous.x - cx);
    // atan2 jumps where the left side is crossed: going from 3.1 to -3.1 gives -6.2, which this
    // turns into a small step of about 0.08.
    if (angle > kPi)
        angle -= 2.0f * kPi;
    else if (angle < -kPi)
        angle += 2.0f * kPi;
    const float rotary = radial * 20.0f * angle;
    // Vertical movement competes only close to the vertical centre line: the weight is 1 on it,
    // 0.5 at 5 pixels and 0 from 10 pixels on, where any turn wins.
    const float weight = std::max(0.0f, 1.0f - std::min(std::fabs(dx), 10.0f) / 10.0f);
    const float vertical = static_cast<float>(point.y - previous.y);
    rotaryWins = std::fabs(weight * vertical) < std::fabs(rotary);
    // A fading sum of votes. Both callers pass keep and vote values that add up to 1, so a sum
    // started at 0 stays between -1 and 1. With 0.9 and 0.1, a sum near 1 needs seven opposite
    // votes to turn negative.
    accumulator = rotaryWins ? accumulator * keep + vote : accumulator * keep - vote;
    return rotary;
}

namespace {

// The position a drag from last to now gives an image control at position,
// by the image's mouse response; false where the response does not drag.
// The rotary accumulator decides between turning and vertical dragging.
bool DraggedPosition(int32_t response, POINT last, POINT now, const RECT& client, float& accumulator, float& position) {
    const float step = ControlHeld() ? kFineDragStep : kDragStep;
    switch (response) {
    case CAnimBitmap::kVerticalDrag: position -= (now.y - last.y) * step; return true;
    case CAnimBitmap::kHorizontalDrag: position += (now.x - last.x) * step; return true;
    case CAnimBitmap::kRotaryDrag: {
        bool rotaryWins = false;
        const float rotary = RotaryDragDelta(last, now, client.right - client.left, client.bottom - client.top,
                                             accumulator, 0.9f, 0.1f, rotaryWins);
        // Both amounts count in hundredths of the range until the scaling below: one radian at
        // full radius moves the position by 0.2, one vertical pixel by 0.01. The result may leave
        // 0 to 1, and the callers' SetPosition clamps it.
        float delta = accumulator > 0.0f ? rotary : -static_cast<float>(now.y - last.y);
        if (ControlHeld())
            delta *= 0.1f;
        position += delta * 0.01f;
        return true;
    }
    default: return false;
    }
}

} // namespace

// ---- CMyBmpCtrl3 -------------------------------------------------------------------

POINT& CMyBmpCtrl3::LastDragPoint() {
    // All image controls, CMyBmpCtrl and CMyBmpCtrl2 included, share this one point. That works
    // because a control reads it only while it holds the mouse capture, and its own press has set
    // the point by then.
    static POINT point{0, 0};
    return point;
}

CMyBmpCtrl3::CMyBmpCtrl3() {
    SetFlags(kBmpCtrl3Flags, true);
    animationPosition.Register(this, kPinAnimationPosition,
                               new GuiPinUpdateDelegate_A<CMyBmpCtrl3>(this, &CMyBmpCtrl3::OnPositionPinChanged));
    fileName.Register(this, kPinFilename,
                      new GuiPinUpdateDelegate_A<CMyBmpCtrl3>(this, &CMyBmpCtrl3::OnImagePinChanged));
    hint.Register(this, kPinHint, nullptr);
    menuItems.Register(this, kPinMenuItems, nullptr);
    menuSelection.Register(this, kPinMenuSelection, nullptr);
    mouseDownOut.Register(this, kPinMouseDownOut, nullptr);
    mouseDownIn.Register(this, kPinMouseDownIn, nullptr);
    frameCountIn.Register(this, kPinFrameCountIn, nullptr);
    frameCountOut.Register(this, kPinFrameCountOut, nullptr);
}

CMyBmpCtrl3::~CMyBmpCtrl3() {
    if (GetCapture() == this)
        ReleaseCapture();
}

CString CMyBmpCtrl3::GetHint() { return hint.GetValue(); }

bool CMyBmpCtrl3::IsClickable() {
    return image_ && image_->GetType() != CAnimBitmap::kBarGraph && image_->GetMouseResponse() != CAnimBitmap::kNone;
}

POINT CMyBmpCtrl3::GetImageOrigin() {
    if (!image_)
        return POINT{0, 0};
    const CAnimBitmap::Point origin = image_->GetFrameOffset();
    return POINT{origin.x, origin.y};
}

void CMyBmpCtrl3::SetPosition(float position) {
    // Clamping before the comparison makes further pushes against an end count as no change, so
    // nothing is published.
    position = Clamp01(position);
    if (position == position_)
        return;
    position_ = position;
    if (!IsOpen())
        return;
    // With a bound pin the variable is written first and the pin's handler then takes the position
    // back from it, so the frame follows what the variable holds. Without a variable there is
    // nothing to read back.
    if (animationPosition.IsBound()) {
        animationPosition.GetVariable()->Set(position, &animationPosition);
        animationPosition.OnValueChanged();
    } else {
        UpdateFrame();
    }
}

void CMyBmpCtrl3::LoadImage() {
    if (image_)
        return;
    const CString name = fileName.GetValue();
    if (!name.IsEmpty()) {
        if (SkinInfo* skin = GetSkin())
            image_ = skin->FindImage(name, GetImageKind());
    }
    // Reached without an image too: the count is then 0 and the control takes the size used for a
    // missing image, while its top left corner stays.
    const int32_t frames = image_ ? image_->GetLastFrameIndex() + 1 : 0;
    SIZE size{kNoImageSize, kNoImageSize};
    if (image_) {
        const CAnimBitmap::Point padded = image_->GetPaddedFrameSize();
        size = SIZE{padded.x, padded.y};
    }
    const RECT r = GetRect();
    CPaintObject::SetRect(RECT{r.left, r.top, r.left + size.cx, r.top + size.cy});
    frameCountOut.SetAndNotifyAll(frames);
    SetPinVariable(frameCountIn, frames);
}

int32_t CMyBmpCtrl3::ComputeFrameOffset() { return image_ ? ImageFrameOffset(*image_, position_) : 0; }

void CMyBmpCtrl3::UpdateFrame() {
    const int32_t offset = ComputeFrameOffset();
    if (offset == frameOffset_)
        return;
    frameOffset_ = offset;
    Redraw();
}

void CMyBmpCtrl3::ForceRedraw() {
    // A value no frame is expected to have makes UpdateFrame see a difference. It serves changes
    // that leave the offset alone, such as a moved joystick image or a new tint.
    frameOffset_ = -9999;
    UpdateFrame();
}

void CMyBmpCtrl3::OnPositionPinChanged() {
    if (!image_)
        return;
    position_ = Clamp01(animationPosition.GetValue());
    UpdateFrame();
}

void CMyBmpCtrl3::OnImagePinChanged() {
    if (!IsOpen())
        return;
    // LoadImage returns at once while an image is held, so the old one must go first. The redraw
    // below is unconditional because another image can have the same offset.
    image_.reset();
    frameOffset_ = 0;
    LoadImage();
    if (image_)
        frameOffset_ = ComputeFrameOffset();
    Redraw();
}

void CMyBmpCtrl3::Open() {
    // The image must be there before IsClickable can decide the mouse flag and before
    // OnPositionPinChanged, which does nothing without one, can take over the pin's value.
    LoadImage();
    if (image_)
        SetFlags(kImageIgnoresMouse, !IsClickable());
    CPaintObject::Open();
    OnPositionPinChanged();
}

bool CMyBmpCtrl3::ContainsPoint(int32_t x, int32_t y) {
    if (!CPaintObject::ContainsPoint(x, y))
        return false;
    // Without an image the whole rectangle is hit, matching the placeholder that Draw shows there.
    if (!image_)
        return true;
    const POINT origin = GetImageOrigin();
    return ImageContainsPoint(*image_, frameOffset_, x - origin.x, y - origin.y);
}

SIZE CMyBmpCtrl3::CalcSize(int32_t, int32_t) {
    LoadImage();
    SIZE size{kNoImageSize, kNoImageSize};
    if (image_) {
        const CAnimBitmap::Point padded = image_->GetPaddedFrameSize();
        size = SIZE{padded.x, padded.y};
    }
    SetCachedSize(size);
    return size;
}

void CMyBmpCtrl3::Draw(CDC* dc) {
    if (!image_) {
        DrawImagePlaceholder(dc, GetClientRect());
    } else {
        const POINT origin = GetImageOrigin();
        DrawImageFrame(dc, *image_, frameOffset_, origin.x, origin.y, true);
    }
    CPaintObject::Draw(dc);
}

void CMyBmpCtrl3::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    mouseDownOut.SetAndNotifyAll(true);
    SetPinVariable(mouseDownIn, true);
    if (image_ && !HasFlags(kVisReadOnly)) {
        SetCapture();
        switch (image_->GetMouseResponse()) {
        // Without latching the release sets the position back to 0, so the 1 lasts only while the
        // button is down.
        case CAnimBitmap::kClick: SetPosition(position_ != 0.0f ? 0.0f : 1.0f); break;
        case CAnimBitmap::kStep: {
            const int32_t n = image_->GetLastFrameIndex();
            if (n <= 0)
                break; // a single frame: the position stays
            const int32_t start = frameOffset_;
            // SetPosition leads to UpdateFrame, which changes frameOffset_ and so ends the loop.
            // The limit of n + 1 tries keeps it finite when the offset stays the same.
            for (int32_t attempt = 0; attempt <= n && frameOffset_ == start; ++attempt) {
                // With n = 3, position 1/3 gives k = 2 and so 2/3; from position 1, k would be 4
                // and wraps to 0.
                int32_t k = static_cast<int32_t>(std::floor(n * position_ + 0.5f)) + 1;
                if (k > n)
                    k = 0;
                SetPosition(static_cast<float>(k) / static_cast<float>(n));
            }
            break;
        }
        default:
            LastDragPoint() = POINT{x, y};
            accumulator_ = 0.0f;
            break;
        }
    }
    HandleLButtonDown(flags, x, y);
}

void CMyBmpCtrl3::OnLButtonUp(UINT flags, int32_t x, int32_t y) {
    if (GetCapture() != this) {
        CPaintObject::OnLButtonUp(flags, x, y);
        return;
    }
    ReleaseCapture();
    mouseDownOut.SetAndNotifyAll(false);
    SetPinVariable(mouseDownIn, false);
    if (image_ && image_->GetMouseResponse() == CAnimBitmap::kClick && !latching_)
        SetPosition(0.0f);
}

void CMyBmpCtrl3::OnMouseMove(UINT, int32_t x, int32_t y) {
    if (GetCapture() != this || !image_)
        return;
    const POINT last = LastDragPoint();
    float position = position_;
    if (DraggedPosition(image_->GetMouseResponse(), last, POINT{x, y}, GetClientRect(), accumulator_, position))
        SetPosition(position);
    LastDragPoint() = POINT{x, y};
}

void CMyBmpCtrl3::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    CPaintObject::OnKeyDown(key, repeat, flags);
    if (!image_)
        return;
    float delta = 0.0f;
    if (key == VK_UP || key == VK_RIGHT)
        delta = kKeyStep;
    else if (key == VK_DOWN || key == VK_LEFT)
        delta = -kKeyStep;
    const int32_t response = image_->GetMouseResponse();
    // Relies on the numeric order of the response values: those above kRotaryDrag take no keys.
    if (response > CAnimBitmap::kRotaryDrag || response == CAnimBitmap::kNone)
        return;
    if (response == CAnimBitmap::kClick) {
        if (key == VK_SPACE)
            SetPosition(latching_ && position_ != 0.0f ? 0.0f : 1.0f);
        return;
    }
    if (delta != 0.0f)
        SetPosition(position_ + delta);
}

void CMyBmpCtrl3::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    CPaintObject::OnKeyUp(key, repeat, flags);
    if (image_ && key == VK_SPACE && image_->GetMouseResponse() == CAnimBitmap::kClick && !latching_)
        SetPosition(0.0f);
}

void CMyBmpCtrl3::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
    CPaintObject::AddContextMenuItems(builder, x, y);
    const CString list = menuItems.GetValue();
    it_enum_list items(list);
    for (items.First(); !items.IsDone(); items.Next()) {
        const enum_entry* item = items.CurrentItem();
        // The item's value is coded in the command id, and OnContextMenuCommand subtracts the same
        // base: value 5 travels as 41306.
        builder->AddItem(this, kMenuIdBase + item->value, item->text, kMenuGroup, 0);
    }
}

void CMyBmpCtrl3::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
    if (id < kMenuIdBase || id > kMenuIdLast) {
        CPaintObject::OnContextMenuCommand(id, x, y);
        return;
    }
    // A choice is sent as a pulse, first the item's value and then 0, so picking item 5 twice
    // gives a change to 5 each time.
    SetPinVariable(menuSelection, id - kMenuIdBase);
    SetPinVariable(menuSelection, 0);
}

// ---- CMyBmpCtrl3Joystick -----------------------------------------------------------

CMyBmpCtrl3Joystick::CMyBmpCtrl3Joystick() {
    SetFlags(kBmpCtrlJoystickExtraFlags, true);
    positionX.Register(this, kPinPositionX,
                       new GuiPinUpdateDelegate_A<CMyBmpCtrl3Joystick>(this, &CMyBmpCtrl3Joystick::OnXPinChanged));
    positionY.Register(this, kPinPositionY,
                       new GuiPinUpdateDelegate_A<CMyBmpCtrl3Joystick>(this, &CMyBmpCtrl3Joystick::OnYPinChanged));
}

POINT CMyBmpCtrl3Joystick::GetImageOrigin() {
    const POINT origin = CMyBmpCtrl3::GetImageOrigin();
    if (!image_)
        return origin;
    const RECT r = GetRect();
    const CAnimBitmap::Point padded = image_->GetPaddedFrameSize();
    // The image moves within the space it leaves free: a control 100 wide with a 40 wide image has
    // 60 pixels to share, so x_ = 0.25 puts it 15 to the right. Screen rows count downwards, hence
    // 1 - y_ places y_ = 1 at the top.
    return POINT{origin.x + static_cast<int32_t>((r.right - r.left - padded.x) * x_),
                 origin.y + static_cast<int32_t>((r.bottom - r.top - padded.y) * (1.0f - y_))};
}

SIZE CMyBmpCtrl3Joystick::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    LoadImage();
    SIZE size{kNoImageSize, kNoImageSize};
    if (image_) {
        const CAnimBitmap::Point padded = image_->GetPaddedFrameSize();
        // Takes what is offered between one and two image sizes, which leaves room for the image
        // to move: for a 40 pixel image, 100 becomes 80 and 20 becomes 40.
        size.cx = std::clamp<int32_t>(maxWidth, padded.x, 2 * padded.x);
        size.cy = std::clamp<int32_t>(maxHeight, padded.y, 2 * padded.y);
    }
    SetCachedSize(size);
    return size;
}

void CMyBmpCtrl3Joystick::OnMouseMove(UINT, int32_t x, int32_t y) {
    if (GetCapture() != this)
        return;
    const POINT last = LastDragPoint();
    const float step = ControlHeld() ? kFineDragStep : kDragStep;
    const float newX = Clamp01(x_ + (x - last.x) * step);
    const float newY = Clamp01(y_ - (y - last.y) * step);
    if (newX != x_) {
        // Set before the handler runs, because OnXPinChanged keeps x_ as it is when the pin is
        // unbound. Each axis is published only if it changed, so a purely horizontal drag leaves
        // positionY alone.
        x_ = newX;
        SetPinVariable(positionX, x_);
        positionX.OnValueChanged();
    }
    if (newY != y_) {
        y_ = newY;
        SetPinVariable(positionY, y_);
        positionY.OnValueChanged();
    }
    LastDragPoint() = POINT{x, y};
}

void CMyBmpCtrl3Joystick::OnXPinChanged() {
    x_ = Clamp01(positionX.IsBound() ? positionX.GetValue() : x_);
    // The frame offset does not depend on x_, so UpdateFrame alone would not notice that the image
    // has moved.
    ForceRedraw();
}

void CMyBmpCtrl3Joystick::OnYPinChanged() {
    y_ = Clamp01(positionY.IsBound() ? positionY.GetValue() : y_);
    ForceRedraw();
}

// ---- CMyBmpCtrl3Tinted -------------------------------------------------------------

uint32_t TintColourFromHsv(float h, float s, float v) {
    h = Clamp01(h);
    s = Clamp01(s);
    v = Clamp01(v);
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        const float h6 = h * 6.0f;
        // Splits the hue into six sectors. Hue 1 gives 6, which is held at sector 5 with f = 1; q
        // then equals p and the colour is the same red as for hue 0.
        const int i = std::min(static_cast<int>(std::floor(h6)), 5);
        const float f = h6 - static_cast<float>(i);
        // Within a sector one channel stays at v and one at the low level p, while the third falls
        // as q or rises as t.
        const float p = v * (1.0f - s);
        const float q = v * (1.0f - s * f);
        const float t = v * (1.0f - s * (1.0f - f));
        switch (i) {
        case 0:
            r = v;
            g = t;
            b = p;
            break;
        case 1:
            r = q;
            g = v;
            b = p;
            break;
        case 2:
            r = p;
            g = v;
            b = t;
            break;
        case 3:
            r = p;
            g = q;
            b = v;
            break;
        case 4:
            r = t;
            g = p;
            b = v;
            break;
        default:
            r = v;
            g = p;
            b = q;
            break;
        }
    }
    auto channel = [](float c) {
        // Encodes the linear value with a gamma of 2.2: 0.5 becomes about 0.73 and so 186. Red
        // ends up in the lowest byte, so pure green is 0x00FF00 and pure blue 0xFF0000.
        return static_cast<uint32_t>(static_cast<int64_t>(std::pow(c, 1.0f / 2.2f) * 255.0f + 0.5f)) & 0xFFu;
    };
    return channel(r) | channel(g) << 8 | channel(b) << 16;
}

CMyBmpCtrl3Tinted::CMyBmpCtrl3Tinted() {
    auto delegate = [this] {
        return new GuiPinUpdateDelegate_A<CMyBmpCtrl3Tinted>(this, &CMyBmpCtrl3Tinted::OnColourPinChanged);
    };
    hueOut.Register(this, 9, delegate());
    saturationOut.Register(this, 10, delegate());
    brightnessOut.Register(this, 11, delegate());
    hueIn.Register(this, 12, delegate());
    saturationIn.Register(this, 13, delegate());
    brightnessIn.Register(this, 14, delegate());
    // Fills tint_ from the pins' initial values, so a colour exists before the first pin change.
    OnColourPinChanged();
}

void CMyBmpCtrl3Tinted::OnColourPinChanged() {
    auto pick = [](GuiPinOut<float>& out, GuiPinIn<float>& in) {
        // Decided for each component on its own: a connected output pin wins over the input pin,
        // so hue and brightness may come from different sides.
        return out.HasControls() ? out.Get() : in.GetValue();
    };
    tint_ =
        TintColourFromHsv(pick(hueOut, hueIn), pick(saturationOut, saturationIn), pick(brightnessOut, brightnessIn));
    ForceRedraw();
}

void CMyBmpCtrl3Tinted::Draw(CDC* dc) {
    if (!image_) {
        DrawImagePlaceholder(dc, GetClientRect());
    } else if (image_->GetType() == CAnimBitmap::kKnob && image_->GetKind() == CSkinBitmap::kKindCoverage) {
        // Only a knob image made of coverage values can be tinted: the mask gives the shape and
        // tint_ the colour. For other images just the base class draws.
        const POINT origin = GetImageOrigin();
        const CAnimBitmap::Point frame = image_->GetFrameSize();
        const int32_t w = std::min(frame.x, image_->GetWidth());
        // DrawTinted is called without DrawSource, so the frame is cut to the image here, and a
        // negative offset draws nothing.
        const int32_t h = std::min(frame.y, image_->GetHeight() - frameOffset_);
        if (w > 0 && h > 0 && frameOffset_ >= 0)
            image_->DrawTinted(dc, origin.x, origin.y, w, h, 0, frameOffset_, tint_);
    }
    CPaintObject::Draw(dc);
}

// ---- CMyBmpCtrl2 -------------------------------------------------------------------

CMyBmpCtrl2::CMyBmpCtrl2() : animationPosition(this), fileName(this) { SetFlags(kBmpCtrlOldFlags, true); }

CMyBmpCtrl2::~CMyBmpCtrl2() {
    if (GetCapture() == this)
        ReleaseCapture();
}

// Answers false past the last index, so a caller can count up until it fails. The pointers handed
// out refer to members and are valid only as long as this object.
bool CMyBmpCtrl2::GetFeatureInfo(int32_t index, FeatureInfo& info) {
    switch (index) {
    case 0:
        info.name = u"Animation Position";
        info.word = 1;
        info.control = &animationPosition;
        return true;
    case 1:
        info.name = u"Filename";
        info.text = u"bmp";
        info.control = &fileName;
        return true;
    case 2:
        info.name = u"Mouse Down";
        info.control = &mouseDown;
        return true;
    case 3:
        info.name = u"Frame Count";
        info.word = 1;
        info.control = &frameCount;
        return true;
    default: return false;
    }
}

void CMyBmpCtrl2::OnControlChanged(generic_control* control) {
    if (control == &animationPosition) {
        position_ = Clamp01(animationPosition.GetValue());
        UpdateFrame();
    } else if (control == &fileName && IsOpen()) {
        image_.reset();
        // Both must be cleared, since LoadImage returns early on either a held image or an earlier
        // try.
        loadTried_ = false;
        LoadImage();
        frameOffset_ = image_ ? ImageFrameOffset(*image_, position_) : 0;
        Redraw();
        // The new image may have another size, so the parent is told after the redraw request.
        if (CVisualOb* parent = GetParent())
            parent->OnChildRectChanged(this);
    }
}

void CMyBmpCtrl2::LoadImage() {
    if (image_ || loadTried_)
        return;
    const CString name = fileName.GetValue();
    if (name.IsEmpty())
        return;
    // Remembers the try even if it fails, so repeated calls from GetPreferredSize do not search
    // the skin again. An empty name returns before this point and leaves a later name free to be
    // tried.
    loadTried_ = true;
    if (SkinInfo* skin = GetSkin())
        image_ = skin->FindImage(name, 0);
    frameCount.SetValue(image_ ? image_->GetLastFrameIndex() + 1 : 0);
}

bool CMyBmpCtrl2::IsClickable() {
    if (!image_)
        return true;
    return image_->GetType() != CAnimBitmap::kBarGraph && image_->GetMouseResponse() != CAnimBitmap::kNone;
}

void CMyBmpCtrl2::Open() {
    LoadImage();
    // Position and offset are settled before the base class opens, so the control starts on the
    // right frame.
    position_ = Clamp01(animationPosition.GetValue());
    frameOffset_ = image_ ? ImageFrameOffset(*image_, position_) : 0;
    CPaintObject::Open();
}

bool CMyBmpCtrl2::ContainsPoint(int32_t x, int32_t y) {
    if (!CPaintObject::ContainsPoint(x, y))
        return false;
    if (!image_)
        return true;
    // Sliders are not hit here, in line with Draw, which shows only knobs and bar graphs.
    if (image_->GetType() != CAnimBitmap::kKnob && image_->GetType() != CAnimBitmap::kBarGraph)
        return false;
    const CAnimBitmap::Point origin = image_->GetFrameOffset();
    return ImageContainsPoint(*image_, frameOffset_, x - origin.x, y - origin.y);
}

SIZE CMyBmpCtrl2::GetPreferredSize() {
    LoadImage();
    if (!image_)
        return SIZE{kNoImageSize, kNoImageSize};
    const CAnimBitmap::Point padded = image_->GetPaddedFrameSize();
    return SIZE{padded.x, padded.y};
}

void CMyBmpCtrl2::SetPosition(float position) {
    position = Clamp01(position);
    if (position == position_)
        return;
    // Stored before the variable is written. If the write leads back to OnControlChanged, the
    // later UpdateFrame finds the offset already current and does not redraw twice.
    position_ = position;
    animationPosition.SetValue(position);
    // The variable does not tell its originator: redraw here so that a drag
    // shows even when nothing else echoes the change.
    UpdateFrame();
}

void CMyBmpCtrl2::UpdateFrame() {
    const int32_t offset = image_ ? ImageFrameOffset(*image_, position_) : 0;
    if (offset == frameOffset_)
        return;
    frameOffset_ = offset;
    Redraw();
}

void CMyBmpCtrl2::Draw(CDC* dc) {
    if (image_ && (image_->GetType() == CAnimBitmap::kKnob || image_->GetType() == CAnimBitmap::kBarGraph)) {
        const CAnimBitmap::Point origin = image_->GetFrameOffset();
        DrawImageFrame(dc, *image_, frameOffset_, origin.x, origin.y, true);
    }
    CPaintObject::Draw(dc);
}

void CMyBmpCtrl2::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    mouseDown.SetValue(true);
    if (image_ && !HasFlags(kVisReadOnly)) {
        SetCapture();
        switch (image_->GetMouseResponse()) {
        // There is no latching in this class: OnLButtonUp sets a click image back to 0 each time.
        case CAnimBitmap::kClick: SetPosition(position_ != 0.0f ? 0.0f : 1.0f); break;
        case CAnimBitmap::kStep: {
            const int32_t n = image_->GetLastFrameIndex();
            if (n <= 0)
                break;
            const int32_t start = frameOffset_;
            for (int32_t attempt = 0; attempt <= n && frameOffset_ == start; ++attempt) {
                int32_t k = static_cast<int32_t>(std::floor(n * position_ + 0.5f)) + 1;
                if (k > n)
                    k = 0;
                SetPosition(static_cast<float>(k) / static_cast<float>(n));
            }
            break;
        }
        default:
            CMyBmpCtrl3::LastDragPoint() = POINT{x, y};
            accumulator_ = 0.0f;
            break;
        }
    }
    HandleLButtonDown(flags, x, y);
}

void CMyBmpCtrl2::OnLButtonUp(UINT flags, int32_t x, int32_t y) {
    if (GetCapture() != this) {
        CPaintObject::OnLButtonUp(flags, x, y);
        return;
    }
    ReleaseCapture();
    mouseDown.SetValue(false);
    if (image_ && image_->GetMouseResponse() == CAnimBitmap::kClick)
        SetPosition(0.0f);
}

void CMyBmpCtrl2::OnMouseMove(UINT, int32_t x, int32_t y) {
    if (GetCapture() != this || !image_)
        return;
    const POINT last = CMyBmpCtrl3::LastDragPoint();
    float position = position_;
    if (DraggedPosition(image_->GetMouseResponse(), last, POINT{x, y}, GetClientRect(), accumulator_, position))
        SetPosition(position);
    CMyBmpCtrl3::LastDragPoint() = POINT{x, y};
}

void CMyBmpCtrl2::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    CPaintObject::OnKeyDown(key, repeat, flags);
    if (!image_)
        return;
    const int32_t response = image_->GetMouseResponse();
    if (response > CAnimBitmap::kRotaryDrag || response == CAnimBitmap::kNone)
        return;
    if (response == CAnimBitmap::kClick) {
        // Space acts like the mouse button: 1 while it is held, and 0 again from OnKeyUp.
        if (key == VK_SPACE)
            SetPosition(1.0f);
        return;
    }
    if (key == VK_UP || key == VK_RIGHT)
        SetPosition(position_ + kKeyStep);
    else if (key == VK_DOWN || key == VK_LEFT)
        SetPosition(position_ - kKeyStep);
}

void CMyBmpCtrl2::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    CPaintObject::OnKeyUp(key, repeat, flags);
    if (image_ && key == VK_SPACE && image_->GetMouseResponse() == CAnimBitmap::kClick)
        SetPosition(0.0f);
}

// ---- module factories --------------------------------------------------------------

CVisualOb* CreateImage2Gui(Module_Info*) { return new CMyBmpCtrl3; }

// Like the factories around it, ignores the module info and returns a new object to which this
// code keeps no pointer.
CVisualOb* CreateImageJoystickGui(Module_Info*) { return new CMyBmpCtrl3Joystick; }

CVisualOb* CreateImageTintedGui(Module_Info*) { return new CMyBmpCtrl3Tinted; }
