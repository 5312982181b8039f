// The C interface's handles and the helpers its entry points share: arguments, results, the thread's
// last error, and guarded(), which turns every exception into a status.
#pragma once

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
    // Where the load in progress keeps its log message; null between loads. Each load brings its own, so
    // that a load the log starts cannot touch the message of the load that called the log.
    struct LoadMessage {
        std::string text;
        bool logged = false;
    };
    LoadMessage* loadMessage = nullptr;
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

struct orvane_save_report {
    orvane::SaveReport findings;
};

namespace orvane::detail::capi {


// ---- the thread's last error ----

struct LastError {
    orvane_status status = ORVANE_OK;
    std::string text;
    const char* fixed = nullptr;  // used instead of text when even the reason could not be stored
};

inline thread_local LastError t_lastError;

inline orvane_status setError(orvane_status status, std::string_view op, std::string_view why) noexcept {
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

inline Text textArg(const char* data, std::size_t size, const char* misuse) {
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

inline std::shared_ptr<orvane::OrvaneDocument> documentOf(const orvane_item* item) {
    if (!item) return nullptr;
    auto doc = std::dynamic_pointer_cast<orvane::OrvaneDocument>(item->item);
    if (!doc) throw Misuse("the item is not a document node");
    return doc;
}

// ---- results ----

// Out-pointers are cleared first, so that every failure leaves them null or 0.
inline void clearText(char** out, std::size_t* size) noexcept {
    if (out) *out = nullptr;
    if (size) *size = 0;
}

inline char* copyText(std::string_view text) {
    auto* buffer = new char[text.size() + 1];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return buffer;
}

inline void giveText(std::string_view text, char** out, std::size_t* size) {
    *out = copyText(text);
    if (size) *size = text.size();
}

inline void giveText(const Text& text, char** out, std::size_t* size) {
    if (text) giveText(std::string_view(*text), out, size);
}

inline orvane_item* newItem(std::shared_ptr<orvane::OrvaneItem> item) {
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

inline const orvane_entries& entryAt(const orvane_entries* entries, std::size_t index) {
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
            if (orvane_manager::LoadMessage* kept = raw->loadMessage) {
                try {
                    kept->text = message;
                } catch (...) {
                    kept->text.clear();
                }
                kept->logged = true;
            }
            if (raw->log) raw->log(message.c_str(), message.size(), raw->context);
        });
        *out = m.release();
    });
}

// Loads into the manager's root, with the findings into report when it is not null; a failed load throws
// its reason as the status's text.
inline void load(orvane_manager& m, const char* text, std::size_t size, orvane::LoadReport* report) {
    if (!text) throw Misuse("absent text");
    if (size == ORVANE_NTS) size = std::strlen(text);
    orvane_manager::LoadMessage message;
    struct Keep {
        orvane_manager& m;
        orvane_manager::LoadMessage* outer;
        ~Keep() { m.loadMessage = outer; }
    } keep{m, std::exchange(m.loadMessage, &message)};
    const std::string_view view(text, size);
    if (report ? m.manager.loadXmlString(view, *report) : m.manager.loadXmlString(view)) return;
    if (!message.logged)
        throw Reported(ORVANE_ERROR_LOAD, "orvane_manager_load: the text holds no document element; nothing changed");
    throw Reported(ORVANE_ERROR_LOAD, std::move(message.text));
}

inline orvane_finding_kind findingKind(orvane::LoadFindingKind kind) noexcept {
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

inline const orvane::SaveFinding& saveFindingAt(const orvane_save_report* report, std::size_t index) {
    const auto& r = handle(report, "null report");
    if (index >= r.findings.size()) throw Misuse("index out of range");
    return r.findings[index];
}

inline orvane_save_finding_kind saveFindingKind(orvane::SaveFindingKind kind) noexcept {
    switch (kind) {
        case orvane::SaveFindingKind::NotKept: return ORVANE_SAVE_NOT_KEPT;
        case orvane::SaveFindingKind::Changed: return ORVANE_SAVE_CHANGED;
        case orvane::SaveFindingKind::TooDeep: return ORVANE_SAVE_TOO_DEEP;
    }
    return ORVANE_SAVE_CHANGED;
}

}  // namespace orvane::detail::capi
