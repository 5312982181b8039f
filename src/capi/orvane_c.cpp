// The C interface, written over the public C++ API only: every handle holds a shared pointer (or the
// manager itself), every call runs inside guarded(), which turns each exception into a status and the
// thread's last error, so that nothing thrown ever reaches a C frame.
#include "capi/capi_support.h"

#include <cstring>
#include <string>
#include <utility>

using namespace orvane::detail::capi;  // NOLINT(google-build-using-namespace): the entry points' own helpers

extern "C" {

// ---- errors, texts, version ----

const char* orvane_last_error(void) {
    // The pointer belongs to this thread's record and holds until the next failing call on the
    // thread; failures on other threads do not touch it. A successful call does not clear it, so
    // the text may be that of an older failure.
    const LastError& e = t_lastError;
    return e.fixed ? e.fixed : e.text.c_str();
}

// Stays at the last failure's status after later successes, so whether a call worked is told by
// its own return value, not by this.
orvane_status orvane_last_status(void) { return t_lastError.status; }

const char* orvane_status_text(orvane_status status) {
    // The switch has no default, so a compiler can warn about an enumerator left out; the return
    // after it serves numbers from C that match no enumerator.
    switch (status) {
        case ORVANE_OK: return "ok";
        case ORVANE_ERROR_ARGUMENT: return "misuse: a bad argument; nothing was changed";
        case ORVANE_ERROR_LOAD: return "the load made no document, or ended in an error";
        case ORVANE_ERROR_MEMORY: return "out of memory";
        case ORVANE_ERROR_INTERNAL: return "an internal failure";
    }
    return "an unknown status";
}

// Matches the new char[] in copyText, so texts handed out by this interface must come back here
// and not go to free(). Null is accepted.
void orvane_string_free(char* text) { delete[] text; }  // NOLINT(readability-non-const-parameter): the caller's own text

const char* orvane_version(void) { return orvane::versionText(); }

int orvane_version_number(void) { return orvane::versionNumber(); }

// ---- the document manager ----

orvane_status orvane_manager_new(int repeated, orvane_manager** out) {
    // Any nonzero value counts as true. The factory runs inside newManager's guarded(), so its
    // exceptions become a status too.
    return newManager("orvane_manager_new", out,
                      [&] { return orvane::OrvaneDocumentManager::initForMultiProperties(repeated != 0); });
}

orvane_status orvane_manager_new_with_root(orvane_item* root, orvane_manager** out) {
    if (out) *out = nullptr;
    std::shared_ptr<orvane::OrvaneDocument> doc;
    // The root is checked in a guarded() of its own, so an item that is not a document ends the
    // call before a manager is made. A null root passes the check and gives a null document. Both
    // steps use the same operation name, so the caller sees one call in the error text.
    const orvane_status st = guarded("orvane_manager_new_with_root", [&] { doc = documentOf(root); });
    if (st != ORVANE_OK) return st;
    return newManager("orvane_manager_new_with_root", out,
                      [&] { return orvane::OrvaneDocumentManager::initWithItem(std::move(doc)); });
}

// Adds one reference to the same handle and returns it; each retain needs a release of its own.
// Null passes through.
orvane_manager* orvane_manager_retain(orvane_manager* manager) { return retain(manager); }

// The handle starts with one reference from its creation and is deleted when the last one goes.
// Null is ignored.
void orvane_manager_release(orvane_manager* manager) { release(manager); }

orvane_status orvane_manager_root(const orvane_manager* manager, orvane_item** out) {
    if (out) *out = nullptr;
    return guarded("orvane_manager_root", [&] {
        // Each call makes a new handle that shares the item, so two handles to the same root
        // differ as pointers and each has to be released. Without a root, *out stays null and the
        // status is still ORVANE_OK.
        const auto& m = handle(manager, "null manager");
        outArg(out, "null out");
        *out = newItem(m.manager.rootItem());
    });
}

orvane_status orvane_manager_set_root(orvane_manager* manager, orvane_item* root) {
    return guarded("orvane_manager_set_root", [&] {
        auto& m = handle(manager, "null manager");
        // documentOf runs first, so an item that is not a document is refused before the manager
        // is touched. A null handle passes a null document on.
        m.manager.setRootDelegate(documentOf(root));
    });
}

orvane_status orvane_manager_ensure_root(orvane_manager* manager, const char* type, size_t type_len, const char* name,
                                         size_t name_len) {
    return guarded("orvane_manager_ensure_root", [&] {
        auto& m = handle(manager, "null manager");
        // A null pointer with length 0 or ORVANE_NTS means an absent text, and a pointer with
        // length 0 an empty one; null with length 5 is misuse. Both texts are converted before the
        // manager is called, so a bad name changes nothing.
        const Text t = textArg(type, type_len, "type: null pointer with a length");
        const Text n = textArg(name, name_len, "name: null pointer with a length");
        m.manager.ensureRootItemName(t, n);
    });
}

orvane_status orvane_manager_load(orvane_manager* manager, const char* text, size_t text_len) {
    // Unlike the text arguments above, a null text is refused here even with length 0. When the
    // load fails, the last error is the message the manager logged, without the operation's name
    // in front.
    return guarded("orvane_manager_load", [&] { load(handle(manager, "null manager"), text, text_len, nullptr); });
}

orvane_status orvane_manager_load_with_report(orvane_manager* manager, const char* text, size_t text_len,
                                              orvane_report** report) {
    if (report) *report = nullptr;
    // Lives outside the guarded body so that the findings survive the exception a failed load
    // throws. The caller therefore gets a report to free after ORVANE_ERROR_LOAD as well, while
    // misuse and lack of memory leave it null.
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
        // The copy is made within this expression, so the view does not outlive the text it looks
        // at.
        giveText(std::string_view(m.manager.xml()), out, out_len);
    });
}

orvane_status orvane_manager_save_with_report(const orvane_manager* manager, char** out, size_t* out_len,
                                              orvane_save_report** report) {
    clearText(out, out_len);
    if (report) *report = nullptr;
    return guarded("orvane_manager_save_with_report", [&] {
        const auto& m = handle(manager, "null manager");
        outArg(out, "null out");
        outArg(report, "null report");
        auto made = std::make_unique<orvane_save_report>();
        const std::string text = m.manager.xml(made->findings);
        // The last step that can throw: if the copy fails, made frees the report and the caller
        // gets neither text nor report. Handing over the report after it cannot fail.
        giveText(std::string_view(text), out, out_len);
        *report = made.release();
    });
}

orvane_status orvane_manager_set_log(orvane_manager* manager, orvane_log_fn log, void* context) {
    return guarded("orvane_manager_set_log", [&] {
        auto& m = handle(manager, "null manager");
        // The manager's log hook reads both fields at each message, so a change counts from the
        // next message on, and a null log turns the calls off. The context is stored as a bare
        // pointer and must stay valid while it is set.
        m.log = log;
        m.context = context;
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
        // Each out-pointer is optional. The message goes first because its copy is the one step
        // here that can run out of memory; the plain values follow once nothing can fail, so a
        // failed call leaves them all at 0.
        if (message) giveText(std::string_view(f.message), message, message_len);
        if (kind) *kind = findingKind(f.kind);
        if (line) *line = f.line;
        if (column) *column = f.column;
    });
}

// Messages already fetched are copies and stay valid until freed on their own.
void orvane_report_free(orvane_report* report) { delete report; }

// ---- save reports ----


size_t orvane_save_report_count(const orvane_save_report* report) { return report ? report->findings.size() : 0; }

orvane_status orvane_save_report_finding(const orvane_save_report* report, size_t index, orvane_save_finding_kind* kind,
                                         char** property, size_t* property_len, char** attribute, size_t* attribute_len,
                                         char** message, size_t* message_len) {
    if (kind) *kind = ORVANE_SAVE_NOT_KEPT;  // 0, as every out-pointer of a failed call
    clearText(property, property_len);
    clearText(attribute, attribute_len);
    clearText(message, message_len);
    return guarded("orvane_save_report_finding", [&] {
        // Refuses a null report or an index past the end before any text is copied.
        const orvane::SaveFinding& f = saveFindingAt(report, index);
        // Every text is made before any is handed out, so that a failure leaves every out-pointer null.
        using Owned = std::unique_ptr<char[]>;
        // An absent property gives a null pointer and an empty one a pointer to "", so the caller
        // can tell them apart although both have length 0.
        Owned p(property && f.property ? copyText(*f.property) : nullptr);
        Owned a(attribute && f.attribute ? copyText(*f.attribute) : nullptr);
        Owned m(message ? copyText(f.message) : nullptr);
        // Nothing from here on throws; release() only hands the buffers over. Had a later copy
        // failed, the earlier ones would have been freed by their owners.
        if (property) {
            *property = p.release();
            if (property_len && f.property) *property_len = f.property->size();
        }
        if (attribute) {
            *attribute = a.release();
            if (attribute_len && f.attribute) *attribute_len = f.attribute->size();
        }
        if (message) {
            *message = m.release();
            if (message_len) *message_len = f.message.size();
        }
        if (kind) *kind = saveFindingKind(f.kind);
    });
}

size_t orvane_save_report_path_size(const orvane_save_report* report, size_t index) {
    // A null report or a bad index gives 0, the same as an empty path, and leaves the last error
    // alone, so a loop over the levels needs no check first.
    return report && index < report->findings.size() ? report->findings[index].path.size() : 0;
}

orvane_status orvane_save_report_path_key(const orvane_save_report* report, size_t index, size_t level, char** out,
                                          size_t* out_len) {
    clearText(out, out_len);
    return guarded("orvane_save_report_path_key", [&] {
        const orvane::SaveFinding& f = saveFindingAt(report, index);
        outArg(out, "null out");
        // Levels count from 0: a path of three keys takes 0 to 2, and 3 is refused.
        if (level >= f.path.size()) throw Misuse("level out of range");
        giveText(std::string_view(f.path[level]), out, out_len);
    });
}

void orvane_save_report_free(orvane_save_report* report) { delete report; }

// ---- entry lists ----

size_t orvane_entries_count(const orvane_entries* entries) { return entries ? entries->keys.size() : 0; }

orvane_status orvane_entries_key(const orvane_entries* entries, size_t index, char** out, size_t* out_len) {
    clearText(out, out_len);
    return guarded("orvane_entries_key", [&] {
        // The index is checked against keys, which sets the length for every kind of list, so this
        // call needs no test of the kind.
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
        // Must come before the vector is indexed: entryAt checked only keys, and in a list of
        // another kind items is empty, so the same index would read past its end.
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
        // An entry without a record leaves *out null with ORVANE_OK, just as newItem does for an
        // entry without an item. Otherwise the caller owns a new handle that shares the record.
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

// Handles and texts taken from the list remain usable, since the handles share ownership of their
// objects and the texts are copies.
void orvane_entries_free(orvane_entries* entries) { delete entries; }

}  // extern "C"
