// CMyBmpCtrl: the image control of the oldest binding generation. It shows one
// frame of a skin image according to a position in percent and talks to the
// value it shows only through its mapper (controls/control_mapper.h), which it
// owns. The list selector's panel builds its LEDs, buttons, arrows and rotary
// switch from it. Image types, mouse responses, drawing and hit testing follow
// the GUI-pin image control (controls/cmybmpctrl3.h) except where noted.
//
// [gui]
#pragma once

#include <cstdint>
#include <memory>

#include "controls/control_mapper.h"
#include "gui/anim_bitmap.h"
#include "gui/cpaintobject.h"

class CMyBmpCtrl : public CPaintObject {
public:
    // Takes the mapper (may be null) and records itself in it.
    CMyBmpCtrl(const CString& imageName, control_mapper_bmc* mapper);
    ~CMyBmpCtrl() override;

    // The mapper's hint.
    CString GetHint() override;
    bool CanTakeFocus() override { return true; }
    // True without image; else not a bar graph and a mouse response.
    bool IsClickable() override;
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
    // Opens only when the skin supplies the image.
    void Open() override;
    SIZE GetPreferredSize() override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(UINT flags, int32_t x, int32_t y) override;

    // Percent: equal: nothing; else store and, when open, hand position x
    // 0.01 to the mapper, or without mapper UpdateFrame.
    void SetValue(float percent);
    // 0..1 from the mapper: position = x 100; when open, UpdateFrame.
    void SetNormalised(float value);
    void UpdateFrame();
    int32_t ComputeFrameOffset();

    void SetLatching(bool latching) { latching_ = latching; }
    bool IsLatching() const { return latching_; }
    // Rotary switch: item count, start turn and turn span in turns (span 0:
    // no rotary switch).
    void SetRotaryGeometry(int32_t itemCount, float startTurn, float turnSpan);
    float GetPosition() const { return position_; }
    int32_t GetFrameOffset() const { return frameOffset_; }
    CAnimBitmap* GetImage() const { return image_.get(); }
    control_mapper_bmc* GetMapper() const { return mapper_.get(); }
    const CString& GetImageName() const { return imageName_; }

private:
    bool FindImage();

    CString imageName_;
    SkinBitmapPtr image_;
    int32_t frameOffset_ = 0;
    float position_ = 0.0f; // percent, 0..100
    float accumulator_ = 0.0f;
    bool latching_ = false;
    std::unique_ptr<control_mapper_bmc> mapper_;
    int32_t itemCount_ = 0;
    float startTurn_ = 0.0f;
    float turnSpan_ = 0.0f;
};
