#include "platform/win/string_table.h"

#include <algorithm>
#include <iterator>

namespace {

// One row per string id that the library's own module types name. Subsystems add
// their rows here; ids are unique.
constexpr StringTableEntry kStringTable[] = {
    {494, u"VST Input"}, {495, u"VST Output"}, {32819, u"Oscillator"}, {32820, u"Waveform"}, {32822, u"Phase Dist Osc"},
};

} // namespace

std::u16string_view LookupStringTable(std::uint32_t id) {
    const auto row = std::find_if(std::begin(kStringTable), std::end(kStringTable),
                                  [id](const StringTableEntry& entry) { return entry.id == id; });
    return row == std::end(kStringTable) ? std::u16string_view() : std::u16string_view(row->text);
}
