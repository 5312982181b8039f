// Document items: the tree node and the three contracts through which the host, the loader and the saver see it.
#pragma once

#include <orvane/property.h>

namespace orvane {

namespace detail {
struct DocumentAccess;  // the library's own way in (src/document)
}

class ORVANE_API OrvaneItem;

/// Child items by name.
using ItemMap = NameMap<std::shared_ptr<OrvaneItem>>;

extern template class NameMap<std::shared_ptr<OrvaneItem>>;

/// The host's side of an item. Readers (safe on many threads at once, see manager.h): every const
/// operation, and properties().
class ORVANE_API OrvaneItem {
public:
    virtual ~OrvaneItem();
    /// The property's value under name; def when there is none (an empty value is returned as it is).
    virtual Text valueForPropertyDefaultValue(const Text& name, const Text& def) const = 0;
    /// Adds the property through the item's holder; throws InvalidArgument as the holder does.
    virtual void addPropertyForNameWithValue(const Text& name, const Text& value) = 0;
    /// A new list of the child items in the child map's order.
    virtual std::vector<std::shared_ptr<OrvaneItem>> childItems() const = 0;
    /// The child map itself; later changes show through it. (The spelling is the contract's own; keep it.)
    virtual const ItemMap& childeren() const noexcept = 0;
    /// Makes, stores and returns a new plain child; an absent or empty name gets a free "Name<n>".
    virtual std::shared_ptr<OrvaneItem> addNewChildItemName(const Text& type, const Text& name) = 0;
    /// Makes, stores and returns a new composite child; an absent or empty name gets a free "Name<n>".
    virtual std::shared_ptr<OrvaneItem> addNewCompositeProperty(const Text& name) = 0;
    /// Adds an extra attribute to the property under the entry key, through the holder.
    virtual void setAttributeForPropertyAttributeNameAttributeValue(const Text& property, const Text& attributeName,
                                                                   const Text& attributeValue) = 0;
    /// What the holder's properties() returns; never null.
    virtual std::shared_ptr<const PropertyMap> properties() = 0;
    /// What the holder's multiPropertyEnteries() returns; throws InvalidArgument when a value is absent.
    /// (The spelling is the contract's own; keep it.)
    virtual std::vector<std::string> multiPropertyEnteries() const = 0;
    /// The attribute of the record under the entry key, whatever its value; def when there is none.
    virtual Text valueForAttributeOfPropertyAttributeNameDefaultValue(const Text& property, const Text& attributeName,
                                                                      const Text& def) const = 0;
    /// The item's extra attribute under name; def when there is none.
    virtual Text valueForAttributeDefaultValue(const Text& name, const Text& def) const = 0;
    /// Removes the property under the entry key; throws InvalidArgument for an absent key.
    virtual void removeProperty(const Text& name) = 0;
    /// Removes the child under name (its parent link stays); throws InvalidArgument for an absent name.
    virtual void removeItem(const Text& name) = 0;
    /// Moves this item to newName in its parent's child map; false (and no change) when that cannot be done.
    virtual bool renameItem(const Text& newName) = 0;
    /// Empties the child map; the children's parent links stay.
    virtual void deleteAllChildItems() = 0;
    /// Stores item under its current name, replacing; throws InvalidArgument for a null item or an absent name.
    virtual void addChildItem(const std::shared_ptr<OrvaneItem>& item) = 0;
    /// The parent, or null when there is none or it has gone.
    virtual std::shared_ptr<OrvaneItem> parent() const = 0;
    /// Sets the parent link (held weakly); no child map changes.
    virtual void setParent(const std::shared_ptr<OrvaneItem>& parent) = 0;
    /// The item's type.
    virtual Text type() const = 0;
    /// Stores a copy of the type (absent allowed).
    virtual void setType(const Text& type) = 0;
    /// The item's name.
    virtual Text name() const = 0;
    /// Stores a copy of the name (absent allowed); the parent's child map is not re-keyed.
    virtual void setName(const Text& name) = 0;
    /// True for an item that holds a composite property.
    virtual bool isCompositePropertyNode() const noexcept = 0;

protected:
    OrvaneItem() = default;
    /// Copies nothing: the contract has no state of its own.
    OrvaneItem(const OrvaneItem&) = default;
    /// Copies nothing: the contract has no state of its own.
    OrvaneItem& operator=(const OrvaneItem&) = default;
};

/// The side of an item that the loader fills. Readers: type() and name().
class ORVANE_API TaxLoaderDelegate {
public:
    virtual ~TaxLoaderDelegate();
    /// Stores this composite item in its parent's child map under its name; nothing without a parent.
    virtual void endCompositeProperty() = 0;
    /// Gives an untyped plain item a free "Item<n>" name, then stores it in its parent's child map.
    virtual void endTaxItem() = 0;
    /// A new composite item with this item as parent, not yet among its children.
    virtual std::shared_ptr<TaxLoaderDelegate> compositePropertyDelegateForNode(const Text& name) = 0;
    /// A new plain item with this item as parent, not yet among its children.
    virtual std::shared_ptr<TaxLoaderDelegate> taxItemDelegateName(const Text& type, const Text& name) = 0;
    /// Adds the property through the item's holder.
    virtual void addPropertyForNameWithValue(const Text& name, const Text& value) = 0;
    /// Adds an extra attribute to the property under the entry key.
    virtual void setAttributeForPropertyAttributeNameAttributeValue(const Text& property, const Text& attributeName,
                                                                   const Text& attributeValue) = 0;
    /// Sets the item's extra attribute; an absent value removes it; throws InvalidArgument for an absent name.
    /// (The spelling is the contract's own; keep it.)
    virtual void addAttribueWithValue(const Text& name, const Text& value) = 0;
    /// The item's type.
    virtual Text type() const = 0;
    /// Stores a copy of the type.
    virtual void setType(const Text& type) = 0;
    /// The item's name.
    virtual Text name() const = 0;
    /// Stores a copy of the name.
    virtual void setName(const Text& name) = 0;

protected:
    TaxLoaderDelegate() = default;
    /// Copies nothing: the contract has no state of its own.
    TaxLoaderDelegate(const TaxLoaderDelegate&) = default;
    /// Copies nothing: the contract has no state of its own.
    TaxLoaderDelegate& operator=(const TaxLoaderDelegate&) = default;
};

/// An item as a reader of its saved form sees it. The library's own saver walks OrvaneItem (childeren(),
/// name(), type(), properties()) and reads its own items' entries and attributes directly; this contract is
/// for hosts that walk a tree as the saver does. Readers: every const operation, and properties().
class ORVANE_API TaxSaverDelegate {
public:
    virtual ~TaxSaverDelegate();
    /// A new list of the child items (those that are saver delegates) in the child map's order.
    virtual std::vector<std::shared_ptr<TaxSaverDelegate>> items() const = 0;
    /// What the holder's properties() returns; never null.
    virtual std::shared_ptr<const PropertyMap> properties() = 0;
    /// The item's extra attributes; later changes show through the reference.
    virtual const AttributeMap& attributes() const noexcept = 0;
    /// What the holder's extraAttributesForNameAndValue returns (null when absent).
    virtual std::shared_ptr<const AttributeMap> extraAttributesForPropertyWithValue(const Text& property,
                                                                                    const Text& value) const = 0;
    /// The property's value under name; def when there is none.
    virtual Text valueForPropertyDefaultValue(const Text& name, const Text& def) const = 0;
    /// The item's type.
    virtual Text type() const = 0;
    /// Stores a copy of the type.
    virtual void setType(const Text& type) = 0;
    /// The item's name.
    virtual Text name() const = 0;
    /// Stores a copy of the name.
    virtual void setName(const Text& name) = 0;
    /// True for an item that holds a composite property.
    virtual bool isCompositePropertyNode() const noexcept = 0;

protected:
    TaxSaverDelegate() = default;
    /// Copies nothing: the contract has no state of its own.
    TaxSaverDelegate(const TaxSaverDelegate&) = default;
    /// Copies nothing: the contract has no state of its own.
    TaxSaverDelegate& operator=(const TaxSaverDelegate&) = default;
};

/// The node of a document tree: an item with a name, a type, extra attributes, properties and children.
/// Readers: every const operation, and properties().
class ORVANE_API OrvaneDocument final : public OrvaneItem, public TaxLoaderDelegate, public TaxSaverDelegate {
    struct Passkey;

public:
    /// A new plain item; repeated chooses the repeated-entry holder, else the unique-name holder.
    static std::shared_ptr<OrvaneDocument> initForRepeatedProp(bool repeated);
    /// A new item: composite or plain, with a copy of name (absent stays absent) and the holder kind.
    static std::shared_ptr<OrvaneDocument> initForCompPropertyWithNameWillHandleRepeatedProperties(bool composite,
                                                                                                  const Text& name,
                                                                                                  bool repeated);

    /// name when it has a character; otherwise "Name<n>", n from the number of children upward to a free name.
    std::string ensureName(const Text& name) const;
    /// True when the item keeps its properties in the repeated-entry holder (and passes that to its children).
    bool handleRepeatedProperties() const noexcept;
    /// Like addPropertyForNameWithValue, and returns the record that now holds the value.
    std::shared_ptr<PropertyData> addPropertyRecord(const Text& name, const Text& value);
    /// The holder's live entries without taking a snapshot (for walks that only read).
    const PropertyMap& propertyEntries() const noexcept;

    // OrvaneItem
    Text valueForPropertyDefaultValue(const Text& name, const Text& def) const override;
    void addPropertyForNameWithValue(const Text& name, const Text& value) override;
    std::vector<std::shared_ptr<OrvaneItem>> childItems() const override;
    const ItemMap& childeren() const noexcept override;
    std::shared_ptr<OrvaneItem> addNewChildItemName(const Text& type, const Text& name) override;
    std::shared_ptr<OrvaneItem> addNewCompositeProperty(const Text& name) override;
    void setAttributeForPropertyAttributeNameAttributeValue(const Text& property, const Text& attributeName,
                                                           const Text& attributeValue) override;
    std::shared_ptr<const PropertyMap> properties() override;
    std::vector<std::string> multiPropertyEnteries() const override;
    Text valueForAttributeOfPropertyAttributeNameDefaultValue(const Text& property, const Text& attributeName,
                                                              const Text& def) const override;
    Text valueForAttributeDefaultValue(const Text& name, const Text& def) const override;
    void removeProperty(const Text& name) override;
    void removeItem(const Text& name) override;
    bool renameItem(const Text& newName) override;
    void deleteAllChildItems() override;
    void addChildItem(const std::shared_ptr<OrvaneItem>& item) override;
    std::shared_ptr<OrvaneItem> parent() const override;
    void setParent(const std::shared_ptr<OrvaneItem>& parent) override;
    Text type() const override;
    void setType(const Text& type) override;
    Text name() const override;
    void setName(const Text& name) override;
    bool isCompositePropertyNode() const noexcept override;

    // TaxLoaderDelegate
    void endCompositeProperty() override;
    void endTaxItem() override;
    std::shared_ptr<TaxLoaderDelegate> compositePropertyDelegateForNode(const Text& name) override;
    std::shared_ptr<TaxLoaderDelegate> taxItemDelegateName(const Text& type, const Text& name) override;
    void addAttribueWithValue(const Text& name, const Text& value) override;

    // TaxSaverDelegate
    std::vector<std::shared_ptr<TaxSaverDelegate>> items() const override;
    const AttributeMap& attributes() const noexcept override;
    std::shared_ptr<const AttributeMap> extraAttributesForPropertyWithValue(const Text& property,
                                                                            const Text& value) const override;

    /// Used by the factories; call those instead.
    OrvaneDocument(Passkey, bool composite, Text name, bool repeated);
    OrvaneDocument(const OrvaneDocument&) = delete;
    OrvaneDocument& operator=(const OrvaneDocument&) = delete;
    /// Tears the subtree down without deep recursion, so chains of any depth can go.
    ~OrvaneDocument() override;

private:
    friend struct detail::DocumentAccess;
    struct State;  // the item's fields, defined inside the library
    static std::shared_ptr<OrvaneDocument> make(bool composite, const Text& name, bool repeated);
    void releaseSpareRoom();

    State* state_;  // made together with the item, in the same block
};

}  // namespace orvane
