#include "testing/control_fixtures.h"

#include "core/cug.h"

#include <string_view>

// The panel-control classes are named, not referred to, so that test support
// links into tests that do not link the panel controls.
bool PanelControlRecordHasRect(const CRuntimeClass* record, int32_t version) {
    // The self-drawing controls store their rectangle only after this version,
    // the wave shapers after the second one.
    constexpr int32_t kRectAfterVersion = 110999;
    constexpr int32_t kWaveShapeRectAfterVersion = 95270;
    const std::string_view name = record->m_lpszClassName;
    for (std::string_view always : {"CControl", "Ctl_Slider", "Ctl_Combo", "Ctl_Text", "Ctl_LED", "Ctl_PeakMeter",
                                    "Ctl_VoltMeter", "Ctl_PushButton", "Ctl_Keyboard2"}) {
        if (name == always)
            return true;
    }
    for (std::string_view gated : {"Ctl_SelfDrawing2", "Ctl_WaveShape", "Ctl_WaveShape2"}) {
        if (name == gated)
            return version > kWaveShapeRectAfterVersion;
    }
    for (std::string_view gated : {"Ctl_SelfDrawing", "Ctl_Env_Edit", "Ctl_Keyboard", "Ctl_tty", "Ctl_FreqAn",
                                   "Ctl_Soundfont_base", "Cosc_sf", "Ctl_SamplePlay2"}) {
        if (name == gated)
            return version > kRectAfterVersion;
    }
    return false;
}

ControlFixture::ControlFixture(const CRuntimeClass* record) : FixtureObject(record), cug(RUNTIME_CLASS(CUG)) {}

void ControlFixture::Write(CArchive& ar) {
    cug.Write(ar);
    for (int i = 0; i < rectInts && i < 4; ++i)
        ar << panelRect[i];
}
