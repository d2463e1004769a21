#include "gui/cgraphicobject.h"

#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(CGraphicObject, CObject, 1)

void CGraphicObject::Serialize(CArchive& ar)
{
    if (!ar.IsLoading())
        return;
    value_ = -1;
    if (GetDocumentVersion() >= kVersionValue)
        ar >> value_;
    ar.ReadObject(RUNTIME_CLASS(CContainer));
    WbRect r = ReadRect(ar);
    stored_ = RECT{r.left, r.top, r.right, r.bottom};
}
