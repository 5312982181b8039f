// The C interface, written over the public C++ API only: every handle holds a shared pointer (or the
// manager itself), every call runs inside guarded(), which turns each exception into a status and the
// thread's last error, so that nothing thrown ever reaches a C frame.
#include <orvane/load_report.h>
#include <orvane/orvane.h>
#include <orvane/orvane_c.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using orvane::Text;

struct orvane_manager {
    explicit orvane_manager(orvane::OrvaneDocumentManager m) : manager(std::move(m)) {}
    std::atomic<std::size_t> refs{1};
    orvane::OrvaneDocumentManager manager;
    orvane_log_fn log = nullptr;
    void* context = nullptr;
    // The message of the load in progress; a manager is not loaded on two threads at once.
    std::string loadMessage;
    bool logged = false;
};

struct orvane_item {
    explicit orvane_item(std::shared_ptr<orvane::OrvaneItem> i) noexcept : item(std::move(i)) {}
    std::atomic<std::size_t> refs{1};
    std::shared_ptr<orvane::OrvaneItem> item;
};

struct orvane_record {
    explicit orvane_record(std::shared_ptr<orvane::PropertyData> r) noexcept : record(std::move(r)) {}
    std::atomic<std::size_t> refs{1};
    std::shared_ptr<orvane::PropertyData> record;
};

// A copy of a map's entries taken when the list is made, so indexing is O(1) and later changes to the map
// cannot invalidate it. Only the vector of the list's kind is filled.
struct orvane_entries {
    enum class Kind { Items, Records, Texts };
    explicit orvane_entries(Kind k) noexcept : kind(k) {}
    Kind kind;
    std::vector<std::string> keys;
    std::vector<std::shared_ptr<orvane::OrvaneItem>> items;
    std::vector<std::shared_ptr<orvane::PropertyData>> records;
    std::vector<std::string> texts;
};

struct orvane_report {
    orvane::LoadReport findings;
};

namespace {

// ---- the thread's last error ----

struct LastError {
    orvane_status status = ORVANE_OK;
    std::string text;
    const char* fixed = nullptr;  // used instead of text when even the reason could not be stored
};

thread_local LastError t_lastError;

orvane_status setError(orvane_status status, std::string_view op, std::string_view why) noexcept {
    LastError& e = t_lastError;
    e.status = status;
    try {
        e.text.clear();
        if (!op.empty()) e.text.append(op).append(": ");
        e.text.append(why);
        e.fixed = nullptr;
    } catch (...) {
        e.fixed = "out of memory";
    }
    return status;
}

// Misuse found by this layer (a null handle, a bad text pointer): reported like the library's own
// InvalidArgument, before anything has been changed.
class Misuse : public std::exception {
public:
    explicit Misuse(const char* what) noexcept : what_(what) {}
    const char* what() const noexcept override { return what_; }

private:
    const char* what_;
};

// An error that is reported with its text as it is (a load's log message).
class Reported : public std::exception {
public:
    Reported(orvane_status status, std::string text) noexcept : status_(status), text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    orvane_status status() const noexcept { return status_; }

private:
    orvane_status status_;
    std::string text_;
};

template <class F>
orvane_status guarded(const char* op, F&& body) noexcept {
    try {
        body();
        return ORVANE_OK;
    } catch (const Misuse& e) {
        return setError(ORVANE_ERROR_ARGUMENT, op, e.what());
    } catch (const orvane::InvalidArgument& e) {
        return setError(ORVANE_ERROR_ARGUMENT, op, e.what());
    } catch (const Reported& e) {
        return setError(e.status(), {}, e.what());
    } catch (const std::bad_alloc&) {
        return setError(ORVANE_ERROR_MEMORY, op, "out of memory");
    } catch (const std::exception& e) {
        return setError(ORVANE_ERROR_INTERNAL, op, e.what());
    } catch (...) {
        return setError(ORVANE_ERROR_INTERNAL, op, "unknown failure");
    }
}

// ---- arguments ----

Text textArg(const char* data, std::size_t size, const char* misuse) {
    if (!data) {
        if (size != 0 && size != ORVANE_NTS) throw Misuse(misuse);
        return std::nullopt;
    }
    if (size == ORVANE_NTS) size = std::strlen(data);
    return std::string(data, size);
}

template <class H>
H& handle(H* h, const char* misuse) {
    if (!h) throw Misuse(misuse);
    return *h;
}

template <class T>
T& outArg(T* out, const char* misuse) {
    if (!out) throw Misuse(misuse);
    return *out;
}

std::shared_ptr<orvane::OrvaneDocument> documentOf(const orvane_item* item) {
    if (!item) return nullptr;
    auto doc = std::dynamic_pointer_cast<orvane::OrvaneDocument>(item->item);
    if (!doc) throw Misuse("the item is not a document node");
    return doc;
}

// ---- results ----

// Out-pointers are cleared first, so that every failure leaves them null or 0.
void clearText(char** out, std::size_t* size) noexcept {
    if (out) *out = nullptr;
    if (size) *size = 0;
}

char* copyText(std::string_view text) {
    auto* buffer = new char[text.size() + 1];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return buffer;
}

void giveText(std::string_view text, char** out, std::size_t* size) {
    *out = copyText(text);
    if (size) *size = text.size();
}

void giveText(const Text& text, char** out, std::size_t* size) {
    if (text) giveText(std::string_view(*text), out, size);
}

orvane_item* newItem(std::shared_ptr<orvane::OrvaneItem> item) {
    if (!item) return nullptr;
    return new orvane_item(std::move(item));
}

// Writes the text that read() returns to *out, with the usual checks of the item handle and out-pointer.
template <class Read>
orvane_status readItemText(const char* op, const orvane_item* item, char** out, std::size_t* size, Read&& read) {
    clearText(out, size);
    return guarded(op, [&] {
        const auto& it = handle(item, "null item");
        outArg(out, "null out");
        giveText(read(*it.item), out, size);
    });
}

template <class Read>
orvane_status readRecordText(const char* op, const orvane_record* record, char** out, std::size_t* size,
                             Read&& read) {
    clearText(out, size);
    return guarded(op, [&] {
        const auto& r = handle(record, "null record");
        outArg(out, "null out");
        giveText(read(*r.record), out, size);
    });
}

template <class H>
H* retain(H* h) noexcept {
    if (h) h->refs.fetch_add(1, std::memory_order_relaxed);
    return h;
}

template <class H>
void release(H* h) noexcept {
    if (h && h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete h;
}

template <class Map>
std::unique_ptr<orvane_entries> textEntries(const Map& map) {
    auto list = std::make_unique<orvane_entries>(orvane_entries::Kind::Texts);
    list->keys.reserve(map.size());
    list->texts.reserve(map.size());
    for (const auto& entry : map) {
        list->keys.push_back(entry.first);
        list->texts.push_back(entry.second);
    }
    return list;
}

const orvane_entries& entryAt(const orvane_entries* entries, std::size_t index) {
    const auto& list = handle(entries, "null entries");
    if (index >= list.keys.size()) throw Misuse("index out of range");
    return list;
}

// Wraps the manager that make() returns; its messages go to the caller through the status and, when asked
// for, to the C log, never to standard error.
template <class Make>
orvane_status newManager(const char* op, orvane_manager** out, Make&& make) noexcept {
    if (out) *out = nullptr;
    return guarded(op, [&] {
        outArg(out, "null out");
        auto m = std::make_unique<orvane_manager>(make());
        orvane_manager* raw = m.get();
        raw->manager.setDiagnosticLog([raw](const std::string& message) {
            try {
                raw->loadMessage = message;
            } catch (...) {
                raw->loadMessage.clear();
            }
            raw->logged = true;
            if (raw->log) raw->log(message.c_str(), message.size(), raw->context);
        });
        *out = m.release();
    });
}

// Loads into the manager's root, with the findings into report when it is not null; a failed load throws
// its reason as the status's text.
void load(orvane_manager& m, const char* text, std::size_t size, orvane::LoadReport* report) {
    if (!text) throw Misuse("absent text");
    if (size == ORVANE_NTS) size = std::strlen(text);
    m.logged = false;
    m.loadMessage.clear();
    const std::string_view view(text, size);
    if (report ? m.manager.loadXmlString(view, *report) : m.manager.loadXmlString(view)) return;
    if (!m.logged)
        throw Reported(ORVANE_ERROR_LOAD, "orvane_manager_load: the text holds no document element; nothing changed");
    throw Reported(ORVANE_ERROR_LOAD, std::move(m.loadMessage));
}

orvane_finding_kind findingKind(orvane::LoadFindingKind kind) noexcept {
    switch (kind) {
        case orvane::LoadFindingKind::Repaired: return ORVANE_FINDING_REPAIRED;
        case orvane::LoadFindingKind::InvalidUtf8: return ORVANE_FINDING_INVALID_UTF8;
        case orvane::LoadFindingKind::UndefinedEntity: return ORVANE_FINDING_UNDEFINED_ENTITY;
        case orvane::LoadFindingKind::Replaced: return ORVANE_FINDING_REPLACED;
        case orvane::LoadFindingKind::NotKept: return ORVANE_FINDING_NOT_KEPT;
        case orvane::LoadFindingKind::Error: return ORVANE_FINDING_ERROR;
    }
    return ORVANE_FINDING_ERROR;
}

}  // namespace

extern "C" {

// ---- errors, texts, version ----

const char* orvane_last_error(void) {
    const LastError& e = t_lastError;
    return e.fixed ? e.fixed : e.text.c_str();
}

orvane_status orvane_last_status(void) { return t_lastError.status; }

void orvane_string_free(char* text) { delete[] text; }  // NOLINT(readability-non-const-parameter): the caller's own text

const char* orvane_version(void) { return orvane::versionText(); }

// ---- the document manager ----

orvane_status orvane_manager_new(int repeated, orvane_manager** out) {
    return newManager("orvane_manager_new", out,
                      [&] { return orvane::OrvaneDocumentManager::initForMultiProperties(repeated != 0); });
}

orvane_status orvane_manager_new_with_root(orvane_item* root, orvane_manager** out) {
    if (out) *out = nullptr;
    std::shared_ptr<orvane::OrvaneDocument> doc;
    const orvane_status st = guarded("orvane_manager_new_with_root", [&] { doc = documentOf(root); });
    if (st != ORVANE_OK) return st;
    return newManager("orvane_manager_new_with_root", out,
                      [&] { return orvane::OrvaneDocumentManager::initWithItem(std::move(doc)); });
}

orvane_manager* orvane_manager_retain(orvane_manager* manager) { return retain(manager); }

void orvane_manager_release(orvane_manager* manager) { release(manager); }

orvane_status orvane_manager_root(const orvane_manager* manager, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_manager_root", [&] {
        const auto& m = handle(manager, "null manager");
        outArg(out, "null out");
        *out = newItem(m.manager.rootItem());
    });
}

orvane_status orvane_manager_set_root(orvane_manager* manager, orvane_item* root) {
    return guarded("orvane_manager_set_root", [&] {
        auto& m = handle(manager, "null manager");
        m.manager.setRootDelegate(documentOf(root));
    });
}

orvane_status orvane_manager_ensure_root(orvane_manager* manager, const char* type, size_t type_len, const char* name,
                                         size_t name_len) {
    return guarded("orvane_manager_ensure_root", [&] {
        auto& m = handle(manager, "null manager");
        const Text t = textArg(type, type_len, "type: null pointer with a length");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        m.manager.ensureRootItemName(t, n);
    });
}

orvane_status orvane_manager_load(orvane_manager* manager, const char* text, size_t text_len) {
    return guarded("orvane_manager_load", [&] { load(handle(manager, "null manager"), text, text_len, nullptr); });
}

orvane_status orvane_manager_load_with_report(orvane_manager* manager, const char* text, size_t text_len,
                                              orvane_report** report) {
    if (report) *report = nullptr;
    std::unique_ptr<orvane_report> made;
    const orvane_status status = guarded("orvane_manager_load_with_report", [&] {
        auto& m = handle(manager, "null manager");
        outArg(report, "null report");
        made = std::make_unique<orvane_report>();
        load(m, text, text_len, &made->findings);
    });
    // A load that ended in an error has findings too: the error among them.
    if ((status == ORVANE_OK || status == ORVANE_ERROR_LOAD) && made) *report = made.release();
    return status;
}

orvane_status orvane_manager_save(const orvane_manager* manager, char** out, size_t* out_len) {
    clearText(out, out_len);
    return guarded("orvane_manager_save", [&] {
        const auto& m = handle(manager, "null manager");
        outArg(out, "null out");
        giveText(std::string_view(m.manager.xml()), out, out_len);
    });
}

orvane_status orvane_manager_set_log(orvane_manager* manager, orvane_log_fn log, void* context) {
    return guarded("orvane_manager_set_log", [&] {
        auto& m = handle(manager, "null manager");
        m.log = log;
        m.context = context;
    });
}

// ---- items ----

orvane_status orvane_item_new(int composite, const char* name, size_t name_len, int repeated, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_new", [&] {
        outArg(out, "null out");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        *out = newItem(orvane::OrvaneDocument::initForCompPropertyWithNameWillHandleRepeatedProperties(composite != 0, n,
                                                                                                      repeated != 0));
    });
}

orvane_item* orvane_item_retain(orvane_item* item) { return retain(item); }

void orvane_item_release(orvane_item* item) { release(item); }

int orvane_item_is_same(const orvane_item* a, const orvane_item* b) {
    const void* pa = a ? a->item.get() : nullptr;
    const void* pb = b ? b->item.get() : nullptr;
    return pa == pb ? 1 : 0;
}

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
    if (out) *out = 0;
    return guarded("orvane_item_is_composite", [&] {
        const auto& it = handle(item, "null item");
        outArg(out, "null out") = it.item->isCompositePropertyNode() ? 1 : 0;
    });
}

orvane_status orvane_item_is_repeated(const orvane_item* item, int* out) {
    if (out) *out = 0;
    return guarded("orvane_item_is_repeated", [&] {
        handle(item, "null item");
        int& o = outArg(out, "null out");
        o = documentOf(item)->handleRepeatedProperties() ? 1 : 0;
    });
}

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
        it.item->setParent(parent ? parent->item : nullptr);
    });
}

orvane_status orvane_item_value(const orvane_item* item, const char* name, size_t name_len, const char* def,
                                size_t def_len, char** out, size_t* out_len) {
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

orvane_status orvane_item_properties(orvane_item* item, orvane_entries** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_properties", [&] {
        auto& it = handle(item, "null item");
        outArg(out, "null out");
        const std::shared_ptr<const orvane::PropertyMap> map = it.item->properties();
        auto list = std::make_unique<orvane_entries>(orvane_entries::Kind::Records);
        list->keys.reserve(map->size());
        list->records.reserve(map->size());
        for (const auto& entry : *map) {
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
        documentOf(item)->addAttribueWithValue(n, v);
    });
}

orvane_status orvane_item_attributes(const orvane_item* item, orvane_entries** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_attributes", [&] {
        handle(item, "null item");
        outArg(out, "null out");
        const auto doc = documentOf(item);
        *out = textEntries(doc->attributes()).release();
    });
}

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
        if (out) *out = made.release();
    });
}

orvane_status orvane_item_add_composite(orvane_item* item, const char* name, size_t name_len, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_add_composite", [&] {
        auto& it = handle(item, "null item");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        auto made = std::make_unique<orvane_item>(nullptr);
        made->item = it.item->addNewCompositeProperty(n);
        if (out) *out = made.release();
    });
}

orvane_status orvane_item_store_child(orvane_item* item, orvane_item* child) {
    return guarded("orvane_item_store_child", [&] {
        auto& it = handle(item, "null item");
        const auto& c = handle(child, "null child");
        it.item->addChildItem(c.item);
    });
}

orvane_status orvane_item_child(const orvane_item* item, const char* name, size_t name_len, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_child", [&] {
        const auto& it = handle(item, "null item");
        outArg(out, "null out");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        if (!n) return;
        if (const auto* found = it.item->childeren().get(*n)) *out = newItem(*found);
    });
}

orvane_status orvane_item_children(const orvane_item* item, orvane_entries** out) {
    if (out) *out = nullptr;
    return guarded("orvane_item_children", [&] {
        const auto& it = handle(item, "null item");
        outArg(out, "null out");
        const orvane::ItemMap& map = it.item->childeren();
        auto list = std::make_unique<orvane_entries>(orvane_entries::Kind::Items);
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

orvane_status orvane_item_remove_all_children(orvane_item* item) {
    return guarded("orvane_item_remove_all_children", [&] { handle(item, "null item").item->deleteAllChildItems(); });
}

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
    return readRecordText("orvane_record_attribute", record, out, out_len, [&](const orvane::PropertyData& r) -> Text {
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        Text d = textArg(def, def_len, "default: null pointer with a length");
        if (!n) return d;
        if (const std::string* found = r.attributes().get(*n)) return *found;
        return d;
    });
}

orvane_status orvane_record_set_attribute(orvane_record* record, const char* name, size_t name_len, const char* value,
                                          size_t value_len) {
    return guarded("orvane_record_set_attribute", [&] {
        auto& r = handle(record, "null record");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        const Text v = textArg(value, value_len, "value: null pointer with a length");
        r.record->addAttributeWithNameWithValue(n, v);
    });
}

orvane_status orvane_record_attributes(const orvane_record* record, orvane_entries** out) {
    if (out) *out = nullptr;
    return guarded("orvane_record_attributes", [&] {
        const auto& r = handle(record, "null record");
        outArg(out, "null out");
        *out = textEntries(r.record->attributes()).release();
    });
}

// ---- load reports ----

size_t orvane_report_count(const orvane_report* report) { return report ? report->findings.size() : 0; }

orvane_status orvane_report_finding(const orvane_report* report, size_t index, orvane_finding_kind* kind, size_t* line,
                                    size_t* column, char** message, size_t* message_len) {
    if (kind) *kind = ORVANE_FINDING_REPAIRED;  // 0, as every out-pointer of a failed call
    if (line) *line = 0;
    if (column) *column = 0;
    clearText(message, message_len);
    return guarded("orvane_report_finding", [&] {
        const auto& r = handle(report, "null report");
        if (index >= r.findings.size()) throw Misuse("index out of range");
        const orvane::LoadFinding& f = r.findings[index];
        if (message) giveText(std::string_view(f.message), message, message_len);
        if (kind) *kind = findingKind(f.kind);
        if (line) *line = f.line;
        if (column) *column = f.column;
    });
}

void orvane_report_free(orvane_report* report) { delete report; }

// ---- entry lists ----

size_t orvane_entries_count(const orvane_entries* entries) { return entries ? entries->keys.size() : 0; }

orvane_status orvane_entries_key(const orvane_entries* entries, size_t index, char** out, size_t* out_len) {
    clearText(out, out_len);
    return guarded("orvane_entries_key", [&] {
        const auto& list = entryAt(entries, index);
        outArg(out, "null out");
        giveText(std::string_view(list.keys[index]), out, out_len);
    });
}

orvane_status orvane_entries_item(const orvane_entries* entries, size_t index, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_entries_item", [&] {
        const auto& list = entryAt(entries, index);
        outArg(out, "null out");
        if (list.kind != orvane_entries::Kind::Items) throw Misuse("not a list of children");
        *out = newItem(list.items[index]);
    });
}

orvane_status orvane_entries_record(const orvane_entries* entries, size_t index, orvane_record** out) {
    if (out) *out = nullptr;
    return guarded("orvane_entries_record", [&] {
        const auto& list = entryAt(entries, index);
        outArg(out, "null out");
        if (list.kind != orvane_entries::Kind::Records) throw Misuse("not a list of properties");
        if (list.records[index]) *out = new orvane_record(list.records[index]);
    });
}

orvane_status orvane_entries_text(const orvane_entries* entries, size_t index, char** out, size_t* out_len) {
    clearText(out, out_len);
    return guarded("orvane_entries_text", [&] {
        const auto& list = entryAt(entries, index);
        outArg(out, "null out");
        if (list.kind != orvane_entries::Kind::Texts) throw Misuse("not a list of attributes");
        giveText(std::string_view(list.texts[index]), out, out_len);
    });
}

void orvane_entries_free(orvane_entries* entries) { delete entries; }

}  // extern "C"
