#include "save/xml_writer.h"

#include "common/utf8.h"
#include "common/xml_chars.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::detail {

namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

// What the escaper does with a byte.
enum ByteClass : std::uint8_t { kPlain, kAmp, kLt, kGt, kQuot, kTab, kLf, kCr, kDrop, kMultiByte };

// A reader normalises TAB, LF and CR in attribute values to spaces, and CR (or CR LF) in text to LF; written
// as character references they come back as they were. TAB and LF stay as they are in text, so a value with
// a line break still reads as one.
constexpr std::array<std::uint8_t, 256> makeByteClasses(bool attribute) {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 0x20; ++b) t[b] = kDrop;
    t['\t'] = attribute ? kTab : kPlain;
    t['\n'] = attribute ? kLf : kPlain;
    t['\r'] = kCr;
    t['&'] = kAmp;
    t['<'] = kLt;
    t['>'] = kGt;
    t['"'] = kQuot;
    for (int b = 0x80; b < 0x100; ++b) t[b] = kMultiByte;
    return t;
}
using ByteClasses = std::array<std::uint8_t, 256>;
constexpr ByteClasses kTextClass = makeByteClasses(false);
constexpr ByteClasses kAttributeClass = makeByteClasses(true);

#if defined(__SSE2__)
// One bit per byte of v (low bit first) for each byte that the escaper must look at: below 0x20, from 0x80 up
// (a signed compare catches both), and & < > ".
[[gnu::always_inline]] inline unsigned attentionMask(__m128i v) noexcept {
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
[[gnu::always_inline]] inline __m128i load8(const unsigned char* p) noexcept {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] inline __m128i load4(const unsigned char* p) noexcept {
    std::int32_t word = 0;
    std::memcpy(&word, p, 4);
    return _mm_cvtsi32_si128(word);
}
// The attention bits of the n bytes at p, 1 <= n <= 16, from loads that stay inside them: two that overlap,
// put side by side into one vector, for fewer than 16 bytes.
[[gnu::always_inline]] inline unsigned attentionMask(const unsigned char* p, std::size_t n) noexcept {
    if (n == 16) return attentionMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (n >= 8) {
        const unsigned m = attentionMask(_mm_unpacklo_epi64(load8(p), load8(p + n - 8)));
        return (m & 0xFFu) | (m >> 8) << (n - 8);
    }
    if (n >= 4) {
        const unsigned m = attentionMask(_mm_unpacklo_epi32(load4(p), load4(p + n - 4)));
        return (m & 0xFu) | (m >> 4 & 0xFu) << (n - 4);
    }
    // One to three bytes: the first, the middle and the last (some of them the same byte).
    const int word = p[0] | p[n / 2] << 8 | p[n - 1] << 16;
    const unsigned m = attentionMask(_mm_cvtsi32_si128(word));
    return (m & 1u) | (m >> 1 & 1u) << (n / 2) | (m >> 2 & 1u) << (n - 1);
}
#endif

// Length of the sequence at p to copy as it is: a well-formed sequence for an XML Char, else 0. Surrogates
// are no well-formed UTF-8, so of the code points past U+007F only U+FFFE and U+FFFF remain to refuse.
std::size_t charSequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
    char32_t cp = 0;
    const std::size_t n = decodeUtf8(p, static_cast<std::size_t>(end - p), cp);
    return isXmlChar(cp) ? n : 0;  // cp is 0 when the sequence is ill-formed
}

// The same as charSequenceLength, inline for the sequences that text holds most (p < end, *p >= 0x80). A
// well-formed sequence is an XML Char unless it is U+FFFE or U+FFFF (EF BF BE, EF BF BF): surrogates and
// code points past U+10FFFF are no well-formed UTF-8.
[[gnu::always_inline]] inline std::size_t carriedSequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char b0 = p[0];
    const auto avail = end - p;
    if (b0 >= 0xC2 && b0 < 0xE0) return avail >= 2 && isUtf8Continuation(p[1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 < 0xF0) {
        if (avail < 3 || p[1] < utf8SecondByteLow(b0) || p[1] > utf8SecondByteHigh(b0) || !isUtf8Continuation(p[2])) return 0;
        return b0 == 0xEF && p[1] == 0xBF && p[2] >= 0xBE ? 0 : 3;
    }
    return charSequenceLength(p, end);
}

// The first byte at or after p that the escaper writes otherwise than as it is (markup, a reference, a
// byte to drop), or end: plain ASCII and well-formed sequences of XML characters are passed over. Values are
// mostly short: with SSE2 they are looked at up to 16 bytes a step, never reading outside them, and the
// bytes of a step that need a look are taken one after another from the same bits.
template <bool Attribute>
[[gnu::always_inline]] inline const unsigned char* skipCarried(const unsigned char* p, const unsigned char* end) noexcept {
    constexpr const ByteClasses& classes = Attribute ? kAttributeClass : kTextClass;
#if defined(__SSE2__)
    while (p < end) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(end - p), 16);
        unsigned mask = attentionMask(p, n);
        const unsigned char* next = p + n;
        while (mask != 0) {
            const auto k = static_cast<unsigned>(std::countr_zero(mask));
            const unsigned char* q = p + k;
            const std::uint8_t c = classes[*q];
            if (c == kPlain) {  // TAB or LF in text: plain after all
                mask &= mask - 1;
                continue;
            }
            if (c != kMultiByte) return q;
            const std::size_t length = carriedSequenceLength(q, end);
            if (length == 0) return q;
            if (k + length >= n) {  // the sequence reaches the end of the step: the next one starts after it
                next = q + length;
                break;
            }
            mask &= ~0u << (k + length);
        }
        p = next;
    }
    return end;
#else
    while (p < end) {
        const std::uint8_t c = classes[*p];
        if (c == kPlain) {
            ++p;
            continue;
        }
        if (c != kMultiByte) return p;
        const std::size_t length = carriedSequenceLength(p, end);
        if (length == 0) return p;
        p += length;
    }
    return end;
#endif
}

constexpr bool isAsciiNameStart(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}
constexpr bool isAsciiNameChar(unsigned char c) noexcept {
    return isAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
constexpr bool isNameStartCodePoint(char32_t c) noexcept {
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
constexpr bool isNameCodePoint(char32_t c) noexcept {
    return isNameStartCodePoint(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

XmlWriter::XmlWriter()
    : chunk_(std::make_unique_for_overwrite<char[]>(kChunk)), cur_(chunk_.get()), limit_(chunk_.get() + kChunk) {}

void XmlWriter::startDocument() {
    assert(text_.empty() && cur_ == chunk_.get());
    put(kDeclaration);
}

// The fast paths (in the header) write through a local pointer after one check for room: stores through
// char* could alias cur_, so writing through cur_ itself would reload it after every byte. These are the
// ways for everything else: a buffer short of room, an element deeper than kTabRun, a long value.
void XmlWriter::startElementSlowly(std::string_view name, std::size_t depth) {
    endStartTag();
    newLine(depth);
    put('<');
    put(name);
}

bool XmlWriter::addAttributeSlowly(std::string_view name, std::string_view value) {
    assert(startTagOpen_);
    put(' ');
    put(name);
    put("=\"");
    const bool dropped = putEscaped<true>(value);
    put('"');
    return dropped;
}

bool XmlWriter::writeTextSlowly(std::string_view text) {
    endStartTag();
    return putEscaped<false>(text);
}

void XmlWriter::endElementSlowly(std::string_view name, std::size_t depth) {
    if (startTagOpen_) {
        put(" />");
        return;
    }
    if (!lastWasText_) newLine(depth);
    put("</");
    put(name);
    put('>');
}

std::string XmlWriter::take() {
    flush();
    std::string out = std::move(text_);
    text_.clear();
    open_.clear();
    startTagOpen_ = lastWasText_ = false;
    return out;
}

void XmlWriter::rewind(const Mark& m) noexcept {
    if (m.size >= text_.size()) {
        cur_ = chunk_.get() + (m.size - text_.size());
    } else {
        text_.resize(m.size);
        cur_ = chunk_.get();
    }
    open_.resize(m.depth);
    startTagOpen_ = m.startTagOpen;
    lastWasText_ = m.lastWasText;
}

void XmlWriter::reserve(std::size_t n) {
    if (n > text_.capacity()) text_.reserve(n);
}

void XmlWriter::flush() {
    text_.append(chunk_.get(), static_cast<std::size_t>(cur_ - chunk_.get()));
    cur_ = chunk_.get();
}

// Too long for the room left: what does not fit half a chunk goes straight to the text.
void XmlWriter::putLong(const char* s, std::size_t n) {
    flush();
    if (n >= kChunk / 2) {
        text_.append(s, n);
        return;
    }
    std::memcpy(cur_, s, n);
    cur_ += n;
}

void XmlWriter::putTabs(std::size_t n) {
    if (n <= kTabRun && room() >= kTabRun) {
        cur_ = putTabRun(cur_, n);
        return;
    }
    while (n > 0) {
        if (room() == 0) flush();
        const std::size_t k = std::min(n, room());
        std::memset(cur_, '\t', k);
        cur_ += k;
        n -= k;
    }
}

void XmlWriter::newLine(std::size_t tabs) {
    put('\n');
    putTabs(tabs);
}

void XmlWriter::endStartTag() {
    if (!startTagOpen_) return;
    put('>');
    startTagOpen_ = false;
}

namespace {

// Writes the reference for a byte of class c at out (which has room for 8 bytes); returns the end, or null
// for a byte that is dropped. Each reference is stored as one 8-byte word; the bytes past its end are
// overwritten later.
[[gnu::always_inline]] inline char* putReference(char* out, std::uint8_t c) noexcept {
    using Word = std::array<char, 8>;
    auto put = [out](const Word& word, std::size_t n) {
        std::memcpy(out, word.data(), word.size());
        return out + n;
    };
    switch (c) {
    case kAmp: return put(Word{'&', 'a', 'm', 'p', ';'}, 5);
    case kLt: return put(Word{'&', 'l', 't', ';'}, 4);
    case kGt: return put(Word{'&', 'g', 't', ';'}, 4);
    case kQuot: return put(Word{'&', 'q', 'u', 'o', 't', ';'}, 6);
    case kTab: return put(Word{'&', '#', '9', ';'}, 4);
    case kLf: return put(Word{'&', '#', '1', '0', ';'}, 5);
    case kCr: return put(Word{'&', '#', '1', '3', ';'}, 5);
    default: return nullptr;
    }
}

// Copies the n <= 16 bytes at from to `to`, inline, without touching a byte outside either.
[[gnu::always_inline]] inline void copyUpTo16(char* to, const unsigned char* from, std::size_t n) noexcept {
    auto word = [](char* t, const unsigned char* f, auto bytes) {
        decltype(bytes) w;
        std::memcpy(&w, f, sizeof w);
        std::memcpy(t, &w, sizeof w);
    };
    if (n >= 8) {
        word(to, from, std::uint64_t{});
        word(to + n - 8, from + n - 8, std::uint64_t{});
    } else if (n >= 4) {
        word(to, from, std::uint32_t{});
        word(to + n - 4, from + n - 4, std::uint32_t{});
    } else if (n > 0) {
        to[0] = static_cast<char>(from[0]);
        to[n / 2] = static_cast<char>(from[n / 2]);
        to[n - 1] = static_cast<char>(from[n - 1]);
    }
}

#if defined(__SSE2__)
// The rest of a step of escapeInto: its n bytes at p are copied to out already, and the bytes of mask need a
// look, one after another. A reference or a dropped byte ends the step right there; a sequence that reaches
// past the step is copied whole. Gives where the next step starts, in the text and in the output.
struct StepEnd {
    const unsigned char* in;
    char* out;
};
template <bool Attribute>
[[gnu::always_inline]] inline StepEnd stepEnd(const unsigned char* p, char* out, std::size_t n, unsigned mask,
                                              const unsigned char* end, bool& dropped) noexcept {
    constexpr const ByteClasses& classes = Attribute ? kAttributeClass : kTextClass;
    while (mask != 0) {
        const auto k = static_cast<std::size_t>(std::countr_zero(mask));
        const std::uint8_t c = classes[p[k]];
        if (c == kPlain) {  // TAB or LF in text: as it is after all
            mask &= mask - 1;
            continue;
        }
        if (c == kMultiByte) {
            if (const std::size_t length = carriedSequenceLength(p + k, end); length != 0) {
                if (k + length <= n) {  // copied with the step
                    mask &= ~0u << (k + length);
                    continue;
                }
                for (std::size_t i = k; i < k + length; ++i) out[i] = static_cast<char>(p[i]);
                return {p + k + length, out + k + length};
            }
        }
        // A reference in place of the byte, or the byte left out; what follows is the next step's.
        char* after = putReference(out + k, c);
        dropped = dropped || after == nullptr;
        return {p + k + 1, after ? after : out + k};
    }
    return {p + n, out + n};
}
#endif

// Escapes [p, end) into out, which has room for 6 bytes per byte of input and 16 more; returns the end of
// what it wrote and sets dropped when a byte is left out. Plain ASCII and well-formed sequences of XML
// characters are copied as they are, markup becomes a reference, and every other byte is dropped.
//
// With SSE2 the text goes 16 bytes a step (or what is left of it, read without going past its end): the
// step's bytes are copied out at once, then looked at where its bits say, one after another; a reference
// or a dropped byte ends the step right there, and the next step starts after it.
template <bool Attribute>
[[gnu::always_inline]] inline char* escapeInto(char* out, const unsigned char* p, const unsigned char* const end,
                                               bool& dropped) noexcept {
#if defined(__SSE2__)
    while (p < end) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(end - p), 16);
        unsigned mask = 0;
        if (n == 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            mask = attentionMask(v);
        } else {
            mask = attentionMask(p, n);
            copyUpTo16(out, p, n);
        }
        const StepEnd next = stepEnd<Attribute>(p, out, n, mask, end, dropped);
        p = next.in;
        out = next.out;
    }
#else
    constexpr const ByteClasses& classes = Attribute ? kAttributeClass : kTextClass;
    while (p < end) {
        const std::uint8_t c = classes[*p];
        if (c == kPlain) {
            *out++ = static_cast<char>(*p++);
            continue;
        }
        if (c == kMultiByte) {
            if (const std::size_t length = carriedSequenceLength(p, end); length != 0) {
                for (std::size_t i = 0; i < length; ++i) *out++ = static_cast<char>(*p++);
                continue;
            }
        }
        if (char* after = putReference(out, c)) out = after;
        else dropped = true;
        ++p;
    }
#endif
    return out;
}

}  // namespace

template <bool Attribute>
bool XmlWriter::putEscaped(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    bool dropped = false;
    // A piece at a time, each written straight into the buffer after one check for room. A long text is cut
    // before a byte that cannot continue a sequence, so that no well-formed sequence is cut in two: the bytes
    // of a piece are judged as they would be in the whole text.
    while (p < end) {
        const auto* pieceEnd = end;
        if (static_cast<std::size_t>(end - p) > kPieceMax) {
            pieceEnd = p + kPieceMax;
            for (int i = 0; i < 3 && isUtf8Continuation(*pieceEnd); ++i) --pieceEnd;
        }
        const auto n = static_cast<std::size_t>(pieceEnd - p);
        if (room() < kRoomPerByte * n + kSlack) flush();
        cur_ = escapeInto<Attribute>(cur_, p, pieceEnd, dropped);
        p = pieceEnd;
    }
    return dropped;
}

char* XmlWriter::escapeText(char* out, std::string_view text, bool& dropped) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return escapeInto<false>(out, p, p + text.size(), dropped);
}

char* XmlWriter::escapeAttributeValue(char* out, std::string_view value, bool& dropped) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    return escapeInto<true>(out, p, p + value.size(), dropped);
}

namespace {

// The first byte at or after p that the writer drops, or end.
const unsigned char* firstDropped(const unsigned char* p, const unsigned char* end) noexcept {
    while (p < end) {
        p = skipCarried<false>(p, end);
        if (p == end) break;
        const std::uint8_t c = kTextClass[*p];
        if (c == kDrop || c == kMultiByte) return p;  // a byte of a sequence that is not carried
        ++p;  // markup, written as a reference
    }
    return end;
}

}  // namespace

bool carriesWhole(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return firstDropped(p, p + text.size()) == p + text.size();
}

std::string carriedText(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    std::string out;
    out.reserve(text.size());
    while (p < end) {
        const auto* stop = firstDropped(p, end);
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(stop - p));
        if (stop == end) break;
        p = stop + 1;  // one dropped byte: a sequence that is not allowed goes byte by byte, as the writer drops it
    }
    return out;
}

namespace {

// What each ASCII byte may be in a name: kStart for a NameStartChar, kInner for a NameChar after the start;
// the colon (kColon) is both.
enum : std::uint8_t { kStart = 1, kInner = 2, kColon = 4 };
constexpr std::array<std::uint8_t, 128> makeNameBytes() {
    std::array<std::uint8_t, 128> t{};
    for (unsigned c = 0; c < 128; ++c) {
        if (isAsciiNameStart(static_cast<unsigned char>(c))) t[c] |= kStart;
        if (isAsciiNameChar(static_cast<unsigned char>(c))) t[c] |= kInner;
    }
    t[':'] |= kColon;
    return t;
}
constexpr std::array<std::uint8_t, 128> kNameBytes = makeNameBytes();

// The length of the ASCII start of name that is a name (or the start of one), the usual kind, with one
// lookup per byte; -1 when an ASCII byte there cannot stand where it does.
template <bool ColonAllowed>
std::ptrdiff_t asciiNameStart(const unsigned char* p, const unsigned char* end) noexcept {
    constexpr std::uint8_t kRefused = ColonAllowed ? 0 : kColon;
    const unsigned char* const begin = p;
    if (p == end || *p >= 0x80) return 0;
    if ((kNameBytes[*p] & (kStart | kRefused)) != kStart) return -1;
    for (++p; p < end && *p < 0x80; ++p)
        if ((kNameBytes[*p] & (kInner | kRefused)) != kInner) return -1;
    return p - begin;
}

template <bool ColonAllowed>
bool isName(std::string_view name) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const auto* const end = p + name.size();
    if (p == end) return false;
    const std::ptrdiff_t ascii = asciiNameStart<ColonAllowed>(p, end);
    if (ascii < 0) return false;
    p += ascii;
    bool first = ascii == 0;
    while (p < end) {
        if (*p < 0x80) {
            if (!(first ? isAsciiNameStart(*p) : isAsciiNameChar(*p))) return false;
            if (!ColonAllowed && *p == ':') return false;
            ++p;
        } else {
            char32_t cp = 0;
            const std::size_t n = decodeUtf8(p, static_cast<std::size_t>(end - p), cp);
            if (n == 0 || !(first ? isNameStartCodePoint(cp) : isNameCodePoint(cp))) return false;
            p += n;
        }
        first = false;
    }
    return true;
}

}  // namespace

bool isXmlName(std::string_view name) noexcept { return isName<true>(name); }
bool isXmlNameWithoutColon(std::string_view name) noexcept { return isName<false>(name); }

}  // namespace orvane::detail
