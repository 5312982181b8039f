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

// A value written as the text of <P> and as its attribute a.
std::string writtenAsText(std::string_view value) {
    XmlWriter w;
    w.openElement("P");
    w.writeText(value);
    w.closeElement();
    return w.take();
}
std::string writtenAsAttribute(std::string_view value) {
    XmlWriter w;
    w.openElement("P");
    w.addAttribute("a", value);
    w.closeElement();
    return w.take();
}
std::string textElement(std::string_view written) { return "\n<P>" + std::string(written) + "</P>"; }
std::string attributeElement(std::string_view written) { return "\n<P a=\"" + std::string(written) + "\" />"; }

// The escaping table: what a value becomes, the same in text and in attribute values except for TAB, LF and
// CR, which a reader would turn into spaces in an attribute value, and CR, which it would turn into LF in text.
TEST(XmlWriter, EscapesMarkupAndDropsWhatIsNoXmlCharacter) {
    struct Case {
        const char* label;
        std::string_view value;
        std::string_view written;
        const char* inAttribute = nullptr;  // when an attribute value is written otherwise than text
    };
    const Case cases[] = {
        {"plain text as it is", "plain", "plain"},
        {"markup characters; apostrophe stays", "a<b & \"c\" 'd'>", "a&lt;b &amp; &quot;c&quot; 'd'&gt;"},
        {"TAB and LF stay in text, CR is a reference; all three are in attributes", "a\tb\nc\rd", "a\tb\nc&#13;d",
         "a&#9;b&#10;c&#13;d"},
        {"CR LF keeps both", "a\r\nb", "a&#13;\nb", "a&#13;&#10;b"},
        {"U+0001, U+0007 and U+000B dropped", "a\x01" "b\x07" "c\x0B" "d", "abcd"},
        {"U+0000, U+000C, U+001F dropped", std::string_view("a\0b\x0C\x1F" "c", 6), "abc"},
        {"U+007F is a character", "a\x7F", "a\x7F"},
        {"non-ASCII letters", "M\xC3\xBCller \xE2\x82\xAC", "M\xC3\xBCller \xE2\x82\xAC"},
        {"U+FFFE and U+FFFF dropped", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c", "abc"},
        {"U+FFFD and U+FDD0 stay", "\xEF\xBF\xBD\xEF\xB7\x90", "\xEF\xBF\xBD\xEF\xB7\x90"},
        {"U+D7FF and U+E000 stay", "\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
        {"U+1F600 and U+10FFFF stay", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"lone continuation bytes dropped", "a\x80" "b\xBF", "ab"},
        {"truncated sequence dropped, next byte kept", "\xE2\x82" "A\xF0\x9F\x98", "A"},
        {"sequence cut short by the end of the value dropped", "cut\xC3", "cut"},
        {"overlong forms dropped", "\xC0\xAF\xC1\xBF\xE0\x80\xAF\xF0\x80\x80\xAF" "x", "x"},
        {"surrogates in UTF-8 dropped", "\xED\xA0\x80\xED\xBF\xBF" "x", "x"},
        {"past U+10FFFF and bytes F5..FF dropped", "\xF4\x90\x80\x80\xF5\xFE\xFF" "x", "x"},
        {"markup after a bad byte still escaped", "\xFF<", "&lt;"},
        {"only dropped bytes give nothing", "\x01\x02\xFF", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(writtenAsText(c.value), textElement(c.written));
        EXPECT_EQ(writtenAsAttribute(c.value), attributeElement(c.inAttribute ? c.inAttribute : c.written));
    }
}

// Values are scanned several bytes at a time: a byte that needs attention must be found wherever it stands.
TEST(XmlWriter, EveryPositionOfShortAndLongValuesIsLookedAt) {
    struct Special {
        std::string_view byte;
        std::string_view written;
        std::string_view inAttribute;
    };
    const Special specials[] = {{"<", "&lt;", "&lt;"},         {"\"", "&quot;", "&quot;"},         {"\t", "\t", "&#9;"},
                                {"\n", "\n", "&#10;"},         {"\r", "&#13;", "&#13;"},           {"\x01", "", ""},
                                {"\xC3\xBC", "\xC3\xBC", "\xC3\xBC"}, {"\xFF", "", ""}};
    for (std::size_t length = 1; length <= 34; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& special : specials) {
                std::string value(length, 'a');
                std::string written = value;
                std::string inAttribute = value;
                value.replace(at, 1, special.byte);
                written.replace(at, 1, special.written);
                inAttribute.replace(at, 1, special.inAttribute);
                SCOPED_TRACE(::testing::PrintToString(value));
                ASSERT_EQ(writtenAsText(value), textElement(written));
                ASSERT_EQ(writtenAsAttribute(value), attributeElement(inAttribute));
            }
        }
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

    // Escaped and dropped bytes all along a long value, across the chunk's borders.
    std::string value;
    std::string written;
    for (int i = 0; i < 100000; ++i) {
        value += "ab&\xC3\xBC\x01";
        written += "ab&amp;\xC3\xBC";
    }
    EXPECT_TRUE(writtenAsText(value) == textElement(written));
    EXPECT_TRUE(writtenAsAttribute(value) == attributeElement(written));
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
