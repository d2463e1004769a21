/*
 * Carries the parts of these document modules that go beyond CUG. A feedback delay makes its
 * second DSP object when the first is created, through a factory that must be installed by then,
 * and BuildDsp later hands that second object to the container. The Serialize methods act only on
 * loading and read CUG's part first, because fields must be taken in their stored order.
 */
#include "core/simple_modules.h"

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/document_versions.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(CMidiAutomator, CUG, 1)
IMPLEMENT_SERIAL(CControlPlugs, CUG, 1)
IMPLEMENT_SERIAL(CFeedbackDelay, CUG, 1)
IMPLEMENT_SERIAL(CPlugin, CUG, 1)
IMPLEMENT_SERIAL(control_ob_base, CDocOb, 1)
IMPLEMENT_SERIAL(control_ob, control_ob_base, 1)
IMPLEMENT_SERIAL(CSwitch, CUG, 1)

// ---- CFeedbackDelay ---------------------------------------------------------------

namespace {
// Set once while the built-in types register, before any project is read.
CFeedbackDelay::OutputHalfFactory g_outputHalfFactory = nullptr;
} // namespace

void CFeedbackDelay::SetOutputHalfFactory(OutputHalfFactory factory) { g_outputHalfFactory = factory; }

ug_base* CFeedbackDelay::CreateDspObject() {
    ug_base* input = CUG::CreateDspObject();
    // Assigned on each call, so a half from an earlier build is not kept. Without an input half or
    // a factory it is null, and BuildDsp then adds nothing of its own.
    outputHalf_ = (input && g_outputHalfFactory) ? g_outputHalfFactory(input, this) : nullptr;
    return input;
}

void CFeedbackDelay::BuildDsp(ug_container* container, ug_container* scope) {
    CUG::BuildDsp(container, scope);
    if (GetDspObject() && outputHalf_ && container)
        container->AddModule(outputHalf_);
}

// ---- CPlugin ----------------------------------------------------------------------

CPlugin::CPlugin(Module_Info* type) : CUG(type) {
    if (type)
        pluginTypeId_ = type->GetTypeId();
}

void CPlugin::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    SerializeCUG(ar);
    // Documents up to and including this version hold the type id as text after the CUG part. For
    // later ones the read must stop here, or it would take bytes that belong to whatever follows.
    if (GetDocumentVersion() > DocVersion::kPluginTypeText)
        return;
    ar >> pluginTypeId_;
    ModuleRegistry& registry = ModuleRegistry::Instance();
    Module_Info* type = registry.Find(pluginTypeId_);
    // An unregistered type falls back to the generic one, while pluginTypeId_ keeps the id that
    // was read. Should both lookups fail, type_ is null, which IsDisabled reports as disabled.
    type_ = type ? type : registry.Find(u"Plugin");
}

bool CPlugin::IsDisabled() {
    if (!type_ || !type_->IsDescribed())
        return true;
    return CUG::IsDisabled();
}

// ---- control_ob_base and control_ob -----------------------------------------------

void control_ob_base::Serialize(CArchive& ar) {
    if (ar.IsLoading())
        SerializeBase(ar);
}

void control_ob_base::SerializeBase(CArchive& ar) {
    SerializeCUG(ar);
    // A reference kept by older editors; nothing reads it.
    ar.ReadObject(RUNTIME_CLASS(CDocOb));
    // The object read above is dropped, but reading it is what brings the archive to the
    // rectangle.
    panelRect_ = ReadRect(ar);
}

WbRect control_ob_base::GetRect(int32_t kind) { return GetRectWithPanel(kind, panelRect_); }

void control_ob_base::SetRect(int32_t kind, const WbRect& rect) { SetRectWithPanel(kind, rect, panelRect_); }

void control_ob::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    SerializeBase(ar);
    for (;;) {
        // Only the first number of a triple is tested: 5, -1, 2, -1 is one triple and then the end
        // mark, since the first -1 is taken as data.
        int32_t value = 0;
        ar >> value;
        if (value == -1)
            break;
        int32_t rest[2];
        ar >> rest[0] >> rest[1];
    }
}
