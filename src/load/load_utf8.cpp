#include "load/load_utf8.h"

#include "common/xml_chars.h"

#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

namespace orvane::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at p (at most n bytes available), or 0 when it is ill-formed. When it is
// ill-formed, *subpart receives the length of its maximal subpart (at least 1): the bytes one U+FFFD replaces.
std::size_t sequenceLength(const unsigned char* p, std::size_t n, std::size_t* subpart) noexcept {
    const unsigned char b = p[0];
    std::size_t len = 0;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
    } else {
        *subpart = 1;
        return 0;
    }
    const unsigned char lo = utf8SecondByteLow(b), hi = utf8SecondByteHigh(b);  // bounds of the second byte
    std::size_t i = 1;
    for (; i < len && i < n; ++i) {
        const unsigned char c = p[i];
        const unsigned char l = i == 1 ? lo : 0x80;
        const unsigned char h = i == 1 ? hi : 0xBF;
        if (c < l || c > h) break;
    }
    if (i == len) return len;
    *subpart = i;
    return 0;
}

bool allAscii16(const unsigned char* p) noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + sizeof a, sizeof b);
    return ((a | b) & 0x8080808080808080ULL) == 0;
}

// 16 bytes of ASCII that XML allows: none is a control character other than TAB, LF and CR (NUL passes
// here too: it ends a load elsewhere). Indented text has a LF or TAB in most blocks, so they pass quickly.
bool allXmlAscii16(const unsigned char* p) noexcept {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: bytes from 0x80 on are negative and below 0x20 as well; the first mask takes them.
    const __m128i control = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return _mm_movemask_epi8(_mm_andnot_si128(allowed, control)) == 0;
#else
    for (int i = 0; i < 16; ++i) {
        const unsigned char b = p[i];
        if (b >= 0x80 || (b < 0x20 && b != 0 && b != '\t' && b != '\n' && b != '\r')) return false;
    }
    return true;
#endif
}

// The code point of the well-formed sequence of len bytes at p.
char32_t decode(const unsigned char* p, std::size_t len) noexcept {
    if (len == 1) return p[0];
    char32_t cp = p[0] & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

// The length of the readable sequence at p, or 0 when it is ill-formed or a character XML does not allow
// (NUL excepted); *subpart and *character as for sequenceLength, *character the forbidden character.
std::size_t xmlSequenceLength(const unsigned char* p, std::size_t n, std::size_t* subpart, char32_t* character) noexcept {
    const std::size_t len = sequenceLength(p, n, subpart);
    if (len == 0) return 0;
    const char32_t cp = decode(p, len);
    if (cp == 0 || isXmlChar(cp)) return len;
    *subpart = len;
    *character = cp;
    return 0;
}

}  // namespace

std::size_t firstInvalidUtf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (n - i >= 16 && allAscii16(p + i)) {
            i += 16;
            continue;
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t subpart = 0;
        const std::size_t len = sequenceLength(p + i, n - i, &subpart);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

std::size_t firstNotXmlText(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (n - i >= 16 && allXmlAscii16(p + i)) {
            i += 16;
            continue;
        }
        const unsigned char b = p[i];
        if (b < 0x80) {  // ASCII: a control character other than TAB, LF, CR (or NUL) is no XML text
            if (b < 0x20 && b != 0 && b != '\t' && b != '\n' && b != '\r') return i;
            ++i;
            continue;
        }
        std::size_t subpart = 0;
        char32_t character = 0;
        const std::size_t len = xmlSequenceLength(p + i, n - i, &subpart, &character);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

namespace {

// Keeps the runs in a list.
class ListSink final : public Utf8RepairSink {
public:
    explicit ListSink(std::vector<Utf8Repair>& list) : list_(list) {}
    void repaired(const Utf8Repair& run, std::string_view) override { list_.push_back(run); }

private:
    std::vector<Utf8Repair>& list_;
};

// Gathers replacements side by side of ill-formed sequences into one run, and tells each run once it ends.
class Runs {
public:
    explicit Runs(Utf8RepairSink* sink) noexcept : sink_(sink) {}
    void add(const Utf8Repair& r, const std::string& out) {
        if (!sink_) return;
        if (pending_) {
            if (r.character == 0 && run_.character == 0 && run_.at + run_.count * kReplacement.size() == r.at) {
                run_.length += r.length;
                ++run_.count;
                return;
            }
            sink_->repaired(run_, out);
        }
        run_ = r;
        pending_ = true;
    }
    void finish(const std::string& out) {
        if (sink_ && pending_) sink_->repaired(run_, out);
        pending_ = false;
    }

private:
    Utf8RepairSink* sink_;
    Utf8Repair run_{0, 0, 0};
    bool pending_ = false;
};

std::string repairXmlTextInto(std::string_view text, std::size_t start, Utf8RepairSink* sink) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(repairedXmlTextSize(text, start));
    out.append(text.substr(0, start));
    Runs runs(sink);
    std::size_t i = start;
    while (i < n) {
        std::size_t subpart = 1;
        char32_t character = 0;
        xmlSequenceLength(p + i, n - i, &subpart, &character);
        runs.add(Utf8Repair{out.size(), subpart, p[i], character}, out);
        out.append(kReplacement);
        i += subpart;
        const std::size_t bad = i + firstNotXmlText(text.substr(i));
        out.append(text.substr(i, bad - i));
        i = bad;
    }
    runs.finish(out);
    return out;
}

}  // namespace

std::string repairXmlText(std::string_view text, std::size_t start, std::vector<Utf8Repair>* repairs) {
    if (!repairs) return repairXmlTextInto(text, start, nullptr);
    ListSink list(*repairs);
    return repairXmlTextInto(text, start, &list);
}

std::string repairXmlText(std::string_view text, std::size_t start, Utf8RepairSink& sink) {
    return repairXmlTextInto(text, start, &sink);
}

void dropNotXmlText(std::string& s) {
    std::size_t bad = firstNotXmlText(s);
    if (bad == s.size() && s.find('\0') == std::string::npos) return;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t subpart = 1;
        char32_t character = 0;
        const std::size_t len = xmlSequenceLength(p + i, s.size() - i, &subpart, &character);
        if (len != 0 && p[i] != 0) out.append(s, i, len);
        i += len != 0 ? len : subpart;
    }
    s = std::move(out);
}

std::size_t repairedXmlTextSize(std::string_view text, std::size_t start) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t size = start, i = start;
    while (i < n) {
        std::size_t subpart = 1;
        char32_t character = 0;
        xmlSequenceLength(p + i, n - i, &subpart, &character);
        size += kReplacement.size();
        i += subpart;
        const std::size_t bad = i + firstNotXmlText(text.substr(i));
        size += bad - i;
        i = bad;
    }
    return size;
}

std::string repairUtf8(std::string_view text, std::size_t start, std::vector<Utf8Repair>* repairs) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n + n / 8 + kReplacement.size());
    out.append(text.substr(0, start));
    std::optional<ListSink> list;
    if (repairs) list.emplace(*repairs);
    Runs runs(list ? &*list : nullptr);
    std::size_t i = start;
    while (i < n) {
        std::size_t subpart = 1;
        sequenceLength(p + i, n - i, &subpart);
        runs.add(Utf8Repair{out.size(), subpart, p[i]}, out);
        out.append(kReplacement);
        i += subpart;
        const std::size_t bad = i + firstInvalidUtf8(text.substr(i));
        out.append(text.substr(i, bad - i));
        i = bad;
    }
    runs.finish(out);
    return out;
}

}  // namespace orvane::detail
