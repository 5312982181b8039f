// The tree builder driven by scripted events: each test plays the events and the element-stack depth that
// libxml2 would report for a text, and compares the tree with the one the loader builds from that text.
#include "load/loader.h"
#include "load/tree_builder.h"
#include "test_support.h"

#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvane::OrvaneDocument;
using orvane::detail::LoadStatus;
using orvane::detail::loadXmlText;
using orvane::detail::loading::Attribute;
using orvane::detail::loading::StartTag;
using orvane::detail::loading::TreeBuilder;
using orvane::testing::dump;

// Plays events into the tree builder with libxml2's place in plain numbers: the elements it holds open,
// counted as libxml2 counts them (a start event comes before its element is counted, an end event while it
// still is).
class Script {
public:
    Script() : root_(OrvaneDocument::initForRepeatedProp(false)), builder_(root_, nullptr) {}

    Script& start(const char* name, std::vector<std::pair<std::string, std::string>> attributes = {}) {
        std::vector<Attribute> fields;
        for (const auto& [key, value] : attributes) fields.push_back({{}, key, value});
        builder_.startElement(here(), StartTag({}, name, fields.data(), fields.size()));
        ++open_;
        return *this;
    }
    Script& text(const std::string& t) {
        builder_.characters(here(), t, false);
        return *this;
    }
    Script& end() {
        builder_.endElement(here());
        --open_;
        return *this;
    }
    // libxml2 drops an element without an end event (a repair): it is no longer counted.
    Script& drop() {
        --open_;
        return *this;
    }
    const std::shared_ptr<OrvaneDocument>& root() const { return root_; }

private:
    orvane::detail::loading::Place here() const { return {&context_, 0, open_}; }

    std::shared_ptr<OrvaneDocument> root_;
    int context_ = 0;  // stands for the parser context: only its address is compared
    TreeBuilder builder_;
    int open_ = 0;
};

std::string loaded(const std::string& xml) {
    auto root = OrvaneDocument::initForRepeatedProp(false);
    EXPECT_EQ(loadXmlText(xml, root).status, LoadStatus::Loaded);
    return dump(root);
}

TEST(TreeBuilder, PlainProperties) {
    Script s;
    s.start("Object", {{"name", "R"}, {"type", "T"}, {"id", "7"}});
    s.start("Property", {{"name", "a"}, {"unit", "kg"}}).text("1").text("2").end();
    s.start("Property", {{"name", "b"}}).text("  ").end();
    s.end();
    EXPECT_EQ(dump(s.root()), loaded("<Object name=\"R\" type=\"T\" id=\"7\"><Property name=\"a\" unit=\"kg\">12</Property>"
                                     "<Property name=\"b\">  </Property></Object>"));
}

TEST(TreeBuilder, CompositePropertyAndObjects) {
    Script s;
    s.start("Object", {{"name", "R"}, {"type", "T"}});
    s.start("Property", {{"name", "addr"}}).text("\n  ");
    s.start("Property", {{"name", "street"}}).text("Main").end();
    s.start("Object", {{"name", "c"}, {"type", "U"}}).end();
    s.end();
    s.start("Object", {{"type", "V"}}).end();
    s.end();
    EXPECT_EQ(dump(s.root()), loaded("<Object name=\"R\" type=\"T\"><Property name=\"addr\">\n  <Property name=\"street\">"
                                     "Main</Property><Object name=\"c\" type=\"U\"/></Property><Object type=\"V\"/></Object>"));
}

TEST(TreeBuilder, SkippedElementsWithEverythingInside) {
    Script s;
    s.start("Object", {{"name", "R"}, {"type", "T"}});
    s.start("Other").text("lost");
    s.start("Property", {{"name", "x"}}).text("1").end();
    s.end();
    s.start("Property", {{"name", "p"}}).text("v");
    s.start("Object", {{"name", "late"}, {"type", "T"}}).end();  // after the text: not kept
    s.end();
    s.end();
    EXPECT_EQ(dump(s.root()), loaded("<Object name=\"R\" type=\"T\"><Other>lost<Property name=\"x\">1</Property></Other>"
                                     "<Property name=\"p\">v<Object name=\"late\" type=\"T\"/></Property></Object>"));
}

TEST(TreeBuilder, AnElementThatLibxml2DropsEndsWithWhatItRead) {
    Script s;
    s.start("Object", {{"name", "R"}, {"type", "T"}});
    s.start("Object", {{"name", "c"}, {"type", "U"}});
    s.start("Property", {{"name", "a"}}).text("v").drop();
    s.drop();  // the item too: the next event closes both, innermost first
    s.start("Property", {{"name", "b"}}).text("w").end();
    s.end();
    EXPECT_EQ(dump(s.root()), loaded("<Object name=\"R\" type=\"T\"><Object name=\"c\" type=\"U\"><Property name=\"a\">v"
                                     "</Property></Object><Property name=\"b\">w</Property></Object>"));
}

}  // namespace
