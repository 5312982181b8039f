// Checks shared by the fuzz targets and by the test that replays their corpus and regression files.
// Each check throws CheckFailure with a readable reason; a fuzz target turns that into a crash, the
// test into a failure. Header-only, so both use one copy.
#pragma once

#include <orvane/orvane.h>

#include "load/load_limits.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvane::fuzzcheck {

/// A property that the library broke; what() says which and shows the texts involved.
struct CheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Passes of load -> save after which the text must have stopped changing (plus one per level of nesting).
inline constexpr std::size_t kMaxPassesToFixedPoint = 4;

/// Saved documents at most this deep must load back: the document element and 2,000 levels inside it.
inline constexpr std::size_t kLoadableDepth = 2001;

namespace detail {

[[noreturn]] inline void fail(const std::string& what) { throw CheckFailure(what); }

// Shows text with its control bytes escaped, cut to a readable length.
inline std::string shown(std::string_view text) {
    constexpr std::size_t kMax = 600;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMax) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

// The structured error callback takes a const error since libxml2 2.12.
#if LIBXML_VERSION >= 21200
using ErrorArgument = const xmlError*;
#else
using ErrorArgument = xmlErrorPtr;
#endif

// Keeps the first error that libxml2 reports, with its place. Warnings do not count, nor do namespace
// errors: an attribute named "x:y" is a well-formed XML name whose prefix nobody declared.
inline void firstError(void* userData, ErrorArgument error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = static_cast<std::string*>(ctxt->_private);
    if (!first || !first->empty() || !error) return;
    if (error->level < XML_ERR_ERROR || error->domain == XML_FROM_NAMESPACE) return;
    *first = "line " + std::to_string(error->line) + " column " + std::to_string(error->int2) + ": " +
             (error->message ? error->message : "(no message)");
    while (!first->empty() && first->back() == '\n') first->pop_back();
}

}  // namespace detail

/// Empty when text is well-formed XML to libxml2 without recovery, at any depth (never touching the network), else the
/// first error. Uses its own parser context and error sink: no global libxml2 state is changed.
inline std::string strictParseError(std::string_view text) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw std::bad_alloc();
    std::string first;
    ctxt->_private = &first;
    ctxt->sax->serror = detail::firstError;
    // HUGE only lifts the depth limit: a host may build and save a tree deeper than the loader follows.
    // Since libxml2 2.13 NOERROR and NOWARNING also keep the errors from the handler, the only place they go.
#if LIBXML_VERSION >= 21300
    const int options = XML_PARSE_NONET | XML_PARSE_HUGE;
#else
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
#endif
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "saved.xml", nullptr, options);
    const bool ok = doc != nullptr && ctxt->wellFormed != 0 && first.empty();
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    if (!ok && first.empty()) first = "not well-formed";
    return ok ? std::string() : first;
}

/// True when text is well-formed XML to libxml2 without recovery.
inline bool isStrictlyWellFormed(std::string_view text) { return strictParseError(text).empty(); }

/// True when text is a sequence of well-formed UTF-8 code points (no surrogates, no overlongs).
inline bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1fu;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0fu;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3fu);
        }
        const std::uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += len;
    }
    return true;
}

/// True when text is valid UTF-8 of characters XML allows in a document.
inline bool isXmlText(std::string_view text) {
    if (!isValidUtf8(text)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (c == 0xef && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xbf &&
            static_cast<unsigned char>(text[i + 2]) >= 0xbe)
            return false;
    }
    return true;
}

/// Nesting depth of the tree below item in elements (item itself counts 1), or 0 when a cycle is reachable.
/// Walks with an explicit stack, so host-built chains of any depth are fine.
inline std::size_t treeDepth(const std::shared_ptr<OrvaneItem>& item) {
    if (!item) return 0;
    struct Step {
        const OrvaneItem* item;
        std::vector<std::shared_ptr<OrvaneItem>> children;
        std::size_t next;
    };
    std::unordered_set<const OrvaneItem*> onPath;
    std::vector<Step> stack;
    std::size_t deepest = 0;
    stack.push_back({item.get(), item->childItems(), 0});
    onPath.insert(item.get());
    while (!stack.empty()) {
        if (stack.size() > deepest) deepest = stack.size();
        Step& top = stack.back();
        if (top.next == top.children.size()) {
            onPath.erase(top.item);
            stack.pop_back();
            continue;
        }
        std::shared_ptr<OrvaneItem> child = top.children[top.next++];
        if (!onPath.insert(child.get()).second) return 0;
        std::vector<std::shared_ptr<OrvaneItem>> grandchildren = child->childItems();
        stack.push_back({child.get(), std::move(grandchildren), 0});
    }
    return deepest;
}

/// Throws unless every name, type, value and attribute in the tree below item is valid UTF-8.
inline void checkTreeIsXmlText(const std::shared_ptr<OrvaneItem>& item) {
    std::vector<std::shared_ptr<OrvaneItem>> todo{item};
    std::unordered_set<const OrvaneItem*> seen;
    auto check = [](const Text& t, const char* what) {
        if (t && !isXmlText(*t))
            detail::fail(std::string("loaded tree holds invalid UTF-8 or a character XML does not allow in ") + what + ": " +
                         detail::shown(*t));
    };
    while (!todo.empty()) {
        std::shared_ptr<OrvaneItem> it = std::move(todo.back());
        todo.pop_back();
        if (!it || !seen.insert(it.get()).second) continue;
        check(it->name(), "an item name");
        check(it->type(), "an item type");
        if (auto* doc = dynamic_cast<OrvaneDocument*>(it.get())) {
            for (const auto& [key, value] : doc->attributes()) {
                check(key, "an item attribute name");
                check(value, "an item attribute value");
            }
        }
        const std::shared_ptr<const PropertyMap> properties = it->properties();
        for (const auto& [key, record] : *properties) {
            check(key, "a property key");
            check(record->name(), "a property name");
            check(record->value(), "a property value");
            for (const auto& [an, av] : record->attributes()) {
                check(an, "a property attribute name");
                check(av, "a property attribute value");
            }
        }
        for (auto& child : it->childItems()) todo.push_back(std::move(child));
    }
}

/// What one load did: its result and the messages it sent to the diagnostic log.
struct LoadResult {
    bool ok = false;
    std::vector<std::string> messages;
};

/// Loads text into manager with a log that only collects; throws when the log does not match the result
/// (a successful load is silent, a failed one writes at most one message).
inline LoadResult loadCollecting(OrvaneDocumentManager& manager, std::string_view text) {
    auto messages = std::make_shared<std::vector<std::string>>();
    manager.setDiagnosticLog([messages](const std::string& m) { messages->push_back(m); });
    LoadResult result;
    result.ok = manager.loadXmlString(text);
    result.messages = *messages;
    manager.setDiagnosticLog([](const std::string&) {});
    if (result.ok && !result.messages.empty())
        detail::fail("a successful load logged: " + detail::shown(result.messages.front()));
    if (result.messages.size() > 1)
        detail::fail("a load logged " + std::to_string(result.messages.size()) + " messages, the first: " +
                     detail::shown(result.messages.front()));
    return result;
}

/// Throws unless saved (from xml()) is well-formed and the same tree saves to the same text again.
inline void checkSaved(const OrvaneDocumentManager& manager, const std::string& saved) {
    const std::string error = strictParseError(saved);
    if (!error.empty()) detail::fail("saved text is not well-formed XML (" + error + "): " + detail::shown(saved));
    if (!isValidUtf8(saved)) detail::fail("saved text is not valid UTF-8: " + detail::shown(saved));
    const std::string again = manager.xml();
    if (again != saved) detail::fail("two saves of one tree differ:\n" + detail::shown(saved) + "\n" + detail::shown(again));
}

/// One load of text into a new manager of the holder kind, then its save; the saved text is checked.
inline std::string loadAndSave(std::string_view text, bool repeated, LoadResult* loaded = nullptr) {
    OrvaneDocumentManager manager = OrvaneDocumentManager::initForMultiProperties(repeated);
    LoadResult result = loadCollecting(manager, text);
    checkTreeIsXmlText(manager.rootItem());
    std::string saved = manager.xml();
    checkSaved(manager, saved);
    if (loaded) *loaded = std::move(result);
    return saved;
}

/// Nesting depth of text in the saved form (one element per line, one TAB per level): the deepest line's TABs + 1.
inline std::size_t savedDepth(std::string_view saved) {
    std::size_t deepest = 0, tabs = 0;
    bool atLineStart = true;
    for (char c : saved) {
        if (c == '\n') {
            atLineStart = true;
            tabs = 0;
        } else if (atLineStart && c == '\t') {
            deepest = std::max(deepest, ++tabs);
        } else {
            atLineStart = false;
        }
    }
    return deepest + 1;
}

/// From text the library saved: load -> save repeated reaches a text that stays byte-identical; each saved
/// text loads back (when not deeper than libxml2 follows). A pass may only drop what the format does not
/// carry back; since a composite emptied by one pass is dropped by the next, nested empty composites go one
/// level per pass, so the passes allowed are a few plus the nesting depth.
inline void checkReachesFixedPoint(const std::string& saved, bool repeated, std::size_t hostDepth) {
    const std::size_t passes = kMaxPassesToFixedPoint + savedDepth(saved);
    std::string current = saved;
    for (std::size_t pass = 1; pass <= passes; ++pass) {
        LoadResult loaded;
        std::string next = loadAndSave(current, repeated, &loaded);
        if (!loaded.ok && std::max(hostDepth, savedDepth(current)) <= kLoadableDepth)
            detail::fail("saved text does not load back (" +
                         (loaded.messages.empty() ? std::string("no document") : detail::shown(loaded.messages.front())) +
                         "): " + detail::shown(current));
        if (next == current) return;
        current = std::move(next);
    }
    detail::fail("load -> save has no fixed point after " + std::to_string(passes) + " passes (" +
                 (repeated ? "repeated" : "unique") + " holder), last text: " + detail::shown(current));
}

// ---------------------------------------------------------------------------------------------------------
// The round trip: what loading xml() must give, built straight from the tree.

namespace detail {

// Decodes the well-formed UTF-8 sequence at text[i] (lead byte >= 0x80): its length, or 0.
inline std::size_t utf8Sequence(std::string_view text, std::size_t i, std::uint32_t& cp) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    cp = b & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3Fu);
    }
    const std::uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

/// What a text is after a save and a load: every character XML can carry, byte for byte; the bytes of the
/// others (control characters, U+FFFE, U+FFFF, ill-formed UTF-8) dropped one by one, as the saver drops them.
inline std::string carriedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b >= 0x20 || b == '\t' || b == '\n' || b == '\r') out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t len = utf8Sequence(text, i, cp);
        if (len == 0 || cp == 0xFFFE || cp == 0xFFFF) {
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}
inline Text carried(const Text& text) { return text ? Text(carriedText(*text)) : Text(); }

inline bool isNameStart(std::uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
inline bool isNameChar(std::uint32_t c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

/// True when key matches XML's Name production.
inline bool isXmlName(std::string_view key) {
    std::size_t i = 0;
    while (i < key.size()) {
        std::uint32_t cp = static_cast<unsigned char>(key[i]);
        std::size_t len = 1;
        if (cp >= 0x80 && (len = utf8Sequence(key, i, cp)) == 0) return false;
        if (!(i == 0 ? isNameStart(cp) : isNameChar(cp))) return false;
        i += len;
    }
    return !key.empty();
}

/// Bytes of the longest attribute name a load reads.
inline constexpr std::size_t kMaxKeyBytes = 1000000;
/// Attributes that one record keeps through a load.
inline constexpr std::size_t kMaxRecordAttributes = 10000;

/// True for a record attribute key that the saver writes: an XML name without a colon (no namespace
/// prefix), not "name", not "xmlns", and no longer than a load reads.
inline bool isWrittenKey(const std::string& key) {
    return key != "name" && key != "xmlns" && key.find(':') == std::string::npos && key.size() <= kMaxKeyBytes &&
           isXmlName(key);
}

/// A place in a tree as one text: the item's path of keys, then "#" and the property's key when there is one.
inline std::string placeOf(const std::vector<std::string>& path, const Text& key = Text()) {
    std::string place;
    for (const std::string& k : path) place += std::to_string(k.size()) + ":" + k + "/";
    return key ? place + "#" + *key : place;
}

/// The places that a save report says are left out of the text (or load back as nothing).
class LeftOut {
public:
    explicit LeftOut(const SaveReport* report) {
        if (!report) return;
        for (const SaveFinding& f : *report) {
            if (f.kind != SaveFindingKind::NotKept || f.attribute) continue;
            places_.insert(placeOf(f.path, f.property));
        }
    }
    bool item(const std::vector<std::string>& path) const { return places_.count(placeOf(path, Text())) != 0; }
    bool record(const std::vector<std::string>& path, const std::string& key) const {
        return places_.count(placeOf(path, key)) != 0;
    }

private:
    std::unordered_set<std::string> places_;
};

/// The tree as text, one line per item, record (with its key) and child-map key, in map order.
inline void dumpInto(OrvaneItem& item, std::size_t depth, std::string& out) {
    auto show = [](const Text& t) { return t ? "\"" + shown(*t) + "\"" : std::string("(absent)"); };
    const std::string pad(2 * depth, ' ');
    out += pad + (item.isCompositePropertyNode() ? "composite" : "object") + " name=" + show(item.name()) +
           " type=" + show(item.type()) + "\n";
    if (const auto records = item.properties()) {
        for (const auto& [key, record] : *records) {
            if (!record) continue;
            out += pad + "  [" + shown(key) + "] " + show(record->name()) + " = " + show(record->value());
            for (const auto& [attribute, value] : record->attributes()) out += " " + shown(attribute) + "=" + show(value);
            out += "\n";
        }
    }
    for (const auto& [key, child] : item.childeren()) {
        out += pad + "  <" + shown(key) + ">\n";
        if (child) dumpInto(*child, depth + 1, out);
    }
}
inline std::string dump(OrvaneItem* item) {
    std::string out;
    if (item) dumpInto(*item, 0, out);
    return out;
}

/// The tree that loading xml() must give, built without any text: the loader's own calls on fresh items,
/// in the order the saver writes, with every text as the save carries it. So it holds every documented
/// effect of the format (defaults for missing names, numbered names of untyped items, records without
/// content read as nothing, item attributes never written) and nothing else. fails says that the loader's
/// calls refuse the tree (an absent name where one is needed), as the load must then.
class ReloadModel {
public:
    // report: what the save left out, which the model leaves out too.
    ReloadModel(const std::shared_ptr<OrvaneDocument>& host, bool repeated, const SaveReport* report = nullptr)
        : root_(OrvaneDocument::initForRepeatedProp(repeated)), leftOut_(report) {
        const Text name = host ? carried(host->name()) : Text();
        const Text type = host ? carried(host->type()) : Text();
        try {
            root_->setType(type);
            root_->setName(name && type ? name : Text("Root"));
            if (host) content(*root_, *host);
        } catch (const InvalidArgument& e) {
            fails_ = true;
            reason_ = e.what();
        }
    }

    const std::shared_ptr<OrvaneDocument>& root() const noexcept { return root_; }
    bool fails() const noexcept { return fails_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    static Text nameDefault(const Text& written, const OrvaneDocument& enclosing) {
        return written && !written->empty() ? written : enclosing.name();
    }

    static const PropertyMap* recordsOf(OrvaneItem& item, std::shared_ptr<const PropertyMap>& keep) {
        if (auto* doc = dynamic_cast<OrvaneDocument*>(&item)) return &doc->propertyEntries();
        keep = item.properties();
        return keep.get();
    }

    static bool hasContent(OrvaneItem& item) {
        std::shared_ptr<const PropertyMap> keep;
        if (const PropertyMap* records = recordsOf(item, keep))
            for (const auto& entry : *records)
                if (entry.second) return true;
        for (const auto& entry : item.childeren())
            if (entry.second) return true;
        return false;
    }

    void record(OrvaneDocument& into, const PropertyData& r) {
        const Text name = nameDefault(carried(r.name()), into);
        std::vector<std::pair<Text, Text>> attributes;
        for (const auto& [key, value] : r.attributes())
            if (isWrittenKey(key) && attributes.size() < kMaxRecordAttributes) attributes.emplace_back(key, carriedText(value));
        const Text value = r.value();
        const std::string text = value ? carriedText(*value) : std::string();
        if (text.empty()) {  // no content: the attributes go to the property of that name, if any
            if (!into.handleRepeatedProperties())
                for (const auto& [key, v] : attributes) into.setAttributeForPropertyAttributeNameAttributeValue(name, key, v);
            return;
        }
        if (const auto made = into.addPropertyRecord(name, text))
            for (const auto& [key, v] : attributes) made->addAttributeWithNameWithValue(key, v);
    }

    // Recursive: the trees it is given are a few hundred levels deep at most.
    void content(OrvaneDocument& into, OrvaneItem& from) {
        std::shared_ptr<const PropertyMap> keep;
        if (const PropertyMap* records = recordsOf(from, keep))
            for (const auto& entry : *records)
                if (entry.second && !leftOut_.record(path_, entry.first)) record(into, *entry.second);
        for (const auto& entry : from.childeren()) {
            OrvaneItem* child = entry.second.get();
            if (!child) continue;
            path_.push_back(entry.first);
            struct Pop {
                std::vector<std::string>& path;
                ~Pop() { path.pop_back(); }
            } pop{path_};
            if (leftOut_.item(path_)) continue;
            const Text name = nameDefault(carried(child->name()), into);
            if (child->isCompositePropertyNode()) {
                if (!hasContent(*child)) continue;  // an empty Property element reads as nothing
                auto made = std::static_pointer_cast<OrvaneDocument>(into.compositePropertyDelegateForNode(name));
                content(*made, *child);
                made->endCompositeProperty();
            } else {
                auto made = std::static_pointer_cast<OrvaneDocument>(into.taxItemDelegateName(carried(child->type()), name));
                content(*made, *child);
                made->endTaxItem();
            }
        }
    }

    std::shared_ptr<OrvaneDocument> root_;
    LeftOut leftOut_;
    std::vector<std::string> path_;  // the keys from the root down to the item being modelled
    bool fails_ = false;
    std::string reason_;
};

}  // namespace detail

/// Trees up to this depth are checked against the model (which recurses).
inline constexpr std::size_t kModelDepth = 1000;

/// The round trip of the tree under manager's root, saved as saved: loading it into a fresh manager of the
/// holder kind gives the model's tree (or fails exactly when the model does, with one message), and saving
/// that gives the model's text. Trees deeper than the loader reads must fail to load instead.
inline void checkRoundTrip(const OrvaneDocumentManager& manager, const std::string& saved, bool repeated,
                           std::size_t depth, const SaveReport* report = nullptr) {
    OrvaneDocumentManager reloaded = OrvaneDocumentManager::initForMultiProperties(repeated);
    const LoadResult loaded = loadCollecting(reloaded, saved);
    if (depth > kLoadableDepth) {
        if (loaded.ok) detail::fail("a tree deeper than the loader reads loaded back: " + detail::shown(saved));
        return;
    }
    if (depth > kModelDepth) return;
    const detail::ReloadModel model(manager.rootItem(), repeated, report);
    const std::string why = loaded.messages.empty() ? std::string("no document") : loaded.messages.front();
    if (model.fails() && loaded.ok)
        detail::fail("the loader's calls refuse this tree (" + model.reason() + "), but its text loaded: " +
                     detail::shown(saved));
    if (!model.fails() && !loaded.ok)
        detail::fail("saved text does not load back (" + detail::shown(why) + "): " + detail::shown(saved));
    const std::string expected = detail::dump(model.root().get());
    const std::string got = detail::dump(reloaded.rootItem().get());
    if (expected != got)
        detail::fail("the reloaded tree is not the saved one\nexpected:\n" + expected + "got:\n" + got + "text: " +
                     detail::shown(saved));
    if (model.fails()) return;
    const std::string again = reloaded.xml();
    const std::string modelText = OrvaneDocumentManager::initWithItem(model.root()).xml();
    if (again != modelText)
        detail::fail("the reloaded tree saves differently:\n" + detail::shown(modelText) + "\n" + detail::shown(again));
}

namespace detail {

/// The places a save report names, whatever it says of them.
class Named {
public:
    explicit Named(const SaveReport& report) {
        for (const SaveFinding& f : report) {
            items_.insert(placeOf(f.path));  // a finding below an item's level names the item too: its content differs
            if (f.property) records_.insert(placeOf(f.path, f.property));
            if (!f.property && !f.attribute) itemsThemselves_.insert(placeOf(f.path));
            if (f.kind == SaveFindingKind::TooDeep) tooDeep_ = true;
        }
    }
    bool item(const std::vector<std::string>& path) const { return itemsThemselves_.count(placeOf(path)) != 0; }
    bool record(const std::vector<std::string>& path, const std::string& key) const {
        return records_.count(placeOf(path, key)) != 0;
    }
    bool attributesOf(const std::vector<std::string>& path) const { return items_.count(placeOf(path)) != 0; }
    bool tooDeep() const noexcept { return tooDeep_; }

private:
    std::unordered_set<std::string> items_, itemsThemselves_, records_;
    bool tooDeep_ = false;
};

inline std::string placeText(const std::vector<std::string>& path) {
    std::string out = "root";
    for (const std::string& k : path) out += "/" + shown(k);
    return out;
}

// Throws where the reloaded item `got` differs from `had` at a place that the save report does not name.
inline void compareHonestly(OrvaneItem& had, OrvaneItem& got, std::vector<std::string>& path, const Named& named,
                            const LeftOut& leftOut, bool repeated, bool root) {
    auto differ = [&](const std::string& what) {
        fail("the reloaded tree differs from the saved one at " + placeText(path) + " (" + what +
             "), and the save report does not say so");
    };
    if (!named.item(path)) {
        if (had.name() != got.name()) differ("name");
        const Text hadType = had.isCompositePropertyNode() && !root ? Text() : had.type();
        if (hadType != got.type()) differ("type");
        if (!root && had.isCompositePropertyNode() != got.isCompositePropertyNode()) differ("composite or not");
        if (root && had.isCompositePropertyNode()) differ("a composite root");
    }
    if (auto* doc = dynamic_cast<OrvaneDocument*>(&had); doc && !doc->attributes().empty() && !named.attributesOf(path))
        differ("extra attributes");
    std::vector<std::pair<std::string, std::shared_ptr<PropertyData>>> hadRecords, gotRecords;
    const std::shared_ptr<const PropertyMap> hadMap = had.properties(), gotMap = got.properties();
    for (const auto& [key, record] : *hadMap)
        if (record && !leftOut.record(path, key)) hadRecords.emplace_back(key, record);
    for (const auto& [key, record] : *gotMap) gotRecords.emplace_back(key, record);
    if (hadRecords.size() != gotRecords.size()) differ("number of properties");
    for (std::size_t i = 0; i < hadRecords.size(); ++i) {
        const auto& [key, h] = hadRecords[i];
        const auto& [gotKey, g] = gotRecords[i];
        const bool recordNamed = named.record(path, key);
        if (recordNamed) continue;
        if (h->name() != g->name()) differ("name of property " + shown(key));
        if (h->value() != g->value()) differ("value of property " + shown(key));
        if (!repeated && key != gotKey) differ("key of property " + shown(key));
        std::size_t kept = 0;
        for (const auto& [attribute, value] : h->attributes()) {
            if (!isWrittenKey(attribute)) continue;
            const std::string* back = g->attributes().get(attribute);
            if (!back || *back != value) differ("attribute " + shown(attribute) + " of property " + shown(key));
            ++kept;
        }
        if (kept != g->attributes().size()) differ("attributes of property " + shown(key));
    }
    std::vector<std::pair<std::string, std::shared_ptr<OrvaneItem>>> hadChildren, gotChildren;
    bool childNamed = false;
    for (const auto& [key, child] : had.childeren()) {
        if (!child) continue;
        path.push_back(key);
        if (!leftOut.item(path)) hadChildren.emplace_back(key, child);
        childNamed = childNamed || named.item(path);
        path.pop_back();
    }
    for (const auto& [key, child] : got.childeren()) gotChildren.emplace_back(key, child);
    if (hadChildren.size() != gotChildren.size()) {
        if (!childNamed) differ("number of children");
        return;  // a child that loads back under another name may take another's place
    }
    for (std::size_t i = 0; i < hadChildren.size(); ++i) {
        path.push_back(hadChildren[i].first);
        if (!named.item(path) && hadChildren[i].first != gotChildren[i].first) differ("key of the child");
        compareHonestly(*hadChildren[i].second, *gotChildren[i].second, path, named, leftOut, repeated, false);
        path.pop_back();
    }
}

}  // namespace detail

/// The honest save: the text xml(report) wrote (the same as xml()) loads back into a fresh manager of the
/// holder kind unless the report names an item too deep to load; the reloaded tree equals the saved one
/// except at places the report names; and its load report finds nothing unless the save report names something.
inline void checkHonestSave(const OrvaneDocumentManager& manager, const std::string& saved, const SaveReport& report,
                            bool repeated, std::size_t depth) {
    const detail::Named named(report);
    for (const SaveFinding& f : report)
        if (f.message.empty() || f.message.find('\n') != std::string::npos)
            detail::fail("a save finding without a one-line message at " + detail::placeText(f.path));
    if (depth > kLoadableDepth && !named.tooDeep()) detail::fail("a tree deeper than a load reads saved without a word");
    if (depth > kModelDepth) return;
    OrvaneDocumentManager reloaded = OrvaneDocumentManager::initForMultiProperties(repeated);
    reloaded.setDiagnosticLog([](const std::string&) {});
    LoadReport loadReport;
    const bool ok = reloaded.loadXmlString(saved, loadReport);
    if (!ok) {
        if (!named.tooDeep())
            detail::fail("saved text does not load back, and the save report names no item too deep: " + detail::shown(saved));
        return;
    }
    if (!loadReport.empty() && report.empty())
        detail::fail("reloading saved text finds \"" + loadReport.front().message +
                     "\", and the save report is empty: " + detail::shown(saved));
    const std::shared_ptr<OrvaneDocument> root = manager.rootItem();
    if (!root) return;
    std::vector<std::string> path;
    const detail::LeftOut leftOut(&report);
    detail::compareHonestly(*root, *reloaded.rootItem(), path, named, leftOut, repeated, true);
}

// ---------------------------------------------------------------------------------------------------------
// The repaired tree: libxml2's own tree of a text (recover mode, as the loader parses it), written back as plain well-formed text that holds only what the format reads. Loading that text must
// give the same tree as loading the original, or the loader placed something where libxml2 did not.

namespace detail {

inline bool isBlankText(std::string_view s) {
    return s.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// Every ill-formed sequence becomes one U+FFFD per maximal subpart, and so does every character XML does
// not allow but NUL, as the loader reads such text.
inline std::string withReplacementCharacters(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xbf;
        if (b < 0x80) {
            // Control characters XML does not allow (NUL ends a load) become U+FFFD too.
            const bool control = b != 0 && b < 0x20 && b != '\t' && b != '\n' && b != '\r';
            out += control ? std::string("\xef\xbf\xbd") : std::string(1, text[i]);
            ++i;
            continue;
        }
        if (b >= 0xc2 && b <= 0xdf) len = 2;
        if (b >= 0xe0 && b <= 0xef) len = 3;
        if (b >= 0xf0 && b <= 0xf4) len = 4;
        if (b == 0xe0) lo = 0xa0;
        if (b == 0xed) hi = 0x9f;
        if (b == 0xf0) lo = 0x90;
        if (b == 0xf4) hi = 0x8f;
        std::size_t k = 1;
        while (len != 0 && k < len && i + k < text.size()) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xbf)) break;
            ++k;
        }
        const bool forbidden = len == 3 && k == len && b == 0xef && static_cast<unsigned char>(text[i + 1]) == 0xbf &&
                               static_cast<unsigned char>(text[i + 2]) >= 0xbe;  // U+FFFE, U+FFFF
        if (len != 0 && k == len && !forbidden) {
            out.append(text.substr(i, len));
        } else {
            out += "\xef\xbf\xbd";
        }
        i += k;
    }
    return out;
}

inline std::string utf8Of(unsigned long cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
    return out;
}

// True when the source just before offset end is a character reference that stands for text.
inline bool endsWithReferenceTo(std::string_view source, long end, std::string_view text) {
    if (end <= 0 || static_cast<std::size_t>(end) > source.size()) return false;
    const std::string_view before = source.substr(0, static_cast<std::size_t>(end));
    if (before.back() != ';') return false;
    const std::size_t amp = before.rfind("&#");
    if (amp == std::string_view::npos) return false;
    std::string_view digits = before.substr(amp + 2, before.size() - amp - 3);
    int base = 10;
    if (!digits.empty() && digits.front() == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 8) return false;
    unsigned long cp = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        cp = cp * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    }
    return cp <= 0x10ffff && utf8Of(cp) == text;
}

// What the repaired parse keeps besides libxml2's tree: the text nodes that hold content (anything but
// literal whitespace, which only separates elements).
struct RepairedParse {
    std::string_view source;
    std::unordered_set<const xmlNode*> contentText;
    std::string lessThanStandIn;  // stands for '<' in attribute values (none when empty)
    long lostFrom = -1, lostTo = -1;  // text before a "]]>" that libxml2 2.9 dropped, which the loader keeps
    long forbiddenReferenceEnd = -1;  // where the latest reference to a character XML does not allow ends
    long unfinishedAttributeAt = -1;  // where an attribute value cut off by the end of the text was reported
    bool outOfRangeInTag = false;      // a reference past U+10FFFF since the last start tag
    long droppedReferencesFrom = -1;   // where the parser stood at the latest error
    std::size_t eventsSinceError = 0;  // parser events since then
};

// Bytes of the text that the parser has read.
inline long inputOffset(xmlParserCtxtPtr ctxt) {
#if LIBXML_VERSION >= 21400
    unsigned long position = 0;
    if (xmlCtxtGetInputPosition(ctxt, 0, nullptr, nullptr, nullptr, &position) != 0) return -1;
    return static_cast<long>(position);
#else
    return xmlByteConsumed(ctxt);
#endif
}

// libxml2 2.9 drops the text of a run before "]]>" and goes on with "]>": the loader hands that text on
// before the piece that starts just after the first ']', and so does the repaired tree.
inline void restoreLostText(xmlParserCtxtPtr ctxt, RepairedParse& parse, const xmlChar* ch) {
    const long to = parse.lostTo;
    parse.lostTo = -1;
    const xmlParserInputPtr in = ctxt->input;
    if (to < 0 || !in || !in->base || !in->end || ch < in->base || ch >= in->end ||
        static_cast<long>(in->consumed) + (ch - in->base) != to)
        return;
    const std::string_view lost = parse.source.substr(static_cast<std::size_t>(parse.lostFrom),
                                                      static_cast<std::size_t>(to - parse.lostFrom));
    xmlSAX2Characters(ctxt, reinterpret_cast<const xmlChar*>(lost.data()), static_cast<int>(lost.size()));
    if (ctxt->node && ctxt->node->last && ctxt->node->last->type == XML_TEXT_NODE && !isBlankText(lost))
        parse.contentText.insert(ctxt->node->last);
}

// libxml2 2.9 drops references to predefined entities right after an error (before any event lets the
// text count as well-formed again); the loader hands them on before the text that follows, and so does the
// repaired tree.
inline void restoreDroppedReferences(xmlParserCtxtPtr ctxt, RepairedParse& parse, const xmlChar* ch) {
    const long from = parse.droppedReferencesFrom;
    parse.droppedReferencesFrom = -1;
    const xmlParserInputPtr in = ctxt->input;
    if (from < 0 || parse.eventsSinceError != 1 || ctxt->inputNr != 1 || !in || !in->base || !in->end || ch < in->base ||
        ch >= in->end)
        return;
    const long to = static_cast<long>(in->consumed) + (ch - in->base);
    if (to <= from || static_cast<std::size_t>(to) > parse.source.size()) return;
    std::string_view rest = parse.source.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    static const std::pair<std::string_view, std::string_view> kPredefined[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    std::string dropped;
    while (!rest.empty()) {
        bool found = false;
        for (const auto& [reference, character] : kPredefined) {
            if (rest.substr(0, reference.size()) != reference) continue;
            dropped += character;
            rest.remove_prefix(reference.size());
            found = true;
            break;
        }
        if (!found) return;
    }
    if (dropped.empty()) return;
    xmlSAX2Characters(ctxt, reinterpret_cast<const xmlChar*>(dropped.data()), static_cast<int>(dropped.size()));
    if (ctxt->node && ctxt->node->last && ctxt->node->last->type == XML_TEXT_NODE && !isBlankText(dropped))
        parse.contentText.insert(ctxt->node->last);
}

extern "C" inline void repairedCharacters(void* ctx, const xmlChar* ch, int len) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (auto* p = static_cast<RepairedParse*>(ctxt->_private)) {
        restoreDroppedReferences(ctxt, *p, ch);
        restoreLostText(ctxt, *p, ch);
        // libxml2 2.13 and later keep the character of a reference to one XML does not allow (U+FFFD past
        // U+10FFFF); 2.9 and the loader drop it.
        const xmlParserInputPtr in = ctxt->input;
        const bool fromInput = in && in->base && in->end && ch >= in->base && ch < in->end;  // a reference's is not
        if (!fromInput && p->forbiddenReferenceEnd >= 0 && inputOffset(ctxt) == p->forbiddenReferenceEnd) {
            p->forbiddenReferenceEnd = -1;
            return;
        }
    }
    xmlSAX2Characters(ctx, ch, len);
    auto* parse = static_cast<RepairedParse*>(ctxt->_private);
    if (!parse || !ctxt->node || !ctxt->node->last || ctxt->node->last->type != XML_TEXT_NODE || len <= 0) return;
    const std::string_view text(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
    if (!isBlankText(text) || endsWithReferenceTo(parse->source, inputOffset(ctxt), text))
        parse->contentText.insert(ctxt->node->last);
}

extern "C" inline void repairedError(void* ctx, ErrorArgument error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* parse = ctxt ? static_cast<RepairedParse*>(ctxt->_private) : nullptr;
    if (!parse || !error || ctxt->inputNr != 1) return;
    if (error->level >= XML_ERR_ERROR) {
        parse->droppedReferencesFrom = inputOffset(ctxt);
        parse->eventsSinceError = 0;
    }
    if (error->code == XML_ERR_INVALID_CHAR) parse->forbiddenReferenceEnd = inputOffset(ctxt);
    if (error->code == XML_ERR_INVALID_CHAR && (error->int1 > 0x10FFFF || error->int1 < 0)) parse->outOfRangeInTag = true;
    if (error->code == XML_ERR_ATTRIBUTE_NOT_FINISHED) parse->unfinishedAttributeAt = inputOffset(ctxt);
    if (error->code != XML_ERR_MISPLACED_CDATA_END) return;
    const long at = inputOffset(ctxt);
    const std::size_t end = at < 0 ? std::string_view::npos : parse->source.find("]]>", static_cast<std::size_t>(at));
    if (end == std::string_view::npos) return;
    parse->lostFrom = at;
    parse->lostTo = static_cast<long>(end) + 1;
}

// libxml2 drops the entity references in text after an error; the loader keeps them by counting the text
// as well-formed again at each parser event, and so does the repaired tree.
inline void keepReferences(void* ctx) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    ctxt->wellFormed = 1;
    if (auto* parse = static_cast<RepairedParse*>(ctxt->_private)) ++parse->eventsSinceError;
}

// An attribute value that the end of the text cuts off: libxml2 2.9 keeps the attribute with what it
// holds, later versions drop it; the loader drops it on every version, and so does the repaired tree.
inline void dropUnfinishedAttribute(xmlParserCtxtPtr ctxt, int count, const xmlChar** attributes) {
    auto* parse = static_cast<RepairedParse*>(ctxt->_private);
    if (!parse || parse->unfinishedAttributeAt < 0) return;
    const long at = parse->unfinishedAttributeAt;
    parse->unfinishedAttributeAt = -1;
    if (count <= 0 || attributes[5 * (count - 1) + 1] != nullptr || !ctxt->node) return;
    const std::string_view before = parse->source.substr(0, std::min(static_cast<std::size_t>(at), parse->source.size()));
    // The opening quote: the last one after an '=' that no quote of its kind closes.
    std::size_t end = std::string_view::npos;
    for (std::size_t q = before.find_last_of("\"'"); q != std::string_view::npos && q > 0;
         q = before.find_last_of("\"'", q - 1)) {
        if (before.find(before[q], q + 1) != std::string_view::npos) break;
        std::size_t e = q;
        while (e > 0 && isBlankText(before.substr(e - 1, 1))) --e;
        if (e > 0 && before[e - 1] == '=') {
            end = e - 1;
            break;
        }
    }
    if (end == std::string_view::npos) return;
    while (end > 0 && isBlankText(before.substr(end - 1, 1))) --end;
    const std::string_view name(reinterpret_cast<const char*>(attributes[5 * (count - 1)]));
    if (end < name.size() || before.substr(end - name.size(), name.size()) != name) return;
    xmlAttrPtr last = ctxt->node->properties;
    while (last && last->next) last = last->next;
    if (last && last->ns == nullptr && name == reinterpret_cast<const char*>(last->name)) xmlRemoveProp(last);
}

// libxml2 2.13 and later put U+FFFD into an attribute value for a reference past U+10FFFF; 2.9 and the
// loader drop it. In the repaired tree each value of such a start tag loses the U+FFFD that its raw text
// gives by such a reference (a value whose U+FFFD do not match its raw text is left as it is).
inline void dropOutOfRangeReplacements(xmlParserCtxtPtr ctxt) {
    auto* parse = static_cast<RepairedParse*>(ctxt->_private);
    if (!parse || !parse->outOfRangeInTag || !ctxt->node || !ctxt->input || !ctxt->input->base) return;
    parse->outOfRangeInTag = false;
    const xmlChar* lt = ctxt->input->cur;
    while (lt > ctxt->input->base && *lt != '<') --lt;
    const std::string_view tag(reinterpret_cast<const char*>(lt), static_cast<std::size_t>(ctxt->input->cur - lt));
    std::size_t from = 0;
    for (xmlAttrPtr a = ctxt->node->properties; a; a = a->next) {
        const std::size_t name = tag.find(std::string(reinterpret_cast<const char*>(a->name)) + "=", from);
        const std::size_t open = name == std::string_view::npos ? name : tag.find_first_of("\"'", name);
        const std::size_t close = open == std::string_view::npos ? open : tag.find(tag[open], open + 1);
        if (close == std::string_view::npos) return;
        from = close + 1;
        const std::string_view raw = tag.substr(open + 1, close - open - 1);
        std::vector<bool> drop;  // for each U+FFFD the value gets: whether a reference past U+10FFFF gave it
        for (std::size_t i = 0; i < raw.size();) {
            if (raw.compare(i, 2, "&#") == 0) {
                // As libxml2 reads a character reference: digits up to ';'. At any other character the
                // reference ends, giving nothing, and that character is the value's again (a U+FFFD too).
                const bool hex = raw.compare(i, 3, "&#x") == 0;
                const std::size_t first = i + (hex ? 3 : 2);
                const std::string_view digitChars = hex ? "0123456789abcdefABCDEF" : "0123456789";
                std::size_t end = first;
                while (end < raw.size() && digitChars.find(raw[end]) != std::string_view::npos) ++end;
                if (end == raw.size() || raw[end] != ';') {
                    i = end;
                    continue;
                }
                const std::string digits(raw.substr(first, end - first));
                if (!digits.empty() && digits.size() < 12 && std::stoull(digits, nullptr, hex ? 16 : 10) > 0x10FFFF)
                    drop.push_back(true);
                i = end + 1;
            } else if (raw.compare(i, 3, "\xef\xbf\xbd") == 0) {
                drop.push_back(false);
                i += 3;
            } else {
                ++i;
            }
        }
        xmlChar* content = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
        const std::string value = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        std::size_t found = 0;
        for (std::size_t at = value.find("\xef\xbf\xbd"); at != std::string::npos; at = value.find("\xef\xbf\xbd", at + 3)) ++found;
        if (found != drop.size() || std::find(drop.begin(), drop.end(), true) == drop.end()) continue;
        std::string kept;
        std::size_t k = 0;
        for (std::size_t at = 0; at < value.size();) {
            if (value.compare(at, 3, "\xef\xbf\xbd") == 0) {
                if (!drop[k++]) kept += value.substr(at, 3);
                at += 3;
            } else {
                kept += value[at++];
            }
        }
        xmlSetProp(ctxt->node, a->name, reinterpret_cast<const xmlChar*>(kept.c_str()));
    }
}

inline void keepReferencesAfterRepairs(xmlSAXHandler& sax) {
    static xmlSAXHandler base;
    base = sax;
    sax.startElementNs = [](void* c, const xmlChar* l, const xmlChar* p, const xmlChar* u, int nn, const xmlChar** ns,
                            int na, int nd, const xmlChar** a) {
        keepReferences(c);
        base.startElementNs(c, l, p, u, nn, ns, na, nd, a);
        dropUnfinishedAttribute(static_cast<xmlParserCtxtPtr>(c), na, a);
        dropOutOfRangeReplacements(static_cast<xmlParserCtxtPtr>(c));
    };
    sax.endElementNs = [](void* c, const xmlChar* l, const xmlChar* p, const xmlChar* u) {
        keepReferences(c);
        base.endElementNs(c, l, p, u);
    };
    sax.characters = [](void* c, const xmlChar* t, int n) {
        keepReferences(c);
        base.characters(c, t, n);
    };
    sax.ignorableWhitespace = [](void* c, const xmlChar* t, int n) {
        keepReferences(c);
        base.ignorableWhitespace(c, t, n);
    };
    sax.cdataBlock = [](void* c, const xmlChar* t, int n) {
        keepReferences(c);
        base.cdataBlock(c, t, n);
    };
    sax.comment = [](void* c, const xmlChar* t) {
        keepReferences(c);
        base.comment(c, t);
    };
    sax.processingInstruction = [](void* c, const xmlChar* t, const xmlChar* d) {
        keepReferences(c);
        base.processingInstruction(c, t, d);
    };
    sax.getEntity = [](void* c, const xmlChar* n) {
        keepReferences(c);
        return base.getEntity(c, n);
    };
}

inline std::string nameOf(const xmlChar* prefix, const xmlChar* local) {
    std::string out;
    if (prefix) out = std::string(reinterpret_cast<const char*>(prefix)) + ":";
    return out + reinterpret_cast<const char*>(local);
}

inline bool isVocabulary(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0 &&
           (n->ns == nullptr || n->ns->prefix == nullptr);
}

// Character references only: after an error (a repeated attribute is one), libxml2 drops &amp; and its kind.
// Characters XML does not allow are dropped, as the loader drops them (libxml2 2.13 and later keep a
// reference to one in their tree).
inline void escapeInto(std::string& out, std::string_view s, bool attribute) {
    std::string kept;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') continue;
        if (b == 0xed && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xa0) {  // a surrogate
            i += 2;
            continue;
        }
        if (b == 0xef && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xbf &&
            static_cast<unsigned char>(s[i + 2]) >= 0xbe) {  // U+FFFE, U+FFFF
            i += 2;
            continue;
        }
        kept += s[i];
    }
    for (char c : kept) {
        switch (c) {
        case '&': out += "&#38;"; break;
        case '<': out += "&#60;"; break;
        case '>': out += "&#62;"; break;
        case '"': out += attribute ? "&#34;" : "\""; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        default: out += c;
        }
    }
}

inline void writeStartTag(std::string& out, const char* element, const xmlNode* n, bool empty, const RepairedParse& parse) {
    out += '<';
    out += element;
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        out += ' ';
        out += nameOf(a->ns ? a->ns->prefix : nullptr, a->name);
        out += "=\"";
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
        if (value) {
            std::string text = reinterpret_cast<const char*>(value);
            if (!parse.lessThanStandIn.empty())
                for (std::size_t at = text.find(parse.lessThanStandIn); at != std::string::npos;
                     at = text.find(parse.lessThanStandIn, at + 1))
                    text.replace(at, parse.lessThanStandIn.size(), "<");
            escapeInto(out, text, true);
        }
        xmlFree(value);
        out += '"';
    }
    out += empty ? "/>" : ">";
}

inline void writeProperty(std::string& out, const xmlNode* n, const RepairedParse& parse);

// The content of an item: its Object and Property elements; any other element only as a placeholder, so
// that a composite property's first child stays an element.
inline void writeItemContent(std::string& out, const xmlNode* n, const RepairedParse& parse) {
    for (const xmlNode* c = n->children; c; c = c->next) {
        if (isVocabulary(c, "Object")) {
            writeStartTag(out, "Object", c, false, parse);
            writeItemContent(out, c, parse);
            out += "</Object>";
        } else if (isVocabulary(c, "Property")) {
            writeProperty(out, c, parse);
        } else if (c->type == XML_ELEMENT_NODE) {
            out += "<Skip/>";
        }
    }
}

// A property by its first content: an element makes it composite, text or CDATA plain with all the text
// before its first element; literal whitespace alone decides neither.
inline void writeProperty(std::string& out, const xmlNode* n, const RepairedParse& parse) {
    const xmlNode* firstElement = nullptr;
    bool content = false, anyText = false;
    std::string value;
    for (const xmlNode* c = n->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            firstElement = c;
            break;
        }
        const char* text = reinterpret_cast<const char*>(c->content);
        if (c->type == XML_CDATA_SECTION_NODE) {
            anyText = content = true;
            if (text) value += text;
        } else if (c->type == XML_TEXT_NODE && text && *text) {
            anyText = true;
            content = content || parse.contentText.count(c) != 0;
            value += text;
        }
    }
    if (firstElement && !content) {
        writeStartTag(out, "Property", n, false, parse);
        writeItemContent(out, n, parse);
        out += "</Property>";
    } else if (anyText) {
        writeStartTag(out, "Property", n, false, parse);
        if (value.empty()) out += "<![CDATA[]]>";
        escapeInto(out, value, false);
        out += "</Property>";
    } else {
        writeStartTag(out, "Property", n, true, parse);
    }
}

}  // namespace detail

namespace detail {

// libxml2 2.9 ends an attribute value at a '<', later versions keep the '<': the loader keeps it on every
// version, and so does the repaired tree, which parses the text with a stand-in (U+E000..., one the text
// does not hold) and writes the '<' back. An opening quote that nothing closes is read as a blank, as the
// loader reads it.
inline std::string withLessThanStandIn(std::string_view text, std::string& standIn) {
    const orvane::detail::AttributeValueSpots spots = orvane::detail::attributeValueSpots(text);
    standIn.clear();
    std::string out(text);
    for (const std::size_t quote : spots.unclosedQuotes) out[quote] = ' ';
    if (spots.lessThan.empty()) return out;
    for (unsigned cp = 0xE000; cp < 0xE100 && standIn.empty(); ++cp) {
        const std::string utf8 = utf8Of(cp);
        if (text.find(utf8) == std::string_view::npos) standIn = utf8;
    }
    if (standIn.empty()) return std::string(text);
    std::string replaced;
    std::size_t from = 0;
    for (const std::size_t lt : spots.lessThan) {
        replaced.append(out, from, lt - from);
        replaced += standIn;
        from = lt + 1;
    }
    replaced.append(out, from, std::string::npos);
    return replaced;
}

}  // namespace detail

/// libxml2's repaired tree of text, as plain text in the document format; absent when the check does not
/// apply: text with a DOCTYPE (libxml2's tree holds entity text apart and drops what failed to parse) or
/// without a document element.
inline std::optional<std::string> repairedText(std::string_view text) {
    const std::string repaired = isXmlText(text) ? std::string(text) : detail::withReplacementCharacters(text);
    std::string standIn;
    const std::string prepared = detail::withLessThanStandIn(repaired, standIn);
    const std::string_view source = prepared;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw std::bad_alloc();
    detail::RepairedParse parse{source, {}, standIn};
    ctxt->_private = &parse;
    ctxt->sax->characters = detail::repairedCharacters;
    ctxt->sax->ignorableWhitespace = detail::repairedCharacters;
    ctxt->sax->serror = detail::repairedError;
    detail::keepReferencesAfterRepairs(*ctxt->sax);
    // Nested as deep as the loader reads. Since 2.13 NOERROR and NOWARNING also keep the errors from the
    // handler, which needs them; 2.9 needs them to keep its messages off standard error.
#if LIBXML_VERSION >= 21300
    const int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
#else
    const int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                        XML_PARSE_HUGE;
#endif
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, source.data(), static_cast<int>(source.size()), nullptr, nullptr, options);
    std::optional<std::string> out;
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (root && doc->intSubset == nullptr) {
        out.emplace();
        detail::writeStartTag(*out, "Doc", root, false, parse);
        detail::writeItemContent(*out, root, parse);
        *out += "</Doc>";
    }
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return out;
}

/// Throws unless a successful load of text built the tree (saved) that libxml2's repaired tree gives.
inline void checkMatchesRepairedTree(std::string_view text, const std::optional<std::string>& repaired, bool repeated,
                                     const std::string& saved) {
    if (!repaired) return;
    LoadResult loaded;
    const std::string expected = loadAndSave(*repaired, repeated, &loaded);
    if (!loaded.ok)
        detail::fail("the repaired tree does not load (" +
                     (loaded.messages.empty() ? std::string("no document") : detail::shown(loaded.messages.front())) +
                     "): " + detail::shown(*repaired));
    if (expected != saved)
        detail::fail(std::string("the loaded tree differs from libxml2's repaired tree (") + (repeated ? "repeated" : "unique") +
                     " holder)\ntext: " + detail::shown(text) + "\nrepaired: " + detail::shown(*repaired) +
                     "\nloaded: " + detail::shown(saved) + "\nexpected: " + detail::shown(expected));
}

/// Loads text again, asking for a load report: the result, the log and the tree must be those of the load
/// without one (loaded, saved), and the report must hold an Error exactly when the load failed, last, with
/// every finding in the order of the text, at a line of the text, with a one-line message (which may quote
/// the text, so its words are not checked here).
inline void checkReport(std::string_view text, bool repeated, const LoadResult& loaded, const std::string& saved) {
    OrvaneDocumentManager manager = OrvaneDocumentManager::initForMultiProperties(repeated);
    auto messages = std::make_shared<std::vector<std::string>>();
    manager.setDiagnosticLog([messages](const std::string& m) { messages->push_back(m); });
    LoadReport report;
    const bool ok = manager.loadXmlString(text, report);
    if (ok != loaded.ok || *messages != loaded.messages) detail::fail("asking for a report changed the load's result or log");
    if (manager.xml() != saved) detail::fail("asking for a report changed the loaded tree");
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    std::size_t errors = 0;
    for (std::size_t i = 0; i < report.size(); ++i) {
        const LoadFinding& f = report[i];
        errors += f.kind == LoadFindingKind::Error;
        if (f.line == 0 || f.column == 0 || f.line > lines)
            detail::fail("a finding at " + std::to_string(f.line) + ":" + std::to_string(f.column) + " of a text of " +
                         std::to_string(lines) + " lines: " + f.message);
        if (i > 0 && (f.line < report[i - 1].line || (f.line == report[i - 1].line && f.column < report[i - 1].column)))
            detail::fail("findings out of the text's order: " + report[i - 1].message + " / " + f.message);
        if (f.message.empty() || f.message.find('\n') != std::string::npos || !isValidUtf8(f.message))
            detail::fail("a finding's message is not one line of UTF-8: " + detail::shown(f.message));
    }
    if (errors != (ok ? 0U : 1U) || (!ok && report.back().kind != LoadFindingKind::Error))
        detail::fail("the report's Error findings do not match the result " + std::string(ok ? "true" : "false"));
}

/// The load_save target's check: any text, loaded with both holder kinds, saves well-formed text that
/// round-trips, reaches a fixed point and, when the load succeeds, builds the tree of libxml2's repair; a
/// load that makes no document changes nothing.
inline void checkLoadSave(std::string_view text) {
    std::optional<std::string> repaired;
    bool repairedMade = false;
    for (bool repeated : {false, true}) {
        OrvaneDocumentManager manager = OrvaneDocumentManager::initForMultiProperties(repeated);
        const LoadResult loaded = loadCollecting(manager, text);
        checkTreeIsXmlText(manager.rootItem());
        SaveReport saveReport;
        const std::string saved = manager.xml(saveReport);
        checkSaved(manager, saved);
        checkReport(text, repeated, loaded, saved);
        const std::size_t depth = treeDepth(manager.rootItem()) + 1;
        checkRoundTrip(manager, saved, repeated, depth, &saveReport);
        checkHonestSave(manager, saved, saveReport, repeated, depth);
        if (loaded.ok) {
            if (!repairedMade) repaired = repairedText(text);
            repairedMade = true;
            checkMatchesRepairedTree(text, repaired, repeated, saved);
        }
        // False without a message means no document was made: the root must be as it was.
        if (!loaded.ok && loaded.messages.empty()) {
            const std::string untouched = OrvaneDocumentManager::initForMultiProperties(repeated).xml();
            if (saved != untouched) detail::fail("a load that made no document changed the root: " + detail::shown(saved));
        }
        checkReachesFixedPoint(saved, repeated, 0);
    }
}

/// For fuzz targets only (it changes libxml2's process-wide state): libxml2's own fallback for messages
/// that no parser context takes writes to standard error, which the library must never reach. The trap
/// turns any such message into a crash with the message, so the fuzzer keeps the input.
namespace detail {
extern "C" inline void libxml2StderrTrap(void*, const char* format, ...) {
    std::fputs("libxml2 wrote to standard error: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::abort();
}
}  // namespace detail

inline void trapLibxml2Stderr() { xmlSetGenericErrorFunc(nullptr, detail::libxml2StderrTrap); }

// ---------------------------------------------------------------------------------------------------------
// host_ops: a byte string read as a sequence of host operations.

namespace detail {

// Texts that hit the vocabulary, the generated keys and names, and the escaping rules.
inline const std::vector<std::string>& textPool() {
    static const std::vector<std::string> pool = {
        "name", "type", "Object", "Property", "Text0", "Text1", "Text2", "Item1", "Item2", "Name0", "Name1",
        "Root", "A", "B", "a b", "x=\"1\" y", "<&>\"'", "]]>", "Gr\xc3\xbc\xc3\x9f" "e", "\t\n\r ", "\xef\xbf\xbf",
        "\xed\xa0\x80", "\xff\xfe", "\xc3", "&amp;", "&lt;x&gt;", "-->", "<?pi?>", "xml:lang", "x:y", "1abc",
        "\xf0\x9f\x92\xb0", "a\x01" "b", std::string("n\0ul", 4),
    };
    return pool;
}

// Little XML texts that a host could load into a tree it is already working on.
inline const std::vector<std::string>& loadPool() {
    static const std::vector<std::string> pool = {
        "<Doc type=\"T\" name=\"N\"><Property name=\"A\">1</Property><Object name=\"O\" type=\"t\"/></Doc>",
        "<Doc><Property name=\"A\" k=\"v\">x</Property><Property name=\"C\"><Property name=\"D\">2</Property></Property></Doc>",
        "<Doc id=\"1\" type=\"T\"><Object type=\"t\"/></Doc>",
        "<Doc name=\"R\" type=\"T\"><Object><Object/></Object><Property name=\"A\">a</Property></Doc>",
        "",
        "<broken",
    };
    return pool;
}

// Reads the fuzz bytes front to back; past the end everything reads as zero.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) noexcept : bytes_(bytes) {}
    bool done() const noexcept { return pos_ >= bytes_.size(); }
    std::uint8_t byte() noexcept { return done() ? 0 : static_cast<std::uint8_t>(bytes_[pos_++]); }
    std::string_view take(std::size_t n) noexcept {
        n = std::min(n, bytes_.size() - std::min(pos_, bytes_.size()));
        std::string_view out = bytes_.substr(std::min(pos_, bytes_.size()), n);
        pos_ += n;
        return out;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// A cheap, shallow picture of an item: everything that an operation on it could change.
inline std::string fingerprint(const OrvaneDocument& item) {
    std::string fp;
    auto add = [&fp](const Text& t) {
        fp += t ? "+" + std::to_string(t->size()) + ":" + *t : std::string("-");
        fp += '|';
    };
    add(item.name());
    add(item.type());
    fp += "P" + std::to_string(reinterpret_cast<std::uintptr_t>(item.parent().get())) + "|";
    for (const auto& [k, v] : item.attributes()) {
        add(k);
        add(v);
    }
    fp += "props|";
    for (const auto& [k, record] : item.propertyEntries()) {
        add(k);
        fp += std::to_string(reinterpret_cast<std::uintptr_t>(record.get())) + "|";
        add(record->name());
        add(record->value());
        for (const auto& [an, av] : record->attributes()) {
            add(an);
            add(av);
        }
    }
    fp += "kids|";
    for (const auto& [k, child] : item.childeren()) {
        add(k);
        fp += std::to_string(reinterpret_cast<std::uintptr_t>(child.get())) + "|";
    }
    return fp;
}

inline std::string fingerprint(const PropertyData& record) {
    std::string fp;
    auto add = [&fp](const Text& t) {
        fp += t ? "+" + std::to_string(t->size()) + ":" + *t : std::string("-");
        fp += '|';
    };
    add(record.name());
    add(record.value());
    for (const auto& [an, av] : record.attributes()) {
        add(an);
        add(av);
    }
    return fp;
}

// Runs the host operations of one fuzz input on a manager and the items it reaches.
class HostSession {
public:
    explicit HostSession(std::string_view bytes) : in_(bytes) {
        const std::uint8_t setup = in_.byte();
        repeated_ = (setup & 1) != 0;
        manager_.emplace(OrvaneDocumentManager::initForMultiProperties(repeated_));
        manager_->setDiagnosticLog([](const std::string&) {});
        remember(manager_->rootItem());
    }

    void run() {
        constexpr int kMaxOps = 400;
        for (int i = 0; i < kMaxOps && !in_.done(); ++i) step();
    }

    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // A host may have tied items into cycles of shared ownership; untie them so that everything goes.
    ~HostSession() {
        for (const auto& item : made_) item->deleteAllChildItems();
    }

    OrvaneDocumentManager& manager() { return *manager_; }
    bool repeated() const noexcept { return repeated_; }

private:
    Text text() {
        const std::uint8_t b = in_.byte();
        if (b == 0) return std::nullopt;
        if (b == 1) return std::string();
        if (b < 0xe0) {
            const auto& pool = textPool();
            return pool[b % pool.size()];
        }
        return std::string(in_.take(in_.byte() % 24));  // raw bytes, any of them
    }

    // 255 picks the item made last, so that a run of ops can grow a chain deeper than the loader follows.
    std::shared_ptr<OrvaneDocument> item() {
        const std::uint8_t b = in_.byte();
        if (b == 255 && !made_.empty()) return made_.back();
        return items_[b % items_.size()];
    }

    void remember(const std::shared_ptr<OrvaneItem>& made) {
        constexpr std::size_t kMaxItems = 64;
        auto doc = std::dynamic_pointer_cast<OrvaneDocument>(made);
        if (!doc) return;
        if (items_.size() < kMaxItems) items_.push_back(doc);
        made_.push_back(std::move(doc));
    }

    std::shared_ptr<PropertyData> record(OrvaneDocument& on) {
        const PropertyMap& entries = on.propertyEntries();
        if (entries.empty()) return nullptr;
        std::size_t n = in_.byte() % entries.size();
        for (const auto& e : entries)
            if (n-- == 0) return e.second;
        return nullptr;
    }

    // Runs op on target; an InvalidArgument must leave target (and other, when given) as it was.
    template <class Op>
    void guarded(const char* what, OrvaneDocument& target, Op&& op, OrvaneDocument* other = nullptr) {
        const std::string before = fingerprint(target);
        const std::string otherBefore = other ? fingerprint(*other) : std::string();
        try {
            op();
        } catch (const InvalidArgument& e) {
            if (fingerprint(target) != before)
                fail(std::string(what) + " threw InvalidArgument (" + e.what() + ") and changed its item");
            if (other && fingerprint(*other) != otherBefore)
                fail(std::string(what) + " threw InvalidArgument (" + e.what() + ") and changed its argument");
        }
    }

    void step() {
        const std::uint8_t op = in_.byte();
        std::shared_ptr<OrvaneDocument> it = item();
        OrvaneDocument& t = *it;
        switch (op % 20) {
        case 0: {
            Text n = text(), v = text();
            guarded("addPropertyForNameWithValue", t, [&] { t.addPropertyForNameWithValue(n, v); });
            break;
        }
        case 1: {
            Text n = text();
            guarded("removeProperty", t, [&] { t.removeProperty(n); });
            break;
        }
        case 2: {
            Text ty = text(), n = text();
            guarded("addNewChildItemName", t, [&] { remember(t.addNewChildItemName(ty, n)); });
            break;
        }
        case 3: {
            Text n = text();
            guarded("addNewCompositeProperty", t, [&] { remember(t.addNewCompositeProperty(n)); });
            break;
        }
        case 4: {
            Text p = text(), an = text(), av = text();
            guarded("setAttributeForPropertyAttributeNameAttributeValue", t,
                    [&] { t.setAttributeForPropertyAttributeNameAttributeValue(p, an, av); });
            break;
        }
        case 5: {
            Text n = text(), v = text();
            guarded("addAttribueWithValue", t, [&] { t.addAttribueWithValue(n, v); });
            break;
        }
        case 6: {
            Text n = text();
            guarded("removeItem", t, [&] { t.removeItem(n); });
            break;
        }
        case 7: {
            // False and InvalidArgument (for an item whose own name is absent) both leave everything as it was.
            Text n = text();
            std::shared_ptr<OrvaneItem> parent = t.parent();
            auto* p = dynamic_cast<OrvaneDocument*>(parent.get());
            const std::string before = fingerprint(t);
            const std::string parentBefore = p ? fingerprint(*p) : std::string();
            bool renamed = false;
            try {
                renamed = t.renameItem(n);
            } catch (const InvalidArgument& e) {
                if (fingerprint(t) != before || (p && fingerprint(*p) != parentBefore))
                    fail(std::string("renameItem threw InvalidArgument (") + e.what() + ") and changed the item or its parent");
                break;
            }
            if (!renamed && (fingerprint(t) != before || (p && fingerprint(*p) != parentBefore)))
                fail("renameItem returned false and changed the item or its parent");
            break;
        }
        case 8: {
            Text n = text();
            guarded("setName", t, [&] { t.setName(n); });
            break;
        }
        case 9: {
            Text ty = text();
            guarded("setType", t, [&] { t.setType(ty); });
            break;
        }
        case 10: {
            std::shared_ptr<OrvaneDocument> other = item();  // may be t itself or an ancestor: a cycle
            guarded("addChildItem", t, [&] { t.addChildItem(other); }, other.get());
            break;
        }
        case 11:
            guarded("deleteAllChildItems", t, [&] { t.deleteAllChildItems(); });
            break;
        case 12: {
            const std::uint8_t kind = in_.byte();
            Text n = text();
            remember(OrvaneDocument::initForCompPropertyWithNameWillHandleRepeatedProperties((kind & 1) != 0, n,
                                                                                            (kind & 2) != 0));
            break;
        }
        case 13: {
            std::shared_ptr<PropertyData> r = record(t);
            if (!r) break;
            const std::uint8_t what = in_.byte();
            Text a = text(), b = text();
            if (what % 3 == 0) r->setName(a);
            if (what % 3 == 1) r->setValue(a);
            if (what % 3 == 2) {
                const std::string before = fingerprint(*r);
                try {
                    r->addAttributeWithNameWithValue(a, b);
                } catch (const InvalidArgument& e) {
                    if (fingerprint(*r) != before)
                        fail(std::string("addAttributeWithNameWithValue threw (") + e.what() + ") and changed the record");
                }
            }
            break;
        }
        case 14: {
            Text ty = text(), n = text();
            manager_->ensureRootItemName(ty, n);
            if (auto root = manager_->rootItem()) remember(root);
            break;
        }
        case 15:
            manager_->setRootDelegate((in_.byte() & 7) == 0 ? nullptr : it);
            break;
        case 16: {
            const auto& pool = loadPool();
            (void)manager_->loadXmlString(pool[in_.byte() % pool.size()]);
            break;
        }
        case 17: {
            std::shared_ptr<OrvaneDocument> other = item();
            guarded("setParent", t, [&] { t.setParent(other); });
            break;
        }
        case 18: {
            // The reading side never throws, except for a list of values that holds an absent one.
            Text a = text(), b = text();
            (void)t.valueForPropertyDefaultValue(a, b);
            (void)t.valueForAttributeDefaultValue(a, b);
            (void)t.valueForAttributeOfPropertyAttributeNameDefaultValue(a, b, std::nullopt);
            (void)t.extraAttributesForPropertyWithValue(a, b);
            (void)t.ensureName(a);
            guarded("multiPropertyEnteries", t, [&] { (void)t.multiPropertyEnteries(); });
            break;
        }
        case 19: {
            Text n = text(), v = text();
            guarded("addPropertyRecord", t, [&] { (void)t.addPropertyRecord(n, v); });
            break;
        }
        default:
            break;
        }
    }

    ByteReader in_;
    bool repeated_ = false;
    std::optional<OrvaneDocumentManager> manager_;
    std::vector<std::shared_ptr<OrvaneDocument>> items_;  // the items that ops pick from
    std::vector<std::shared_ptr<OrvaneDocument>> made_;   // every item the ops made, the root included
};

}  // namespace detail

/// The host_ops target's check: the host's operations keep every object whole across InvalidArgument; the
/// tree saves (or refuses a cycle), and the saved text is well-formed and reaches a fixed point on reload.
inline void checkHostOps(std::string_view bytes) {
    detail::HostSession session(bytes);
    session.run();
    OrvaneDocumentManager& manager = session.manager();
    std::shared_ptr<OrvaneDocument> root = manager.rootItem();
    const std::size_t depth = treeDepth(root);
    const bool cycle = root && depth == 0;
    std::string saved;
    SaveReport saveReport;
    try {
        saved = manager.xml(saveReport);
    } catch (const InvalidArgument& e) {
        if (!cycle) detail::fail(std::string("xml() threw for a tree without a cycle: ") + e.what());
        return;
    }
    if (cycle) detail::fail("xml() saved a tree that contains itself");
    checkSaved(manager, saved);
    const bool repeated = root ? root->handleRepeatedProperties() : session.repeated();
    checkRoundTrip(manager, saved, repeated, depth + 1, &saveReport);  // + 1: the deepest item's properties
    checkHonestSave(manager, saved, saveReport, repeated, depth + 1);
    checkReachesFixedPoint(saved, repeated, depth + 1);
}

}  // namespace orvane::fuzzcheck
