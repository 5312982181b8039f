// What the extension's sources share: the tree lock, text arguments and results, errors, and the
// objects Python sees (Item, Property, the three mappings, the manager behind Document).
//
// Locking: every item and record belongs to one tree, and every call from Python on that tree holds the
// tree's lock while it runs C++ code. Small calls keep the GIL; a thread that must wait for a lock waits
// with the GIL released; loads and saves release the GIL while they work. No Python object is made or
// dropped while a tree's lock is held, so no Python code (a __del__, the GC) can run under it.
#pragma once

#include <Python.h>

#include <orvane/orvane.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane_py {

using orvane::OrvaneDocument;
using orvane::PropertyData;
using orvane::Text;
using ItemPtr = std::shared_ptr<OrvaneDocument>;
using RecordPtr = std::shared_ptr<PropertyData>;

// ---- trees and their locks ----

// The lock of one tree. Two trees become one when an item of one is stored in the other: the tree that
// joins points at the one it joined (into), and every holder of it follows that link on its next call.
struct Tree {
    explicit Tree(bool ofDocument) noexcept : document(ofDocument) {}
    std::mutex mutex;
    std::shared_ptr<Tree> into;  // set once, under mutex
    const bool document;         // a Document's tree: it never joins another
};
using TreePtr = std::shared_ptr<Tree>;

void lockWaiting(std::mutex& mutex) noexcept;

// Holds the lock of the tree that slot leads to (slot is brought up to date); the GIL must be held.
class TreeLock {
public:
    explicit TreeLock(TreePtr& slot) noexcept;
    ~TreeLock() { tree_->mutex.unlock(); }
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;
    const TreePtr& tree() const noexcept { return tree_; }

private:
    TreePtr tree_;
};

// Holds the locks of the trees that two slots lead to: first() a's, second() b's (null when they are one tree).
class TwoTreeLock {
public:
    TwoTreeLock(TreePtr& a, TreePtr& b) noexcept;
    ~TwoTreeLock();
    TwoTreeLock(const TwoTreeLock&) = delete;
    TwoTreeLock& operator=(const TwoTreeLock&) = delete;
    const TreePtr& first() const noexcept { return a_; }
    const TreePtr& second() const noexcept { return b_; }

private:
    TreePtr a_, b_;
};

// Makes the two locked trees one (a document's tree stays, the other joins it) and points both slots at
// it; false, and no change, when both belong to documents.
bool joinTrees(const TwoTreeLock& held, TreePtr& a, TreePtr& b);

// ---- errors ----

extern PyObject* g_orvaneError;
extern PyObject* g_argumentError;

// Runs body (which takes the locks it needs) and turns a C++ exception into a Python error; false then.
template <class Body>
bool guarded(const char* op, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const orvane::InvalidArgument&) {
        PyErr_Format(g_argumentError, "%s: the library refused these arguments", op);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {  // the library's own words could name its internals
        PyErr_Format(g_orvaneError, "%s: internal failure", op);
    }
    return false;
}

// ---- texts ----

enum class Absent { Allowed, Refused };

// A text argument: None (absent), str, or bytes/bytearray holding UTF-8. False with TypeError or
// ArgumentError set; what names the argument in the message.
bool readText(PyObject* object, const char* what, Text& out, Absent absent = Absent::Allowed);
// A key of a mapping lookup: false when no entry can stand under it (with an error only for bytes
// that are not UTF-8).
bool readKey(PyObject* object, std::string& out);
// A text result: None for absent, else str (bytes that are not UTF-8 show as U+FFFD).
PyObject* textResult(const Text& text);
PyObject* textResult(std::string_view text);
bool isUtf8(std::string_view bytes) noexcept;

// ---- the objects ----

struct ItemObject {
    PyObject_HEAD
    ItemPtr item;
    TreePtr tree;
};

struct PropertyObject {
    PyObject_HEAD
    RecordPtr record;
    TreePtr tree;
};

enum class MapKind { Children, Properties, ItemAttributes, RecordAttributes };

struct MapObject {
    PyObject_HEAD
    MapKind kind;
    ItemPtr item;
    RecordPtr record;
    TreePtr tree;
};

extern PyTypeObject* g_itemType;
extern PyTypeObject* g_propertyType;
extern PyTypeObject* g_childrenType;
extern PyTypeObject* g_propertiesType;
extern PyTypeObject* g_attributesType;
extern PyTypeObject* g_managerType;

// New Python objects; null (with MemoryError) when out of memory; a null item or record gives None.
PyObject* newItem(ItemPtr item, const TreePtr& tree);
PyObject* newProperty(RecordPtr record, const TreePtr& tree);
PyObject* newMap(MapKind kind, ItemPtr item, RecordPtr record, const TreePtr& tree);
// The document node behind a child map entry (every item the package sees is one).
ItemPtr documentOf(const std::shared_ptr<orvane::OrvaneItem>& item) noexcept;
// A list of Item objects for the nodes (null with an error set).
PyObject* itemList(const std::vector<ItemPtr>& items, const TreePtr& tree);

template <class T>
T* make(PyTypeObject* type) {
    void* memory = PyObject_Malloc(sizeof(T));
    if (!memory) {
        PyErr_NoMemory();
        return nullptr;
    }
    T* object = new (memory) T();
    PyObject_Init(reinterpret_cast<PyObject*>(object), type);
    return object;
}

template <class T>
void destroy(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<T*>(self)->~T();
    PyObject_Free(self);
    Py_DECREF(type);
}

// A Python hash of an object's address.
Py_hash_t addressHash(const void* address) noexcept;
// TypeError for copy.deepcopy and pickle of an object that stands for part of a tree.
PyObject* refuseReduce(PyObject* self, PyObject* ignored);

// The types as their sources define them; the module makes the types from these at import.
extern PyType_Spec g_itemTypeDef;
extern PyType_Spec g_propertyTypeDef;
extern PyType_Spec g_childrenTypeDef;
extern PyType_Spec g_propertiesTypeDef;
extern PyType_Spec g_attributesTypeDef;
extern PyType_Spec g_managerTypeDef;

}  // namespace orvane_py
