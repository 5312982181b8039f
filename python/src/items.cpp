// orvane.Item and orvane.Property: handles on one node or record of a tree, calls made under the tree's lock.
#include "ext.h"

#include <algorithm>

namespace orvane_py {

namespace {

// Exposes nodes and records of the C++ tree to Python as small handles, each holding a shared
// pointer and a slot that leads to the tree's lock. A typical call turns its Python arguments into
// Text, runs a guarded block that takes the TreeLock, calls the library and copies the results
// out, and makes the Python result once the lock is gone. Calls that look up another node also
// copy lock.tree() inside the block, so the new handle starts on the current tree. Several handles
// can stand for one node, so equality and hash go by its address. The static tables at the end
// bind these functions to the two type specs.
ItemObject* asItem(PyObject* self) { return reinterpret_cast<ItemObject*>(self); }
// The cast is unchecked: self comes from Python's own dispatch on the type, and any other object
// must pass PyObject_TypeCheck before it gets here.
PropertyObject* asProperty(PyObject* self) { return reinterpret_cast<PropertyObject*>(self); }

PyObject* boolResult(bool value) { return PyBool_FromLong(value ? 1 : 0); }

// Parses up to three positional-or-keyword arguments named in names; missing optional ones stay null.
bool parseArgs(PyObject* args, PyObject* kwargs, const char* format, const char* const* names, PyObject** a,
               PyObject** b = nullptr, PyObject** c = nullptr) {
    // PyArg_ParseTupleAndKeywords takes char**; it does not change the names.
    auto** keywords = const_cast<char**>(names);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    // All three pointers are passed whatever the format asks for; the parser fills as many as the
    // format names and ignores the rest, so "O|O" leaves c untouched. An optional argument the
    // caller omits keeps the value its variable had before, which is why callers preset Py_None.
    // The objects are borrowed references.
    return PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, a, b, c) != 0;
}

// The parent that really holds item under its name, or null (a removed child keeps its parent link).
ItemPtr holdingParent(const ItemPtr& item) {
    // Reads the tree, so the caller must hold the lock of item's tree.
    ItemPtr parent = documentOf(item->parent());
    if (!parent) return nullptr;
    const Text name = item->name();
    if (!name) return nullptr;
    const auto* held = parent->childeren().get(*name);
    // Compares addresses, not just names: once another child has replaced item under the same
    // name, the lookup succeeds but finds that other child, and item counts as not held.
    return held && held->get() == item.get() ? parent : nullptr;
}

// True when item is node itself or one of the items that hold it.
bool isSelfOrAncestor(const ItemPtr& item, ItemPtr node) {
    // Climbs from node through the parents that really hold it. With R holding A and A holding B,
    // asking whether A is B or above it visits B, then A, and answers true; asking the same of B
    // from R visits R alone and answers false.
    while (node) {
        if (node == item) return true;
        node = holdingParent(node);
    }
    return false;
}

// ---- Item: making ----

ItemPtr makeItem(PyObject* args, PyObject* kwargs, bool& ok) {
    // The caller must test ok rather than the returned pointer, because newItem turns a null item
    // into None instead of an error. ok stays false when parsing or text conversion fails, and
    // takes guarded's result otherwise.
    static const char* const names[] = {"name", "composite", "repeated", nullptr};
    PyObject* name = Py_None;
    // These are int and not bool because the parser's p format writes a whole int through the
    // pointer.
    int composite = 0;
    int repeated = 0;
    ok = false;
    auto** keywords = const_cast<char**>(names);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    // Parsed here and not through parseArgs, which passes on PyObject pointers alone. The $ makes
    // composite and repeated keyword-only, so Item("a", True) is a TypeError.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O$pp", keywords, &name, &composite, &repeated)) return nullptr;
    Text n;
    if (!readText(name, "name", n)) return nullptr;
    ItemPtr item;
    // No lock is taken: nothing else can reach the item until this call returns it.
    ok = guarded("Item()", [&] {
        item = OrvaneDocument::initForCompPropertyWithNameWillHandleRepeatedProperties(composite != 0, n, repeated != 0);
    });
    return item;
}

// A new item gets a tree of its own that is not a document's, so add_item can later join it to
// whichever tree takes the item in. The type argument goes unused because the item type cannot be
// subclassed.
PyObject* itemNew(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) {
    bool ok = false;
    ItemPtr item = makeItem(args, kwargs, ok);
    if (!ok) return nullptr;
    return newItem(std::move(item), std::make_shared<Tree>(false));
}

// Item.new is a class method, so the class arrives first; itemNew does not read its type argument,
// hence the null.
PyObject* itemClassNew(PyObject* /*cls*/, PyObject* args, PyObject* kwargs) { return itemNew(nullptr, args, kwargs); }

// ---- Item: name, type, kind, parent ----

template <Text (OrvaneDocument::*Read)() const>
PyObject* itemText(PyObject* self, void* /*closure*/) {
    // One body serves each text getter, with the library method given as a template argument. The
    // text is copied out under the lock, and the Python string is made from that copy after the
    // lock is released.
    auto* it = asItem(self);
    Text text;
    if (!guarded("Item", [&] {
            TreeLock lock(it->tree);
            text = ((*it->item).*Read)();
        }))
        return nullptr;
    return textResult(text);
}

// The setter for name and type. closure carries the attribute's name from the getset table, so the
// error messages can say which one was meant.
template <void (OrvaneDocument::*Write)(const Text&)>
int setItemText(PyObject* self, PyObject* value, void* closure) {
    auto* it = asItem(self);
    const char* what = static_cast<const char*>(closure);
    // Python calls a setter with a null value for del item.name. That is refused here, since
    // readText expects an object; None is the way to store an absent text.
    if (!value) {
        PyErr_Format(PyExc_AttributeError, "an item's %s cannot be deleted; set it to None for an absent one", what);
        return -1;
    }
    Text text;
    if (!readText(value, what, text)) return -1;
    // The setter protocol wants 0 for success and -1 with an error set, and guarded has set the
    // error whenever it returns false.
    return guarded("Item", [&] {
               TreeLock lock(it->tree);
               ((*it->item).*Write)(text);
           })
               ? 0
               : -1;
}

PyObject* itemIsComposite(PyObject* self, void* /*closure*/) {
    return boolResult(asItem(self)->item->isCompositePropertyNode());  // fixed when the item is made
}

PyObject* itemIsRepeated(PyObject* self, void* /*closure*/) {
    return boolResult(asItem(self)->item->handleRepeatedProperties());
}

// parent and tree are read under one lock, so the new handle gets the tree that the parent belongs
// to at that moment. A null parent becomes None in newItem.
PyObject* itemParent(PyObject* self, void* /*closure*/) {
    auto* it = asItem(self);
    ItemPtr parent;
    TreePtr tree;
    if (!guarded("Item.parent", [&] {
            TreeLock lock(it->tree);
            parent = documentOf(it->item->parent());
            tree = lock.tree();
        }))
        return nullptr;
    return newItem(std::move(parent), tree);
}

// Takes no lock, because it copies pointers and reads nothing from the tree. The mapping gets its
// own tree slot, which is brought up to date when a lock is next taken through it.
template <MapKind Kind>
PyObject* itemMap(PyObject* self, void* /*closure*/) {
    auto* it = asItem(self);
    return newMap(Kind, it->item, nullptr, it->tree);
}

// ---- Item: properties ----

PyObject* itemValue(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The default goes through readText as well, so it must be text or None: value("k", 5) is a
    // TypeError even when k exists, and a bytes default comes back as str.
    static const char* const names[] = {"key", "default", nullptr};
    PyObject* key = nullptr;
    PyObject* def = Py_None;
    if (!parseArgs(args, kwargs, "O|O:value", names, &key, &def)) return nullptr;
    Text k, d;
    if (!readText(key, "key", k) || !readText(def, "default", d)) return nullptr;
    auto* it = asItem(self);
    Text value;
    if (!guarded("Item.value", [&] {
            TreeLock lock(it->tree);
            value = it->item->valueForPropertyDefaultValue(k, d);
        }))
        return nullptr;
    return textResult(value);
}

PyObject* itemAddProperty(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"name", "value", nullptr};
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    if (!parseArgs(args, kwargs, "OO:add_property", names, &name, &value)) return nullptr;
    auto* it = asItem(self);
    Text n, v;
    // Whether None is accepted as a name depends on how the item keeps its properties: the
    // repeated-entry holder allows an absent name, while with unique names it is refused with
    // ArgumentError before the lock is taken.
    const Absent absent = it->item->handleRepeatedProperties() ? Absent::Allowed : Absent::Refused;
    if (!readText(name, "add_property: name", n, absent) || !readText(value, "add_property: value", v)) return nullptr;
    RecordPtr record;
    TreePtr tree;
    if (!guarded("Item.add_property", [&] {
            TreeLock lock(it->tree);
            // The library hands back the record that holds the value, and the Property shares it,
            // so a later write through the handle reaches the item's own record.
            record = it->item->addPropertyRecord(n, v);
            tree = lock.tree();
        }))
        return nullptr;
    return newProperty(std::move(record), tree);
}

PyObject* itemFindProperty(PyObject* self, PyObject* name) {
    // None is accepted but matches nothing, because textEquals treats an absent text as equal to
    // nothing: find_property(None) gives None even when the item has records without a name.
    Text n;
    if (!readText(name, "find_property: name", n)) return nullptr;
    auto* it = asItem(self);
    RecordPtr found;
    TreePtr tree;
    if (!guarded("Item.find_property", [&] {
            TreeLock lock(it->tree);
            // Taken before the search, because the return on a match leaves the block at once.
            tree = lock.tree();
            for (const auto& entry : it->item->propertyEntries()) {
                if (entry.second && orvane::textEquals(entry.second->name(), n)) {
                    found = entry.second;
                    return;
                }
            }
        }))
        return nullptr;
    return newProperty(std::move(found), tree);
}

// A Property handle to the removed record stays usable, since it shares ownership of the record;
// it also goes on using this tree's lock.
PyObject* itemRemoveProperty(PyObject* self, PyObject* key) {
    Text k;
    if (!readText(key, "remove_property: key", k, Absent::Refused)) return nullptr;
    auto* it = asItem(self);
    if (!guarded("Item.remove_property", [&] {
            TreeLock lock(it->tree);
            it->item->removeProperty(k);
        }))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* itemPropertyAttribute(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"key", "name", "default", nullptr};
    PyObject* key = nullptr;
    PyObject* name = nullptr;
    PyObject* def = Py_None;
    if (!parseArgs(args, kwargs, "OO|O:property_attribute", names, &key, &name, &def)) return nullptr;
    Text k, n, d;
    // All three texts may be None here and are passed on as absent, unlike in
    // set_property_attribute, which refuses an absent name or value.
    if (!readText(key, "key", k) || !readText(name, "name", n) || !readText(def, "default", d)) return nullptr;
    auto* it = asItem(self);
    Text value;
    if (!guarded("Item.property_attribute", [&] {
            TreeLock lock(it->tree);
            value = it->item->valueForAttributeOfPropertyAttributeNameDefaultValue(k, n, d);
        }))
        return nullptr;
    return textResult(value);
}

PyObject* itemSetPropertyAttribute(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"key", "name", "value", nullptr};
    PyObject* key = nullptr;
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    if (!parseArgs(args, kwargs, "OOO:set_property_attribute", names, &key, &name, &value)) return nullptr;
    Text k, n, v;
    // An absent key is passed on to the library, but an absent name or value is refused here with
    // ArgumentError, before the lock is taken and with the tree unchanged.
    if (!readText(key, "set_property_attribute: key", k) ||
        !readText(name, "set_property_attribute: name", n, Absent::Refused) ||
        !readText(value, "set_property_attribute: value", v, Absent::Refused))
        return nullptr;
    auto* it = asItem(self);
    if (!guarded("Item.set_property_attribute", [&] {
            TreeLock lock(it->tree);
            it->item->setAttributeForPropertyAttributeNameAttributeValue(k, n, v);
        }))
        return nullptr;
    Py_RETURN_NONE;
}

// ---- Item: its own attributes ----

PyObject* itemAttribute(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"name", "default", nullptr};
    PyObject* name = nullptr;
    PyObject* def = Py_None;
    if (!parseArgs(args, kwargs, "O|O:attribute", names, &name, &def)) return nullptr;
    Text n, d;
    if (!readText(name, "name", n) || !readText(def, "default", d)) return nullptr;
    auto* it = asItem(self);
    Text value;
    if (!guarded("Item.attribute", [&] {
            TreeLock lock(it->tree);
            value = it->item->valueForAttributeDefaultValue(n, d);
        }))
        return nullptr;
    return textResult(value);
}

PyObject* itemSetAttribute(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"name", "value", nullptr};
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    if (!parseArgs(args, kwargs, "OO:set_attribute", names, &name, &value)) return nullptr;
    Text n, v;
    // The value may be None because on an item that means removal; Property.set_attribute refuses
    // it.
    if (!readText(name, "set_attribute: name", n, Absent::Refused) || !readText(value, "set_attribute: value", v))
        return nullptr;
    auto* it = asItem(self);
    if (!guarded("Item.set_attribute", [&] {
            TreeLock lock(it->tree);
            it->item->addAttribueWithValue(n, v);
        }))
        return nullptr;
    Py_RETURN_NONE;
}

// ---- Item: children ----

PyObject* itemAddChild(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"type", "name", nullptr};
    PyObject* type = nullptr;
    PyObject* name = Py_None;
    if (!parseArgs(args, kwargs, "O|O:add_child", names, &type, &name)) return nullptr;
    Text t, n;
    // Both texts may be absent, so add_child(None) is a valid call that makes a child without a
    // type.
    if (!readText(type, "add_child: type", t) || !readText(name, "add_child: name", n)) return nullptr;
    auto* it = asItem(self);
    ItemPtr child;
    TreePtr tree;
    if (!guarded("Item.add_child", [&] {
            TreeLock lock(it->tree);
            // The library returns the child as its base item type; documentOf gives the document
            // node that a handle needs.
            child = documentOf(it->item->addNewChildItemName(t, n));
            tree = lock.tree();
        }))
        return nullptr;
    return newItem(std::move(child), tree);
}

PyObject* itemAddComposite(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"name", nullptr};
    PyObject* name = Py_None;
    if (!parseArgs(args, kwargs, "|O:add_composite", names, &name)) return nullptr;
    Text n;
    if (!readText(name, "add_composite: name", n)) return nullptr;
    auto* it = asItem(self);
    ItemPtr child;
    TreePtr tree;
    if (!guarded("Item.add_composite", [&] {
            TreeLock lock(it->tree);
            child = documentOf(it->item->addNewCompositeProperty(n));
            tree = lock.tree();
        }))
        return nullptr;
    return newItem(std::move(child), tree);
}

PyObject* itemAddItem(PyObject* self, PyObject* other) {
    // asItem does not check its argument, so any other object has to be stopped here, before its
    // memory is read as an ItemObject.
    if (!PyObject_TypeCheck(other, g_itemType)) {
        PyErr_SetString(PyExc_TypeError, "add_item takes an orvane.Item");
        return nullptr;
    }
    auto* it = asItem(self);
    auto* child = asItem(other);
    // The reason is only noted while the locks are held and raised after the block, because
    // setting a Python error makes an object and no Python object may be made under a tree's lock.
    enum class Refusal { None, OtherDocument, NoName, Cycle } refusal = Refusal::None;
    if (!guarded("Item.add_item", [&] {
            // Both trees are locked together, since the move may change each of them. When both
            // items are already in one tree there is a single lock to hold.
            TwoTreeLock lock(it->tree, child->tree);
            // The name is the key the child will stand under in the new parent, so an item without
            // one cannot be stored.
            const Text name = child->item->name();
            if (!name) {
                refusal = Refusal::NoName;
            } else if (isSelfOrAncestor(child->item, it->item)) {
                // Refuses a move that would put an item inside itself. With R holding A and A
                // holding B, B.add_item(A) finds A on the way up from B and is refused, while
                // R.add_item(B) is allowed and takes B out of A.
                refusal = Refusal::Cycle;
            } else if (!joinTrees(lock, it->tree, child->tree)) {
                // Joining comes last of the checks because it changes both slots and there is no
                // way to split a tree again; a call refused for its name or a cycle leaves the two
                // trees apart. It fails, without a change, when both trees belong to documents.
                refusal = Refusal::OtherDocument;
            } else {
                // A move: the item leaves the parent that holds it, so that it stands in one place.
                if (ItemPtr old = holdingParent(child->item)) old->removeItem(name);
                // The child's handle keeps the item alive between its removal from the old parent
                // and this call.
                it->item->addChildItem(child->item);
                // The parent link has to agree with the map entry: holdingParent follows the link
                // first and then looks the item up in that parent, so a stale link would hide
                // where the item now stands.
                child->item->setParent(it->item);
            }
        }))
        return nullptr;
    switch (refusal) {
        // Success returns from inside the switch; each refusal sets its error and breaks to the
        // null return below.
        case Refusal::None: Py_RETURN_NONE;
        case Refusal::NoName: PyErr_SetString(g_argumentError, "add_item: the item has no name to be stored under"); break;
        case Refusal::Cycle: PyErr_SetString(g_argumentError, "add_item: an item cannot contain itself"); break;
        case Refusal::OtherDocument:
            PyErr_SetString(g_argumentError,
                            "add_item: the item belongs to another document; documents do not share items "
                            "(load its text, or build a new item)");
            break;
    }
    return nullptr;
}

// Handles to the removed child stay valid and keep this tree's lock. The child of a document
// therefore still counts as that document's after removal, and add_item into another document
// refuses it.
PyObject* itemRemoveChild(PyObject* self, PyObject* name) {
    Text n;
    if (!readText(name, "remove_child: name", n, Absent::Refused)) return nullptr;
    auto* it = asItem(self);
    if (!guarded("Item.remove_child", [&] {
            TreeLock lock(it->tree);
            it->item->removeItem(n);
        }))
        return nullptr;
    Py_RETURN_NONE;
}

// As with remove_child, items that Python still holds outlive their removal and go on sharing this
// tree's lock.
PyObject* itemClearChildren(PyObject* self, PyObject* /*unused*/) {
    auto* it = asItem(self);
    if (!guarded("Item.clear_children", [&] {
            TreeLock lock(it->tree);
            it->item->deleteAllChildItems();
        }))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* itemRename(PyObject* self, PyObject* name) {
    Text n;
    if (!readText(name, "rename: name", n)) return nullptr;
    auto* it = asItem(self);
    // A rename that cannot be done is an ordinary False result; an exception is raised for a bad
    // argument or a failure inside the library.
    bool done = false;
    if (!guarded("Item.rename", [&] {
            TreeLock lock(it->tree);
            done = it->item->name() && it->item->renameItem(n);  // an unnamed item stands under no name
        }))
        return nullptr;
    return boolResult(done);
}

// A snapshot of the children, or of the whole subtree in document order (depth first, item first).
std::vector<ItemPtr> snapshot(const ItemPtr& item, bool subtree) {
    // The caller must hold the tree's lock for the whole walk, because any change to a child map
    // invalidates the iterators kept in the stack. The shared pointers in the result keep the
    // items alive after the lock is gone.
    std::vector<ItemPtr> out;
    if (!subtree) {
        const auto& children = item->childeren();
        out.reserve(children.size());
        for (const auto& entry : children)
            if (ItemPtr child = documentOf(entry.second)) out.push_back(std::move(child));
        return out;
    }
    // Holds just the chain from the start to the current item, not every item seen, so it cuts
    // loops without dropping an item that is reached twice by separate branches.
    std::vector<const OrvaneDocument*> path;  // guards against an item that contains itself
    struct Frame {
        orvane::ItemMap::const_iterator next, end;
    };
    // An explicit stack instead of recursion, so a very deep tree uses heap memory and cannot
    // overflow the thread's call stack. stack and path grow and shrink together: path[i] is the
    // item whose children stack[i] walks.
    std::vector<Frame> stack;
    // The item goes out before its children. For R with children A and B, where A holds A1, the
    // result is R, A, A1, B: A's frame is pushed as soon as A is listed, so A1 comes before the
    // walk returns to R's frame for B.
    out.push_back(item);
    stack.push_back({item->childeren().begin(), item->childeren().end()});
    path.push_back(item.get());
    while (!stack.empty()) {
        Frame& top = stack.back();
        // Every child of this item is done, so its frame and its place in the chain go together
        // and the walk resumes in the parent.
        if (top.next == top.end) {
            stack.pop_back();
            path.pop_back();
            continue;
        }
        // The iterator moves on before the child's frame is pushed, for two reasons: the walk must
        // resume at the next sibling, and the push below may reallocate the stack and leave top
        // dangling.
        ItemPtr child = documentOf((top.next++)->second);
        // Skips an entry without a document node, and a child that is already its own ancestor.
        // The search costs time in proportion to the depth, for each item.
        if (!child || std::find(path.begin(), path.end(), child.get()) != path.end()) continue;
        out.push_back(child);
        path.push_back(child.get());
        stack.push_back({child->childeren().begin(), child->childeren().end()});
    }
    return out;
}

// Serves iter(item) and item.iter(). op is the name that guarded puts in the error message.
PyObject* itemSnapshot(PyObject* self, bool subtree, const char* op) {
    auto* it = asItem(self);
    std::vector<ItemPtr> items;
    TreePtr tree;
    if (!guarded(op, [&] {
            TreeLock lock(it->tree);
            items = snapshot(it->item, subtree);
            tree = lock.tree();
        }))
        return nullptr;
    // The nodes were collected under the lock and the handles are made here without it. Every
    // handle is built up front, so later changes to the tree do not disturb a running loop, and
    // the memory used grows with the number of items.
    PyObject* list = itemList(items, tree);
    if (!list) return nullptr;
    PyObject* iterator = PyObject_GetIter(list);
    // The iterator holds its own reference to the list, so dropping this one leaves the list to
    // live as long as the iterator. If making the iterator failed, this frees the list and null is
    // returned with the error set.
    Py_DECREF(list);
    return iterator;
}

PyObject* itemIter(PyObject* self) { return itemSnapshot(self, false, "iter(Item)"); }

PyObject* itemIterAll(PyObject* self, PyObject* /*unused*/) { return itemSnapshot(self, true, "Item.iter"); }

// ---- Item: identity, copies ----

PyObject* itemCompare(PyObject* self, PyObject* other, int op) {
    // Handles have no order, so NotImplemented lets Python raise TypeError for a comparison such
    // as a < b. For == with an object of another type, Python falls back to identity and gives
    // False.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, g_itemType)) Py_RETURN_NOTIMPLEMENTED;
    // Equal means the same node, not the same content: two items with equal names and properties
    // differ, while item and copy.copy(item) are equal. No tree data is read, so no lock is
    // needed.
    const bool same = asItem(self)->item == asItem(other)->item;
    return boolResult(op == Py_EQ ? same : !same);
}

// Must follow the same identity as itemCompare, or equal handles would land in different places in
// a dict or set. The handle keeps the node alive, so its address cannot be reused meanwhile.
Py_hash_t itemHash(PyObject* self) { return addressHash(asItem(self)->item.get()); }

// Copies the handle and not the node, so a change made through either one shows in both.
PyObject* itemCopy(PyObject* self, PyObject* /*unused*/) {
    auto* it = asItem(self);
    return newItem(it->item, it->tree);
}

// Type and name are read under one lock and belong to the same moment. An item of type Part
// without a name shows as <orvane.Item 'Part' None>.
PyObject* itemRepr(PyObject* self) {
    auto* it = asItem(self);
    Text type, name;
    if (!guarded("repr(Item)", [&] {
            TreeLock lock(it->tree);
            type = it->item->type();
            name = it->item->name();
        }))
        return nullptr;
    // Each step runs only if the one before succeeded, so the first error is kept, and Py_XDECREF
    // accepts the pointers that stayed null.
    PyObject* t = textResult(type);
    PyObject* n = t ? textResult(name) : nullptr;
    PyObject* repr = n ? PyUnicode_FromFormat("<orvane.Item %R %R>", t, n) : nullptr;
    Py_XDECREF(t);
    Py_XDECREF(n);
    return repr;
}

// The closure of the name entries in both getset tables, where setters read it as the word for
// their messages. It must be static, because the table stores just the pointer.
const char kName[] = "name";
const char kType[] = "type";

// A null setter makes the attribute read-only, and the empty last entry ends the table. Python
// keeps pointers into this table and the method table, so both must live as long as the types do.
PyGetSetDef itemGetSet[] = {
    {"name", itemText<&OrvaneDocument::name>, setItemText<&OrvaneDocument::setName>,
     "The item's name (None when absent). Setting it does not re-key the parent's children: see rename.",
     const_cast<char*>(kName)},  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    {"type", itemText<&OrvaneDocument::type>, setItemText<&OrvaneDocument::setType>,
     "The item's type (None when absent).", const_cast<char*>(kType)},  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    {"is_composite", itemIsComposite, nullptr, "True for an item that holds a composite property.", nullptr},
    {"is_repeated", itemIsRepeated, nullptr,
     "True when the item keeps its properties in the repeated-entry holder (keys \"Text0\", \"Text1\", ...).", nullptr},
    {"parent", itemParent, nullptr, "The parent item, or None when there is none or it has gone.", nullptr},
    {"properties", itemMap<MapKind::Properties>, nullptr,
     "The properties, entry key to Property, in order: a live read-only mapping.", nullptr},
    {"attributes", itemMap<MapKind::ItemAttributes>, nullptr,
     "The item's own extra attributes, name to value, in order: a live read-only mapping.", nullptr},
    {"children", itemMap<MapKind::Children>, nullptr,
     "The child items, name to Item, in order: a live read-only mapping.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Keyword functions take three parameters, but PyMethodDef stores a two-parameter pointer; going
// through void (*)() avoids the compiler's warning about mismatched function types. The entry must
// also carry METH_KEYWORDS, which is what tells Python to pass the third argument.
#define ORVANE_KW(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

// The flags must match each function's signature: METH_O passes the single argument itself, not a
// tuple, which is why functions such as itemRename do no parsing, and METH_NOARGS passes null as
// the second parameter.
PyMethodDef itemMethods[] = {
    {"new", ORVANE_KW(itemClassNew), METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "new(name=None, *, composite=False, repeated=False): the same as Item(...)."},
    {"value", ORVANE_KW(itemValue), METH_VARARGS | METH_KEYWORDS,
     "value(key, default=None): the value of the property under the entry key, or default."},
    {"add_property", ORVANE_KW(itemAddProperty), METH_VARARGS | METH_KEYWORDS,
     "add_property(name, value) -> Property: adds a property (with unique names this replaces the value under "
     "name) and returns the record that holds the value."},
    {"find_property", itemFindProperty, METH_O,
     "find_property(name): the first Property whose own name is name, whatever its entry key, or None. It "
     "compares every record's name: O(number of properties); properties[key] is O(1)."},
    {"remove_property", itemRemoveProperty, METH_O,
     "remove_property(key): removes the property under the entry key (nothing when there is none)."},
    {"property_attribute", ORVANE_KW(itemPropertyAttribute), METH_VARARGS | METH_KEYWORDS,
     "property_attribute(key, name, default=None): the attribute of the property under the entry key, or default."},
    {"set_property_attribute", ORVANE_KW(itemSetPropertyAttribute), METH_VARARGS | METH_KEYWORDS,
     "set_property_attribute(key, name, value): stores an attribute on the property under the entry key."},
    {"attribute", ORVANE_KW(itemAttribute), METH_VARARGS | METH_KEYWORDS,
     "attribute(name, default=None): the item's own attribute under name, or default."},
    {"set_attribute", ORVANE_KW(itemSetAttribute), METH_VARARGS | METH_KEYWORDS,
     "set_attribute(name, value): stores the item's own attribute; None as the value removes it."},
    {"add_child", ORVANE_KW(itemAddChild), METH_VARARGS | METH_KEYWORDS,
     "add_child(type, name=None) -> Item: makes, stores and returns a plain child; no name gets a free \"Name<n>\"."},
    {"add_composite", ORVANE_KW(itemAddComposite), METH_VARARGS | METH_KEYWORDS,
     "add_composite(name=None) -> Item: makes, stores and returns a composite child."},
    {"add_item", itemAddItem, METH_O,
     "add_item(item): moves item here, under its name (replacing a child there); ArgumentError when it has no "
     "name, would contain itself, or belongs to another document."},
    {"remove_child", itemRemoveChild, METH_O, "remove_child(name): removes the child under name (nothing when none)."},
    {"clear_children", itemClearChildren, METH_NOARGS, "clear_children(): removes every child."},
    {"rename", itemRename, METH_O,
     "rename(name) -> bool: moves this item to a new name among its parent's children; False (no change) when it "
     "cannot."},
    {"iter", itemIterAll, METH_NOARGS,
     "iter(): an iterator over this item and every item below it, depth first (a snapshot taken now)."},
    {"__copy__", itemCopy, METH_NOARGS, "Another handle on the same item."},
    {"__deepcopy__", refuseReduce, METH_O, "Refused: an item is part of a tree."},
    {"__reduce__", refuseReduce, METH_NOARGS, "Refused: an item is part of a tree."},
    {nullptr, nullptr, 0, nullptr},
};

// destroy runs the C++ destructor before freeing the memory; without it the shared pointers to the
// node and the tree would never be released. Compare and hash are defined together, because a type
// with its own comparison and no hash becomes unhashable in Python.
PyType_Slot itemSlots[] = {
    {Py_tp_doc, const_cast<char*>(  // NOLINT(cppcoreguidelines-pro-type-const-cast)
                    "Item(name=None, *, composite=False, repeated=False): an item of a document tree (a name, a "
                    "type, properties, extra attributes and child items); a new one stands outside any tree. "
                    "Iterating an item gives its children.")},
    {Py_tp_new, reinterpret_cast<void*>(itemNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy<ItemObject>)},
    {Py_tp_getset, itemGetSet},
    {Py_tp_methods, itemMethods},
    {Py_tp_iter, reinterpret_cast<void*>(itemIter)},
    {Py_tp_richcompare, reinterpret_cast<void*>(itemCompare)},
    {Py_tp_hash, reinterpret_cast<void*>(itemHash)},
    {Py_tp_repr, reinterpret_cast<void*>(itemRepr)},
    {0, nullptr},
};

// ---- Property ----

PyObject* propertyNew(PyTypeObject* /*type*/, PyObject* args, PyObject* kwargs) {
    // Both arguments are optional and default to None, so Property() makes a record with neither a
    // name nor a value. Like a new item, it starts in a tree of its own with a fresh lock.
    static const char* const names[] = {"name", "value", nullptr};
    PyObject* name = Py_None;
    PyObject* value = Py_None;
    if (!parseArgs(args, kwargs, "|OO:Property", names, &name, &value)) return nullptr;
    Text n, v;
    if (!readText(name, "name", n) || !readText(value, "value", v)) return nullptr;
    RecordPtr record;
    if (!guarded("Property()", [&] { record = PropertyData::initWithNameWithValue(n, v); })) return nullptr;
    return newProperty(std::move(record), std::make_shared<Tree>(false));
}

PyObject* propertyClassNew(PyObject* /*cls*/, PyObject* args, PyObject* kwargs) {
    return propertyNew(nullptr, args, kwargs);
}

// The counterpart of itemText for records: the text is copied under the lock and turned into a
// Python string afterwards.
template <Text (PropertyData::*Read)() const>
PyObject* propertyText(PyObject* self, void* /*closure*/) {
    auto* p = asProperty(self);
    Text text;
    if (!guarded("Property", [&] {
            TreeLock lock(p->tree);
            text = ((*p->record).*Read)();
        }))
        return nullptr;
    return textResult(text);
}

// Works as setItemText does, for a record's name and value. The write goes to the shared record,
// so an item that holds it sees the change at once.
template <void (PropertyData::*Write)(const Text&)>
int setPropertyText(PyObject* self, PyObject* value, void* closure) {
    auto* p = asProperty(self);
    const char* what = static_cast<const char*>(closure);
    if (!value) {
        PyErr_Format(PyExc_AttributeError, "a property's %s cannot be deleted; set it to None for an absent one", what);
        return -1;
    }
    Text text;
    if (!readText(value, what, text)) return -1;
    return guarded("Property", [&] {
               TreeLock lock(p->tree);
               ((*p->record).*Write)(text);
           })
               ? 0
               : -1;
}

// The item argument is null because this mapping stands on a record; MapKind::RecordAttributes
// tells it which pointer to use.
PyObject* propertyAttributes(PyObject* self, void* /*closure*/) {
    auto* p = asProperty(self);
    return newMap(MapKind::RecordAttributes, nullptr, p->record, p->tree);
}

PyObject* propertyAttribute(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"name", "default", nullptr};
    PyObject* name = nullptr;
    PyObject* def = Py_None;
    if (!parseArgs(args, kwargs, "O|O:attribute", names, &name, &def)) return nullptr;
    Text d;
    std::string key;
    // readKey returns false in two cases: the key can match no entry, which is no error, or it is
    // bytes that are not UTF-8, which sets one. The PyErr_Occurred test below tells them apart.
    const bool findable = readKey(name, key);
    if (PyErr_Occurred() || !readText(def, "default", d)) return nullptr;
    auto* p = asProperty(self);
    // Starting from the default covers both misses: a key that cannot match skips the lock and the
    // lookup, and a key that is not found leaves value as it is.
    Text value = d;
    if (findable && !guarded("Property.attribute", [&] {
            TreeLock lock(p->tree);
            // The pointer leads into the map and is good only until the map changes, so the text
            // is copied before the lock is released.
            if (const std::string* found = p->record->attributes().get(key)) value = *found;
        }))
        return nullptr;
    return textResult(value);
}

PyObject* propertySetAttribute(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"name", "value", nullptr};
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    if (!parseArgs(args, kwargs, "OO:set_attribute", names, &name, &value)) return nullptr;
    Text n, v;
    // Both texts must be present: a record's attribute cannot be removed by storing None, as an
    // item's can.
    if (!readText(name, "set_attribute: name", n, Absent::Refused) ||
        !readText(value, "set_attribute: value", v, Absent::Refused))
        return nullptr;
    auto* p = asProperty(self);
    if (!guarded("Property.set_attribute", [&] {
            TreeLock lock(p->tree);
            p->record->addAttributeWithNameWithValue(n, v);
        }))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* propertyCompare(PyObject* self, PyObject* other, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, g_propertyType)) Py_RETURN_NOTIMPLEMENTED;
    // The same record, not equal content: two records that both hold color and red are different
    // unless they are one object.
    const bool same = asProperty(self)->record == asProperty(other)->record;
    return boolResult(op == Py_EQ ? same : !same);
}

Py_hash_t propertyHash(PyObject* self) { return addressHash(asProperty(self)->record.get()); }

// Makes a second handle that shares the record; the record itself is not duplicated.
PyObject* propertyCopy(PyObject* self, PyObject* /*unused*/) {
    auto* p = asProperty(self);
    return newProperty(p->record, p->tree);
}

PyObject* propertyRepr(PyObject* self) {
    auto* p = asProperty(self);
    Text name, value;
    // One lock covers both reads, so the name and value shown were in the record together. A
    // record named color with the value red shows as <orvane.Property 'color'='red'>.
    if (!guarded("repr(Property)", [&] {
            TreeLock lock(p->tree);
            name = p->record->name();
            value = p->record->value();
        }))
        return nullptr;
    PyObject* n = textResult(name);
    PyObject* v = n ? textResult(value) : nullptr;
    PyObject* repr = v ? PyUnicode_FromFormat("<orvane.Property %R=%R>", n, v) : nullptr;
    Py_XDECREF(n);
    Py_XDECREF(v);
    return repr;
}

const char kValue[] = "value";

PyGetSetDef propertyGetSet[] = {
    {"name", propertyText<&PropertyData::name>, setPropertyText<&PropertyData::setName>,
     "The record's name (None when absent); the entry key it is held under stays.",
     const_cast<char*>(kName)},  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    {"value", propertyText<&PropertyData::value>, setPropertyText<&PropertyData::setValue>,
     "The record's value (None when absent); setting it changes the document.",
     const_cast<char*>(kValue)},  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    {"attributes", propertyAttributes, nullptr,
     "The record's extra attributes, name to value, in order: a live read-only mapping.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef propertyMethods[] = {
    {"new", ORVANE_KW(propertyClassNew), METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "new(name=None, value=None): the same as Property(...)."},
    {"attribute", ORVANE_KW(propertyAttribute), METH_VARARGS | METH_KEYWORDS,
     "attribute(name, default=None): the attribute under name, or default."},
    {"set_attribute", ORVANE_KW(propertySetAttribute), METH_VARARGS | METH_KEYWORDS,
     "set_attribute(name, value): stores an attribute, replacing an earlier value; ArgumentError for None."},
    {"__copy__", propertyCopy, METH_NOARGS, "Another handle on the same record."},
    {"__deepcopy__", refuseReduce, METH_O, "Refused: a record is part of a tree."},
    {"__reduce__", refuseReduce, METH_NOARGS, "Refused: a record is part of a tree."},
    {nullptr, nullptr, 0, nullptr},
};

// There is no iteration slot, so unlike an item a property cannot be looped over; its attributes
// mapping serves for that.
PyType_Slot propertySlots[] = {
    {Py_tp_doc, const_cast<char*>(  // NOLINT(cppcoreguidelines-pro-type-const-cast)
                    "Property(name=None, value=None): a property record (a name, a value and extra attributes), "
                    "shared with the item that holds it.")},
    {Py_tp_new, reinterpret_cast<void*>(propertyNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy<PropertyObject>)},
    {Py_tp_getset, propertyGetSet},
    {Py_tp_methods, propertyMethods},
    {Py_tp_richcompare, reinterpret_cast<void*>(propertyCompare)},
    {Py_tp_hash, reinterpret_cast<void*>(propertyHash)},
    {Py_tp_repr, reinterpret_cast<void*>(propertyRepr)},
    {0, nullptr},
};

}  // namespace

// The flags leave out subclassing, so a handle always has exactly this layout, and garbage
// collection, since the object holds C++ pointers and no Python references that could form a
// cycle. The size must be that of the struct that destroy tears down.
PyType_Spec g_itemTypeDef = {"orvane.Item", sizeof(ItemObject), 0, Py_TPFLAGS_DEFAULT, itemSlots};
PyType_Spec g_propertyTypeDef = {"orvane.Property", sizeof(PropertyObject), 0, Py_TPFLAGS_DEFAULT, propertySlots};

}  // namespace orvane_py
