// Image controls that show one frame of a skin image as a function of a
// normalised position and let the user change the position with the mouse or
// the keys. CMyBmpCtrl3 is the GUI-pin generation (the "Image2" module and
// the building block of the slider, LED, peak meter and hosted-plug-in
// panels); CMyBmpCtrl3Joystick moves a knob in two dimensions,
// CMyBmpCtrl3Tinted paints a one-channel image in a colour given as hue,
// saturation and brightness; CMyBmpCtrl2 is the feature generation.
//
// The drawing and hit-test rules by image type are shared with CMyBmpCtrl
// (controls/cmybmpctrl.h) through the free functions at the end.
//
// [gui] The last mouse point of a drag is one point shared by
// every image control of the process (one holds the capture at a time).
#pragma once

#include <cstdint>

#include "gui/anim_bitmap.h"
#include "gui/cpaintobject.h"
#include "gui_bindings/gui_pin.h"

class IContextMenuBuilder;

// Flags set by the constructors.
constexpr uint32_t kBmpCtrl3Flags = 0x8C404;
constexpr uint32_t kBmpCtrlJoystickExtraFlags = 0x8B2;
constexpr uint32_t kBmpCtrlOldFlags = 0x8E004; // CMyBmpCtrl2 and CMyBmpCtrl
// Size of a control without image.
constexpr int32_t kNoImageSize = 20;
// Colour of the missing-image outline.
constexpr uint32_t kPlaceholderColour = 0x7D7D7D;
// Bitmap resource of the missing-image icon (14 x 16).
constexpr int32_t kPlaceholderBitmapId = 182;

class CMyBmpCtrl3 : public CPaintObject, public HasGuiPins {
public:
    enum Pin : int32_t {
        kPinAnimationPosition = 0,
        kPinFilename = 1,
        kPinHint = 2,
        kPinMenuItems = 3,
        kPinMenuSelection = 4,
        kPinMouseDownOut = 5,
        kPinMouseDownIn = 6,
        kPinFrameCountIn = 7,
        kPinFrameCountOut = 8,
    };

    CMyBmpCtrl3();
    ~CMyBmpCtrl3() override;

    // CVisualOb / CPaintObject.
    CString GetHint() override;
    bool CanTakeFocus() override { return true; }
    bool IsClickable() override;
    void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
    void Open() override;
    bool ContainsPoint(int32_t x, int32_t y) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(UINT flags, int32_t x, int32_t y) override;

    // The image kind asked of the skin: 0 (32-bit); 1 in the tinted control.
    virtual int32_t GetImageKind() { return 0; }
    // Where the frame is drawn inside the control.
    virtual POINT GetImageOrigin();

    // Clamps to [0, 1]; an equal value does nothing; else stores it and, when
    // open, sets pin 0's variable (pin 0 as originator) and runs pin 0's own
    // change handling so that the control redraws.
    void SetPosition(float position);
    float GetPosition() const { return position_; }
    void LoadImage();
    int32_t ComputeFrameOffset();
    // Recomputes the frame offset and redraws when it changed.
    void UpdateFrame();
    void SetLatching(bool latching) { latching_ = latching; }
    bool IsLatching() const { return latching_; }
    CAnimBitmap* GetImage() const { return image_.get(); }
    int32_t GetFrameOffset() const { return frameOffset_; }
    float GetRotaryAccumulator() const { return accumulator_; }

    // Pin delegates.
    void OnPositionPinChanged();
    void OnImagePinChanged();

    GuiPinIn<float> animationPosition; // 0
    GuiPinIn<CString> fileName;        // 1
    GuiPinIn<CString> hint;            // 2
    GuiPinIn<CString> menuItems;       // 3
    GuiPinIn<int> menuSelection;       // 4
    GuiPinOut<bool> mouseDownOut;      // 5 (private twin of 6)
    GuiPinIn<bool> mouseDownIn;        // 6
    GuiPinIn<int> frameCountIn;        // 7 (private twin of 8)
    GuiPinOut<int> frameCountOut;      // 8

    // The last mouse point of a drag, shared by every image control.
    static POINT& LastDragPoint();

protected:
    // Forces a recomputation and a redraw (the joystick and tinted delegates).
    void ForceRedraw();

    SkinBitmapPtr image_;
    int32_t frameOffset_ = 0;
    float position_ = 0.0f;
    float accumulator_ = 0.0f;
    bool latching_ = false;
};

class CMyBmpCtrl3Joystick : public CMyBmpCtrl3 {
public:
    enum JoystickPin : int32_t { kPinPositionX = 9, kPinPositionY = 10 };

    CMyBmpCtrl3Joystick();

    POINT GetImageOrigin() override;
    void OnMouseMove(UINT flags, int32_t x, int32_t y) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    bool IsClickable() override { return true; }

    void OnXPinChanged();
    void OnYPinChanged();
    float GetX() const { return x_; }
    float GetY() const { return y_; }

    GuiPinIn<float> positionX; // 9
    GuiPinIn<float> positionY; // 10

private:
    float x_ = 0.0f;
    float y_ = 0.0f;
};

class CMyBmpCtrl3Tinted : public CMyBmpCtrl3 {
public:
    CMyBmpCtrl3Tinted();

    void Draw(CDC* dc) override;
    int32_t GetImageKind() override { return 1; }

    // Delegate of pins 9 to 14: recomputes the colour and redraws.
    void OnColourPinChanged();
    uint32_t GetTintColour() const { return tint_; }

    GuiPinOut<float> hueOut;        // 9 (private)
    GuiPinOut<float> saturationOut; // 10 (private)
    GuiPinOut<float> brightnessOut; // 11 (private)
    GuiPinIn<float> hueIn;          // 12
    GuiPinIn<float> saturationIn;   // 13
    GuiPinIn<float> brightnessIn;   // 14

private:
    uint32_t tint_ = 0; // 0x00BBGGRR
};

// Hue, saturation and brightness (each clamped to [0, 1]) to a Windows colour
// 0x00BBGGRR, each channel raised to 1/2.2.
uint32_t TintColourFromHsv(float hue, float saturation, float brightness);

// The feature generation: four features, no latching, no hint, no menu.
class CMyBmpCtrl2 : public CPaintObject, public has_features {
public:
    CMyBmpCtrl2();
    ~CMyBmpCtrl2() override;

    bool GetFeatureInfo(int32_t index, FeatureInfo& info) override;
    void OnControlChanged(generic_control* control) override;

    bool CanTakeFocus() override { return true; }
    bool IsClickable() override;
    void Open() override;
    bool ContainsPoint(int32_t x, int32_t y) override;
    SIZE GetPreferredSize() override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(UINT flags, int32_t x, int32_t y) override;

    // Clamps; sets only the "Animation Position" variable.
    void SetPosition(float position);
    float GetPosition() const { return position_; }
    void LoadImage();
    void UpdateFrame();
    CAnimBitmap* GetImage() const { return image_.get(); }
    int32_t GetFrameOffset() const { return frameOffset_; }

    control_addin<float, MetaData_ranged<float>> animationPosition; // "Animation Position"
    control_addin<CString, MetaData_filename> fileName;             // "Filename"
    control_std<bool> mouseDown;                                    // "Mouse Down"
    control_std<int> frameCount;                                    // "Frame Count"

private:
    SkinBitmapPtr image_;
    int32_t frameOffset_ = 0;
    float position_ = 0.0f;
    float accumulator_ = 0.0f;
    bool loadTried_ = false;
};

// The GUI objects of the module types "Image2", "ImageJoystick" and
// "ImageTinted": a new control (the caller adds it to a parent).
class Module_Info;
CVisualOb* CreateImage2Gui(Module_Info* type);
CVisualOb* CreateImageJoystickGui(Module_Info* type);
CVisualOb* CreateImageTintedGui(Module_Info* type);

// ---- shared image rules ----------------------------------------------------------

// Frame offset of the GUI-pin generation for a position in [0, 1] (rounded).
int32_t ImageFrameOffset(const CAnimBitmap& image, float position);
// Draws the image by type with the frame offset, frame at (ox, oy).
// `pluginGeneration` false: the oldest generation's plain-blend animated
// frames (CMyBmpCtrl).
void DrawImageFrame(CDC* dc, CAnimBitmap& image, int32_t frameOffset, int32_t ox, int32_t oy, bool gammaCorrect);
// Hit test of a point relative to the frame origin.
bool ImageContainsPoint(const CAnimBitmap& image, int32_t frameOffset, int32_t cx, int32_t cy);
// The missing-image placeholder over a client rectangle.
void DrawImagePlaceholder(CDC* dc, const RECT& client);
// The rotary-drag delta of a move from `previous` to `point` in a control of
// that size; updates the accumulator (`weight` 0.9/0.1 or 0.75/0.25).
float RotaryDragDelta(POINT previous, POINT point, int32_t width, int32_t height, float& accumulator, float keep,
                      float vote, bool& rotaryWins);
