// orvane.Children, orvane.Properties and orvane.Attributes: live read-only mappings over an item's or a
// record's own maps. Lookups are O(1); iteration and keys()/values()/items() work on a snapshot taken at
// the call, so a change made while a loop runs cannot upset it.
#include "ext.h"

#include <array>

namespace orvane_py {

namespace {

// An unchecked cast: self must be one of the three mapping types, which Python ensures for slots
// and methods called on them.
MapObject* asMap(PyObject* self) { return reinterpret_cast<MapObject*>(self); }

// What one entry of the map stands for, copied out under the lock.
struct Entry {
    // Only the field that fits the map's kind is filled: item for children, record for properties,
    // text for both kinds of attributes. The others stay empty.
    ItemPtr item;
    RecordPtr record;
    std::string text;
};

// Calls visit(key, entry) for the entries in the map's own order. The caller must hold the tree
// lock, since this walks the live map. Each Entry is a temporary that the visitor may move from.
template <class Visit>
void eachEntry(const MapObject& m, Visit&& visit) {
    switch (m.kind) {
        case MapKind::Children:
            for (const auto& e : m.item->childeren()) visit(e.first, Entry{documentOf(e.second), nullptr, {}});
            return;
        case MapKind::Properties:
            for (const auto& e : m.item->propertyEntries()) visit(e.first, Entry{nullptr, e.second, {}});
            return;
        case MapKind::ItemAttributes:
            for (const auto& e : m.item->attributes()) visit(e.first, Entry{nullptr, nullptr, e.second});
            return;
        case MapKind::RecordAttributes:
            for (const auto& e : m.record->attributes()) visit(e.first, Entry{nullptr, nullptr, e.second});
            return;
    }
}

// Reads the live map, so it also needs the tree lock held by the caller.
std::size_t sizeOf(const MapObject& m) {
    switch (m.kind) {
        case MapKind::Children: return m.item->childeren().size();
        case MapKind::Properties: return m.item->propertyEntries().size();
        case MapKind::ItemAttributes: return m.item->attributes().size();
        case MapKind::RecordAttributes: return m.record->attributes().size();
    }
    // Reached only if kind holds none of the listed values.
    return 0;
}

// Needs the tree lock. get returns a pointer into the map, so the value is copied to out before
// the caller unlocks. On a miss out is left untouched.
bool find(const MapObject& m, std::string_view key, Entry& out) {
    switch (m.kind) {
        case MapKind::Children:
            if (const auto* found = m.item->childeren().get(key)) {
                out.item = documentOf(*found);
                return true;
            }
            return false;
        case MapKind::Properties:
            if (const auto* found = m.item->propertyEntries().get(key)) {
                out.record = *found;
                return true;
            }
            return false;
        case MapKind::ItemAttributes:
        case MapKind::RecordAttributes: {
            const auto& map = m.kind == MapKind::ItemAttributes ? m.item->attributes() : m.record->attributes();
            if (const std::string* found = map.get(key)) {
                out.text = *found;
                return true;
            }
            return false;
        }
    }
    return false;
}

// Turns a copied entry into a Python object, after the lock is gone. It moves the item or record
// out of entry, so an entry can be converted only once.
PyObject* valueOf(const MapObject& m, Entry& entry, const TreePtr& tree) {
    switch (m.kind) {
        case MapKind::Children: return newItem(std::move(entry.item), tree);
        case MapKind::Properties: return newProperty(std::move(entry.record), tree);
        case MapKind::ItemAttributes:
        case MapKind::RecordAttributes: return textResult(std::string_view(entry.text));
    }
    Py_RETURN_NONE;
}

// Looks key up: 1 found (entry filled), 0 not found, -1 error.
int lookup(MapObject* m, PyObject* key, Entry& entry, TreePtr& tree) {
    std::string k;
    // readKey can fail without setting an error. Such a key simply counts as absent: get returns
    // its default and indexing raises KeyError.
    if (!readKey(key, k)) return PyErr_Occurred() ? -1 : 0;
    bool found = false;
    if (!guarded("mapping lookup", [&] {
            TreeLock lock(m->tree);
            found = find(*m, k, entry);
            // Taken from the lock while it is held, and handed on by the callers to valueOf so
            // that the new wrapper gets the tree of this lookup.
            tree = lock.tree();
        }))
        return -1;
    return found ? 1 : 0;
}

// Counts the live map on each call, so two calls may differ if the tree changes in between. As the
// length slot requires, -1 means an error is set.
Py_ssize_t mapLength(PyObject* self) {
    auto* m = asMap(self);
    std::size_t n = 0;
    if (!guarded("len(mapping)", [&] {
            TreeLock lock(m->tree);
            n = sizeOf(*m);
        }))
        return -1;
    return static_cast<Py_ssize_t>(n);
}

PyObject* mapGetItem(PyObject* self, PyObject* key) {
    auto* m = asMap(self);
    Entry entry;
    TreePtr tree;
    const int found = lookup(m, key, entry, tree);
    if (found < 0) return nullptr;
    if (found == 0) {
        // Uses the caller's key object, not the text made from it for the search.
        PyErr_SetObject(PyExc_KeyError, key);
        return nullptr;
    }
    return valueOf(*m, entry, tree);
}

// The results of lookup, 1, 0 and -1, are exactly what the contains slot expects, so they are
// returned as they are. The entry it fills is dropped.
int mapContains(PyObject* self, PyObject* key) {
    Entry entry;
    TreePtr tree;
    return lookup(asMap(self), key, entry, tree);
}

PyObject* mapGet(PyObject* self, PyObject* args) {
    PyObject* key = nullptr;
    PyObject* def = Py_None;
    if (!PyArg_ParseTuple(args, "O|O:get", &key, &def)) return nullptr;
    auto* m = asMap(self);
    Entry entry;
    TreePtr tree;
    const int found = lookup(m, key, entry, tree);
    // A real error is raised even when a default was given; the default stands in only for a
    // missing key.
    if (found < 0) return nullptr;
    if (found == 0) {
        // def is borrowed, from args or as None, and the caller expects a reference of its own.
        Py_INCREF(def);
        return def;
    }
    return valueOf(*m, entry, tree);
}

enum class Part { Keys, Values, Items };

// Works in two steps. Under the lock it copies the wanted keys and entries into C++ vectors; after
// unlocking it builds the Python list from them. Python objects are thus made without this
// function holding the tree lock, and later changes to the map do not alter the list.
PyObject* snapshotList(PyObject* self, Part part) {
    auto* m = asMap(self);
    std::vector<std::string> keys;
    std::vector<Entry> entries;
    TreePtr tree;
    if (!guarded("mapping", [&] {
            TreeLock lock(m->tree);
            tree = lock.tree();
            const std::size_t n = sizeOf(*m);
            // Only what the part needs is copied: Keys fills keys, Values fills entries, Items
            // fills both with matching indexes.
            if (part != Part::Values) keys.reserve(n);
            if (part != Part::Keys) entries.reserve(n);
            eachEntry(*m, [&](const std::string& key, Entry&& entry) {
                if (part != Part::Values) keys.push_back(key);
                if (part != Part::Keys) entries.push_back(std::move(entry));
            });
        }))
        return nullptr;
    // Takes the count from a vector that was filled. For three children, Values has 3 entries and
    // no keys, while Keys and Items have 3 keys.
    const std::size_t n = part == Part::Values ? entries.size() : keys.size();
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* key = part != Part::Values ? textResult(std::string_view(keys[i])) : nullptr;
        PyObject* value = part != Part::Keys ? valueOf(*m, entries[i], tree) : nullptr;
        PyObject* element = nullptr;
        if (part == Part::Keys) {
            element = key;
        } else if (part == Part::Values) {
            element = value;
        } else if (key && value) {
            // PyTuple_Pack adds its own references, so the two held here are dropped whether or
            // not it succeeded.
            element = PyTuple_Pack(2, key, value);
            Py_DECREF(key);
            Py_DECREF(value);
        } else {
            // One of the two failed, so the other, if it was made, is released. element stays null
            // and the check below ends the call.
            Py_XDECREF(key);
            Py_XDECREF(value);
        }
        if (!element) {
            Py_DECREF(list);
            return nullptr;
        }
        // The list takes over the reference to element, so a failure in a later round only has to
        // release the list.
        PyList_SetItem(list, static_cast<Py_ssize_t>(i), element);
    }
    return list;
}

PyObject* mapKeys(PyObject* self, PyObject* /*unused*/) { return snapshotList(self, Part::Keys); }
PyObject* mapValues(PyObject* self, PyObject* /*unused*/) { return snapshotList(self, Part::Values); }
PyObject* mapItems(PyObject* self, PyObject* /*unused*/) { return snapshotList(self, Part::Items); }

// Iterates over a list of keys, as a dict's iterator yields keys. Changing the map during the loop
// neither raises nor skips; the loop goes on with the keys taken at its start.
PyObject* mapIter(PyObject* self) {
    PyObject* keys = snapshotList(self, Part::Keys);
    if (!keys) return nullptr;
    PyObject* iterator = PyObject_GetIter(keys);
    // The iterator holds its own reference to the list, so this one can go.
    Py_DECREF(keys);
    return iterator;
}

// A dict with the mapping's entries (for comparisons and repr).
PyObject* asDict(PyObject* self) {
    PyObject* items = snapshotList(self, Part::Items);
    if (!items) return nullptr;
    PyObject* dict = PyDict_New();
    // If the dict could not be made, n is 0 and the loop is skipped, so items is still released on
    // the way out.
    const Py_ssize_t n = dict ? PyList_Size(items) : 0;
    for (Py_ssize_t i = 0; dict && i < n; ++i) {
        PyObject* pair = PyList_GetItem(items, i);
        // The pair and its members are borrowed, and PyDict_SetItem adds its own references. On
        // failure Py_CLEAR sets dict to null, which stops the loop and makes the function return
        // null with the error set.
        if (PyDict_SetItem(dict, PyTuple_GetItem(pair, 0), PyTuple_GetItem(pair, 1)) != 0) Py_CLEAR(dict);
    }
    Py_DECREF(items);
    return dict;
}

bool isOurMap(PyObject* object) {
    return PyObject_TypeCheck(object, g_childrenType) || PyObject_TypeCheck(object, g_propertiesType) ||
           PyObject_TypeCheck(object, g_attributesType);
}

// Compares by entries, through dicts built from both sides, so order does not matter and a mapping
// with a = "1" equals {"a": "1"}. The two snapshots are taken one after the other, not at one
// instant.
PyObject* mapCompare(PyObject* self, PyObject* other, int op) {
    // NotImplemented lets Python try the other operand. For an ordering such as < between two
    // mappings this ends in a TypeError.
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    if (!PyDict_Check(other) && !isOurMap(other)) Py_RETURN_NOTIMPLEMENTED;
    PyObject* mine = asDict(self);
    if (!mine) return nullptr;
    PyObject* theirs = other;
    // theirs must be an owned reference on both paths, since it is released at the end. For one of
    // our maps this reference is given back and replaced by the new dict, or by null if that
    // failed.
    Py_INCREF(theirs);
    if (isOurMap(other)) {
        Py_DECREF(theirs);
        theirs = asDict(other);
    }
    PyObject* result = theirs ? PyObject_RichCompare(mine, theirs, op) : nullptr;
    Py_DECREF(mine);
    Py_XDECREF(theirs);
    return result;
}

PyObject* mapRepr(PyObject* self) {
    PyObject* dict = asDict(self);
    if (!dict) return nullptr;
    PyObject* repr = PyObject_Repr(dict);
    Py_DECREF(dict);
    return repr;
}

// Makes a new view with the same item, record and tree. No entries are copied, so both views show
// later changes.
PyObject* mapCopy(PyObject* self, PyObject* /*unused*/) {
    auto* m = asMap(self);
    return newMap(m->kind, m->item, m->record, m->tree);
}

// Without this slot the types would inherit object's tp_new, and calling one would give an
// instance with no map behind it. Instances come from newMap instead.
PyObject* mapNew(PyTypeObject* /*type*/, PyObject* /*args*/, PyObject* /*kwargs*/) {
    PyErr_SetString(PyExc_TypeError, "this mapping is read from an item or a property (item.children, "
                                     "item.properties, item.attributes, property.attributes), not made");
    return nullptr;
}

// copy.deepcopy passes a memo argument to __deepcopy__, hence METH_O there, while __copy__ and
// __reduce__ are called with none.
PyMethodDef mapMethods[] = {
    {"get", mapGet, METH_VARARGS, "get(key, default=None): the value under key, or default."},
    {"keys", mapKeys, METH_NOARGS, "keys(): a list of the keys, in order, taken now."},
    {"values", mapValues, METH_NOARGS, "values(): a list of the values, in order, taken now."},
    {"items", mapItems, METH_NOARGS, "items(): a list of (key, value) pairs, in order, taken now."},
    {"__copy__", mapCopy, METH_NOARGS, "Another view of the same map."},
    {"__deepcopy__", refuseReduce, METH_O, "Refused: take dict(mapping) for a copy of the entries."},
    {"__reduce__", refuseReduce, METH_NOARGS, "Refused: take dict(mapping) for a copy of the entries."},
    {nullptr, nullptr, 0, nullptr},
};

// The three mapping types differ only in their names and documentation.
std::array<PyType_Slot, 12> mapSlots(const char* doc) {
    // Eleven slots and the zero entry that ends the list make the 12 of the array type, so adding
    // a slot means raising that number everywhere it appears. There is no slot for item
    // assignment, so m[key] = value raises TypeError. Hashing is refused because equality depends
    // on contents that can change.
    return {{
        {Py_tp_doc, const_cast<char*>(doc)},  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        {Py_tp_new, reinterpret_cast<void*>(mapNew)},
        {Py_tp_dealloc, reinterpret_cast<void*>(destroy<MapObject>)},
        {Py_tp_methods, mapMethods},
        {Py_tp_iter, reinterpret_cast<void*>(mapIter)},
        {Py_mp_length, reinterpret_cast<void*>(mapLength)},
        {Py_mp_subscript, reinterpret_cast<void*>(mapGetItem)},
        {Py_sq_contains, reinterpret_cast<void*>(mapContains)},
        {Py_tp_richcompare, reinterpret_cast<void*>(mapCompare)},
        {Py_tp_repr, reinterpret_cast<void*>(mapRepr)},
        {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
        {0, nullptr},
    }};
}

// Kept as named arrays, since the type specs below store only the pointer from data() and would
// dangle if given a temporary.
std::array<PyType_Slot, 12> childrenSlots = mapSlots("An item's children, name to Item: a live read-only mapping.");
std::array<PyType_Slot, 12> propertiesSlots =
    mapSlots("An item's properties, entry key to Property: a live read-only mapping.");
std::array<PyType_Slot, 12> attributesSlots = mapSlots("Extra attributes, name to value: a live read-only mapping.");

}  // namespace

// As none of the three specs sets Py_TPFLAGS_BASETYPE, the mapping types cannot be subclassed from
// Python.
PyType_Spec g_childrenTypeDef = {"orvane.Children", sizeof(MapObject), 0, Py_TPFLAGS_DEFAULT, childrenSlots.data()};
PyType_Spec g_propertiesTypeDef = {"orvane.Properties", sizeof(MapObject), 0, Py_TPFLAGS_DEFAULT, propertiesSlots.data()};
PyType_Spec g_attributesTypeDef = {"orvane.Attributes", sizeof(MapObject), 0, Py_TPFLAGS_DEFAULT, attributesSlots.data()};

}  // namespace orvane_py
