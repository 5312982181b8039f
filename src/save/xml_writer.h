// The XML stream writer behind the saver: builds a document's text in the library's one text form.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::detail {

// Writes XML text with LF line breaks, one TAB per level of depth before every start tag, ` />` for an
// element closed while its start tag is open, and values escaped so that the text is always well-formed and
// reads back as written: & < > " become references, so do CR everywhere and TAB and LF in attribute values;
// every code point outside XML's Char production and every byte that is not
// part of a well-formed UTF-8 sequence is dropped. Names are written as given: the caller checks them.
class XmlWriter {
public:
    // An empty text at depth 0.
    XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // Appends the declaration; call once, first.
    void startDocument();
    // Ends an open start tag with `>`, then starts the element on a new line, indented by its depth.
    // name must stay valid until the element is closed.
    void openElement(std::string_view name);
    // Adds ` name="value"` to the open start tag (value escaped); only directly after openElement. True when
    // characters of value were dropped.
    bool addAttribute(std::string_view name, std::string_view value);
    // Ends an open start tag with `>`, then appends the escaped text. True when characters were dropped.
    bool writeText(std::string_view text);
    // Closes the innermost open element: ` />` while its start tag is open, the end tag right after text,
    // or the end tag on a line of its own, indented like the start tag, after child elements.
    void closeElement();
    // Hands out everything appended so far; the writer is empty afterwards.
    std::string take();

    // A point in the text to come back to, for an element that turns out, once started, not to be written.
    struct Mark {
        std::size_t size;
        std::size_t depth;
        bool startTagOpen;
        bool lastWasText;
    };
    Mark mark() const noexcept { return {size(), open_.size(), startTagOpen_, lastWasText_}; }
    // Drops everything written since m, which must be a mark of this text at a depth still open.
    void rewind(const Mark& m) noexcept;

    // Bytes appended so far.
    std::size_t size() const noexcept { return text_.size() + static_cast<std::size_t>(cur_ - chunk_.get()); }
    // Sets room aside for a text of about n bytes in all.
    void reserve(std::size_t n) { text_.reserve(n); }

private:
    // Output is gathered in a small buffer and handed to the text a chunk at a time: the text then grows
    // without being zero-filled first, and small writes cost a compare and a copy.
    static constexpr std::size_t kChunk = std::size_t{64} * 1024;

    static constexpr std::size_t kTabRun = 16;  // indentation up to this depth is written with one store

    std::size_t room() const noexcept { return static_cast<std::size_t>(limit_ - cur_); }
    // Writes n <= kTabRun TABs at p, which has room for kTabRun bytes; what lies past n is overwritten later.
    static char* putTabRun(char* p, std::size_t n) noexcept {
        static constexpr char kTabs[kTabRun] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                                '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
        std::memcpy(p, kTabs, kTabRun);
        return p + n;
    }
    // Copies s to p, which has room for it; returns the end.
    static char* copyTo(char* p, std::string_view s) noexcept {
        if (s.size() <= 16)
            copySmall(p, s.data(), s.size());
        else
            std::memcpy(p, s.data(), s.size());
        return p + s.size();
    }
    void put(const char* s, std::size_t n) {
        if (n > room()) return putLong(s, n);
        cur_ = copyTo(cur_, std::string_view(s, n));
    }
    // Most names and values are a few bytes long: copied inline, without a call into the C library.
    static void copySmall(char* to, const char* from, std::size_t n) noexcept {
        if (n >= 8) {
            copyWord<8>(to, from);
            copyWord<8>(to + n - 8, from + n - 8);
        } else if (n >= 4) {
            copyWord<4>(to, from);
            copyWord<4>(to + n - 4, from + n - 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    template <std::size_t N>
    static void copyWord(char* to, const char* from) noexcept {
        char word[N];
        std::memcpy(word, from, N);
        std::memcpy(to, word, N);
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void put(char c) {
        if (room() == 0) flush();
        *cur_++ = c;
    }
    void putLong(const char* s, std::size_t n);
    void putTabs(std::size_t n);
    void newLine(std::size_t tabs);
    void endStartTag();
    // In an attribute value TAB, LF and CR become character references; in text only CR does.
    template <bool Attribute>
    bool putEscaped(std::string_view text);
    void flush();

    std::string text_;                   // everything flushed so far
    std::unique_ptr<char[]> chunk_;      // kChunk bytes
    char* cur_;
    char* limit_;
    std::vector<std::string_view> open_;  // names of the open elements, outermost first
    bool startTagOpen_ = false;
    bool lastWasText_ = false;           // the last thing written into the innermost open element was text
};

// True when name matches XML's Name production (UTF-8): a NameStartChar, then NameChars.
bool isXmlName(std::string_view name) noexcept;

// True when name is an XML name without a colon (no namespace prefix to declare).
bool isXmlNameWithoutColon(std::string_view name) noexcept;

// True when the writer drops no byte of text: it is well-formed UTF-8 of characters XML allows.
bool carriesWhole(std::string_view text) noexcept;

// text as the writer carries it: without the bytes it drops.
std::string carriedText(std::string_view text);

}  // namespace orvane::detail
