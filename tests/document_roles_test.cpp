// The loader's and the saver's side of an item: made, filled and ended; read back through the saver.
#include <orvane/document.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace orvane {
namespace {

using testing::childAt;
using testing::expectInvalid;
using testing::keysOf;
using testing::show;

// A failed cast gives null instead of throwing, so callers that dereference the result rely on the
// item being an OrvaneDocument. The result shares ownership with the argument and keeps the item
// alive.
std::shared_ptr<OrvaneDocument> asDocument(const std::shared_ptr<TaxLoaderDelegate>& item) {
    return std::dynamic_pointer_cast<OrvaneDocument>(item);
}

// Ends a new untyped, childless plain item under parent, as the loader does for <Object>.
std::shared_ptr<OrvaneDocument> endUntyped(OrvaneDocument& parent, std::size_t children = 0) {
    // The name "loaded" is there to be overwritten: with no type, endTaxItem replaces it with
    // "Item" and a number.
    auto item = asDocument(parent.taxItemDelegateName(std::nullopt, "loaded"));
    // Children must be added before the item ends, because numbering starts at the child count
    // plus one: two children make Item3 the first candidate.
    for (std::size_t i = 0; i < children; ++i) item->addNewChildItemName("T", std::nullopt);
    item->endTaxItem();
    return item;
}

TEST(LoaderDelegates, NewItemHangsOffTheReceiverOutsideItsChildMap) {
    // Runs twelve combinations, since absent, empty and ordinary names must each come back from
    // the new item unchanged.
    for (bool composite : {false, true})
        for (bool repeated : {false, true})
            for (const Text& name : {Text(), Text(""), Text("Emp")}) {
                SCOPED_TRACE(std::string(composite ? "composite " : "plain ") + (repeated ? "repeated " : "unique ") +
                             show(name));
                auto receiver = OrvaneDocument::initForRepeatedProp(repeated);
                // A composite item is made without a type, so an absent one is expected back. The
                // plain item gets an empty type, which the type check below tells apart from an
                // absent one.
                const Text type = composite ? Text() : Text("");
                auto made = asDocument(composite ? receiver->compositePropertyDelegateForNode(name)
                                                 : receiver->taxItemDelegateName(type, name));
                ASSERT_NE(made, nullptr);

                // The link is one-sided at this stage: the new item knows its parent, but the
                // parent lists it only once the item is ended.
                EXPECT_TRUE(receiver->childItems().empty());
                EXPECT_EQ(made->parent(), std::static_pointer_cast<OrvaneItem>(receiver));
                EXPECT_EQ(made->isCompositePropertyNode(), composite);
                EXPECT_EQ(made->name(), name);
                EXPECT_EQ(made->type(), type);
                // The new item takes over the receiver's flag for repeated properties; the factory
                // calls above are not given it.
                EXPECT_EQ(made->handleRepeatedProperties(), repeated);
                EXPECT_TRUE(made->properties()->empty());
                EXPECT_TRUE(made->childeren().empty());
                EXPECT_TRUE(made->attributes().empty());
            }
}

TEST(EndTaxItem, UntypedPlainItemIsNumberedFromItsChildCountPlusOne) {
    struct Row {
        Text type;
        Text name;
        std::size_t children;
        std::string expected;
    };
    // An absent and an empty type both count as untyped, and the name given at creation is
    // discarded. Eleven children give 11 + 1, so Item12.
    const Row rows[] = {
        {Text(), Text("Emp"), 0, "Item1"}, {Text(""), Text(), 0, "Item1"},   {Text(), Text(""), 2, "Item3"},
        {Text(""), Text("x"), 2, "Item3"}, {Text(), Text("x"), 11, "Item12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(show(row.type) + " " + show(row.name) + " " + std::to_string(row.children));
        auto parent = OrvaneDocument::initForRepeatedProp(false);
        // In the first row the item is also called "Emp". Storing it before renaming it would
        // replace this sibling, and the key list below would lose an entry.
        parent->addNewChildItemName("T", "Emp");
        auto item = asDocument(parent->taxItemDelegateName(row.type, row.name));
        for (std::size_t i = 0; i < row.children; ++i) item->addNewChildItemName("T", std::nullopt);

        item->endTaxItem();

        EXPECT_EQ(item->name(), row.expected);
        EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"Emp", row.expected}));
        EXPECT_EQ(childAt(parent->childeren(), row.expected), item);
    }
}

TEST(EndTaxItem, TypedOrCompositeItemIsStoredUnderTheNameItHas) {
    struct Row {
        const char* what;
        bool composite;
        Text type;
        Text name;
    };
    // An empty name is a usable key, unlike an absent one. The composite row has no type either,
    // yet endTaxItem must not number it as it does an untyped plain item.
    const Row rows[] = {
        {"typed", false, "Wage", "Emp"},
        {"typed, empty name", false, "Wage", ""},
        {"composite, no type", true, Text(), "Address"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto parent = OrvaneDocument::initForRepeatedProp(false);
        // Puts an earlier item under the same name. Its type is not empty, so it keeps that name,
        // and the size check below then proves replacement rather than addition.
        parent->taxItemDelegateName("Old", row.name)->endTaxItem();
        auto item = asDocument(row.composite ? parent->compositePropertyDelegateForNode(row.name)
                                             : parent->taxItemDelegateName(row.type, row.name));

        item->endTaxItem();

        EXPECT_EQ(item->name(), row.name);
        EXPECT_EQ(parent->childeren().size(), 1u);
        EXPECT_EQ(childAt(parent->childeren(), *row.name), item);
    }
}

// Two untyped siblings used to share "Item1", so the later one silently dropped the earlier.
TEST(EndTaxItem, UntypedSiblingsTakeTheNextFreeNumberInsteadOfReplacingEachOther) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto hosts = parent->addNewChildItemName("T", "Item2");  // a child named by the host

    // The first item takes Item1. The second also starts at 1, finds Item1 and the host's Item2
    // taken, and gets Item3. The third has two children, so it starts at 3 and moves on to Item4.
    auto first = endUntyped(*parent);
    auto second = endUntyped(*parent);
    auto third = endUntyped(*parent, 2);

    EXPECT_EQ(first->name(), "Item1");
    EXPECT_EQ(second->name(), "Item3");
    EXPECT_EQ(third->name(), "Item4");
    // Keys are expected in the order of insertion, not sorted, so the host's Item2 comes first.
    EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"Item2", "Item1", "Item3", "Item4"}));
    EXPECT_EQ(childAt(parent->childeren(), "Item2"), hosts);
}

TEST(EndTaxItem, EndingAgainKeepsTheNumberThatTheItemHolds) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    auto first = endUntyped(*parent);
    auto second = endUntyped(*parent);

    // An item's own entry does not count as taken. Counting from 1, second passes the Item1 held
    // by first and stays at Item2 instead of moving to Item3.
    second->endTaxItem();
    first->endTaxItem();
    EXPECT_EQ(first->name(), "Item1");
    EXPECT_EQ(second->name(), "Item2");

    // Renaming an item leaves its key in the parent's map alone, so the two can differ. Ending it
    // again recognises the entry by the object stored there, not by its current name.
    second->setName("elsewhere");  // the child map still holds it under Item2
    second->endTaxItem();
    EXPECT_EQ(second->name(), "Item2");
    EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"Item1", "Item2"}));

    // Two children move the starting number to 3, past the Item2 entry. Item3 is free, so the item
    // is stored there too while the old key stays: one item under two keys.
    second->addNewChildItemName("T", std::nullopt);
    second->addNewChildItemName("T", std::nullopt);
    second->endTaxItem();  // renumbered from its own child count, and stored again
    EXPECT_EQ(second->name(), "Item3");
    EXPECT_EQ(keysOf(parent->childeren()), (std::vector<std::string>{"Item1", "Item2", "Item3"}));
}

// Many untyped siblings, with names taken and freed in between by other means.
TEST(EndTaxItem, ManyUntypedSiblingsGetDistinctNumbersAndAFreedNumberIsTakenAgain) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    for (int i = 1; i <= 1000; ++i) ASSERT_EQ(endUntyped(*parent)->name(), "Item" + std::to_string(i));
    EXPECT_EQ(parent->childeren().size(), 1000u);

    // Two children start the count at 3, but 3 to 1000 are taken, so the next free number is 1001.
    EXPECT_EQ(endUntyped(*parent, 2)->name(), "Item1001");
    parent->addNewChildItemName("T", "Item1002");
    EXPECT_EQ(endUntyped(*parent)->name(), "Item1003");
    // A freed number must be found again even after higher ones were handed out: a childless item
    // counts from 1 and stops at the gap, 5.
    parent->removeItem("Item5");
    EXPECT_EQ(endUntyped(*parent)->name(), "Item5");
    // Four children start the count at 5, which has just been taken again; everything up to 1003
    // is in use as well, which leaves 1004.
    EXPECT_EQ(endUntyped(*parent, 4)->name(), "Item1004");
    parent->deleteAllChildItems();
    EXPECT_EQ(endUntyped(*parent)->name(), "Item1");
    EXPECT_EQ(parent->childeren().size(), 1u);
}

TEST(EndTaxItem, WithoutAParentTheItemIsRenamedAndStoredNowhere) {
    // With no parent there are no siblings to avoid, so one child gives Item2 directly.
    auto item = OrvaneDocument::initForRepeatedProp(false);
    item->setName("x");
    item->addNewChildItemName("T", std::nullopt);
    item->endTaxItem();
    EXPECT_EQ(item->name(), "Item2");

    auto composite = OrvaneDocument::initForCompPropertyWithNameWillHandleRepeatedProperties(true, "Addr", false);
    composite->endCompositeProperty();
    EXPECT_EQ(composite->name(), "Addr");
}

TEST(EndCompositeProperty, StoresTheItemUnderItsNameReplacingAndWithoutRenaming) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    parent->addNewChildItemName("T", "Address");
    auto composite = asDocument(parent->compositePropertyDelegateForNode("Address"));
    // The child would make the name Item2 if ending a composite property used the numbering of
    // untyped items; the name check below rules that out.
    composite->addNewChildItemName("T", std::nullopt);

    composite->endCompositeProperty();

    EXPECT_EQ(composite->name(), "Address");
    EXPECT_EQ(parent->childeren().size(), 1u);
    EXPECT_EQ(childAt(parent->childeren(), "Address"), composite);
}

TEST(EndItem, AbsentNameAtStoringThrowsAndStoresNothing) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    // An absent name is accepted when the item is made and refused only when it is stored. An
    // untyped plain item would escape this, because it is given a number first.
    auto composite = parent->compositePropertyDelegateForNode(std::nullopt);
    auto typed = parent->taxItemDelegateName("Wage", std::nullopt);

    expectInvalid([&] { composite->endCompositeProperty(); }, "addChildItem: absent name");
    expectInvalid([&] { typed->endTaxItem(); }, "addChildItem: absent name");
    EXPECT_TRUE(parent->childeren().empty());
}

TEST(AddAttribue, SetsReplacesAndRemovesEntriesOfTheLiveAttributeMap) {
    auto item = OrvaneDocument::initForRepeatedProp(false);
    // Taken by reference before any entry exists, so the later size checks also show that the item
    // keeps changing this same map.
    const AttributeMap& live = item->attributes();

    item->addAttribueWithValue("id", "7");
    item->addAttribueWithValue("kind", "a");
    item->addAttribueWithValue("id", "8");
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(item->valueForAttributeDefaultValue("id", "dflt"), "8");

    // An absent value removes the entry, and removing a name that was not set does nothing.
    item->addAttribueWithValue("id", std::nullopt);
    item->addAttribueWithValue("missing", std::nullopt);
    EXPECT_EQ(live.size(), 1u);
    EXPECT_FALSE(live.contains("id"));
    EXPECT_EQ(item->valueForAttributeDefaultValue("kind", "dflt"), "a");
}

TEST(AddAttribue, AbsentNameThrowsAndChangesNothing) {
    auto item = OrvaneDocument::initForRepeatedProp(false);
    item->addAttribueWithValue("id", "7");
    expectInvalid([&] { item->addAttribueWithValue(std::nullopt, "x"); }, "addAttribueWithValue: absent name");
    // The missing name is refused even when the value is absent too, so this call is not treated
    // as a removal.
    expectInvalid([&] { item->addAttribueWithValue(std::nullopt, std::nullopt); }, "addAttribueWithValue: absent name");
    EXPECT_EQ(item->attributes().size(), 1u);
}

TEST(SaverItems, ItemsListsTheSameItemsInTheSameOrderAsChildItems) {
    auto parent = OrvaneDocument::initForRepeatedProp(false);
    EXPECT_TRUE(parent->items().empty());
    parent->addNewChildItemName("T", "b");
    parent->addNewCompositeProperty("a");
    endUntyped(*parent);

    const auto items = parent->items();
    const auto children = parent->childItems();
    // Must stop the test on a mismatch, since the loop below indexes both lists by one count.
    ASSERT_EQ(items.size(), children.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(std::dynamic_pointer_cast<OrvaneItem>(items[i]), children[i]) << "at " << i;
}

TEST(SaverExtraAttributes, AreWhatTheHolderSelectsByNameAndValue) {
    auto unique = OrvaneDocument::initForRepeatedProp(false);
    unique->addPropertyForNameWithValue("Amount", "20");
    unique->setAttributeForPropertyAttributeNameAttributeValue("Amount", "currency", "EUR");
    auto repeated = OrvaneDocument::initForRepeatedProp(true);
    repeated->addPropertyForNameWithValue("A", "1");
    repeated->addPropertyForNameWithValue("B", "2");
    // In the holder for repeated properties the record is addressed by the key Text1, not by the
    // name B. The row that looks up value 2 under an unrelated name finds this attribute.
    repeated->setAttributeForPropertyAttributeNameAttributeValue("Text1", "role", "b");

    struct Row {
        const char* what;
        OrvaneDocument& item;
        Text property;
        Text value;
        bool found;
    };
    // The unique holder needs both name and value to match, and compares values as text: "20.0"
    // does not match "20". In the repeated holder a matching value is enough, whatever name is
    // given.
    const Row rows[] = {
        {"matching value", *unique, "Amount", "20", true},   {"other value", *unique, "Amount", "20.0", false},
        {"absent value", *unique, "Amount", Text(), false},  {"missing property", *unique, "Tax", "20", false},
        {"repeated by key", *repeated, "Text1", "Text", true}, {"repeated by value", *repeated, "anything", "2", true},
        {"repeated no match", *repeated, "B", "3", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto map = row.item.extraAttributesForPropertyWithValue(row.property, row.value);
        // No match is reported as a null pointer, not as an empty map, so callers must test before
        // dereferencing.
        ASSERT_EQ(map != nullptr, row.found);
        if (map) {
            EXPECT_EQ(map->size(), 1u);
        }
    }
    const auto map = unique->extraAttributesForPropertyWithValue("Amount", "20");
    unique->setAttributeForPropertyAttributeNameAttributeValue("Amount", "rate", "1");
    EXPECT_EQ(map->size(), 2u);  // the record's own map, not a copy
}

TEST(ItemContracts, AnOperationIsTheSameWhicheverContractCallsIt) {
    auto item = OrvaneDocument::initForRepeatedProp(false);
    // The three pointers share one object, so whatever is set through one contract must be
    // readable through the others.
    std::shared_ptr<OrvaneItem> host = item;
    std::shared_ptr<TaxLoaderDelegate> loader = item;
    std::shared_ptr<TaxSaverDelegate> saver = item;

    loader->setName("Main");
    saver->setType("Return");
    loader->addPropertyForNameWithValue("Status", "Single");
    host->setAttributeForPropertyAttributeNameAttributeValue("Status", "source", "import");

    EXPECT_EQ(host->name(), "Main");
    EXPECT_EQ(loader->type(), "Return");
    EXPECT_EQ(saver->valueForPropertyDefaultValue("Status", std::nullopt), "Single");
    EXPECT_EQ(saver->properties(), host->properties());
    EXPECT_EQ(host->valueForAttributeOfPropertyAttributeNameDefaultValue("Status", "source", std::nullopt), "import");
    EXPECT_FALSE(saver->isCompositePropertyNode());
}

}  // namespace
}  // namespace orvane
