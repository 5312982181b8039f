// Helpers that several test files share: showing texts and maps, reading fixtures, loading with a captured log.
#pragma once

#include <orvane/orvane.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

// A text for failure messages: quoted, or the word absent.
inline std::string show(const Text& t) { return t ? "\"" + *t + "\"" : "absent"; }

// One line per entry: key, the record's name and value, and its attributes in order.
inline std::vector<std::string> describe(const PropertyMap& map) {
    std::vector<std::string> out;
    for (const auto& [key, record] : map) {
        std::string line = key + ": " + show(record->name()) + " = " + show(record->value());
        for (const auto& [n, v] : record->attributes()) line += " [" + n + "=" + v + "]";
        out.push_back(line);
    }
    return out;
}

// The keys of a map, in its order.
template <class V>
std::vector<std::string> keysOf(const NameMap<V>& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

// The child under key, or null: a missing entry fails the comparison instead of crashing.
inline std::shared_ptr<OrvaneItem> childAt(const ItemMap& map, const std::string& key) {
    const auto* entry = map.get(key);
    return entry ? *entry : nullptr;
}

// The bytes of a file in tests/data.
inline std::string fixture(const char* name) {
    std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A manager after one load: the result and every message the diagnostic log received.
struct Load {
    OrvaneDocumentManager manager;
    bool ok = false;
    std::vector<std::string> log;
};

inline Load load(std::string_view text, bool repeated = false) {
    // The sink writes into a buffer of its own, so moving the result out cannot leave it dangling.
    auto messages = std::make_shared<std::vector<std::string>>();
    Load l{OrvaneDocumentManager::initForMultiProperties(repeated), false, {}};
    l.manager.setDiagnosticLog([messages](const std::string& m) { messages->push_back(m); });
    l.ok = l.manager.loadXmlString(text);
    l.log = *messages;
    return l;
}

}  // namespace orvane::testing
