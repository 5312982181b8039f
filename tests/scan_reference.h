// The input scans as they were before their fast paths, kept as the reference the fast ones must match on
// every input.
#pragma once

#include "common/text_limits.h"
#include "common/xml_chars.h"
#include "load/load_limits.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane_reference {
namespace {

using orvane::detail::AttributeValueSpots;
using orvane::detail::isXmlChar;
using orvane::detail::kMaxAttributes;

constexpr std::size_t npos = std::string_view::npos;

constexpr unsigned char utf8SecondByteLow(unsigned char lead) noexcept {
    return lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
}
constexpr unsigned char utf8SecondByteHigh(unsigned char lead) noexcept {
    return lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
}

std::pair<std::size_t, std::size_t> doctypeSpan(std::string_view text) noexcept;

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

// The bytes that end a run of name and blank bytes inside a start tag.
constexpr std::array<bool, 256> makeTagStops() {
    std::array<bool, 256> t{};
    t['"'] = t['\''] = t['='] = t['>'] = t['<'] = true;
    return t;
}
constexpr std::array<bool, 256> kTagStop = makeTagStops();

class Scanner {
public:
    explicit Scanner(std::string_view text) noexcept : s_(text) {}

    std::size_t firstCrowded() noexcept {
        std::size_t at = 0;
        while ((at = s_.find('<', at)) != npos) {
            const std::string_view rest = s_.substr(at);
            std::size_t next = npos;
            if (rest.size() < 2) return npos;
            if (rest[1] == '/' || (rest[1] == '!' && !rest.starts_with("<!--") && !rest.starts_with("<![CDATA[") &&
                                   !rest.starts_with("<!DOCTYPE"))) {
                next = at + 2;  // an end tag, or a declaration out of place: no attributes
            } else if (rest[1] == '?') {
                next = after(at + 2, "?>");
            } else if (rest.substr(0, 4) == "<!--") {
                next = after(at + 4, "-->");
            } else if (rest.substr(0, 9) == "<![CDATA[") {
                next = after(at + 9, "]]>");
            } else if (rest.substr(0, 9) == "<!DOCTYPE") {
                next = doctype(at + 9);
                if (next == kCrowded) return at;
            } else {
                next = startTag(at + 1);
                if (next == kCrowded) return at;
            }
            at = next;
        }
        return npos;
    }

    /// True when the '<' at at opens a start tag with too many attributes (wherever it stands).
    bool crowdedStartTagAt(std::size_t at) const noexcept {
        if (at + 1 >= s_.size()) return false;
        const char c = s_[at + 1];
        return c != '/' && c != '!' && c != '?' && startTag(at + 1) == kCrowded;
    }
    /// Just past the DOCTYPE at at; npos when it does not end.
    std::size_t doctypeEnd(std::size_t at) const noexcept { return doctype(at + 9); }
    /// True when the DOCTYPE at at declares too many attribute defaults.
    bool crowdedDoctypeAt(std::size_t at) const noexcept { return doctype(at + 9) == kCrowded; }

    static constexpr std::size_t crowded() noexcept { return kCrowded; }

private:
    static constexpr std::size_t kCrowded = npos - 1;

    // Just past the first `end` at or after from; npos when there is none.
    std::size_t after(std::size_t from, std::string_view end) const noexcept {
        const std::size_t found = s_.find(end, from);
        return found == npos ? npos : found + end.size();
    }

    // Just past the quoted literal that opens at `at`; npos when it never closes.
    std::size_t quoted(std::size_t at) const noexcept {
        const std::size_t close = s_.find(s_[at], at + 1);
        return close == npos ? npos : close + 1;
    }

    // A start tag's attributes, from just after its '<': where the tag ends (the parser also ends it at a
    // '<'), or kCrowded.
    std::size_t startTag(std::size_t i) const noexcept {
        std::size_t equals = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
        const std::size_t n = s_.size();
        while (i < n) {
            while (i < n && !kTagStop[p[i]]) ++i;
            if (i == n) break;
            switch (p[i]) {
            case '"':
            case '\'':
                i = quoted(i);
                if (i == npos) return equals > kMaxAttributes ? kCrowded : npos;
                continue;
            case '=':
                if (++equals > kMaxAttributes) return kCrowded;
                ++i;
                continue;
            case '>':
                return i + 1;
            default:  // '<'
                return i;
            }
        }
        return npos;
    }

    // The DOCTYPE from just after "<!DOCTYPE": where it ends, or kCrowded when its attribute-list
    // declarations hold more quoted literals (the defaults among them) than a start tag may hold attributes.
    std::size_t doctype(std::size_t i) const noexcept {
        std::size_t literals = 0;
        bool inSubset = false;
        while (i != npos && i < s_.size()) {
            const char c = s_[i];
            if (c == '"' || c == '\'') {
                i = quoted(i);
            } else if (c == '[') {
                inSubset = true;
                ++i;
            } else if (c == ']') {
                inSubset = false;
                ++i;
            } else if (c == '>' && !inSubset) {
                return i + 1;
            } else if (c == '<' && s_.compare(i, 4, "<!--") == 0) {
                i = after(i + 4, "-->");
            } else if (c == '<' && s_.compare(i, 2, "<?") == 0) {
                i = after(i + 2, "?>");
            } else if (c == '<' && s_.compare(i, 9, "<!ATTLIST") == 0) {
                i = attributeList(i + 9, literals);
                if (i == kCrowded) return kCrowded;
            } else {
                ++i;
            }
        }
        return npos;
    }

    std::size_t attributeList(std::size_t i, std::size_t& literals) const noexcept {
        while (i != npos && i < s_.size()) {
            const char c = s_[i];
            if (c == '>') return i + 1;
            if (c == '"' || c == '\'') {
                if (++literals > kMaxAttributes) return kCrowded;
                i = quoted(i);
            } else {
                ++i;
            }
        }
        return npos;
    }

    std::string_view s_;
};

}  // namespace

namespace {

// A start tag with more than kMaxAttributes attributes spans at least this many bytes without a '<': every
// attribute after the first needs a blank, a name, '=' and two quotes, and the parser ends a start tag
// (attribute values included) at a '<'.
constexpr std::size_t kCrowdedSpan = 4 * kMaxAttributes;

// Offset of the DOCTYPE when it follows the prolog's declaration, processing instructions, comments and
// blanks (the only place the parser reads one); npos otherwise.
std::size_t prologDoctype(std::string_view text) noexcept {
    std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        std::size_t end = npos;
        if (text.compare(i, 2, "<?") == 0) {
            end = text.find("?>", i + 2);
            if (end != npos) end += 2;
        } else if (text.compare(i, 4, "<!--") == 0) {
            end = text.find("-->", i + 4);
            if (end != npos) end += 3;
        } else {
            return text.compare(i, 9, "<!DOCTYPE") == 0 ? i : npos;
        }
        if (end == npos) return npos;
        i = end;
    }
}

// Calls visit(offset) for each '<' that is followed by at least kCrowdedSpan bytes without another '<',
// until visit returns true; true when it did. Ordinary documents have no such '<' but those before long
// text nodes, so this is one pass over the bytes, 16 at a time where SSE2 is there.
template <class Visit>
bool anyLongSpan(std::string_view text, Visit&& visit) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t last = npos;  // the latest '<'
    auto at = [&](std::size_t lt) {
        const bool found = last != npos && lt - last >= kCrowdedSpan && visit(last);
        last = lt;
        return found;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    for (; i + 16 <= n; i += 16) {
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lt)));
        while (mask != 0) {
            const std::size_t found = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (at(found)) return true;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i)
        if (p[i] == '<' && at(i)) return true;
    return last != npos && n - last >= kCrowdedSpan && visit(last);
}

}  // namespace

std::size_t firstCrowdedStartTag(std::string_view text) noexcept {
    Scanner scanner(text);
    if (const std::size_t doctype = prologDoctype(text); doctype != npos && scanner.crowdedDoctypeAt(doctype))
        return doctype;
    const bool suspect = anyLongSpan(text, [&](std::size_t at) { return scanner.crowdedStartTagAt(at); });
    // The quick pass does not know what lies inside comments and CDATA sections: the full scan decides.
    return suspect ? scanner.firstCrowded() : npos;
}

namespace {

bool isTagBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte of a name as far as this scan goes: anything but blanks and the bytes markup is made of.
bool isNameByte(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' && c != '&';
}

std::size_t skipBlanks(std::string_view t, std::size_t j) noexcept {
    while (j < t.size() && isTagBlank(t[j])) ++j;
    return j;
}

// One name="value" pair from j: appends the '<' inside the value to found and returns just past the value,
// or npos when the text there takes another shape (*stop: where the scan goes on then).
std::size_t scanAttribute(std::string_view t, std::size_t j, AttributeValueSpots& found, std::size_t* stop) {
    *stop = j;
    const std::size_t name = j;
    while (j < t.size() && isNameByte(t[j])) ++j;
    if (j == name) return npos;
    j = skipBlanks(t, j);
    if (j >= t.size() || t[j] != '=') return npos;
    j = skipBlanks(t, j + 1);
    if (j >= t.size() || (t[j] != '"' && t[j] != '\'')) return npos;
    const std::size_t close = t.find(t[j], j + 1);
    if (close == npos) {
        found.unclosedQuotes.push_back(j);
        return npos;
    }
    for (std::size_t lt = t.find('<', j + 1); lt < close; lt = t.find('<', lt + 1)) found.lessThan.push_back(lt);
    return close + 1;
}

// The start tag whose '<' is at `at`: appends the '<' inside its quoted values to found, and returns where
// the scan goes on. Where the tag takes another shape the rest is left to the parser, from just after the
// last value read.
std::size_t scanStartTag(std::string_view t, std::size_t at, AttributeValueSpots& found) {
    std::size_t j = at + 1;
    while (j < t.size() && isNameByte(t[j])) ++j;
    if (j == at + 1) return at + 1;
    for (;;) {
        const std::size_t before = j;
        j = skipBlanks(t, j);
        if (j >= t.size() || t[j] == '>' || t.compare(j, 2, "/>") == 0) return j;
        if (j == before) return j;  // attributes are separated by blanks
        std::size_t stop = j;
        j = scanAttribute(t, j, found, &stop);
        if (j == npos) return stop;
    }
}

// True when some '<' is followed by another before any '>', or by an odd number of quotes of a kind before
// the next '<': never so in well-formed markup, but for comments and CDATA sections that hold a '<' and text
// that holds a quote. One pass over the bytes, 16 at a time where SSE2 is there.
bool anySuspectTag(std::string_view t) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t n = t.size();
    bool open = false;                        // a '<' since the latest '>'
    bool oddDouble = false, oddSingle = false;  // quotes since the latest '<'
    auto event = [&](unsigned char c) {
        switch (c) {
        case '>': open = false; return false;
        case '"': oddDouble = !oddDouble; return false;
        case '\'': oddSingle = !oddSingle; return false;
        default: break;  // '<'
        }
        const bool suspect = open || oddDouble || oddSingle;
        open = true;
        oddDouble = oddSingle = false;
        return suspect;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq)));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(marks));
        while (mask != 0) {
            if (event(p[i + static_cast<std::size_t>(std::countr_zero(mask))])) return true;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i)
        if ((p[i] == '<' || p[i] == '>' || p[i] == '"' || p[i] == '\'') && event(p[i])) return true;
    return oddDouble || oddSingle;  // a quote after the last '<' that nothing closes
}

}  // namespace

AttributeValueSpots attributeValueSpots(std::string_view t) {
    AttributeValueSpots found;
    if (!anySuspectTag(t)) return found;
    const auto [doctype, doctypeEnd] = doctypeSpan(t);
    std::size_t i = t.find('<');
    while (i != npos && i < t.size()) {
        std::size_t next = i + 1;
        auto skipTo = [&](std::string_view end, std::size_t from) {
            const std::size_t e = t.find(end, from);
            return e == npos ? t.size() : e + end.size();
        };
        if (i == doctype) {
            next = doctypeEnd;
        } else if (t.compare(i, 4, "<!--") == 0) {
            next = skipTo("-->", i + 4);
        } else if (t.compare(i, 9, "<![CDATA[") == 0) {
            next = skipTo("]]>", i + 9);
        } else if (t.compare(i, 2, "<?") == 0) {
            next = skipTo("?>", i + 2);
        } else if (t.compare(i, 2, "<!") != 0 && t.compare(i, 2, "</") != 0) {
            next = scanStartTag(t, i, found);
        }
        i = t.find('<', next);
    }
    return found;
}


std::pair<std::size_t, std::size_t> doctypeSpan(std::string_view text) noexcept {
    const std::size_t at = prologDoctype(text);
    if (at == npos) return {npos, npos};
    const std::size_t end = Scanner(text).doctypeEnd(at);
    return {at, end == npos || end == Scanner::crowded() ? text.size() : end};
}

}  // namespace
}  // namespace orvane_reference
