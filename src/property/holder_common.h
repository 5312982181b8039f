// Helpers shared by the two property holders.
#pragma once

#include <orvane/property.h>

namespace orvane::detail {

// The value of every record in map order; a list holds no absent item.
inline std::vector<std::string> valuesOf(const PropertyMap& map, const char* op) {
    std::vector<std::string> out;
    out.reserve(map.size());
    for (const auto& entry : map) {
        Text v = entry.second->value();
        if (!v) throw InvalidArgument(std::string(op) + ": absent value of property under \"" + entry.first + "\"");
        out.push_back(std::move(*v));
    }
    return out;
}

inline const std::shared_ptr<PropertyData>* find(const PropertyMap& map, const Text& key) {
    return key ? map.get(*key) : nullptr;
}

// The record's own attribute map, sharing the record's lifetime.
inline std::shared_ptr<const AttributeMap> attributesOf(const std::shared_ptr<PropertyData>& record) {
    return std::shared_ptr<const AttributeMap>(record, &record->attributes());
}

}  // namespace orvane::detail
