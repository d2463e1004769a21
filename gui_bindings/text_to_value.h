// TextToValue: a default text (of a GUI pin or a parameter description) as a
// value of each value type. Integers read in base 10 (leading white space, an
// optional sign, digits; beyond 32 bits the nearest limit), bool as an integer
// other than 0, float and double as decimal or exponent numbers; reading stops
// at the first character that does not fit and a text without a number gives
// 0. Text passes unchanged; a blob has no text form and stays as it was.
// Numbers are read with the C locale's rules, whatever the host's locale.
//
// [any] No state.
#pragma once

#include <string>

#include "types/mp_blob.h"
#include "platform/classlib/cstring.h"

void TextToValue(const CString& text, CString& value);
void TextToValue(const CString& text, std::u16string& value);
void TextToValue(const CString& text, int& value);
// As int, then the low 16 bits.
void TextToValue(const CString& text, short& value);
void TextToValue(const CString& text, bool& value);
void TextToValue(const CString& text, float& value);
void TextToValue(const CString& text, double& value);
// Leaves the blob unchanged.
void TextToValue(const CString& text, MpBlob& value);

// The value of the text for a freshly made value of T (a blob: empty).
template <typename T>
T ValueFromDefaultText(const CString& text) {
    T value{};
    TextToValue(text, value);
    return value;
}
