// One canonical transcript of a load: its result, every log message, the load report and the whole tree,
// with both holder kinds, in plain lines. Two builds against different libxml2 versions must print the
// same transcript for the same text.
#pragma once

#include <orvane/orvane.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

namespace transcript_detail {

// Bytes outside printable ASCII as \xNN, so that a transcript is one line per entry and shows every byte.
inline std::string shown(std::string_view s) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
        }
    }
    return out;
}

inline std::string shownText(const Text& t) { return t ? "\"" + shown(*t) + "\"" : "<absent>"; }

// True when s is well-formed UTF-8 of characters XML allows in a document.
inline bool isXmlText(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            cp = b, len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F, len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F, len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07, len = 4;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        const bool xmlChar = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (overlong || !xmlChar) return false;
        i += len;
    }
    return true;
}

inline std::string checked(const Text& t) { return shownText(t) + (t && !isXmlText(*t) ? " (NOT XML TEXT)" : ""); }
inline std::string checked(const std::string& s) { return checked(Text(s)); }

inline std::string attributes(const AttributeMap& m) {
    std::string out;
    for (const auto& [k, v] : m) out += " [" + checked(k) + "=" + checked(v) + "]";
    return out;
}

inline void tree(const OrvaneDocument& item, std::size_t depth, std::string& out) {
    const std::string pad(depth * 2, ' ');
    out += pad + (item.isCompositePropertyNode() ? "composite " : "item ") + checked(item.name()) +
           " type=" + checked(item.type()) + attributes(item.attributes()) + "\n";
    for (const auto& [key, record] : item.propertyEntries())
        out += pad + "  prop " + checked(key) + ": " + checked(record->name()) + "=" + checked(record->value()) +
               attributes(record->attributes()) + "\n";
    for (const auto& [key, child] : item.childeren()) {
        out += pad + "  under " + checked(key) + ":\n";
        if (const auto* doc = dynamic_cast<const OrvaneDocument*>(child.get())) tree(*doc, depth + 1, out);
    }
}

inline const char* kindName(LoadFindingKind k) {
    switch (k) {
    case LoadFindingKind::Repaired: return "Repaired";
    case LoadFindingKind::InvalidUtf8: return "InvalidUtf8";
    case LoadFindingKind::UndefinedEntity: return "UndefinedEntity";
    case LoadFindingKind::Replaced: return "Replaced";
    case LoadFindingKind::NotKept: return "NotKept";
    case LoadFindingKind::Error: return "Error";
    }
    return "?";
}

}  // namespace transcript_detail

/// The transcript of one load with one holder kind.
inline std::string loadTranscript(std::string_view text, bool repeated) {
    namespace d = transcript_detail;
    OrvaneDocumentManager manager = OrvaneDocumentManager::initForMultiProperties(repeated);
    auto log = std::make_shared<std::vector<std::string>>();
    manager.setDiagnosticLog([log](const std::string& m) { log->push_back(m); });
    LoadReport report;
    const bool ok = manager.loadXmlString(text, report);
    std::string out = std::string(repeated ? "repeated" : "unique") + ": " + (ok ? "loaded" : "not loaded") + "\n";
    for (const std::string& m : *log) out += "  log: " + d::shown(m) + "\n";
    for (const LoadFinding& f : report)
        out += std::string("  ") + d::kindName(f.kind) + " " + std::to_string(f.line) + ":" + std::to_string(f.column) +
               " " + d::shown(f.message) + "\n";
    if (const auto root = manager.rootItem()) d::tree(*root, 1, out);
    return out;
}

/// The transcript of one text: a load with each holder kind.
inline std::string loadTranscript(std::string_view text) { return loadTranscript(text, false) + loadTranscript(text, true); }

}  // namespace orvane::testing
