// UTF-8 checks for text handed to the loader: the tree only ever holds valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::detail {

/// Offset of the first byte that does not start a well-formed UTF-8 sequence (overlongs, surrogates and code
/// points above U+10FFFF included), or text.size() when the whole text is valid.
std::size_t firstInvalidUtf8(std::string_view text) noexcept;

/// A run of ill-formed sequences side by side (or one character XML does not allow) that a repair replaced
/// by U+FFFD, one for each sequence: a long run of bad bytes is one entry, whatever its length.
struct Utf8Repair {
    std::size_t at;       // offset of the first U+FFFD in the repaired text
    std::size_t length;   // bytes of the original text that the run replaces
    unsigned char first;  // the first of those bytes
    char32_t character = 0;  // the character XML does not allow, when the sequence was well-formed UTF-8
    std::size_t count = 1;   // U+FFFDs in the run
};

/// A copy of text in which each ill-formed sequence (its maximal subpart, one per undecodable byte run as
/// Unicode recommends) is replaced by U+FFFD. start is where the first ill-formed sequence begins. When
/// repairs is given, each replacement is appended to it.
std::string repairUtf8(std::string_view text, std::size_t start, std::vector<Utf8Repair>* repairs = nullptr);

/// As firstInvalidUtf8, and also the first character that XML does not allow in a document (a control
/// character other than TAB, LF and CR, U+FFFE, U+FFFF), except NUL, which ends a load instead.
std::size_t firstNotXmlText(std::string_view text) noexcept;

/// Told of each run as soon as it ends, with the repaired text made so far (which holds the run): a load's
/// report takes its findings from it as the repair goes, so that no list as long as the text is kept.
class Utf8RepairSink {
public:
    virtual void repaired(const Utf8Repair& run, std::string_view repairedSoFar) = 0;

protected:
    ~Utf8RepairSink() = default;
};

/// As repairUtf8, and each character that firstNotXmlText stops at becomes U+FFFD as well, so that the
/// parser sees it nowhere (libxml2 versions disagree on what they do with one) and columns stay.
std::string repairXmlText(std::string_view text, std::size_t start, std::vector<Utf8Repair>* repairs = nullptr);
/// As repairXmlText, each run told to sink.
std::string repairXmlText(std::string_view text, std::size_t start, Utf8RepairSink& sink);

/// Removes from s every ill-formed sequence and every character XML does not allow (NUL included).
void dropNotXmlText(std::string& s);

/// The length repairXmlText(text, start) would have, without making it.
std::size_t repairedXmlTextSize(std::string_view text, std::size_t start) noexcept;

}  // namespace orvane::detail
