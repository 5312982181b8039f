// The document manager: its constructors, root operations, loads into the root, failures and the log.
#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <string>
#include <vector>

using namespace orvane;

namespace {

// Collects what a manager logs, in order of arrival, so that a test can check both the texts and
// how many there were. The function from sink() holds a pointer to this object, so the object has
// to stay in place, neither moved nor destroyed, while a manager may still call it.
struct Logged {
    std::vector<std::string> messages;
    OrvaneDocumentManager::DiagnosticLog sink() {
        return [this](const std::string& m) { messages.push_back(m); };
    }
};

// The reason that an item gives when a child with an absent name is stored in it.
std::string absentNameReason() {
    // The text is taken from a real refusal instead of being written out here, so the tests below
    // keep matching if the library words it differently. Neither item gets a name, which is what
    // makes addChildItem throw.
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto child = OrvaneDocument::initForRepeatedProp(false);
    try {
        parent->addChildItem(child);
    } catch (const InvalidArgument& e) {
        return e.what();
    }
    // Reached only if the child is accepted. The tests that compare a log message with this text
    // then fail instead of passing by accident.
    return "no error";
}

// Tells the holder kind by behaviour: the same name is added twice, and a unique-name holder ends
// with one property where a repeated-entry holder ends with two. The item must hold no properties
// beforehand, since the test is on the total count.
bool isUniqueHolder(const std::shared_ptr<OrvaneDocument>& item) {
    item->addPropertyForNameWithValue("probe", "1");
    item->addPropertyForNameWithValue("probe", "2");
    const bool unique = item->properties()->size() == 1;
    // The item is left as it was found. In a repeated-entry holder the two probes are removed
    // under the keys Text0 and Text1, not under the name they were added with.
    item->removeProperty(unique ? "probe" : "Text0");
    if (!unique) item->removeProperty("Text1");
    return unique;
}

}  // namespace

TEST(Manager, ConstructorsMakeTheRootOfTheChosenHolderKind) {
    const struct {
        const char* what;
        OrvaneDocumentManager manager;
        bool unique;
    } cases[] = {
        {"init", OrvaneDocumentManager::init(), true},
        {"initForMultiProperties(false)", OrvaneDocumentManager::initForMultiProperties(false), true},
        {"initForMultiProperties(true)", OrvaneDocumentManager::initForMultiProperties(true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto root = c.manager.rootItem();
        ASSERT_NE(root, nullptr);
        // Both accessors must give the same object, not equal copies; the pointers are compared.
        EXPECT_EQ(root, c.manager.rootDelegate());
        EXPECT_FALSE(root->name());
        EXPECT_FALSE(root->type());
        EXPECT_EQ(root->parent(), nullptr);
        EXPECT_FALSE(root->isCompositePropertyNode());
        EXPECT_TRUE(root->childeren().empty());
        // The flag and the behaviour are checked separately: handleRepeatedProperties() is what
        // the item says of itself, isUniqueHolder() is what it does when a name comes twice.
        EXPECT_EQ(root->handleRepeatedProperties(), !c.unique);
        EXPECT_EQ(isUniqueHolder(root), c.unique);
    }
}

// The load has to write into the item that was passed in, not into a replacement, so the results
// are read through the test's own pointer and not through the manager.
TEST(Manager, InitWithItemHoldsThatVeryItemAndALoadFillsIt) {
    auto item = OrvaneDocument::initForRepeatedProp(false);
    auto m = OrvaneDocumentManager::initWithItem(item);
    EXPECT_EQ(m.rootItem(), item);
    ASSERT_TRUE(m.loadXmlString(R"(<Doc type="Return" name="Main"><Property name="A">1</Property></Doc>)"));
    EXPECT_EQ(item->name(), "Main");
    EXPECT_EQ(item->valueForPropertyDefaultValue("A", std::nullopt), "1");
}

// The text holds an Object and a Property, so there is something to build. With a null root the
// load still returns true, logs nothing and does not create a root on its own.
TEST(Manager, WithoutARootALoadBuildsNothingAndSucceeds) {
    auto m = OrvaneDocumentManager::initWithItem(nullptr);
    EXPECT_EQ(m.rootItem(), nullptr);
    Logged log;
    m.setDiagnosticLog(log.sink());
    EXPECT_TRUE(m.loadXmlString(R"(<Doc type="T" name="N"><Object type="t"/><Property>1</Property></Doc>)"));
    EXPECT_EQ(m.rootItem(), nullptr);
    EXPECT_TRUE(log.messages.empty());
}

// Only the manager's pointer changes. The old root lives on through the local pointer and keeps
// its name, and null is accepted as a way to have no root.
TEST(Manager, SetRootDelegateReplacesTheRootAndLeavesTheOldOneAlone) {
    auto m = OrvaneDocumentManager::init();
    auto old = m.rootItem();
    old->setName("old");
    auto fresh = OrvaneDocument::initForRepeatedProp(true);
    m.setRootDelegate(fresh);
    EXPECT_EQ(m.rootItem(), fresh);
    EXPECT_EQ(old->name(), "old");
    m.setRootDelegate(nullptr);
    EXPECT_EQ(m.rootDelegate(), nullptr);
}

// Two paths of ensureRootItemName: with no root it makes one, with a root it keeps that object and
// only sets its type and name.
TEST(Manager, EnsureRootItemMakesAUniqueNameRootOnlyWhenThereIsNone) {
    // The manager starts with a repeated-entry root on purpose: the root made later is a
    // unique-name one all the same, so the kind chosen at construction is not carried over.
    auto m = OrvaneDocumentManager::initForMultiProperties(true);
    m.setRootDelegate(nullptr);
    m.ensureRootItemName("Return", "Main");
    auto made = m.rootItem();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->handleRepeatedProperties());
    EXPECT_EQ(made->type(), "Return");
    EXPECT_EQ(made->name(), "Main");

    auto loaded = OrvaneDocumentManager::init();
    ASSERT_TRUE(loaded.loadXmlString(
        R"(<Doc a="1" b="2"><Property name="P">v</Property><Object type="t" name="C"/></Doc>)"));
    const auto root = loaded.rootItem();
    // Renaming must not touch the contents: the property P, the child C and the attribute a from
    // the load are all looked up again below.
    loaded.ensureRootItemName(std::nullopt, "Renamed");
    EXPECT_EQ(loaded.rootItem(), root);
    EXPECT_FALSE(root->type());
    EXPECT_EQ(root->name(), "Renamed");
    EXPECT_EQ(root->valueForPropertyDefaultValue("P", std::nullopt), "v");
    EXPECT_EQ(root->childeren().size(), 1u);
    EXPECT_EQ(root->valueForAttributeDefaultValue("a", std::nullopt), "1");
}

TEST(Manager, TextWithoutADocumentFailsSilentlyAndChangesNothing) {
    auto m = OrvaneDocumentManager::init();
    Logged log;
    m.setDiagnosticLog(log.sink());
    // A known state comes first. Each text below must return false and leave name, type and the
    // single property as this load set them, which also shows that the root is not cleared before
    // a document has been found.
    ASSERT_TRUE(m.loadXmlString(R"(<Doc type="T" name="N"><Property name="P">1</Property></Doc>)"));
    for (const char* text : {"", " \n\t ", "just text", "<?xml version=\"1.0\"?>", "<!-- only a comment -->", "<"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(m.loadXmlString(text));
        EXPECT_EQ(m.rootItem()->name(), "N");
        EXPECT_EQ(m.rootItem()->type(), "T");
        EXPECT_EQ(m.rootItem()->properties()->size(), 1u);
    }
    EXPECT_TRUE(log.messages.empty());
}

// A typed Object without a name below a root without a name ends with an absent name, which the root's
// child map refuses: the load fails with that reason alone, keeping what was read before it.
TEST(Manager, WalkErrorFailsWithItsReasonAndKeepsWhatWasRead) {
    // The document element has two attributes but no name, so the root stays nameless. Done is
    // complete and is stored; the next Object has an empty name, which ends up as an absent one,
    // and is refused when it closes. The property After comes later in the text and is never read.
    auto m = OrvaneDocumentManager::init();
    Logged log;
    m.setDiagnosticLog(log.sink());
    EXPECT_FALSE(m.loadXmlString(R"(<Doc id="1" type="T"><Property name="P" k="v">1</Property>)"
                                 R"(<Object type="t" name="Done"/>)"
                                 R"(<Object type="t" name=""><Property name="Q">2</Property>)"
                                 R"(</Object><Property name="After">3</Property></Doc>)"));
    // The whole message is compared. This text needed no repair by the parser, so nothing may
    // follow the reason.
    ASSERT_EQ(log.messages, std::vector<std::string>{absentNameReason()});
    const auto root = m.rootItem();
    EXPECT_FALSE(root->name());
    EXPECT_EQ(root->type(), "T");
    EXPECT_EQ(root->valueForAttributeDefaultValue("id", std::nullopt), "1");
    EXPECT_EQ(root->valueForPropertyDefaultValue("P", std::nullopt), "1");
    // Only k is counted; the name of the Property element is not one of the property's attributes.
    EXPECT_EQ(root->properties()->get("P")->get()->attributes().size(), 1u);
    EXPECT_EQ(root->valueForPropertyDefaultValue("After", "none"), "none");
    ASSERT_EQ(root->childeren().size(), 1u);
    EXPECT_NE(root->childeren().get("Done"), nullptr);
}

// An item joins its parent when its element ends. The inner typed Object fails while the outer one
// is still open, so the outer one never reaches the root, and the property and the composite item
// it had already gathered stay out with it.
TEST(Manager, ItemsOpenWhenTheErrorCameStayOutOfTheTree) {
    auto m = OrvaneDocumentManager::init();
    Logged log;
    m.setDiagnosticLog(log.sink());
    EXPECT_FALSE(m.loadXmlString(R"(<Doc a="1" b="2"><Object><Property name="In">1</Property>)"
                                 R"(<Property name="Comp"><Property name="X">1</Property></Property>)"
                                 R"(<Object type="t"/></Object></Doc>)"));
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_TRUE(m.rootItem()->childeren().empty());
}

// A load adds to the root and does not empty it. Name and type are overwritten, and a child goes
// only when the new text has one of the same name. P comes once in each text, so the unique-name
// holder ends with 1 property and the repeated-entry holder with 2.
TEST(Manager, SecondLoadRenamesTheRootAndKeepsChildrenOfTheFirst) {
    const struct {
        bool repeated;
        std::size_t properties;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repeated ? "repeated-entry holder" : "unique-name holder");
        auto m = OrvaneDocumentManager::initForMultiProperties(c.repeated);
        const char* first = R"(<Doc type="A" name="First"><Property name="P">1</Property>)"
                            R"(<Object type="t" name="Only1"/>)"
                            R"(<Object type="t" name="Both"><Property name="X">1</Property></Object></Doc>)";
        const char* second =
            R"(<Doc type="B" name="Second"><Property name="P">2</Property><Object type="t" name="Both"/></Doc>)";
        ASSERT_TRUE(m.loadXmlString(first));
        ASSERT_TRUE(m.loadXmlString(second));
        const auto root = m.rootItem();
        EXPECT_EQ(root->name(), "Second");
        EXPECT_EQ(root->type(), "B");
        EXPECT_NE(root->childeren().get("Only1"), nullptr);
        ASSERT_NE(root->childeren().get("Both"), nullptr);
        // Both is replaced as a whole and not merged: the X of the first text is gone, since the
        // second text's Both is empty.
        EXPECT_TRUE((*root->childeren().get("Both"))->properties()->empty());
        EXPECT_EQ(root->properties()->size(), c.properties);
    }
}

TEST(Manager, FailedLoadOfRepairedTextSaysWhereTheParserRepairedIt) {
    auto m = OrvaneDocumentManager::init();
    Logged log;
    m.setDiagnosticLog(log.sink());
    EXPECT_FALSE(m.loadXmlString("<Doc id=\"1\" type=\"T\">\n<Object><Property name=\"A\">1</Object>"
                                 "\n<Object type=\"t\"/></Doc>"));
    ASSERT_EQ(log.messages.size(), 1u);
    const std::string& m0 = log.messages[0];
    EXPECT_EQ(m0.rfind(absentNameReason(), 0), 0u) << m0;
    EXPECT_NE(m0.find("line 2, column"), std::string::npos) << m0;
    EXPECT_NE(m0.find("does not match the start tag"), std::string::npos) << m0;
}

TEST(Manager, DefaultLogWritesTheReasonAndANewlineToStandardError) {
    auto m = OrvaneDocumentManager::init();
    // The two attributes matter. With fewer than two the root would be named Root and could lend
    // that name to the Object, and the load would not fail. The same holds for the other failing
    // texts with a and b in this file.
    const char* failing = R"(<Doc a="1" b="2"><Object type="t"/></Doc>)";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m.loadXmlString(failing));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), absentNameReason() + "\n");

    Logged log;
    m.setDiagnosticLog(log.sink());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m.loadXmlString(failing));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.messages.size(), 1u);

    m.setDiagnosticLog(nullptr);  // back to standard error
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m.loadXmlString(failing));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), absentNameReason() + "\n");
}

// A load started from the log of the load that is still running would change the tree under it: it is
// refused, and the outer load ends as it would have. Into another manager it is an ordinary load.
TEST(Manager, LoadFromItsOwnLogIsRefusedAndTheOuterLoadEndsAsBefore) {
    // Kept comes before the Object that fails, so it is already in the tree when the log is
    // called. That lets the test see whether a refused inner load disturbed it.
    const char* failing = R"(<Doc a="1" b="2"><Property name="Kept">1</Property><Object type="t"/></Doc>)";
    auto m = OrvaneDocumentManager::init();
    auto other = OrvaneDocumentManager::init();
    std::vector<std::string> seen;
    std::string refusal;
    bool otherLoaded = false;
    // Both overloads of loadXmlString are tried on the running manager and must give the same
    // refusal, while the other manager loads normally in the same call. The refusal arrives as an
    // exception here, not as another log message, so seen ends with one entry.
    m.setDiagnosticLog([&](const std::string& message) {
        seen.push_back(message);
        refusal = orvane::testing::invalidReason([&] { m.loadXmlString("<Doc><Property name=\"X\">2</Property></Doc>"); });
        LoadReport report;
        EXPECT_EQ(orvane::testing::invalidReason([&] { m.loadXmlString("<Doc/>", report); }), refusal);
        otherLoaded = other.loadXmlString("<Doc><Property name=\"Y\">3</Property></Doc>");
    });
    EXPECT_FALSE(m.loadXmlString(failing));
    EXPECT_EQ(seen, std::vector<std::string>{absentNameReason()});
    EXPECT_EQ(refusal,
              "loadXmlString: called from this manager's own diagnostic log, while a load into it is still running");
    EXPECT_EQ(m.rootItem()->valueForPropertyDefaultValue("Kept", std::nullopt), "1");
    EXPECT_FALSE(m.rootItem()->valueForPropertyDefaultValue("X", std::nullopt));
    EXPECT_TRUE(otherLoaded);
    EXPECT_EQ(other.rootItem()->valueForPropertyDefaultValue("Y", std::nullopt), "3");

    // Once the log has returned, the manager loads again.
    m.setDiagnosticLog(nullptr);
    EXPECT_TRUE(m.loadXmlString("<Doc><Property name=\"X\">2</Property></Doc>"));
}

// A log that replaces itself while it runs must not free the function that is running.
TEST(Manager, LogThatReplacesItselfWhileRunning) {
    auto m = OrvaneDocumentManager::init();
    // The count is shared because the lambda holds its own copy of the pointer. If replacing the
    // log destroyed the running function, that copy would be gone when it is used after the inner
    // setDiagnosticLog, even though the test's own pointer keeps the number alive.
    auto calls = std::make_shared<int>(0);
    m.setDiagnosticLog([&m, calls](const std::string&) {
        m.setDiagnosticLog([](const std::string&) {});
        ++*calls;  // the capture must still be alive here
    });
    EXPECT_FALSE(m.loadXmlString(R"(<Doc a="1" b="2"><Object type="t"/></Doc>)"));
    EXPECT_EQ(*calls, 1);
}

// No log is set, so standard error is where a message would go. The first text has a mismatched
// tag, an undefined entity and an undeclared prefix, all repaired, and loads; the second holds no
// document and fails. Both must stay silent.
TEST(Manager, ParserMessagesNeverReachStandardError) {
    auto m = OrvaneDocumentManager::init();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(m.loadXmlString("<Doc><a></b><Property name=\"x\">&undefined;</Property><u:x/></Doc>"));
    EXPECT_FALSE(m.loadXmlString("garbage"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Manager, MovingTakesTheRootAndTheLog) {
    auto a = OrvaneDocumentManager::init();
    Logged log;
    a.setDiagnosticLog(log.sink());
    const auto root = a.rootItem();
    // Shown by use, not only by pointers: a failing load through the new owner must reach the same
    // sink. The count goes to 1 after move construction and to 2 after move assignment, where c
    // also gives up the root and the holder kind it was made with.
    OrvaneDocumentManager b(std::move(a));
    EXPECT_EQ(b.rootItem(), root);
    EXPECT_FALSE(b.loadXmlString(R"(<Doc a="1" b="2"><Object type="t"/></Doc>)"));
    EXPECT_EQ(log.messages.size(), 1u);

    auto c = OrvaneDocumentManager::initForMultiProperties(true);
    c = std::move(b);
    EXPECT_EQ(c.rootItem(), root);
    EXPECT_FALSE(c.loadXmlString(R"(<Doc a="1" b="2"><Object type="t"/></Doc>)"));
    EXPECT_EQ(log.messages.size(), 2u);
}

TEST(ManagerThreads, RootReadWhileAnotherThreadReplacesIt) {
    auto m = OrvaneDocumentManager::init();
    const auto first = m.rootItem();
    const auto second = OrvaneDocument::initForRepeatedProp(false);
    // A plain int is enough only while one thread runs the reader and readWhileWriting returns
    // after that thread has ended.
    int bad = 0;
    // The root starts as first, and i = 0 writes second, i = 1 writes first and so on, so every
    // write really changes the pointer. A reader may see either one but never anything else.
    const std::size_t seen = orvane::testing::readWhileWriting(
        20000, [&](std::size_t i) { m.setRootDelegate(i % 2 ? first : second); },
        [&] {
            const auto r = m.rootDelegate();
            if (r != first && r != second) ++bad;
        });
    EXPECT_EQ(bad, 0);
    // Guards against an empty pass: without a single read, bad would be 0 whatever the manager
    // does.
    EXPECT_GT(seen, 0u);
}

// A moved-from manager makes its state again when it is given a root: a reader on another thread at that
// moment sees no root or the new one.
TEST(ManagerThreads, MovedFromManagerGivenARootWhileAnotherThreadReadsIt) {
    auto source = OrvaneDocumentManager::init();
    const auto kept = std::move(source);
    const auto root = OrvaneDocument::initForRepeatedProp(false);
    int bad = 0;
    // Only the first of the 100 writes meets a manager without state; the later ones store the
    // same root again. Null is therefore a valid reading, and anything that is neither null nor
    // root counts as bad.
    orvane::testing::readWhileWriting(
        100, [&](std::size_t) { source.setRootDelegate(root); },
        [&] {
            const auto r = source.rootDelegate();
            if (r && r != root) ++bad;
        });
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(source.rootItem(), root);
}
