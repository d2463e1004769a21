// ModuleDescriptor: a built-in module type declared once - its type id, the
// string ids of its name and category, its type flags and its pin table. The
// registration list (catalogue/builtin_modules.cpp) registers the descriptors
// in its fixed order; a module class lists its pins from the same table, so
// the table, the class's Pin enum and the catalogue cannot drift apart.
//
// Constant data, read on the thread that registers the built-in types and on
// the GUI thread when a graph is built; never written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "catalogue/interface_object.h"
#include "catalogue/module_records.h"

class USampBlock;

constexpr std::int32_t kPinIn = 0;
constexpr std::int32_t kPinOut = 1;

// The metadata of a MIDI channel pin.
inline constexpr char16_t kMidiChannelList[] = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

// One row of a pin table. Row N declares pin N of the module's Pin enum and
// says so in `pin`, which PinRowsInOrder checks at compile time. Pin indices
// are stored in projects: a row is never moved, and a retired pin keeps its
// row.
struct ModulePin {
    std::int32_t pin;
    const char16_t* name;
    std::int32_t direction; // kPinIn or kPinOut
    std::int32_t datatype;  // PinDatatype
    const char16_t* defaultText = u"";
    const char16_t* metadata = u"";
    std::int32_t flags = 0; // PlugFlags
    const char16_t* hint = u"";
    // The enum list only suggests values (InterfaceObject::HasOpenEnumList).
    bool openEnumList = false;
};

// True when row N of the table declares pin N.
constexpr bool PinRowsInOrder(std::span<const ModulePin> pins) {
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (pins[i].pin != static_cast<std::int32_t>(i))
            return false;
    return true;
}

struct ModuleDescriptor {
    const char* typeId; // 8-bit (Windows-1252), the id projects name the type by
    std::int32_t nameStringId;
    std::int32_t categoryStringId;
    std::int32_t flags; // ModuleTypeFlags; the catalogue adds MTF_DSP_PIN_LIST
    // Empty where the pins depend on the instance (a hosted plug-in's, a
    // container's IO): the class then lists them itself.
    std::span<const ModulePin> pins = {};
    // The pins of a type registered from a static table instead (the GUI-side
    // types and the DSP halves of the merged types).
    std::span<const StaticPinRecord> staticPins = {};
};

// The member a pin of a module instance serves: the sample-block pointer of an
// audio pin, the value of any other pin, or none.
class PinBinding {
public:
    PinBinding() = default;
    PinBinding(std::nullptr_t) {}
    PinBinding(float** audio) : buffer_(reinterpret_cast<USampBlock**>(audio)) {}
    PinBinding(USampBlock** audio) : buffer_(audio) {}
    template <class T>
    PinBinding(T* value) : storage_(value) {}

    void* Storage() const { return storage_; }
    USampBlock** Buffer() const { return buffer_; }

private:
    void* storage_ = nullptr;
    USampBlock** buffer_ = nullptr;
};

// The rows of a base class's table followed by the rows a derived class adds:
// the table of a module whose class extends its base's pins, and the
// bindings that go with it.
template <class T, std::size_t N, std::size_t M>
constexpr std::array<T, N + M> JoinRows(std::span<const T, N> first, std::span<const T, M> second) {
    std::array<T, N + M> rows{};
    for (std::size_t i = 0; i < N; ++i)
        rows[i] = first[i];
    for (std::size_t i = 0; i < M; ++i)
        rows[N + i] = second[i];
    return rows;
}

template <class First, class Second>
constexpr auto JoinRows(const First& first, const Second& second) {
    return JoinRows(std::span(first), std::span(second));
}

// A copy of a table with the default text of one pin replaced: the table of a
// type whose pins differ from another type's only in that default.
template <std::size_t N>
constexpr std::array<ModulePin, N> WithDefault(const ModulePin (&rows)[N], std::int32_t pin,
                                               const char16_t* defaultText) {
    std::array<ModulePin, N> copy{};
    for (std::size_t i = 0; i < N; ++i)
        copy[i] = rows[i];
    copy[static_cast<std::size_t>(pin)].defaultText = defaultText;
    return copy;
}

// `Count` rows alike but for their names: the first declares pin `like.pin`,
// each next one the next pin, named from `names` in order (numbered slots
// such as "B0".."B9"; `names` may hold more than `Count`).
template <std::size_t Count, std::size_t Names>
constexpr std::array<ModulePin, Count> NamedRows(const ModulePin& like, const char16_t* const (&names)[Names]) {
    static_assert(Count <= Names);
    std::array<ModulePin, Count> rows{};
    for (std::size_t i = 0; i < Count; ++i) {
        rows[i] = like;
        rows[i].pin = like.pin + static_cast<std::int32_t>(i);
        rows[i].name = names[i];
    }
    return rows;
}

// One binding per element of a member array, in order: the rows of a run of
// numbered slots bound to the module's array of them.
template <class T, std::size_t N>
std::array<PinBinding, N> BindEach(std::array<T, N>& members) {
    std::array<PinBinding, N> bindings;
    for (std::size_t i = 0; i < N; ++i)
        bindings[i] = &members[i];
    return bindings;
}

// Appends the descriptions of a module instance's pins: one per row of the
// table, bound to the member given for it (one binding a row, in row order).
void ListTablePins(PlugDescriptionList& list, std::span<const ModulePin> pins, std::span<const PinBinding> bindings);

// The same for a module that binds none of its pins (it reads and writes its
// plugs through GetPlug).
void ListTablePins(PlugDescriptionList& list, std::span<const ModulePin> pins);

template <std::size_t N>
void ListTablePins(PlugDescriptionList& list, const ModulePin (&pins)[N], const PinBinding (&bindings)[N]) {
    ListTablePins(list, std::span<const ModulePin>(pins), std::span<const PinBinding>(bindings));
}

template <std::size_t N>
void ListTablePins(PlugDescriptionList& list, const std::array<ModulePin, N>& pins,
                   const std::array<PinBinding, N>& bindings) {
    ListTablePins(list, std::span<const ModulePin>(pins), std::span<const PinBinding>(bindings));
}
