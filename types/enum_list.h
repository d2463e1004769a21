#pragma once
// Enum lists: the text form of the items an enum value chooses from, its
// iterator, and the queries built on it.
//
// The text is either a range, "range" followed by two base-10 numbers lo,hi
// (items lo..hi, texts their decimal values), or comma-separated items, each a
// text or a text "=" value; an item without a value takes the previous value plus
// 1, the first 0. Item texts are trimmed of white space. "{AUTO}" is not read
// here: the owning module supplies the list of such a plug.
//
// Re-entrant, no state; ValueFromNameTable shows a message box, so it runs on the
// [gui]

#include <cstdint>
#include <string_view>

#include "types/iterators.h"
#include "platform/classlib/cstring.h"

// The item an enum-list iterator stands on.
struct enum_entry {
    std::int32_t index = -1; // 0 for the first item; -1 after the end
    std::int32_t value = 0;
    CString text;
};

class it_enum_list : public GenericIterator<enum_entry> {
public:
    explicit it_enum_list(std::u16string_view list);
    explicit it_enum_list(const CString& list) : it_enum_list(list.View()) {}
    explicit it_enum_list(const char16_t* list) : it_enum_list(std::u16string_view(list ? list : u"")) {}

    void First() override;
    void Next() override;
    bool IsDone() override { return current_.index == -1; }
    enum_entry* CurrentItem() override { return &current_; }

    // Range form: |hi - lo| + 1 (even when hi < lo yields no item); list form: 0
    // for an empty text, else 1 + the commas after the first character.
    std::int32_t Count() const;
    // Walk from the first item to the one with that value or index; true when
    // found (the iterator stays there), false when the list ran out.
    bool FindValue(std::int32_t value);
    bool FindIndex(std::int32_t index);

    bool IsRange() const { return range_; }
    // The bounds of the range form.
    std::int32_t Low() const { return low_; }
    std::int32_t High() const { return high_; }

private:
    std::u16string list_;
    enum_entry current_;
    bool range_ = false;
    std::int32_t low_ = 0;
    std::int32_t high_ = 0;
    std::int32_t position_ = 0;
};

// Whether the text is a range list: its first five characters are "range".
bool IsRangeEnumList(std::u16string_view list);

// Range list: the value as "%d"; else the text of the first item with that value;
// empty when there is none.
CString EnumTextFromValue(std::u16string_view list, std::int32_t value);
// The value of the first item; 0 for an empty list.
std::int32_t EnumFirstValue(std::u16string_view list);
// A range list's upper end; else the value of the last item; 0 for an empty list.
std::int32_t EnumMaxValue(std::u16string_view list);
// Index of the item with that value / (item count - 1); 0 when the list has fewer
// than 2 items or no item has the value.
float EnumValueToNormalized(std::u16string_view list, std::int32_t value);
// The value of the item at min(floor(count x normalized), count - 1); 0 for an
// empty list or when there is no item at that index.
std::int32_t EnumValueFromNormalized(std::u16string_view list, float normalized);
// Walks both lists together: false at the first pair of different values; true
// when both end together. Item texts are not compared.
bool EnumListsHaveSameValues(std::u16string_view a, std::u16string_view b);

struct NameValue {
    const char16_t* name;
    std::int32_t value;
};

// [gui] The empty text gives the default; else the value of the first entry
// whose name equals the text exactly; when none does, the error text is shown in
// a message box with the error icon and the default is returned.
std::int32_t ValueFromNameTable(const CString& text, const NameValue* table, int count, std::int32_t defaultValue,
                                const CString& errorText);
