/*
 * Shows one frame of a skin image for a position kept in percent and turns clicks, drags and keys
 * into new positions. User input ends in SetValue, which while open passes the value to the
 * mapper, or picks the frame itself when there is no mapper; values from the mapper come in
 * through SetNormalised, which does not call it back. UpdateFrame compares the new pixel offset
 * with the cached frameOffset_ and redraws only on a change. A press must take the mouse capture
 * before moves and the release can change the position.
 */
#include "controls/cmybmpctrl.h"

#include <algorithm>
#include <cmath>

#include "controls/cmybmpctrl3.h"
#include "gui/skin_info.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/messages.h"

namespace {

// Percent per pixel of a drag: the full range takes 200 pixels, or 1000 with Ctrl held.
constexpr float kDragPercent = 0.5f;
constexpr float kFineDragPercent = 0.1f;

float ClampPercent(float value) {
    // Written as a negated test so that NaN, which fails the comparison, also becomes 0.
    if (!(value >= 0.0f))
        return 0.0f;
    return value > 100.0f ? 100.0f : value;
}

bool ControlKeyHeld() { return GetKeyState(VK_CONTROL) < 0; }

} // namespace

CMyBmpCtrl::CMyBmpCtrl(const CString& imageName, control_mapper_bmc* mapper) : imageName_(imageName), mapper_(mapper) {
    SetFlags(kBmpCtrlOldFlags, true);
    if (mapper_)
        mapper_->SetControl(this);
}

CMyBmpCtrl::~CMyBmpCtrl() {
    if (GetCapture() == this)
        ReleaseCapture();
    // Runs before the members are destroyed, so the mapper no longer points to this control while
    // mapper_ deletes it.
    if (mapper_)
        mapper_->SetControl(nullptr);
}

CString CMyBmpCtrl::GetHint() { return mapper_ ? mapper_->GetHint() : CString(); }

bool CMyBmpCtrl::IsClickable() {
    if (!image_)
        return true;
    return image_->GetType() != CAnimBitmap::kBarGraph && image_->GetMouseResponse() != CAnimBitmap::kNone;
}

void CMyBmpCtrl::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
    if (mapper_)
        mapper_->OnCommand(id);
    else
        CPaintObject::OnContextMenuCommand(id, x, y);
}

bool CMyBmpCtrl::FindImage() {
    if (!image_) {
        if (SkinInfo* skin = GetSkin())
            image_ = skin->FindImage(imageName_, 0);
    }
    return static_cast<bool>(image_);
}

void CMyBmpCtrl::Open() {
    if (!FindImage())
        return;
    position_ = mapper_ ? mapper_->GetNormalised() * 100.0f : position_;
    CPaintObject::Open();
    frameOffset_ = ComputeFrameOffset();
}

SIZE CMyBmpCtrl::GetPreferredSize() {
    if (!FindImage())
        return SIZE{kNoImageSize, kNoImageSize};
    const CAnimBitmap::Point padded = image_->GetPaddedFrameSize();
    return SIZE{padded.x, padded.y};
}

SIZE CMyBmpCtrl::CalcSize(int32_t, int32_t) {
    const SIZE size = GetPreferredSize();
    SetCachedSize(size);
    return size;
}

void CMyBmpCtrl::SetRotaryGeometry(int32_t itemCount, float startTurn, float turnSpan) {
    itemCount_ = itemCount;
    startTurn_ = startTurn;
    turnSpan_ = turnSpan;
}

int32_t CMyBmpCtrl::ComputeFrameOffset() {
    if (!image_)
        return 0;
    const CAnimBitmap& image = *image_;
    // Sliders and plain knobs work in whole percent; bar graphs keep the fraction in c.
    const int32_t p = std::clamp(static_cast<int32_t>(position_ + 0.5f), 0, 100);
    const float c = std::clamp(position_ * 0.01f, 0.0f, 1.0f);
    const auto [first, second] = image.GetHandleRange();
    switch (image.GetType()) {
    case CAnimBitmap::kSlider:
        // A vertical slider runs backwards so that 100 percent lies at the top: with a handle
        // range of 10 to 110, 25 percent gives 85, against 35 on a horizontal one.
        if (image.GetMouseResponse() != CAnimBitmap::kVerticalDrag)
            return static_cast<int32_t>(first + (second - first) * p * 0.01f);
        return static_cast<int32_t>(second - (second - first) * p * 0.01f);
    case CAnimBitmap::kKnob: {
        const int32_t n = image.GetLastFrameIndex();
        int32_t frame = 0;
        if (turnSpan_ == 0.0f) {
            frame = (p * n + 50) / 100;
        } else {
            const float v = mapper_ ? mapper_->GetNormalised() : 0.0f;
            // The tiny subtraction keeps a value of 1 inside the last item: with 4 items
            // floor(3.99999) is 3, and 3 / 3 gives q = 1.
            const float q =
                itemCount_ > 1 ? std::floor((itemCount_ - 0.00001f) * v) / static_cast<float>(itemCount_ - 1) : 0.0f;
            float a = turnSpan_ * q + startTurn_;
            if (a < 0.0f)
                a += 1.0f;
            else if (a > 1.0f)
                a -= 1.0f;
            a = std::clamp(a, 0.0f, 1.0f);
            // The n + 1 frames cover one full turn. With 8 frames a = 0.25 gives frame 2, while a
            // = 0.95 rounds to 8, which is past the end and becomes frame 0.
            frame = static_cast<int32_t>(a * (n + 1) + 0.5f);
            if (frame > n)
                frame = 0;
        }
        return frame * image.GetFrameSize().y;
    }
    // Counts whole segments only: 10 segments at 50 percent, with first 3 and second 5, give 5 * 5
    // + 3 - 1 = 27.
    case CAnimBitmap::kBarGraph: return static_cast<int32_t>((image.GetSegmentCount() + 1) * c) * second + first - 1;
    default: return 0;
    }
}

void CMyBmpCtrl::UpdateFrame() {
    const int32_t offset = ComputeFrameOffset();
    if (offset == frameOffset_)
        return;
    frameOffset_ = offset;
    Redraw();
}

void CMyBmpCtrl::SetValue(float percent) {
    if (percent == position_)
        return;
    // Stored before the mapper is called, so a value that comes back through SetNormalised during
    // the call is the one that stays.
    position_ = percent;
    if (!IsOpen())
        return;
    if (mapper_)
        mapper_->SetNormalised(position_ * 0.01f);
    else
        UpdateFrame();
}

void CMyBmpCtrl::SetNormalised(float value) {
    position_ = value * 100.0f;
    if (IsOpen())
        UpdateFrame();
}

void CMyBmpCtrl::Draw(CDC* dc) {
    if (!IsOpen() || !image_)
        return;
    CPaintObject::Draw(dc);
    const CAnimBitmap::Point origin = image_->GetFrameOffset();
    DrawImageFrame(dc, *image_, frameOffset_, origin.x, origin.y, false);
}

void CMyBmpCtrl::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    if (image_ && !HasFlags(kVisReadOnly)) {
        SetCapture();
        switch (image_->GetMouseResponse()) {
        case CAnimBitmap::kClick: SetValue(latching_ && position_ != 0.0f ? 0.0f : 100.0f); break;
        case CAnimBitmap::kStep: {
            const int32_t n = image_->GetLastFrameIndex();
            if (n <= 0)
                break; // a single frame: the position stays
            const int32_t startOffset = frameOffset_;
            const auto startPosition = static_cast<float>(static_cast<int32_t>(position_));
            // The loop ends once an UpdateFrame reached from SetValue has changed frameOffset_,
            // after n + 1 tries, or when the position is back at the starting percent.
            for (int32_t attempt = 0; attempt <= n && frameOffset_ == startOffset; ++attempt) {
                // With n = 3, position 33 rounds to frame 1, so m is 2 and the new position is 66;
                // from 100, m becomes 4 and wraps to 0.
                int32_t m = (n * std::min(static_cast<int32_t>(std::max(position_, 0.0f)), 100) + 50) / 100 + 1;
                if (m > n)
                    m = 0;
                SetValue(static_cast<float>(m * 100 / n));
                if (position_ == startPosition)
                    break;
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

void CMyBmpCtrl::OnLButtonUp(UINT flags, int32_t x, int32_t y) {
    if (GetCapture() != this) {
        CPaintObject::OnLButtonUp(flags, x, y);
        return;
    }
    ReleaseCapture();
    if (image_ && image_->GetMouseResponse() == CAnimBitmap::kClick && !latching_)
        SetValue(0.0f);
}

void CMyBmpCtrl::OnMouseMove(UINT, int32_t x, int32_t y) {
    if (GetCapture() != this || !image_)
        return;
    const POINT last = CMyBmpCtrl3::LastDragPoint();
    const float step = ControlKeyHeld() ? kFineDragPercent : kDragPercent;
    float position = position_;
    bool moved = true;
    switch (image_->GetMouseResponse()) {
    case CAnimBitmap::kVerticalDrag: position -= (y - last.y) * step; break;
    case CAnimBitmap::kHorizontalDrag: position += (x - last.x) * step; break;
    case CAnimBitmap::kRotaryDrag: {
        const RECT client = GetClientRect();
        bool rotaryWins = false;
        const float rotary = RotaryDragDelta(last, POINT{x, y}, client.right - client.left, client.bottom - client.top,
                                             accumulator_, 0.75f, 0.25f, rotaryWins);
        // The accumulator's sign sums up the recent votes of RotaryDragDelta, so one stray move in
        // a long turn does not switch to vertical dragging. From near 1 it takes three opposite
        // votes: 0.5, 0.125, -0.156.
        if (accumulator_ > 0.0f) {
            position += rotary;
        } else {
            float fallback = -static_cast<float>(y - last.y);
            if (ControlKeyHeld())
                fallback *= 0.1f;
            position += fallback;
        }
        break;
    }
    default: moved = false; break;
    }
    if (moved)
        SetValue(ClampPercent(position));
    // Each move is measured from the one before, so after a drag past an end the way back takes
    // effect at once.
    CMyBmpCtrl3::LastDragPoint() = POINT{x, y};
}

void CMyBmpCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (image_) {
        float delta = 0.0f;
        if (key == VK_UP || key == VK_RIGHT)
            delta = 1.0f;
        else if (key == VK_DOWN || key == VK_LEFT)
            delta = -1.0f;
        const int32_t response = image_->GetMouseResponse();
        if (response == CAnimBitmap::kClick) {
            if (key == VK_SPACE)
                SetValue(latching_ && position_ != 0.0f ? 0.0f : 100.0f);
        } else if (response <= CAnimBitmap::kRotaryDrag && response != CAnimBitmap::kNone && delta != 0.0f) {
            SetValue(ClampPercent(position_ + delta));
        }
    }
    CPaintObject::OnKeyDown(key, repeat, flags);
}

void CMyBmpCtrl::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    if (image_ && key == VK_SPACE && image_->GetMouseResponse() == CAnimBitmap::kClick && !latching_)
        SetValue(0.0f);
    CPaintObject::OnKeyUp(key, repeat, flags);
}
