// The module orvane._orvane: the tree locks, texts, errors, and the types made at import.
#include "ext.h"

#include <orvane/orvane_c.h>

#include <cstdint>
#include <functional>

namespace orvane_py {

// Guards the trees that Python objects share, turns Python arguments into checked UTF-8 and back,
// wraps library objects for Python, and makes the types and exceptions at import. A tree that has
// been joined to another forwards to it through into; the lock classes follow that pointer under
// the mutex and write the surviving tree back into the caller's slot. joinTrees sets the pointer
// while a TwoTreeLock holds both mutexes. The globals here start null and are filled by the
// module's init function, so the helpers that raise ArgumentError or make wrappers depend on it
// having run.
PyObject* g_orvaneError = nullptr;
PyObject* g_argumentError = nullptr;
PyTypeObject* g_itemType = nullptr;
PyTypeObject* g_propertyType = nullptr;
PyTypeObject* g_childrenType = nullptr;
PyTypeObject* g_propertiesType = nullptr;
PyTypeObject* g_attributesType = nullptr;
PyTypeObject* g_managerType = nullptr;

// ---- trees and their locks ----

void lockWaiting(std::mutex& mutex) noexcept {
    // A free mutex is taken without giving up the GIL. The caller must hold the GIL, because the
    // slow path releases it and takes it back.
    if (mutex.try_lock()) return;
    // Waiting with the GIL would stop the holder, which may need the GIL to finish.
    Py_BEGIN_ALLOW_THREADS
    mutex.lock();
    // The GIL is taken back with the mutex already held. Another thread waiting here for the same
    // mutex has released the GIL first, so the two cannot block each other.
    Py_END_ALLOW_THREADS
}

TreeLock::TreeLock(TreePtr& slot) noexcept : tree_(slot) {
    for (;;) {
        // into is read only under the tree's own mutex, so a join cannot slip in between the check
        // and the use. With A joined into B and B into C, a slot holding A locks and unlocks A,
        // then B, and ends with C locked.
        lockWaiting(tree_->mutex);
        if (!tree_->into) break;
        // Copied while the mutex is still held. The unlock comes before tree_ is overwritten,
        // since that may drop the last reference to the old tree and a mutex must not be destroyed
        // while locked.
        TreePtr next = tree_->into;
        tree_->mutex.unlock();
        tree_ = std::move(next);
    }
    // Shortens the path: the next lock through this slot starts at the surviving tree.
    if (slot != tree_) slot = tree_;
}

TwoTreeLock::TwoTreeLock(TreePtr& a, TreePtr& b) noexcept {
    for (;;) {
        // Read afresh in each round, because lockWaiting may release the GIL and other threads may
        // then change the slots. The copies also keep both trees alive until their mutexes are
        // unlocked.
        TreePtr x = a;
        TreePtr y = b;
        // One tree behind both slots is locked once, since locking a std::mutex twice from one
        // thread is undefined. b_ then stays empty, which is how joinTrees and the destructor
        // recognise this case.
        if (x == y) {
            lockWaiting(x->mutex);
            if (!x->into) {
                a_ = std::move(x);
                return;
            }
            TreePtr next = x->into;
            x->mutex.unlock();
            a = next;
            b = std::move(next);
            continue;
        }
        // Always in the order of their addresses, so that two threads joining the same trees cannot deadlock.
        std::less<Tree*> before;
        // std::less gives a total order even for pointers to unrelated objects, which the built-in
        // < does not promise.
        Tree* low = before(x.get(), y.get()) ? x.get() : y.get();
        Tree* high = low == x.get() ? y.get() : x.get();
        lockWaiting(low->mutex);
        lockWaiting(high->mutex);
        if (!x->into && !y->into) {
            a_ = std::move(x);
            b_ = std::move(y);
            return;
        }
        // The new targets are not locked at once, as taking a third mutex while holding two could
        // break the address order. The slots step on and the round starts again; if x was joined
        // into y, both slots now hold y and the next round takes the single-lock branch.
        if (x->into) a = x->into;
        if (y->into) b = y->into;
        high->mutex.unlock();
        low->mutex.unlock();
    }
}

TwoTreeLock::~TwoTreeLock() {
    // Empty when both slots led to one tree; a_ is set on each way out of the constructor.
    if (b_) b_->mutex.unlock();
    a_->mutex.unlock();
}

// held must be the lock taken over a and b. False means that both trees have a document, and then
// nothing has changed.
bool joinTrees(const TwoTreeLock& held, TreePtr& a, TreePtr& b) {
    if (!held.second()) return true;  // already one tree
    TreePtr target = held.first();
    TreePtr joining = held.second();
    if (target->document && joining->document) return false;
    // If only the second tree has a document, the roles are swapped and the first one joins it.
    // With no document on either side, the first tree stays the target.
    if (joining->document) std::swap(target, joining);  // a document's tree never moves
    // Other objects may still point at the joining tree; they need not be found, because their
    // next lock follows into.
    joining->into = target;
    a = target;
    b = std::move(target);
    return true;
}

// ---- texts ----

namespace {

// The length of the UTF-8 sequence that lead starts and the bounds of its second byte (0 when lead
// cannot start one); the bounds leave out overlong forms, surrogates and code points past U+10FFFF.
struct Lead {
    std::size_t length;
    unsigned char low, high;
};

Lead leadOf(unsigned char c) noexcept {
    // C0 and C1 are left out because they could only start overlong forms: C1 BF would spell
    // U+007F, which fits in one byte.
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    // E0 A0 80 is U+0800, the first code point that needs three bytes.
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    // ED 9F BF is U+D7FF; a second byte of A0 would begin the surrogates at U+D800. This test must
    // stay ahead of the next one, whose range includes ED.
    if (c == 0xED) return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
    // F0 90 80 80 is U+10000, the first code point that needs four bytes.
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (c == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

bool isUtf8(std::string_view bytes) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = leadOf(s[i]);
        // The length is tested before s[i + 1] is read. A text ending in E2 82 has two bytes left
        // where three are needed, so it fails here without a read past the end.
        if (lead.length == 0 || n - i < lead.length || s[i + 1] < lead.low || s[i + 1] > lead.high) return false;
        // Bytes after the second have the same bounds for every lead; a two-byte sequence skips
        // this loop.
        for (std::size_t k = 2; k < lead.length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += lead.length;
    }
    return true;
}

namespace {

// The UTF-8 of a str; false with ArgumentError for a lone surrogate, which UTF-8 cannot carry.
bool utf8Of(PyObject* text, const char* what, std::string& out) {
    PyObject* bytes = PyUnicode_AsUTF8String(text);
    if (!bytes) {
        // Other failures, such as running out of memory, keep the exception Python raised.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
        PyErr_Clear();
        PyErr_Format(g_argumentError, "%s holds a lone surrogate, which is not a character and cannot be stored", what);
        return false;
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    const bool ok = PyBytes_AsStringAndSize(bytes, &data, &size) == 0;
    // Copied by length, so embedded null bytes survive, and before the bytes object that owns the
    // data is released.
    if (ok) out.assign(data, static_cast<std::size_t>(size));
    Py_DECREF(bytes);
    return ok;
}

// bytes or bytearray: false when object is neither.
bool bytesOf(PyObject* object, std::string_view& out) {
    if (PyBytes_Check(object)) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(object, &data, &size) != 0) return false;
        // The view borrows the object's buffer, so it holds only while the object lives and, for a
        // bytearray, keeps its size. Both callers copy it right after checking it.
        out = std::string_view(data, static_cast<std::size_t>(size));
        return true;
    }
    if (PyByteArray_Check(object)) {
        out = std::string_view(PyByteArray_AsString(object), static_cast<std::size_t>(PyByteArray_Size(object)));
        return true;
    }
    return false;
}

PyObject* typeName(PyObject* object) {
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__name__");
}

}  // namespace

// On false a Python exception is set and out is unchanged. When None is allowed it empties out,
// which differs from an empty str, stored as a present text of length 0.
bool readText(PyObject* object, const char* what, Text& out, Absent absent) {
    if (object == Py_None) {
        if (absent == Absent::Refused) {
            PyErr_Format(g_argumentError, "%s must not be None", what);
            return false;
        }
        out.reset();
        return true;
    }
    if (PyUnicode_Check(object)) {
        std::string text;
        if (!utf8Of(object, what, text)) return false;
        out = std::move(text);
        return true;
    }
    std::string_view bytes;
    if (bytesOf(object, bytes)) {
        if (!isUtf8(bytes)) {
            PyErr_Format(g_argumentError, "%s: bytes that are not UTF-8", what);
            return false;
        }
        out = std::string(bytes);
        return true;
    }
    PyObject* name = typeName(object);
    // If even the name cannot be had, the exception from that lookup stands instead.
    if (name) {
        PyErr_Format(PyExc_TypeError, "%s must be str, bytes or None, not %U", what, name);
        Py_DECREF(name);
    }
    return false;
}

// False has two meanings. Bytes that are not UTF-8 leave ArgumentError set, while a lone surrogate
// or an object of another type leaves no exception, since no key can match it. A caller has to
// check for a pending exception to tell them apart.
bool readKey(PyObject* object, std::string& out) {
    if (PyUnicode_Check(object)) {
        if (utf8Of(object, "a key", out)) return true;
        PyErr_Clear();  // a lone surrogate: no key holds one
        return false;
    }
    std::string_view bytes;
    if (!bytesOf(object, bytes)) return false;
    if (!isUtf8(bytes)) {
        PyErr_SetString(g_argumentError, "a key: bytes that are not UTF-8");
        return false;
    }
    out.assign(bytes);
    return true;
}

PyObject* textResult(std::string_view text) {
    // Malformed bytes become U+FFFD instead of raising, so reading a text cannot fail over its
    // content.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

PyObject* textResult(const Text& text) {
    if (!text) Py_RETURN_NONE;
    return textResult(std::string_view(*text));
}

// ---- objects ----

ItemPtr documentOf(const std::shared_ptr<orvane::OrvaneItem>& item) noexcept {
    return std::dynamic_pointer_cast<OrvaneDocument>(item);
}

PyObject* newItem(ItemPtr item, const TreePtr& tree) {
    // A null item becomes None, so the result of a lookup can be passed in unchecked.
    if (!item) Py_RETURN_NONE;
    auto* object = make<ItemObject>(g_itemType);
    if (!object) return nullptr;
    object->item = std::move(item);
    object->tree = tree;
    return reinterpret_cast<PyObject*>(object);
}

PyObject* newProperty(RecordPtr record, const TreePtr& tree) {
    if (!record) Py_RETURN_NONE;
    auto* object = make<PropertyObject>(g_propertyType);
    if (!object) return nullptr;
    object->record = std::move(record);
    object->tree = tree;
    return reinterpret_cast<PyObject*>(object);
}

PyObject* newMap(MapKind kind, ItemPtr item, RecordPtr record, const TreePtr& tree) {
    // Unlike newItem and newProperty, this does not turn a null item or record into None; both are
    // stored as given.
    PyTypeObject* type = kind == MapKind::Children     ? g_childrenType
                         : kind == MapKind::Properties ? g_propertiesType
                                                       : g_attributesType;
    auto* object = make<MapObject>(type);
    if (!object) return nullptr;
    object->kind = kind;
    object->item = std::move(item);
    object->record = std::move(record);
    object->tree = tree;
    return reinterpret_cast<PyObject*>(object);
}

PyObject* itemList(const std::vector<ItemPtr>& items, const TreePtr& tree) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* wrapped = newItem(items[i], tree);
        if (!wrapped) {
            Py_DECREF(list);
            return nullptr;
        }
        // PyList_SetItem takes over the reference to wrapped, so it is not released here.
        PyList_SetItem(list, static_cast<Py_ssize_t>(i), wrapped);
    }
    return list;
}

Py_hash_t addressHash(const void* address) noexcept {
    auto bits = reinterpret_cast<std::uintptr_t>(address);
    // A rotation rather than a shift, so no bits are lost: 0x7f0010 becomes 0x7f001.
    bits = (bits >> 4) | (bits << (8 * sizeof(bits) - 4));  // the low bits of an allocation are always 0
    auto hash = static_cast<Py_hash_t>(bits);
    // CPython reads a hash of -1 as a raised exception, so that value is moved to -2.
    return hash == -1 ? -2 : hash;
}

PyObject* refuseReduce(PyObject* self, PyObject* /*ignored*/) {
    PyObject* name = typeName(self);
    if (name) {
        PyErr_Format(PyExc_TypeError,
                     "an orvane.%U is part of a document's tree and cannot be pickled or deep-copied on its own; "
                     "pickle or copy.deepcopy the Document, or copy.copy for another handle on the same tree",
                     name);
        Py_DECREF(name);
    }
    return nullptr;
}

namespace {

PyObject* libraryVersion(PyObject* /*module*/, PyObject* /*unused*/) { return PyUnicode_FromString(orvane_version()); }

PyMethodDef moduleMethods[] = {
    {"library_version", libraryVersion, METH_NOARGS, "The version of the liborvane in use, e.g. \"2.0.0\"."},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 tells CPython that the module keeps its state in C globals, here the g_ pointers,
// and does not support sub-interpreters.
PyModuleDef moduleDef = {
    PyModuleDef_HEAD_INIT, "orvane._orvane", "The compiled core of the orvane package: items, properties, mappings.",
    -1, moduleMethods, nullptr, nullptr, nullptr, nullptr,
};

bool addType(PyObject* module, PyType_Spec& definition, PyTypeObject*& out, const char* name) {
    PyObject* type = PyType_FromSpec(&definition);
    if (!type) return false;
    out = reinterpret_cast<PyTypeObject*>(type);
    Py_INCREF(type);  // one reference stays with the global
    return PyModule_AddObject(module, name, type) == 0;
}

bool addError(PyObject* module, const char* name, const char* qualified, const char* doc, PyObject* bases,
              PyObject*& out) {
    // The part of qualified before the last dot becomes the exception's __module__, so users see
    // orvane and not orvane._orvane. Null bases mean plain Exception.
    out = PyErr_NewExceptionWithDoc(qualified, doc, bases, nullptr);
    if (!out) return false;
    Py_INCREF(out);
    return PyModule_AddObject(module, name, out) == 0;
}

}  // namespace

}  // namespace orvane_py

// CPython finds the module by this name.
PyMODINIT_FUNC PyInit__orvane(void) {  // NOLINT(bugprone-reserved-identifier)
    using namespace orvane_py;  // NOLINT(google-build-using-namespace)
    PyObject* module = PyModule_Create(&moduleDef);
    if (!module) return nullptr;
    // The chain stops at the first failure, whose exception is still set when the import returns
    // null. OrvaneError has to exist before ArgumentError is made below, as it is one of its
    // bases.
    bool ok = addType(module, g_itemTypeDef, g_itemType, "Item") &&
              addType(module, g_propertyTypeDef, g_propertyType, "Property") &&
              addType(module, g_childrenTypeDef, g_childrenType, "Children") &&
              addType(module, g_propertiesTypeDef, g_propertiesType, "Properties") &&
              addType(module, g_attributesTypeDef, g_attributesType, "Attributes") &&
              addType(module, g_managerTypeDef, g_managerType, "Manager") &&
              addError(module, "OrvaneError", "orvane.OrvaneError",
                       "Something the library refused or could not do; str() is its reason.", nullptr,
                       g_orvaneError);
    if (ok) {
        // With both bases, a handler for either OrvaneError or ValueError catches ArgumentError.
        PyObject* bases = PyTuple_Pack(2, g_orvaneError, PyExc_ValueError);
        ok = bases && addError(module, "ArgumentError", "orvane.ArgumentError",
                               "Misuse: an argument the operation refuses; nothing changed. A ValueError.", bases,
                               g_argumentError);
        Py_XDECREF(bases);
    }
    if (!ok) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
