// What the document modules and plugs ask of the patch manager in their scope
// (the container's CPatchManager, which implements this). Without a patch
// manager (GetPatchManager answers null) these steps are skipped.
//
// [gui]
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/classlib/cstring.h"

class CArchive;
class CContainer;
class CUG;
class HandleRegistry;
class IPlug;
class UPlug;
struct ModuleParameterInfo;

class PatchManagerLink {
public:
    virtual ~PatchManagerLink() = default;
    // One patch parameter of the module from its type's parameter description.
    virtual void CreateParameter(CUG* module, const ModuleParameterInfo* info) = 0;
    // Binds a parameter-bound output plug to its parameter.
    virtual void ConnectPatchMemoryPlug(IPlug* plug) = 0;
    // The host-control parameter of that name, created on first request.
    virtual void CreateHostControlParameter(const CString& name, int32_t create) = 0;
    // While the engine is built: the host-control parameter of that name
    // (created on first request) remembers the DSP plug it drives, and wires
    // it when its DSP side is built.
    virtual void ConnectHostControlPlug(const CString& name, UPlug* /*plug*/) { CreateHostControlParameter(name, 1); }
    // Writes the list into field 7 (EnumList) of the module's parameter with
    // that id, for voice 0, and announces a change of field 0 (Value); nothing
    // when there is no such parameter.
    virtual void SetParameterEnumList(CUG* module, int32_t parameterId, const CString& list) = 0;
    // Removes the module's parameters (-1: all of them).
    virtual void RemoveModuleParameters(CUG* module, int32_t parameterId) = 0;
    virtual void SetProgram(int32_t program) = 0;
    // The DSP side switches to `program` on its own: it reports a program
    // it took from the host or by MIDI ("pat2"), or a host's choice made
    // inside a block reaches it through the host-automation ring. The
    // manager follows unless it is there already.
    virtual void FollowDspProgram(int32_t program) {
        if (GetCurrentProgram() != program)
            SetProgram(program);
    }

    // What the container asks of its own manager (defaults: a manager
    // without programs).
    virtual void SetContainer(CContainer* /*container*/) {}
    virtual int32_t GetCurrentProgram() const { return 0; }
    // -1: the current program.
    virtual CString GetProgramName(int32_t /*program*/) const { return CString(); }
    virtual void SetProgramName(const CString& /*name*/, int32_t /*program*/) {}
    // Copies the current program's values onto programs first to last.
    virtual void CopyProgram(int32_t /*first*/, int32_t /*last*/) {}
    virtual void RegisterParameterHandles(HandleRegistry& /*registry*/) {}
    // The module that owns each stored parameter and the plug bound to it
    // (null where none), for the loader's check of the links it read.
    virtual void ListParameterLinks(std::vector<std::pair<CUG*, IPlug*>>& /*links*/) const {}
    // The program record: the bank, or the current program alone.
    virtual void WritePrograms(CArchive& /*ar*/, bool /*singleProgram*/) {}
    virtual void ReadPrograms(CArchive& /*ar*/, bool /*singleProgram*/) {}
};
