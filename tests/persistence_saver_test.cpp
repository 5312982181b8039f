/*
 * Pins down the XML text that OrvaneDocumentManager::xml() writes for trees built in memory. A
 * test gets a manager, usually from managerWithRoot, fills the tree through the item calls and
 * compares the saved text with a hand-written one that decl() puts behind the XML declaration.
 * Many comparisons pass both sides through visibleText, so a wrong tab or line break can be seen
 * in the failure. Later tests turn to unusual trees: an item under two parents, cycles that xml()
 * must refuse, a very deep chain and items of a class defined here. kEveryKindOfContentText
 * mirrors buildEveryKindOfContent, so the two must change together.
 */
#include <orvane/orvane.h>

#include "persistence_text_diff.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace {

using orvane::InvalidArgument;
using orvane::ItemMap;
using orvane::OrvaneDocument;
using orvane::OrvaneDocumentManager;
using orvane::OrvaneItem;
using orvane::PropertyData;
using orvane::PropertyMap;
using orvane::Text;
using orvane::testing::addRecord;
using orvane::testing::forBothHolders;
using orvane::testing::visibleText;

// Has no line break at its end: the expected texts put "\n" in front of each element instead, and
// the saved text ends right after the last tag.
constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="utf-8"?>)";

std::string decl(std::string_view rest) { return std::string(kDecl) + std::string(rest); }

// The flag picks the holder, unique-name or repeated-entry. Passing std::nullopt leaves the root's
// name or type absent, which is not the same as passing "".
OrvaneDocumentManager managerWithRoot(bool repeated, const Text& name = "Main", const Text& type = "Return") {
    auto m = OrvaneDocumentManager::initForMultiProperties(repeated);
    m.rootItem()->setName(name);
    m.rootItem()->setType(type);
    return m;
}

// A tree with every kind of content, built by the host: records (one with attributes, one empty), an item,
// a composite and an item without content.
void buildEveryKindOfContent(OrvaneItem& root) {
    addRecord(root, "Status", "Single");
    auto filer = addRecord(root, "Filer", "Lee & \"Kim\"");
    filer->addAttributeWithNameWithValue("role", "primary");
    // An attribute whose key is "name" would clash with the record's own name in the tag. The
    // expected text shows name="Filer" and no trace of Lee as an attribute.
    filer->addAttributeWithNameWithValue("name", "Lee");
    addRecord(root, "Memo", "");
    auto employer = root.addNewChildItemName("Wage", "Employer1");
    addRecord(*employer, "Amount", "<none>");
    auto address = root.addNewCompositeProperty("Address");
    addRecord(*address, "City", "Springfield");
    root.addNewChildItemName("Note", "Note1");
}

// Neither Status, Filer, Memo nor Employer1, Address, Note1 is in alphabetical order, so this text
// also fixes that records and children are written in the order they were added. The composite
// Address takes its place among the child items, not among the records.
const std::string kEveryKindOfContentText = decl(
    "\n<Object name=\"Main\" type=\"Return\">"
    "\n\t<Property name=\"Status\">Single</Property>"
    "\n\t<Property name=\"Filer\" role=\"primary\">Lee &amp; &quot;Kim&quot;</Property>"
    "\n\t<Property name=\"Memo\"></Property>"
    "\n\t<Object name=\"Employer1\" type=\"Wage\">"
    "\n\t\t<Property name=\"Amount\">&lt;none&gt;</Property>"
    "\n\t</Object>"
    "\n\t<Property name=\"Address\">"
    "\n\t\t<Property name=\"City\">Springfield</Property>"
    "\n\t</Property>"
    "\n\t<Object name=\"Note1\" type=\"Note\" />"
    "\n</Object>");

TEST(Saver, TreeWithEveryKindOfContentIsWrittenByteForByte) {
    forBothHolders([](bool repeated) {
        auto m = managerWithRoot(repeated);
        buildEveryKindOfContent(*m.rootItem());
        const std::string text = m.xml();
        EXPECT_EQ(visibleText(text), visibleText(kEveryKindOfContentText));
        // A line break stands before each of the 12 lines after the declaration and none at the
        // end of the text, so the count equals the number of those lines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
        EXPECT_EQ(m.xml(), text) << "the same tree gives the same bytes";
    });
}

TEST(Saver, RootWithoutContentGivesDeclarationAndOneEmptyElement) {
    forBothHolders([](bool repeated) {
        EXPECT_EQ(managerWithRoot(repeated).xml(), decl("\n<Object name=\"Main\" type=\"Return\" />"));
    });
}

// Absent and empty differ in the output: std::nullopt drops the attribute, while "" writes it with
// an empty value.
TEST(Saver, AbsentNameOrTypeIsLeftOutAndEmptyIsWritten) {
    struct Case {
        const char* label;
        Text name;
        Text type;
        std::string_view written;
    };
    const Case cases[] = {
        {"both absent, as a fresh manager's root", std::nullopt, std::nullopt, "\n<Object />"},
        {"absent type", "Main", std::nullopt, "\n<Object name=\"Main\" />"},
        {"absent name", std::nullopt, "Return", "\n<Object type=\"Return\" />"},
        {"both empty", "", "", "\n<Object name=\"\" type=\"\" />"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(managerWithRoot(false, c.name, c.type).xml(), decl(c.written));
    }
    // A fresh manager has a root whose name and type were not set, so it must give the same text
    // as the first case above.
    EXPECT_EQ(OrvaneDocumentManager::init().xml(), decl("\n<Object />"));
}

// A null root is no error for the saver. The text equals that of a root without name and type, so
// the two cannot be told apart once saved.
TEST(Saver, ManagerWithoutRootWritesAnEmptyObject) {
    auto m = OrvaneDocumentManager::initWithItem(nullptr);
    EXPECT_EQ(m.xml(), decl("\n<Object />"));
}

// Records and items differ when they have nothing inside: a record with an empty or absent value
// still gets a start and an end tag, while an item, composite or not, gets the short form ending
// in "/>".
TEST(Saver, RecordsAlwaysGetTextAndEmptyItemsTakeTheEmptyForm) {
    auto m = managerWithRoot(false);
    auto root = m.rootItem();
    addRecord(*root, "Memo", "");
    addRecord(*root, "Gone", std::nullopt);
    // The record stays stored under the key Unnamed, but the saver writes the record's own name,
    // which is now absent, so the tag has no name attribute.
    addRecord(*root, "Unnamed", "unnamed")->setName(std::nullopt);
    root->addNewCompositeProperty("Address");
    auto untitled = root->addNewChildItemName(std::nullopt, "Loose");
    untitled->setName(std::nullopt);  // still stored under Loose, now without a name of its own
    const std::string expected = decl(
        "\n<Object name=\"Main\" type=\"Return\">"
        "\n\t<Property name=\"Memo\"></Property>"
        "\n\t<Property name=\"Gone\"></Property>"
        "\n\t<Property>unnamed</Property>"
        "\n\t<Property name=\"Address\" />"
        "\n\t<Object />"
        "\n</Object>");
    EXPECT_EQ(visibleText(m.xml()), visibleText(expected));
}

// A composite is written as a Property element with its name alone, so its type Home is lost on
// saving, as are attributes set on the root or on a child item. Attributes set on records are
// written.
TEST(Saver, CompositeTypeAndItemAttributesAreNeverWritten) {
    auto m = managerWithRoot(false);
    auto root = m.rootItem();
    root->addAttribueWithValue("version", "2");
    auto address = root->addNewCompositeProperty("Address");
    address->setType("Home");
    auto employer = root->addNewChildItemName("Wage", "Employer1");
    // The child comes back as an OrvaneItem, so the cast is needed to reach the attribute call.
    // Casting to a reference throws if the child is of another class, which fails the test instead
    // of using a null pointer.
    dynamic_cast<OrvaneDocument&>(*employer).addAttribueWithValue("id", "7");
    const std::string expected = decl(
        "\n<Object name=\"Main\" type=\"Return\">"
        "\n\t<Property name=\"Address\" />"
        "\n\t<Object name=\"Employer1\" type=\"Wage\" />"
        "\n</Object>");
    EXPECT_EQ(visibleText(m.xml()), visibleText(expected));
}

// A key with a colon would be a namespace prefix that nobody declared: it is left out too.
TEST(Saver, RecordAttributesSkipTheNameKeyAndKeysThatAreNoXmlNames) {
    auto m = managerWithRoot(false);
    auto tax = addRecord(*m.rootItem(), "Tax", "12");
    // Of these ten keys Name, type, Müller and q survive. The reserved key is matched by exact
    // case, so Name passes where name does not. The others are left out because of a space,
    // quotes, a leading digit, no characters at all, or a colon. A skipped key does not stop the
    // rest of the record from being written.
    for (const char* key : {"name", "Name", "type", "a b", "x=\"1\" y", "1st", "", "M\xC3\xBCller", "x:y", "q"})
        tax->addAttributeWithNameWithValue(key, std::string("v-") + key);
    // Setting q again replaces its first value, so one q attribute is expected. The apostrophes
    // stay as they are because the attribute is enclosed in double quotes.
    tax->addAttributeWithNameWithValue("q", "a<b & \"c\" 'd'>");
    const std::string expected = decl(
        "\n<Object name=\"Main\" type=\"Return\">"
        "\n\t<Property name=\"Tax\" Name=\"v-Name\" type=\"v-type\" M\xC3\xBCller=\"v-M\xC3\xBCller\""
        " q=\"a&lt;b &amp; &quot;c&quot; 'd'&gt;\">12</Property>"
        "\n</Object>");
    EXPECT_EQ(visibleText(m.xml()), visibleText(expected));
}

TEST(Saver, NamesTypesAndValuesAreEscapedAndCleaned) {
    auto m = managerWithRoot(false, "A&B", "\"T\"<>");
    // The literal for the name is split because "\x01ey" would take the e as a further hex digit.
    // In the value the tab, the space and the four-byte character are kept. The vertical tab,
    // U+FFFF, the stray byte FF and the encoded surrogate ED A0 80 are dropped without a
    // replacement, since XML 1.0 text cannot hold them.
    addRecord(*m.rootItem(), "K\x01" "ey", "tab\there\x0B \xEF\xBF\xBF\xF0\x9F\x98\x80\xFF\xED\xA0\x80!");
    const std::string expected = decl(
        "\n<Object name=\"A&amp;B\" type=\"&quot;T&quot;&lt;&gt;\">"
        "\n\t<Property name=\"Key\">tab\there \xF0\x9F\x98\x80!</Property>"
        "\n</Object>");
    EXPECT_EQ(visibleText(m.xml()), visibleText(expected));
}

// Line feeds go out raw, but a carriage return becomes &#13;, because an XML parser turns a raw CR
// LF into a single LF on loading. The end tag follows the value directly, as added indentation
// would become part of it, whereas the next start tag brings its own line break and tab.
TEST(Saver, LineBreaksInValuesMoveTheEndTagButNotTheNextStartTag) {
    auto m = managerWithRoot(false);
    addRecord(*m.rootItem(), "Memo", "first\nsecond\r\n");
    addRecord(*m.rootItem(), "Next", "x");
    const std::string expected = decl(
        "\n<Object name=\"Main\" type=\"Return\">"
        "\n\t<Property name=\"Memo\">first\nsecond&#13;\n</Property>"
        "\n\t<Property name=\"Next\">x</Property>"
        "\n</Object>");
    EXPECT_EQ(visibleText(m.xml()), visibleText(expected));
}

TEST(Saver, RepeatedNamesGiveOneElementEach) {
    auto m = managerWithRoot(true);
    // The second "2" is an exact duplicate in name and value. It must stay an entry of its own and
    // keep its place in the order.
    for (const char* v : {"1", "2", "2"}) m.rootItem()->addPropertyForNameWithValue("Line", v);
    const std::string expected = decl(
        "\n<Object name=\"Main\" type=\"Return\">"
        "\n\t<Property name=\"Line\">1</Property>"
        "\n\t<Property name=\"Line\">2</Property>"
        "\n\t<Property name=\"Line\">2</Property>"
        "\n</Object>");
    EXPECT_EQ(visibleText(m.xml()), visibleText(expected));
}

// Within each item the records come first, whatever the order of the calls: Late is added after a,
// and P after d, yet both are written before them. Composites and plain items both add one tab per
// level, so c at depth three has three tabs and its content four.
TEST(Saver, PropertiesComeBeforeChildrenAndDepthThreeHasThreeTabs) {
    auto m = managerWithRoot(false);
    auto root = m.rootItem();
    auto a = root->addNewChildItemName("A", "a");
    addRecord(*root, "Late", "added after a child");
    auto b = a->addNewCompositeProperty("b");
    auto c = b->addNewChildItemName("C", "c");
    c->addNewChildItemName("D", "d");
    addRecord(*c, "P", "v");
    const std::string expected = decl(
        "\n<Object name=\"Main\" type=\"Return\">"
        "\n\t<Property name=\"Late\">added after a child</Property>"
        "\n\t<Object name=\"a\" type=\"A\">"
        "\n\t\t<Property name=\"b\">"
        "\n\t\t\t<Object name=\"c\" type=\"C\">"
        "\n\t\t\t\t<Property name=\"P\">v</Property>"
        "\n\t\t\t\t<Object name=\"d\" type=\"D\" />"
        "\n\t\t\t</Object>"
        "\n\t\t</Property>"
        "\n\t</Object>"
        "\n</Object>");
    EXPECT_EQ(visibleText(m.xml()), visibleText(expected));
}

// Below a parent a composite becomes a Property without a type. At the root it takes the Object
// form instead, and there its type is written too.
TEST(Saver, RootIsAnObjectEvenWhenItIsACompositeItem) {
    auto composite = OrvaneDocument::initForCompPropertyWithNameWillHandleRepeatedProperties(true, "Main", false);
    composite->setType("Return");
    auto m = OrvaneDocumentManager::initWithItem(composite);
    EXPECT_EQ(m.xml(), decl("\n<Object name=\"Main\" type=\"Return\" />"));
}

// Meeting an item again is not a cycle as long as it does not lie below itself. The saver must
// therefore check the path from the root to the current item, not a set of all items seen so far.
TEST(Saver, ItemUnderTwoParentsIsWrittenTwice) {
    auto m = managerWithRoot(false);
    auto root = m.rootItem();
    auto left = root->addNewChildItemName("L", "left");
    auto right = root->addNewChildItemName("R", "right");
    auto shared = left->addNewChildItemName("S", "shared");
    right->addChildItem(shared);
    const std::string expected = decl(
        "\n<Object name=\"Main\" type=\"Return\">"
        "\n\t<Object name=\"left\" type=\"L\">"
        "\n\t\t<Object name=\"shared\" type=\"S\" />"
        "\n\t</Object>"
        "\n\t<Object name=\"right\" type=\"R\">"
        "\n\t\t<Object name=\"shared\" type=\"S\" />"
        "\n\t</Object>"
        "\n</Object>");
    EXPECT_EQ(visibleText(m.xml()), visibleText(expected));
}

// A chain of n plain items below parent, named c0, c1, ...; returns the deepest.
std::shared_ptr<OrvaneItem> addChain(std::shared_ptr<OrvaneItem> parent, int n) {
    // Each round steps down to the child just made, so n items end up nested, not side by side.
    // With n = 0 the parent itself comes back, which the first cycle case relies on.
    for (int i = 0; i < n; ++i) parent = parent->addNewChildItemName("T", "c" + std::to_string(i));
    return parent;
}

TEST(Saver, CycleIsRefusedNamingTheItemThatContainsItself) {
    struct Case {
        const char* label;
        int chainLength;  // items below the root
        int target;       // the chain item stored below the deepest one; -1 for the root
        std::string reason;
    };
    // The message must name the item that is reached again, not the one holding the link. In the
    // last case the chain is c0 to c119 and c119 gets c90 as its child, so the loop has 30 items
    // and the root lies outside it.
    const Case cases[] = {
        {"root stored in its own child map", 0, -1, "xml: item \"Main\" contains itself"},
        {"item stored in its own child map", 1, 0, "xml: item \"c0\" contains itself"},
        {"root stored three levels down", 3, -1, "xml: item \"Main\" contains itself"},
        {"cycle entered deeper than the scanned path", 120, 90, "xml: item \"c90\" contains itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto m = managerWithRoot(false);
        std::shared_ptr<OrvaneItem> root = m.rootItem();
        auto deepest = addChain(root, c.chainLength);
        std::shared_ptr<OrvaneItem> target = root;
        // Runs target + 1 times: -1 stays at the root, 0 gives c0 and 90 gives c90 after 91 steps.
        // This has to happen before the link is added, while each item on the way has a single
        // child.
        for (int i = 0; i <= c.target; ++i) target = target->childItems().front();
        deepest->addChildItem(target);
        try {
            (void)m.xml();
            ADD_FAILURE() << "xml() returned for a tree with a cycle";
        } catch (const InvalidArgument& e) {
            // An exception of another type is not caught here and fails the test as well.
            EXPECT_EQ(std::string(e.what()), c.reason);
        }
        deepest->removeItem(target->name());  // breaks the cycle, so the tree can go
        // A refused save must leave the manager usable: once the link is gone, the same tree
        // saves.
        EXPECT_NO_THROW((void)m.xml());
    }
}

// At this depth a walk that calls itself once per level could exhaust the stack, both while saving
// and when the tree is released at the end of the test.
TEST(Saver, TenThousandDeepChainSaves) {
    constexpr int kDepth = 10000;
    auto m = managerWithRoot(false);
    auto deepest = addChain(m.rootItem(), kDepth);
    addRecord(*deepest, "Leaf", "x");
    std::string expected = decl("\n<Object name=\"Main\" type=\"Return\">");
    // The item at depth d is named c(d-1), so c0 has one tab and c9999 has 10000. The tabs of the
    // start tags alone add up to 10000 * 10001 / 2 = 50,005,000 characters, and the end tags bring
    // as many again.
    for (int d = 1; d <= kDepth; ++d)
        expected += "\n" + std::string(d, '\t') + "<Object name=\"c" + std::to_string(d - 1) + "\" type=\"T\">";
    expected += "\n" + std::string(kDepth + 1, '\t') + "<Property name=\"Leaf\">x</Property>";
    for (int d = kDepth; d >= 0; --d) expected += "\n" + std::string(d, '\t') + "</Object>";
    const std::string text = m.xml();
    // Checked separately because the comparison below says no more than true or false, while two
    // differing sizes hint at what went wrong.
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);  // not EXPECT_EQ: a failure would print some 100 MB
}

// An item of the host's own: the saver reads it through the OrvaneItem contract alone.
class HostItem final : public OrvaneItem {
public:
    HostItem(Text name, Text type) : name_(std::move(name)), type_(std::move(type)) {}
    // The name must be present, since it is dereferenced for the key. The record is handed back so
    // that a test can add attributes to it after it has been stored.
    std::shared_ptr<PropertyData> add(const Text& name, const Text& value) {
        auto record = PropertyData::initWithNameWithValue(name, value);
        records_.set(*name, record);
        return record;
    }
    // Raised by each properties() call, so that the test can tell how often a save asks for the
    // records.
    int propertiesCalls = 0;

    Text valueForPropertyDefaultValue(const Text&, const Text& def) const override { return def; }
    void addPropertyForNameWithValue(const Text& name, const Text& value) override { add(name, value); }
    // Empty even when children_ is not: Inner can appear in the saved text only if the saver goes
    // through childeren().
    std::vector<std::shared_ptr<OrvaneItem>> childItems() const override { return {}; }
    const ItemMap& childeren() const noexcept override { return children_; }
    std::shared_ptr<OrvaneItem> addNewChildItemName(const Text&, const Text&) override { return nullptr; }
    std::shared_ptr<OrvaneItem> addNewCompositeProperty(const Text&) override { return nullptr; }
    void setAttributeForPropertyAttributeNameAttributeValue(const Text&, const Text&, const Text&) override {}
    // Each call copies the map into a new snapshot, but the records in it are shared with
    // records_, so a later change to a record shows in older snapshots too.
    std::shared_ptr<const PropertyMap> properties() override {
        ++propertiesCalls;
        return std::make_shared<const PropertyMap>(records_);
    }
    std::vector<std::string> multiPropertyEnteries() const override { return {}; }
    Text valueForAttributeOfPropertyAttributeNameDefaultValue(const Text&, const Text&, const Text& def) const override {
        return def;
    }
    Text valueForAttributeDefaultValue(const Text&, const Text& def) const override { return def; }
    void removeProperty(const Text&) override {}
    void removeItem(const Text&) override {}
    bool renameItem(const Text&) override { return false; }
    void deleteAllChildItems() override {}
    // Needs an item that is not null and has a name, because the name becomes the key.
    void addChildItem(const std::shared_ptr<OrvaneItem>& item) override { children_.set(*item->name(), item); }
    // No parent is kept and setParent does nothing, so a save that depended on links back up the
    // tree would not work for this class.
    std::shared_ptr<OrvaneItem> parent() const override { return nullptr; }
    void setParent(const std::shared_ptr<OrvaneItem>&) override {}
    Text type() const override { return type_; }
    void setType(const Text& type) override { type_ = type; }
    Text name() const override { return name_; }
    void setName(const Text& name) override { name_ = name; }
    bool isCompositePropertyNode() const noexcept override { return false; }

private:
    Text name_;
    Text type_;
    PropertyMap records_;
    ItemMap children_;
};

TEST(Saver, HostItemsAreReadThroughTheirProperties) {
    auto m = managerWithRoot(false);
    auto host = std::make_shared<HostItem>("Ext", "Host");
    host->add("A", "1")->addAttributeWithNameWithValue("unit", "kg");
    auto inner = std::make_shared<HostItem>("Inner", "Host");
    host->addChildItem(inner);
    m.rootItem()->addChildItem(host);
    const std::string expected = decl(
        "\n<Object name=\"Main\" type=\"Return\">"
        "\n\t<Object name=\"Ext\" type=\"Host\">"
        "\n\t\t<Property name=\"A\" unit=\"kg\">1</Property>"
        "\n\t\t<Object name=\"Inner\" type=\"Host\" />"
        "\n\t</Object>"
        "\n</Object>");
    EXPECT_EQ(visibleText(m.xml()), visibleText(expected));
    // One save must read the records from a single snapshot. A second call would cost another copy
    // and could return different records if the host changed them in between.
    EXPECT_EQ(host->propertiesCalls, 1);
}

TEST(Saver, SavingChangesNothingInTheTree) {
    auto m = managerWithRoot(false);
    buildEveryKindOfContent(*m.rootItem());
    // Holding this pointer keeps the snapshot alive, so its address cannot be reused by a new one
    // and the pointer comparison after the save is reliable.
    const auto before = m.rootItem()->properties();
    (void)m.xml();
    EXPECT_EQ(m.rootItem()->properties(), before) << "the unique-name holder's snapshot was not rebuilt";
    // The three are Employer1, Address and Note1: a composite counts as a child item, not as a
    // record.
    EXPECT_EQ(m.rootItem()->childeren().size(), 3u);
    EXPECT_EQ(m.xml(), kEveryKindOfContentText);
}

}  // namespace
