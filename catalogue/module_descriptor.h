// ModuleDescriptor: a built-in module type declared once - its type id, the
// string ids of its name and category, its type flags and its pin table. The
// start-up list (shell/builtin_modules.cpp) registers the descriptors in its
// fixed order; a module class lists its pins from the same table, each row
// naming the member it binds, so the table, the class's Pin enum, its members
// and the catalogue cannot drift apart.
//
// Constant data, read on the thread that registers the built-in types and on
// the GUI thread when a graph is built; never written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

#include "catalogue/interface_object.h"
#include "catalogue/module_records.h"

class USampBlock;
class ug_base;

constexpr std::int32_t kPinIn = 0;
constexpr std::int32_t kPinOut = 1;

// The metadata of a MIDI channel pin.
inline constexpr char16_t kMidiChannelList[] = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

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

// What a row binds: a member of the module's class (Bind<&Class::member_>),
// or nothing (kUnbound: the module reads and writes that plug through
// GetPlug). Constant data; `bind` finds the member in a module of the class.
struct PinMember {
    constexpr PinMember() = default;
    constexpr PinMember(PinBinding (*binder)(ug_base& module)) : bind(binder) {}
    // A row that leaves out its member has its name where the member goes.
    template <std::size_t N>
    constexpr PinMember(const char16_t (&)[N]) {
        static_assert(N == 0, "a pin row names its member after its pin: Bind<&Class::member_>, or kUnbound");
    }

    PinBinding (*bind)(ug_base& module) = nullptr;
};

namespace pin_member {

template <class Class, class T>
Class ClassOf(T Class::*);

// The member of the class (or of a base of it) in the module.
template <auto Member>
PinBinding BindMember(ug_base& module) {
    using Class = decltype(ClassOf(Member));
    return &(static_cast<Class&>(module).*Member);
}

// Element I of a member array.
template <auto Array, std::size_t I>
PinBinding BindElement(ug_base& module) {
    using Class = decltype(ClassOf(Array));
    return &(static_cast<Class&>(module).*Array)[I];
}

} // namespace pin_member

// The binding of a row to a member. A table that names its class's members
// is defined after the class (`inline constexpr ModulePin Class::kPins[]`),
// where the members are declared and the class's own scope lets it name
// private ones.
template <auto Member>
inline constexpr PinMember Bind{&pin_member::BindMember<Member>};

inline constexpr PinMember kUnbound{};

// The binding of a row to element I of a member array.
template <auto Array, std::size_t I>
inline constexpr PinMember BindAt{&pin_member::BindElement<Array, I>};

namespace pin_member {

template <auto Array, std::size_t First, std::size_t... I>
constexpr std::array<PinMember, sizeof...(I)> BindRun(std::index_sequence<I...>) {
    return {BindAt<Array, First + I>...};
}

} // namespace pin_member

// The bindings of `Count` elements of a member array from element `First`
// on, in order: the rows of a run of numbered slots (NamedRows) bound to the
// module's array of them.
template <auto Array, std::size_t First, std::size_t Count>
constexpr std::array<PinMember, Count> BindElements() {
    return pin_member::BindRun<Array, First>(std::make_index_sequence<Count>());
}

// One row of a pin table. Row N declares pin N of the module's Pin enum and
// says so in `pin`, which WB_CHECK_PIN_TABLE checks at compile time, and names
// the member it binds in `member`. Pin indices are stored in projects: a row
// is never moved, and a retired pin keeps its row.
struct ModulePin {
    std::int32_t pin;
    PinMember member;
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

// What is wrong with a pin table against its class's Pin enum of `count`
// pins, the first fault found: a row that declares another pin than its
// position (a row moved, dropped or duplicated), or a row count that is not
// one row per pin.
enum class PinTableFault { kNone, kRowDeclaresOtherPin, kNotOneRowPerPin };

constexpr PinTableFault FindPinTableFault(std::span<const ModulePin> pins, std::size_t count) {
    for (std::size_t i = 0; i < pins.size(); ++i)
        if (pins[i].pin != static_cast<std::int32_t>(i))
            return PinTableFault::kRowDeclaresOtherPin;
    if (pins.size() != count)
        return PinTableFault::kNotOneRowPerPin;
    return PinTableFault::kNone;
}

// The compile-time checks of a class's pin table, each failing with the
// table's name: row N declares pin N, and there is one row per pin of the
// Pin enum (`count`, the enum's kPinCount), so a dropped or an extra row
// stops the build.
#define WB_CHECK_PIN_TABLE(table, count)                                                                            \
    static_assert(FindPinTableFault(table, static_cast<std::size_t>(count)) != PinTableFault::kRowDeclaresOtherPin, \
                  #table ": row N does not declare pin N");                                                         \
    static_assert(FindPinTableFault(table, static_cast<std::size_t>(count)) != PinTableFault::kNotOneRowPerPin,     \
                  #table ": not one row per pin of the Pin enum (" #count ")")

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

// The rows of a base class's table followed by the rows a derived class adds:
// the table of a module whose class extends its base's pins.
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

// The same rows, each bound to its member (BindElements).
template <std::size_t Count, std::size_t Names>
constexpr std::array<ModulePin, Count> NamedRows(const ModulePin& like, const char16_t* const (&names)[Names],
                                                 const std::array<PinMember, Count>& members) {
    std::array<ModulePin, Count> rows = NamedRows<Count>(like, names);
    for (std::size_t i = 0; i < Count; ++i)
        rows[i].member = members[i];
    return rows;
}

// Appends the descriptions of a module instance's pins: one per row of the
// table, each bound to the row's member of `module` (an object of the class
// whose table it is).
void ListTablePins(PlugDescriptionList& list, std::span<const ModulePin> pins, ug_base& module);
