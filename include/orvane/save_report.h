// The save report: every place where the saved text does not carry the tree as it is, for hosts that
// want to tell their users before they rely on a saved document.
#pragma once

#include <orvane/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

/// What a save could not carry into the text.
enum class SaveFindingKind : std::uint8_t {
    NotKept,  ///< Left out of the text, or written in a form that loads as nothing: the reloaded tree lacks it.
    Changed,  ///< Written, but it loads back different: characters dropped, or a name that comes back otherwise.
    TooDeep,  ///< The item lies deeper than a load reads: the text is written whole, and it will not load.
};

/// One finding: where in the tree, and a one-line message in plain words.
struct SaveFinding {
    SaveFindingKind kind;           ///< What was found.
    std::vector<std::string> path;  ///< The keys of the item and its ancestors in their parents' child maps, from the root's child down; empty for the root.
    Text property;                  ///< The entry key of the property concerned; absent when the finding is about the item.
    Text attribute;                 ///< The attribute key concerned; absent when the finding is about a whole item or property.
    std::string message;            ///< One line in plain words that a host can show.
};

/// Every finding of one save, in the order of the text.
using SaveReport = std::vector<SaveFinding>;

}  // namespace orvane
