#include "gui/cgraphicobject.h"

#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/document_versions.h"
#include "platform/classlib/carchive.h"

namespace {

// The window class has no record of its own here (CWnd is not a CObject in
// this layer); the stored class chain still names it as the base.
const CRuntimeClass kWndRecord = {"CWnd", sizeof(CWnd), 0xFFFF, nullptr, RUNTIME_CLASS(CObject)};

} // namespace

CObject* CGraphicObject::CreateObject() { return new CGraphicObject; }
const CRuntimeClass CGraphicObject::classCGraphicObject = {"CGraphicObject", sizeof(CGraphicObject), 1,
                                                           &CGraphicObject::CreateObject, &kWndRecord};
const CRuntimeClass* CGraphicObject::GetRuntimeClass() const { return &classCGraphicObject; }

void CGraphicObject::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    value_ = -1;
    if (GetDocumentVersion() >= DocVersion::kGraphicObjectValue)
        ar >> value_;
    ar.ReadObject(RUNTIME_CLASS(CContainer));
    WbRect r = ReadRect(ar);
    stored_ = RECT{r.left, r.top, r.right, r.bottom};
}
