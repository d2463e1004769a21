// Module handle -> that module's GUI object on one view (the editor view's
// shown-modules map). A build of visuals collects the entries it adds in one
// of these, and the view's map takes them.
//
// [gui]
#pragma once

#include <cstdint>
#include <map>

class CVisualOb;

using GuiObjectMap = std::map<int32_t, CVisualOb*>;
