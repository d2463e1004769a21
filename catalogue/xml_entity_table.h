// The entity references of the XML reader and writer: each entry maps one
// character to its reference text ("&amp;" and so on). The process-wide table
// holds the five of XML; it is built on first use and only read afterwards.
//
// [any] Once built.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classlib/cstring.h"

struct XmlEntity {
    char16_t character;
    char16_t reference[7]; // zero-terminated; the longest reference has 6 characters
    std::int32_t length;
};

class XmlEntityTable {
public:
    XmlEntityTable() = default;
    explicit XmlEntityTable(std::vector<XmlEntity> entries) : entries_(std::move(entries)) {}

    const XmlEntity* FindByChar(char16_t character) const;
    // The entry whose reference text begins the text at the position (exact,
    // case-sensitive), or null.
    const XmlEntity* FindByReference(const char16_t* position) const;
    // How many characters of the text have an entry.
    int CountEncodable(const CString& text) const;
    // Every reference replaced by its character.
    CString Decode(const CString& text) const;
    // Every character with an entry replaced by its reference.
    CString Encode(const CString& text) const;

    const std::vector<XmlEntity>& Entries() const { return entries_; }

private:
    std::vector<XmlEntity> entries_;
};

// The process-wide table: ampersand, quotation mark, apostrophe, less-than and
// greater-than sign, in that order.
const XmlEntityTable& GetXmlEntityTable();

// Decode and Encode with the process-wide table.
CString DecodeText(const CString& text);
CString EncodeText(const CString& text);
