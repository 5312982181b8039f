// The limits of the text form that a load reads, shared with the saver, so that everything the saver
// writes loads back and what it cannot write within them is named in its report.
#pragma once

#include <cstddef>

namespace orvane::detail {

/// Elements nested inside the document element.
inline constexpr std::size_t kMaxNesting = 2000;
/// Bytes of an element or attribute name, prefix included.
inline constexpr std::size_t kMaxNameBytes = 1000000;
/// Attributes that one record keeps, those of repeated elements of its name merged in. libxml2 2.9 compares
/// each attribute of a start tag with every other one: a start tag this wide still takes it milliseconds.
inline constexpr std::size_t kMaxRecordAttributes = 10000;
/// Attributes of one start tag (a record's and its name), and attribute defaults that a DOCTYPE declares in all.
inline constexpr std::size_t kMaxAttributes = kMaxRecordAttributes + 1;

}  // namespace orvane::detail
