#include "load/load_limits.h"

#include "common/utf8.h"


#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::detail {
namespace {

constexpr std::size_t npos = std::string_view::npos;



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

// Every '<' inside a quoted value and every quote that nothing closes, in start tags outside comments,
// CDATA sections, processing instructions and the DOCTYPE.
AttributeValueSpots allAttributeValueSpots(std::string_view t) {
    AttributeValueSpots found;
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

// The marks among 64 bytes, a bit for each byte: '<', '>', '"' and '\''.
struct ChunkMarks {
    std::uint64_t lessThan, greaterThan, doubleQuote, singleQuote;
};

#if defined(__SSE2__)
std::uint64_t maskOf(__m128i v0, __m128i v1, __m128i v2, __m128i v3, char c) noexcept {
    const __m128i m = _mm_set1_epi8(c);
    const auto bits = [&](__m128i v) { return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, m)))}; };
    return bits(v0) | bits(v1) << 16 | bits(v2) << 32 | bits(v3) << 48;
}
#endif

// Inlined into the pass, so that its masks stay in registers.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline ChunkMarks chunkMarks(const unsigned char* p) noexcept {
#if defined(__SSE2__)
    const auto at = [p](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); };
    const __m128i v0 = at(0), v1 = at(1), v2 = at(2), v3 = at(3);
    return {maskOf(v0, v1, v2, v3, '<'), maskOf(v0, v1, v2, v3, '>'), maskOf(v0, v1, v2, v3, '"'),
            maskOf(v0, v1, v2, v3, '\'')};
#else
    ChunkMarks m{0, 0, 0, 0};
    for (unsigned i = 0; i < 64; ++i) {
        m.lessThan |= std::uint64_t{p[i] == '<'} << i;
        m.greaterThan |= std::uint64_t{p[i] == '>'} << i;
        m.doubleQuote |= std::uint64_t{p[i] == '"'} << i;
        m.singleQuote |= std::uint64_t{p[i] == '\''} << i;
    }
    return m;
#endif
}

// Follows the marks for MarkPass::suspectTag, a chunk at a time in bit arithmetic: a '<' is suspect while
// another '<' is open (no '>' since it) or while either quote has come an odd number of times since the
// start of the text; so is an odd count of either at the end.
class MarkWatch {
public:
    bool watching() const noexcept { return !suspect_; }
    void chunk(const ChunkMarks& m) noexcept {
        // Open before byte i: the carry into bit i of ~'>' + '<' (a '<' starts a carry, which runs on until
        // a '>'), with the carry from the chunk before.
        const std::uint64_t notGreater = ~m.greaterThan;
        const std::uint64_t partial = notGreater + m.lessThan;
        const std::uint64_t sum = partial + open_;
        const std::uint64_t open = sum ^ notGreater ^ m.lessThan;
        open_ = (partial < notGreater) | (sum < partial);
        std::uint64_t doubleOdd = 0, singleOdd = 0;
        quoteParities(m.doubleQuote, m.singleQuote, doubleOdd, singleOdd);
        suspect_ = (m.lessThan & (open | doubleOdd | singleOdd)) != 0;
    }
    bool suspect() const noexcept { return suspect_ || (doubleOdd_ | singleOdd_) != 0; }

private:
    // Bit i of each out set when that quote has come an odd number of times up to byte i of the text.
    void quoteParities(std::uint64_t doubles, std::uint64_t singles, std::uint64_t& doubleOdd, std::uint64_t& singleOdd) noexcept {
#if defined(__SSE2__)
        // Both prefix parities at once, one in each lane.
        __m128i x = _mm_set_epi64x(static_cast<long long>(singles), static_cast<long long>(doubles));
        x = _mm_xor_si128(x, _mm_slli_epi64(x, 1));
        x = _mm_xor_si128(x, _mm_slli_epi64(x, 2));
        x = _mm_xor_si128(x, _mm_slli_epi64(x, 4));
        x = _mm_xor_si128(x, _mm_slli_epi64(x, 8));
        x = _mm_xor_si128(x, _mm_slli_epi64(x, 16));
        x = _mm_xor_si128(x, _mm_slli_epi64(x, 32));
        x = _mm_xor_si128(x, _mm_set_epi64x(static_cast<long long>(singleOdd_), static_cast<long long>(doubleOdd_)));
        doubleOdd = static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
        singleOdd = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
#else
        for (unsigned shift = 1; shift < 64; shift *= 2) {
            doubles ^= doubles << shift;
            singles ^= singles << shift;
        }
        doubleOdd = doubles ^ doubleOdd_;
        singleOdd = singles ^ singleOdd_;
#endif
        doubleOdd_ = 0 - (doubleOdd >> 63);
        singleOdd_ = 0 - (singleOdd >> 63);
    }

    std::uint64_t open_ = 0;                      // 1 when a '<' is open at the chunk's end
    std::uint64_t doubleOdd_ = 0, singleOdd_ = 0;  // all ones when that quote's count so far is odd
    bool suspect_ = false;
};

// What one pass over a text's marks finds, to tell whether the exact scans need to run at all.
struct MarkPass {
    // Some '<' is followed by another before any '>', or by an odd number of quotes of a kind before the
    // next '<' (or the end): never so in well-formed markup, but for comments and CDATA sections that hold
    // a '<' and text that holds a quote.
    bool suspectTag = false;
    // crowdedAt returned true for a '<' followed by at least kCrowdedSpan bytes without another '<'.
    bool longSpan = false;
};

// A span of kCrowdedSpan bytes between two '<' (or from one to the end) leaves at least this many chunks of
// 64 bytes without one after its chunk; ordinary documents have no such run but before long text nodes.
constexpr std::size_t kQuietChunks = kCrowdedSpan / 64 - 2;

// Follows the runs of chunks without a '<' for MarkPass::longSpan, calling crowdedAt(offset) for each '<'
// before a long span until it returns true.
template <class CrowdedAt>
class SpanWatch {
public:
    SpanWatch(std::string_view text, CrowdedAt& crowdedAt) noexcept : text_(text), crowdedAt_(crowdedAt) {}
    bool watching() const noexcept { return !found_; }
    bool found() const noexcept { return found_; }
    void chunk(bool lessThan, std::size_t at) {
        if (!lessThan) {
            ++quiet_;
            return;
        }
        if (quiet_ >= kQuietChunks && longSpanBefore(text_.find('<', at))) found_ = true;
        quiet_ = 0;
    }
    void end() {
        if (quiet_ >= kQuietChunks && longSpanBefore(text_.size())) found_ = true;
    }

private:
    // After a quiet run: whether the latest '<' before b (if any) starts a long span, and it is crowded.
    bool longSpanBefore(std::size_t b) {
        const std::size_t a = b == 0 ? npos : text_.rfind('<', b - 1);
        return a != npos && b - a >= kCrowdedSpan && crowdedAt_(a);
    }

    std::string_view text_;
    CrowdedAt& crowdedAt_;
    std::size_t quiet_ = 0;  // chunks since the latest with a '<'
    bool found_ = false;
};

// One pass over the text, 64 bytes at a time: Suspect watches the marks for MarkPass::suspectTag, Spans
// the runs without a '<' for MarkPass::longSpan.
template <bool Suspect, bool Spans, class CrowdedAt>
MarkPass passMarks(std::string_view text, CrowdedAt&& crowdedAt) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    MarkWatch marks;
    SpanWatch<std::remove_reference_t<CrowdedAt>> spans(text, crowdedAt);
    bool watchMarks = Suspect, watchSpans = Spans;
    auto chunk = [&](const unsigned char* q, std::size_t at) {
        const ChunkMarks m = chunkMarks(q);
        if (Spans && watchSpans) {
            spans.chunk(m.lessThan != 0, at);
            watchSpans = spans.watching();
        }
        if (Suspect && watchMarks) {
            marks.chunk(m);
            watchMarks = marks.watching();
        }
    };
    std::size_t i = 0;
    for (; i + 64 <= n && (watchMarks || watchSpans); i += 64) chunk(p + i, i);
    if (i < n && (watchMarks || watchSpans)) {  // the last bytes, padded with NULs, which are no marks
        unsigned char last[64] = {};
        std::memcpy(last, p + i, n - i);
        chunk(last, i);
    }
    if (Spans && watchSpans) spans.end();
    return MarkPass{Suspect && marks.suspect(), Spans && spans.found()};
}

// scanStartTags, with the attribute value spots only when Spots: the first crowded start tag (or DOCTYPE),
// and, when there is none, the spots.
template <bool Spots>
StartTagFindings scanStartTags(std::string_view text) {
    Scanner scanner(text);
    if (const std::size_t doctype = prologDoctype(text); doctype != npos && scanner.crowdedDoctypeAt(doctype))
        return {doctype, {}};
    const MarkPass pass = passMarks<Spots, true>(text, [&](std::size_t at) { return scanner.crowdedStartTagAt(at); });
    // The quick pass does not know what lies inside comments and CDATA sections: the full scans decide.
    const std::size_t crowded = pass.longSpan ? scanner.firstCrowded() : npos;
    if constexpr (Spots) {
        if (crowded == npos && pass.suspectTag) return {npos, allAttributeValueSpots(text)};
    }
    return {crowded, {}};
}

}  // namespace

std::size_t firstCrowdedStartTag(std::string_view text) noexcept {
    return scanStartTags<false>(text).crowded;
}

AttributeValueSpots attributeValueSpots(std::string_view t) {
    if (!passMarks<true, false>(t, [](std::size_t) { return false; }).suspectTag) return {};
    return allAttributeValueSpots(t);
}

StartTagFindings scanStartTags(std::string_view text) { return scanStartTags<true>(text); }

std::pair<std::size_t, std::size_t> doctypeSpan(std::string_view text) noexcept {
    const std::size_t at = prologDoctype(text);
    if (at == npos) return {npos, npos};
    const std::size_t end = Scanner(text).doctypeEnd(at);
    return {at, end == npos || end == Scanner::crowded() ? text.size() : end};
}

std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) noexcept {
    TextPlace place;
    place.advance(text.substr(0, offset));
    return {place.line, place.column};
}

std::string crowdedStartTagRefusal(std::string_view text, std::size_t at) {
    const bool declarations = text.compare(at, 9, "<!DOCTYPE") == 0;
    return std::string(declarations ? "the DOCTYPE declares more than " : "a start tag holds more than ") +
           std::to_string(kMaxAttributes) + (declarations ? " attribute defaults" : " attributes");
}

std::string nestingRefusal() {
    return "elements nest more than " + std::to_string(kMaxNesting) + " levels inside the document element";
}

std::string nameRefusal(const char* what, std::size_t bytes) {
    return std::string(what) + " of " + std::to_string(bytes) + " bytes is longer than " + std::to_string(kMaxNameBytes);
}

std::string markupRefusal(const char* what, std::size_t bytes) {
    if (bytes <= kMaxMarkupBytes) return {};
    return std::string(what) + " of " + std::to_string(bytes) + " bytes is longer than " +
           std::to_string(kMaxMarkupBytes);
}

}  // namespace orvane::detail
