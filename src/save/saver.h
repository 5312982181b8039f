// The saver: writes a tree as XML text, the counterpart of the loader's loadXmlText.
#pragma once

#include <orvane/document.h>
#include <orvane/save_report.h>

#include <memory>
#include <string>

namespace orvane::detail {

/// The XML text of the tree under root (null: an empty Object element), with a finding in report (when not
/// null) for each place where the text does not carry the tree. Throws InvalidArgument when an item contains itself.
std::string saveXmlText(const std::shared_ptr<OrvaneDocument>& root, SaveReport* report = nullptr);

}  // namespace orvane::detail
