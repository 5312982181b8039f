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
    void openElement(std::string_view name) {
        const std::size_t depth = open_.size();
        if (depth <= kTabRun && room() >= name.size() + kTabRun + 3) [[likely]] {
            char* p = cur_;
            *p = '>';
            p += startTagOpen_ ? 1 : 0;
            *p++ = '\n';
            p = putTabRun(p, depth);
            *p++ = '<';
            cur_ = copyTo(p, name);
        } else {
            startElementSlowly(name, depth);
        }
        open_.push_back(name);
        startTagOpen_ = true;
        lastWasText_ = false;
    }
    // Adds ` name="value"` to the open start tag (value escaped); only directly after openElement. True when
    // characters of value were dropped.
    bool addAttribute(std::string_view name, std::string_view value) {
        if (value.size() <= kPieceMax && room() >= name.size() + 5 + kRoomPerByte * value.size() + kSlack) [[likely]] {
            char* p = cur_;
            *p++ = ' ';
            p = copyTo(p, name);
            *p++ = '=';
            *p++ = '"';
            bool dropped = false;
            p = escapeAttributeValue(p, value, dropped);
            *p++ = '"';
            cur_ = p;
            return dropped;
        }
        return addAttributeSlowly(name, value);
    }
    // Ends an open start tag with `>`, then appends the escaped text. True when characters were dropped.
    bool writeText(std::string_view text) {
        bool dropped = false;
        if (text.size() <= kPieceMax && room() >= 1 + kRoomPerByte * text.size() + kSlack) [[likely]] {
            char* p = cur_;
            *p = '>';
            p += startTagOpen_ ? 1 : 0;
            cur_ = escapeText(p, text, dropped);
        } else {
            dropped = writeTextSlowly(text);
        }
        startTagOpen_ = false;
        lastWasText_ = true;
        return dropped;
    }
    // Closes the innermost open element: ` />` while its start tag is open, the end tag right after text,
    // or the end tag on a line of its own, indented like the start tag, after child elements.
    void closeElement() {
        const std::string_view name = open_.back();
        open_.pop_back();
        const std::size_t depth = open_.size();
        if (depth <= kTabRun && room() >= name.size() + kTabRun + 4) [[likely]] {
            char* p = cur_;
            if (startTagOpen_) {
                std::memcpy(p, " />", 3);
                p += 3;
            } else {
                if (!lastWasText_) {
                    *p++ = '\n';
                    p = putTabRun(p, depth);
                }
                *p++ = '<';
                *p++ = '/';
                p = copyTo(p, name);
                *p++ = '>';
            }
            cur_ = p;
        } else {
            endElementSlowly(name, depth);
        }
        startTagOpen_ = false;
        lastWasText_ = false;
    }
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
    // Sets room aside for a text of about n bytes in all; nothing when it has that much.
    void reserve(std::size_t n);
    // Bytes the text has room for before it has to grow.
    std::size_t capacity() const noexcept { return text_.capacity(); }

private:
    // Output is gathered in a small buffer and handed to the text a chunk at a time: the text then grows
    // without being zero-filled first, and small writes cost a compare and a copy.
    static constexpr std::size_t kChunk = std::size_t{64} * 1024;

    static constexpr std::size_t kTabRun = 16;  // indentation up to this depth is written with one store

    // Escaped text goes straight into the buffer, a piece of up to kPieceMax bytes after one check for
    // room: every byte may become the longest reference (6 bytes), and a store may reach 16 bytes past
    // what it writes.
    static constexpr std::size_t kRoomPerByte = 6;
    static constexpr std::size_t kSlack = 16;
    static constexpr std::size_t kPieceMax = 4096;
    static_assert(kRoomPerByte * kPieceMax + kSlack <= kChunk, "a flushed buffer has room for a piece");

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
    // The fast paths' other ways, for a buffer short of room or an element deeper than kTabRun.
    void startElementSlowly(std::string_view name, std::size_t depth);
    bool addAttributeSlowly(std::string_view name, std::string_view value);
    bool writeTextSlowly(std::string_view text);
    void endElementSlowly(std::string_view name, std::size_t depth);
    // Escape text (and attribute values) of up to kPieceMax bytes at out, which has room for
    // kRoomPerByte bytes per byte and kSlack more; return the end and set dropped when a byte is left out.
    static char* escapeText(char* out, std::string_view text, bool& dropped) noexcept;
    static char* escapeAttributeValue(char* out, std::string_view value, bool& dropped) noexcept;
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
