// Conversions between UTF-16 (the system's texts), UTF-8 (text handed to
// Linux) and Windows-1252 (8-bit text in stored formats).
// [any] No state.
#pragma once

#include <string>
#include <string_view>

// Invalid or truncated UTF-8 sequences become U+FFFD, one per bad byte.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Every byte maps to one UTF-16 unit. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of
// the same value, as Windows converts them, so they survive a round trip.
std::u16string Cp1252ToUtf16(std::string_view text);
// Characters without a Windows-1252 byte become `replacement`; a surrogate
// pair counts as one character.
std::string Utf16ToCp1252(std::u16string_view text, char replacement = '?');
// The Windows-1252 byte of one UTF-16 unit; false when there is none.
bool Cp1252FromUnit(char16_t unit, unsigned char& byte);
// True when every unit has a Windows-1252 byte.
bool IsCp1252Representable(std::u16string_view text);
