/**
 * @file orvane_c.h
 * @brief Orvane's C interface: the whole host API in plain C99, for hosts in any language.
 *
 * Conventions that hold for every function below:
 * - Handles are opaque. Managers, items and records are reference counted: a function that hands out a
 *   handle hands out one reference, *_retain adds one, *_release drops one, and the object underneath
 *   lives at least as long as any handle to it is held. Entry lists and load reports are plain values
 *   that the caller frees once.
 * - A text argument is a UTF-8 pointer plus its length in bytes. A null pointer (with length 0 or
 *   ORVANE_NTS) is an absent text; a non-null pointer with length 0 is the empty text. ORVANE_NTS as
 *   the length means the text ends at its first NUL byte.
 * - A returned text is written to a char** that the caller owns and frees with orvane_string_free: null
 *   for an absent text, otherwise a buffer with a NUL byte after its last byte (the text may hold NUL
 *   bytes of its own, so its length is written to the size_t* when that pointer is not null).
 * - A function that can fail returns an orvane_status. On any status but ORVANE_OK every out-pointer is
 *   set to null or 0 and orvane_last_error() gives the reason; misuse (ORVANE_ERROR_ARGUMENT) leaves
 *   every object as it was. A null text pointer with a length other than 0 or ORVANE_NTS is misuse.
 * - No C++ exception ever leaves a function of this interface.
 * - Threads: handles may be retained and released on any thread, and the last error is per thread. Any
 *   number of threads may call reading operations on one tree at the same time; an operation that
 *   changes a tree, or a load into its manager, needs the caller to keep every other call on that tree
 *   out while it runs. The readers are the functions that take their object as a const pointer (the
 *   lookups, the name, type, value and attribute readers, orvane_item_children, orvane_manager_save, ...)
 *   and orvane_item_properties; entry lists and load reports are the caller's own values. Besides that,
 *   an object's name, type and value and a manager's root may be read on one thread while another
 *   replaces them. orvane_manager_load called from that manager's own log is refused (ARGUMENT).
 */
#ifndef ORVANE_ORVANE_C_H
#define ORVANE_ORVANE_C_H

// This header is C: the C++ spellings that clang-tidy suggests do not compile there.
// NOLINTBEGIN(modernize-use-using,modernize-deprecated-headers)
#include <orvane/export.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/// The length argument of a text that ends at its first NUL byte.
#define ORVANE_NTS ((size_t)-1)

/// What a call of the C interface came to.
typedef enum orvane_status {
    ORVANE_OK = 0,              ///< The call did what it says.
    ORVANE_ERROR_ARGUMENT = 1,  ///< Misuse: a null handle, a bad text or an argument the operation refuses; nothing changed.
    ORVANE_ERROR_LOAD = 2,      ///< A load made no document, or ended in an error (what was read before the error stays).
    ORVANE_ERROR_MEMORY = 3,    ///< The library ran out of memory.
    ORVANE_ERROR_INTERNAL = 4   ///< Any other failure inside the library.
} orvane_status;

/// A document manager: the host's handle on one document (its root item, loading and saving).
typedef struct orvane_manager orvane_manager;
/// An item of a document tree.
typedef struct orvane_item orvane_item;
/// A property record: a name, a value and extra attributes of its own.
typedef struct orvane_record orvane_record;
/// A list of map entries in the map's order, taken when the list is made: children, properties or attributes.
typedef struct orvane_entries orvane_entries;

/// Receives the one message of a load that ended in an error (size bytes, NUL after them) and the context given with it.
typedef void (*orvane_log_fn)(const char* message, size_t size, void* context);

// ---- errors, texts, version ----

/// The reason of the latest call on this thread that did not return ORVANE_OK ("" when none has); valid until the next such call on this thread.
ORVANE_API const char* orvane_last_error(void);
/// The status of the latest call on this thread that did not return ORVANE_OK (ORVANE_OK when none has).
ORVANE_API orvane_status orvane_last_status(void);
/// Frees a text that the library returned; null is allowed.
ORVANE_API void orvane_string_free(char* text);
/// A static text in plain words for status, e.g. "misuse: a bad argument" for ORVANE_ERROR_ARGUMENT; never null, also for a value outside the enum.
ORVANE_API const char* orvane_status_text(orvane_status status);
/// The version of the library that is loaded, e.g. "2.2.0"; a static text, never null.
ORVANE_API const char* orvane_version(void);
/// The version of the library that is loaded as one number, major * 10000 + minor * 100 + patch (compare
/// with ORVANE_VERSION_NUMBER of <orvane/version.h>, the version compiled against).
ORVANE_API int orvane_version_number(void);

// ---- the document manager ----

/// Makes a manager with a new empty root item; repeated (non-zero) chooses the repeated-entry holder for the whole tree.
ORVANE_API orvane_status orvane_manager_new(int repeated, orvane_manager** out);
/// Makes a manager whose root is the given item itself (null leaves it without a root); ARGUMENT when the item is not a document node.
ORVANE_API orvane_status orvane_manager_new_with_root(orvane_item* root, orvane_manager** out);
/// Adds a reference to the manager and returns it; null passes through.
ORVANE_API orvane_manager* orvane_manager_retain(orvane_manager* manager);
/// Drops a reference to the manager; the last one frees it (its root lives on while item handles hold it). Null is allowed.
ORVANE_API void orvane_manager_release(orvane_manager* manager);
/// Writes a new handle on the root item to *out, or null when the manager has none.
ORVANE_API orvane_status orvane_manager_root(const orvane_manager* manager, orvane_item** out);
/// Makes the item the root (null leaves the manager without one); ARGUMENT when the item is not a document node.
ORVANE_API orvane_status orvane_manager_set_root(orvane_manager* manager, orvane_item* root);
/// Makes a root with the unique-name holder when there is none, then sets its type and name.
ORVANE_API orvane_status orvane_manager_ensure_root(orvane_manager* manager, const char* type, size_t type_len,
                                                    const char* name, size_t name_len);
/// Loads UTF-8 XML text into the root; LOAD when no document could be made (nothing changed) or the load ended in an error (the log message is the reason).
ORVANE_API orvane_status orvane_manager_load(orvane_manager* manager, const char* text, size_t text_len);
/// Writes the whole tree as XML text to *out (its length to *out_len when not null); ARGUMENT when an item contains itself.
ORVANE_API orvane_status orvane_manager_save(const orvane_manager* manager, char** out, size_t* out_len);
/// Sends the message of each failed load to log as well (null stops that); the manager never writes to standard error.
ORVANE_API orvane_status orvane_manager_set_log(orvane_manager* manager, orvane_log_fn log, void* context);

// ---- load reports ----

/// What a finding of a load report is about.
typedef enum orvane_finding_kind {
    ORVANE_FINDING_REPAIRED = 0,          ///< The parser repaired broken text (a mismatched or unclosed tag, a stray '&', ...).
    ORVANE_FINDING_INVALID_UTF8 = 1,      ///< Bytes that were not UTF-8 were replaced by U+FFFD.
    ORVANE_FINDING_UNDEFINED_ENTITY = 2,  ///< A reference to an undefined entity was dropped.
    ORVANE_FINDING_REPLACED = 3,          ///< A later item or property of the same name replaced an earlier one.
    ORVANE_FINDING_NOT_KEPT = 4,          ///< Content that the text form does not keep (it is dropped or written back otherwise).
    ORVANE_FINDING_ERROR = 5              ///< The error that ended the load (the reason orvane_manager_load gives).
} orvane_finding_kind;

/// The findings of one load, in the order the load made them.
typedef struct orvane_report orvane_report;

/// Loads as orvane_manager_load does and writes the load's findings to *report, on ORVANE_OK and ORVANE_ERROR_LOAD alike (null otherwise).
ORVANE_API orvane_status orvane_manager_load_with_report(orvane_manager* manager, const char* text, size_t text_len,
                                                         orvane_report** report);
/// The number of findings in the report (0 for null).
ORVANE_API size_t orvane_report_count(const orvane_report* report);
/// Writes finding index's kind, line, column and message to the out-pointers that are not null; ARGUMENT when index is not below the count.
ORVANE_API orvane_status orvane_report_finding(const orvane_report* report, size_t index, orvane_finding_kind* kind,
                                               size_t* line, size_t* column, char** message, size_t* message_len);
/// Frees the report; null is allowed.
ORVANE_API void orvane_report_free(orvane_report* report);

// ---- save reports ----

/// What a finding of a save report is about.
typedef enum orvane_save_finding_kind {
    ORVANE_SAVE_NOT_KEPT = 0,  ///< Left out of the text, or written in a form that loads as nothing.
    ORVANE_SAVE_CHANGED = 1,   ///< Written, but it loads back different (characters dropped, a name given otherwise).
    ORVANE_SAVE_TOO_DEEP = 2   ///< The item lies deeper than a load reads: the text is written whole and will not load.
} orvane_save_finding_kind;

/// The findings of one save, in the order of the text.
typedef struct orvane_save_report orvane_save_report;

/// Saves as orvane_manager_save does and writes to *report one finding per place where the text does not carry the tree (null when the call fails).
ORVANE_API orvane_status orvane_manager_save_with_report(const orvane_manager* manager, char** out, size_t* out_len,
                                                         orvane_save_report** report);
/// The number of findings in the report (0 for null).
ORVANE_API size_t orvane_save_report_count(const orvane_save_report* report);
/// Writes finding index's kind, property key and attribute key (null when the finding is not about one) and message to the out-pointers that are not null; ARGUMENT when index is not below the count.
ORVANE_API orvane_status orvane_save_report_finding(const orvane_save_report* report, size_t index,
                                                    orvane_save_finding_kind* kind, char** property,
                                                    size_t* property_len, char** attribute, size_t* attribute_len,
                                                    char** message, size_t* message_len);
/// The number of keys in the path of finding index, from the root's child down (0 for the root, or when index is not below the count).
ORVANE_API size_t orvane_save_report_path_size(const orvane_save_report* report, size_t index);
/// Writes key level of the path of finding index to *out; ARGUMENT when either is out of range.
ORVANE_API orvane_status orvane_save_report_path_key(const orvane_save_report* report, size_t index, size_t level,
                                                     char** out, size_t* out_len);
/// Frees the report; null is allowed.
ORVANE_API void orvane_save_report_free(orvane_save_report* report);

// ---- items ----

/// Makes a new item outside any tree: composite or plain, with the name (absent allowed) and the holder kind.
ORVANE_API orvane_status orvane_item_new(int composite, const char* name, size_t name_len, int repeated,
                                         orvane_item** out);
/// Adds a reference to the item handle and returns it; null passes through.
ORVANE_API orvane_item* orvane_item_retain(orvane_item* item);
/// Drops a reference to the item handle; the last one lets go of the item. Null is allowed.
ORVANE_API void orvane_item_release(orvane_item* item);
/// 1 when both handles stand for the same item (or both are null), else 0.
ORVANE_API int orvane_item_is_same(const orvane_item* a, const orvane_item* b);

/// Writes the item's name to *out (null when absent).
ORVANE_API orvane_status orvane_item_name(const orvane_item* item, char** out, size_t* out_len);
/// Replaces the item's name (absent allowed); the parent's child map is not re-keyed (see orvane_item_rename).
ORVANE_API orvane_status orvane_item_set_name(orvane_item* item, const char* name, size_t name_len);
/// Writes the item's type to *out (null when absent).
ORVANE_API orvane_status orvane_item_type(const orvane_item* item, char** out, size_t* out_len);
/// Replaces the item's type (absent allowed).
ORVANE_API orvane_status orvane_item_set_type(orvane_item* item, const char* type, size_t type_len);
/// Writes 1 to *out for an item that holds a composite property, else 0.
ORVANE_API orvane_status orvane_item_is_composite(const orvane_item* item, int* out);
/// Writes 1 to *out when the item keeps its properties in the repeated-entry holder, else 0; ARGUMENT when it is not a document node.
ORVANE_API orvane_status orvane_item_is_repeated(const orvane_item* item, int* out);
/// Writes a new handle on the parent to *out, or null when there is none or it has gone.
ORVANE_API orvane_status orvane_item_parent(const orvane_item* item, orvane_item** out);
/// Sets the parent link (held weakly; null clears it); no child map changes.
ORVANE_API orvane_status orvane_item_set_parent(orvane_item* item, orvane_item* parent);

/// Writes the property's value under name to *out, or a copy of def when there is none (an empty value is returned as it is).
ORVANE_API orvane_status orvane_item_value(const orvane_item* item, const char* name, size_t name_len,
                                           const char* def, size_t def_len, char** out, size_t* out_len);
/// Adds a property through the item's holder (the unique-name holder replaces the value under a held name); ARGUMENT for an absent name there.
ORVANE_API orvane_status orvane_item_add_property(orvane_item* item, const char* name, size_t name_len,
                                                  const char* value, size_t value_len);
/// Removes the property under the entry key (nothing when there is none); ARGUMENT for an absent key.
ORVANE_API orvane_status orvane_item_remove_property(orvane_item* item, const char* key, size_t key_len);
/// Writes the item's properties to *out: each record under its entry key, in order.
ORVANE_API orvane_status orvane_item_properties(orvane_item* item, orvane_entries** out);
/// Stores an attribute on the property under the entry key (nothing when there is none); ARGUMENT when the attribute name or value is absent.
ORVANE_API orvane_status orvane_item_set_property_attribute(orvane_item* item, const char* key, size_t key_len,
                                                            const char* name, size_t name_len, const char* value,
                                                            size_t value_len);
/// Writes the attribute of the property under the entry key to *out, or a copy of def when there is none.
ORVANE_API orvane_status orvane_item_property_attribute(const orvane_item* item, const char* key, size_t key_len,
                                                        const char* name, size_t name_len, const char* def,
                                                        size_t def_len, char** out, size_t* out_len);
/// Writes the item's own attribute under name to *out, or a copy of def when there is none.
ORVANE_API orvane_status orvane_item_attribute(const orvane_item* item, const char* name, size_t name_len,
                                               const char* def, size_t def_len, char** out, size_t* out_len);
/// Stores the item's own attribute (an absent value removes it); ARGUMENT for an absent name or an item that is not a document node.
ORVANE_API orvane_status orvane_item_set_attribute(orvane_item* item, const char* name, size_t name_len,
                                                   const char* value, size_t value_len);
/// Writes the item's own attributes to *out, in order; ARGUMENT for an item that is not a document node.
ORVANE_API orvane_status orvane_item_attributes(const orvane_item* item, orvane_entries** out);

/// Makes, stores and returns a new plain child (to *out when not null); an absent or empty name gets a free "Name<n>".
ORVANE_API orvane_status orvane_item_add_child(orvane_item* item, const char* type, size_t type_len, const char* name,
                                               size_t name_len, orvane_item** out);
/// Makes, stores and returns a new composite child (to *out when not null); an absent or empty name gets a free "Name<n>".
ORVANE_API orvane_status orvane_item_add_composite(orvane_item* item, const char* name, size_t name_len,
                                                   orvane_item** out);
/// Stores child under its current name, replacing an entry there; ARGUMENT when the child's name is absent.
ORVANE_API orvane_status orvane_item_store_child(orvane_item* item, orvane_item* child);
/// Writes a new handle on the child under name to *out, or null when there is none.
ORVANE_API orvane_status orvane_item_child(const orvane_item* item, const char* name, size_t name_len,
                                           orvane_item** out);
/// Writes the item's children to *out: each child under its name in the child map, in order.
ORVANE_API orvane_status orvane_item_children(const orvane_item* item, orvane_entries** out);
/// Removes the child under name (nothing when there is none; its parent link stays); ARGUMENT for an absent name.
ORVANE_API orvane_status orvane_item_remove_child(orvane_item* item, const char* name, size_t name_len);
/// Empties the child map; the children's parent links stay.
ORVANE_API orvane_status orvane_item_remove_all_children(orvane_item* item);
/// Moves the item to a new name in its parent's child map; writes 1 to *renamed (when not null) if it did, 0 when that cannot be done (no change).
ORVANE_API orvane_status orvane_item_rename(orvane_item* item, const char* name, size_t name_len, int* renamed);

// ---- property records ----

/// Makes a new record with the name and value (absent allowed) and no attributes, outside any item.
ORVANE_API orvane_status orvane_record_new(const char* name, size_t name_len, const char* value, size_t value_len,
                                           orvane_record** out);
/// Adds a reference to the record handle and returns it; null passes through.
ORVANE_API orvane_record* orvane_record_retain(orvane_record* record);
/// Drops a reference to the record handle; the last one lets go of the record. Null is allowed.
ORVANE_API void orvane_record_release(orvane_record* record);
/// 1 when both handles stand for the same record (or both are null), else 0.
ORVANE_API int orvane_record_is_same(const orvane_record* a, const orvane_record* b);
/// Writes the record's name to *out (null when absent).
ORVANE_API orvane_status orvane_record_name(const orvane_record* record, char** out, size_t* out_len);
/// Replaces the record's name (absent allowed); the entry key it is held under stays.
ORVANE_API orvane_status orvane_record_set_name(orvane_record* record, const char* name, size_t name_len);
/// Writes the record's value to *out (null when absent).
ORVANE_API orvane_status orvane_record_value(const orvane_record* record, char** out, size_t* out_len);
/// Replaces the record's value (absent allowed).
ORVANE_API orvane_status orvane_record_set_value(orvane_record* record, const char* value, size_t value_len);
/// Writes the record's attribute under name to *out, or a copy of def when there is none.
ORVANE_API orvane_status orvane_record_attribute(const orvane_record* record, const char* name, size_t name_len,
                                                 const char* def, size_t def_len, char** out, size_t* out_len);
/// Stores an attribute on the record, replacing an earlier value; ARGUMENT when the name or value is absent.
ORVANE_API orvane_status orvane_record_set_attribute(orvane_record* record, const char* name, size_t name_len,
                                                     const char* value, size_t value_len);
/// Writes the record's attributes to *out, in order.
ORVANE_API orvane_status orvane_record_attributes(const orvane_record* record, orvane_entries** out);

// ---- entry lists ----

/// The number of entries in the list (0 for null).
ORVANE_API size_t orvane_entries_count(const orvane_entries* entries);
/// Writes the key of entry index to *out; ARGUMENT when index is not below the count.
ORVANE_API orvane_status orvane_entries_key(const orvane_entries* entries, size_t index, char** out,
                                            size_t* out_len);
/// Writes a new handle on the item of entry index to *out; ARGUMENT when the list is not of children or index is out of range.
ORVANE_API orvane_status orvane_entries_item(const orvane_entries* entries, size_t index, orvane_item** out);
/// Writes a new handle on the record of entry index to *out; ARGUMENT when the list is not of properties or index is out of range.
ORVANE_API orvane_status orvane_entries_record(const orvane_entries* entries, size_t index, orvane_record** out);
/// Writes the value of attribute entry index to *out; ARGUMENT when the list is not of attributes or index is out of range.
ORVANE_API orvane_status orvane_entries_text(const orvane_entries* entries, size_t index, char** out,
                                             size_t* out_len);
/// Frees the list (the items and records it named live on while held elsewhere); null is allowed.
ORVANE_API void orvane_entries_free(orvane_entries* entries);

#ifdef __cplusplus
}  // extern "C"
#endif
// NOLINTEND(modernize-use-using,modernize-deprecated-headers)

#endif  // ORVANE_ORVANE_C_H
