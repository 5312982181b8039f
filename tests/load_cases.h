// The texts that every libxml2 the loader builds against must load alike: a table of named cases (repairs,
// entities, hostile input, the places where libxml2 versions part) and inputs generated from a seed
// (damaged, entity-laden, hostile). The transcript program (load_transcript.cpp) and the tests share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

// One input for the loader under the label that identifies it. sharedLoadCases() fills these from
// a hand-written table, generatedLoadCases() from random draws.
struct LoadCase {
    std::string name;
    // Raw bytes rather than valid XML or even valid UTF-8. Some cases hold NUL bytes, so the
    // length must come from size(); reading the text as a C string would cut it short.
    std::string text;
};

namespace detail {

using namespace std::string_literals;

inline std::string wrap(std::string_view content) {
    return "<Object name=\"R\" type=\"T\">" + std::string(content) + "</Object>";
}

// A chain of one-character entities, each referring to the next: e1 expands to e2's text, and so on.
inline std::string entityChain(std::size_t levels) {
    // entityChain(3) declares e1 as "&e2;", e2 as "&e3;" and e3 as "x", and the property's text
    // refers only to e1, so reading it means following the whole chain.
    std::string s = "<!DOCTYPE Object [";
    // Stops one short of levels, because the last entity has no successor to refer to. With levels
    // at 1 the loop adds nothing and e1 is the plain "x".
    for (std::size_t i = 1; i < levels; ++i)
        s += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i + 1) + ";\">";
    // Ends the chain with literal text and closes the DOCTYPE. The number declared here must be
    // reached from e1, so levels has to be at least 1.
    s += "<!ENTITY e" + std::to_string(levels) + " \"x\">]>";
    return s + wrap("<Property name=\"A\">&e1;</Property>");
}

}  // namespace detail

/// The named cases: each libxml2 version must give the same transcript for every one of them.
inline const std::vector<LoadCase>& sharedLoadCases() {
    using detail::wrap;
    using namespace std::string_literals;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Literals with a NUL byte need the s suffix: without it the string would end at the
    // first NUL, and "NUL bytes only" would be empty instead of four bytes long. A hex escape
    // takes in every hex digit that follows it, which is why a letter such as z comes after \x01
    // or \xC0; a b there would become part of the escape.
    static const std::vector<LoadCase> cases = {
        {"plain document", wrap("<Property name=\"A\" unit=\"EUR\">1</Property><Object type=\"W\" name=\"E\"/>")},
        {"surrogate reference", wrap("<Property name=\"A\">hello&#xD800;world</Property>")},
        {"reference to U+0001", wrap("<Property name=\"A\">a&#1;b</Property>")},
        {"reference to U+FFFE", wrap("<Property name=\"A\">a&#xFFFE;b</Property>")},
        {"reference past U+10FFFF", wrap("<Property name=\"A\">a&#x110000;b</Property>")},
        {"reference past U+10FFFF in an attribute", wrap("<Property name=\"A\" u=\"a&#x110000;b\xEF\xBF\xBD\">v</Property>")},
        {"forbidden references in an attribute", wrap("<Property name=\"A\" u=\"a&#1;b&#xD800;c&#xFFFE;d\">v</Property>")},
        {"internal parameter entity",
         "<!DOCTYPE Object [<!ENTITY % pe \"<!ENTITY e 'v'>\"> %pe;]>" + wrap("<Property name=\"A\">a&e;b</Property>")},
        {"undefined entity in text", wrap("<Property name=\"A\">a&u;b</Property>")},
        {"undefined entity with a DOCTYPE", "<!DOCTYPE Object []>" + wrap("<Property name=\"A\">a&u;b</Property>")},
        {"undefined entity in an attribute", wrap("<Property name=\"A\" u=\"a&u;b\">v</Property>")},
        {"]]> in text", wrap("<Property name=\"Memo\">total > 5 ]]> see note</Property>")},
        {"]]> at the start of text", wrap("<Property name=\"Memo\">]]>x</Property>")},
        // 2.9 moves its buffer's content near the end of the text, past the text it drops before "]]>".
        {"]]> after long text near the end", wrap("<Property name=\"Memo\">" + std::string(700, 'a') + "]]>b</Property>")},
        {"]]> after long unread text near the end", wrap("<Property name=\"A\">v</Property>x\n" + std::string(700, 'a') + "]]>b")},
        {"< in an attribute value", wrap("<Property name=\"A\" u=\"a<b\">x</Property>")},
        {"< in an attribute value, document element", "<D><Property name=\"A\" u=\"a<b\">x</Property></D>"},
        {"attribute quote that nothing closes", wrap("<Property name=\"A\">1</Property><Property name=\">v</Property>")},
        {"raw U+0001 in an attribute value", wrap("<Property name=\"A\" u=\"a\x01z\">x</Property>")},
        {"raw U+0001 in text", wrap("<Property name=\"A\">a\x01z</Property>")},
        {"entities on one line",
         "<!DOCTYPE Object [<!ENTITY a \"x\"><!ENTITY b \"y\">]><Object name=\"R\" type=\"T\">&a;&b;&u;</Object>"},
        {"SYSTEM entity", "<!DOCTYPE Object [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>" +
                              wrap("<Property name=\"A\">a&ext;b</Property>")},
        {"undefined reference inside a defined entity",
         "<!DOCTYPE Object [<!ENTITY c \"x&u;y\">]>" + wrap("<Property name=\"A\">a&c;b</Property>")},
        {"NUL bytes only", "\0\0\0\0"s},
        {"NUL byte in text", wrap("<Property name=\"A\">a\0b</Property>"s)},
        {"nameless Property below a nameless root", "<D id=\"1\" type=\"T\"><Property>v</Property></D>"},
        {"typed Object below a nameless root", "<D id=\"1\" type=\"T\"><Object type=\"W\"/></D>"},
        {"namespace warnings", "<Object xmlns:a=\"rel\" name=\"R\" type=\"T\"><a:x/><b:y/></Object>"},
        {"redeclared predefined entity", "<!DOCTYPE Object [<!ENTITY lt \"<\">]>" + wrap("<Property name=\"A\">&lt;</Property>")},
        {"chain of 40 entities", detail::entityChain(40)},
        {"chain of 41 entities", detail::entityChain(41)},
        {"comment, processing instruction and DOCTYPE",
         "<?xml version=\"1.0\"?><!DOCTYPE Object><!-- c --><?pi x?>" + wrap("<!-- c --><?pi y?><Property name=\"A\">v</Property>")},
        {"mismatched tags", wrap("<Property name=\"A\">1</Object>")},
        {"unclosed elements", "<Object name=\"R\" type=\"T\"><Object type=\"W\" name=\"E\"><Property name=\"A\">1"},
        {"stray ampersand", wrap("<Property name=\"A\">a & b</Property>")},
        {"reference right after a repair", wrap("<Property name=\"A\">x<&amp;y</Property>")},
        {"reference right after an undefined one", wrap("<Property name=\"A\">Ac&e;&amp; Co</Property>")},
        {"reference without ;", wrap("<Property name=\"A\">a &amp b</Property>")},
        {"attribute without quotes", wrap("<Property name=A>v</Property>")},
        {"repeated attribute", wrap("<Property name=\"A\" name=\"B\">v</Property>")},
        {"content after the document element", wrap("") + "<Object/>"},
        {"text after the document element", wrap("") + "junk"},
        {"invalid UTF-8", wrap("<Property name=\"A\">a\xFF\xC0z</Property>")},
        {"CDATA", wrap("<Property name=\"A\"><![CDATA[a<b]]></Property>")},
        {"unfinished CDATA", wrap("<Property name=\"A\"><![CDATA[a<b")},
        {"empty", ""},
        {"blanks only", "  \n "},
        {"no element", "<?xml version=\"1.0\"?>"},
        {"entity in an attribute", "<!DOCTYPE Object [<!ENTITY e \"v\">]>" + wrap("<Property name=\"A\" u=\"a&e;b\">x</Property>")},
        {"entity that opens an element",
         "<!DOCTYPE Object [<!ENTITY e \"<Property name='A'>v</Property>\">]>" + wrap("&e;")},
        {"self-referring entity", "<!DOCTYPE Object [<!ENTITY e \"&e;\">]>" + wrap("<Property name=\"A\">&e;</Property>")},
        {"billion laughs 5x5",
         "<!DOCTYPE Object [<!ENTITY a \"aaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;\">]>" +
             wrap("<Property name=\"A\">&c;</Property>")},
        {"external DTD", "<!DOCTYPE Object SYSTEM \"http://example.com/x.dtd\">" + wrap("<Property name=\"A\">v</Property>")},
        {"ATTLIST default", "<!DOCTYPE Object [<!ATTLIST Property unit CDATA \"EUR\">]>" + wrap("<Property name=\"A\">v</Property>")},
        {"lone CR and CRLF", wrap("<Property name=\"A\">a\rb\r\nc</Property>")},
        {"character references", wrap("<Property name=\"A\">&#60;&#x20AC;&#38;&amp;&lt;</Property>")},
        {"element name with a colon", "<a:b name=\"R\" type=\"T\"/>"},
        {"truncated start tag", wrap("<Property name=\"A\"")},
        {"truncated in an attribute", "<Object name=\"R"},
        {"less-than in text", wrap("<Property name=\"A\">a < b</Property>")},
        {"two document elements with text", "<a>x</a>\n<b>y</b>"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF" + wrap("<Property name=\"A\">v</Property>")},
        {"UTF-16 byte order mark", "\xFF\xFE<\0"s},
    };
    return cases;
}

namespace detail {

// A small deterministic generator (xorshift): the same inputs on every machine and library.
class Dice {
public:
    // Unsigned arithmetic wraps, and the odd multiplier gives different seeds different states.
    // The added 1 makes seed 0 start at state 1, since a xorshift state of zero would stay zero
    // for good.
    explicit Dice(std::uint32_t seed) noexcept : state_(seed * 2654435761U + 1) {}
    // From state 1 the steps give 8193, 8193 and then 270369, which is both the result and the
    // next state. Changing a shift or the order of the steps changes the sequence for a given
    // seed, and with it the generated inputs.
    std::uint32_t next() noexcept {
        state_ ^= state_ << 13;
        // Relies on the state being unsigned, so that zeros are shifted in from the left.
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to n - 1: a draw of 270369 with n = 4 gives 1. For n = 0 it returns 0 without
    // drawing, which avoids a division by zero and leaves the state as it was.
    std::size_t below(std::size_t n) noexcept { return n == 0 ? 0 : next() % n; }
    bool chance(std::size_t in) noexcept { return below(in) == 0; }
    // The vector must not be empty, as index 0 would be read even then. The result refers into the
    // vector, so it lasts only as long as the vector does; the tables below are static.
    template <class T>
    const T& pick(const std::vector<T>& v) noexcept {
        return v[below(v.size())];
    }

private:
    // The generator's whole memory. Each draw moves it on, so helpers take the Dice by reference;
    // a copy would repeat the same draws.
    std::uint32_t state_;
};

// Fragments for property text and for damage. They are picked by index modulo the table's size, so
// adding, removing or reordering entries changes what a seed produces. Keep entries non-empty,
// because the replacing damage takes an entry's first byte.
inline const std::vector<std::string>& pieces() {
    static const std::vector<std::string> p = {
        "<Property name=\"A\">", "<Property name=\"B\" u=\"1\">", "<Property>", "</Property>", "<Object type=\"W\" name=\"E\">",
        "<Object>", "</Object>", "<x>", "</x>", "text", " ", "\n", "&amp;", "&lt;", "&e;", "&f;", "&u;", "&#1;",
        "&#xD800;", "&#xFFFE;", "&#x20AC;", "&#38;", "&", "<", ">", "]]>", "<![CDATA[c]]>", "<!-- c -->", "<?p d?>",
        "\xC3\xA9", "\xFF", "\x01", "\"", "'", "=", "%pe;", "<Property name=\"C\" u=\"a<b\">", "<Property name=\"D\" u=\"&u;\">",
        "<Property name=\"E\" u=\"&e;&#1;\">", "<a:b>", "</a:b>", "&#x110000;", "&#0;", "\r\n", "&e", "<Object type=\"W\">",
    };
    return p;
}

// The empty entry stands twice, so two picks in nine give no DOCTYPE and leave &e; and &f;
// undefined. The other entries give the same references different meanings: plain text, a whole
// element, an external file or a loop.
inline const std::vector<std::string>& doctypes() {
    static const std::vector<std::string> d = {
        "",
        "",
        "<!DOCTYPE Object [<!ENTITY e \"v\"><!ENTITY f \"&e;&e;\">]>",
        "<!DOCTYPE Object [<!ENTITY e \"<Property name='P'>p</Property>\"><!ENTITY f \"x&u;y\">]>",
        "<!DOCTYPE Object [<!ENTITY % pe \"<!ENTITY e 'pv'>\"> %pe;<!ENTITY f \"&#1;z\">]>",
        "<!DOCTYPE Object [<!ENTITY e SYSTEM \"file:///etc/passwd\"><!ENTITY f \"]]>\">]>",
        "<!DOCTYPE Object [<!ENTITY lt \"<\"><!ENTITY e \"&lt;\">]>",
        "<!DOCTYPE Object [<!ENTITY e \"&f;\"><!ENTITY f \"&e;\">]>",
        "<!DOCTYPE Object [<!ATTLIST Property u CDATA \"d\"><!ENTITY e \"a&#xD800;b\">]>",
    };
    return d;
}

// A well-formed document of a few levels, before it is damaged.
inline std::string document(Dice& dice, int depth) {
    std::string s;
    // Zero to three parts; with zero the result is empty and the enclosing element has no content.
    const std::size_t n = dice.below(4);
    for (std::size_t i = 0; i < n; ++i) {
        // Two values in four make a property with text, one a nested object and one a property
        // that holds another. The index i in the names keeps the siblings made by this loop
        // distinct, such as P0, O1 and C2.
        switch (dice.below(4)) {
        case 0:
        // The picked piece goes in raw before the v, so one like a closing tag can unbalance the
        // markup even before the damage step.
        case 1: s += "<Property name=\"P" + std::to_string(i) + "\">" + dice.pick(pieces()) + "v</Property>"; break;
        case 2:
            // Bounds the recursion: starting from depth 0, objects nest at most three deep inside
            // the wrapping element.
            if (depth < 3) {
                s += "<Object type=\"W\" name=\"O" + std::to_string(i) + "\">" + document(dice, depth + 1) + "</Object>";
                break;
            }
            // At depth 3 an object turns into a nested property instead, so the part is still
            // added.
            [[fallthrough]];
        default: s += "<Property name=\"C" + std::to_string(i) + "\"><Property name=\"x\">1</Property></Property>";
        }
    }
    return s;
}

}  // namespace detail

/// count inputs made from seed: documents with a DOCTYPE now and then, then damaged by inserting, cutting
/// and replacing pieces of markup, references and bytes.
inline std::vector<LoadCase> generatedLoadCases(std::size_t count, std::uint32_t seed) {
    std::vector<LoadCase> out;
    out.reserve(count);
    // One generator runs through all the inputs, so each text depends on the draws before it. To
    // get "generated 17" again, ask for at least 18 inputs from the same seed; a larger count only
    // adds inputs at the end.
    detail::Dice dice(seed);
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = dice.pick(detail::doctypes()) + detail::wrap(detail::document(dice, 0));
        // Zero to three rounds, so some inputs stay as they were built.
        const std::size_t damage = dice.below(4);
        for (std::size_t d = 0; d < damage; ++d) {
            // Drawn afresh each round because the damage changes the length. The + 1 allows the
            // position just past the end, where insert and erase are still valid; beyond it they
            // would throw.
            const std::size_t at = dice.below(text.size() + 1);
            switch (dice.below(5)) {
            case 0:
            case 1: text.insert(at, dice.pick(detail::pieces())); break;
            // Removes up to seven bytes, fewer near the end, and possibly none. It counts bytes,
            // so it can split a tag, a reference or a multi-byte character.
            case 2: text.erase(at, dice.below(8)); break;
            // Cuts off everything from at on. As at is no larger than the size, this never pads
            // the text; at 0 empties it, and a later round may insert into it again.
            case 3: text.resize(at); break;
            default:
                // Past the last byte there is nothing to replace, so that round does nothing. Only
                // the piece's first byte is used: the two-byte "\xC3\xA9" leaves a lone 0xC3,
                // which is broken UTF-8 unless a fitting byte follows.
                if (at < text.size()) text[at] = dice.pick(detail::pieces())[0];
            }
        }
        out.push_back({"generated " + std::to_string(i), std::move(text)});
    }
    return out;
}

}  // namespace orvane::testing
