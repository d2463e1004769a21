// The default skin that travels with the plug-in: every image that a panel
// object asks its skin for by default, painted in code with the description
// a ".txt" file beside an image file would give it. The skin's image lookup
// uses it last, where neither the project's skin nor a skin folder on disk
// has the image, so a project without skin files still shows real knobs,
// sliders, buttons and a background.
//
//   background    32 x 32 light grey tile, repeated behind the panel
//   knob_med      64 frames of 48 x 48; knob_sm 64 frames of 32 x 32
//   vslider_med   a 24 x 120 groove, its 22 x 12 handle below it
//   hslider_med   a 120 x 24 groove, its 12 x 22 handle to its right
//   button        two 40 x 20 frames (up, down); button_sm two of 16 x 16
//   led           two 12 x 12 frames (off, on)
//   arrow_left, arrow_right   two 16 x 16 frames (up, down)
//   switch_rotary 64 frames of 40 x 40, the pointer through a whole turn
//   joystick_knob one 20 x 20 frame
//   bar_graph1    ten segments: the lit frame above the unlit one
//   lines         the group boxes' rounded corners and line pieces
//
// [gui] Painted on the skin lookup's thread; the skin caches the result.
#pragma once

#include <vector>

#include "platform/classlib/cstring.h"

class CAnimBitmap;

// Paints the default skin's image of the image's name (ignoring letter case)
// and kind into it; false, leaving it untouched, when the default skin has
// no image of that name.
bool PaintDefaultSkinImage(CAnimBitmap& image);

// The names of the default skin's images.
std::vector<CString> DefaultSkinImageNames();
