// The flag words of pins and plugs. Pin flags are stored in projects, in module
// descriptions and in the pin records of module plug-ins: never change a value.
// Self-contained, so that every layer that describes or runs a pin can use it.
#pragma once

#include <cstdint>

// The flag word of a pin description (InterfaceObject, StaticPinRecord, the
// plug-in SDKs' pin records), answered through the document plug's queries.
enum PlugFlags : std::int32_t {
    IO_NON_LINEAR = 0x1, // given to every audio input that lacks it and IO_LINEAR_INPUT
    IO_IGNORE_PROGRAM_CHANGE = 0x2,
    IO_AUTO_RENAME = 0x4,
    IO_AUTO_DUPLICATE = 0x8,
    IO_FILENAME = 0x10,
    IO_KEEPS_VALUE = 0x20,  // settable and stored whatever the direction and wiring
    IO_CONTAINER_IO = 0x40, // the run-time plug is made from the document plug, not the pin list
    IO_ADDER_INPUT = 0x80,  // summing input of an adder
    IO_PRIVATE = 0x100,
    IO_LINEAR_INPUT = 0x200,
    IO_TEXT_CP1252 = 0x200, // a module plug-in's text pin: its 8-bit texts are in code page 1252
    IO_GUI_PIN = 0x400,
    IO_AUTO_ENUM_LIST = 0x800,          // GUI pins; other enum pins use the "{AUTO}" metadata
    IO_HIDE_WITH_SPARE_OPTION = 0x1000, // unwired: hidden while the container's spare-plug option is set
    IO_NO_AUTOMATION = 0x2000,
    IO_NO_MATCHING_LIST = 0x4000,   // an enum pin that connects without a matching list
    IO_PATCH_PARAMETER = 0x8000,    // bound to a parameter; with IO_GUI_PIN a GUI parameter pin
    IO_PARAMETER_BOUND = 0x10000,   // bound to a parameter, which a static table's pin describes
    IO_PRIVATE_PARAMETER = 0x20000, // the parameter made from the pin is private
    IO_MINIMISED = 0x40000,
    IO_IO_PLUG = 0x80000,             // the document plug is a CPlugIO4
    IO_DSP_LISTED_GUI_PIN = 0x100000, // a GUI pin listed by a DSP module
    IO_HOST_CONNECT = 0x200000,       // the host-connect name is the pin's name
    IO_POLYPHONIC = 0x400000,
    IO_POLYPHONIC_GATE = 0x800000,
    IO_AUTO_CONFIGURE_PARAMETER = 0x2000000,
    IO_PASSED_ON = 0x4000000, // copied onto the run-time plug as UPF_PASSED_ON
};

// Either of the bits that bind a pin to a parameter of its module.
inline constexpr std::int32_t IO_ANY_PARAMETER_BINDING = IO_PATCH_PARAMETER | IO_PARAMETER_BOUND;

// The flag word of a run-time plug (UPlug). Not stored anywhere.
enum UPlugFlags : std::int32_t {
    UPF_NOT_LINEAR = 0x2,
    UPF_POLYPHONIC = 0x4, // carries a per-voice signal
    UPF_ADDER_INPUT = 0x10,
    UPF_CHANGED = 0x20, // the value must be transmitted
    UPF_OWNS_STORAGE = 0x40,
    UPF_PARAMETER_BOUND = 0x80,
    UPF_HOST_CONNECT = 0x100,
    UPF_PASSED_ON = 0x200, // the pin's IO_PASSED_ON; nothing in the engine reads it
};
