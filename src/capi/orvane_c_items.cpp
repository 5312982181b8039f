// The C interface to items and property records (see orvane_c.cpp).
#include "capi/capi_support.h"

#include <cstring>
#include <string>
#include <utility>

using namespace orvane::detail::capi;  // NOLINT(google-build-using-namespace): the entry points' own helpers

extern "C" {

// ---- items ----

orvane_status orvane_item_new(int composite, const char* name, size_t name_len, int repeated, orvane_item** out) {
    // Cleared before the guard, so a call that fails early leaves the caller a null handle and not
    // a leftover pointer. The test here only protects this write; outArg deals with a null out
    // inside the guard, where it can become a status.
    if (out) *out = nullptr;
    return guarded("orvane_item_new", [&] {
        // Checked before the name is converted and the document made, so nothing has been built
        // yet when out is turned down.
        outArg(out, "null out");
        // A Text can be absent, which is different from empty. As the message says, the refused
        // case is a null pointer that comes with a length.
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        *out = newItem(orvane::OrvaneDocument::initForCompPropertyWithNameWillHandleRepeatedProperties(composite != 0, n,
                                                                                                      repeated != 0));
    });
}

orvane_item* orvane_item_retain(orvane_item* item) { return retain(item); }

void orvane_item_release(orvane_item* item) { release(item); }

// Compares the items behind the handles, not the handles. Two handles with different addresses
// that hold the same item give 1. Two null arguments also give 1, and a null handle equals one
// that holds no item. Nothing here throws, so the function needs no guard and returns the answer
// directly, not a status.
int orvane_item_is_same(const orvane_item* a, const orvane_item* b) {
    const void* pa = a ? a->item.get() : nullptr;
    const void* pb = b ? b->item.get() : nullptr;
    return pa == pb ? 1 : 0;
}

// The lambda only chooses which text to read. The item handle and both out pointers go to
// readItemText, which the other text getters of items share.
orvane_status orvane_item_name(const orvane_item* item, char** out, size_t* out_len) {
    return readItemText("orvane_item_name", item, out, out_len, [](const orvane::OrvaneItem& i) { return i.name(); });
}

orvane_status orvane_item_set_name(orvane_item* item, const char* name, size_t name_len) {
    return guarded("orvane_item_set_name", [&] {
        auto& it = handle(item, "null item");
        it.item->setName(textArg(name, name_len, "name: null pointer with a length"));
    });
}

orvane_status orvane_item_type(const orvane_item* item, char** out, size_t* out_len) {
    return readItemText("orvane_item_type", item, out, out_len, [](const orvane::OrvaneItem& i) { return i.type(); });
}

orvane_status orvane_item_set_type(orvane_item* item, const char* type, size_t type_len) {
    return guarded("orvane_item_set_type", [&] {
        auto& it = handle(item, "null item");
        it.item->setType(textArg(type, type_len, "type: null pointer with a length"));
    });
}

orvane_status orvane_item_is_composite(const orvane_item* item, int* out) {
    // Set first, so that after a failed call the caller reads 0 and not whatever the variable held
    // before.
    if (out) *out = 0;
    return guarded("orvane_item_is_composite", [&] {
        const auto& it = handle(item, "null item");
        outArg(out, "null out") = it.item->isCompositePropertyNode() ? 1 : 0;
    });
}

orvane_status orvane_item_is_repeated(const orvane_item* item, int* out) {
    if (out) *out = 0;
    return guarded("orvane_item_is_repeated", [&] {
        // The result is dropped: the call is made for its null check, because documentOf below is
        // given the raw handle.
        handle(item, "null item");
        int& o = outArg(out, "null out");
        // The setting is read from the document that documentOf finds, not from the item, so items
        // of the same document give the same answer.
        o = documentOf(item)->handleRepeatedProperties() ? 1 : 0;
    });
}

// Hands out the parent through a handle of its own. To find out whether two such results mean the
// same item, use orvane_item_is_same and not a comparison of the handle pointers.
orvane_status orvane_item_parent(const orvane_item* item, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_parent", [&] {
        const auto& it = handle(item, "null item");
        outArg(out, "null out") = newItem(it.item->parent());
    });
}

orvane_status orvane_item_set_parent(orvane_item* item, orvane_item* parent) {
    return guarded("orvane_item_set_parent", [&] {
        auto& it = handle(item, "null item");
        // Unlike a null item, a null parent is a valid argument: it reaches setParent as an empty
        // pointer.
        it.item->setParent(parent ? parent->item : nullptr);
    });
}

orvane_status orvane_item_value(const orvane_item* item, const char* name, size_t name_len, const char* def,
                                size_t def_len, char** out, size_t* out_len) {
    // The name and the default are converted inside the lambda, not ahead of the call, so an error
    // from textArg arises within readItemText and not in the unguarded body of this C function.
    return readItemText("orvane_item_value", item, out, out_len, [&](const orvane::OrvaneItem& i) {
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        const Text d = textArg(def, def_len, "default: null pointer with a length");
        return i.valueForPropertyDefaultValue(n, d);
    });
}

orvane_status orvane_item_add_property(orvane_item* item, const char* name, size_t name_len, const char* value,
                                       size_t value_len) {
    return guarded("orvane_item_add_property", [&] {
        auto& it = handle(item, "null item");
        // Both texts are converted before the item is touched, so a bad value leaves it without a
        // half-made property. If both arguments are bad, the name is the one reported.
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        const Text v = textArg(value, value_len, "value: null pointer with a length");
        it.item->addPropertyForNameWithValue(n, v);
    });
}

orvane_status orvane_item_remove_property(orvane_item* item, const char* key, size_t key_len) {
    return guarded("orvane_item_remove_property", [&] {
        auto& it = handle(item, "null item");
        it.item->removeProperty(textArg(key, key_len, "key: null pointer with a length"));
    });
}

// Gives the caller a list of the properties as they stand now. It has its own copies of the keys
// but points to the same records as the map, so adding or removing properties later does not
// change which entries the list has.
orvane_status orvane_item_properties(orvane_item* item, orvane_entries** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_properties", [&] {
        auto& it = handle(item, "null item");
        outArg(out, "null out");
        // Holding the pointer keeps the map alive until the loop below is done.
        const std::shared_ptr<const orvane::PropertyMap> map = it.item->properties();
        // The unique_ptr owns the list while it is filled, so an allocation failure in the
        // reserves or the loop frees it. Ownership passes to the caller at the release, after the
        // last step that can throw.
        auto list = std::make_unique<orvane_entries>(orvane_entries::Kind::Records);
        list->keys.reserve(map->size());
        list->records.reserve(map->size());
        for (const auto& entry : *map) {
            // Keys and records are parallel: the key at position i belongs to the record at
            // position i, so the two must be pushed together.
            list->keys.push_back(entry.first);
            list->records.push_back(entry.second);
        }
        *out = list.release();
    });
}

orvane_status orvane_item_set_property_attribute(orvane_item* item, const char* key, size_t key_len, const char* name,
                                                 size_t name_len, const char* value, size_t value_len) {
    return guarded("orvane_item_set_property_attribute", [&] {
        auto& it = handle(item, "null item");
        // The key picks the property and the name picks the attribute on it. All three texts are
        // converted before the item changes, and the first bad one in this order is reported.
        const Text k = textArg(key, key_len, "key: null pointer with a length");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        const Text v = textArg(value, value_len, "value: null pointer with a length");
        it.item->setAttributeForPropertyAttributeNameAttributeValue(k, n, v);
    });
}

orvane_status orvane_item_property_attribute(const orvane_item* item, const char* key, size_t key_len,
                                             const char* name, size_t name_len, const char* def, size_t def_len,
                                             char** out, size_t* out_len) {
    return readItemText("orvane_item_property_attribute", item, out, out_len, [&](const orvane::OrvaneItem& i) {
        const Text k = textArg(key, key_len, "key: null pointer with a length");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        const Text d = textArg(def, def_len, "default: null pointer with a length");
        return i.valueForAttributeOfPropertyAttributeNameDefaultValue(k, n, d);
    });
}

orvane_status orvane_item_attribute(const orvane_item* item, const char* name, size_t name_len, const char* def,
                                    size_t def_len, char** out, size_t* out_len) {
    // The lookup and the fallback to the default both happen in the item's own method; this
    // function only converts the arguments, inside the lambda so that their errors stay within
    // readItemText.
    return readItemText("orvane_item_attribute", item, out, out_len, [&](const orvane::OrvaneItem& i) {
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        const Text d = textArg(def, def_len, "default: null pointer with a length");
        return i.valueForAttributeDefaultValue(n, d);
    });
}

orvane_status orvane_item_set_attribute(orvane_item* item, const char* name, size_t name_len, const char* value,
                                        size_t value_len) {
    return guarded("orvane_item_set_attribute", [&] {
        handle(item, "null item");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        const Text v = textArg(value, value_len, "value: null pointer with a length");
        // The attribute is written to the document and not to this item alone, so the item handle
        // serves here only to find its document.
        documentOf(item)->addAttribueWithValue(n, v);
    });
}

// Lists the attributes of the item's document, the same place orvane_item_set_attribute writes to.
// Two items of one document therefore give the same entries.
orvane_status orvane_item_attributes(const orvane_item* item, orvane_entries** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_attributes", [&] {
        handle(item, "null item");
        outArg(out, "null out");
        const auto doc = documentOf(item);
        *out = textEntries(doc->attributes()).release();
    });
}

// Here out is optional: with a null out the child is still added and the caller simply gets no
// handle. It can be fetched later with orvane_item_child.
orvane_status orvane_item_add_child(orvane_item* item, const char* type, size_t type_len, const char* name,
                                    size_t name_len, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_add_child", [&] {
        auto& it = handle(item, "null item");
        const Text t = textArg(type, type_len, "type: null pointer with a length");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        // The handle is made before the child is stored, so running out of memory changes nothing.
        auto made = std::make_unique<orvane_item>(nullptr);
        made->item = it.item->addNewChildItemName(t, n);
        // Without an out the unique_ptr deletes the spare handle at the end of the lambda; the
        // child stays with the item.
        if (out) *out = made.release();
    });
}

orvane_status orvane_item_add_composite(orvane_item* item, const char* name, size_t name_len, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_add_composite", [&] {
        auto& it = handle(item, "null item");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        // Allocated ahead of the change for the same reason as in orvane_item_add_child: a failure
        // after it would report an error for a node that had been added.
        auto made = std::make_unique<orvane_item>(nullptr);
        made->item = it.item->addNewCompositeProperty(n);
        if (out) *out = made.release();
    });
}

orvane_status orvane_item_store_child(orvane_item* item, orvane_item* child) {
    return guarded("orvane_item_store_child", [&] {
        auto& it = handle(item, "null item");
        // A null child is an error, unlike the null parent that orvane_item_set_parent accepts.
        // Both handles are checked before anything is stored.
        const auto& c = handle(child, "null child");
        // The item pointer is passed without being moved from, so the child's handle stays usable
        // and the caller must still release it.
        it.item->addChildItem(c.item);
    });
}

orvane_status orvane_item_child(const orvane_item* item, const char* name, size_t name_len, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_child", [&] {
        const auto& it = handle(item, "null item");
        outArg(out, "null out");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        // An absent name matches no child and is not an error. The return leaves only the lambda,
        // with *out still null from the start.
        if (!n) return;
        // A child that is not found also leaves *out null without an error, so callers must test
        // the handle as well as the status. The found pointer leads into the map's own storage and
        // is used at once, before a change to the map could move the entry.
        if (const auto* found = it.item->childeren().get(*n)) *out = newItem(*found);
    });
}

orvane_status orvane_item_children(const orvane_item* item, orvane_entries** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_children", [&] {
        const auto& it = handle(item, "null item");
        outArg(out, "null out");
        // This is a reference to the item's map and not a copy, so nothing in the loop may add or
        // remove children.
        const orvane::ItemMap& map = it.item->childeren();
        auto list = std::make_unique<orvane_entries>(orvane_entries::Kind::Items);
        // The map's size leaves out erased slots, and so does its iteration. With ten children
        // stored and two of them removed, both lists reserve room for 8 and the loop fills exactly
        // 8.
        list->keys.reserve(map.size());
        list->items.reserve(map.size());
        for (const auto& entry : map) {
            list->keys.push_back(entry.first);
            list->items.push_back(entry.second);
        }
        *out = list.release();
    });
}

orvane_status orvane_item_remove_child(orvane_item* item, const char* name, size_t name_len) {
    return guarded("orvane_item_remove_child", [&] {
        auto& it = handle(item, "null item");
        it.item->removeItem(textArg(name, name_len, "name: null pointer with a length"));
    });
}

// Handles given out earlier hold their own pointer to a child, so such a child outlives its
// removal from the item.
orvane_status orvane_item_remove_all_children(orvane_item* item) {
    return guarded("orvane_item_remove_all_children", [&] { handle(item, "null item").item->deleteAllChildItems(); });
}

// A refused rename is reported through renamed, not as an error. A caller that passes a null
// renamed cannot tell a refusal from a rename that was done.
orvane_status orvane_item_rename(orvane_item* item, const char* name, size_t name_len, int* renamed) {
    if (renamed) *renamed = 0;
    return guarded("orvane_item_rename", [&] {
        auto& it = handle(item, "null item");
        const bool done = it.item->renameItem(textArg(name, name_len, "name: null pointer with a length"));
        if (renamed) *renamed = done ? 1 : 0;
    });
}

// ---- property records ----

orvane_status orvane_record_new(const char* name, size_t name_len, const char* value, size_t value_len,
                                orvane_record** out) {
    if (out) *out = nullptr;
    return guarded("orvane_record_new", [&] {
        outArg(out, "null out");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        const Text v = textArg(value, value_len, "value: null pointer with a length");
        *out = new orvane_record(orvane::PropertyData::initWithNameWithValue(n, v));
    });
}

orvane_record* orvane_record_retain(orvane_record* record) { return retain(record); }

void orvane_record_release(orvane_record* record) { release(record); }

// Tests identity, not content: two records created separately with the same name and value give 0.
// As with items, two null handles give 1.
int orvane_record_is_same(const orvane_record* a, const orvane_record* b) {
    const void* pa = a ? a->record.get() : nullptr;
    const void* pb = b ? b->record.get() : nullptr;
    return pa == pb ? 1 : 0;
}

orvane_status orvane_record_name(const orvane_record* record, char** out, size_t* out_len) {
    return readRecordText("orvane_record_name", record, out, out_len,
                          [](const orvane::PropertyData& r) { return r.name(); });
}

orvane_status orvane_record_set_name(orvane_record* record, const char* name, size_t name_len) {
    return guarded("orvane_record_set_name", [&] {
        auto& r = handle(record, "null record");
        r.record->setName(textArg(name, name_len, "name: null pointer with a length"));
    });
}

orvane_status orvane_record_value(const orvane_record* record, char** out, size_t* out_len) {
    return readRecordText("orvane_record_value", record, out, out_len,
                          [](const orvane::PropertyData& r) { return r.value(); });
}

orvane_status orvane_record_set_value(orvane_record* record, const char* value, size_t value_len) {
    return guarded("orvane_record_set_value", [&] {
        auto& r = handle(record, "null record");
        r.record->setValue(textArg(value, value_len, "value: null pointer with a length"));
    });
}

orvane_status orvane_record_attribute(const orvane_record* record, const char* name, size_t name_len, const char* def,
                                      size_t def_len, char** out, size_t* out_len) {
    // The return type is spelled out because the branches return different types, a Text and a
    // std::string, from which the compiler could not deduce one.
    return readRecordText("orvane_record_attribute", record, out, out_len, [&](const orvane::PropertyData& r) -> Text {
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        // Not const, unlike the name, so that returning it can move the text and not copy it.
        Text d = textArg(def, def_len, "default: null pointer with a length");
        // An absent name cannot be looked up, so it gives the default, just as an unknown name
        // does.
        if (!n) return d;
        // A stored attribute wins over the default even when its text is empty. With unit stored
        // as mm and a default of cm, asking for unit gives mm and asking for scale gives cm.
        if (const std::string* found = r.attributes().get(*n)) return *found;
        return d;
    });
}

orvane_status orvane_record_set_attribute(orvane_record* record, const char* name, size_t name_len, const char* value,
                                          size_t value_len) {
    return guarded("orvane_record_set_attribute", [&] {
        auto& r = handle(record, "null record");
        // Both texts are converted first, so a bad value leaves the record's attributes as they
        // were.
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        const Text v = textArg(value, value_len, "value: null pointer with a length");
        r.record->addAttributeWithNameWithValue(n, v);
    });
}

orvane_status orvane_record_attributes(const orvane_record* record, orvane_entries** out) {
    if (out) *out = nullptr;
    return guarded("orvane_record_attributes", [&] {
        const auto& r = handle(record, "null record");
        // Checked before the entries are copied, so that no list is built without a place to put
        // it.
        outArg(out, "null out");
        *out = textEntries(r.record->attributes()).release();
    });
}

}  // extern "C"
