// Pin descriptions for the pin lists of the sound modules: one call a pin,
// each binding the pin to the module member that serves it.
#pragma once

#include "catalogue/interface_object.h"
#include "engine/ug_base.h"

// An audio pin; the engine writes the sub-block's sample pointer into *buffer.
inline InterfaceObject* AudioPin(float** buffer, const char16_t* name, int32_t direction, const char16_t* defaultText,
                                 const char16_t* metadata, int32_t flags, const char16_t* hint = u"") {
    return new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, CString(name), direction, DT_AUDIO,
                               CString(defaultText), CString(metadata), flags, CString(hint),
                               reinterpret_cast<USampBlock**>(buffer));
}

// An enum input bound to a 16-bit member.
inline InterfaceObject* EnumPin(int16_t* storage, const char16_t* name, const char16_t* defaultText,
                                const char16_t* metadata, int32_t flags, const char16_t* hint = u"",
                                int32_t direction = 0) {
    return new InterfaceObject(storage, PinValueType::Short, CString(name), direction, DT_ENUM, CString(defaultText),
                               CString(metadata), flags, CString(hint));
}

// A bool input bound to a byte member.
inline InterfaceObject* BoolPin(bool* storage, const char16_t* name, const char16_t* defaultText, int32_t flags,
                                const char16_t* hint = u"") {
    return new InterfaceObject(storage, PinValueType::Bool, CString(name), 0, DT_BOOL, CString(defaultText), CString(),
                               flags, CString(hint));
}

// A float input bound to a float member.
inline InterfaceObject* FloatPin(float* storage, const char16_t* name, const char16_t* defaultText, int32_t flags,
                                 const char16_t* hint = u"") {
    return new InterfaceObject(storage, PinValueType::Float, CString(name), 0, DT_FLOAT, CString(defaultText),
                               CString(), flags, CString(hint));
}

// The input plug a state change arrived on.
inline UPlug* ChangedPlug(connector* c) { return c ? c->to : nullptr; }
