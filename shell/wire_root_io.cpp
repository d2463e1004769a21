/*
 * Adds one output and one input end point to the document's top container and wires the root
 * container's audio and MIDI plugs to them, audio to an end point's last plug, MIDI to a plug
 * found by name.
 */
#include <vector>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cug.h"
#include "core/iplug.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"

namespace {

constexpr int32_t kDatatypeMidi = 2;
constexpr int32_t kDatatypeAudio = 5;

CUG* AddEndPoint(CContainer& top, const char16_t* typeId) {
    CUG* module = ModuleRegistry::Instance().CreateDocumentObject(CString(typeId));
    if (module != nullptr)
        top.AddWire(module);
    return module;
}

// Looked up afresh on each call, so a plug list that grows between two wires gives a different
// last plug; null without plugs.
IPlug* LastPlug(CUG& module) { return module.GetPlugCount() > 0 ? module.GetPlug(module.GetPlugCount() - 1) : nullptr; }

} // namespace

void CWirebloomAppVST::WireRootIo() {
    CWirebloomDocVST* document = GetDocument();
    CContainer* root = document ? document->FindRootContainer() : nullptr;
    CContainer* top = document ? document->GetTopContainer() : nullptr;
    if (root == nullptr || top == nullptr)
        return;
    CUG* output = AddEndPoint(*top, u"VST Output");
    CUG* input = AddEndPoint(*top, u"VST Input");
    if (output != nullptr)
        output->Init(false);
    if (input != nullptr)
        input->Init(false);
    CContainer* holder = root->GetParent() ? root->GetParent() : top;
    // The loop runs over its own copy of the list, so making wires cannot disturb the iteration.
    const std::vector<IPlug*> plugs = root->Plugs();
    for (IPlug* plug : plugs) {
        if (plug->IsSpareDuplicate())
            continue;
        // Direction 0 is an input and pairs with the VST Input module; other directions pair with
        // VST Output.
        const bool isInput = plug->GetDirection() == 0;
        IPlug* other = nullptr;
        if (plug->GetDataType() == kDatatypeAudio)
            other = isInput ? (input ? LastPlug(*input) : nullptr) : (output ? LastPlug(*output) : nullptr);
        else if (plug->GetDataType() == kDatatypeMidi)
            other = isInput ? (input ? input->FindPlugByName(CString(u"MIDI Out")) : nullptr)
                            : (output ? output->FindPlugByName(CString(u"MIDI In")) : nullptr);
        if (other != nullptr)
            holder->CreateWire(plug, other);
    }
}
