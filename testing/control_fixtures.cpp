#include "testing/control_fixtures.h"

#include "core/cug.h"

ControlFixture::ControlFixture(const CRuntimeClass* record) : FixtureObject(record), cug(RUNTIME_CLASS(CUG)) {}

void ControlFixture::Write(CArchive& ar)
{
    cug.Write(ar);
    for (int i = 0; i < rectInts && i < 4; ++i)
        ar << panelRect[i];
}
