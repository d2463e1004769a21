// Test support for the parameter tests: the registered parameter classes, a
// patch-manager host that records what it is asked, message capture from the
// GUI-to-DSP queue, delivery of DSP-to-GUI messages through a real queue, and
// byte builders for hand-made records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/module_info.h"
#include "types/conversions.h"
#include "engine/inter_thread_que.h"
#include "engine/my_msg_que_stream.h"
#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "parameters/persistance_registry.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "testing/test_dsp_application.h"
#include "tests/parameters/patch_test_support.h"

class FakePatchHost : public PatchManagerHost {
public:
    interThreadQue* GetDspQueue() override { return engine ? &queue : nullptr; }
    void AutomateParameter(PatchParameter_base* parameter, int32_t hostIndex, float normalised) override {
        automations.push_back({hostIndex, normalised, parameter->IsFromDsp()});
    }
    void SetPluginProgram(int32_t program) override { pluginProgram = program; }
    void FollowPluginProgram(int32_t program) override { followedProgram = program; }
    bool IsLatestHostProgram(int32_t program) override { return latestHostProgram < 0 || program == latestHostProgram; }
    int32_t GetPluginProgramCount() override { return programCount; }
    void UpdateHostDisplay() override { ++displayUpdates; }
    bool ContainerIgnoresProgramChange(CUG*) override { return containerIgnores; }
    void RunProgramMenuCommand(int32_t command) override { commands.push_back(command); }
    void OpenAssignControllerDialog(IGuiHost*, IGuiHostParameter* parameter) override { dialogFor = parameter; }

    // The messages the GUI side sent since the last call.
    std::vector<CapturedMessage> Take() {
        MessageCollector collector;
        queue.DispatchQueueMessages(collector);
        return std::move(collector.messages);
    }

    struct Automation {
        int32_t index;
        float normalised;
        bool fromDsp;
    };
    bool engine = true;
    interThreadQue queue{65536};
    std::vector<Automation> automations;
    int32_t pluginProgram = -1;
    int32_t followedProgram = -1;
    // The program the host chose last; -1: any.
    int32_t latestHostProgram = -1;
    int32_t programCount = kPatchProgramCount;
    int displayUpdates = 0;
    bool containerIgnores = false;
    std::vector<int32_t> commands;
    IGuiHostParameter* dialogFor = nullptr;
};

// Records every field change the manager reports.
class RecordingWatcher : public IPluginGui {
public:
    struct Change {
        int32_t handle;
        int32_t field;
        int32_t voice;
        std::vector<uint8_t> bytes;
    };
    void OnParameterFieldChanged(int32_t handle, int32_t field, int32_t voice, const void* data,
                                 int32_t size) override {
        Change c{handle, field, voice, {}};
        if (data && size > 0)
            c.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        changes.push_back(std::move(c));
    }
    int Count(int32_t field) const {
        int n = 0;
        for (const Change& c : changes)
            n += c.field == field;
        return n;
    }
    std::vector<Change> changes;
};

// Little-endian byte builder for payloads and records.
class Bytes {
public:
    Bytes& U8(uint8_t v) { return Raw(&v, 1); }
    Bytes& I16(int16_t v) { return Raw(&v, 2); }
    Bytes& I32(int32_t v) { return Raw(&v, 4); }
    Bytes& F32(float v) { return Raw(&v, 4); }
    Bytes& Id(int32_t fourCharCode) { return I32(fourCharCode); }
    // UTF-16 units without count.
    Bytes& Units(std::u16string_view text) { return Raw(text.data(), text.size() * 2); }
    // int32 count, then the units (message form).
    Bytes& MsgText(std::u16string_view text) {
        I32(static_cast<int32_t>(text.size()));
        return Units(text);
    }
    // The archive's string form as our archive writes UTF-16 text: 0xFF,
    // 0xFFFE, then a byte length (short texts).
    Bytes& ArText(std::u16string_view text) {
        U8(0xFF);
        U8(0xFE);
        U8(0xFF);
        U8(static_cast<uint8_t>(text.size()));
        return Units(text);
    }
    Bytes& Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> data;
};

// Delivers one DSP-to-GUI message through a real queue to a parameter.
inline void DeliverToGui(ui_msg_target& target, int32_t id, const std::vector<uint8_t>& payload) {
    interThreadQue q(4096);
    my_msg_que_output_stream s(q, target.GetHandle(), id);
    s << static_cast<int32_t>(payload.size());
    if (!payload.empty())
        s.Write(payload.data(), static_cast<int32_t>(payload.size()));
    s.Send();
    struct Receiver : interThreadQueUser {
        ui_msg_target* t;
        bool OnQueueMessage(int32_t, int32_t messageId, my_input_stream& stream) override {
            t->OnDspMsg(messageId, stream);
            return true;
        }
    } r;
    r.t = &target;
    q.DispatchQueueMessages(r);
}

// Delivers one GUI-to-DSP message through a real queue.
inline void DeliverToDsp(dsp_msg_target& target, int32_t id, const std::vector<uint8_t>& payload) {
    interThreadQue q(4096);
    my_msg_que_output_stream s(q, target.GetHandle(), id);
    s << static_cast<int32_t>(payload.size());
    if (!payload.empty())
        s.Write(payload.data(), static_cast<int32_t>(payload.size()));
    s.Send();
    struct Receiver : interThreadQueUser {
        dsp_msg_target* t;
        bool OnQueueMessage(int32_t, int32_t messageId, my_input_stream& stream) override {
            t->OnUiMsg(messageId, stream);
            return true;
        }
    } r;
    r.t = &target;
    q.DispatchQueueMessages(r);
}

// An archive in load mode over a copy of the bytes.
struct LoadArchive {
    explicit LoadArchive(const std::vector<uint8_t>& bytes) : file(bytes), ar(&file, CArchive::load) {}
    CMemFile file;
    CArchive ar;
};

// The bytes a store-mode archive writes.
template <typename Write>
std::vector<uint8_t> StoreBytes(Write write) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    auto span = file.GetBytes();
    return std::vector<uint8_t>(span.begin(), span.end());
}

// A patch manager with a fake host, bound to no container.
struct ManagerFixture {
    ManagerFixture() {
        EnsureParameterClasses();
        manager.SetHost(&host);
        manager.AddWatcher(&watcher);
    }
    // A new parameter of a description, owned by `owner` (any stable address).
    template <typename P = PatchParameter_base>
    P* Create(int32_t datatype, int32_t flags = 0x1000000, const char16_t* defaultText = u"",
              const char16_t* metadata = u"", int32_t id = -1, CUG* owner = nullptr) {
        ModuleParameterInfo info;
        info.id = id < 0 ? nextId++ : id;
        info.flags = flags;
        info.datatype = datatype;
        info.defaultText = defaultText;
        info.metadata = metadata;
        info.name = CString(u"P") + IntToString(info.id);
        return dynamic_cast<P*>(manager.CreateParameterFromInfo(owner, info));
    }
    FakePatchHost host;
    RecordingWatcher watcher;
    CPatchManager manager;
    int32_t nextId = 1;
};
