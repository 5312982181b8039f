#include "load/load_utf8.h"

#include "common/utf8.h"
#include "common/xml_chars.h"

#include <bit>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

namespace orvane::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the readable sequence at p, or 0 when it is ill-formed or a character XML does not allow
// (NUL excepted); *subpart as for decodeUtf8, *character the forbidden character.
std::size_t xmlSequenceLength(const unsigned char* p, std::size_t n, std::size_t* subpart, char32_t* character) noexcept {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(p, n, cp, *subpart);
    if (len == 0) return 0;
    if (cp == 0 || isXmlChar(cp)) return len;
    *subpart = len;
    *character = cp;
    return 0;
}

// True for an ASCII byte that XML allows: not a control character other than TAB, LF and CR (NUL passes
// here: it ends a load elsewhere).
constexpr bool isXmlAscii(unsigned char b) noexcept {
    return b < 0x80 && (b >= 0x20 || b == 0 || b == '\t' || b == '\n' || b == '\r');
}

// The bytes that end the fast path of firstNotXmlText: those isXmlAscii refuses.
struct NotXmlAscii {
    static bool plain(unsigned char b) noexcept { return isXmlAscii(b); }
#if defined(__SSE2__)
    // The top bit set in each byte that may be a stop: controls and bytes past ASCII (signed, bytes from
    // 0x80 on are negative and below 0x20 as well). Most chunks of compact text have none.
    static __m128i candidates(__m128i v) noexcept { return _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)); }
    // The top bit set in each stop byte of v. Indented text has a LF or TAB in most blocks, so they must
    // pass here without a second look.
    static __m128i stops(__m128i v) noexcept {
        // TAB and CR are the controls that become CR with bit 2 set.
        const __m128i tabOrCr = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8('\r'));
        const __m128i allowed = _mm_or_si128(tabOrCr, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                                                   _mm_cmpeq_epi8(v, _mm_setzero_si128())));
        return _mm_andnot_si128(allowed, candidates(v));
    }
#endif
};

// The bytes that end the fast path of firstInvalidUtf8: those past ASCII.
struct NonAscii {
    static bool plain(unsigned char b) noexcept { return b < 0x80; }
#if defined(__SSE2__)
    static __m128i candidates(__m128i v) noexcept { return v; }
    static __m128i stops(__m128i v) noexcept { return v; }
#endif
};

// One bit for each of the 64 bytes at p that Stops stops at.
template <class Stops>
std::uint64_t stops64(const unsigned char* p) noexcept {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    __m128i v[4];
    __m128i any = _mm_setzero_si128();
    for (std::size_t k = 0; k < 4; ++k) {
        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        any = _mm_or_si128(any, Stops::candidates(v[k]));
    }
    if (_mm_movemask_epi8(any) == 0) return 0;
    for (std::size_t k = 0; k < 4; ++k)
        bits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(Stops::stops(v[k])))} << (16 * k);
#else
    for (unsigned i = 0; i < 64; ++i) bits |= std::uint64_t{!Stops::plain(p[i])} << i;
#endif
    return bits;
}

// The first byte from which a text is not what Accept takes (0 for no sequence at p), where Accept decides
// the bytes Stops stops at: 64 bytes at a time, Accept called only for those bytes.
template <class Stops, class Accept>
std::size_t firstRefused(std::string_view text, Accept accept) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (n - i >= 64) {
        const std::uint64_t stops = stops64<Stops>(p + i);
        std::size_t next = i + 64;  // where the next chunk starts: past a sequence that crosses its end
        for (std::uint64_t bits = stops; bits != 0;) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(bits));
            const std::size_t len = accept(p + at, n - at);
            if (len == 0) return at;
            const std::size_t end = at + len - i;  // within the chunk, from its start
            if (end >= 64) {
                next = i + end;
                break;
            }
            bits &= ~std::uint64_t{0} << end;
        }
        i = next;
    }
    while (i < n) {
        if (Stops::plain(p[i])) {
            ++i;
            continue;
        }
        const std::size_t len = accept(p + i, n - i);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

}  // namespace

std::size_t firstInvalidUtf8(std::string_view text) noexcept {
    return firstRefused<NonAscii>(text, [](const unsigned char* p, std::size_t n) {
        char32_t cp = 0;
        return decodeUtf8(p, n, cp);
    });
}

std::size_t firstNotXmlText(std::string_view text) noexcept {
    return firstRefused<NotXmlAscii>(text, [](const unsigned char* p, std::size_t n) -> std::size_t {
        if (p[0] < 0x80) return 0;  // a control character that XML does not allow
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(p, n, cp);
        return isXmlChar(cp) ? len : 0;  // past U+007F, U+FFFE and U+FFFF (cp is 0 when len is)
    });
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

// Replaces each refused sequence from start on by U+FFFD, telling the runs to sink. repairAt(p, n) gives the
// repair of the refused sequence at p; firstRefused(rest) where the next one stands.
template <class RepairAt, class FirstRefused>
std::string repaired(std::string_view text, std::size_t start, std::size_t room, Utf8RepairSink* sink, RepairAt repairAt,
                     FirstRefused firstRefused) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(room);
    out.append(text.substr(0, start));
    Runs runs(sink);
    std::size_t i = start;
    while (i < n) {
        Utf8Repair r = repairAt(p + i, n - i);
        r.at = out.size();
        runs.add(r, out);
        out.append(kReplacement);
        i += r.length;
        const std::size_t bad = i + firstRefused(text.substr(i));
        out.append(text.substr(i, bad - i));
        i = bad;
    }
    runs.finish(out);
    return out;
}

std::string repairXmlTextInto(std::string_view text, std::size_t start, Utf8RepairSink* sink) {
    return repaired(text, start, repairedXmlTextSize(text, start), sink, [](const unsigned char* p, std::size_t left) {
        std::size_t subpart = 1;
        char32_t character = 0;
        xmlSequenceLength(p, left, &subpart, &character);
        return Utf8Repair{0, subpart, p[0], character};
    }, firstNotXmlText);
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
    std::optional<ListSink> list;
    if (repairs) list.emplace(*repairs);
    const std::size_t n = text.size();
    return repaired(text, start, n + n / 8 + kReplacement.size(), list ? &*list : nullptr,
                    [](const unsigned char* p, std::size_t left) {
                        std::size_t subpart = 1;
                        char32_t cp = 0;
                        decodeUtf8(p, left, cp, subpart);
                        return Utf8Repair{0, subpart, p[0]};
                    },
                    firstInvalidUtf8);
}

}  // namespace orvane::detail
