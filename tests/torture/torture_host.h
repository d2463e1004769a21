// A careless host for the torture tests: drives a plug-in instance only
// through its effect record, with event blocks of any size and the automation
// of every parameter from other threads while blocks run.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/vst2/vst2_interface.h"

// A VstEvents block that owns its events: short messages and SysEx dumps.
class TortureEvents {
public:
    void AddMidi(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2) {
        auto event = std::make_unique<VstMidiEvent>();
        std::memset(event.get(), 0, sizeof(VstMidiEvent));
        event->type = kVstMidiType;
        event->byteSize = VstEventByteSize<VstMidiEvent>();
        event->deltaFrames = deltaFrames;
        event->midiData[0] = static_cast<char>(status);
        event->midiData[1] = static_cast<char>(data1);
        event->midiData[2] = static_cast<char>(data2);
        midi_.push_back(std::move(event));
        order_.push_back(reinterpret_cast<VstEvent*>(midi_.back().get()));
    }
    void AddSysex(int32_t deltaFrames, std::vector<uint8_t> dump) {
        dumps_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(dump)));
        auto event = std::make_unique<VstMidiSysexEvent>();
        std::memset(event.get(), 0, sizeof(VstMidiSysexEvent));
        event->type = kVstSysExType;
        event->byteSize = VstEventByteSize<VstMidiSysexEvent>();
        event->deltaFrames = deltaFrames;
        event->dumpBytes = static_cast<int32_t>(dumps_.back()->size());
        event->sysexDump = reinterpret_cast<char*>(dumps_.back()->data());
        sysex_.push_back(std::move(event));
        order_.push_back(reinterpret_cast<VstEvent*>(sysex_.back().get()));
    }
    // The block as the host hands it over (valid while this object lives and
    // no event is added).
    VstEvents* Block() {
        storage_.assign(VstEventsSize(order_.size()) / sizeof(intptr_t) + 1, 0);
        auto* block = reinterpret_cast<VstEvents*>(storage_.data());
        block->numEvents = static_cast<int32_t>(order_.size());
        for (size_t i = 0; i < order_.size(); ++i)
            (&block->events[0])[i] = order_[i];
        return block;
    }
    size_t Count() const { return order_.size(); }

private:
    std::vector<std::unique_ptr<VstMidiEvent>> midi_;
    std::vector<std::unique_ptr<VstMidiSysexEvent>> sysex_;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> dumps_;
    std::vector<VstEvent*> order_;
    std::vector<intptr_t> storage_;
};

// Two threads that set every parameter of the effect, over and over, with
// values of their own, while the caller runs blocks. The last value each
// thread set is the one getParameter must report after Stop.
class TortureAutomation {
public:
    explicit TortureAutomation(AEffect* effect) : effect_(effect) {}
    ~TortureAutomation() { Stop(); }
    void Start(int rounds) {
        for (int t = 0; t < 2; ++t) {
            threads_.emplace_back([this, t, rounds] {
                for (int round = 0; round < rounds && !stop_.load(); ++round) {
                    for (int32_t i = 0; i < effect_->numParams; ++i) {
                        // Values differ by thread, round and parameter.
                        const float value = static_cast<float>((round * 7 + i * 3 + t * 5) % 101) / 100.0f;
                        effect_->setParameter(effect_, i, value);
                        (void)effect_->getParameter(effect_, i);
                    }
                    std::this_thread::yield();
                }
                finished_.fetch_add(1);
            });
        }
    }
    bool Finished() const { return finished_.load() == 2; }
    void Stop() {
        stop_.store(true);
        for (auto& thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    AEffect* effect_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<int> finished_{0};
};
