// wbm_gui_placeholder: what the panel shows in place of a module plug-in's
// panel object that could not be made: a small green box with the text
// "WBM Missing", so that the panel still opens and the user sees which
// module failed.
//
// [gui]
#pragma once

#include "gui/cpaintobject.h"

class wbm_gui_placeholder : public CPaintObject {
public:
    static constexpr int32_t kSize = 20;
    static constexpr COLORREF kColour = 0x0000AD00; // 0x00BBGGRR: green 173

    // No document object; flags 0x832 (keep width and height, stretch to the
    // cell in a table layout).
    wbm_gui_placeholder();
    ~wbm_gui_placeholder() override;

    // Always 20 x 20, whatever the maxima.
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void Draw(CDC* dc) override;
};
