// The demo synth's skin, "default", carried in the project: every image its
// panel asks for, painted in the demo's own dark palette with the skin
// painter that the plug-in's default skin uses too (gui/skin_painter.h) and
// stored as PNG streams in the skin's image records, with the font styles of
// the panel's titles, group boxes and program list.
//
//   background   32 x 32 tile of dark slate, repeated behind the panel
//   knob_med     64 frames of 48 x 48: body, value arc and pointer
//   vslider_med  a 24 x 120 groove with ticks and a 22 x 12 handle below it
//   bar_graph1   10 segments, green to red: lit frame above, unlit below
//   lines        the group boxes' rounded corners and line pieces
//
// Test support and the demo tool only; never linked into the plug-in.
#pragma once

#include "testing/skin_fixtures.h"

SkinFixture MakeDemoSkin();
