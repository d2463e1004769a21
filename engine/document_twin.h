// DocumentTwin: what the engine reads of a DSP module's document module. The
// document module (CUG) implements it, so the engine needs no document
// header. It is read while the graph is built, never in a process function:
// what the audio thread needs of it (the refresh mark, the archive object) is
// taken then.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/classlib/cstring.h"

class CObject;
class Module_Info;
class UPlug;

// One document plug as the DSP module's plugs follow it, in the document
// module's plug order.
struct DocumentPlugFacts {
    bool guiOnly = false;        // a GUI pin that no patch parameter drives: no DSP plug
    bool generic = false;        // a container IO or auto-duplicate plug: made from direction and datatype
    bool spareDuplicate = false; // a spare duplicate: no DSP plug
    int32_t pinId = -1;
    int32_t direction = 0; // 0 input, 1 output
    int32_t datatype = 0;  // PinDatatype
    bool usesStoredValue = false;
    bool hostConnect = false; // a host control drives the plug (hostConnectName)
    CString hostConnectName;
    CString valueText; // the stored value, when used and not host-connected
};

class DocumentTwin {
public:
    // [gui] The module type; null for a module made without one.
    virtual Module_Info* GetModuleType() const = 0;
    // [gui] The handle the DSP module registers under.
    virtual int32_t GetModuleHandle() const = 0;
    // [gui] The title the DSP module names itself by in messages.
    virtual CString GetModuleTitle() = 0;
    // [gui] Every plug of the module, in order.
    virtual std::vector<DocumentPlugFacts> GetPlugFacts() = 0;
    // [gui] The host control of that name in the module's scope drives the
    // DSP plug (nothing without a patch manager).
    virtual void ConnectHostControl(const CString& name, UPlug* plug) = 0;
    // [gui] The list that the module's n-th list plug (DT_ENUM) of that
    // direction (0 input, 1 output) offers, as wiring makes it: an output
    // takes the list of the plug it is wired to. Empty when there is no such
    // plug or it has no list.
    virtual CString GetPlugEnumList(int32_t direction, int n) = 0;
    // [gui] The refresh mark itself, which the DSP module keeps while the
    // graph is built: the audio thread sets it when a DSP module asks for a
    // panel refresh, the GUI side clears it when the refresh is handled.
    virtual std::atomic<bool>& RefreshMark() = 0;
    // [gui] The module as an archive object, for a DSP module that asks its
    // document twin for an interface of its own by dynamic_cast.
    virtual CObject* GetArchiveObject() = 0;

protected:
    ~DocumentTwin() = default;
};
