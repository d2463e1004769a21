#include "fuzz/fuzz_support.h"

#include <mutex>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/conversions.h"
#include "core/mp_blob.h"
#include "parameters/patch_parameter.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"

void FuzzSetUp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        EnsureShellRegistrations();
        SetMessageBoxSink([](std::u16string_view, std::u16string_view, std::uint32_t flags) {
            return DefaultMessageBoxAnswer(flags);
        });
    });
}

const std::vector<int32_t>& FuzzDocumentVersions()
{
    // Every gate the readers test lies between two of these.
    static const std::vector<int32_t> versions = {
        9,     15,    16,    20,    21,    35,    36,    44,    45,    48,    49,    55,     56,     57,    62,
        63,    68,    69,    70,    71,    82,    83,    85,    86,    94399, 94400, 94959,  94960,  95272, 95273,
        110000, 110001, 110999, 111000, 111379, 111380, 115800};
    return versions;
}

namespace {

template <typename P>
P* MakeParameter(CPatchManager& manager, int32_t id, int32_t datatype, int32_t flags, const char16_t* defaultText,
                 const char16_t* metadata = u"")
{
    ModuleParameterInfo info;
    info.id = id;
    info.flags = flags;
    info.datatype = datatype;
    info.defaultText = defaultText;
    info.metadata = metadata;
    info.name = CString(u"P") + IntToString(id);
    return dynamic_cast<P*>(manager.CreateParameterFromInfo(nullptr, info));
}

} // namespace

void AddFuzzParameters(CPatchManager& manager)
{
    MakeParameter<PatchParameterInt>(manager, 1, 8, 0x1000000, u"3");
    MakeParameter<PatchParameterText>(manager, 2, 1, 0x1000000, u"a.wav");
    MakeParameter<PatchParameterEnum>(manager, 3, 0, 0x1000002, u"1", u"x,y,z");
    MakeParameter<PatchParameterBlob>(manager, 4, 10, 0x1000000, u"");
    MakeParameter<PatchParameterFloat>(manager, 5, 6, 0x20000, u"");
    MakeParameter<PatchParameterBool>(manager, 6, 4, 0x1000000, u"");
    MakeParameter<PatchParameterFloat>(manager, 7, 6, 0x1400000, u"0.5");
    manager.FindOrCreateHostControlParameter(u"Program", true);
}

FuzzPatchManager::FuzzPatchManager()
{
    manager.SetHost(this);
    AddFuzzParameters(manager);
}

FuzzPatchManager::~FuzzPatchManager() = default;

CContainer* NewFuzzContainer()
{
    auto* container = new CContainer(ModuleRegistry::Instance().Find(CString(u"Container")));
    container->SetTitle(CString(u"Patch"));
    container->AdoptPatchManager(new CPatchManager());
    if (auto* manager = dynamic_cast<CPatchManager*>(container->GetPatchManager()))
        AddFuzzParameters(*manager);
    return container;
}

namespace {

intptr_t FuzzHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

} // namespace

AEffect* NewFuzzEffect()
{
    WbVstOptions options;
    options.libraryPath = "/nonexistent/wirebloom-fuzz.so";
    options.loader = [](CWirebloomDocVST& document, const std::string&) {
        auto top = std::make_unique<CContainer>(ModuleRegistry::Instance().Find(CString(u"Container")));
        top->SetTitle(CString(u"Main"));
        document.SetTopContainer(std::move(top));
        document.GetTopContainer()->AddWire(NewFuzzContainer());
        document.SetUniqueIdText(CString(u"WbFz"));
        document.SetProgramCount(16);
        return true;
    };
    return CreateWirebloomEffect(&FuzzHost, &options);
}

void FuzzPatchManager::SetValues()
{
    SetFuzzValues(manager);
}

void SetFuzzValues(CPatchManager& manager)
{
    for (const auto& [owner, parameter] : manager.Parameters()) {
        (void)owner;
        if (auto* p = dynamic_cast<PatchParameterInt*>(parameter))
            p->SetValue(7, 70);
        else if (auto* p = dynamic_cast<PatchParameterText*>(parameter))
            p->SetValue(2, CString(u"b.wav"));
        else if (auto* p = dynamic_cast<PatchParameterBlob*>(parameter))
            p->SetValue(5, MpBlob(3, "xyz"));
        else if (auto* p = dynamic_cast<PatchParameterBool*>(parameter))
            p->SetValue(100, true);
        else if (auto* p = dynamic_cast<PatchParameterFloat*>(parameter))
            p->SetValue(127, -3.25f);
    }
    manager.SetProgramName(u"First", 0);
    manager.SetProgramName(u"Second", 1);
}
