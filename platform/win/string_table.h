#pragma once
// The library's string table: texts compiled into the library and looked up by
// number, as module types name themselves by string id.

#include <cstdint>
#include <string_view>

struct StringTableEntry {
    std::uint32_t id;
    const char16_t* text;
};

// The text of a string id, or the empty text when the table has no such id.
// [any]
std::u16string_view LookupStringTable(std::uint32_t id);
