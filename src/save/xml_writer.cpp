#include "save/xml_writer.h"

#include "common/utf8.h"
#include "common/xml_chars.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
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
unsigned attentionMask(__m128i v) noexcept {
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
__m128i load8(const unsigned char* p) noexcept { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
__m128i load4(const unsigned char* p) noexcept {
    std::int32_t word = 0;
    std::memcpy(&word, p, 4);
    return _mm_cvtsi32_si128(word);
}
// The attention bits of the n bytes at p, 4 <= n <= 16, from two loads that overlap and stay inside them.
unsigned attentionMask(const unsigned char* p, std::size_t n) noexcept {
    if (n == 16) return attentionMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (n >= 8) return (attentionMask(load8(p)) & 0xFFu) | (attentionMask(load8(p + n - 8)) & 0xFFu) << (n - 8);
    return (attentionMask(load4(p)) & 0xFu) | (attentionMask(load4(p + n - 4)) & 0xFu) << (n - 4);
}
#endif

// The first byte at or after p that is not kPlain in classes, or end. Values are mostly short: with SSE2 they
// are looked at 4 to 16 bytes a step, never reading outside them.
template <bool Attribute>
[[gnu::always_inline]] inline const unsigned char* skipPlain(const unsigned char* p, const unsigned char* end) noexcept {
    constexpr const ByteClasses& classes = Attribute ? kAttributeClass : kTextClass;
#if defined(__SSE2__)
    while (end - p >= 4) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(end - p), 16);
        const unsigned mask = attentionMask(p, n);
        if (mask == 0) {
            p += n;
            continue;
        }
        p += std::countr_zero(mask);
        if (classes[*p] != kPlain) return p;
        ++p;  // TAB or LF in text: plain after all
    }
#endif
    while (p < end && classes[*p] == kPlain) ++p;
    return p;
}

// Length of the sequence at p to copy as it is: a well-formed sequence for an XML Char, else 0. Surrogates
// are no well-formed UTF-8, so of the code points past U+007F only U+FFFE and U+FFFF remain to refuse.
std::size_t charSequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
    char32_t cp = 0;
    const std::size_t n = decodeUtf8(p, static_cast<std::size_t>(end - p), cp);
    return isXmlChar(cp) ? n : 0;  // cp is 0 when the sequence is ill-formed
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

// The fast paths below write through a local pointer after one check for room: stores through char* could
// alias cur_, so writing through cur_ itself would reload it after every byte.
void XmlWriter::openElement(std::string_view name) {
    const std::size_t depth = open_.size();
    if (depth <= kTabRun && room() >= name.size() + kTabRun + 3) {
        char* p = cur_;
        if (startTagOpen_) *p++ = '>';
        *p++ = '\n';
        p = putTabRun(p, depth);
        *p++ = '<';
        cur_ = copyTo(p, name);
    } else {
        endStartTag();
        newLine(depth);
        put('<');
        put(name);
    }
    open_.push_back(name);
    startTagOpen_ = true;
    lastWasText_ = false;
}

bool XmlWriter::addAttribute(std::string_view name, std::string_view value) {
    assert(startTagOpen_);
    if (room() >= name.size() + 3) {
        char* p = cur_;
        *p++ = ' ';
        p = copyTo(p, name);
        *p++ = '=';
        *p++ = '"';
        cur_ = p;
    } else {
        put(' ');
        put(name);
        put("=\"");
    }
    const bool dropped = putEscaped<true>(value);
    put('"');
    return dropped;
}

bool XmlWriter::writeText(std::string_view text) {
    assert(!open_.empty());
    endStartTag();
    const bool dropped = putEscaped<false>(text);
    lastWasText_ = true;
    return dropped;
}

void XmlWriter::closeElement() {
    assert(!open_.empty());
    const std::string_view name = open_.back();
    open_.pop_back();
    const std::size_t depth = open_.size();
    if (startTagOpen_) {
        put(" />");
    } else if (depth <= kTabRun && room() >= name.size() + kTabRun + 4) {
        char* p = cur_;
        if (!lastWasText_) {
            *p++ = '\n';
            p = putTabRun(p, depth);
        }
        *p++ = '<';
        *p++ = '/';
        p = copyTo(p, name);
        *p++ = '>';
        cur_ = p;
    } else {
        if (!lastWasText_) newLine(depth);
        put("</");
        put(name);
        put('>');
    }
    startTagOpen_ = false;
    lastWasText_ = false;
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

template <bool Attribute>
bool XmlWriter::putEscaped(std::string_view text) {
    constexpr const ByteClasses& classes = Attribute ? kAttributeClass : kTextClass;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    bool dropped = false;
    while (p < end) {
        // A run of bytes written as they are: plain ASCII and well-formed sequences of allowed characters.
        const auto* run = p;
        for (;;) {
            p = skipPlain<Attribute>(p, end);
            if (p == end || classes[*p] != kMultiByte) break;
            const std::size_t n = charSequenceLength(p, end);
            if (n == 0) break;
            p += n;
        }
        put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        switch (classes[*p]) {
        case kAmp: put("&amp;"); break;
        case kLt: put("&lt;"); break;
        case kGt: put("&gt;"); break;
        case kQuot: put("&quot;"); break;
        case kTab: put("&#9;"); break;
        case kLf: put("&#10;"); break;
        case kCr: put("&#13;"); break;
        default: dropped = true; break;  // a byte that may not stand in the text
        }
        ++p;
    }
    return dropped;
}

namespace {

// The first byte at or after p that the writer drops, or end.
const unsigned char* firstDropped(const unsigned char* p, const unsigned char* end) noexcept {
    while (p < end) {
        p = skipPlain<false>(p, end);
        if (p == end) break;
        const std::uint8_t c = kTextClass[*p];
        if (c == kDrop) return p;
        if (c != kMultiByte) {
            ++p;
            continue;
        }
        const std::size_t n = charSequenceLength(p, end);
        if (n == 0) return p;
        p += n;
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

template <bool ColonAllowed>
bool isName(std::string_view name) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const auto* const end = p + name.size();
    bool first = true;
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
    return !first;
}

}  // namespace

bool isXmlName(std::string_view name) noexcept { return isName<true>(name); }
bool isXmlNameWithoutColon(std::string_view name) noexcept { return isName<false>(name); }

}  // namespace orvane::detail
