/*
 * Converts a text to the type of the caller's target, picked by overload so that template code can
 * use one name for all value types.
 */
#include "gui_bindings/text_to_value.h"

#include "types/conversions.h"

void TextToValue(const CString& text, CString& value) { value = text; }

void TextToValue(const CString& text, std::u16string& value) { value = text.Str(); }

void TextToValue(const CString& text, int& value) { value = StringToInt(text.Str(), 10); }

void TextToValue(const CString& text, short& value) {
    // The cast reads the kept bits as signed: 40000 becomes 40000 - 65536 = -25536.
    value = static_cast<short>(static_cast<uint16_t>(StringToInt(text.Str(), 10) & 0xFFFF));
}

void TextToValue(const CString& text, bool& value) { value = StringToInt(text.Str(), 10) != 0; }

void TextToValue(const CString& text, float& value) { value = static_cast<float>(StringToDouble(text.Str())); }

void TextToValue(const CString& text, double& value) { value = StringToDouble(text.Str()); }

void TextToValue(const CString&, MpBlob&) {}
