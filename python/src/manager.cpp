// orvane._orvane.Manager: the document manager behind orvane.Document. Loads and saves hold the
// document's tree lock and release the GIL while the library works.
#include "ext.h"

namespace orvane_py {

namespace {

// The C++ state of one manager: the library's document manager together with the tree whose lock
// guards it. It is held through a shared_ptr, so a load or save can keep its own reference for as
// long as it runs.
struct Document {
    explicit Document(orvane::OrvaneDocumentManager m) : manager(std::move(m)) {}
    orvane::OrvaneDocumentManager manager;
    // Passed by reference to the locks and to joinTrees. Code that touches manager after
    // construction first locks this tree.
    TreePtr tree = std::make_shared<Tree>(true);
};

struct ManagerObject {
    // Must stay the first member, because asManager and the casts to PyObject* rely on the object
    // starting with the Python header.
    PyObject_HEAD
    std::shared_ptr<Document> document;
    // Set once in managerNew and not changed afterwards, which is why the getter reads it without
    // the tree lock.
    bool repeated = false;
};

ManagerObject* asManager(PyObject* self) { return reinterpret_cast<ManagerObject*>(self); }

// Builds the C++ document before the Python object, so a failure in the library returns null with
// no half-filled Manager to clean up.
PyObject* managerNew(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* const names[] = {"repeated", nullptr};
    int repeated = 0;
    auto** keywords = const_cast<char**>(names);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    // The p format takes any object and stores its truth value as 0 or 1, so Manager(repeated=[])
    // gives 0.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:Manager", keywords, &repeated)) return nullptr;
    std::shared_ptr<Document> document;
    if (!guarded("Document()", [&] {
            document = std::make_shared<Document>(orvane::OrvaneDocumentManager::initForMultiProperties(repeated != 0));
            // The package reports a failed load through LoadError; nothing goes to standard error.
            document->manager.setDiagnosticLog([](const std::string&) {});
        }))
        return nullptr;
    auto* object = make<ManagerObject>(type);
    if (!object) return nullptr;
    object->document = std::move(document);
    object->repeated = repeated != 0;
    return reinterpret_cast<PyObject*>(object);
}

// The tree lock of a document, with the GIL released while it is held.
class Working {
public:
    // The tree lock is taken in the initializer list, while the GIL is still held, and only then
    // is the GIL given up. If taking the lock throws, the body does not run and the thread still
    // has its GIL.
    explicit Working(TreePtr& slot) : lock_(slot) { save_ = PyEval_SaveThread(); }
    // The body runs before lock_ is destroyed, so the GIL is back first and the tree is unlocked
    // second. This also happens when the library throws, so an exception leaves the scope with the
    // GIL held.
    ~Working() { PyEval_RestoreThread(save_); }
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;

private:
    TreeLock lock_;
    PyThreadState* save_ = nullptr;
};

PyObject* findingTuple(const orvane::LoadFinding& f) {
    // The N format hands the new string's reference to the tuple. If textResult returned null,
    // Py_BuildValue returns null too and the error reaches the caller.
    return Py_BuildValue("(innN)", static_cast<int>(f.kind), static_cast<Py_ssize_t>(f.line),
                         static_cast<Py_ssize_t>(f.column), textResult(std::string_view(f.message)));
}

// load(text) -> (ok, findings): findings are (kind, line, column, message) tuples in the order of the text.
PyObject* managerLoad(PyObject* self, PyObject* text) {
    PyObject* bytes = nullptr;
    if (PyUnicode_Check(text)) {
        bytes = PyUnicode_AsUTF8String(text);
        if (!bytes) {
            if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
                PyErr_Clear();
                PyErr_SetString(g_argumentError, "load: the text holds a lone surrogate, which is not a character");
            }
            return nullptr;
        }
    } else if (PyBytes_Check(text)) {
        // The str branch owns a new object, so this branch takes a reference too and the single
        // Py_DECREF after the load fits both.
        Py_INCREF(text);
        bytes = text;  // immutable, so it may be read without the GIL
    } else {
        PyErr_SetString(PyExc_TypeError, "load takes str or bytes");
        return nullptr;
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    // Asking for the size as well lets bytes with embedded zero bytes through; with a null size
    // pointer Python would reject them.
    if (PyBytes_AsStringAndSize(bytes, &data, &size) != 0) {
        Py_DECREF(bytes);
        return nullptr;
    }
    auto* m = asManager(self);
    std::shared_ptr<Document> document = m->document;
    orvane::LoadReport report;
    bool loaded = false;
    const bool ok = guarded("Document.load", [&] {
        // From here to the end of the lambda the GIL is released, so nothing inside may touch a
        // Python object. data points into bytes, whose reference is kept until the load is over.
        Working working(document->tree);
        loaded = document->manager.loadXmlString(std::string_view(data, static_cast<std::size_t>(size)), report);
    });
    // Released before ok is tested, so a load that threw does not leak the buffer.
    Py_DECREF(bytes);
    if (!ok) return nullptr;
    // A load that returns false is not a Python error here: the caller gets (False, findings) and
    // decides what to raise.
    PyObject* findings = PyList_New(static_cast<Py_ssize_t>(report.size()));
    if (!findings) return nullptr;
    for (std::size_t i = 0; i < report.size(); ++i) {
        PyObject* finding = findingTuple(report[i]);
        if (!finding) {
            Py_DECREF(findings);
            return nullptr;
        }
        // PyList_SetItem takes over the reference to finding, so on a later failure releasing the
        // list is enough. Slots not yet filled are null, which the list's deallocation accepts.
        PyList_SetItem(findings, static_cast<Py_ssize_t>(i), finding);
    }
    // O adds a reference to the shared True or False, while N gives away the one held on findings.
    return Py_BuildValue("(ON)", loaded ? Py_True : Py_False, findings);
}

// The text of the tree, with the save's findings in report when it is not null; null with the error set.
bool save(PyObject* self, std::string& text, orvane::SaveReport* report) {
    std::shared_ptr<Document> document = asManager(self)->document;
    bool cycle = false;
    if (!guarded("Document.dumps", [&] {
            // Declared outside the try, so the GIL is still released when the catch block runs.
            Working working(document->tree);
            try {
                text = report ? document->manager.xml(*report) : document->manager.xml();
            } catch (const orvane::InvalidArgument&) {
                // Only a flag is set, because raising a Python error needs the GIL. The error is
                // raised below, once Working has restored it.
                cycle = true;  // the one refusal of a save
            }
        }))
        return false;
    if (cycle) {
        PyErr_SetString(g_argumentError, "dumps: an item of the tree contains itself, so the tree cannot be written");
        return false;
    }
    return true;
}

PyObject* managerDumps(PyObject* self, PyObject* /*unused*/) {
    std::string text;
    if (!save(self, text, nullptr)) return nullptr;
    return textResult(std::string_view(text));
}

// (kind, path, property, attribute, message): path a tuple of keys, property and attribute None when absent.
PyObject* saveFindingTuple(const orvane::SaveFinding& f) {
    // Builds the path first, as a tuple with one string for each key: a finding with path a, b
    // gives ("a", "b"), and an empty path gives ().
    PyObject* path = PyTuple_New(static_cast<Py_ssize_t>(f.path.size()));
    if (!path) return nullptr;
    for (std::size_t i = 0; i < f.path.size(); ++i) {
        PyObject* key = textResult(std::string_view(f.path[i]));
        if (!key) {
            Py_DECREF(path);
            return nullptr;
        }
        PyTuple_SetItem(path, static_cast<Py_ssize_t>(i), key);
    }
    // Each N passes on a reference, path included, so nothing is left to release here.
    return Py_BuildValue("(iNNNN)", static_cast<int>(f.kind), path, textResult(f.property), textResult(f.attribute),
                         textResult(std::string_view(f.message)));
}

// dumps_with_report() -> (text, findings), the findings in the order of the text.
PyObject* managerDumpsWithReport(PyObject* self, PyObject* /*unused*/) {
    std::string text;
    orvane::SaveReport report;
    // One save fills both text and report, so the findings describe exactly the text returned with
    // them.
    if (!save(self, text, &report)) return nullptr;
    PyObject* findings = PyList_New(static_cast<Py_ssize_t>(report.size()));
    if (!findings) return nullptr;
    for (std::size_t i = 0; i < report.size(); ++i) {
        PyObject* finding = saveFindingTuple(report[i]);
        if (!finding) {
            Py_DECREF(findings);
            return nullptr;
        }
        PyList_SetItem(findings, static_cast<Py_ssize_t>(i), finding);
    }
    return Py_BuildValue("(NN)", textResult(std::string_view(text)), findings);
}

// Takes a plain TreeLock, not Working, since only a pointer is fetched. The lock ends with the
// lambda, and the Python wrapper is made after it.
PyObject* managerRoot(PyObject* self, void* /*closure*/) {
    auto& document = *asManager(self)->document;
    ItemPtr root;
    if (!guarded("Document.root", [&] {
            TreeLock lock(document.tree);
            root = document.manager.rootItem();
        }))
        return nullptr;
    return newItem(std::move(root), document.tree);
}

PyObject* managerSetRoot(PyObject* self, PyObject* item) {
    auto& document = *asManager(self)->document;
    // None clears the root. No second tree is involved, so the document's own lock is enough.
    if (item == Py_None) {
        if (!guarded("Document.root", [&] {
                TreeLock lock(document.tree);
                document.manager.setRootDelegate(nullptr);
            }))
            return nullptr;
        Py_RETURN_NONE;
    }
    // Must come before the cast below, which checks nothing itself.
    if (!PyObject_TypeCheck(item, g_itemType)) {
        PyErr_SetString(PyExc_TypeError, "a document's root is an orvane.Item or None");
        return nullptr;
    }
    auto* root = reinterpret_cast<ItemObject*>(item);
    bool joined = false;
    if (!guarded("Document.root", [&] {
            // Both trees are locked together, because joining concerns the item's tree as well as
            // the document's.
            TwoTreeLock lock(document.tree, root->tree);
            joined = joinTrees(lock, document.tree, root->tree);
            // The root changes only after the trees have joined, so a refused item leaves the
            // document's root as it was.
            if (joined) document.manager.setRootDelegate(root->item);
        }))
        return nullptr;
    if (!joined) {
        PyErr_SetString(g_argumentError, "root: the item belongs to another document; documents do not share items");
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* managerEnsureRoot(PyObject* self, PyObject* args) {
    PyObject* type = nullptr;
    PyObject* name = nullptr;
    if (!PyArg_ParseTuple(args, "OO:ensure_root", &type, &name)) return nullptr;
    Text t, n;
    // Arguments are converted before the lock is taken. The type is read first, so when both are
    // bad the error names the type.
    if (!readText(type, "ensure_root: type", t) || !readText(name, "ensure_root: name", n)) return nullptr;
    auto& document = *asManager(self)->document;
    ItemPtr root;
    if (!guarded("Document.ensure_root", [&] {
            TreeLock lock(document.tree);
            document.manager.ensureRootItemName(t, n);
            // Read under the same lock as the call above, so no other holder of the lock can
            // replace the root in between.
            root = document.manager.rootItem();
        }))
        return nullptr;
    return newItem(std::move(root), document.tree);
}

PyObject* managerRepeated(PyObject* self, void* /*closure*/) { return PyBool_FromLong(asManager(self)->repeated); }

PyGetSetDef managerGetSet[] = {
    {"root", managerRoot, nullptr, "The root item, or None.", nullptr},
    {"repeated", managerRepeated, nullptr, "True when the manager was made for documents that repeat names.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// An overridden __reduce__ is also what copy.copy and copy.deepcopy reach through
// object.__reduce_ex__, so the entry covers copying as well as pickling.
PyMethodDef managerMethods[] = {
    {"load", managerLoad, METH_O, "load(text) -> (loaded, findings)"},
    {"dumps", managerDumps, METH_NOARGS, "dumps() -> str"},
    {"dumps_with_report", managerDumpsWithReport, METH_NOARGS, "dumps_with_report() -> (str, findings)"},
    {"set_root", managerSetRoot, METH_O, "set_root(item or None)"},
    {"ensure_root", managerEnsureRoot, METH_VARARGS, "ensure_root(type, name) -> Item"},
    {"__reduce__", refuseReduce, METH_NOARGS, "Refused: pickle the Document."},
    {nullptr, nullptr, 0, nullptr},
};

// There is no tp_init: all setup is in managerNew, so calling __init__ again on a live manager
// does not replace its document.
PyType_Slot managerSlots[] = {
    {Py_tp_doc, const_cast<char*>("The document manager behind orvane.Document.")},  // NOLINT
    {Py_tp_new, reinterpret_cast<void*>(managerNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(destroy<ManagerObject>)},
    {Py_tp_getset, managerGetSet},
    {Py_tp_methods, managerMethods},
    {0, nullptr},
};

}  // namespace

// Without Py_TPFLAGS_BASETYPE, Python code cannot subclass Manager.
PyType_Spec g_managerTypeDef = {"orvane._orvane.Manager", sizeof(ManagerObject), 0, Py_TPFLAGS_DEFAULT, managerSlots};

}  // namespace orvane_py
