/*
 * Reads XML text into a tree of XmlNode objects and writes such a tree back as XML or plain text.
 * XmlDocument::Load makes the root and lets it parse itself; Parse then makes one child after
 * another, each reading from the position where the last one stopped. Positions are pointers into
 * the caller's zero-terminated text, and null means an error or a text that ran out. Instructions,
 * comments and character data met on the way are appended directly to the document or the parent.
 * A node owns its children and attributes and deletes them in Close.
 */
#include "catalogue/xml_node.h"

#include <algorithm>

namespace {

// The limits of tags, names and attribute values are found with this escape character. The one in
// the options decides what TakePiece drops and is passed to the search for the end of
// instructions, comments and character data.
constexpr char16_t kBackslash = u'\\';

bool IsWhiteSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

const char16_t* SkipWhiteSpace(const char16_t* p) {
    while (*p && IsWhiteSpace(*p))
        ++p;
    return p;
}

const char16_t* EndOf(const char16_t* p) {
    while (*p)
        ++p;
    return p;
}

// The first unescaped stop character, or the end of the text. An escape
// character makes itself and the character after it no stop.
const char16_t* FindChar(const char16_t* p, char16_t stop, char16_t escape) {
    while (*p) {
        // Steps over the pair, so in a\"b" the search for a quotation mark ends at the last one.
        // An escape character at the very end must not carry the search past the zero.
        if (escape && *p == escape) {
            ++p;
            if (!*p)
                return p;
            ++p;
            continue;
        }
        if (*p == stop)
            return p;
        ++p;
    }
    return p;
}

// The first character of the set that is not an escape character of its own
// (one that follows no escape character), or the end of the text.
const char16_t* FindOneOf(const char16_t* p, std::u16string_view set, char16_t escape) {
    bool afterEscape = false;
    for (; *p; ++p) {
        // Unlike in FindChar, the character after an escape character can end the search: in a\>b
        // it ends at the >.
        const bool isEscape = escape && *p == escape && !afterEscape;
        if (!isEscape && set.find(*p) != std::u16string_view::npos)
            return p;
        afterEscape = isEscape;
    }
    return p;
}

// The test for the end of the text comes first, so a text shorter than the pattern is never read
// past its zero.
bool BeginsNoCase(const char16_t* p, std::u16string_view text) {
    for (char16_t c : text) {
        if (!*p || FoldToLower(*p) != FoldToLower(c))
            return false;
        ++p;
    }
    return true;
}

bool Begins(const char16_t* p, std::u16string_view text) {
    for (char16_t c : text) {
        if (*p != c)
            return false;
        ++p;
    }
    return true;
}

// The first place where the terminator begins (ignoring case) that is not an
// escape character of its own, or the end of the text.
const char16_t* FindTerminator(const char16_t* p, std::u16string_view terminator, char16_t escape) {
    bool afterEscape = false;
    for (; *p; ++p) {
        const bool isEscape = escape && *p == escape && !afterEscape;
        if (!isEscape && BeginsNoCase(p, terminator))
            return p;
        afterEscape = isEscape;
    }
    return p;
}

// True for an empty value and for one of white space only. Parse uses it to decide whether an
// element may still take a piece of text.
bool IsEmptyValue(const CString& value) { return std::all_of(value.View().begin(), value.View().end(), IsWhiteSpace); }

// Takes [start, end) into the field: trimmed when the options say so, the
// field unchanged when nothing is left, every escape character that follows
// no other one dropped, and entities decoded when asked.
void TakePiece(CString& field, const char16_t* start, const char16_t* end, const XmlParseOptions& options,
               bool decode) {
    // Trimming works on the raw text, before escape characters are dropped and entities decoded,
    // so white space written as an entity would survive it.
    if (options.trimValues) {
        while (start < end && IsWhiteSpace(*start))
            ++start;
        while (end > start && IsWhiteSpace(end[-1]))
            --end;
    }
    if (start >= end)
        return;
    std::u16string piece;
    piece.reserve(static_cast<std::size_t>(end - start));
    char16_t previous = 0;
    for (const char16_t* p = start; p < end; ++p) {
        // With the backslash as escape, a\"b becomes a"b, and two backslashes in a row become one.
        const bool dropped = options.escape && *p == options.escape && previous != options.escape;
        if (!dropped)
            piece += *p;
        previous = *p;
    }
    field = CString(std::move(piece));
    if (decode && options.decodeEntities && options.entities)
        field = options.entities->Decode(field);
}

CString Tabs(std::int32_t depth) { return depth > 0 ? CString(u'\t', depth) : CString(); }

} // namespace

// One shared object that callers can change: settings made here, and errors recorded here, are
// seen by everyone who uses it later.
XmlParseOptions& GetDefaultXmlParseOptions() {
    static XmlParseOptions options;
    return options;
}

const XmlWriteOptions& GetDefaultXmlWriteOptions() {
    static const XmlWriteOptions options;
    return options;
}

CString XmlAttribute::GetXML(const XmlWriteOptions& options) const {
    // Going through unsigned char keeps a quote character above 0x7F from being widened as a
    // negative number.
    const char16_t quote = static_cast<unsigned char>(options.quote);
    CString out = name;
    out += u'=';
    out += quote;
    out += options.encodeEntities && options.entities ? options.entities->Encode(value) : value;
    out += quote;
    // Separates this attribute from the next; after the last one it stays in front of the closing
    // bracket, as in <a k="v" >.
    out += u' ';
    return out;
}

XmlNode::~XmlNode() { Close(); }

// Deletes the whole branch below the node, since each child's destructor calls Close again.
// Pointers to these nodes and attributes are invalid afterwards. Name, value, type and links of
// the node itself stay.
void XmlNode::Close() {
    for (XmlNode* child : children_)
        delete child;
    children_.clear();
    for (XmlAttribute* attribute : attributes_)
        delete attribute;
    attributes_.clear();
}

// Only the first error is recorded, and one left from an earlier load with the same options also
// stays. The position points into the parsed text, so it is useful only while that text lives. The
// constant result lets callers set their failure flag in the same statement.
bool XmlNode::ReportError(XmlParseOptions& options, const char16_t* position, std::int32_t code, const CString& text) {
    if (!options.errorOccurred) {
        options.errorOccurred = true;
        options.errorPosition = position;
        options.errorCode = code;
        options.errorText = text;
    }
    return true;
}

// Reads attributes up to one of the stop characters and returns its position without consuming it,
// so that the caller can tell "/" from ">". Null means that the text ended or an error occurred;
// only the error sets the flag.
const char16_t* XmlNode::LoadAttributes(const char16_t* p, XmlParseOptions& options, XmlNode& node,
                                        const char16_t* stopChars, bool& failed) {
    const std::u16string_view stops(stopChars);
    for (;;) {
        p = SkipWhiteSpace(p);
        if (!*p)
            return nullptr;
        if (stops.find(*p) != std::u16string_view::npos)
            return p;
        const char16_t* nameEnd = FindOneOf(p, u" =", kBackslash);
        if (!*nameEnd) {
            CString text;
            text.Format(u"<%s> attribute has error ", node.name);
            failed = ReportError(options, p, XML_ERROR_ATTRIBUTE_SYNTAX, text);
            return nullptr;
        }
        auto* attribute = new XmlAttribute;
        TakePiece(attribute->name, p, nameEnd, options, false);
        // Appended before its value is read, so the node already owns the attribute on each way
        // out.
        node.AppendAttribute(attribute);
        const char16_t* q = SkipWhiteSpace(nameEnd);
        if (*q != u'=') {
            p = nameEnd; // no value: reading goes on after the name
            continue;
        }
        // White space is allowed on both sides of the equals sign: k = "v" reads like k="v".
        q = SkipWhiteSpace(q + 1);
        const char16_t* valueEnd;
        if (*q == u'"' || *q == u'\'') {
            const char16_t* start = q + 1;
            valueEnd = FindChar(start, *q, kBackslash);
            TakePiece(attribute->value, start, valueEnd, options, true);
            // Without a closing quote the value runs to the end of the text. Stepping on from
            // there would pass the terminating zero; staying lets the next round return null.
            p = *valueEnd ? valueEnd + 1 : valueEnd;
        } else {
            valueEnd = FindOneOf(q, u" >", kBackslash);
            TakePiece(attribute->value, q, valueEnd, options, true);
            p = valueEnd;
        }
    }
}

// An instruction is kept only when the node belongs to a document; otherwise it is just skipped.
// The result is the position after "?>", or the end of the text when that is missing.
const char16_t* XmlNode::LoadInstruction(const char16_t* p, XmlParseOptions& options) {
    const char16_t* end = FindTerminator(p, u"?>", options.escape);
    if (document) {
        auto* instruction = new XmlNode;
        instruction->type = XML_PROCESSING_INSTRUCTION;
        instruction->document = document;
        // The name starts at the instruction's sixth character.
        const char16_t* nameStart = std::min(p + std::min<std::ptrdiff_t>(5, end - p), end);
        // The search knows nothing of the instruction's end and may run beyond it, so the result
        // is cut back to it.
        const char16_t* nameEnd = std::min(FindOneOf(nameStart, u" ?>", kBackslash), end);
        TakePiece(instruction->name, nameStart, nameEnd, options, false);
        document->AppendChild(instruction);
        bool failed = false; // an instruction's attributes end the instruction only
        LoadAttributes(nameEnd, options, *instruction, u"?>", failed);
    }
    return *end ? end + 2 : end;
}

// A comment or character-data section; the node made joins the parent's
// children, or the document's when there is no parent.
const char16_t* XmlNode::LoadEnclosed(const char16_t* p, XmlParseOptions& options, bool& endsLoad) {
    const bool comment = Begins(p, u"<!--");
    const std::u16string_view opener = comment ? u"<!--" : u"<![CDATA[";
    const std::u16string_view closer = comment ? u"-->" : u"]]>";
    const char16_t* start = p + opener.size();
    const char16_t* end = FindTerminator(start, closer, options.escape);
    // With neither parent nor document the section is read over and no node is made.
    XmlNode* target = parent ? parent : document;
    if (target) {
        auto* node = new XmlNode;
        node->type = comment ? XML_COMMENT : XML_CDATA;
        node->name = comment ? u"#COMMENT" : u"#CDATA";
        TakePiece(node->value, start, end, options, false);
        target->AppendChild(node);
        // AppendChild has just set the target's document; this puts the reading node's own in its
        // place.
        node->document = document;
    }
    // Inside an element the parent has to take over again, because the next thing may be its
    // closing tag, which only the parent's loop can match. At root level reading goes on, as the
    // root element is still to come.
    endsLoad = parent && parent != document;
    return *end ? end + closer.size() : end;
}

// Consumes instructions, comments and character data up to the first thing that is none of them,
// and moves the caller's position along. False means that a section inside an element was read and
// this node must stop without becoming an element.
bool XmlNode::LoadMarkup(const char16_t*& p, XmlParseOptions& options) {
    for (;;) {
        p = SkipWhiteSpace(p);
        if (BeginsNoCase(p, u"<?")) {
            p = LoadInstruction(p, options);
        } else if (Begins(p, u"<!--") || Begins(p, u"<![CDATA[")) {
            bool endsLoad = false;
            p = LoadEnclosed(p, options, endsLoad);
            if (endsLoad)
                return false;
        } else {
            return true;
        }
    }
}

const char16_t* XmlNode::Load(const char16_t* position, XmlParseOptions& options) {
    bool failed = false;
    return Parse(position, options, failed);
}

// Reads one element with everything inside it and returns the position after it. Null comes with
// the flag set for an error and without it when the text ran out. A node whose name is still empty
// afterwards is no element: it met a closing tag, a comment or character data, or found nothing
// more. The caller relies on this to discard it.
const char16_t* XmlNode::Parse(const char16_t* p, XmlParseOptions& options, bool& failed) {
    Close();
    p = FindChar(p, u'<', kBackslash);
    if (!*p)
        return nullptr;
    if (p[1] == u'/')
        return p; // a closing tag, for the caller
    if (!LoadMarkup(p, options))
        return p;
    // Plain text may follow the markup just read. It is skipped up to the next tag, which can
    // again be a closing tag for the caller.
    if (*p != u'<') {
        p = FindChar(p, u'<', kBackslash);
        if (!*p)
            return p;
        if (p[1] == u'/')
            return p;
    }

    const char16_t* nameEnd = FindOneOf(p + 1, u" />\t\r\n", kBackslash);
    TakePiece(name, p + 1, nameEnd, options, false);
    p = LoadAttributes(nameEnd, options, *this, u">/", failed);
    if (!p)
        return nullptr;
    if (*p == u'/') {
        // An element such as <a/> is complete here and takes neither value nor children.
        if (p[1] == u'>')
            return p + 2;
        failed = ReportError(options, p, XML_ERROR_TAG_NOT_CLOSED, u"Element must be closed.");
        return nullptr;
    }
    ++p; // after ">"
    // The test is for blank, not for zero length: untrimmed white space before the first child
    // counts as no value, so a later piece of text can replace it.
    if (IsEmptyValue(value)) {
        const char16_t* end = FindChar(p, u'<', kBackslash);
        TakePiece(value, p, end, options, true);
        p = end;
    }

    // Each round lets a new child try the text. For <a><!--x--><b/></a> the first child appends
    // the comment to a, stays nameless and is deleted; the second becomes b. The closing tag is
    // then matched below.
    while (*p) {
        auto* child = new XmlNode;
        child->parent = this;
        child->document = document;
        child->type = type;
        bool childFailed = false;
        const char16_t* next = child->Parse(p, options, childFailed);
        if (child->name.IsEmpty())
            delete child;
        else
            AppendChild(child);
        // A failed child with a name has already been appended, so it is deleted along with this
        // element and not lost.
        if (!next) {
            failed = childFailed;
            // Without an error the text simply ran out: the element keeps what it has.
            return childFailed ? nullptr : EndOf(p);
        }
        p = next;
        if (Begins(p, u"</")) {
            // White space before the name is allowed, so </ a> closes a.
            const char16_t* closeStart = SkipWhiteSpace(p + 2);
            const char16_t* closeEnd = FindOneOf(closeStart, u" >", kBackslash);
            if (!*closeEnd) {
                CString text;
                text.Format(u"it must be closed with </%s>", name);
                failed = ReportError(options, closeStart, XML_ERROR_NOT_CLOSED, text);
                return nullptr;
            }
            const CString closingName(closeStart, static_cast<int>(closeEnd - closeStart));
            if (closingName == name)
                return closeEnd + 1;
            // With forceParse a closing tag of another name is skipped and this element stays
            // open. Otherwise the load ends here with an error.
            if (!options.forceParse) {
                CString text;
                text.Format(u"'<%s> ... </%s>' is not wel-formed.", name, closingName);
                failed = ReportError(options, closeStart, XML_ERROR_NOT_MATCHED, text);
                return nullptr;
            }
            p = closeEnd + 1;
        } else if (*p && *p != u'<' && IsEmptyValue(value)) {
            // An element keeps its first piece of text that is not blank. In <a>x<b/>y</a> the
            // value is x; y does not come here, and the next child passes over it in its search
            // for a tag.
            const char16_t* end = FindChar(p, u'<', kBackslash);
            TakePiece(value, p, end, options, true);
            p = end;
        }
    }
    return p;
}

// Writes the node and everything below it. With newLine each node starts on a line of its own,
// indented by the depth, so the result begins with a line break.
CString XmlNode::GetXML(const XmlWriteOptions& options) const {
    CString out;
    if (options.newLine) {
        out += u"\r\n";
        out += Tabs(options.depth);
    }
    switch (type) {
    case XML_DOCUMENT:
        for (const XmlNode* child : children_)
            out += child->GetXML(options);
        break;
    case XML_PROCESSING_INSTRUCTION:
        out += u"<?";
        out += name;
        if (!attributes_.empty())
            out += u' ';
        for (const XmlAttribute* attribute : attributes_)
            out += attribute->GetXML(options);
        out += u"?>";
        break;
    // Comments and character data are written as they are, without entities, just as LoadEnclosed
    // reads them without decoding.
    case XML_COMMENT: out += u"<!--" + value + u"-->"; break;
    case XML_CDATA: out += u"<![CDATA[" + value + u"]]>"; break;
    default: {
        out += u'<';
        out += name;
        if (!attributes_.empty())
            out += u' ';
        for (const XmlAttribute* attribute : attributes_)
            out += attribute->GetXML(options);
        if (children_.empty() && value.IsEmpty()) {
            out += u"/>";
            break;
        }
        out += u'>';
        // An element with only text stays on one line, so that no line breaks get into its value.
        // With children at depth 0, the children and the value are indented by one tab and the
        // closing tag by none.
        const bool lines = options.newLine && !children_.empty();
        XmlWriteOptions inner = options;
        if (lines)
            ++inner.depth;
        // Children come before the value wherever the text stood when it was read: <a>x<b/></a> is
        // written as <a><b/>x</a>.
        for (const XmlNode* child : children_)
            out += child->GetXML(inner);
        if (!value.IsEmpty()) {
            if (lines)
                out += u"\r\n" + Tabs(inner.depth);
            out += options.encodeEntities && options.entities ? options.entities->Encode(value) : value;
        }
        if (lines)
            out += u"\r\n" + Tabs(inner.depth - 1);
        out += u"</" + name + u'>';
        break;
    }
    }
    return out;
}

// Collects text without tags, the children's before the node's own as in GetXML. Instructions and
// comments add nothing, and character data is never encoded.
CString XmlNode::GetText(const XmlWriteOptions& options) const {
    CString out;
    switch (type) {
    case XML_DOCUMENT:
        for (const XmlNode* child : children_)
            out += child->GetText(options);
        break;
    case XML_PROCESSING_INSTRUCTION:
    case XML_COMMENT: break;
    case XML_CDATA: out = value; break;
    default:
        if (children_.empty() && value.IsEmpty())
            break;
        for (const XmlNode* child : children_)
            out += child->GetText(GetDefaultXmlWriteOptions());
        out += options.encodeEntities && options.entities ? options.entities->Encode(value) : value;
        break;
    }
    return out;
}

std::vector<XmlNode*> XmlNode::GetChildrenNamed(const CString& childName) const {
    std::vector<XmlNode*> named;
    std::copy_if(children_.begin(), children_.end(), std::back_inserter(named),
                 [&](const XmlNode* child) { return child->name == childName; });
    return named;
}

XmlNode* XmlNode::GetChildAt(int index) const {
    return index >= 0 && index < GetChildCount() ? children_[static_cast<std::size_t>(index)] : nullptr;
}

XmlNode* XmlNode::GetChild(const CString& childName) const {
    const auto it = std::find_if(children_.begin(), children_.end(),
                                 [&](const XmlNode* child) { return child->name == childName; });
    return it == children_.end() ? nullptr : *it;
}

// Null means that there is no such child, while an empty value gives a pointer to an empty text.
// The pointer leads into the child and is valid only as long as the child lives. GetChildText
// gives an empty text in both cases.
const CString* XmlNode::GetChildValue(const CString& childName) const {
    const XmlNode* child = GetChild(childName);
    return child ? &child->value : nullptr;
}

CString XmlNode::GetChildText(const CString& childName, const XmlWriteOptions& options) const {
    const XmlNode* child = GetChild(childName);
    return child ? child->GetText(options) : CString();
}

XmlAttribute* XmlNode::GetChildAttribute(const CString& childName, const CString& attributeName) const {
    const XmlNode* child = GetChild(childName);
    return child ? child->GetAttribute(attributeName) : nullptr;
}

const CString* XmlNode::GetChildAttributeValue(const CString& childName, const CString& attributeName) const {
    const XmlAttribute* attribute = GetChildAttribute(childName, attributeName);
    return attribute ? &attribute->value : nullptr;
}

// Searches depth first and does not test the node itself. In <r><a><x/></a><x/></r> a search for x
// from r finds the one inside a, before the direct child.
XmlNode* XmlNode::Find(const CString& nodeName) const {
    for (XmlNode* child : children_) {
        if (child->name == nodeName)
            return child;
        if (XmlNode* found = child->Find(nodeName))
            return found;
    }
    return nullptr;
}

// Passes over the instructions and comments that may stand before the root element in a document.
XmlNode* XmlNode::GetFirstElement() const {
    const auto it = std::find_if(children_.begin(), children_.end(),
                                 [](const XmlNode* child) { return child->type == XML_ELEMENT; });
    return it == children_.end() ? nullptr : *it;
}

XmlAttribute* XmlNode::GetAttribute(const CString& attributeName) const {
    const auto it = std::find_if(attributes_.begin(), attributes_.end(),
                                 [&](const XmlAttribute* attribute) { return attribute->name == attributeName; });
    return it == attributes_.end() ? nullptr : *it;
}

const CString* XmlNode::GetAttributeValue(const CString& attributeName) const {
    const XmlAttribute* attribute = GetAttribute(attributeName);
    return attribute ? &attribute->value : nullptr;
}

std::vector<XmlAttribute*> XmlNode::GetAttributes(const CString& attributeName) const {
    std::vector<XmlAttribute*> named;
    std::copy_if(attributes_.begin(), attributes_.end(), std::back_inserter(named),
                 [&](const XmlAttribute* attribute) { return attribute->name == attributeName; });
    return named;
}

XmlAttribute* XmlNode::GetAttributeAt(int index) const {
    return index >= 0 && index < GetAttributeCount() ? attributes_[static_cast<std::size_t>(index)] : nullptr;
}

// The new node belongs to the caller until it is appended to another one.
XmlNode* XmlNode::CreateNode(const CString& nodeName, const CString& nodeValue) {
    auto* node = new XmlNode;
    node->name = nodeName;
    node->value = nodeValue;
    return node;
}

XmlAttribute* XmlNode::CreateAttribute(const CString& attributeName, const CString& attributeValue) {
    return new XmlAttribute(attributeName, attributeValue);
}

// Takes ownership: Close will delete the node. It must therefore come from new and must not be in
// another node's list at the same time.
XmlNode* XmlNode::AppendChild(XmlNode* node) {
    node->parent = this;
    node->document = document;
    children_.push_back(node);
    return node;
}

XmlNode* XmlNode::AppendChild(const CString& nodeName, const CString& nodeValue) {
    return AppendChild(CreateNode(nodeName, nodeValue));
}

XmlAttribute* XmlNode::AppendAttribute(XmlAttribute* attribute) {
    attribute->owner = this;
    attributes_.push_back(attribute);
    return attribute;
}

XmlAttribute* XmlNode::AppendAttribute(const CString& attributeName, const CString& attributeValue) {
    return AppendAttribute(CreateAttribute(attributeName, attributeValue));
}

// Hands ownership back to the caller, who must delete the node or append it elsewhere. A pointer
// that is not a direct child gives null and changes nothing.
XmlNode* XmlNode::DetachChild(XmlNode* node) {
    const auto it = std::find(children_.begin(), children_.end(), node);
    if (it == children_.end())
        return nullptr;
    children_.erase(it);
    return node;
}

XmlAttribute* XmlNode::DetachAttribute(XmlAttribute* attribute) {
    const auto it = std::find(attributes_.begin(), attributes_.end(), attribute);
    if (it == attributes_.end())
        return nullptr;
    attributes_.erase(it);
    return attribute;
}

// Detaching first ensures that only a direct child is deleted and that Close does not find it
// again.
bool XmlNode::RemoveChild(XmlNode* node) {
    if (!DetachChild(node))
        return false;
    delete node;
    return true;
}

bool XmlNode::RemoveAttribute(XmlAttribute* attribute) {
    if (!DetachAttribute(attribute))
        return false;
    delete attribute;
    return true;
}

// Copies everything except the children. The parent link is copied too, but that parent's list of
// children does not learn of this node.
void XmlNode::CopyNode(const XmlNode& other) {
    if (&other == this)
        return;
    // Deletes this node's old branch before the source is read, so the source must not lie inside
    // it.
    Close();
    document = other.document;
    parent = other.parent;
    name = other.name;
    value = other.value;
    type = other.type;
    // New attributes are made instead of sharing the pointers, since each node deletes its own.
    for (const XmlAttribute* attribute : other.attributes_)
        AppendAttribute(attribute->name, attribute->value);
}

void XmlNode::CopyBranch(const XmlNode& other) {
    if (&other == this)
        return;
    CopyNode(other);
    for (const XmlNode* child : other.children_) {
        auto* copy = new XmlNode;
        copy->CopyBranch(*child);
        // Has to follow the copying, which set the link to the source's parent.
        copy->parent = this;
        children_.push_back(copy);
    }
}

XmlNode* XmlNode::AppendChildBranch(const XmlNode& other) {
    auto* copy = new XmlNode;
    copy->CopyBranch(other);
    // The copy is complete before it is attached, so a node can even be given a copy of itself as
    // child.
    return AppendChild(copy);
}

XmlDocument::XmlDocument() {
    type = XML_DOCUMENT;
    // A document is its own document: AppendChild passes this link on, and instructions and
    // comments need it to find their place.
    document = this;
}

// Children already present stay, so a second call adds to them. Null without a recorded error
// means that the text ran out before a root element was complete, as with an empty text.
const char16_t* XmlDocument::Load(const char16_t* text, XmlParseOptions* options) {
    XmlParseOptions& used = options ? *options : parseOptions;
    auto* root = new XmlNode;
    root->parent = this;
    root->document = this;
    const char16_t* p = root->Load(text, used);
    if (!p) {
        delete root;
        return nullptr;
    }
    // The root joins only after its parsing, so what stood before it in the text also comes before
    // it among the children.
    AppendChild(root);
    // Instructions, comments and sections after the root join the document.
    LoadMarkup(p, used);
    return p;
}
