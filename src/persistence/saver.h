// The saver: writes a tree as XML text, the counterpart of the loader's loadXmlText.
#pragma once

#include <orvane/document.h>

#include <memory>
#include <string>

namespace orvane::detail {

/// The XML text of the tree under root (null: an empty Object element). Throws InvalidArgument when an
/// item contains itself.
std::string saveXmlText(const std::shared_ptr<OrvaneDocument>& root);

}  // namespace orvane::detail
