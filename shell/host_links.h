// The narrow interfaces through which the plug-in shell reaches the patch
// parameters and programs of its root container. The parameters subsystem's
// classes implement them (PatchParameter_base, the container's patch manager,
// the DSP-side parameter and patch manager); the shell holds nothing else of
// theirs, so either side can change behind them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classlib/cstring.h"

// One patch parameter as the host sees it (GUI side).
class HostParameterLink {
public:
    virtual ~HostParameterLink() = default;
    // [gui]
    virtual CString GetName() = 0;
    // [gui] The display text of the current value.
    virtual CString ValueText() = 0;
    // [gui]
    virtual float GetNormalised() = 0;
    // [gui] Stores the value for the current program, sends it to the
    // DSP twin and tells the watchers (which report back through
    // WbVst::AutomateParameter).
    virtual void SetNormalised(float value) = 0;
    virtual bool IsSavedInPrograms() = 0;
    virtual bool IsPrivate() = 0;
    virtual bool IsReadOnly() { return false; }
    // True while the parameter reads stored program values.
    virtual bool IsReadingStoredValues() = 0;
    // The handle its DSP twin is registered under with the engine master.
    virtual int32_t GetHandle() = 0;
    // The host index of the parameter's record; -1 when it has none.
    virtual void SetVstIndex(int32_t index) = 0;
    virtual int32_t GetVstIndex() = 0;
};

// The parameters of the root container's patch manager as the host lists
// them. (Programs, names and chunks are the container's own operations.)
// [gui]
class HostProgramLink {
public:
    virtual ~HostProgramLink() = default;
    // Appends every parameter that is not private, in the manager's order.
    virtual void BuildVstParameterList(std::vector<HostParameterLink*>& list) = 0;
    // Empties every parameter's list of connected DSP plugs (after a failed
    // engine build).
    virtual void ClearParameterConnections() {}
};

// [audio] The DSP twin of a patch parameter, registered with the engine
// master under the parameter's handle.
class DspNormalisedTarget {
public:
    virtual ~DspNormalisedTarget() = default;
    virtual void SetNormalisedFromHost(float value) = 0;
};

// The DSP side of the root container's programs (its DSP patch manager).
// [audio] Applies the program and sends "pat2" to the GUI side.
class DspHostProgramTarget {
public:
    virtual ~DspHostProgramTarget() = default;
    virtual void SetProgramFromHost(int32_t program) = 0;
};
