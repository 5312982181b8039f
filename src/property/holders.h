// The two ways of keeping an item's properties. Items embed these directly; PropertyHolderImpl and
// RepeatedPropertyHolder are their public faces.
#pragma once

#include "property/free_number_bitmap.h"

#include <orvane/property.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::detail {

// One record per property name. The entries live in a block of their own that properties() hands out
// as is, so readers on many threads share it without anyone changing the holder; a change made while a
// caller still holds the block goes to a copy, and the caller keeps the entries it was given.
class UniqueHolder {
public:
    std::shared_ptr<const PropertyMap> properties() const;
    std::vector<std::string> multiPropertyEnteries() const;
    std::shared_ptr<PropertyData> addProperty(const Text& name, const Text& value);
    std::shared_ptr<PropertyData> recordForKey(const Text& key) const;
    Text valueForName(const Text& name) const;
    bool containsProperty(const Text& name) const;
    void removePropertyForName(const Text& name);
    void addAttribute(const Text& name, const Text& attributeName, const Text& attributeValue);
    std::shared_ptr<const AttributeMap> extraAttributesForNameAndValue(const Text& name, const Text& value) const;
    const PropertyMap& entries() const noexcept { return entries_ ? *entries_ : kNoEntries; }
    void shrinkToFit();

private:
    static const PropertyMap kNoEntries;
    PropertyMap& mutableEntries();

    std::shared_ptr<PropertyMap> entries_;  // null while the holder has never had an entry
};

// One entry per added property, under generated keys "Text0", "Text1", ...
class RepeatedHolder {
public:
    std::shared_ptr<const PropertyMap> properties() const;
    std::vector<std::string> multiPropertyEnteries() const;
    std::shared_ptr<PropertyData> addProperty(const Text& name, const Text& value);
    std::shared_ptr<PropertyData> recordForKey(const Text& key) const;
    Text valueForName(const Text& key) const;
    bool containsProperty(const Text& key) const;
    void removePropertyForName(const Text& key);
    void addAttribute(const Text& key, const Text& attributeName, const Text& attributeValue);
    std::shared_ptr<const AttributeMap> extraAttributesForNameAndValue(const Text& name, const Text& value) const;
    const PropertyMap& entries() const noexcept { return live_; }
    void shrinkToFit() { live_.shrinkToFit(); }

private:
    PropertyMap live_;
    // Which key numbers are in use; null while the keys are exactly 0..size-1.
    std::unique_ptr<FreeNumberBitmap> usedNumbers_;
};

}  // namespace orvane::detail
