/*
 * Translates between characters and their XML entity references by linear search in a small table.
 * Decode and Encode each make one pass from left to right and never look again at what they have
 * written, so decoding undoes exactly one encoding. DecodeText and EncodeText do the same with the
 * shared table.
 */
#include "catalogue/xml_entity_table.h"

#include <algorithm>
#include <cstring>

namespace {

// A text that ends early differs from the prefix at its terminating zero, so nothing behind the
// end is read.
bool BeginsWith(const char16_t* position, const char16_t* prefix) {
    for (; *prefix; ++prefix, ++position) {
        if (*position != *prefix)
            return false;
    }
    return true;
}

} // namespace

const XmlEntity* XmlEntityTable::FindByChar(char16_t character) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [character](const XmlEntity& entry) { return entry.character == character; });
    return it == entries_.end() ? nullptr : &*it;
}

const XmlEntity* XmlEntityTable::FindByReference(const char16_t* position) const {
    if (!position)
        return nullptr;
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [position](const XmlEntity& entry) { return BeginsWith(position, entry.reference); });
    return it == entries_.end() ? nullptr : &*it;
}

int XmlEntityTable::CountEncodable(const CString& text) const {
    const std::u16string_view view = text.View();
    return static_cast<int>(
        std::count_if(view.begin(), view.end(), [this](char16_t c) { return FindByChar(c) != nullptr; }));
}

CString XmlEntityTable::Decode(const CString& text) const {
    std::u16string out;
    // A reference is longer than its character, so the result never outgrows the input.
    out.reserve(static_cast<std::size_t>(text.GetLength()));
    const char16_t* position = text.GetString();
    while (*position) {
        if (const XmlEntity* entry = FindByReference(position)) {
            out += entry->character;
            // The length must equal that of the reference text, or characters would be lost or
            // read twice. "&amp;lt;" gives "&", then "lt;" is copied, and the result is "&lt;".
            // Unknown references such as "&#65;" are copied unchanged.
            position += entry->length;
        } else {
            out += *position++;
        }
    }
    return CString(std::move(out));
}

// An ampersand is encoded even where it already begins a reference: "&lt;" becomes "&amp;lt;".
CString XmlEntityTable::Encode(const CString& text) const {
    if (CountEncodable(text) == 0)
        return text;
    std::u16string out;
    for (char16_t c : text.View()) {
        if (const XmlEntity* entry = FindByChar(c))
            out += entry->reference;
        else
            out += c;
    }
    return CString(std::move(out));
}

const XmlEntityTable& GetXmlEntityTable() {
    static const XmlEntityTable table({
        {u'&', u"&amp;", 5},
        {u'"', u"&quot;", 6},
        {u'\'', u"&apos;", 6},
        {u'<', u"&lt;", 4},
        {u'>', u"&gt;", 4},
    });
    return table;
}

CString DecodeText(const CString& text) { return GetXmlEntityTable().Decode(text); }

CString EncodeText(const CString& text) { return GetXmlEntityTable().Encode(text); }
