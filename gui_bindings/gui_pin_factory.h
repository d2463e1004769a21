// The GUI pin factory: a PinDatatype code gives an object that creates GUI pins
// of the matching value type (enum and int: int, text, double, bool, float,
// blob); MIDI (2), audio (5) and the codes 7, 9 and anything outside 0..10
// give none.
//
// [gui] The factory objects are made on the first call, which comes
// from the GUI thread, and live until the process ends.
#pragma once

#include <cstdint>

#include "gui_bindings/gui_pin.h"

class ClassFactory {
public:
    // direction 1: an output pin, any other value an input pin; isArray: a
    // per-voice pin of 128 voices. The caller owns the new pin; it has no owner
    // and no delegates yet.
    virtual IGuiPin* Create(int32_t direction, bool isArray) = 0;

protected:
    ~ClassFactory() = default;
};

template <typename T>
class ClassFactoryImp final : public ClassFactory {
public:
    IGuiPin* Create(int32_t direction, bool isArray) override {
        if (isArray) {
            if (direction == 1)
                return new GuiArrayPin<T, StoragePolicyOutput, kGuiPinVoices>();
            return new GuiArrayPin<T, StoragePolicyInput, kGuiPinVoices>();
        }
        if (direction == 1)
            return new GuiPinOut<T>();
        return new GuiPinIn<T>();
    }
};

// The factory of the datatype, or null.
ClassFactory* GuiPinFactory(int32_t datatype);
