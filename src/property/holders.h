// The two ways of keeping an item's properties. Items embed these directly; PropertyHolderImpl and
// RepeatedPropertyHolder are their public faces.
#pragma once

#include "property/free_number_bitmap.h"

#include <orvane/property.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::detail {

// One record per property name. The entries stay in local_ until a caller asks for a snapshot; from then
// on they live in shared_, shared with that snapshot, and go back into local_ as a copy before an entry is
// added or removed while the caller still holds it.
class UniqueHolder {
public:
    std::shared_ptr<const PropertyMap> properties();
    std::vector<std::string> multiPropertyEnteries() const;
    std::shared_ptr<PropertyData> addProperty(const Text& name, const Text& value);
    std::shared_ptr<PropertyData> recordForKey(const Text& key) const;
    Text valueForName(const Text& name) const;
    bool containsProperty(const Text& name) const;
    void removePropertyForName(const Text& name);
    void addAttribute(const Text& name, const Text& attributeName, const Text& attributeValue);
    std::shared_ptr<const AttributeMap> extraAttributesForNameAndValue(const Text& name, const Text& value) const;
    const PropertyMap& entries() const noexcept { return shared_ ? *shared_ : local_; }
    void shrinkToFit();

private:
    PropertyMap& mutableEntries();
    PropertyMap& currentEntries() noexcept { return shared_ ? *shared_ : local_; }

    PropertyMap local_;
    std::shared_ptr<PropertyMap> shared_;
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
