// The GUI-pin image controls: frames chosen from the position, clamping and
// echo rules of the position pin, mouse responses (drag, click, step), keys,
// the menu pins, the missing-image placeholder, hit tests, the joystick and
// the tint colour; and the oldest generation's percent-based control.
#include <gtest/gtest.h>

#include "shell/builtin_modules.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "controls/cmybmpctrl.h"
#include "controls/cmybmpctrl3.h"
#include "controls/ui_sub_controls.h"
#include "gui/context_menu.h"
#include "platform/gfx/cmenu.h"
#include "platform/win/message_box.h"
#include "tests/controls/widget_fixtures.h"

namespace {

// Frame k of every test image is the grey k x 40 + 20 (opaque).
uint32_t FrameGrey(int32_t frame) {
    // The value fits one byte up to frame 5 (5 x 40 + 20 = 220); the pixel comparisons below use
    // frames 0 to 4, so 20 to 180. Three equal bytes also make the comparison independent of the
    // channel order.
    const uint32_t g = static_cast<uint32_t>(frame * 40 + 20);
    return g << 16 | g << 8 | g;
}

// The colour ignores x and y, so one pixel anywhere in a frame tells which frame was drawn. The
// responses as the tests below use them: 0 drags, 2 clicks, 4 steps and -1 takes no input. Fields
// not set here keep the defaults of TestImage, and the frames come out 10 x 10.
TestImage Animated(const char* name, int32_t frames, int32_t response) {
    TestImage image;
    image.name = name;
    image.frames = frames;
    image.type = 1;
    image.mouseResponse = response;
    image.colour = [](int32_t frame, int32_t, int32_t) { return FrameGrey(frame); };
    return image;
}

// Keeps what AddItem receives and drops commands and popups, so a test can read the ids, texts and
// groups a control offers without a menu being shown.
struct RecordingBuilder : IContextMenuBuilder {
    int32_t Show(int32_t, int32_t, CWnd*) override { return 0; }
    void AddItem(CVisualOb*, int32_t id, const CString& text, int32_t group, int32_t) override {
        items.push_back({id, text, group});
    }
    void AddCommand(CVisualOb*, int32_t, const CString&, int32_t, int32_t) override {}
    void AddPopup(intptr_t, const CString&, int32_t) override {}
    struct Item {
        int32_t id;
        CString text;
        int32_t group;
    };
    std::vector<Item> items;
};

class ImageControl : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWidgetGlobals();
        TestImage slider;
        slider.name = "slider";
        slider.type = 0;
        slider.mouseResponse = 0;
        slider.frameWidth = 10;
        slider.frameHeight = 60;
        // The handle travels 50 of the 60 rows. The offset counts down from the end of the range,
        // so position 0.5 gives 50 - 50 x 0.5 = 25.
        slider.handleRange[0] = 0;
        slider.handleRange[1] = 50;
        TestImage bar;
        bar.name = "bar";
        bar.type = 3;
        bar.mouseResponse = -1;
        bar.frameHeight = 10;
        // Two bands of one frame height each, 10 + 10 rows. The short_bar copy below cuts this to
        // 10 and so loses the second band.
        bar.imageHeight = 20;
        bar.segments = 4;
        bar.handleRange[0] = 1;
        bar.handleRange[1] = 2;
        // The left five columns are not 0 and the rest are, which gives the hit test one point
        // that counts and one that does not within the same frame.
        bar.colour = [](int32_t, int32_t x, int32_t) { return x < 5 ? 0x00FF00u : 0u; };
        TestImage button = Animated("button_img", 1, 2);
        // Replaces the type 1 that Animated sets. Type 2 is neither painted nor hit by
        // ContainsPoint, although the image has pixels.
        button.type = 2;
        TestImage padded = Animated("padded", 2, 0);
        // The first two values widen the control and the last two heighten it: 10 + 3 + 1 = 14 by
        // 10 + 2 + 4 = 16. They are unequal so that mixing the horizontal pair with the vertical
        // one changes the size.
        padded.padding[0] = 3;
        padded.padding[1] = 1;
        padded.padding[2] = 2;
        padded.padding[3] = 4;
        TestImage shortImage = Animated("short", 5, 0);
        shortImage.imageHeight = 20; // the description claims 5 frames, the pixels hold 2
        // Copied only after the bar has its segments, range and colour, so that the two differ in
        // name and height alone.
        TestImage shortBar = bar;
        shortBar.name = "short_bar";
        shortBar.imageHeight = 10; // no unlit band
        TestImage wildSlider = slider;
        wildSlider.name = "wild_slider";
        // The handle rectangle reaches far outside the 10 x 60 frame, to negative and to large
        // coordinates, so drawing has to cut it to the pixels that exist.
        wildSlider.handleRect[0] = -30;
        wildSlider.handleRect[2] = 500;
        wildSlider.handleRect[3] = 900;
        // The skin has to be in place before Make runs, because Open looks the image up by its
        // name.
        root.skin = LoadTestSkin({shortImage, shortBar, wildSlider, Animated("knob", 5, 0), Animated("toggle", 2, 2),
                                  Animated("stepper", 4, 4), Animated("single", 1, 4), Animated("rotary", 11, 3),
                                  Animated("fixed", 3, -1), slider, bar, button, padded});
    }
    // Runs while root and its controls still exist, since the fixture's members are destroyed only
    // after TearDown.
    void TearDown() override { ResetWidgetGlobals(); }

    // A control showing the image, bound to `position`, opened in the root.
    template <class Control = CMyBmpCtrl3>
    Control* Make(const char16_t* image) {
        // The root owns the control, so a test must not delete the pointer it gets. Name and
        // position are set before Open, which loads the image. All controls made in one test share
        // `position`: moving one moves the others, and a control made later starts from the value
        // an earlier one left.
        auto* control = new Control;
        control->fileName.SetDefaultText(image);
        control->animationPosition.AttachTo(&position);
        root.AddOwnedChild(control);
        control->Open();
        return control;
    }

    TestRoot root;
    // Declared after root and so destroyed before it, while the controls in root are still bound
    // to it.
    variable<float> position;
};

// The frame is trunc(position x 4 + 0.5) for the five frames, and the offset is that frame times
// its height of 10. CalcSize ignores the 500 x 500 on offer, as an image keeps its own size.
TEST_F(ImageControl, PositionChoosesTheFrameThatIsDrawnAndIsClamped) {
    CMyBmpCtrl3* knob = Make(u"knob");
    ASSERT_NE(knob->GetImage(), nullptr);
    EXPECT_EQ(knob->frameCountOut.Get(), 5);
    const SIZE size = knob->CalcSize(500, 500);
    EXPECT_EQ(size.cx, 10);
    EXPECT_EQ(size.cy, 10);
    // The pairs sit on both sides of a rounding edge: 0.12 x 4 + 0.5 = 0.98 gives frame 0, 0.13 x
    // 4 + 0.5 = 1.02 gives frame 1, and 0.875 reaches exactly 4. The values 1.7 and -3 are clamped
    // before the frame is chosen.
    struct Case {
        float value;
        float position;
        int32_t frame;
    } cases[] = {{0.5f, 0.5f, 2}, {0.12f, 0.12f, 0}, {0.13f, 0.13f, 1},
                 {1.7f, 1.0f, 4}, {-3.0f, 0.0f, 0},  {0.875f, 0.875f, 4}};
    for (const Case& c : cases) {
        // The second argument names the originator, which the variable leaves out when it tells
        // its listeners. With null nobody is left out, so the knob hears the change.
        position.Set(c.value, nullptr);
        EXPECT_FLOAT_EQ(knob->GetPosition(), c.position) << c.value;
        EXPECT_EQ(knob->GetFrameOffset(), c.frame * 10) << c.value;
        TilePainter tile(knob);
        EXPECT_EQ(tile.Pixel(4, 4), FrameGrey(c.frame)) << c.value;
    }
}

TEST_F(ImageControl, SettingThePositionTellsTheBoundValueOnceAndNotAgainWhenEqual) {
    CMyBmpCtrl3* knob = Make(u"knob");
    Listener<float> other;
    other.AttachTo(&position);
    // Counting starts after attaching, so that a call made by the attaching itself does not weigh
    // in the result.
    other.count = 0;
    knob->SetPosition(0.25f);
    EXPECT_EQ(other.count, 1);
    EXPECT_FLOAT_EQ(position.Get(), 0.25f);
    EXPECT_EQ(knob->GetFrameOffset(), 10); // redrawn although the variable skips its originator
    // Of these three calls only the second tells the variable. The first repeats 0.25; -1 is
    // clamped to 0, which is a change; -2 is clamped to 0 as well and so equals the position
    // already held. Clamping therefore has to come before the comparison.
    knob->SetPosition(0.25f);
    knob->SetPosition(-1.0f);
    knob->SetPosition(-2.0f);
    EXPECT_EQ(other.count, 2);
    EXPECT_FLOAT_EQ(position.Get(), 0.0f);
}

// Each move adds the distance from the previous mouse position, not from the press. Moving up
// raises the value: 5 to -15 is 20 pixels x 0.005 = 0.1.
TEST_F(ImageControl, VerticalDragMovesHalfAPercentPerPixelAndATenthWithControl) {
    CMyBmpCtrl3* knob = Make(u"knob");
    knob->OnLButtonDown(0, 5, 5);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), knob);
    knob->OnMouseMove(0, 5, -15);
    EXPECT_NEAR(knob->GetPosition(), 0.1f, 1e-6);
    SetKeyDown(VK_CONTROL, true);
    // From -15 to -65 is 50 pixels, at 0.001 each with Control held: 0.1 + 0.05 = 0.15. Measuring
    // from the press would count the first 20 pixels a second time.
    knob->OnMouseMove(0, 5, -65);
    EXPECT_NEAR(knob->GetPosition(), 0.15f, 1e-6);
    SetKeyDown(VK_CONTROL, false);
    // 565 pixels down would subtract 2.825, so this checks that a drag stops at 0.
    knob->OnMouseMove(0, 5, 500);
    EXPECT_FLOAT_EQ(knob->GetPosition(), 0.0f);
    knob->OnLButtonUp(0, 5, 500);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), nullptr);
    // Without the capture a move changes nothing.
    knob->OnMouseMove(0, 5, -200);
    EXPECT_FLOAT_EQ(knob->GetPosition(), 0.0f);
}

// The press writes to both mouse pins, also to the variable bound to mouseDownIn. Without latching
// the release puts the position back to 0; with latching each press toggles it and the release
// leaves it alone.
TEST_F(ImageControl, ClickImagesAreMomentaryUnlessLatching) {
    CMyBmpCtrl3* button = Make(u"toggle");
    variable<bool> mouseDown;
    button->mouseDownIn.AttachTo(&mouseDown);
    Listener<bool> downOut;
    downOut.AttachTo(&button->mouseDownOut);
    button->OnLButtonDown(0, 1, 1);
    EXPECT_FLOAT_EQ(position.Get(), 1.0f);
    EXPECT_TRUE(mouseDown.Get());
    EXPECT_TRUE(downOut.GetValue());
    button->OnLButtonUp(0, 1, 1);
    EXPECT_FLOAT_EQ(position.Get(), 0.0f);
    EXPECT_FALSE(mouseDown.Get());
    EXPECT_FALSE(downOut.GetValue());

    button->SetLatching(true);
    button->OnLButtonDown(0, 1, 1);
    button->OnLButtonUp(0, 1, 1);
    EXPECT_FLOAT_EQ(position.Get(), 1.0f);
    button->OnLButtonDown(0, 1, 1);
    button->OnLButtonUp(0, 1, 1);
    EXPECT_FLOAT_EQ(position.Get(), 0.0f);
    // Space: press sets 1 (latching and on: 0); release of a latching image keeps it.
    button->OnKeyDown(VK_SPACE, 1, 0);
    button->OnKeyUp(VK_SPACE, 1, 0);
    EXPECT_FLOAT_EQ(position.Get(), 1.0f);
    button->SetLatching(false);
    // A release with no key press before it. It shows that the release of an image that does not
    // latch sets 0 by itself, whatever the press did.
    button->OnKeyUp(VK_SPACE, 1, 0);
    EXPECT_FLOAT_EQ(position.Get(), 0.0f);
}

// Read-only blocks the capture and the change of position, but both mouse pins still report the
// press. The flag is set after Open and takes effect on the next press.
TEST_F(ImageControl, ReadOnlyImageReportsThePressButKeepsItsPosition) {
    CMyBmpCtrl3* button = Make(u"toggle");
    button->SetFlags(kVisReadOnly, true);
    variable<bool> mouseDown;
    button->mouseDownIn.AttachTo(&mouseDown);
    button->OnLButtonDown(0, 1, 1);
    EXPECT_TRUE(mouseDown.Get());
    EXPECT_TRUE(button->mouseDownOut.Get());
    EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), nullptr);
    EXPECT_FLOAT_EQ(position.Get(), 0.0f);
}

// Four frames lie 1 / (4 - 1) apart, so the presses go through 1/3, 2/3 and 1, and the next one
// wraps to 0. The offsets are 10, 20, 30, 0 and 10.
TEST_F(ImageControl, StepImagesAdvanceOneFrameAPressAndWrap) {
    CMyBmpCtrl3* stepper = Make(u"stepper");
    const int32_t expected[] = {1, 2, 3, 0, 1};
    for (int32_t frame : expected) {
        stepper->OnLButtonDown(0, 1, 1);
        stepper->OnLButtonUp(0, 1, 1);
        EXPECT_EQ(stepper->GetFrameOffset(), frame * 10);
    }
    // A single frame: a press keeps the position (the step divides by 0 otherwise).
    CMyBmpCtrl3* single = Make(u"single");
    single->OnLButtonDown(0, 1, 1);
    single->OnLButtonUp(0, 1, 1);
    EXPECT_EQ(single->GetFrameOffset(), 0);
    // With one frame there is nothing to choose, so even a position near the end leaves the offset
    // at 0.
    position.Set(0.9f, nullptr);
    EXPECT_EQ(single->GetFrameOffset(), 0);
}

// Up and Right add 0.01 and Left takes it away. Four steps up give 0.04; ten steps down would end
// at -0.06 and stop at 0.
TEST_F(ImageControl, ArrowKeysStepByAPercentWithinTheRange) {
    CMyBmpCtrl3* knob = Make(u"knob");
    for (int i = 0; i < 3; ++i)
        knob->OnKeyDown(VK_UP, 1, 0);
    knob->OnKeyDown(VK_RIGHT, 1, 0);
    EXPECT_NEAR(position.Get(), 0.04f, 1e-6);
    for (int i = 0; i < 10; ++i)
        knob->OnKeyDown(VK_LEFT, 1, 0);
    EXPECT_FLOAT_EQ(position.Get(), 0.0f);
    // An image without mouse response ignores the keys.
    CMyBmpCtrl3* fixed = Make(u"fixed");
    // The shared position is 0 after the steps above, so a key that was not ignored would show as
    // 0.01.
    fixed->OnKeyDown(VK_UP, 1, 0);
    EXPECT_FLOAT_EQ(fixed->GetPosition(), 0.0f);
    EXPECT_FALSE(fixed->IsClickable());
    EXPECT_TRUE(fixed->HasFlags(kVisMouseTransparent));
}

// A menu id is 41301 plus the item's value: Off has no number and gets 0, Low=3 becomes 41304 and
// High=7 becomes 41308. Far=499 is still listed, but its id 41800 is not accepted as a command.
TEST_F(ImageControl, MenuItemsComeFromTheListAndTheSelectionPulses) {
    CMyBmpCtrl3* knob = Make(u"knob");
    knob->menuItems.SetDefaultText(u"Off,Low=3,High=7,Far=499");
    RecordingBuilder builder;
    knob->AddContextMenuItems(&builder, 0, 0);
    ASSERT_EQ(builder.items.size(), 4u);
    EXPECT_EQ(builder.items[0].id, 41301);
    EXPECT_EQ(builder.items[1].id, 41304);
    EXPECT_EQ(builder.items[2].id, 41308);
    EXPECT_EQ(builder.items[2].text, CString(u"High"));
    EXPECT_EQ(builder.items[2].group, 101);
    variable<int> selection;
    knob->menuSelection.AttachTo(&selection);
    Listener<int> watcher;
    watcher.AttachTo(&selection);
    watcher.values.clear();
    // 41304 - 41301 = 3 is sent and then 0. Going back to 0 makes the next choice a change again,
    // even if it is the same item, as an equal value would tell the listeners nothing.
    knob->OnContextMenuCommand(41304, 0, 0);
    EXPECT_EQ(watcher.values, (std::vector<int>{3, 0}));
    watcher.values.clear();
    knob->OnContextMenuCommand(41301, 0, 0); // value 0 while at 0: nothing
    knob->OnContextMenuCommand(41800, 0, 0); // item 499 lies outside the id range
    EXPECT_TRUE(watcher.values.empty());
}

TEST_F(ImageControl, AMissingImageShowsThePlaceholderAndTakesTwentyPixels) {
    // Stands before Open, so that a message box raised for the missing image is captured instead
    // of waiting for an answer.
    MessageBoxCapture capture;
    auto* control = new CMyBmpCtrl3;
    control->fileName.SetDefaultText(u"no such image");
    // Larger than the placeholder on purpose: Open has to shrink the rectangle from 50 x 50 to 20
    // x 20.
    control->SetRect(RECT{0, 0, 50, 50});
    root.AddOwnedChild(control);
    control->Open();
    EXPECT_TRUE(control->IsOpen());
    EXPECT_EQ(control->GetImage(), nullptr);
    EXPECT_EQ(control->frameCountOut.Get(), 0);
    EXPECT_TRUE(control->GetRect().right == 20 && control->GetRect().bottom == 20);
    const SIZE size = control->CalcSize(100, 100);
    EXPECT_EQ(size.cx, 20);
    EXPECT_EQ(size.cy, 20);
    EXPECT_FALSE(control->IsClickable());
    EXPECT_TRUE(control->ContainsPoint(5, 5));
    TilePainter tile(control);
    // Column 19 and row 19 are the last ones inside the 20 pixels, so the placeholder has to reach
    // its own edges.
    EXPECT_EQ(tile.Pixel(19, 10), kPlaceholderColour);
    EXPECT_EQ(tile.Pixel(10, 19), kPlaceholderColour);
    // Setting a position and pressing must both work without an image to take frames from, and the
    // press must not start a drag.
    control->SetPosition(0.5f);
    control->OnLButtonDown(0, 2, 2);
    EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), nullptr);
}

TEST_F(ImageControl, ImageTypesDrawAndHitByTheirRules) {
    CMyBmpCtrl3* button = Make(u"button_img");
    EXPECT_FALSE(button->ContainsPoint(2, 2));
    TilePainter buttonTile(button);
    EXPECT_EQ(buttonTile.Pixel(2, 2), 0xFFFFFFu); // draws nothing

    CMyBmpCtrl3* bar = Make(u"bar");
    EXPECT_TRUE(bar->ContainsPoint(1, 1));  // pixel not 0
    EXPECT_FALSE(bar->ContainsPoint(7, 1)); // pixel 0
    EXPECT_FALSE(bar->IsClickable());
    // Goes to every control made so far in this test, and those made later start from it too.
    position.Set(0.5f, nullptr);
    // k = floor(5 x 0.5 + 0.5) = 3: offset = 1 - 1 + 3 x 2 = 6 lit rows at the bottom.
    EXPECT_EQ(bar->GetFrameOffset(), 6);

    CMyBmpCtrl3* slider = Make(u"slider");
    position.Set(0.5f, nullptr);
    EXPECT_EQ(slider->GetFrameOffset(), 25); // vertical: 50 - 50 x 0.5
    // The last pixel of the 10 x 60 frame: a slider is hit over its whole area, not just on the
    // handle, which is elsewhere at this position.
    EXPECT_TRUE(slider->ContainsPoint(9, 59));

    CMyBmpCtrl3* padded = Make(u"padded");
    const SIZE size = padded->CalcSize(0, 0);
    EXPECT_EQ(size.cx, 14);
    EXPECT_EQ(size.cy, 16);
    EXPECT_FALSE(padded->ContainsPoint(1, 1)); // in the padding
    EXPECT_TRUE(padded->ContainsPoint(3, 2));
    TilePainter tile(padded);
    // Two frames at 0.5 give trunc(0.5 x 1 + 0.5) = 1. The point (3, 2) is the frame's own corner,
    // moved there by the padding.
    EXPECT_EQ(tile.Pixel(3, 2), FrameGrey(1)); // the shared position is 0.5
}

// Position 1 selects frame 4 at row 40, but the image ends at row 20. The offset still follows the
// description, while drawing and hit test find no pixels: the tile stays white and the point is
// missed. At 0.25 frame 1 covers rows 10 to 19 and is drawn as usual.
TEST_F(ImageControl, DescriptionsThatOverrunTheirPixelsDrawOnlyWhatExists) {
    CMyBmpCtrl3* image = Make(u"short");
    position.Set(1.0f, nullptr);
    EXPECT_EQ(image->GetFrameOffset(), 40);
    TilePainter beyond(image);
    EXPECT_EQ(beyond.Pixel(4, 4), 0xFFFFFFu);
    EXPECT_FALSE(image->ContainsPoint(4, 4));
    position.Set(0.25f, nullptr);
    TilePainter inside(image);
    EXPECT_EQ(inside.Pixel(4, 4), FrameGrey(1));
    // No expectations on purpose: both ends and the middle of the range are drawn, and the test
    // holds if drawing stays within the pixels. Each pass adds two more controls to the root.
    for (float p : {0.0f, 0.5f, 1.0f}) {
        position.Set(p, nullptr);
        TilePainter bar(Make(u"short_bar"));
        TilePainter slider(Make(u"wild_slider"));
    }
}

// The new name reaches the open control through its pin. The image and the frame count pin both
// have to follow, from 5 frames to 4, with no second call of Open.
TEST_F(ImageControl, ChangingTheImageNameWhileOpenReloads) {
    CMyBmpCtrl3* control = Make(u"knob");
    variable<CString> name(CString(u"knob"));
    control->fileName.Detach(); // leaves the default variable, which goes
    control->fileName.AttachTo(&name);
    name.Set(CString(u"stepper"), nullptr);
    ASSERT_NE(control->GetImage(), nullptr);
    EXPECT_EQ(control->GetImage()->GetName(), CString(u"stepper"));
    EXPECT_EQ(control->frameCountOut.Get(), 4);
}

// One drag drives two pins, with the 10 x 10 knob image moving inside the control's rectangle
// instead of changing frames.
TEST_F(ImageControl, JoystickMovesItsKnobInTwoDimensions) {
    auto* stick = Make<CMyBmpCtrl3Joystick>(u"knob");
    stick->SetRect(RECT{0, 0, 20, 20});
    variable<float> x, y;
    stick->positionX.AttachTo(&x);
    stick->positionY.AttachTo(&y);
    EXPECT_TRUE(stick->IsClickable());
    const SIZE size = stick->CalcSize(100, 5);
    EXPECT_EQ(size.cx, 20); // at most twice the padded size
    EXPECT_EQ(size.cy, 10); // at least the padded size
    stick->OnLButtonDown(0, 0, 0);
    // The usual 0.005 per pixel, applied to each axis: 100 to the right gives x = 0.5 and 40 up
    // gives y = 0.2. The vertical origin is reversed, so a higher y draws the knob further up.
    stick->OnMouseMove(0, 100, -40);
    EXPECT_FLOAT_EQ(x.Get(), 0.5f);
    EXPECT_FLOAT_EQ(y.Get(), 0.2f);
    POINT origin = stick->GetImageOrigin();
    EXPECT_EQ(origin.x, 5); // (20 - 10) x 0.5
    EXPECT_EQ(origin.y, 8); // (20 - 10) x (1 - 0.2)
    y.Set(3.0f, nullptr);
    EXPECT_FLOAT_EQ(stick->GetY(), 1.0f);
    stick->OnLButtonUp(0, 0, 0);
}

// Colours have red in the lowest byte, so hue 0 is 0x0000FF and hue 2/3 is 0xFF0000. Hue 1 meets
// hue 0 again. The grey shows the gamma: 255 x 0.5^(1/2.2) is about 186, or 0xBA, where a linear
// scale would give 0x80. A brightness of -1 counts as 0 and gives black.
TEST(TintColour, HueSaturationBrightnessToGammaCorrectedColour) {
    struct Case {
        float h, s, v;
        uint32_t colour;
    } cases[] = {
        {0.0f, 0.0f, 0.5f, 0xBABABA},        {0.0f, 1.0f, 1.0f, 0x0000FF}, {1.0f / 3.0f, 1.0f, 1.0f, 0x00FF00},
        {2.0f / 3.0f, 1.0f, 1.0f, 0xFF0000}, {1.0f, 1.0f, 1.0f, 0x0000FF}, {0.5f, 2.0f, -1.0f, 0x000000},
        {0.0f, 0.0f, 0.0f, 0x000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TintColourFromHsv(c.h, c.s, c.v), c.colour) << c.h << " " << c.s << " " << c.v;
}

// The control is not opened, since the colour can be asked for without an image on screen.
TEST_F(ImageControl, TintedControlTakesItsColourFromThePrivatePinsWhenTheyAreListened) {
    auto* tinted = new CMyBmpCtrl3Tinted;
    root.AddOwnedChild(tinted);
    EXPECT_EQ(tinted->GetImageKind(), 1);
    variable<float> hue(0.0f), saturation(1.0f), brightness(1.0f);
    tinted->hueIn.AttachTo(&hue);
    tinted->saturationIn.AttachTo(&saturation);
    tinted->brightnessIn.AttachTo(&brightness);
    EXPECT_EQ(tinted->GetTintColour(), 0x0000FFu);
    Listener<float> listener;
    listener.AttachTo(&tinted->hueOut);
    // The variable at hueIn still holds 0, which is red. Green can therefore only come from
    // hueOut, which counts from the moment it has a listener.
    tinted->hueOut.Set(1.0f / 3.0f, nullptr);
    EXPECT_EQ(tinted->GetTintColour(), 0x00FF00u);
}

// The indices are a contract with whoever connects pins by number. Pins 0 and 8 are the same
// members in all three types, so the 2 extra pins of the joystick and the 6 of the tinted control
// come after the common nine.
TEST(ImageModules, TheImageModuleTypesMakeTheirControlsWithPinsAtTheirIndices) {
    RegisterBuiltinModules();
    struct Case {
        const char16_t* id;
        int32_t pins;
    } cases[] = {{u"Image2", 9}, {u"ImageJoystick", 11}, {u"ImageTinted", 15}};
    for (const Case& c : cases) {
        Module_Info* type = ModuleRegistry::Instance().Find(CString(c.id));
        ASSERT_NE(type, nullptr);
        // The caller owns what CreateGuiObject returns. The controls are not opened, so no skin is
        // needed here.
        std::unique_ptr<CVisualOb> object(type->CreateGuiObject());
        auto* control = dynamic_cast<CMyBmpCtrl3*>(object.get());
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetPinCount(), c.pins);
        EXPECT_EQ(control->GetPin(0), static_cast<IGuiPin*>(&control->animationPosition));
        EXPECT_EQ(control->GetPin(8), static_cast<IGuiPin*>(&control->frameCountOut));
        EXPECT_EQ(control->GetPin(5)->GetDirection(), 1);
        // Masked before comparing: all bits of kBmpCtrl3Flags must be set, while a type may add
        // others.
        EXPECT_EQ(control->GetFlags() & kBmpCtrl3Flags, kBmpCtrl3Flags);
    }
}

// ---- the oldest generation -----------------------------------------------------------

class OldImageControl : public ImageControl {};

// Unlike the newer control, this one stays closed and paints no placeholder, yet it still asks for
// 20 x 20 and counts as clickable.
TEST_F(OldImageControl, AnImageTheSkinCannotSupplyNeverOpens) {
    MessageBoxCapture capture;
    auto* control = new CMyBmpCtrl(u"missing", nullptr);
    root.AddOwnedChild(control);
    control->Open();
    EXPECT_FALSE(control->IsOpen());
    EXPECT_TRUE(control->IsClickable());
    const SIZE size = control->CalcSize(50, 50);
    EXPECT_EQ(size.cx, 20);
    EXPECT_EQ(size.cy, 20);
    TilePainter tile(control);
    EXPECT_EQ(tile.Pixel(1, 1), 0xFFFFFFu);
    control->OnKeyDown(VK_UP, 1, 0); // keys without image are ignored
    EXPECT_FLOAT_EQ(control->GetPosition(), 0.0f);
}

// Positions run from 0 to 100 here. Two steps up give 2, and five down would give -3 but stop at
// 0.
TEST_F(OldImageControl, PercentPositionKeysAndDragWithoutMapper) {
    auto* control = new CMyBmpCtrl(u"knob", nullptr);
    root.AddOwnedChild(control);
    control->Open();
    ASSERT_TRUE(control->IsOpen());
    control->OnKeyDown(VK_UP, 1, 0);
    control->OnKeyDown(VK_UP, 1, 0);
    EXPECT_FLOAT_EQ(control->GetPosition(), 2.0f);
    for (int i = 0; i < 5; ++i)
        control->OnKeyDown(VK_DOWN, 1, 0);
    EXPECT_FLOAT_EQ(control->GetPosition(), 0.0f);
    control->OnLButtonDown(0, 5, 5);
    control->OnMouseMove(0, 5, -95); // 100 pixels x 0.5 percent
    EXPECT_FLOAT_EQ(control->GetPosition(), 50.0f);
    EXPECT_EQ(control->GetFrameOffset(), 20); // (50 x 4 + 50) / 100 = 2
    control->OnMouseMove(0, 5, -1000);
    EXPECT_FLOAT_EQ(control->GetPosition(), 100.0f);
    control->OnLButtonUp(0, 5, 5);
    control->SetRect(RECT{0, 0, 10, 10});
    TilePainter tile(control);
    EXPECT_EQ(tile.Pixel(3, 3), FrameGrey(4));
}

// Four items over 0.3 turns lie 0.3 / 3 = 0.1 turns apart. The frame is trunc(turn x 11 + 0.5),
// and both a turn above 1 and a frame above 10 wrap to the start.
TEST_F(OldImageControl, RotarySwitchFramesFollowTheMapperAndWrap) {
    FakeParameter p(0, u"0", u"a,b,c,d");
    auto* mapper = new control_mapper_bmc_enum(&p, 3, CString());
    auto* rotary = new CMyBmpCtrl(u"rotary", mapper); // 11 frames
    root.AddOwnedChild(rotary);
    // Start at 0.8 turns, span 0.3 turns over the 4 items.
    rotary->SetRotaryGeometry(4, 0.8f, 0.3f);
    rotary->Open();
    // Value 0: the frame of the start turn, trunc(0.8 x 11 + 0.5) = 9.
    EXPECT_EQ(rotary->GetFrameOffset(), 90);
    struct Case {
        const char16_t* value;
        int32_t frame;
    } cases[] = {{u"1", 10}, {u"2", 0}, {u"3", 1}}; // 0.9 -> 10; 1.0 -> 11 > 10 -> 0; 1.1 - 1 = 0.1 -> 1
    for (const Case& c : cases) {
        // Only the parameter is changed; the control has to pick the new value up through its
        // mapper.
        p.SetValue(c.value);
        EXPECT_EQ(rotary->GetFrameOffset(), c.frame * 10) << CString(c.value).GetLength();
    }
}

// The mapper stands for the single value 2: a press writes it to the parameter, and the position
// is 100 while the parameter holds it and 0 otherwise.
TEST_F(OldImageControl, ClickImageWithSelectMapperSetsTheValue) {
    FakeParameter p(0, u"1", u"A=1,B=2");
    auto* led = new CMyBmpCtrl(u"toggle", new control_mapper_bmc_enum(&p, 0, u"2"));
    root.AddOwnedChild(led);
    led->SetLatching(true); // as the button stack makes them
    led->Open();
    EXPECT_FLOAT_EQ(led->GetPosition(), 0.0f);
    led->OnLButtonDown(0, 1, 1);
    EXPECT_EQ(p.GetValueText(), CString(u"2"));
    led->OnLButtonUp(0, 1, 1);
    EXPECT_FLOAT_EQ(led->GetPosition(), 100.0f); // lit while the value is 2
    // Read-only LEDs take no clicks.
    led->SetFlags(kVisReadOnly, true);
    p.SetValue(u"1");
    led->OnLButtonDown(0, 1, 1);
    EXPECT_EQ(p.GetValueText(), CString(u"1"));
}

} // namespace

// The image menu: a release that ends its own press shows "item list" as a
// menu (id = item value); a chosen listed value becomes the choice.
TEST_F(ImageControl, TheImageMenuShowsItsListOnTheReleaseOfItsOwnPress) {
    auto* menu = Make<ui_image_menu>(u"knob");
    variable<CString> items(u"low=3,high=7");
    variable<int> choice(0);
    ASSERT_TRUE(menu->menuList.AttachTo(&items));
    ASSERT_TRUE(menu->menuChoice.AttachTo(&choice));
    int shows = 0;
    // Returns 0, so no item is chosen and the hook only counts. It refers to the local `shows` and
    // is therefore removed again before the test ends.
    SetPopupMenuHook([&](HMENU, UINT, POINT, HWND) -> UINT {
        ++shows;
        return 0;
    });
    menu->OnLButtonUp(0, 4, 4); // no press of its own
    EXPECT_EQ(shows, 0);
    menu->OnLButtonDown(0, 4, 4);
    EXPECT_EQ(shows, 0) << "the press alone shows nothing";
    menu->OnLButtonUp(0, 4, 4);
    SetPopupMenuHook({});
    EXPECT_EQ(shows, 1);
    const auto& made = ContextMenuBuilder::Instance().Items();
    ASSERT_EQ(made.size(), 2u);
    // The ids are the bare item values, without the 41301 the other controls add.
    EXPECT_EQ(made[0].id, 3);
    EXPECT_EQ(made[1].id, 7);
    EXPECT_EQ(made[1].group, 100);
    EXPECT_EQ(made[1].text, CString(u"high"));

    // The choice stays at 7 instead of going back to 0 as the menu selection pin does, and a value
    // that is not listed leaves it as it was.
    menu->OnContextMenuCommand(7, 0, 0);
    EXPECT_EQ(choice.Get(), 7);
    menu->OnContextMenuCommand(5, 0, 0); // not in the list
    EXPECT_EQ(choice.Get(), 7);
    // The builder is shared by the whole program, so its items would otherwise still be there for
    // the next test.
    ContextMenuBuilder::Instance().Reset();
}
