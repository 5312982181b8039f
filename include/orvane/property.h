// Property storage: the property record and the two holders that keep an item's properties.
#pragma once

#include <orvane/types.h>

namespace orvane {

/// One property: a name, a value and extra attributes of its own. Shared between every map that holds it.
/// Readers (safe on many threads at once, see manager.h): name(), value() and attributes().
class ORVANE_API PropertyData {
    struct Passkey;

public:
    /// A new record with the given name and value (absent allowed) and no attributes.
    static std::shared_ptr<PropertyData> initWithNameWithValue(const Text& name, const Text& value);

    /// Stores value under name in attributes, replacing an earlier value; throws InvalidArgument when either is absent.
    void addAttributeWithNameWithValue(const Text& name, const Text& value);
    /// The current name (safe to read while another thread calls setName).
    Text name() const;
    /// Replaces the name (absent allowed).
    void setName(const Text& name);
    /// The current value; absent and empty are distinct (safe to read while another thread calls setValue).
    Text value() const;
    /// Replaces the value (absent allowed).
    void setValue(const Text& value);
    /// The record's own attribute map; later additions show through the reference.
    const AttributeMap& attributes() const noexcept;

    /// Used by initWithNameWithValue; call that instead.
    PropertyData(Passkey, Text name, Text value);
    PropertyData(const PropertyData&) = delete;
    PropertyData& operator=(const PropertyData&) = delete;
    /// The state goes with the block the record was made in.
    ~PropertyData() = default;

private:
    struct State;  // the record's fields, defined inside the library
    /// The library's own way to the record's fields (State is complete only inside the library).
    friend const State& stateOf(const PropertyData& record) noexcept;
    /// The library's own way to make a record, and replace its value, from text it holds.
    friend struct detail::RecordAccess;
    State* state_;  // made together with the record, in the same block
};

/// Property records by entry key.
using PropertyMap = NameMap<std::shared_ptr<PropertyData>>;

extern template class NameMap<std::shared_ptr<PropertyData>>;

/// What an item requires of the store that keeps its properties. Readers: every const operation, and
/// properties().
class ORVANE_API PropertyHolder {
public:
    virtual ~PropertyHolder();
    /// Every entry at the moment of the call, each record under its entry key; never null.
    virtual std::shared_ptr<const PropertyMap> properties() = 0;
    /// The value of every entry in map order; throws InvalidArgument when a value is absent.
    virtual std::vector<std::string> multiPropertyEnteries() const = 0;
    /// Adds a property with the name and value, as the holder defines.
    virtual void addPropertyForNameWithValue(const Text& name, const Text& value) = 0;
    /// The value under the entry key; absent when there is no such entry (or the key is absent).
    virtual Text valueForName(const Text& key) const = 0;
    /// True when an entry stands under the entry key.
    virtual bool containsProperty(const Text& key) const = 0;
    /// Removes the entry under the key (nothing when there is none); throws InvalidArgument for an absent key.
    virtual void removePropertyForName(const Text& key) = 0;
    /// Adds the attribute to the record under the key (nothing when there is none); throws InvalidArgument when the attribute name or value is absent.
    virtual void addAttributeForPropertyForAttributeNameAndValue(const Text& key, const Text& attributeName,
                                                                 const Text& attributeValue) = 0;
    /// The attribute map of the record that the holder selects by name and value, or null.
    virtual std::shared_ptr<const AttributeMap> extraAttributesForNameAndValue(const Text& name,
                                                                               const Text& value) const = 0;

protected:
    PropertyHolder() = default;
    /// Copies nothing: the contract has no state of its own.
    PropertyHolder(const PropertyHolder&) = default;
    /// Moves nothing: the contract has no state of its own.
    PropertyHolder(PropertyHolder&&) = default;
    /// Copies nothing: the contract has no state of its own.
    PropertyHolder& operator=(const PropertyHolder&) = default;
    /// Moves nothing: the contract has no state of its own.
    PropertyHolder& operator=(PropertyHolder&&) = default;
};

/// One record per property name: adding under a held name updates that record's value. Readers: every
/// const operation, and properties().
class ORVANE_API PropertyHolderImpl final : public PropertyHolder {
public:
    /// A new, empty holder.
    static std::shared_ptr<PropertyHolderImpl> init();
    /// An empty holder; allocates nothing until an entry is added.
    PropertyHolderImpl() noexcept;
    /// Takes other's entries; other is left empty.
    PropertyHolderImpl(PropertyHolderImpl&&) noexcept;
    /// Takes other's entries in place of its own; other is left empty.
    PropertyHolderImpl& operator=(PropertyHolderImpl&&) noexcept;
    ~PropertyHolderImpl() override;

    /// The holder's snapshot of its entries: the same pointer until an entry is added or removed; never null.
    std::shared_ptr<const PropertyMap> properties() override;
    /// The value of every entry in map order; throws InvalidArgument when a value is absent.
    std::vector<std::string> multiPropertyEnteries() const override;
    /// Adds the property, or sets the value of the record already under the name; throws InvalidArgument for an absent name.
    void addPropertyForNameWithValue(const Text& name, const Text& value) override;
    /// The value under the name; absent when there is none.
    Text valueForName(const Text& name) const override;
    /// True when a record stands under the name.
    bool containsProperty(const Text& name) const override;
    /// Removes the record under the name; throws InvalidArgument for an absent name.
    void removePropertyForName(const Text& name) override;
    /// Adds the attribute to the record under the name; nothing when there is none.
    void addAttributeForPropertyForAttributeNameAndValue(const Text& name, const Text& attributeName,
                                                         const Text& attributeValue) override;
    /// The attribute map of the record under the name when its value equals value exactly, else null.
    std::shared_ptr<const AttributeMap> extraAttributesForNameAndValue(const Text& name,
                                                                       const Text& value) const override;

    /// Like addPropertyForNameWithValue, and returns the record that now holds the value.
    std::shared_ptr<PropertyData> addProperty(const Text& name, const Text& value);
    /// The record under the name, or null.
    std::shared_ptr<PropertyData> recordForKey(const Text& key) const;
    /// The live entries, read-only (no snapshot is taken).
    const PropertyMap& entries() const noexcept;
    /// Releases spare room in the entries (for a holder that is done growing); entries and snapshots stay.
    void shrinkToFit();

private:
    struct State;                   // the entries, defined inside the library
    std::unique_ptr<State> state_;  // null until the holder is first changed
};

/// One entry per added property, under generated keys "Text0", "Text1", ...; names may repeat. Readers:
/// every const operation, and properties().
class ORVANE_API RepeatedPropertyHolder final : public PropertyHolder {
public:
    /// A new, empty holder.
    static std::shared_ptr<RepeatedPropertyHolder> init();
    /// An empty holder; allocates nothing until an entry is added.
    RepeatedPropertyHolder() noexcept;
    /// Takes other's entries; other is left empty.
    RepeatedPropertyHolder(RepeatedPropertyHolder&&) noexcept;
    /// Takes other's entries in place of its own; other is left empty.
    RepeatedPropertyHolder& operator=(RepeatedPropertyHolder&&) noexcept;
    ~RepeatedPropertyHolder() override;

    /// A new map of every entry under its generated key, per call; never null.
    std::shared_ptr<const PropertyMap> properties() override;
    /// The value of every entry in map order; throws InvalidArgument when a value is absent.
    std::vector<std::string> multiPropertyEnteries() const override;
    /// Adds a new entry under the first free key "Text<n>" with n at or above the number of entries.
    void addPropertyForNameWithValue(const Text& name, const Text& value) override;
    /// The value under the generated key; absent when there is none.
    Text valueForName(const Text& key) const override;
    /// True when an entry stands under the generated key.
    bool containsProperty(const Text& key) const override;
    /// Removes the entry under the generated key; throws InvalidArgument for an absent key.
    void removePropertyForName(const Text& key) override;
    /// Adds the attribute to the record under the generated key; nothing when there is none.
    void addAttributeForPropertyForAttributeNameAndValue(const Text& key, const Text& attributeName,
                                                         const Text& attributeValue) override;
    /// With value "Text": the attributes of the entry under the key name; otherwise those of the first
    /// entry whose value equals value. Null when none is found.
    std::shared_ptr<const AttributeMap> extraAttributesForNameAndValue(const Text& name,
                                                                       const Text& value) const override;

    /// Like addPropertyForNameWithValue, and returns the new record.
    std::shared_ptr<PropertyData> addProperty(const Text& name, const Text& value);
    /// The record under the generated key, or null.
    std::shared_ptr<PropertyData> recordForKey(const Text& key) const;
    /// The live entries, read-only.
    const PropertyMap& entries() const noexcept;
    /// Releases spare room in the entries (for a holder that is done growing); entries stay.
    void shrinkToFit();

private:
    struct State;                   // the entries and the key numbers in use, defined inside the library
    std::unique_ptr<State> state_;  // null until the holder is first changed
};

}  // namespace orvane
