// The host's side of an item: construction, naming, properties, attributes and the child map.
#include <orvane/document.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace orvane {
namespace {

using testing::childAt;
using testing::expectInvalid;
using testing::forBothHolders;
using testing::keysOf;
using testing::show;

// Adds one name twice: a unique-name holder keeps one entry, a repeated-entry holder two.
std::size_t entriesAfterAddingTwice(OrvaneItem& item) {
    item.addPropertyForNameWithValue("Probe", "1");
    // The second add meets an existing "Probe". A unique-name holder updates that entry, so the
    // size stays 1, while a repeated-entry holder appends and reaches 2. The counts hold only for
    // an item that had no properties before the call.
    item.addPropertyForNameWithValue("Probe", "2");
    return item.properties()->size();
}

TEST(ItemConstruction, PlainItemStartsEmptyWithTheChosenHolder) {
    forBothHolders([](bool repeated) {
        auto item = OrvaneDocument::initForRepeatedProp(repeated);
        EXPECT_EQ(item->name(), std::nullopt);
        EXPECT_EQ(item->type(), std::nullopt);
        EXPECT_EQ(item->parent(), nullptr);
        EXPECT_FALSE(item->isCompositePropertyNode());
        EXPECT_EQ(item->handleRepeatedProperties(), repeated);
        EXPECT_TRUE(item->childeren().empty());
        EXPECT_TRUE(item->attributes().empty());
        EXPECT_TRUE(item->properties()->empty());
        // Comes last because it adds properties, which would spoil the check for an empty holder
        // above.
        EXPECT_EQ(entriesAfterAddingTwice(*item), repeated ? 2u : 1u);
    });
}

// Runs all twelve combinations of two flags, two holder kinds and three names. An absent name and
// an empty one are separate cases, since the constructor must store either as given and not
// generate a name in its place.
TEST(ItemConstruction, CompositeConstructorTakesFlagNameAndHolderKind) {
    for (bool composite : {false, true})
        for (bool repeated : {false, true})
            for (const Text& name : {Text(), Text(""), Text("Address")}) {
                SCOPED_TRACE(std::string(composite ? "composite " : "plain ") + (repeated ? "repeated " : "unique ") +
                             show(name));
                auto item = OrvaneDocument::initForCompPropertyWithNameWillHandleRepeatedProperties(composite, name,
                                                                                                   repeated);
                EXPECT_EQ(item->isCompositePropertyNode(), composite);
                EXPECT_EQ(item->name(), name);
                EXPECT_EQ(item->type(), std::nullopt);
                EXPECT_EQ(item->parent(), nullptr);
                EXPECT_EQ(entriesAfterAddingTwice(*item), repeated ? 2u : 1u);
            }
}

// The number starts at the child count and goes up until the name is free; lower free numbers are
// not looked for. With children Name1, Name2 and Name3 the search starts at Name3, finds it taken
// and gives Name4, although Name0 is free. An empty name is numbered like an absent one, but a
// blank one is kept.
TEST(EnsureName, KeepsAGivenNameAndNumbersAnUnnamedOneFromTheChildCountToAFreeName) {
    // One case: the children are added in order, then the removed names are taken out, and only
    // then is the item asked for a name.
    struct Row {
        const char* what;
        std::vector<Text> children;  // added unnamed (absent) or under the given name
        std::vector<std::string> removed;
        Text name;
        std::string expected;
    };
    const Row rows[] = {
        {"named", {}, {}, Text("Wage"), "Wage"},
        {"blanks count as a name", {}, {}, Text(" "), " "},
        {"absent, no children", {}, {}, Text(), "Name0"},
        {"empty, three children", {Text("a"), Text("b"), Text("c")}, {}, Text(""), "Name3"},
        // Name0..Name2 made, Name0 removed: two children, but Name2 is taken.
        {"generated name taken", {Text(), Text(), Text()}, {"Name0"}, Text(), "Name3"},
        {"host took the next number", {Text("Name1")}, {}, Text(), "Name2"},
        {"several numbers taken", {Text("Name1"), Text("Name2"), Text("Name3")}, {}, Text(), "Name4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto item = OrvaneDocument::initForRepeatedProp(false);
        for (const Text& child : row.children) item->addNewChildItemName("T", child);
        // Removal lowers the child count without renumbering the rest, which is how a generated
        // name can come to collide with a child that is still there.
        for (const std::string& gone : row.removed) item->removeItem(gone);
        EXPECT_EQ(item->ensureName(row.name), row.expected);
    }
}

// If the child count alone made the name, this add would go wrong: with Name0 removed the count is
// 2, and Name2 still belongs to a sibling that would be replaced.
TEST(AddNewChildItem, UnnamedChildNeverReplacesASibling) {
    auto item = OrvaneDocument::initForRepeatedProp(false);
    for (int i = 0; i < 3; ++i) item->addNewChildItemName("T", std::nullopt);
    // Held so that the end of the test can tell the same child from a new one stored under the
    // same key.
    const auto name2 = childAt(item->childeren(), "Name2");
    ASSERT_NE(name2, nullptr);
    item->removeItem("Name0");

    // An empty name asks for a generated one, just as an absent name does.
    auto added = item->addNewChildItemName("T", "");

    EXPECT_EQ(added->name(), "Name3");
    EXPECT_EQ(keysOf(item->childeren()), (std::vector<std::string>{"Name1", "Name2", "Name3"}));
    EXPECT_EQ(childAt(item->childeren(), "Name2"), name2);
}

TEST(AddNewChildItem, NewChildHasGivenTypeAndNameAndTheReceiversParentageAndHolderKind) {
    for (bool repeated : {false, true})
        for (const Text& type : {Text(), Text("Wage")}) {
            SCOPED_TRACE(std::string(repeated ? "repeated " : "unique ") + show(type));
            auto parent = OrvaneDocument::initForRepeatedProp(repeated);
            auto child = parent->addNewChildItemName(type, "Employer");

            EXPECT_EQ(child->type(), type);
            EXPECT_EQ(child->name(), "Employer");
            EXPECT_EQ(child->parent(), std::static_pointer_cast<OrvaneItem>(parent));
            EXPECT_FALSE(child->isCompositePropertyNode());
            EXPECT_TRUE(child->childeren().empty());
            EXPECT_EQ(childAt(parent->childeren(), "Employer"), child);
            // The child is handed out as an OrvaneItem. The cast shows that it is an
            // OrvaneDocument like its receiver, and the assertion stops the test before a null
            // pointer would be used.
            auto doc = std::dynamic_pointer_cast<OrvaneDocument>(child);
            ASSERT_NE(doc, nullptr);
            EXPECT_TRUE(doc->attributes().empty());
            EXPECT_TRUE(doc->properties()->empty());
            EXPECT_EQ(doc->handleRepeatedProperties(), repeated);
        }
}

// A given name is used as it stands, even when it is taken; only generated names avoid collisions.
// The earlier child leaves the map but lives on through the pointer held here, and its parent link
// is not cleared.
TEST(AddNewChildItem, TakenNameReplacesTheEarlierChildWhichKeepsItsParent) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto first = parent->addNewChildItemName("A", "Same");
    auto second = parent->addNewChildItemName("B", "Same");

    EXPECT_EQ(parent->childeren().size(), 1u);
    EXPECT_EQ(childAt(parent->childeren(), "Same"), second);
    EXPECT_EQ(first->parent(), std::static_pointer_cast<OrvaneItem>(parent));
}

TEST(AddNewCompositeProperty, NewChildIsAnUntypedCompositeWithTheReceiversHolderKind) {
    forBothHolders([](bool repeated) {
        auto parent = OrvaneDocument::initForRepeatedProp(repeated);
        // Gives the parent one child beforehand. With Address added the count is 2 when the
        // unnamed composite comes, so that one becomes Name2.
        parent->addNewChildItemName("T", "x");
        auto named = parent->addNewCompositeProperty("Address");
        auto unnamed = parent->addNewCompositeProperty(std::nullopt);

        EXPECT_TRUE(named->isCompositePropertyNode());
        EXPECT_EQ(named->type(), std::nullopt);
        EXPECT_EQ(named->name(), "Address");
        EXPECT_EQ(named->parent(), std::static_pointer_cast<OrvaneItem>(parent));
        EXPECT_EQ(unnamed->name(), "Name2");
        // The keys come in the order the children were added, not sorted: "x" stands before
        // "Address".
        EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"x", "Address", "Name2"}));
        EXPECT_EQ(std::dynamic_pointer_cast<OrvaneDocument>(named)->handleRepeatedProperties(), repeated);
    });
}

TEST(ChildMap, ChilderenIsLiveWhileChildItemsIsASnapshotInMapOrder) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto a = parent->addNewChildItemName("T", "a");
    // A reference to the item's own map, so the child added later shows up in it.
    const ItemMap& live = parent->childeren();
    // A separate list of the children at this moment, which later adds do not touch.
    const auto before = parent->childItems();

    auto b = parent->addNewChildItemName("T", "b");

    EXPECT_EQ(keysOf(live), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(before, (std::vector<std::shared_ptr<OrvaneItem>>{a}));
    EXPECT_EQ(parent->childItems(), (std::vector<std::shared_ptr<OrvaneItem>>{a, b}));
}

// Three situations lead to the default: no property under the name, an absent name, and a property
// whose value is absent. An empty value is a value and is returned as it is. Names are matched by
// exact case, so "amount" does not find "Amount".
TEST(ItemProperties, ValueForPropertyGivesTheDefaultOnlyInPlaceOfAnAbsentValue) {
    auto item = OrvaneDocument::initForRepeatedProp(false);
    item->addPropertyForNameWithValue("Empty", "");
    item->addPropertyForNameWithValue("Amount", "10");
    item->addPropertyForNameWithValue("NoValue", std::nullopt);
    struct Row {
        Text name;
        Text expected;
    };
    const Row rows[] = {
        {"Empty", ""}, {"Amount", "10"}, {"NoValue", "dflt"}, {"Missing", "dflt"}, {"amount", "dflt"}, {Text(), "dflt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(show(row.name));
        EXPECT_EQ(item->valueForPropertyDefaultValue(row.name, "dflt"), row.expected);
    }
}

// A repeated-entry holder files its entries under Text<n> in the order they were added: "10" under
// Text0 and "20" under Text1. The property name repeats and so cannot be the key, which is why
// asking for "Amount" gives the default.
TEST(ItemProperties, RepeatedHolderIsAskedByGeneratedKey) {
    auto item = OrvaneDocument::initForRepeatedProp(true);
    item->addPropertyForNameWithValue("Amount", "10");
    item->addPropertyForNameWithValue("Amount", "20");

    EXPECT_EQ(item->valueForPropertyDefaultValue("Text1", "dflt"), "20");
    EXPECT_EQ(item->valueForPropertyDefaultValue("Amount", "dflt"), "dflt");
    EXPECT_EQ(item->multiPropertyEnteries(), (std::vector<std::string>{"10", "20"}));
    // Removal goes by the generated key as well, so one of the two "Amount" entries goes and the
    // other stays.
    item->removeProperty("Text0");
    EXPECT_EQ(item->multiPropertyEnteries(), (std::vector<std::string>{"20"}));
}

TEST(ItemProperties, PropertyOperationsReachTheHoldersRecords) {
    auto item = OrvaneDocument::initForRepeatedProp(false);
    item->addPropertyForNameWithValue("Amount", "10");
    item->setAttributeForPropertyAttributeNameAttributeValue("Amount", "currency", "EUR");
    // An attribute for a property that is not there is dropped without an error and makes no new
    // entry; the size check below relies on that.
    item->setAttributeForPropertyAttributeNameAttributeValue("Missing", "currency", "EUR");

    const auto props = item->properties();
    ASSERT_EQ(props->size(), 1u);
    // Kept to show that a later add under the same name works on this very record.
    const auto& record = *props->get("Amount");
    EXPECT_EQ(record->value(), "10");
    ASSERT_NE(record->attributes().get("currency"), nullptr);
    EXPECT_EQ(*record->attributes().get("currency"), "EUR");
    EXPECT_EQ(item->properties(), props);  // the holder's snapshot, unchanged
    // Adding under a name already in use gives back the existing record with its value changed.
    // Whoever holds the record therefore sees the new value.
    EXPECT_EQ(item->addPropertyRecord("Amount", "20"), record);
    EXPECT_EQ(record->value(), "20");
    // Compares addresses: both calls must lead to the same collection, not to equal copies.
    EXPECT_EQ(&item->propertyEntries(), &*item->properties());

    item->removeProperty("Amount");
    EXPECT_TRUE(item->properties()->empty());
    item->removeProperty("Amount");  // nothing under the name: no change
}

// An absent name is misuse and throws, whereas a name that matches no property is ignored. Both
// holder kinds must refuse before they remove anything.
TEST(ItemProperties, RemovePropertyWithAbsentNameThrowsAndKeepsTheProperties) {
    forBothHolders([](bool repeated) {
        auto item = OrvaneDocument::initForRepeatedProp(repeated);
        item->addPropertyForNameWithValue("Amount", "10");
        expectInvalid([&] { item->removeProperty(std::nullopt); }, "removeProperty: absent name");
        EXPECT_EQ(item->properties()->size(), 1u);
    });
}

// The lookup goes by entry key and ignores the record's value: asked by value, a property with a
// non-empty value would never show its attributes.
TEST(ItemProperties, AttributeOfAPropertyIsFoundUnderItsEntryKeyWhateverItsValue) {
    // The unique holder gets one property with a value and one with an empty value, so a lookup
    // that went by value would give a different answer for each.
    auto unique = OrvaneDocument::initForRepeatedProp(false);
    unique->addPropertyForNameWithValue("Amount", "20");
    unique->setAttributeForPropertyAttributeNameAttributeValue("Amount", "currency", "EUR");
    unique->addPropertyForNameWithValue("Blank", "");
    unique->setAttributeForPropertyAttributeNameAttributeValue("Blank", "currency", "USD");

    auto repeated = OrvaneDocument::initForRepeatedProp(true);
    repeated->addPropertyForNameWithValue("Amount", "10");  // Text0
    repeated->setAttributeForPropertyAttributeNameAttributeValue("Text0", "role", "a");
    repeated->addPropertyForNameWithValue("Amount", "");  // Text1, the first entry with an empty value
    repeated->setAttributeForPropertyAttributeNameAttributeValue("Text1", "role", "b");

    // Holds the item by reference, so the rows can share the two documents set up above, which
    // outlive the table.
    struct Row {
        const char* what;
        OrvaneDocument& item;
        Text property;
        Text attribute;
        Text expected;
    };
    const Row rows[] = {
        {"non-empty value", *unique, "Amount", "currency", "EUR"},
        {"empty value", *unique, "Blank", "currency", "USD"},
        {"attribute not there", *unique, "Amount", "rate", "dflt"},
        {"property not there", *unique, "Tax", "currency", "dflt"},
        {"absent property name", *unique, Text(), "currency", "dflt"},
        {"absent attribute name", *unique, "Amount", Text(), "dflt"},
        {"repeated: key of a non-empty entry", *repeated, "Text0", "role", "a"},
        {"repeated: key of the empty entry", *repeated, "Text1", "role", "b"},
        {"repeated: a property name is no key", *repeated, "Amount", "role", "dflt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.item.valueForAttributeOfPropertyAttributeNameDefaultValue(row.property, row.attribute, "dflt"),
                  row.expected);
    }
    // Replacing the value must leave the record's attributes alone: after "20" becomes "30" the
    // currency is still found.
    unique->addPropertyForNameWithValue("Amount", "30");
    EXPECT_EQ(unique->valueForAttributeOfPropertyAttributeNameDefaultValue("Amount", "currency", "dflt"), "EUR");
}

// The default stands in for a missing attribute, not for an empty one: "note" gives back its empty
// text. Names are matched by exact case. The default may itself be absent, and then the result is
// absent too.
TEST(ItemAttributes, ValueForAttributeGivesTheDefaultForAMissingOrAbsentName) {
    auto item = OrvaneDocument::initForRepeatedProp(false);
    item->addAttribueWithValue("id", "7");
    item->addAttribueWithValue("note", "");
    EXPECT_EQ(item->valueForAttributeDefaultValue("id", "dflt"), "7");
    EXPECT_EQ(item->valueForAttributeDefaultValue("note", "dflt"), "");
    EXPECT_EQ(item->valueForAttributeDefaultValue("ID", "dflt"), "dflt");
    EXPECT_EQ(item->valueForAttributeDefaultValue(std::nullopt, "dflt"), "dflt");
    EXPECT_EQ(item->valueForAttributeDefaultValue("missing", std::nullopt), std::nullopt);
}

// Taking a child out of the map does not unlink it: a child the host still holds goes on reporting
// its former parent. Removing a name that is not in the map does nothing.
TEST(RemoveItem, RemovesOnlyTheNamedEntryAndLeavesTheChildsParent) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto a = parent->addNewChildItemName("T", "a");
    parent->addNewChildItemName("T", "b");

    parent->removeItem("a");
    parent->removeItem("missing");

    EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"b"}));
    EXPECT_EQ(a->parent(), std::static_pointer_cast<OrvaneItem>(parent));
}

// Both an ordinary child and a composite one are used, since either kind must leave the map. As
// with removeItem, the parent links stay, so parent() alone does not prove that an item is still
// in its parent's map.
TEST(DeleteAllChildItems, EmptiesTheChildMapWhileTheChildrenKeepTheirParent) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto a = parent->addNewChildItemName("T", "a");
    auto b = parent->addNewCompositeProperty("b");

    parent->deleteAllChildItems();

    EXPECT_TRUE(parent->childItems().empty());
    EXPECT_EQ(a->parent(), std::static_pointer_cast<OrvaneItem>(parent));
    EXPECT_EQ(b->parent(), std::static_pointer_cast<OrvaneItem>(parent));
}

// The key is the name the item has when it is added, "Emp", not "x", the one it was created under.
// It takes the place of the child already there. The item is now in the maps of two parents, while
// its own parent link still names the first.
TEST(AddChildItem, StoresUnderTheItemsCurrentNameAndLeavesItsParent) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto elsewhere = OrvaneDocument::initForRepeatedProp(false);
    auto old = parent->addNewChildItemName("T", "Emp");
    auto item = elsewhere->addNewChildItemName("T", "x");
    item->setName("Emp");

    parent->addChildItem(item);

    EXPECT_EQ(parent->childeren().size(), 1u);
    EXPECT_EQ(childAt(parent->childeren(), "Emp"), item);
    EXPECT_EQ(item->parent(), std::static_pointer_cast<OrvaneItem>(elsewhere));
    EXPECT_EQ(old->parent(), std::static_pointer_cast<OrvaneItem>(parent));
}

// Without a name there is no key to store under, and addChildItem does not generate one as
// addNewChildItemName does. Both checks must come before the map is changed.
TEST(AddChildItem, NullItemOrAbsentNameThrowsAndChangesNothing) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    parent->addNewChildItemName("T", "a");
    auto unnamed = OrvaneDocument::initForRepeatedProp(false);

    // The expected text names the operation and the reason, so a reworded message fails here as
    // well.
    expectInvalid([&] { parent->addChildItem(nullptr); }, "addChildItem: null item");
    expectInvalid([&] { parent->addChildItem(unnamed); }, "addChildItem: absent name");
    EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"a"}));
}

// Differs from a name that is merely unknown, which removeItem ignores. The child count shows that
// nothing was removed before the throw.
TEST(RemoveItem, AbsentNameThrowsAndChangesNothing) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    parent->addNewChildItemName("T", "a");
    expectInvalid([&] { parent->removeItem(std::nullopt); }, "removeItem: absent name");
    EXPECT_EQ(parent->childeren().size(), 1u);
}

// The parent link and the child map are two separate records, and setParent changes only the link.
// Afterwards the child points to the second item, but only the first lists it. Code that moves an
// item has to update the maps itself.
TEST(ItemParent, SetParentTouchesNoChildMapAndTheLinkDoesNotOwnTheParent) {
    auto first = OrvaneDocument::initForRepeatedProp(false);
    auto child = first->addNewChildItemName("T", "c");
    auto second = OrvaneDocument::initForRepeatedProp(false);

    child->setParent(second);

    EXPECT_EQ(child->parent(), std::static_pointer_cast<OrvaneItem>(second));
    EXPECT_EQ(first->childeren().size(), 1u);
    EXPECT_TRUE(second->childeren().empty());
    // This pointer is the only owner of the second item. If the child's link owned it too, it
    // would live on and parent() would not turn null.
    second.reset();
    EXPECT_EQ(child->parent(), nullptr);
    child->setParent(nullptr);
    EXPECT_EQ(child->parent(), nullptr);
}

// The child survives through the pointer held here, and its link goes null by itself when the
// parent is destroyed. Renaming needs the parent's map, so it then returns false and does not
// throw.
TEST(ItemParent, ChildOutlivingItsParentReportsNoParent) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto child = parent->addNewChildItemName("T", "c");
    parent.reset();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_FALSE(child->renameItem("d"));
}

// An empty text and an absent one are stored as different values for both name and type. The
// parent's key stays "old" after setName, so key and name can drift apart; renameItem is the call
// that changes both.
TEST(ItemNaming, SetNameAndSetTypeStoreTheTextAndDoNotRekeyTheParent) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto child = parent->addNewChildItemName("T", "old");
    child->setName("new");
    child->setType("");
    EXPECT_EQ(child->name(), "new");
    EXPECT_EQ(child->type(), "");
    EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"old"}));
    child->setName(std::nullopt);
    child->setType(std::nullopt);
    EXPECT_EQ(child->name(), std::nullopt);
    EXPECT_EQ(child->type(), std::nullopt);
}

// These refusals return false, unlike an absent current name, which throws. The item's own name
// counts as taken because the parent's map already has an entry under it, so renaming to the same
// name is refused too.
TEST(RenameItem, RefusesAndChangesNothingWhenTheNameIsAbsentTakenOrThereIsNoParent) {
    struct Row {
        const char* what;
        bool withParent;
        Text newName;
    };
    const Row rows[] = {
        {"absent new name", true, Text()},
        {"no parent", false, Text("free")},
        {"name of a sibling", true, Text("sibling")},
        {"own current name", true, Text("me")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new tree for each row, so that no row can depend on what an earlier one did.
        auto parent = OrvaneDocument::initForRepeatedProp(false);
        parent->addNewChildItemName("T", "sibling");
        auto me = parent->addNewChildItemName("T", "me");
        // Clears only the link. The item stays in the parent's map, so the key check below holds
        // for this row too.
        if (!row.withParent) me->setParent(nullptr);

        EXPECT_FALSE(me->renameItem(row.newName));
        EXPECT_EQ(me->name(), "me");
        EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"sibling", "me"}));
    }
}

// An empty name is a valid target here and becomes the key as it is. This differs from adding a
// child, where an empty name is replaced by a generated one.
TEST(RenameItem, MovesTheItemToAFreeNameInItsParentsChildMap) {
    for (const char* newName : {"renamed", ""}) {
        SCOPED_TRACE(newName);
        auto parent = OrvaneDocument::initForRepeatedProp(false);
        parent->addNewChildItemName("T", "sibling");
        auto me = parent->addNewChildItemName("T", "me");

        EXPECT_TRUE(me->renameItem(newName));

        EXPECT_EQ(me->name(), newName);
        EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"sibling", newName}));
        // The entry must lead to the same item, not to a copy made under the new key.
        EXPECT_EQ(childAt(parent->childeren(), newName), me);
    }
}

// After setName the entry under the item's current name may belong to a sibling, which must survive.
TEST(RenameItem, LeavesAnUnrelatedSiblingUnderTheCurrentName) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto sibling = parent->addNewChildItemName("T", "b");
    auto me = parent->addNewChildItemName("T", "a");
    // Now the item is named "b" but is filed under "a", while the key "b" leads to the sibling.
    me->setName("b");

    // The old entry is looked up by the current name, "b", and may be removed only if it holds
    // this very item. It holds the sibling, so it stays. The item ends up under two keys, "a" and
    // "c".
    EXPECT_TRUE(me->renameItem("c"));

    EXPECT_EQ(childAt(parent->childeren(), "b"), sibling);
    EXPECT_EQ(childAt(parent->childeren(), "c"), me);
    EXPECT_EQ(childAt(parent->childeren(), "a"), me);  // setName left that key, as it leaves every key
    EXPECT_EQ(me->name(), "c");
}

TEST(RenameItem, AbsentCurrentNameThrowsAndChangesNothing) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    parent->addNewChildItemName("T", "a");
    auto me = OrvaneDocument::initForRepeatedProp(false);
    // Sets the link without adding the item to the map. With a parent present and "b" free, the
    // absent current name is the one thing left to stop the rename.
    me->setParent(parent);

    expectInvalid([&] { me->renameItem("b"); }, "renameItem: absent current name");
    EXPECT_EQ(me->name(), std::nullopt);
    EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"a"}));
}

// The parent's map is the sole owner here. Were the old entry dropped before anything else held
// the item, the item would be destroyed in the middle of its own call.
TEST(RenameItem, WorksOnAnItemThatOnlyItsParentHolds) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    // The returned shared pointer ends with this statement, and the raw pointer does not keep the
    // item alive.
    OrvaneItem* child = parent->addNewChildItemName("T", "a").get();

    EXPECT_TRUE(child->renameItem("b"));

    EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"b"}));
    EXPECT_EQ(childAt(parent->childeren(), "b").get(), child);
    EXPECT_EQ(child->name(), "b");
}

}  // namespace
}  // namespace orvane
