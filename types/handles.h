#pragma once
// Handles: the integer that names an object in messages between the GUI and DSP
// sides, and the document's registry that keeps handles unique.
//
// A handle is -1 at construction (not registered), 0..0x7FFFFFFF while
// registered, -2 after it was unregistered. Handles are plain integers: they may
// be copied into queue messages and read on the audio thread.

#include <cstdint>
#include <map>
#include <utility>

#include "platform/classlib/cexception.h"
#include "platform/win/crt_random.h"

class my_input_stream;

// Raised when an object needs a fresh handle and every one is taken; the
// project loader reports it as a project it cannot load.
class HandleSpaceFull : public CException {
public:
    HandleSpaceFull();
};

class UniqueSnowflake {
public:
    virtual ~UniqueSnowflake() = default;

    std::int32_t GetHandle() const { return handle_; }
    void SetHandle(std::int32_t handle) { handle_ = handle; }

private:
    std::int32_t handle_ = -1;
};

// An object that receives DSP-to-GUI messages addressed to its handle.
class ui_msg_target : public UniqueSnowflake {
public:
    // [gui] A message for this object; the base ignores it.
    virtual void OnDspMsg(std::int32_t messageId, my_input_stream& stream);
};

// [gui] The document's map from handle to object; it does not own the
// objects. Fresh handles come from a generator of the registry's own that
// starts at the same state in every registry, so a project loaded into any
// instance, process or thread, at any time, gives the same handles to the
// objects it does not name (parameters made at load, objects moved on a
// clash): the handles that program records find parameters by.
class HandleRegistry {
public:
    // Files the object under its handle. A handle registered for another object
    // is replaced by a fresh one; the same object again changes nothing. -1 is
    // not treated specially.
    void Register(UniqueSnowflake* object);
    // Gives the object a fresh handle and files it; HandleSpaceFull when
    // there is none (the object keeps its handle and is not filed).
    void AssignNewHandle(UniqueSnowflake* object);
    // A pseudo-random handle (the run-time library's generator, drawn from
    // the registry's own state and masked with 0x7FFFFFFF) that no object
    // holds yet; kNoFreeHandle once every value the generator gives (0 to
    // 32767) is taken.
    std::int32_t NewHandle();
    static constexpr std::int32_t kNoFreeHandle = -1;
    // Negative handles are left alone; else the entry goes and the handle is -2.
    void Unregister(UniqueSnowflake* object);
    // Removes the entry of a handle whose object is already gone.
    void EraseHandle(std::int32_t handle);
    // The object of a handle, or null.
    UniqueSnowflake* Find(std::int32_t handle) const;
    // The object of a registered handle.
    UniqueSnowflake* Get(std::int32_t handle) const;
    // True when the object's handle is registered for a different object.
    bool IsTakenByOther(const UniqueSnowflake* object) const;
    // Exchanges the whole registry, map and generator, with another one.
    void Swap(HandleRegistry& other) {
        objects_.swap(other.objects_);
        std::swap(draws_, other.draws_);
    }

    std::size_t Size() const { return objects_.size(); }

private:
    std::map<std::int32_t, UniqueSnowflake*> objects_;
    CrtRandomState draws_;
};
