// The XML writer on its own: the text form of elements, attributes and text, escaping and dropping, the
// writer's chunked buffer, and XML's name check. (The saver's use of it is tested through xml().)
#include "save/xml_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvane::detail {
namespace {

constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="utf-8"?>)";

TEST(XmlWriter, WritesTheDeclarationThenElementsIndentedByDepth) {
    XmlWriter w;
    w.startDocument();
    w.openElement("Object");
    w.addAttribute("name", "Main");
    w.openElement("Property");
    w.addAttribute("name", "A");
    w.writeText("1");
    w.closeElement();
    w.openElement("Object");
    w.openElement("Object");
    w.closeElement();
    w.closeElement();
    w.closeElement();
    const std::string expected = std::string(kDecl) +
                                 "\n<Object name=\"Main\">"
                                 "\n\t<Property name=\"A\">1</Property>"
                                 "\n\t<Object>"
                                 "\n\t\t<Object />"
                                 "\n\t</Object>"
                                 "\n</Object>";
    EXPECT_EQ(w.size(), expected.size());
    EXPECT_EQ(w.take(), expected);
    EXPECT_EQ(w.size(), 0u) << "take() leaves the writer empty";
    EXPECT_EQ(w.take(), "");
}

TEST(XmlWriter, AnEmptyTextStillEndsTheStartTag) {
    XmlWriter w;
    w.openElement("P");
    w.writeText("");
    w.closeElement();
    EXPECT_EQ(w.take(), "\n<P></P>");
}

// Values in text and in attributes: what each becomes (in an attribute as in text unless said).
TEST(XmlWriter, EscapesMarkupAndDropsWhatIsNoXmlCharacter) {
    struct Case {
        std::string_view value;
        std::string_view written;
        std::string_view inAttribute = {};
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a&b", "a&amp;b"},
        {"<tag>", "&lt;tag&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"tab\there\nline", "tab\there\nline", "tab&#9;here&#10;line"},  // a parser would fold them to spaces
        {std::string_view("nul\0byte", 8), "nulbyte"},
        {"bell\x07", "bell"},
        {"\xC3\xBC", "\xC3\xBC"},                  // ü stays
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // € stays
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a four-byte code point stays
        {"bad\xFF", "bad"},                        // no UTF-8 lead byte
        {"cut\xC3", "cut"},                        // a sequence cut short
        {"\xC0\xAF", ""},                          // an overlong form
        {"\xED\xA0\x80", ""},                      // a surrogate
        {"\xEF\xBF\xBE", ""},                      // U+FFFE, outside XML's Char
    };
    for (const Case& c : cases) {
        XmlWriter text;
        text.openElement("P");
        text.writeText(c.value);
        text.closeElement();
        EXPECT_EQ(text.take(), "\n<P>" + std::string(c.written) + "</P>") << "text " << testing::PrintToString(c.value);

        XmlWriter attribute;
        attribute.openElement("P");
        attribute.addAttribute("a", c.value);
        attribute.closeElement();
        const std::string_view inAttribute = c.inAttribute.empty() ? c.written : c.inAttribute;
        EXPECT_EQ(attribute.take(), "\n<P a=\"" + std::string(inAttribute) + "\" />")
            << "attribute " << testing::PrintToString(c.value);
    }
}

// Texts larger than the writer's chunk, and many small writes that fill it again and again.
TEST(XmlWriter, LongAndManyWritesComeOutWhole) {
    const std::string longText(1 << 20, 'x');
    XmlWriter w;
    w.openElement("P");
    w.writeText(longText);
    w.closeElement();
    EXPECT_TRUE(w.take() == "\n<P>" + longText + "</P>");

    XmlWriter many;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        many.openElement("E");
        many.addAttribute("n", std::to_string(i));
        many.closeElement();
        expected += "\n<E n=\"" + std::to_string(i) + "\" />";
    }
    EXPECT_EQ(many.size(), expected.size());
    EXPECT_TRUE(many.take() == expected);
}

TEST(XmlWriter, IsXmlNameFollowsTheNameProduction) {
    struct Case {
        std::string_view name;
        bool isName;
    };
    const Case cases[] = {
        {"a", true},          {"_a", true},          {":a", true},     {"a-b.c9", true},
        {"\xC3\xBC", true},   {"a\xC2\xB7", true},   {"", false},      {"9a", false},
        {"-a", false},        {".a", false},         {"a b", false},   {"a=b", false},
        {"a\"", false},       {"a<", false},         {"\xFF", false},  {"a\xC3", false},
        {"\xC2\xB7", false},  // a NameChar that cannot start a name
    };
    for (const Case& c : cases)
        EXPECT_EQ(isXmlName(c.name), c.isName) << testing::PrintToString(c.name);
}

}  // namespace
}  // namespace orvane::detail
