// ug_plugin3: the DSP-side host of one newer-SDK module plug-in instance. It is
// a module of the engine and the plug-in's host (gmpi::IMpHost); it hands the
// plug-in its buffers, its pending events as one list per process call, and
// the "sdk" messages of the module's GUI half.
//
// Made on the thread that builds the graph; run, with every host call made
// from processing, on the audio thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "hosting/plugin_host_services.h"
#include "platform/gmpi/gmpi_interface.h"

class Module_Info3;

class ug_plugin3 : public ug_base, public gmpi::IMpHost {
public:
    // A bare host without type or plug-in (the type's DSP factory contract).
    ug_plugin3() = default;
    explicit ug_plugin3(Module_Info3* type) : type_(type) {}
    // Releases the plug-in's audio interface.
    ~ug_plugin3() override;

    // Keeps the plug-in's audio interface (its reference becomes this host's).
    void SetPlugin(gmpi::IMpAudioPlugin* plugin) { plugin_ = plugin; }
    gmpi::IMpAudioPlugin* GetPlugin() const { return plugin_; }
    Module_Info3* GetModuleType() const { return type_; }
    gmpi::IMpHost* AsHost() { return this; }

    // [audio]
    void RunSubBlock(int offset, int count) noexcept override;
    // [gui] While voices are built.
    ug_base* Create() override;
    ug_base* Clone() override;
    // [any] Copies of the type's DSP pin descriptions, in index order
    // (the plugs of a host made outside a document); none for a clone.
    void ListPins(PlugDescriptionList& list) override;
    // [gui] At engine start: hands over the buffers, then the
    // plug-in's open, whose answer is returned.
    int Open() override;
    // [audio] "sdk" from the GUI half goes to this module and every
    // clone after it.
    void OnDspMessage(int32_t msgId, my_input_stream& stream) override;
    // [any] 0 when the type's DSP pin of that index has that direction
    // and datatype; else a message box and -1.
    virtual int32_t CheckPin(int32_t pinIndex, int32_t direction, int32_t datatype);

    // [audio] gmpi::IMpHost, except during the plug-in's creation and open ([gui]).
    int32_t queryInterface(const gmpi::MpGuid& iid, void** returnInterface) override;
    int32_t addRef() override { return gmpi::MP_OK; }
    int32_t release() override { return gmpi::MP_OK; }
    int32_t setPin(int32_t timestamp, int32_t pinId, int32_t size, const void* data) override;
    int32_t setPinStreaming(int32_t timestamp, int32_t pinId, int32_t streaming) override;
    int32_t sleep() override;
    int32_t sendMessageToGui(int32_t id, int32_t size, const void* messageData) override;
    int32_t getBlockSize(int32_t* returnBlockSize) override;
    int32_t getSampleRate(float* returnSampleRate) override;
    int32_t getHandle(int32_t* returnHandle) override;
    int32_t getHostId(int32_t maxChars, char16_t* returnString) override;
    int32_t getHostVersion(int32_t* returnValue) override;
    int32_t getRegisteredName(int32_t maxChars, char16_t* returnString) override;
    int32_t reserved1(int32_t* returnValue) override;
    int32_t isClonedPerVoice(int32_t* returnValue) override;
    int32_t reserved2(int32_t* returnValue) override;
    int32_t allocateSharedMemory(const char16_t* tableName, float** returnPointer, float key, int32_t size,
                                 int32_t* needsInitialise) override;
    int32_t resolveFilename(const char16_t* shortFilename, int32_t maxChars, char16_t* returnFullFilename) override;

    // The most events one process call hands over without the list growing.
    static constexpr size_t kInitialEventCapacity = 64;

private:
    // set buffer for every audio plug at the offset.
    void HandOverBuffers(int offset);
    // Delivers an "sdk" payload to this module's plug-in.
    void DeliverGuiMessage(int32_t id, int32_t size, const void* data);

    gmpi::IMpAudioPlugin* plugin_ = nullptr;
    Module_Info3* type_ = nullptr;
    int32_t bufferOffset_ = 0;
    // The events of the current process call and their hand-over records;
    // kept between calls so that steady processing allocates nothing.
    std::vector<WirebloomEvent*> pending_;
    std::vector<gmpi::MpEvent> handOver_;
    std::vector<uint8_t> messageBuffer_;
    DataFilePathAnswer dataFiles_;
};
