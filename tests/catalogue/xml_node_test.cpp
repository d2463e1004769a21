/*
 * Checks the XML tree in three directions: text read into nodes, nodes written back as text, and
 * trees searched and edited in place. Most reader tests go through Parsed, which loads a literal
 * and keeps the document, the options and the returned end position together. The options carry
 * input and result at once: they steer the reading and afterwards hold the error flag, code, text
 * and position. The last tests fix the entity table and the default options, then load each prefix
 * of a sample to prove that reading stops at the terminator.
 */
#include "catalogue/xml_node.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Parses the text as a document with fresh default options.
struct Parsed {
    // The force flag must be set before Load, which gets its settings from the options. Errors
    // come back in the same object, so each Parsed has its own.
    explicit Parsed(const char16_t* text, bool force = false) {
        options.forceParse = force;
        end = document.Load(text, &options);
    }
    XmlDocument document;
    XmlParseOptions options;
    // Where reading stopped. It is null after an error, but also when the text holds no markup, so
    // only errorOccurred tells the two apart.
    const char16_t* end = nullptr;
};

// Keeps the expected text on one line; by default the writer starts elements on a new line and
// indents them with tabs.
XmlWriteOptions NoNewLines() {
    XmlWriteOptions options;
    options.newLine = false;
    return options;
}

} // namespace

TEST(XmlReader, ElementWithQuotedAttributesAndText) {
    Parsed parsed(u"<a x='1' y='2'>t</a>");
    ASSERT_NE(parsed.end, nullptr);
    EXPECT_FALSE(parsed.options.errorOccurred);
    ASSERT_EQ(parsed.document.GetChildCount(), 1);
    const XmlNode* a = parsed.document.GetFirstElement();
    EXPECT_EQ(a->name, CString(u"a"));
    EXPECT_EQ(a->value, CString(u"t"));
    ASSERT_EQ(a->GetAttributeCount(), 2);
    EXPECT_EQ(*a->GetAttributeValue(u"x"), CString(u"1"));
    EXPECT_EQ(*a->GetAttributeValue(u"y"), CString(u"2"));
    // The document is itself a node and is the parent of the top-level elements.
    EXPECT_EQ(a->parent, &parsed.document);
    EXPECT_EQ(a->document, &parsed.document);
    // Written values get double quotes whichever quotes were read, and each attribute is followed
    // by a space, which leaves one before the closing bracket.
    EXPECT_EQ(a->GetXML(), CString(u"\r\n<a x=\"1\" y=\"2\" >t</a>"));
}

TEST(XmlReader, EmptyElementTag) {
    Parsed parsed(u"<a/>");
    ASSERT_NE(parsed.end, nullptr);
    const XmlNode* a = parsed.document.GetFirstElement();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_TRUE(a->value.IsEmpty());
    EXPECT_EQ(a->GetXML(NoNewLines()), CString(u"<a/>"));

    // The slash and the bracket must stand together. With a space between them loading fails, and
    // the half-read element does not stay in the document.
    Parsed broken(u"<a/ >");
    EXPECT_EQ(broken.end, nullptr);
    EXPECT_TRUE(broken.options.errorOccurred);
    EXPECT_EQ(broken.options.errorCode, XML_ERROR_TAG_NOT_CLOSED);
    EXPECT_EQ(broken.options.errorText, CString(u"Element must be closed."));
    EXPECT_EQ(broken.document.GetChildCount(), 0);
}

TEST(XmlReader, MismatchedClosingTag) {
    Parsed strict(u"<a><b></c></a>");
    EXPECT_EQ(strict.end, nullptr);
    EXPECT_EQ(strict.options.errorCode, XML_ERROR_NOT_MATCHED);
    EXPECT_EQ(strict.options.errorText, CString(u"'<b> ... </c>' is not wel-formed."));

    // The same text with forceParse on: the wrong closing tag neither stops the reading nor sets
    // the error flag, and the outer element is kept.
    Parsed forced(u"<a><b></c></a>", true);
    ASSERT_NE(forced.end, nullptr);
    EXPECT_FALSE(forced.options.errorOccurred);
    const XmlNode* a = forced.document.GetFirstElement();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, CString(u"a"));
}

TEST(XmlReader, OtherErrors) {
    struct Case {
        const char16_t* text;
        std::int32_t code;
        const char16_t* message;
    };
    // In the first case a name without a value stands right before the closing bracket, which is
    // an error, though a name followed by another attribute is accepted (AttributeWithoutValue).
    // In the second the text ends inside a closing tag that was already begun.
    const Case cases[] = {
        {u"<a x>", XML_ERROR_ATTRIBUTE_SYNTAX, u"<a> attribute has error "},
        {u"<a><b>t</b", XML_ERROR_NOT_CLOSED, u"it must be closed with </b>"},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text);
        EXPECT_EQ(parsed.end, nullptr);
        EXPECT_EQ(parsed.options.errorCode, c.code);
        EXPECT_EQ(parsed.options.errorText, CString(c.message));
        EXPECT_NE(parsed.options.errorPosition, nullptr);
    }
}

// Both loads share one options object. The second fails as well, but code and text still describe
// the first failure, so options that hold an error must not be reused to learn about another text.
TEST(XmlReader, OnlyTheFirstErrorIsRecorded) {
    XmlParseOptions options;
    XmlDocument first;
    EXPECT_EQ(first.Load(u"<a/ >", &options), nullptr);
    XmlDocument second;
    EXPECT_EQ(second.Load(u"<a><b></c></a>", &options), nullptr);
    EXPECT_EQ(options.errorCode, XML_ERROR_TAG_NOT_CLOSED);
    EXPECT_EQ(options.errorText, CString(u"Element must be closed."));
}

// Text that ends before any closing tag is begun is no error: open elements are kept as they are.
// In the nested case the unclosed c still counts, which makes two children.
TEST(XmlReader, UnclosedElementKeepsWhatWasRead) {
    Parsed parsed(u"<a>t");
    ASSERT_NE(parsed.end, nullptr);
    EXPECT_FALSE(parsed.options.errorOccurred);
    EXPECT_EQ(parsed.document.GetFirstElement()->value, CString(u"t"));

    Parsed nested(u"<a><b>u</b><c>");
    ASSERT_NE(nested.end, nullptr);
    const XmlNode* a = nested.document.GetFirstElement();
    ASSERT_EQ(a->GetChildCount(), 2);
    EXPECT_EQ(a->GetChildValue(u"b")->Str(), u"u");
}

TEST(XmlReader, EntitiesAndEscapes) {
    struct Case {
        const char16_t* text;
        const char16_t* value;
    };
    // After C++ unescaping, the second text has one backslash before the bracket: the backslash
    // goes and the bracket stays as text. The last has two backslashes and yields one. An unknown
    // reference is left as written, and outer spaces survive because trimming is off by default.
    const Case cases[] = {
        {u"<a>&lt;&amp;</a>", u"<&"},
        {u"<a>x\\<y</a>", u"x<y"},
        {u"<a>  spaced  </a>", u"  spaced  "},
        {u"<a>&quot;&apos;&gt;&unknown;</a>", u"\"'>&unknown;"},
        {u"<a>\\\\</a>", u"\\"},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text);
        ASSERT_NE(parsed.end, nullptr) << CString(c.text).ToUtf8();
        EXPECT_EQ(parsed.document.GetFirstElement()->value, CString(c.value)) << CString(c.text).ToUtf8();
    }
    EXPECT_EQ(EncodeText(u"<&"), CString(u"&lt;&amp;"));
    EXPECT_EQ(DecodeText(u"&lt;&amp;"), CString(u"<&"));

    // An unquoted value ends at the bracket. Writing the element back adds the quotes and encodes
    // the decoded brackets again.
    Parsed attribute(u"<a x=\"&lt;1&gt;\" y=2>t</a>");
    const XmlNode* a = attribute.document.GetFirstElement();
    EXPECT_EQ(*a->GetAttributeValue(u"x"), CString(u"<1>"));
    EXPECT_EQ(*a->GetAttributeValue(u"y"), CString(u"2"));
    EXPECT_EQ(a->GetXML(NoNewLines()), CString(u"<a x=\"&lt;1&gt;\" y=\"2\" >t</a>"));
}

// Trimming applies to element text and attribute values alike. With decoding off the reference
// stays as typed, so the value is five characters, not two.
TEST(XmlReader, TrimmingAndUndecodedValues) {
    XmlParseOptions options;
    options.trimValues = true;
    options.decodeEntities = false;
    XmlDocument document;
    ASSERT_NE(document.Load(u"<a x=' 1 '>  &lt;t  </a>", &options), nullptr);
    const XmlNode* a = document.GetFirstElement();
    EXPECT_EQ(a->value, CString(u"&lt;t"));
    EXPECT_EQ(*a->GetAttributeValue(u"x"), CString(u"1"));
}

TEST(XmlReader, AttributeWithoutValue) {
    Parsed parsed(u"<a flag x='1'/>");
    ASSERT_NE(parsed.end, nullptr);
    const XmlNode* a = parsed.document.GetFirstElement();
    ASSERT_EQ(a->GetAttributeCount(), 2);
    EXPECT_TRUE(a->GetAttributeAt(0)->value.IsEmpty());
    EXPECT_EQ(a->GetAttributeAt(0)->name, CString(u"flag"));
    EXPECT_EQ(*a->GetAttributeValue(u"x"), CString(u"1"));
    // One past the last attribute gives null and not an error.
    EXPECT_EQ(a->GetAttributeAt(2), nullptr);
}

// Comments and CDATA sections are children like elements, so they count and take an index. CDATA
// content is kept raw, with "<x>" as plain text. GetText includes the section but leaves out the
// comment's "note".
TEST(XmlReader, CommentsAndSections) {
    Parsed parsed(u"<a><!--note--><b/><![CDATA[raw <x>]]></a>");
    ASSERT_NE(parsed.end, nullptr);
    const XmlNode* a = parsed.document.GetFirstElement();
    ASSERT_EQ(a->GetChildCount(), 3);
    const XmlNode* comment = a->GetChildAt(0);
    EXPECT_EQ(comment->name, CString(u"#COMMENT"));
    EXPECT_EQ(comment->type, XML_COMMENT);
    EXPECT_EQ(comment->value, CString(u"note"));
    EXPECT_EQ(comment->parent, a);
    EXPECT_EQ(comment->document, &parsed.document);
    EXPECT_EQ(a->GetChildAt(1)->name, CString(u"b"));
    EXPECT_EQ(a->GetChildAt(2)->type, XML_CDATA);
    EXPECT_EQ(a->GetChildAt(2)->value, CString(u"raw <x>"));
    EXPECT_EQ(a->GetText(), CString(u"raw <x>"));
}

TEST(XmlReader, UnterminatedCommentReadsToTheEnd) {
    Parsed parsed(u"<a><!--runs on");
    const XmlNode* a = parsed.document.GetFirstElement();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetChildCount(), 1);
    EXPECT_EQ(a->GetChildAt(0)->value, CString(u"runs on"));
    ASSERT_NE(parsed.end, nullptr);
    // The end must be the terminator itself: an unclosed comment takes all the remaining text and
    // goes no further.
    EXPECT_EQ(*parsed.end, u'\0');
}

TEST(XmlReader, InstructionsAndCommentsOfTheDocument) {
    Parsed parsed(u"<!--head--><?proc a='1'?><root/><!--tail-->");
    ASSERT_NE(parsed.end, nullptr);
    ASSERT_EQ(parsed.document.GetChildCount(), 4);
    EXPECT_EQ(parsed.document.GetChildAt(0)->value, CString(u"head"));
    const XmlNode* instruction = parsed.document.GetChildAt(1);
    EXPECT_EQ(instruction->type, XML_PROCESSING_INSTRUCTION);
    EXPECT_EQ(*instruction->GetAttributeValue(u"a"), CString(u"1"));
    EXPECT_EQ(parsed.document.GetChildAt(2)->name, CString(u"root"));
    EXPECT_EQ(parsed.document.GetChildAt(3)->value, CString(u"tail"));
    // The element sits at index 2 of the four children; the search skips the comment and the
    // instruction before it.
    EXPECT_EQ(parsed.document.GetFirstElement()->name, CString(u"root"));
}

TEST(XmlReader, NothingToRead) {
    // In the last text the bracket is escaped, so it opens no tag and the text counts as having no
    // markup.
    for (const char16_t* text : {u"", u"no markup", u"text \\<a>"}) {
        Parsed parsed(text);
        EXPECT_EQ(parsed.end, nullptr);
        EXPECT_EQ(parsed.document.GetChildCount(), 0);
        EXPECT_FALSE(parsed.options.errorOccurred);
    }
}

TEST(XmlWriter, NestedElementsWithNewLines) {
    XmlDocument document;
    XmlNode* root = document.AppendChild(u"module", u"");
    root->AppendAttribute(u"id", u"Osc & Co");
    root->AppendChild(u"pin", u"1");
    XmlNode* inner = root->AppendChild(u"group", u"v");
    inner->AppendChild(u"leaf", u"");
    // Children are written before the element's own value, so the leaf comes ahead of "v". Only an
    // element with children puts its closing tag on a new line; the pin, which has just text,
    // stays on one.
    EXPECT_EQ(root->GetXML(), CString(u"\r\n<module id=\"Osc &amp; Co\" >"
                                      u"\r\n\t<pin>1</pin>"
                                      u"\r\n\t<group>\r\n\t\t<leaf/>\r\n\t\tv\r\n\t</group>"
                                      u"\r\n</module>"));
    EXPECT_EQ(root->GetXML(NoNewLines()),
              CString(u"<module id=\"Osc &amp; Co\" ><pin>1</pin><group><leaf/>v</group></module>"));
    XmlWriteOptions single = NoNewLines();
    single.quote = '\'';
    single.encodeEntities = false;
    // An attribute can be written alone; the space that follows it belongs to its text.
    EXPECT_EQ(root->GetAttributeAt(0)->GetXML(single), CString(u"id='Osc & Co' "));
    // Collected through all levels: "1" from the pin, nothing from the leaf, then the group's "v".
    EXPECT_EQ(root->GetText(), CString(u"1v"));
}

TEST(XmlTree, LookupsAndEditing) {
    Parsed parsed(u"<m><pin n='a'>1</pin><pin n='b'>2</pin><group><pin n='c'/><deep/></group></m>");
    XmlNode* m = parsed.document.GetFirstElement();
    ASSERT_NE(m, nullptr);
    // Only direct children count: the third pin lies inside the group.
    EXPECT_EQ(m->GetChildrenNamed(u"pin").size(), 2u);
    EXPECT_EQ(*m->GetChildAttributeValue(u"pin", u"n"), CString(u"a"));
    EXPECT_EQ(m->GetChildAttributeValue(u"pin", u"missing"), nullptr);
    EXPECT_EQ(m->GetChildAttributeValue(u"none", u"n"), nullptr);
    // GetChildValue returns null for a missing child, where GetChildText below returns an empty
    // string.
    EXPECT_EQ(m->GetChildValue(u"none"), nullptr);
    EXPECT_EQ(m->GetChildText(u"pin"), CString(u"1"));
    EXPECT_TRUE(m->GetChildText(u"none").IsEmpty());
    // Find searches below the direct children too, and two lines on the name must match in case.
    EXPECT_EQ(m->Find(u"deep")->parent->name, CString(u"group"));
    EXPECT_EQ(*parsed.document.Find(u"pin")->GetAttributeValue(u"n"), CString(u"a"));
    EXPECT_EQ(m->Find(u"Deep"), nullptr);
    EXPECT_EQ(m->GetChildAt(3), nullptr);
    EXPECT_EQ(m->GetChildAt(-1), nullptr);

    XmlNode* second = m->GetChildAt(1);
    // Detaching hands the node to the caller, hence the delete below. Once detached it is no child
    // any more, so a second detach gives null and RemoveChild refuses it.
    EXPECT_EQ(m->DetachChild(second), second);
    EXPECT_EQ(m->DetachChild(second), nullptr);
    EXPECT_FALSE(m->RemoveChild(second));
    delete second;
    EXPECT_EQ(m->GetChildCount(), 2);
    XmlAttribute* n = m->GetChild(u"pin")->GetAttribute(u"n");
    EXPECT_TRUE(m->GetChild(u"pin")->RemoveAttribute(n));
    EXPECT_EQ(m->GetChild(u"pin")->GetAttributeCount(), 0);

    XmlNode copy;
    copy.CopyBranch(*m);
    EXPECT_EQ(copy.GetXML(NoNewLines()), m->GetXML(NoNewLines()));
    // Appends a deep copy: the nodes have other addresses than the originals. That is why the copy
    // still has its "deep" element after Close has emptied m.
    XmlNode* appended = parsed.document.AppendChildBranch(*m->GetChild(u"group"));
    EXPECT_EQ(appended->parent, &parsed.document);
    EXPECT_EQ(appended->GetChildCount(), 2);
    EXPECT_NE(appended->GetChildAt(0), m->GetChild(u"group")->GetChildAt(0));
    m->Close();
    EXPECT_EQ(m->GetChildCount(), 0);
    EXPECT_EQ(appended->Find(u"deep")->name, CString(u"deep"));
}

TEST(XmlEntities, ProcessWideTable) {
    const XmlEntityTable& table = GetXmlEntityTable();
    ASSERT_EQ(table.Entries().size(), 5u);
    const char16_t characters[] = {u'&', u'"', u'\'', u'<', u'>'};
    const char16_t* references[] = {u"&amp;", u"&quot;", u"&apos;", u"&lt;", u"&gt;"};
    // The lengths include the ampersand and the semicolon: "&amp;" has 5 characters.
    const int lengths[] = {5, 6, 6, 4, 4};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(table.Entries()[i].character, characters[i]);
        EXPECT_EQ(CString(table.Entries()[i].reference), CString(references[i]));
        EXPECT_EQ(table.Entries()[i].length, lengths[i]);
        // Both lookups return the address of the table's own entry, not an equal one elsewhere.
        EXPECT_EQ(table.FindByChar(characters[i]), &table.Entries()[i]);
        EXPECT_EQ(table.FindByReference(references[i]), &table.Entries()[i]);
    }
    // References match in exact case, and further down "&lt" without its semicolon is left
    // undecoded.
    EXPECT_EQ(table.FindByReference(u"&AMP;"), nullptr);
    EXPECT_EQ(table.FindByChar(u'a'), nullptr);
    // Three characters need a reference here: the two brackets and the ampersand.
    EXPECT_EQ(table.CountEncodable(u"a<b>&"), 3);
    const CString plain(u"plain");
    EXPECT_EQ(table.Encode(plain), plain);
    EXPECT_EQ(table.Decode(u"&lt"), CString(u"&lt"));

    const XmlWriteOptions& write = GetDefaultXmlWriteOptions();
    EXPECT_TRUE(write.newLine);
    EXPECT_TRUE(write.encodeEntities);
    EXPECT_EQ(write.quote, '"');
    EXPECT_EQ(write.entities, &table);
    EXPECT_EQ(write.depth, 0);
    const XmlParseOptions& parse = GetDefaultXmlParseOptions();
    EXPECT_FALSE(parse.trimValues);
    EXPECT_TRUE(parse.decodeEntities);
    EXPECT_EQ(parse.escape, u'\\');
    EXPECT_FALSE(parse.forceParse);
    EXPECT_FALSE(parse.errorOccurred);
}

// Cutting the sample at each length ends the text inside each construct in turn: instruction,
// comment, escaped quote, bare attribute, unquoted value, entity, CDATA and empty tags. The loop
// includes both the empty text and the full sample, whose last comment is itself unclosed.
TEST(XmlReader, EveryPrefixLoadsWithoutReadingPastTheEnd) {
    const std::u16string sample =
        u"<?proc v='1'?><!--c--><m id=\"a\\\"b\" flag k=v><pin n='x'>1 &amp; 2</pin>"
        u"<![CDATA[<raw>]]><e/><f a='1' /></m><!--tail";
    for (std::size_t length = 0; length <= sample.size(); ++length) {
        // An exact-size heap copy, so that the sanitizer sees any read past it.
        auto text = std::make_unique<char16_t[]>(length + 1);
        std::copy(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(length), text.get());
        // The terminator fills the last element of the block, so reading one character further
        // leaves the allocation.
        text[length] = 0;
        for (const bool force : {false, true}) {
            XmlParseOptions options;
            options.forceParse = force;
            XmlDocument document;
            const char16_t* end = document.Load(text.get(), &options);
            // Many prefixes fail to load and give null; any other end must lie between the start
            // and the terminator, both included.
            if (end) {
                EXPECT_GE(end, text.get());
                EXPECT_LE(end, text.get() + length);
            }
            // The results are dropped: writing and collecting text must simply get through
            // whatever partial tree the load left behind.
            document.GetXML();
            document.GetText();
        }
    }
}
