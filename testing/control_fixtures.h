// Archive fixture builder of the panel-control records: the CUG record, then
// the 16-byte panel rectangle (CControl and the value controls built on it).
//
// Test support only; never linked into the plug-in.
#pragma once

#include <cstdint>

#include "testing/doc_fixtures.h"

// The panel-control records whose form is the CUG record and then the panel
// rectangle: true when the record of that class writes the rectangle at the
// version (the self-drawing controls only above 110999). ModuleFixture writes
// it for them.
bool PanelControlRecordHasRect(const CRuntimeClass* record, int32_t version);

struct ControlFixture : FixtureObject {
    explicit ControlFixture(const CRuntimeClass* record);
    void Write(CArchive& ar) override;

    ModuleFixture cug;
    int32_t panelRect[4] = {0, 0, 0, 0};
    // Fewer than 4 writes a cut record.
    int rectInts = 4;
};
