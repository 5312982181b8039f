// The written text form of a record's attributes, through xml(): which keys are written. (How values are
// escaped and cleaned is the XML writer's table, in persistence_xml_writer_test.cpp.)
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
