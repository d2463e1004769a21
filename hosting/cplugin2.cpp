/*
 * Joins the GUI half of a plug-in to its document module. Init obtains the GUI record through
 * InstantiateGui, and from then on DispatchGui is the one way into the plug-in, while
 * GuiHostCallbackEntry is the way back. Messages tagged "sdk" cross to and from the DSP half
 * through OnDspMsg and SendToDsp. Exceptions are stopped in both directions, and without a record
 * every dispatch is skipped.
 */
#include "hosting/cplugin2.h"

#include "catalogue/module_info_plugin.h"
#include "types/conversions.h"
#include "core/cwirebloomdocbase.h"
#include "engine/my_msg_que_stream.h"
#include "engine/wb_audio_master.h"
#include "hosting/plugin_host_services.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(CPlugin2, CPlugin, 1)

CPlugin2::~CPlugin2() { DispatchGui(SDK2_GUI_CLOSE, 0, 0, nullptr, 0.0f); }

bool CPlugin2::InstantiateGui(Module_Info_Plugin& type, CUG* document) {
    auto* module = dynamic_cast<CPlugin2*>(document);
    auto make = reinterpret_cast<Sdk2MakeModuleFunction>(type.GetExport("makeModule"));
    if (!module || !make)
        return false;
    // GuiHostCallbackEntry casts the record's hostObject from void* back to CUG*, so the pointer
    // handed over must be the CUG* base; with several bases, a CPlugin2* could be a different
    // address.
    auto* record = static_cast<Sdk2GuiRecord*>(
        make(type.ModuleIndex(), SDK2_KIND_GUI, &CPlugin2::GuiHostCallbackEntry, static_cast<CUG*>(module)));
    if (!record || record->magic != kSdk2GuiMagic)
        return false;
    module->guiRecord_ = record;
    return true;
}

void CPlugin2::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;
    CPlugin::Serialize(ar);
    panelRect_ = ReadRect(ar);
}

void CPlugin2::Init(bool loading) {
    CPlugin::Init(loading);
    auto* type = dynamic_cast<Module_Info_Plugin*>(GetType());
    if (type && type->InstantiateSdk2Gui(this))
        DispatchGui(SDK2_GUI_OPEN, loading ? 1 : 0, 0, nullptr, 0.0f);
}

// False means the plug-in was not called and result is untouched. A call that threw still returns
// true, with 0 as its answer.
bool CPlugin2::DispatchGui(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr, float opt,
                           std::intptr_t* result) {
    if (!guiRecord_ || !guiRecord_->dispatcher)
        return false;
    std::intptr_t answer = 0;
    try {
        answer = guiRecord_->dispatcher(guiRecord_, opcode, index, value, ptr, opt);
    } catch (...) {
        // A plug-in's exception ends its call, not the GUI thread.
        answer = 0;
    }
    if (result)
        *result = answer;
    return true;
}

void CPlugin2::OnDspMsg(int32_t messageId, my_input_stream& stream) {
    CPlugin::OnDspMsg(messageId, stream);
    if (messageId != FourCharCode("sdk"))
        return;
    std::int32_t value = 0;
    std::int32_t count = 0;
    stream >> value >> count;
    // The count comes from the stream, so it is checked before it sizes the buffer; a message
    // outside the range is dropped. A count of 0 is still passed on.
    if (count < 0 || count > kMaxSdkMessage)
        return;
    messageBuffer_.assign(static_cast<std::size_t>(count), 0);
    if (count > 0)
        stream.Read(messageBuffer_.data(), count);
    DispatchGui(SDK2_GUI_DSP_MESSAGE, count, value, messageBuffer_.data(), 0.0f);
}

std::intptr_t CPlugin2::GuiHostCallbackEntry(void* record, std::int32_t opcode, std::intptr_t index,
                                             std::intptr_t value, void* ptr, float opt) {
    try {
        if (!record)
            return 0;
        auto* module = dynamic_cast<CPlugin2*>(static_cast<CUG*>(static_cast<Sdk2GuiRecord*>(record)->hostObject));
        // Until makeModule has returned, the module does not know its record yet.
        if (!module || (module->guiRecord_ && module->guiRecord_ != record))
            return 0;
        return module->GuiHostCallback(opcode, index, value, ptr, opt);
    } catch (...) {
        // Our callback, called from a module plug-in's code: nothing unwinds into it.
        return 0;
    }
}

std::intptr_t CPlugin2::GuiHostCallback(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                                        float opt) {
    switch (opcode) {
    case 1: return GetHandle();
    case 2: return SendToDsp(index, value, ptr);
    default: return PanelCallback(opcode, index, value, ptr, opt);
    }
}

std::intptr_t CPlugin2::SendToDsp(std::intptr_t count, std::intptr_t value, const void* bytes) {
    CWirebloomDocBase* document = GetDocument();
    WbAudioMaster* master = document ? document->GetAudioMaster() : nullptr;
    if (!master || !GetDspObject() || master->IsHalted())
        return 0;
    if (count < 0 || count > kMaxSdkMessage || (count > 0 && !bytes))
        return 0;
    const auto n = static_cast<std::int32_t>(count);
    my_msg_que_output_stream stream(master->GuiToDspQueue(), GetHandle(), FourCharCode("sdk"));
    // The first word is the length of what follows: value and count take 4 bytes each, so 5 data
    // bytes give 13. OnDspMsg reads the same value, count, bytes order in the other direction.
    stream << static_cast<std::int32_t>(n + 8) << static_cast<std::int32_t>(value) << n;
    if (n > 0)
        stream.Write(bytes, n);
    stream.Send();
    return 0;
}
