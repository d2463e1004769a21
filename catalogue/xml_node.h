// A small XML reader and writer over wide text held in memory: a text parses
// into a tree of nodes (elements with attributes, processing instructions,
// comments, character-data sections) under a document node; the tree answers
// lookups, can be edited and copied, and writes itself back as text. It serves
// the module descriptions of the newer module SDK.
//
// A tree belongs to the thread that builds it; the default option records and
// the entity table are only read after they are made.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/xml_entity_table.h"
#include "platform/classlib/cstring.h"

class XmlNode;

struct XmlParseOptions {
    bool trimValues = false; // element and attribute values keep surrounding white space
    bool decodeEntities = true;
    const XmlEntityTable* entities = &GetXmlEntityTable();
    char16_t escape = u'\\'; // 0 switches escaping off
    bool forceParse = false; // a closing tag that does not match is an error
    std::int32_t unused = 0;
    // Only the first error is recorded.
    bool errorOccurred = false;
    const char16_t* errorPosition = nullptr;
    std::int32_t errorCode = 0; // XmlError
    CString errorText;
};

enum XmlError : std::int32_t {
    XML_ERROR_TAG_NOT_CLOSED = 1,   // "Element must be closed."
    XML_ERROR_NOT_CLOSED = 2,       // "it must be closed with </%s>"
    XML_ERROR_NOT_MATCHED = 3,      // "'<%s> ... </%s>' is not wel-formed."
    XML_ERROR_ATTRIBUTE_SYNTAX = 4, // "<%s> attribute has error "
};

struct XmlWriteOptions {
    bool newLine = true;
    bool encodeEntities = true;
    char quote = '"';
    const XmlEntityTable* entities = &GetXmlEntityTable();
    std::int32_t depth = 0;
};

// The process-wide default option records.
XmlParseOptions& GetDefaultXmlParseOptions();
const XmlWriteOptions& GetDefaultXmlWriteOptions();

class XmlAttribute {
public:
    XmlAttribute() = default;
    XmlAttribute(const CString& name, const CString& value) : name(name), value(value) {}

    // name="value" followed by a blank.
    CString GetXML(const XmlWriteOptions& options) const;

    CString name;
    CString value;
    XmlNode* owner = nullptr;
};

enum XmlNodeType : std::int32_t {
    XML_ELEMENT = 0,
    XML_PROCESSING_INSTRUCTION = 1,
    XML_COMMENT = 2,
    XML_CDATA = 3,
    XML_DOCUMENT = 4,
};

class XmlNode {
public:
    XmlNode() = default;
    virtual ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // Parses one node from the zero-terminated text at the position. Answers
    // the position after the node, or null on an error or at the end of the text.
    const char16_t* Load(const char16_t* position, XmlParseOptions& options);

    CString GetXML(const XmlWriteOptions& options = GetDefaultXmlWriteOptions()) const;
    CString GetText(const XmlWriteOptions& options = GetDefaultXmlWriteOptions()) const;

    // Lookups; names compare exactly.
    std::vector<XmlNode*> GetChildren() const { return children_; }
    std::vector<XmlNode*> GetChildrenNamed(const CString& name) const;
    XmlNode* GetChildAt(int index) const;
    int GetChildCount() const { return static_cast<int>(children_.size()); }
    XmlNode* GetChild(const CString& name) const;
    const CString* GetChildValue(const CString& name) const;
    CString GetChildText(const CString& name, const XmlWriteOptions& options = GetDefaultXmlWriteOptions()) const;
    XmlAttribute* GetChildAttribute(const CString& childName, const CString& attributeName) const;
    const CString* GetChildAttributeValue(const CString& childName, const CString& attributeName) const;
    // The first descendant with the name, depth first.
    XmlNode* Find(const CString& name) const;
    XmlNode* GetFirstElement() const;

    XmlAttribute* GetAttribute(const CString& name) const;
    const CString* GetAttributeValue(const CString& name) const;
    std::vector<XmlAttribute*> GetAttributes(const CString& name) const;
    XmlAttribute* GetAttributeAt(int index) const;
    int GetAttributeCount() const { return static_cast<int>(attributes_.size()); }

    // Editing. Free-standing objects belong to the caller until appended.
    static XmlNode* CreateNode(const CString& name, const CString& value);
    static XmlAttribute* CreateAttribute(const CString& name, const CString& value);
    XmlNode* AppendChild(XmlNode* node);
    XmlNode* AppendChild(const CString& name, const CString& value);
    XmlAttribute* AppendAttribute(XmlAttribute* attribute);
    XmlAttribute* AppendAttribute(const CString& name, const CString& value);
    bool RemoveChild(XmlNode* node);
    bool RemoveAttribute(XmlAttribute* attribute);
    XmlNode* DetachChild(XmlNode* node);
    XmlAttribute* DetachAttribute(XmlAttribute* attribute);
    // Deletes every child and attribute.
    void Close();

    // Copies the other node's document, parent, name, value, type and
    // attributes (not its children).
    void CopyNode(const XmlNode& other);
    // CopyNode, then a copy of each child's branch.
    void CopyBranch(const XmlNode& other);
    XmlNode* AppendChildBranch(const XmlNode& other);

    CString name;
    CString value;
    XmlNode* parent = nullptr;
    std::int32_t type = XML_ELEMENT;
    XmlNode* document = nullptr;

protected:
    // Processing instructions, comments and character-data sections at the
    // position, one after the other. Answers false when a comment or section
    // ends the load (a node inside an element).
    bool LoadMarkup(const char16_t*& position, XmlParseOptions& options);

private:
    // Load, telling an error (failed) from the end of the text.
    const char16_t* Parse(const char16_t* position, XmlParseOptions& options, bool& failed);
    const char16_t* LoadAttributes(const char16_t* position, XmlParseOptions& options, XmlNode& node,
                                   const char16_t* stopChars, bool& failed);
    const char16_t* LoadInstruction(const char16_t* position, XmlParseOptions& options);
    const char16_t* LoadEnclosed(const char16_t* position, XmlParseOptions& options, bool& endsLoad);
    // Records the error unless one is recorded already; answers true.
    static bool ReportError(XmlParseOptions& options, const char16_t* position, std::int32_t code, const CString& text);

    std::vector<XmlNode*> children_;
    std::vector<XmlAttribute*> attributes_;
};

class XmlDocument : public XmlNode {
public:
    XmlDocument();

    // Parses the text with the given options, or the document's own. Answers
    // the position after the last node read, or null.
    const char16_t* Load(const char16_t* text, XmlParseOptions* options = nullptr);

    XmlParseOptions parseOptions;
};
