// The class registry of patch parameters: a process-wide map from a small
// integer class id (the persistence id) to the factory of that class, through
// which archive readers, program-record readers and the engine build create
// GUI-side and DSP-side parameter objects by number.
//
// Filled by the built-in registration list while the library loads, before
// any other thread runs; only read afterwards (any thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

// The common base of every class the registry creates (both sides), so that
// a caller can tell by a checked cast whether the id named a class of the
// side it expects.
class PersistentParameter {
public:
    virtual ~PersistentParameter() = default;
};

class PersistanceRegister_base {
public:
    virtual ~PersistanceRegister_base() = default;
    // A new object of the factory's class; the caller owns it.
    virtual PersistentParameter* CreateObject() const = 0;
};

// The factory of class T under persistence id `id`.
template <typename T, int32_t id>
class PersistanceRegister : public PersistanceRegister_base {
public:
    static constexpr int32_t kId = id;
    PersistentParameter* CreateObject() const override { return new T(); }
};

class PersistanceRegistry {
public:
    // Takes ownership of the factory; a second registration of an id keeps
    // the first factory, deletes the new one and answers false.
    bool Register(int32_t id, PersistanceRegister_base* factory);
    template <typename T, int32_t id>
    bool Register() {
        return Register(id, new PersistanceRegister<T, id>());
    }
    // A new object, or null when the id is not registered.
    PersistentParameter* CreateObject(int32_t id) const;
    // The same, when the object is a T; else null (the object is deleted).
    template <typename T>
    std::unique_ptr<T> Create(int32_t id) const {
        std::unique_ptr<PersistentParameter> object(CreateObject(id));
        if (auto* typed = dynamic_cast<T*>(object.get())) {
            object.release();
            return std::unique_ptr<T>(typed);
        }
        return nullptr;
    }
    bool IsRegistered(int32_t id) const { return factories_.count(id) != 0; }

private:
    std::map<int32_t, std::unique_ptr<PersistanceRegister_base>> factories_;
};

// Created on the first call, destroyed at process exit.
PersistanceRegistry& GetPersistanceRegistry();

// Registers every persistable parameter class in the built-in order (1, 0,
// 6, 4, 8, 10, 20, 21, 22, 23, 24, 25, 26, 27, 28). Repeated calls change
// nothing. Called by the built-in registration list.
void RegisterPatchParameterClasses();
