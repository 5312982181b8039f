// Deterministic document generator for the benchmarks: the same arguments always give the same bytes.
//
// The documents use the whole vocabulary: nested Objects (typed and untyped), plain Properties with extra
// attributes, repeated property names, composite Properties, escaped characters (&amp; &lt; &gt; &quot;) in
// text and attributes, and non-ASCII text. The indented form is the one the saver writes (one LF and a TAB
// per level before every start tag, and before the end tag of an element with element content); the compact
// form is the same document on one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_bench {

namespace docgen_detail {

// Builds the text in the saver's form, so that indented documents look like saved ones.
class Writer {
public:
    explicit Writer(bool indented) : indented_(indented) {}

    void declaration() { out_ += "<?xml version=\"1.0\" encoding=\"utf-8\"?>"; }

    void open(std::string_view name) {
        closeStartTag();
        if (!open_.empty()) open_.back().hadElement = true;
        breakLine(open_.size());
        out_ += '<';
        out_ += name;
        open_.push_back(Open{std::string(name), false});
        startTagOpen_ = true;
    }

    // value must already be escaped.
    void attribute(std::string_view name, std::string_view value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        out_ += value;
        out_ += '"';
    }

    // text must already be escaped.
    void text(std::string_view text) {
        closeStartTag();
        out_ += text;
    }

    void close() {
        Open top = std::move(open_.back());
        open_.pop_back();
        if (startTagOpen_) {
            out_ += " />";
            startTagOpen_ = false;
            return;
        }
        if (top.hadElement) breakLine(open_.size());
        out_ += "</";
        out_ += top.name;
        out_ += '>';
    }

    void property(std::string_view name, std::string_view value) {
        open("Property");
        attribute("name", name);
        text(value);
        close();
    }

    std::size_t size() const noexcept { return out_.size(); }
    std::size_t depth() const noexcept { return open_.size(); }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t n) { out_.reserve(n); }

private:
    struct Open {
        std::string name;
        bool hadElement;
    };

    void closeStartTag() {
        if (!startTagOpen_) return;
        out_ += '>';
        startTagOpen_ = false;
    }

    void breakLine(std::size_t depth) {
        if (!indented_) return;
        out_ += '\n';
        out_.append(depth, '\t');
    }

    bool indented_;
    bool startTagOpen_ = false;
    std::string out_;
    std::vector<Open> open_;
};

// xorshift64*: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed ? seed : 1) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>((next() >> 32) % n); }

private:
    std::uint64_t state_;
};

inline std::string_view pick(Random& r, const std::vector<std::string_view>& from) {
    return from[r.below(from.size())];
}

inline const std::vector<std::string_view>& texts() {
    static const std::vector<std::string_view> t = {
        "Single",
        "Lee &amp; &quot;Kim&quot;",
        "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln",
        "&lt;none&gt;",
        "Tax return for the fiscal year, line items as filed",
        "a &lt; b &amp;&amp; c &gt; d",
        "Stra\xC3\x9F" "e 12, 50667 K\xC3\xB6ln",
        "\xE2\x82\xAC 1.234,56 (\xC3\xA0 payer)",
        "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD",
        "call back before the 15th",
    };
    return t;
}

inline std::string number(Random& r) {
    std::string s = std::to_string(r.below(1000000));
    s += '.';
    s += std::to_string(10 + r.below(90));
    return s;
}

inline void detailObject(Writer& w, Random& r, std::size_t j) {
    w.open("Object");
    w.attribute("name", "Detail" + std::to_string(j));
    w.attribute("type", "Entry");
    w.attribute("seq", std::to_string(j));
    w.property("Value", number(r));
    w.property("Text", pick(r, texts()));
    w.open("Object");
    w.attribute("name", "Sub");
    w.attribute("type", "Sub");
    w.property("Flag", r.below(2) ? "true" : "false");
    w.property("Code", std::to_string(r.below(100000)));
    w.close();
    w.close();
}

inline void employer(Writer& w, Random& r, std::size_t i) {
    const std::string n = std::to_string(i);
    w.open("Object");
    w.attribute("name", "Employer" + n);
    w.attribute("type", "Wage");
    w.attribute("id", n);
    w.attribute("source", "import &amp; check");

    w.open("Property");
    w.attribute("name", "Status");
    w.attribute("source", "import");
    w.text(pick(r, texts()));
    w.close();
    w.open("Property");
    w.attribute("name", "Amount");
    w.attribute("currency", "EUR");
    w.attribute("note", "&lt;gross&gt;");
    w.text(number(r));
    w.close();
    w.property("Note", pick(r, texts()));
    const std::size_t lines = 1 + r.below(3);
    for (std::size_t k = 0; k < lines; ++k) w.property("Line", pick(r, texts()));

    w.open("Property");
    w.attribute("name", "Address");
    w.attribute("use", "home");
    w.property("Street", pick(r, texts()));
    w.property("City", "K\xC3\xB6ln");
    w.property("Zip", std::to_string(10000 + r.below(90000)));
    w.close();

    const std::size_t details = 1 + r.below(3);
    for (std::size_t j = 0; j < details; ++j) detailObject(w, r, j);

    w.open("Object");  // untyped: takes a numbered name when it ends
    w.property("Memo", pick(r, texts()));
    w.close();
    w.close();
}

}  // namespace docgen_detail

namespace docgen_detail {

// Writes the document until stop(writer, items written so far) is true (at least one item).
template <class Stop>
std::string generate(bool indented, std::size_t reserve, Stop stop) {
    Writer w(indented);
    Random r(0x5EED0F0A7A11ULL);
    w.reserve(reserve);
    w.declaration();
    w.open("Object");
    w.attribute("name", "Main");
    w.attribute("type", "Return");
    w.attribute("version", "2");
    w.property("Year", "2024");
    w.property("Filer", "Lee &amp; &quot;Kim&quot;");
    std::size_t i = 0;
    do {
        employer(w, r, i++);
    } while (!stop(w, i));
    w.close();
    return w.take();
}

}  // namespace docgen_detail

/// A document of about approxBytes bytes (at least one item), compact (one line) or indented as the saver
/// writes it. Deterministic: the same arguments give the same text.
inline std::string generateDocument(std::size_t approxBytes, bool indented) {
    constexpr std::size_t kClosing = 16;
    return docgen_detail::generate(indented, approxBytes + 4096, [&](const docgen_detail::Writer& w, std::size_t) {
        return w.size() + kClosing >= approxBytes;
    });
}

/// The document with exactly `items` top-level items: the compact and the indented text hold the same tree.
inline std::string generateDocumentWithItems(std::size_t items, bool indented) {
    return docgen_detail::generate(indented, items * 2048,
                                   [&](const docgen_detail::Writer&, std::size_t written) { return written >= items; });
}

}  // namespace orvane_bench
