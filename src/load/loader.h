// The loader: builds items straight from the XML parser's events, without a parser tree in between. Its
// way: the input gate (loader.cpp) hands XML text to the libxml2 adapter (libxml_adapter.h), whose events
// the tree builder (tree_builder.h) turns into items; the report's notes (load_notes.h) watch both.
#pragma once

#include "load/refusal.h"

#include <orvane/document.h>

#include <memory>
#include <string>
#include <string_view>

namespace orvane::detail {

class LoadFindings;

/// How a load ended.
enum class LoadStatus {
    NoDocument,  // no document element was found: nothing was changed
    Loaded,      // the text was read through
    Failed,      // an error ended the load; what was read before it stays in the tree
};

/// The result of one load: for a failed one, why it stopped, and a note on the repairs before.
struct LoadOutcome {
    LoadStatus status = LoadStatus::NoDocument;
    Refusal refusal;   // Failed only
    std::string note;  // Failed only: "; the XML parser repaired the text at ..." or empty
    /// The one diagnostic message of a failed load.
    std::string message() const { return refusal.logText() + note; }
};

/// Reads text into root (null: the text is read and nothing is built). An InvalidArgument of the items ends
/// the load as Failed with its reason; any other exception (std::bad_alloc) passes to the caller. findings,
/// when not null, receives every repair and loss found, and the error that ended the load.
LoadOutcome loadXmlText(std::string_view text, const std::shared_ptr<OrvaneDocument>& root,
                        LoadFindings* findings = nullptr);

}  // namespace orvane::detail
