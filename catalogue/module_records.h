#pragma once
// The constant records with which module types describe themselves to the
// catalogue, and the factory and callback types they carry. Built-in types list
// them in tables; the catalogue copies every text it keeps and keeps only the
// factories.

#include <cstdint>

#include "engine/plug_flags.h"

class CUG;
class CVisualOb;
class Module_Info;
class ug_base;

// Makes the document object of one module of the type (a CUG or subclass);
// the caller owns it.
using DocumentFactory = CUG* (*)(Module_Info* type);
// Makes a new DSP instance of the type's class; the caller owns it. Must work at
// load time, before any engine, sample rate or block size exists.
using DspFactory = ug_base* (*)();
// Makes the GUI object that carries the type's GUI pins; the caller owns it.
using GuiFactory = CVisualOb* (*)(Module_Info* type);

// One pin of a static pin table. A null text pointer reads as the empty text.
struct StaticPinRecord {
    const char16_t* name;
    std::int32_t direction; // 0 input, 1 output
    std::int32_t datatype;  // PinDatatype
    const char16_t* defaultText;
    const char16_t* metadata;
    std::int32_t flags; // PlugFlags
    // "{FT_SHORT_NAME}" binds the pin to parameter field 1, "{FT_ENUM_LIST}" to
    // field 7; any other note has no effect.
    const char16_t* notes;
};

// Filled by the info callback of a GUI-side registration; zeroed by the registry
// before the call.
struct GuiModuleInfoRecord {
    const char* typeId;   // 8-bit (Windows-1252)
    const char16_t* name; // "category/name"; the category part may be missing
    std::int32_t flags;   // ORed into the type's flags
    std::int32_t unused;
};

using GuiModuleInfoCallback = GuiModuleInfoRecord* (*)(GuiModuleInfoRecord* record);
// Fills the record and answers true while the index names a pin.
using GuiPinCallback = bool (*)(std::int32_t index, StaticPinRecord* record);

// A type described by a static pin table, with both factories.
struct StaticModuleRecord {
    std::int32_t zero; // always 0
    const char* typeId;
    std::int32_t nameStringId; // applied with the category id only when not negative
    std::int32_t categoryStringId;
    DocumentFactory documentFactory;
    DspFactory dspFactory; // null for GUI-side types
    std::int32_t flags;
    const StaticPinRecord* pins;
    std::int32_t pinCount;
};

// A DSP-side type described by a static pin table; its document object comes
// from another registration of the same id, or the generic factory.
struct StaticModuleRecordNoGui {
    const char* typeId;
    std::int32_t nameStringId;
    std::int32_t categoryStringId;
    DspFactory dspFactory;
    std::int32_t flags;
    const StaticPinRecord* pins;
    std::int32_t pinCount;
};

// Type flag word of a Module_Info (ModuleTypeFlags). The three MTF_CARRIED
// bits are kept in the word and reported by CDocOb::GetTypeFlags, as the types
// that carry them always have, but nothing tests them.
enum ModuleTypeFlags : std::int32_t {
    MTF_CARRIED_BIT0 = 0x1,
    MTF_CARRIED_BIT1 = 0x2,
    MTF_IO_MODULE = 0x4,
    MTF_CARRIED_BIT3 = 0x8,
    MTF_POLYPHONY_SOURCE = 0x20,
    MTF_OWN_CONTAINER = 0x40,
    MTF_PANEL_VIEW = 0x80,
    MTF_STRUCTURE_VIEW = 0x100,
    MTF_DSP_PIN_LIST = 0x1000,
    MTF_NO_TITLE = 0x2000,
    MTF_NO_TITLE_SEPARATE_GUI = 0x4000,
};
