/*
 * Turns the text of an enum list into items and answers queries on it. The constructor only
 * decides between range and list form; First and Next then build one item at a time in a single
 * current entry, whose index is -1 at the end and also before First. The Enum queries build their
 * own iterator and walk from the first item.
 */
#include "types/enum_list.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "types/conversions.h"
#include "platform/win/message_box.h"
#include "platform/threads/thread_role.h"

bool IsRangeEnumList(std::u16string_view list) { return list.substr(0, 5) == u"range"; }

it_enum_list::it_enum_list(std::u16string_view list) : list_(list) {
    range_ = IsRangeEnumList(list_);
    if (range_) {
        const std::u16string_view rest = std::u16string_view(list_).substr(5);
        low_ = StringToInt(rest, 10);
        // "range 2,7" leaves " 2,7": the conversion above stops at the comma with 2, the one below
        // reads 7. Without a comma the range holds lo alone.
        const std::size_t comma = rest.find(u',');
        high_ = comma == std::u16string_view::npos ? low_ : StringToInt(rest.substr(comma + 1), 10);
    }
}

void it_enum_list::First() {
    current_.index = -1;
    if (range_) {
        // Stands on lo directly: lo - 1 does not exist when lo is the lowest int.
        if (low_ > high_)
            return;
        current_.index = 0;
        current_.value = low_;
        current_.text = IntToString(low_);
        return;
    }
    position_ = 0;
    // One below the first value, since Next adds 1 before it reads an item.
    current_.value = -1;
    Next();
}

void it_enum_list::Next() {
    if (range_) {
        // Ends on hi itself, so that a range up to the highest int ends too.
        if (current_.value >= high_) {
            current_.index = -1;
            return;
        }
        ++current_.index;
        ++current_.value;
        current_.text = IntToString(current_.value);
        return;
    }
    ++current_.index;
    ++current_.value;
    if (position_ >= static_cast<std::int32_t>(list_.size())) {
        current_.index = -1;
        return;
    }
    const std::u16string_view rest = std::u16string_view(list_).substr(static_cast<std::size_t>(position_));
    const std::size_t comma = rest.find(u',');
    const std::u16string_view piece = rest.substr(0, comma);
    // The last piece moves the position to the size, which ends the walk on the next call.
    // "a,b=5,c" passes positions 0, 2, 6 and 7 and gives the values 0, 5 and 6.
    position_ = comma == std::u16string_view::npos ? static_cast<std::int32_t>(list_.size())
                                                   : position_ + static_cast<std::int32_t>(comma) + 1;

    const std::size_t equals = piece.find(u'=');
    CString text;
    // A piece that starts with '=' keeps its whole text and the counted value; "b=" gets 0.
    if (equals != std::u16string_view::npos && equals > 0) {
        text = piece.substr(0, equals);
        current_.value = StringToInt(piece.substr(equals + 1), 10);
    } else {
        text = piece;
    }
    current_.text = text.Trim();
}

std::int32_t it_enum_list::Count() const {
    if (range_) {
        // In 64 bits: the span of "range -2147483648,2147483647" does not fit 32.
        const std::int64_t span = std::abs(std::int64_t{high_} - std::int64_t{low_}) + 1;
        // That span is 4294967296 and is reported as 2147483647.
        return static_cast<std::int32_t>(std::min<std::int64_t>(span, std::numeric_limits<std::int32_t>::max()));
    }
    if (list_.empty())
        return 0;
    // Starting at the second character needs the empty test above.
    return 1 + static_cast<std::int32_t>(std::count(list_.begin() + 1, list_.end(), u','));
}

// The walk restarts on each call, so the first of several equal values is found.
bool it_enum_list::FindValue(std::int32_t value) {
    for (First(); !IsDone(); Next())
        if (current_.value == value)
            return true;
    return false;
}

bool it_enum_list::FindIndex(std::int32_t index) {
    for (First(); !IsDone(); Next())
        if (current_.index == index)
            return true;
    return false;
}

CString EnumTextFromValue(std::u16string_view list, std::int32_t value) {
    if (IsRangeEnumList(list))
        return IntToString(value);
    it_enum_list it(list);
    return it.FindValue(value) ? it.CurrentItem()->text : CString();
}

std::int32_t EnumFirstValue(std::u16string_view list) {
    it_enum_list it(list);
    it.First();
    return it.IsDone() ? 0 : it.CurrentItem()->value;
}

std::int32_t EnumMaxValue(std::u16string_view list) {
    it_enum_list it(list);
    if (it.IsRange())
        return it.High();
    // The last in list order, not the largest: "a=9,b=2" gives 2.
    std::int32_t last = 0;
    for (it.First(); !it.IsDone(); it.Next())
        last = it.CurrentItem()->value;
    return last;
}

float EnumValueToNormalized(std::u16string_view list, std::int32_t value) {
    it_enum_list it(list);
    const std::int32_t count = it.Count();
    if (count < 2 || !it.FindValue(value))
        return 0.0f;
    // The place in the list counts, not the value: in "a=5,b=7,c=9" the value 7 gives 1 / 2 = 0.5.
    return static_cast<float>(it.CurrentItem()->index) / static_cast<float>(count - 1);
}

std::int32_t EnumValueFromNormalized(std::u16string_view list, float normalized) {
    it_enum_list it(list);
    const std::int32_t count = it.Count();
    if (count == 0)
        return 0;
    // The integer part, at most count - 1; a negative or NaN position finds no item.
    const float position = static_cast<float>(count) * normalized;
    // The bounds are tested as floats, so a position too large for an int is never cast. With 3
    // items, 0.5 gives 1.5 and index 1; 1.0 gives 3, cut to 2. Between -1 and 0 the cast gives 0.
    const std::int32_t index = position >= static_cast<float>(count - 1) ? count - 1
                               : position > -1.0f                        ? static_cast<std::int32_t>(position)
                                                                         : -1;
    return it.FindIndex(index) ? it.CurrentItem()->value : 0;
}

bool EnumListsHaveSameValues(std::u16string_view a, std::u16string_view b) {
    it_enum_list first(a);
    it_enum_list second(b);
    first.First();
    second.First();
    while (!first.IsDone() && !second.IsDone()) {
        if (first.CurrentItem()->value != second.CurrentItem()->value)
            return false;
        first.Next();
        second.Next();
    }
    // The loop also stops when one list is only the start of the other, which is a difference.
    // "a,b" matches "range 0,1".
    return first.IsDone() && second.IsDone();
}

std::int32_t ValueFromNameTable(const CString& text, const NameValue* table, int count, std::int32_t defaultValue,
                                const CString& errorText) {
    WB_GUI_THREAD();
    if (text.IsEmpty())
        return defaultValue;
    // With a repeated name the earlier entry wins.
    for (int i = 0; i < count; ++i)
        if (text == table[i].name)
            return table[i].value;
    ShowMessageBox(errorText.View(), MB_OK | MB_ICONERROR);
    return defaultValue;
}
