/*
 * Saves trees through xml(), loads the text into a fresh manager and compares what comes back with
 * the source tree, the source text or, where the format drops something, the remainder expected.
 * Trees are built by hand or loaded from a sample and generated documents. The tests' own reloads
 * go through loadExpectingSuccess, which needs the holder kind of the saving manager: that kind
 * decides whether records are filed under their names or under numbered keys such as Text0. Checks
 * on the tree and on the text stand side by side, because data lost while saving can still yield a
 * text that reloads and saves identically.
 */
#include <orvane/orvane.h>

#include "../bench/docgen.h"
#include "checks.h"
#include "persistence_text_diff.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

using orvane::OrvaneDocument;
using orvane::OrvaneDocumentManager;
using orvane::OrvaneItem;
using orvane::PropertyData;
using orvane::Text;
using orvane::testing::addRecord;
using orvane::testing::dump;
using orvane::testing::forBothHolders;
using orvane::testing::readFile;
using orvane::testing::visibleText;

// Loads text into a fresh manager with the holder kind; the load must succeed.
OrvaneDocumentManager loadExpectingSuccess(std::string_view text, bool repeated) {
    auto m = OrvaneDocumentManager::initForMultiProperties(repeated);
    std::string log;
    m.setDiagnosticLog([&log](const std::string& message) { log += message; });
    // A failed load is reported with the collected messages but does not stop here: EXPECT is
    // non-fatal, so the caller still receives the manager and its own checks run too.
    EXPECT_TRUE(m.loadXmlString(text)) << log;
    // The callback refers to the local log, and the manager outlives it, so the callback has to go
    // before the return.
    m.setDiagnosticLog({});
    return m;
}

// A tree within what the format carries back: a named and typed root, typed items with names, composites and
// records with content.
void buildCarriedTree(OrvaneItem& root, bool repeated) {
    // Quotes, ampersand and angle brackets stand in both a text value and an attribute value,
    // since XML asks for different escaping in the two places.
    auto filer = addRecord(root, "Filer", "Lee & \"Kim\" 'x' <y>");
    filer->addAttributeWithNameWithValue("role", "primary & <first>");
    filer->addAttributeWithNameWithValue("Name", "Lee");
    // The literal is split before the final e because a hex escape takes in every hex digit that
    // follows: \x9F directly followed by e would be read as one longer escape.
    addRecord(root, "Stra\xC3\x9F" "e", "K\xC3\xB6ln \xE2\x82\xAC 12 \xF0\x9F\x98\x80");
    addRecord(root, "Memo", "first line\nsecond line");
    // Entries sharing one name are added only for the repeated-entry holder, as the other files
    // records by name. The equal pair 2 and 2 would show a load that folds equal entries into one.
    if (repeated) {
        for (const char* v : {"1", "2", "2"}) addRecord(root, "Line", v);
        addRecord(root, "Line", "3")->addAttributeWithNameWithValue("unit", "kg");
    }
    auto employer = root.addNewChildItemName("Wage", "Employer1");
    addRecord(*employer, "Amount", "<none>")->addAttributeWithNameWithValue("currency", "EUR");
    auto detail = employer->addNewChildItemName("Entry", "Detail0");
    addRecord(*detail, "Code", "7");
    auto address = employer->addNewCompositeProperty("Address");
    addRecord(*address, "City", "Springfield");
    auto geo = address->addNewCompositeProperty("Geo");
    addRecord(*geo, "Lat", "1.5");
    // M1 has neither records nor children, yet it must come back: an item with a name and a type
    // survives empty, unlike a composite without content.
    geo->addNewChildItemName("Point", "P1")->addNewChildItemName("Mark", "M1");
    auto person = root.addNewChildItemName("Person", "M\xC3\xBCller");
    addRecord(*person, "Role", "Filer");
}

TEST(RoundTrip, HostBuiltTreeLoadsBackAsTheSameTreeAndSavesIdentically) {
    forBothHolders([](bool repeated) {
        auto built = OrvaneDocumentManager::initForMultiProperties(repeated);
        built.rootItem()->setName("Main");
        built.rootItem()->setType("Return");
        buildCarriedTree(*built.rootItem(), repeated);
        const std::string saved = built.xml();

        auto loaded = loadExpectingSuccess(saved, repeated);
        // The tree is compared as well as the text, since a value dropped by the save would be
        // missing from both texts and leave them equal.
        EXPECT_EQ(dump(*loaded.rootItem()), dump(*built.rootItem()));
        EXPECT_EQ(visibleText(loaded.xml()), visibleText(saved));
    });
}

TEST(RoundTrip, LoadedDocumentsSaveLoadSaveByteIdentically) {
    const std::string sample = readFile(ORVANE_TEST_DATA_DIR "/../../examples/tax-return.xml");
    // ASSERT leaves the test at once, so an empty sample is reported here and the generated
    // documents are not tried.
    ASSERT_FALSE(sample.empty());
    struct Doc {
        const char* label;
        std::string text;
    };
    const Doc docs[] = {
        {"sample document", sample},
        {"generated compact document", orvane_bench::generateDocument(200000, false)},
        {"generated indented document", orvane_bench::generateDocument(200000, true)},
    };
    for (const auto& doc : docs) {
        SCOPED_TRACE(doc.label);
        forBothHolders([&doc](bool repeated) {
            // The first save is not compared with the input, whose layout may differ, as in the
            // indented document. Identity is asked from the second save on.
            const std::string first = loadExpectingSuccess(doc.text, repeated).xml();
            auto again = loadExpectingSuccess(first, repeated);
            const std::string second = again.xml();
            // Comparing inside EXPECT_TRUE keeps a failure readable: EXPECT_EQ would print both
            // whole documents, while this shows the first 2000 bytes of one.
            EXPECT_TRUE(first == second) << visibleText(first.substr(0, 2000));
            // A third generation is compared by size only; the full comparison has been made
            // between the first two.
            EXPECT_EQ(loadExpectingSuccess(second, repeated).xml().size(), second.size());
        });
    }
}

// Item attributes, a composite's type, records with an empty or absent value and composites without content
// do not come back from a save and a load.
TEST(RoundTrip, ItemAttributesAndItemsWithoutContentDoNotComeBack) {
    forBothHolders([](bool repeated) {
        auto m = OrvaneDocumentManager::initForMultiProperties(repeated);
        auto root = m.rootItem();
        root->setName("Main");
        root->setType("Return");
        root->addAttribueWithValue("version", "2");
        addRecord(*root, "Empty", "");
        addRecord(*root, "Absent", std::nullopt);
        addRecord(*root, "Kept", "k");
        root->addNewCompositeProperty("Hollow");
        auto item = root->addNewChildItemName("Wage", "Employer1");
        // The attribute setter is reached through OrvaneDocument. A reference cast that fails
        // throws std::bad_cast, so this relies on new child items being of that type.
        dynamic_cast<OrvaneDocument&>(*item).addAttribueWithValue("id", "7");
        auto typedComposite = root->addNewCompositeProperty("Address");
        typedComposite->setType("Home");
        addRecord(*typedComposite, "City", "Springfield");

        auto back = loadExpectingSuccess(m.xml(), repeated);
        auto r = back.rootItem();
        // The default "none" differs from the stored "2", so getting it back shows that the
        // attribute is absent.
        EXPECT_EQ(r->valueForAttributeDefaultValue("version", "none"), "none");
        EXPECT_EQ(r->properties()->size(), 1u);
        // Values are compared without their keys, because the surviving record is filed under a
        // different key in each holder. Of Empty, Absent and Kept, only the last one's "k" is
        // left.
        EXPECT_EQ(r->multiPropertyEnteries(), std::vector<std::string>{"k"});
        EXPECT_FALSE(r->childeren().contains("Hollow"));
        // ASSERT here because the next line dereferences the entry. It returns from the lambda,
        // not from the whole test.
        ASSERT_TRUE(r->childeren().contains("Employer1"));
        EXPECT_EQ((*r->childeren().get("Employer1"))->valueForAttributeDefaultValue("id", "none"), "none");
        ASSERT_TRUE(r->childeren().contains("Address"));
        const auto& address = *r->childeren().get("Address");
        EXPECT_TRUE(address->isCompositePropertyNode());
        EXPECT_EQ(address->type(), std::nullopt);
    });
}

TEST(RoundTrip, RootWithoutBothNameAndTypeComesBackAsRoot) {
    struct Case {
        const char* label;
        Text name;
        Text type;
        Text typeBack;
    };
    // The name survives only together with a type, while a type survives alone. "Main" without a
    // type comes back as "Root" without a type; "Return" without a name comes back as "Root" of
    // type "Return".
    const Case cases[] = {
        {"name only", "Main", std::nullopt, std::nullopt},
        {"type only", std::nullopt, "Return", "Return"},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto m = OrvaneDocumentManager::init();
        m.rootItem()->setName(c.name);
        m.rootItem()->setType(c.type);
        auto back = loadExpectingSuccess(m.xml(), false);
        EXPECT_EQ(back.rootItem()->name(), "Root");
        EXPECT_EQ(back.rootItem()->type(), c.typeBack);
    }
}

TEST(RoundTrip, UntypedItemsComeBackWithNumberedNames) {
    auto m = OrvaneDocumentManager::init();
    auto root = m.rootItem();
    root->setName("Main");
    root->setType("Return");
    root->addNewChildItemName(std::nullopt, "Loose");  // no children: Item1
    // An empty type string counts as no type, just like nullopt above. The expected numbers fit
    // the child count plus one, 0 giving Item1 and 2 giving Item3, so the two items need different
    // counts to come back under different names.
    auto emptyType = root->addNewChildItemName("", "Parent");
    emptyType->addNewChildItemName("T", "a");
    emptyType->addNewChildItemName("T", "b");  // two children: Item3

    auto back = loadExpectingSuccess(m.xml(), false);
    const auto& children = back.rootItem()->childeren();
    EXPECT_FALSE(children.contains("Loose"));
    EXPECT_FALSE(children.contains("Parent"));
    EXPECT_TRUE(children.contains("Item1"));
    ASSERT_TRUE(children.contains("Item3"));
    // Both typed children must have followed their parent under its new name.
    EXPECT_EQ((*children.get("Item3"))->childeren().size(), 2u);
}

TEST(RoundTrip, HolderKeysAreNotWrittenAndRecordsAreFiledAnew) {
    {
        SCOPED_TRACE("unique-name holder: a renamed record comes back under its name");
        auto m = OrvaneDocumentManager::init();
        m.rootItem()->setName("Main");
        m.rootItem()->setType("Return");
        // The record is filed under Old before it is renamed. The text carries the record's name,
        // so the reload files it under New.
        addRecord(*m.rootItem(), "Old", "v")->setName("New");
        auto back = loadExpectingSuccess(m.xml(), false);
        EXPECT_FALSE(back.rootItem()->properties()->contains("Old"));
        EXPECT_EQ(back.rootItem()->valueForPropertyDefaultValue("New", "none"), "v");
    }
    {
        SCOPED_TRACE("repeated-entry holder: keys are given anew from Text0, attributes stay with their record");
        auto m = OrvaneDocumentManager::initForMultiProperties(true);
        auto root = m.rootItem();
        root->setName("Main");
        root->setType("Return");
        for (const char* v : {"a", "b", "c"}) root->addPropertyForNameWithValue("Line", v);
        root->removeProperty("Text0");
        // After the removal Text1 holds "b" and Text2 holds "c", so the attribute belongs to "b".
        // The reload numbers from zero again: "b" becomes Text0 and takes "kg" with it, and "c"
        // becomes Text1 without a unit.
        root->setAttributeForPropertyAttributeNameAttributeValue("Text1", "unit", "kg");
        auto back = loadExpectingSuccess(m.xml(), true);
        auto r = back.rootItem();
        EXPECT_EQ(r->valueForPropertyDefaultValue("Text0", "none"), "b");
        EXPECT_EQ(r->valueForPropertyDefaultValue("Text1", "none"), "c");
        EXPECT_EQ(r->valueForPropertyDefaultValue("Text2", "none"), "none");
        EXPECT_EQ(r->valueForAttributeOfPropertyAttributeNameDefaultValue("Text0", "unit", "none"), "kg");
        EXPECT_EQ(r->valueForAttributeOfPropertyAttributeNameDefaultValue("Text1", "unit", "none"), "none");
    }
}

// TAB, LF and CR in attribute values came back as spaces, and CR in text as LF: "P\tQ" and "P Q" became one
// property, "l1\nl2" in an attribute came back as "l1 l2", and "a\rb" as "a\nb".
TEST(RoundTrip, TabLineFeedAndCarriageReturnComeBackAsTheyWere) {
    forBothHolders([](bool repeated) {
        auto m = OrvaneDocumentManager::initForMultiProperties(repeated);
        auto root = m.rootItem();
        root->setName("Main\t1");
        root->setType("Return\r\n");
        // These two names differ only in TAB against space. An XML parser turns a literal TAB or
        // line feed in an attribute value into a space, so the names stay apart only if the save
        // writes such characters as character references.
        addRecord(*root, "P\tQ", "100");
        addRecord(*root, "P Q", "200");
        addRecord(*root, "Note", "x")->addAttributeWithNameWithValue("note", "l1\nl2");
        // Covers a lone CR, a CR LF pair and an LF followed by TAB. XML line-end handling would
        // turn a literal CR or CR LF into a single LF.
        addRecord(*root, "Value", "a\rb\r\nc\n\td");
        // The type is T, TAB, "ab": the escape ends after the t.
        root->addNewChildItemName("T\tab", "Item\n2");

        auto back = loadExpectingSuccess(m.xml(), repeated);
        auto r = back.rootItem();
        EXPECT_EQ(r->name(), "Main\t1");
        EXPECT_EQ(r->type(), "Return\r\n");
        // The repeated-entry holder numbers records in the order they were added, so Text0 to
        // Text3 stand for the four above. The nullopt default cannot equal an expected string, so
        // a missing record fails.
        EXPECT_EQ(r->valueForPropertyDefaultValue(repeated ? "Text0" : "P\tQ", std::nullopt), "100");
        EXPECT_EQ(r->valueForPropertyDefaultValue(repeated ? "Text1" : "P Q", std::nullopt), "200");
        EXPECT_EQ(r->valueForAttributeOfPropertyAttributeNameDefaultValue(repeated ? "Text2" : "Note", "note",
                                                                          std::nullopt),
                  "l1\nl2");
        EXPECT_EQ(r->valueForPropertyDefaultValue(repeated ? "Text3" : "Value", std::nullopt), "a\rb\r\nc\n\td");
        ASSERT_TRUE(r->childeren().contains("Item\n2"));
        EXPECT_EQ((*r->childeren().get("Item\n2"))->type(), "T\tab");
        EXPECT_EQ(dump(*r), dump(*root));
    });
}

// A manager whose root, named Main of type Return, the host filled with build.
OrvaneDocumentManager hostBuilt(bool repeated, const std::function<void(OrvaneItem& root)>& build) {
    auto built = OrvaneDocumentManager::initForMultiProperties(repeated);
    // Both name and type are set because a root lacking either comes back named Root, which would
    // spoil every whole-tree comparison.
    built.rootItem()->setName("Main");
    built.rootItem()->setType("Return");
    build(*built.rootItem());
    return built;
}


// Trees a host builds, each of which must load back as the same tree and save to the same text again.
TEST(RoundTrip, HostBuiltTreesComeBackWhole) {
    using Build = std::function<void(OrvaneItem& root)>;
    // One "n" and 59,999 times "a" make the 60,000 bytes. The case lambdas capture this string and
    // the next by reference, so both are declared ahead of the table.
    const std::string longName = "n" + std::string(59999, 'a');
    const std::string longValue(11 * 1000 * 1000, 'v');
    const struct {
        const char* label;
        Build build;
    } cases[] = {
        {"whitespace of every kind in every place",
         [](OrvaneItem& root) {
             for (const char* ws : {"\t", "\n", "\r", "\r\n", " \t\r\n ", "\n\n"}) {
                 // Names, types, keys and values each get the whitespace. The six variants also
                 // have to stay distinct: if "\r\n" were read as "\n", two records, items and
                 // composites would collide.
                 const std::string w = ws;
                 auto record = addRecord(root, "p" + w + "q", w + "v" + w);
                 record->addAttributeWithNameWithValue("a", w + "x" + w);
                 root.addNewChildItemName("t" + w, "i" + w)->addPropertyForNameWithValue("k", w);
                 addRecord(*root.addNewCompositeProperty("c" + w), "k" + w, "only" + w);
             }
         }},
        {"values that are only whitespace",
         [](OrvaneItem& root) {
             addRecord(root, "Space", " ");
             addRecord(root, "Tab", "\t");
             addRecord(root, "Newline", "\n");
             addRecord(root, "Return", "\r");
         }},
        {"markup characters and non-ASCII text",
         [](OrvaneItem& root) {
             // "]]>" may not stand literally in XML character data, and "&amp;" must come back as
             // those five characters, which shows that the value is escaped once and decoded once.
             addRecord(root, "<&>\"'", "]]> &amp; <x/> \"q\" 'a' M\xC3\xBCller \xF0\x9F\x92\xB0")
                 ->addAttributeWithNameWithValue("x", "&lt; <&> \"'");
             root.addNewChildItemName("&\"<", "]]>")->addPropertyForNameWithValue("&#38;", "&#38;");
         }},
        {"a chain of 256 items below the root with a property at the bottom",
         [](OrvaneItem& root) {
             std::shared_ptr<OrvaneItem> item = root.addNewChildItemName("t", "c0");
             // The loop adds c1 to c255 below c0, 256 items in all, and leaves item at the deepest
             // one, which receives Leaf.
             for (int i = 1; i < 256; ++i) item = item->addNewChildItemName("t", "c" + std::to_string(i));
             item->addPropertyForNameWithValue("Leaf", "v");
         }},
        {"nested composites",
         [](OrvaneItem& root) {
             std::shared_ptr<OrvaneItem> item = root.addNewCompositeProperty("c0");
             for (int i = 1; i < 50; ++i) {
                 addRecord(*item, "p", std::to_string(i));
                 item = item->addNewCompositeProperty("c" + std::to_string(i));
             }
             // Records 1 to 49 went into c0 to c48. The innermost composite, c49, needs this one,
             // as a composite without content would not come back.
             addRecord(*item, "p", "last");
         }},
        {"an attribute name of 60,000 bytes",
         [&longName](OrvaneItem& root) { addRecord(root, "p", "v")->addAttributeWithNameWithValue(longName, "x"); }},
        {"an attribute value of 11 MB",
         [&longValue](OrvaneItem& root) { addRecord(root, "p", "v")->addAttributeWithNameWithValue("a", longValue); }},
        {"an item name and type of 11 MB",
         [&longValue](OrvaneItem& root) { root.addNewChildItemName(longValue, longValue)->addPropertyForNameWithValue("p", "v"); }},
        {"a record with 10,000 attributes, as many as a load keeps",
         [](OrvaneItem& root) {
             auto record = addRecord(root, "p", "v");
             // Names run from a0 to a9999. One more attribute would be left out of the text and
             // the trees would differ.
             for (int i = 0; i < 10000; ++i) record->addAttributeWithNameWithValue("a" + std::to_string(i), std::to_string(i));
         }},
        {"attribute keys that look like other vocabulary",
         [](OrvaneItem& root) {
             auto record = addRecord(root, "p", "v");
             // "Name" differs from the reserved "name" only in case, and "xmlnsx" merely begins
             // like a namespace declaration, so both must be kept. Each value repeats its key, so
             // a mix-up would show.
             for (const char* key : {"Name", "type", "xmlnsx", "Property"}) record->addAttributeWithNameWithValue(key, key);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        forBothHolders([&c](bool repeated) {
            // The tree is built anew for each holder, since the holder kind is fixed when the
            // manager is created.
            auto built = hostBuilt(repeated, c.build);
            const std::string saved = built.xml();
            auto loaded = loadExpectingSuccess(saved, repeated);
            EXPECT_TRUE(dump(*loaded.rootItem()) == dump(*built.rootItem()))
                << visibleText(dump(*loaded.rootItem()).substr(0, 3000));
            EXPECT_TRUE(loaded.xml() == saved) << visibleText(saved.substr(0, 3000));
        });
    }
}

// What the text form cannot carry: characters outside XML's Char production are dropped (and names that then
// collide become one), item attributes are not written, nor are record attribute keys that are no XML name or
// that would declare a namespace. The reload is what the fuzz targets' model of the round trip predicts.
TEST(RoundTrip, WhatTheTextFormDropsIsDroppedAsPredicted) {
    using Build = std::function<void(OrvaneItem& root)>;
    const struct {
        const char* label;
        Build build;
        std::size_t rootRecordsBack;  // records of the root after the reload (unique-name holder)
    } cases[] = {
        {"control characters dropped, names then collide",
         [](OrvaneItem& root) {
             // Both this name and the next are written as "PQ", so the unique-name holder ends
             // with one record for them. The third loses its whole value and is not read back:
             // three records go in, one returns.
             addRecord(root, "P\x01Q", "1");
             addRecord(root, "PQ", "2");
             addRecord(root, "R\xEF\xBF\xBF", "\x0B");  // an empty value after the drop: read as nothing
         },
         1},
        {"item attributes are not written",
         [](OrvaneItem& root) {
             dynamic_cast<OrvaneDocument&>(root).addAttribueWithValue("version", "2");
             addRecord(root, "p", "v");
         },
         1},
        {"keys that are no XML name or declare a namespace",
         [](OrvaneItem& root) {
             auto record = addRecord(root, "p", "v");
             // The count of 1 covers only the record itself, which stays whichever keys are
             // dropped; the keys are left to checkRoundTrip.
             for (const char* key : {"xmlns", "xmlns:a", "1abc", "a b", "name", "kept"}) record->addAttributeWithNameWithValue(key, "v");
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        forBothHolders([&c](bool repeated) {
            auto built = hostBuilt(repeated, c.build);
            const std::string saved = built.xml();
            try {
                // The built tree cannot serve as the expected result here, because losses are
                // intended. The check compares with a prediction and throws on a mismatch, which
                // the handler turns into a test failure so that the remaining cases still run.
                orvane::fuzzcheck::checkRoundTrip(built, saved, repeated, orvane::fuzzcheck::treeDepth(built.rootItem()) + 1);
            } catch (const orvane::fuzzcheck::CheckFailure& e) {
                ADD_FAILURE() << e.what();
            }
            // The expected counts hold for unique names only. The repeated-entry holder keeps
            // entries of equal name apart, so the first case would leave two records there instead
            // of one.
            if (!repeated) {
                EXPECT_EQ(loadExpectingSuccess(saved, repeated).rootItem()->properties()->size(), c.rootRecordsBack);
            }
        });
    }
}

}  // namespace
