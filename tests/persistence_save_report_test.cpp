// The honest save: what xml() writes loads back, and xml(report) names every place where the text does not
// carry the tree. Each case is checked against the property that defines it (fuzz/checks.h's
// checkHonestSave: the text loads back, the reloaded tree equals the saved one except where the report says,
// and its load report finds nothing the save report did not name), and against the findings it must give.
#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include "checks.h"
#include "test_support.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using testing::addRecord;
using testing::forBothHolders;

// A finding in one line: kind, the path from the root, then #property and @attribute where there is one.
std::string brief(const SaveFinding& f) {
    std::string out = f.kind == SaveFindingKind::NotKept ? "not-kept" : f.kind == SaveFindingKind::Changed ? "changed" : "too-deep";
    out += " /";
    for (std::size_t i = 0; i < f.path.size(); ++i) out += (i ? "/" : "") + f.path[i];
    if (f.property) out += " #" + *f.property;
    if (f.attribute) out += " @" + *f.attribute;
    return out;
}

std::vector<std::string> briefs(const SaveReport& report) {
    std::vector<std::string> out;
    for (const SaveFinding& f : report) out.push_back(brief(f));
    return out;
}

// The tree of the case: a root named Main of type Return, then what build adds.
OrvaneDocumentManager built(bool repeated, const std::function<void(OrvaneDocument& root)>& build) {
    auto m = OrvaneDocumentManager::initForMultiProperties(repeated);
    m.rootItem()->setName("Main");
    m.rootItem()->setType("Return");
    build(*m.rootItem());
    return m;
}

OrvaneDocumentManager loaded(const std::string& text, bool repeated, LoadReport* report = nullptr) {
    auto m = OrvaneDocumentManager::initForMultiProperties(repeated);
    m.setDiagnosticLog([](const std::string&) {});
    LoadReport own;
    EXPECT_TRUE(m.loadXmlString(text, report ? *report : own)) << text.substr(0, 200);
    return m;
}

// Saves with a report, checks the honest-save property, and returns the report.
SaveReport savedHonestly(const OrvaneDocumentManager& m, bool repeated, std::string* text = nullptr) {
    SaveReport report;
    const std::string saved = m.xml(report);
    EXPECT_EQ(saved, m.xml()) << "the report changed the text";
    try {
        fuzzcheck::checkHonestSave(m, saved, report, repeated, fuzzcheck::treeDepth(m.rootItem()) + 1);
        fuzzcheck::checkRoundTrip(m, saved, repeated, fuzzcheck::treeDepth(m.rootItem()) + 1, &report);
    } catch (const fuzzcheck::CheckFailure& e) {
        ADD_FAILURE() << e.what();
    }
    for (const SaveFinding& f : report) EXPECT_FALSE(f.message.empty()) << brief(f);
    if (text) *text = saved;
    return report;
}

std::string attributes(const char* prefix, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " " + std::string(prefix) + std::to_string(i) + "=\"1\"";
    return out;
}

struct Case {
    const char* what;
    std::function<OrvaneDocumentManager(bool repeated)> make;
    std::vector<std::string> unique;    // the findings with the unique-name holder
    std::vector<std::string> repeated;  // with the repeated-entry holder
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"a record of 10,001 attributes is written with its first 10,000",
         [](bool r) {
             return built(r, [](OrvaneDocument& root) {
                 auto record = root.addPropertyRecord("A", "1");
                 for (int i = 0; i <= 10000; ++i) record->addAttributeWithNameWithValue("a" + std::to_string(i), "1");
             });
         },
         {"not-kept / #A @a10000"},
         {"not-kept / #Text0 @a10000"}},
        {"two merged start tags of 600 attributes load, save and load again",
         [](bool r) {
             return loaded("<Object name=\"M\" type=\"T\"><Property name=\"A\"" + attributes("a", 600) +
                               ">1</Property><Property name=\"A\"" + attributes("b", 600) + ">2</Property></Object>",
                           r);
         },
         {},
         {}},
        {"a record key of 1,000,001 bytes is left out",
         [](bool r) {
             return built(r, [](OrvaneDocument& root) {
                 root.addPropertyRecord("A", "1")->addAttributeWithNameWithValue(std::string(1000001, 'k'), "v");
             });
         },
         {"not-kept / #A @" + std::string(1000001, 'k')},
         {"not-kept / #Text0 @" + std::string(1000001, 'k')}},
        {"keys with a colon, or that are no XML name, or name, are left out",
         [](bool r) {
             return built(r, [](OrvaneDocument& root) {
                 auto record = root.addPropertyRecord("A", "1");
                 for (const char* key : {"a:b", ":a", "a:", "a:b:c", "x:name", "1st", "name", "xmlns", "ok"})
                     record->addAttributeWithNameWithValue(key, "v");
             });
         },
         {"not-kept / #A @a:b", "not-kept / #A @:a", "not-kept / #A @a:", "not-kept / #A @a:b:c", "not-kept / #A @x:name",
          "not-kept / #A @1st", "not-kept / #A @name", "not-kept / #A @xmlns"},
         {"not-kept / #Text0 @a:b", "not-kept / #Text0 @:a", "not-kept / #Text0 @a:", "not-kept / #Text0 @a:b:c",
          "not-kept / #Text0 @x:name", "not-kept / #Text0 @1st", "not-kept / #Text0 @name", "not-kept / #Text0 @xmlns"}},
        {"names that become one once characters XML cannot hold are dropped",
         [](bool r) {
             return built(r, [](OrvaneDocument& root) {
                 root.addPropertyRecord("Amount", "1");
                 root.addPropertyRecord("Amount\x01", "2");
                 root.addPropertyRecord("Amount\xFF", "3");
             });
         },
         {"not-kept / #Amount\x01", "not-kept / #Amount\xFF"},
         {"changed / #Text1", "changed / #Text2"}},
        {"items that become one once characters are dropped: the first keeps its data",
         [](bool r) {
             return built(r, [](OrvaneDocument& root) {
                 root.addNewChildItemName("Wage", "Emp")->addPropertyForNameWithValue("Amount", "1");
                 root.addNewChildItemName("Wage", "Emp\x02")->addPropertyForNameWithValue("Amount", "2");
             });
         },
         {"not-kept /Emp\x02"},
         {"not-kept /Emp\x02"}},
        {"values, types and attribute values that lose characters",
         [](bool r) {
             return built(r, [](OrvaneDocument& root) {
                 root.addPropertyRecord("A", "a\x01" "b")->addAttributeWithNameWithValue("k", "\xEF\xBF\xBE" "x");
                 root.addNewChildItemName("W\x0B", "E")->addPropertyForNameWithValue("P", "1");
             });
         },
         {"changed / #A @k", "changed / #A", "changed /E"},
         {"changed / #Text0 @k", "changed / #Text0", "changed /E"}},
        {"item attribute maps are not written",
         [](bool r) {
             return loaded("<Return name=\"M\" type=\"T\" version=\"2\"><Object name=\"E\" type=\"W\" id=\"7\" k=\"1\">"
                           "<Property name=\"P\">1</Property></Object></Return>",
                           r);
         },
         {"not-kept / @version", "not-kept /E @id"},
         {"not-kept / @version", "not-kept /E @id"}},
        {"an empty value, loaded from an empty CDATA section, loads back as nothing",
         [](bool r) { return loaded("<Object name=\"M\" type=\"T\"><Property name=\"A\"><![CDATA[]]></Property></Object>", r); },
         {"not-kept / #A"},
         {"not-kept / #Text0"}},
        {"an empty composite property loads back as nothing",
         [](bool r) { return built(r, [](OrvaneDocument& root) { root.addNewCompositeProperty("Address"); }); },
         {"not-kept /Address"},
         {"not-kept /Address"}},
        {"items without a type come back numbered; a root without a type loses its name",
         [](bool r) {
             auto m = built(r, [](OrvaneDocument& root) {
                 root.addNewChildItemName(std::nullopt, "Note")->addPropertyForNameWithValue("P", "1");
             });
             m.rootItem()->setType(std::nullopt);
             return m;
         },
         {"changed /", "changed /Note"},
         {"changed /", "changed /Note"}},
        {"records and items without a name take the name of the item around them",
         [](bool r) {
             return built(r, [](OrvaneDocument& root) {
                 root.addPropertyRecord("A", "1")->setName(std::nullopt);
                 root.addPropertyRecord("B", "2")->setName("C");
             });
         },
         {"changed / #A", "changed / #B"},
         {"changed / #Text0"}},
        {"a record renamed onto another record's name is left out, not merged",
         [](bool r) {
             return built(r, [](OrvaneDocument& root) {
                 root.addPropertyRecord("A", "1");
                 root.addPropertyRecord("B", "2")->setName("A");
             });
         },
         {"not-kept / #B"},
         {}},
    };
    return all;
}

TEST(SaveReport, EveryPlaceTheTextDoesNotCarryIsNamedAndTheTextLoadsBack) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        forBothHolders([&](bool repeated) {
            const auto m = c.make(repeated);
            const SaveReport report = savedHonestly(m, repeated);
            EXPECT_EQ(briefs(report), repeated ? c.repeated : c.unique);
        });
    }
}

// The manual lists what the text form does not carry, one line per case of the table above.
TEST(SaveReport, ManualListsEveryCase) {
    const std::string page =
        testing::readFile(std::filesystem::path(ORVANE_TEST_DATA_DIR) / ".." / ".." / "docs" / "reports.md");
    for (const Case& c : cases()) EXPECT_NE(page.find(std::string("- ") + c.what), std::string::npos) << c.what;
}

// The loader's side of the same limit: merged start tags give a record at most 10,000 attributes, and the
// rest are a finding; what is kept saves into text that loads back.
TEST(SaveReport, LoadKeepsTenThousandAttributesOnARecordAndSaysSoPastThat) {
    const std::string text = "<Object name=\"M\" type=\"T\"><Property name=\"A\"" + attributes("a", 6000) +
                             ">1</Property><Property name=\"A\"" + attributes("b", 6000) + ">2</Property></Object>";
    LoadReport report;
    const auto m = loaded(text, false, &report);
    const auto record = m.rootItem()->propertyEntries().get("A");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ((*record)->attributes().size(), 10000u);
    ASSERT_EQ(report.size(), 2u);  // the second element replaces the first's value, and 2,000 are not kept
    EXPECT_EQ(report[1].kind, LoadFindingKind::NotKept);
    EXPECT_NE(report[1].message.find("2000 attributes"), std::string::npos) << report[1].message;
    EXPECT_TRUE(savedHonestly(m, false).empty());
}

// A DOCTYPE's attribute defaults count towards the record's attributes like any others.
TEST(SaveReport, TenThousandAttributeDefaultsLoadAndTheirSaveLoadsBack) {
    std::string text = "<!DOCTYPE Object [<!ATTLIST Property";
    for (int i = 0; i < 10000; ++i) text += " d" + std::to_string(i) + " CDATA \"v\"";
    text += ">]><Object name=\"M\" type=\"T\"><Property name=\"A\">1</Property></Object>";
    forBothHolders([&](bool repeated) {
        const auto m = loaded(text, repeated);
        EXPECT_EQ(m.rootItem()->propertyEntries().begin()->second->attributes().size(), 10000u);
        EXPECT_TRUE(savedHonestly(m, repeated).empty());
    });
}

// A chain deeper than a load reads is written whole, and the report names the first item past the depth.
TEST(SaveReport, TreeDeeperThanALoadReadsIsNamedAtItsFirstItemPastTheDepth) {
    auto m = built(false, [](OrvaneDocument& root) {
        std::shared_ptr<OrvaneItem> item = root.addNewChildItemName("t", "c0");
        for (int i = 1; i < 2005; ++i) item = item->addNewChildItemName("t", "c" + std::to_string(i));
    });
    std::string text;
    const SaveReport report = savedHonestly(m, false, &text);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].kind, SaveFindingKind::TooDeep);
    EXPECT_EQ(report[0].path.size(), 2001u);
    EXPECT_EQ(report[0].path.back(), "c2000");
    EXPECT_NE(text.find("name=\"c2004\""), std::string::npos);
}

// The report is replaced on each save, and emptied when the save throws (a tree that contains itself).
TEST(SaveReport, IsReplacedOnEverySaveAndEmptiedWhenTheSaveThrows) {
    auto m = built(false, [](OrvaneDocument& root) { root.addNewCompositeProperty("Empty"); });
    SaveReport report;
    m.xml(report);
    m.xml(report);
    EXPECT_EQ(report.size(), 1u);
    auto child = m.rootItem()->addNewChildItemName("t", "loop");
    child->addChildItem(child->parent());
    EXPECT_THROW(m.xml(report), InvalidArgument);
    EXPECT_TRUE(report.empty());
    child->removeItem("Main");
}

// A child left out of the text is still part of the tree: a cycle through it is refused.
TEST(SaveReport, CycleThroughALeftOutChildIsRefused) {
    auto m = built(false, [](OrvaneDocument& root) {
        root.addNewChildItemName("Wage", "Emp");
        root.addNewChildItemName("Wage", "Emp\x02")->addNewChildItemName("t", "inner");
    });
    auto inner = (*(*m.rootItem()->childeren().get("Emp\x02"))->childeren().get("inner"));
    inner->addChildItem(m.rootItem());
    SaveReport report;
    EXPECT_THROW(m.xml(report), InvalidArgument);
    EXPECT_THROW(m.xml(), InvalidArgument);
    inner->removeItem("Main");
}

}  // namespace
}  // namespace orvane
