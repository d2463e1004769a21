// ug_plugin and ug_plugin2: the DSP-side hosts of one older-SDK module plug-in
// instance. ug_plugin runs a legacy-form library (entry point `main`: one
// process call per sub-block, events through the dispatcher); ug_plugin2 runs a
// current-form library (entry point `makeModule`: sub-process calls cut at
// event times, events through the event function, pin values written into the
// plug-in's variables). Both answer the plug-in's host callback.
//
// Made and listed on the thread that builds the catalogue or the graph; run,
// with every host callback made from processing, on the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ug_base.h"
#include "hosting/plugin_host_services.h"
#include "platform/sdk2/sdk2_interface.h"
#include "catalogue/module_descriptor.h"

class Module_Info_Plugin;
class InterfaceObject;

// The 8-bit copy of one text plug that the plug-in reads through its `char*`
// variable. Written on the audio thread (or while the graph is built), read by
// the plug-in on the same thread.
struct StringConversion {
    std::int32_t plugIndex = -1;
    std::vector<char> copy;    // the text, 0-terminated; empty before the first conversion
    char** variable = nullptr; // the plug-in's variable, or &ownVariable
    char* ownVariable = nullptr;
    bool cp1252 = false;   // the pin carries IO_TEXT_CP1252: code page 1252, else the ANSI code page
    CString fileExtension; // the pin's metadata, the default extension of a file name
};

class ug_plugin : public ug_base {
public:
    // No pin table: the pins are the hosted plug-in's, asked of it (ListPins).
    static constexpr ModuleDescriptor kType{"Plugin", 513, 32829, MTF_STRUCTURE_VIEW};
    // A bare host object without module type (the type's DSP factory): it
    // lists no pins and makes no plug-in instance.
    ug_plugin() = default;
    explicit ug_plugin(Module_Info_Plugin* type) : type_(type) {}
    // Frees the text copies.
    ~ug_plugin() override;

    // [audio]
    void Wake() override;
    void RunSubBlock(int offset, int count) noexcept override;
    // [gui] While voices are built.
    ug_base* Create() override;
    ug_base* Clone() override;
    // [audio]
    void OnProgramChange(timestamp_t time, int32_t program) override;
    void Resume() override;
    // [gui] While the catalogue or the graph is built: the plug-in's pins
    // through dispatcher opcode 6.
    void ListPins(PlugDescriptionList& list) override;
    // [gui] At engine start.
    int Open() override;
    int Close() override;
    // [audio] "sdk" from the module's GUI half becomes dispatcher 12.
    void OnDspMessage(int32_t msgId, my_input_stream& stream) override;
    // [gui] While the graph is built.
    void OnPlugsCreated() override;
    // [audio] Dispatcher 10 decides.
    bool HasNoPendingEvents() override;

    // Set-up, right after `main` returned a record with the magic: keeps the
    // record, writes this host into it and takes the process function and
    // the dispatcher.
    void AttachLegacyRecord(Sdk2LegacyRecord* record);
    // [any] (the thread the call belongs to) A dispatcher call, skipped (false) when
    // the plug-in gave no dispatcher.
    bool Dispatch(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr, float opt,
                  std::intptr_t* result = nullptr);
    bool HasDispatcher() const { return dispatcher_ != nullptr; }
    void* GetRecord() const { return record_; }
    Module_Info_Plugin* GetModuleType() const { return type_; }

    // [audio] (or [gui] while the graph is built, during open) The plug-in's
    // calls to its host; see the operation table in ug_plugin.cpp.
    virtual std::intptr_t HostCallback(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                                       float opt);

    // The host callbacks handed to libraries: legacy form (given to `main`;
    // the host object is in the record, or is the module being loaded while
    // `main` runs) and current form, kind 1.
    static std::intptr_t LegacyHostCallback(void* record, std::int32_t opcode, std::intptr_t index, std::intptr_t value,
                                            void* ptr, float opt);
    static std::intptr_t DspHostCallback(void* record, std::int32_t opcode, std::intptr_t index, std::intptr_t value,
                                         void* ptr, float opt);

    // The most pins a plug-in may list; a library that answers for more is
    // cut there with a message (it would otherwise never end the listing).
    static constexpr std::int32_t kMaxPins = 1024;

protected:
    // The engine event as the plug-in receives it; sets the stream state of
    // the plug of a state event. `currentForm` selects the MIDI form.
    Sdk2Event TranslateEvent(const WirebloomEvent* event, bool currentForm);
    // Events the engine itself must see (suspension, notifications, voice
    // deactivation, function calls) before or instead of the plug-in.
    void HandleEngineEvent(WirebloomEvent* event);
    // The 8-bit copy of a text plug is rebuilt from its text and stored
    // through the plug-in's variable.
    void RefreshTextCopy(UPlug* plug);
    StringConversion* FindConversion(std::int32_t plugIndex);
    StringConversion& ConversionFor(std::int32_t plugIndex);
    bool IsPlugIndex(std::intptr_t index) const { return index >= 0 && index < GetPlugCount(); }
    // The ordinal of a MIDI input among the module's MIDI input plugs.
    std::int32_t MidiInputOrdinal(std::int32_t plugIndex) const;

    Module_Info_Plugin* type_ = nullptr;
    Sdk2Dispatcher dispatcher_ = nullptr;
    void* record_ = nullptr;
    Sdk2ProcessFunction process_ = nullptr;
    // Each record stays at its address: the plug-in may hold &ownVariable.
    std::vector<std::unique_ptr<StringConversion>> conversions_;
    // Payload of the last "sdk" message from the GUI half; grows only.
    std::vector<std::uint8_t> messageBuffer_;

private:
    std::intptr_t SetPinState(std::intptr_t index, std::intptr_t value, void* ptr);
    std::intptr_t SetTextPin(std::intptr_t index, const CString& text, bool send);
    std::intptr_t SendToGui(std::intptr_t count, std::intptr_t value, const void* bytes);
    std::intptr_t PostEventToSelf(const Sdk2EventToPost* posted);
    std::intptr_t SharedTable(const char* name, float key, std::intptr_t count, float** data);
    std::intptr_t CopyFilePath(std::intptr_t index, std::intptr_t size, char* buffer);
    std::intptr_t ResolveWideFileName(const char16_t* name, std::intptr_t size, char16_t* buffer);

    DataFilePathAnswer dataFiles_;
};

class ug_plugin2 : public ug_plugin {
public:
    ug_plugin2() = default;
    explicit ug_plugin2(Module_Info_Plugin* type) : ug_plugin(type) {}
    ~ug_plugin2() override = default;

    // [audio]
    void RunSubBlock(int offset, int count) noexcept override;
    void HandleEvent(WirebloomEvent* event) override;
    // [gui] While voices are built.
    ug_base* Clone() override;

    // Set-up, right after `makeModule` returned a record with the magic.
    void AttachRecord(Sdk2DspRecord* record);
    std::intptr_t HostCallback(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                               float opt) override;

private:
    // Writes the pin values due now into the plug-in's variables.
    void ApplyDuePinValues();

    void* object_ = nullptr;
    Sdk2SubProcessFunction subProcess_ = nullptr;
    Sdk2EventFunction onEvent_ = nullptr;
};

// [gui] The instantiation of Module_Info_Plugin::InstantiateSdk2Module:
// a host object with a new plug-in instance of the type, or null.
ug_base* InstantiateSdk2Module(Module_Info_Plugin& type);
// Installs the older-SDK hosts into the catalogue's plug-in types. Once, at
// start-up (InstallSubsystemHooks).
void InstallSdk2Hosting();
