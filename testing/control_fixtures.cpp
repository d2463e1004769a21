#include "testing/control_fixtures.h"

#include "controls/ctl_combo.h"
#include "controls/ctl_freqan.h"
#include "controls/ctl_keyboard.h"
#include "controls/ctl_meters.h"
#include "controls/ctl_selfdrawing_control.h"
#include "controls/ctl_slider.h"
#include "controls/ctl_soundfont.h"
#include "controls/ctl_text.h"
#include "controls/ctl_tty.h"
#include "core/cug.h"

bool PanelControlRecordHasRect(const CRuntimeClass* record, int32_t version)
{
    for (const CRuntimeClass* always :
         {RUNTIME_CLASS(CControl), RUNTIME_CLASS(Ctl_Slider), RUNTIME_CLASS(Ctl_Combo), RUNTIME_CLASS(Ctl_Text),
          RUNTIME_CLASS(Ctl_LED), RUNTIME_CLASS(Ctl_PeakMeter), RUNTIME_CLASS(Ctl_VoltMeter),
          RUNTIME_CLASS(Ctl_PushButton), RUNTIME_CLASS(Ctl_Keyboard2)}) {
        if (record == always)
            return true;
    }
    for (const CRuntimeClass* gated :
         {RUNTIME_CLASS(Ctl_SelfDrawing), RUNTIME_CLASS(Ctl_Keyboard), RUNTIME_CLASS(Ctl_tty),
          RUNTIME_CLASS(Ctl_FreqAn), RUNTIME_CLASS(Ctl_Soundfont_base), RUNTIME_CLASS(Cosc_sf),
          RUNTIME_CLASS(Ctl_SamplePlay2)}) {
        if (record == gated)
            return version > kSelfDrawingRectVersion;
    }
    return false;
}

ControlFixture::ControlFixture(const CRuntimeClass* record) : FixtureObject(record), cug(RUNTIME_CLASS(CUG)) {}

void ControlFixture::Write(CArchive& ar)
{
    cug.Write(ar);
    for (int i = 0; i < rectInts && i < 4; ++i)
        ar << panelRect[i];
}
