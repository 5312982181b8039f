// Trees of any shape the host can build: very deep chains and very wide items are built, walked and
// destroyed without exhausting the stack, and wide items are built in linear time.
#include <orvane/document.h>

#include "common/work_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

// Defined here, so the library counts the names its free-name searches look up (common/work_count.h).
extern "C" {
std::atomic<std::size_t> orvane_free_name_steps{0};
}

namespace orvane {
namespace {

std::size_t freeNameSteps() { return orvane_free_name_steps.load(std::memory_order_relaxed); }

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORVANE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_TEST_SANITIZED 1
#endif

#ifdef ORVANE_TEST_SANITIZED
constexpr std::size_t kCount = 100'000;  // deep enough to overflow a recursive teardown, and quick enough
#else
constexpr std::size_t kCount = 1'000'000;
#endif

TEST(DeepTree, ChainOfNestedItemsIsBuiltWalkedAndDestroyed) {
    auto root = OrvaneDocument::initForRepeatedProp(false);
    std::shared_ptr<OrvaneItem> deepest = root;
    for (std::size_t i = 0; i < kCount; ++i) deepest = deepest->addNewChildItemName("T", "n");

    std::size_t depth = 0;
    for (const OrvaneItem* at = root.get(); !at->childeren().empty(); ++depth)
        at = at->childeren().begin()->second.get();
    EXPECT_EQ(depth, kCount);
    std::size_t up = 0;
    for (auto at = deepest->parent(); at; at = at->parent()) ++up;
    EXPECT_EQ(up, kCount);

    root.reset();  // the whole chain goes but the item the host still holds
    EXPECT_EQ(deepest->parent(), nullptr);
}

TEST(DeepTree, ChainBuiltByTheLoaderIsDestroyedFromAnyItemTheHostHolds) {
    auto root = OrvaneDocument::initForRepeatedProp(true);
    std::shared_ptr<TaxLoaderDelegate> at = root;
    for (std::size_t i = 0; i < kCount; ++i) {
        auto next = at->compositePropertyDelegateForNode("p");
        next->endCompositeProperty();
        at = std::move(next);
    }
    auto middle = root->childItems().front();
    for (std::size_t i = 0; i < kCount / 2; ++i) middle = middle->childItems().front();

    root.reset();
    at.reset();
    EXPECT_EQ(middle->parent(), nullptr);
    middle->deleteAllChildItems();
    EXPECT_TRUE(middle->childItems().empty());
}

TEST(WideTree, ItemWithManyChildrenIsBuiltWalkedAndDestroyed) {
    auto root = OrvaneDocument::initForRepeatedProp(false);
    for (std::size_t i = 0; i < kCount; ++i) root->addNewChildItemName("T", std::nullopt);

    const auto children = root->childItems();
    ASSERT_EQ(children.size(), kCount);
    std::size_t i = 0;
    for (const auto& entry : root->childeren()) {
        if (entry.first != "Name" + std::to_string(i) || entry.second != children[i]) {
            ADD_FAILURE() << "entry " << i << " is " << entry.first;
            break;
        }
        ++i;
    }
    EXPECT_EQ(i, kCount) << "the walk must reach every child";
    root.reset();
    EXPECT_EQ(children.back()->parent(), nullptr);
}

// Every untyped sibling starts its search for a free "Item<n>" at Item1; the run of taken numbers keeps
// that from turning quadratic: each one looks up a single name.
TEST(WideTree, ManyUntypedSiblingsEndInLinearTime) {
    auto root = OrvaneDocument::initForRepeatedProp(false);
    const std::size_t before = freeNameSteps();
    for (std::size_t i = 0; i < kCount; ++i) root->taxItemDelegateName(std::nullopt, "row")->endTaxItem();
    const std::size_t steps = freeNameSteps() - before;

    ASSERT_EQ(root->childeren().size(), kCount);
    EXPECT_TRUE(root->childeren().contains("Item" + std::to_string(kCount)));
    EXPECT_EQ(steps, kCount) << "names looked up for " << kCount << " untyped siblings";
}

// The unnamed children's "Name<n>" search starts at the child count, where the name is free.
TEST(WideTree, ManyUnnamedChildrenLookUpOneNameEach) {
    auto root = OrvaneDocument::initForRepeatedProp(false);
    const std::size_t before = freeNameSteps();
    for (std::size_t i = 0; i < kCount; ++i) root->addNewChildItemName("T", std::nullopt);
    EXPECT_EQ(freeNameSteps() - before, kCount);
    EXPECT_TRUE(root->childeren().contains("Name" + std::to_string(kCount - 1)));
}

}  // namespace
}  // namespace orvane
