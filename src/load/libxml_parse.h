// The libxml2 adapter's one entry, for the input gate: the gate hands it XML text and needs nothing of
// libxml2 itself.
#pragma once

#include "load/loader.h"

#include <memory>
#include <string_view>

namespace orvane::detail::loading {

/// Parses input, valid UTF-8 of characters XML allows that passed the input gate, into root through libxml2.
/// findings, when not null, take the report's findings; lessThanStandIn, when not empty, is the character
/// that stands for '<' in attribute values.
LoadOutcome parseWithLibxml2(std::string_view input, const std::shared_ptr<OrvaneDocument>& root,
                             LoadFindings* findings, std::string_view lessThanStandIn);

}  // namespace orvane::detail::loading
