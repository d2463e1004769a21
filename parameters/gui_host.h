// The interfaces through which generic panels, bindings and dialogs reach
// patch parameters: IGuiHost (implemented by the patch manager and by a
// hosted plug-in's module), IGuiHostParameter (one parameter), its iterator,
// and IPluginGui (a watcher told of every field change). Every operation
// answers 0 and delivers its result through an out-parameter.
//
// [gui]
#pragma once

#include <cstdint>

class IGuiHostParameter {
public:
    virtual int32_t Reserved() = 0;
    virtual int32_t IsAutomatable(bool& automatable) = 0;
    virtual int32_t IsPolyphonic(bool& polyphonic) = 0;
    virtual int32_t AlwaysReportsToHost(bool& always) = 0;
    virtual int32_t IsPrivate(bool& isPrivate) = 0;
    virtual int32_t GetHandle(int32_t& handle) = 0;
    // -1 for a field the parameter does not have.
    virtual int32_t GetFieldDatatype(int32_t field, int32_t& datatype) = 0;
    // Writes the field at the current program.
    virtual int32_t WriteField(int32_t field, int32_t voice, const void* data, int32_t size) = 0;
    virtual int32_t GetFieldSize(int32_t field, int32_t voice, int32_t& size) = 0;
    // A new malloc'd block (or null); the caller frees it.
    virtual int32_t GetFieldData(int32_t field, int32_t voice, void*& data) = 0;

protected:
    ~IGuiHostParameter() = default;
};

class IGuiHostParameterIterator {
public:
    virtual int32_t First() = 0;
    virtual int32_t Next() = 0;
    virtual int32_t IsDone(bool& done) = 0;
    // Null at the end.
    virtual int32_t CurrentItem(IGuiHostParameter*& parameter) = 0;
    // Deletes the iterator.
    virtual int32_t Release() = 0;

protected:
    ~IGuiHostParameterIterator() = default;
};

// A watcher: told of every field change of every parameter of a patch manager.
class IPluginGui {
public:
    virtual ~IPluginGui() = default;
    virtual void OnParameterFieldChanged(int32_t handle, int32_t field, int32_t voice, const void* data,
                                         int32_t size) = 0;
};

class IGuiHost {
public:
    virtual int32_t AddWatcher(IPluginGui* watcher) = 0;
    virtual int32_t RemoveWatcher(IPluginGui* watcher) = 0;
    virtual int32_t GetParameter(int32_t handle, IGuiHostParameter*& parameter) = 0;
    // A new iterator over the parameters of the module (or container) with that
    // handle, at any depth; the caller releases it.
    virtual int32_t CreateParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator*& iterator) = 0;

protected:
    ~IGuiHost() = default;
};
