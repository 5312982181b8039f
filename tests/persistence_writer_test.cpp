// The written text form at the level of single values: escaping, dropped characters, attribute-name checks and
// large texts. (The writer is internal to the library; it is reached through xml().)
#include <orvane/orvane.h>

#include "persistence_text_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using orvane::OrvaneDocumentManager;
using orvane::testing::visibleText;

constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="utf-8"?>)";

// The saved text of a root without name and type that holds one record: "p" with the value, and an
// attribute with the given key and value.
std::string savedRecord(std::string_view value, std::string_view key = "a", std::string_view attribute = "") {
    auto m = OrvaneDocumentManager::init();
    auto record = m.rootItem()->addPropertyRecord("p", std::string(value));
    record->addAttributeWithNameWithValue(std::string(key), std::string(attribute));
    return m.xml();
}

std::string expectedRecord(std::string_view text, std::string_view attributes) {
    return std::string(kDecl) + "\n<Object>\n\t<Property name=\"p\"" + std::string(attributes) + ">" +
           std::string(text) + "</Property>\n</Object>";
}

struct EscapeCase {
    const char* label;
    std::string_view input;
    std::string_view written;
    const char* inAttribute = nullptr;  // when an attribute value is written otherwise than text
};

// The escaping table: the same in text content and in attribute values, except for TAB, LF and CR, which a
// reader would turn into spaces in an attribute value, and CR, which it would turn into LF in text.
const EscapeCase kEscapeCases[] = {
    {"markup characters; apostrophe stays", "a<b & \"c\" 'd'>", "a&lt;b &amp; &quot;c&quot; 'd'&gt;"},
    {"TAB and LF stay in text, CR is a reference; all three are in attributes", "a\tb\nc\rd", "a\tb\nc&#13;d",
     "a&#9;b&#10;c&#13;d"},
    {"CR LF keeps both", "a\r\nb", "a&#13;\nb", "a&#13;&#10;b"},
    {"U+0001 and U+000B dropped", "a\x01" "b\x0B" "c", "abc"},
    {"U+0000, U+000C, U+001F dropped", std::string_view("a\0b\x0C\x1F" "c", 6), "abc"},
    {"U+007F is a character", "a\x7F", "a\x7F"},
    {"non-ASCII letters", "M\xC3\xBCller \xE2\x82\xAC", "M\xC3\xBCller \xE2\x82\xAC"},
    {"U+FFFE and U+FFFF dropped", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c", "abc"},
    {"U+FFFD and U+FDD0 stay", "\xEF\xBF\xBD\xEF\xB7\x90", "\xEF\xBF\xBD\xEF\xB7\x90"},
    {"U+D7FF and U+E000 stay", "\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
    {"U+1F600 and U+10FFFF stay", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
    {"lone continuation bytes dropped", "a\x80" "b\xBF", "ab"},
    {"truncated sequence dropped, next byte kept", "\xE2\x82" "A\xF0\x9F\x98", "A"},
    {"overlong forms dropped", "\xC0\xAF\xC1\xBF\xE0\x80\xAF\xF0\x80\x80\xAF" "x", "x"},
    {"surrogates in UTF-8 dropped", "\xED\xA0\x80\xED\xBF\xBF" "x", "x"},
    {"past U+10FFFF and bytes F5..FF dropped", "\xF4\x90\x80\x80\xF5\xFE\xFF" "x", "x"},
    {"markup after a bad byte still escaped", "\xFF<", "&lt;"},
    {"only dropped bytes give nothing", "\x01\x02\xFF", ""},
    {"empty", "", ""},
};

TEST(TextForm, EscapesTextAndAttributeValuesByTheTable) {
    for (const auto& c : kEscapeCases) {
        SCOPED_TRACE(c.label);
        const std::string written(c.written);
        const std::string inAttribute = c.inAttribute ? c.inAttribute : written;
        EXPECT_EQ(visibleText(savedRecord(c.input, "a", c.input)),
                  visibleText(expectedRecord(written, " a=\"" + inAttribute + "\"")));
    }
}

// Values are scanned several bytes at a time: a byte that needs attention must be found wherever it stands.
TEST(TextForm, EveryPositionOfShortAndLongValuesIsLookedAt) {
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
                SCOPED_TRACE(visibleText(value));
                ASSERT_EQ(savedRecord(value, "a", value), expectedRecord(written, " a=\"" + inAttribute + "\""));
            }
        }
    }
}

TEST(TextForm, LongTextsAreWrittenWhole) {
    std::string value;
    std::string written;
    for (int i = 0; i < 100000; ++i) {
        value += "ab&\xC3\xBC\x01";
        written += "ab&amp;\xC3\xBC";
    }
    EXPECT_TRUE(savedRecord(value, "a", value) == expectedRecord(written, " a=\"" + written + "\""));
}

// An attribute key is written only when it is an XML Name that declares no namespace; otherwise the attribute
// goes, value and all.
TEST(TextForm, RecordAttributeIsWrittenOnlyWhenItsKeyIsAnXmlName) {
    struct Case {
        std::string_view name;
        bool isName;
    };
    const Case cases[] = {
        {"a", true},
        {"_x", true},
        {":", false},                           // a colon: a namespace prefix nobody declared
        {"a-b.c_d:e9", false},
        {"a-b.c_d9", true},
        {"Name", true},
        {"M\xC3\xBCller", true},                // Müller
        {"\xC3\xA4", true},                     // ä
        {"\xE6\x97\xA5\xE6\x9C\xAC", true},     // 日本
        {"a\xC2\xB7", true},                    // · after the first character
        {"a\xCC\x80", true},                    // combining grave after the first character
        {"\xF0\x90\x80\x80", true},             // U+10000
        {"", false},
        {"1a", false},
        {"-a", false},
        {".a", false},
        {"a b", false},
        {"x=\"1\" y", false},
        {"a>", false},
        {"a/", false},
        {"\xC2\xB7" "a", false},                // · first
        {"\xCC\x80" "a", false},                // combining mark first
        {"\xC3\x97", false},                    // × is no name character
        {"a\xFF", false},                       // not UTF-8
        {"a\xC3", false},                       // truncated
        {"a\xED\xA0\x80", false},               // surrogate
        {"a\xEF\xBF\xBE", false},               // U+FFFE
        {"\xF3\xB0\x80\x80", false},            // U+F0000, past the name range
        {"xmlns", false},                       // would declare the default namespace
        {"xmlns:a", false},                     // would declare a prefix
        {"xmlnsx", true},
        {"xmlns-a", true},
        {"a:xmlns", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(visibleText(c.name));
        const std::string attributes = c.isName ? " " + std::string(c.name) + "=\"v\"" : "";
        EXPECT_EQ(savedRecord("x", c.name, "v"), expectedRecord("x", attributes));
    }
}

}  // namespace
