/*
 * Turns one comma-separated text into a table of 128 controller names and asks the processor for
 * SSE. The table is first filled with plain padded numbers, then the text is walked item by item
 * and each name is stored under its running number. The finished table is built once and shared by
 * reference for the life of the process.
 */
#include "engine/dsp_helpers.h"

#include <cpuid.h>

#include <charconv>
#include <string_view>

// An item's number comes from its place or its '=', not from the digits in its name: "98/99 -
// NRPN" follows "98" and so is 99. Adding or removing an item shifts all those after it up to the
// next '='. A comma inside a name would split it in two.
const char16_t kControllerNameText[] =
    u"<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento Time,"
    u"6 - Data Entry Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,"
    u"12 - Effect 1 Control,13 - Effect 2 Control,14,15,16 - General Purpose Slider,"
    u"17 - General Purpose Slider,18 - General Purpose Slider,19 - General Purpose Slider,"
    u"20,21,22,23,24,25,26,27,28,29,30,31,32,33 - Mod Wheel LSB=33,34 - Breath LSB,35 - LSB,"
    u"36 - Foot LSB,37 - Portamento Time LSB,38 - Data Entry Slider LSB,39 - Volume LSB,"
    u"40 - Balance LSB,41,42 - Pan LSB=42,43 - Expression LSB,44 - Effect 1 LSB,"
    u"45 - Effect 2 LSB,46,47,48 - General Purpose LSB=48,49 - General Purpose LSB,"
    u"50 - General Purpose LSB,51 - General Purpose LSB,52,53,54,55,56,57,58,59,60,61,62,63,"
    u"64 - Hold Pedal=64,65 - Portamento,66 - Sustenuto,67 - Soft pedal,68 - Legato,"
    u"69 - Hold 2 Pedal,70 - Sound Variation,71 - Sound Timbre,72 - Release Time,"
    u"73 - Attack Time,74 - Sound Brightness,75 - Sound Control,76 - Sound Control,"
    u"77 - Sound Control,78 - Sound Control,79 - Sound Control,80 - General Purpose button,"
    u"81 - General Purpose button,82 - General Purpose button,83 - General Purpose button,"
    u"84,85,86,87,88,89,90,91 - Effects Level,92 - Tremelo Level,93 - Chorus Level,"
    u"94 - Celeste level,95 - phaser level,96 - Data button Increment,"
    u"97 - data button decrement,98,98/99 - NRPN,100,100/101 - RPN,102=102,103,104,105,106,"
    u"107,108,109,110,111,112,113,114,115,116,117,118,119,120 - All sound off,"
    u"121 - All controllers off,122 - local keybord on/off,123 - All notes off,"
    u"124 - Omni Off,125 - Omni on,126 - Monophonic,127 - Polyphonic";

namespace {

constexpr int kControllerCount = 128;

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// A decimal number with an optional sign, as the C library reads one
// (leading white space skipped, reading stops at the first non-digit).
int32_t ParseDecimal(std::u16string_view s) {
    // Text without digits gives 0. The only input is the numbers after '=' in the controller text,
    // the largest being 102, so n has no overflow test.
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s.remove_prefix(1);
    }
    int32_t n = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9')
            break;
        n = n * 10 + (c - u'0');
    }
    return negative ? -n : n;
}

CString FormatNumber3(int n) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::u16string text;
    // Pads on the left to three characters: 7 gives two spaces and "7", 127 gets none. The width
    // is taken from `end` because to_chars writes no terminator.
    for (auto width = end - digits; width < 3; ++width)
        text += u' ';
    for (const char* c = digits; c != end; ++c)
        text += static_cast<char16_t>(*c);
    return CString(std::move(text));
}

std::vector<CString> MakeControllerNameList() {
    std::vector<CString> names;
    names.reserve(kControllerCount);
    for (int n = 0; n < kControllerCount; ++n)
        names.push_back(FormatNumber3(n));
    std::u16string_view text = kControllerNameText;
    int32_t number = 0;
    while (true) {
        const size_t comma = text.find(u',');
        // For the last item comma is npos, and substr then takes all the remaining text.
        std::u16string_view item = text.substr(0, comma);
        const size_t equals = item.find(u'=');
        if (equals != std::u16string_view::npos && equals > 0) {
            number = ParseDecimal(item.substr(equals + 1));
            item = item.substr(0, equals);
        }
        if (number >= 0 && number < kControllerCount)
            names[static_cast<size_t>(number)] = CString(Trim(item));
        ++number;
        if (comma == std::u16string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return names;
}

} // namespace

const std::vector<CString>& BuildControllerNameList() {
    // The first call builds the list and allocates; C++ makes this initialisation run once even if
    // threads arrive together. Later calls return the same vector, so references to it stay valid.
    static const std::vector<CString> names = MakeControllerNameList();
    return names;
}

bool HasSse() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // The call answers 0 when the processor does not offer leaf 1; the registers then hold no
    // answer, so the SSE bit must not be consulted.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (edx & bit_SSE) != 0;
}
