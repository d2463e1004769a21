/*
 * Ties the module catalogue and the archive to the concrete document classes. Two small functions
 * that build a module from its type are handed to Module_Info, and the runtime records of the
 * document classes are registered with CRuntimeClass. The two set-up functions neither call each
 * other nor share state.
 */
#include "core/document_model.h"

#include "catalogue/module_info.h"
#include "core/ccontainer.h"
#include "core/cline2.h"
#include "core/cplug2.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/embedded_file.h"
#include "core/plug_decorators.h"
#include "core/simple_modules.h"
#include "platform/classlib/cobject.h"

namespace {

// Keeps no pointer to the new module, so the caller has to take charge of it.
CUG* NewGenericModule(Module_Info* type) { return new CUG(type); }

CUG* NewGuiHostModule(Module_Info* type) { return new CUG2(type); }

} // namespace

// Both factories have the same signature, so swapping the arguments would still compile but would
// build a CUG where a CUG2 is expected, and the reverse.
void InstallDocumentModel() { Module_Info::SetSharedDocumentFactories(&NewGenericModule, &NewGuiHostModule); }

void RegisterDocumentModelClasses() {
    // A document class added to the archive needs its record in this list too, for readers that
    // rely on this function alone.
    for (const CRuntimeClass* record : {RUNTIME_CLASS(CDocOb),
                                        RUNTIME_CLASS(imbedded_file),
                                        RUNTIME_CLASS(CPlug2),
                                        RUNTIME_CLASS(PlugDescriptionDecorator),
                                        RUNTIME_CLASS(CLine2),
                                        RUNTIME_CLASS(control_ob_base),
                                        RUNTIME_CLASS(CUG),
                                        RUNTIME_CLASS(CContainer),
                                        RUNTIME_CLASS(CControlPlugs),
                                        RUNTIME_CLASS(CFeedbackDelay),
                                        RUNTIME_CLASS(CMidiAutomator),
                                        RUNTIME_CLASS(CPlugin),
                                        RUNTIME_CLASS(CSwitch),
                                        RUNTIME_CLASS(CUG2),
                                        RUNTIME_CLASS(control_ob),
                                        RUNTIME_CLASS(CPlug4),
                                        RUNTIME_CLASS(Plug_decorator_autoduplicate),
                                        RUNTIME_CLASS(Plug_decorator_default),
                                        RUNTIME_CLASS(Plug_decorator_namable),
                                        RUNTIME_CLASS(Plug_decorator_sdk2),
                                        RUNTIME_CLASS(CPlugIO4)})
        CRuntimeClass::Register(record);
}
