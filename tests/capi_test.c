/* Tests of the C interface, written in C99 as a C host would use it. Run with a case name to run one case;
 * without, every case runs. A failed check prints where and goes on with the next case. */
#include <orvane/orvane_c.h>
#include <orvane/version.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs a table of test functions against the orvane C interface and turns the result into an exit
   code. main walks kCases, puts the case name in g_case, calls the function and compares
   g_failures before and after to print ok or FAILED. CHECK prints a false condition with the
   library's last error text, counts it and lets the function go on, so later lines of a case still
   run after a failed one. Cases that need managers, items or lists create their own and hand them
   back through the matching release or free calls; what they share is the two globals and the
   kReturn document. */
static int g_failures = 0;
/* main sets this before it calls a case, so that CHECK can name the running case in its message. */
static const char* g_case = "";

/* The do/while(0) makes the macro one statement, so it also works as the body of an unbraced loop.
   The condition is evaluated once, and the last error is read after it, only when it was false. A
   success does not clear an earlier error text, so the printed reason can belong to an older call. */
#define CHECK(cond)                                                                         \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            fprintf(stderr, "%s:%d: [%s] check failed: %s (last error: %s)\n", __FILE__,  \
                    __LINE__, g_case, #cond, orvane_last_error());                          \
            ++g_failures;                                                                   \
        }                                                                                   \
    } while (0)

/* The call ends up inside the single condition of CHECK, so it runs exactly once and calls with
   side effects can be wrapped directly. */
#define CHECK_OK(call) CHECK((call) == ORVANE_OK)

/* True when the returned text is present and holds exactly the NUL-terminated expected bytes. */
static int text_is(char* text, size_t size, const char* expected) {
    /* The order matters: null is ruled out first, then the size must equal the expected length,
       and only then are bytes read. For "draft" that means size 5, five equal bytes and a NUL at
       index 5, one past the counted bytes. */
    int same = text != NULL && size == strlen(expected) && memcmp(text, expected, size) == 0 && text[size] == '\0';
    /* The text is freed whether or not it matched, so the caller must not use it afterwards. This
       lets the cases reuse one text variable for getter after getter without freeing in between. */
    orvane_string_free(text);
    return same;
}

/* A null haystack counts as not containing the needle, so a getter that left its text null gives a
   failed check instead of a crash. By the same rule a negated use is true for null. */
static int contains(const char* haystack, const char* needle) { return haystack && strstr(haystack, needle) != NULL; }

/* The cases depend on the counts in this document: the root has one attribute besides name and
   type, one property and two children, and only Employer1 has a property. Adding an element here
   changes the expected counts and indexes in the cases that walk or change the tree. */
static const char* const kReturn =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Return name=\"Return2024\" type=\"IndividualReturn\" locale=\"de-DE\">\n"
    "\t<Property name=\"Status\">draft</Property>\n"
    "\t<Object name=\"Employer1\" type=\"Wage\">\n"
    "\t\t<Property name=\"Amount\" currency=\"EUR\">58200.00</Property>\n"
    "\t</Object>\n"
    "\t<Object name=\"Employer2\" type=\"Wage\"/>\n"
    "</Return>\n";

/* Gives the caller a manager that already holds kReturn; the caller releases it. If creation
   fails, m stays null, the load is refused for the null manager, and both failures are counted. */
static orvane_manager* loaded(int repeated) {
    orvane_manager* m = NULL;
    CHECK_OK(orvane_manager_new(repeated, &m));
    /* ORVANE_NTS stands where a byte count would go and tells the call to take the text up to its
       NUL terminator. */
    CHECK_OK(orvane_manager_load(m, kReturn, ORVANE_NTS));
    return m;
}

/* The returned handle is a reference of its own: it has to be released separately and stays usable
   after the manager is gone, which the ownership case relies on. */
static orvane_item* root_of(orvane_manager* m) {
    orvane_item* root = NULL;
    CHECK_OK(orvane_manager_root(m, &root));
    CHECK(root != NULL);
    return root;
}

/* ---- main paths ---- */

static void load_read_change_save(void) {
    orvane_manager* m = loaded(0);
    orvane_item* root = root_of(m);
    char* text = NULL;
    size_t size = 0;

    CHECK_OK(orvane_item_name(root, &text, &size));
    CHECK(text_is(text, size, "Return2024"));
    CHECK_OK(orvane_item_type(root, &text, &size));
    CHECK(text_is(text, size, "IndividualReturn"));
    CHECK_OK(orvane_item_attribute(root, "locale", ORVANE_NTS, NULL, 0, &text, &size));
    CHECK(text_is(text, size, "de-DE"));
    /* The default is for a missing property. Status exists, so draft comes back here, while the
       next call asks for a name that is not there and gets unknown. */
    CHECK_OK(orvane_item_value(root, "Status", ORVANE_NTS, "unknown", ORVANE_NTS, &text, &size));
    CHECK(text_is(text, size, "draft"));
    CHECK_OK(orvane_item_value(root, "Missing", ORVANE_NTS, "unknown", ORVANE_NTS, &text, &size));
    CHECK(text_is(text, size, "unknown"));
    /* An empty value is returned as it is, not replaced by the default. */
    CHECK_OK(orvane_item_add_property(root, "Empty", ORVANE_NTS, "", 0));
    CHECK_OK(orvane_item_value(root, "Empty", ORVANE_NTS, "unknown", ORVANE_NTS, &text, &size));
    CHECK(text_is(text, size, ""));
    CHECK_OK(orvane_item_remove_property(root, "Empty", ORVANE_NTS)); /* the text form does not keep it */
    /* Absent default, missing property: absent result. */
    text = (char*)"sentinel";
    /* The sentinel is a string literal and must not reach orvane_string_free. Starting from a
       non-null pointer shows that the call itself writes the null. */
    CHECK_OK(orvane_item_value(root, "Missing", ORVANE_NTS, NULL, 0, &text, &size));
    CHECK(text == NULL && size == 0);

    orvane_item* wage = NULL;
    CHECK_OK(orvane_item_add_child(root, "Wage", ORVANE_NTS, "Employer3", ORVANE_NTS, &wage));
    CHECK_OK(orvane_item_add_property(wage, "Amount", ORVANE_NTS, "850", ORVANE_NTS));
    /* A byte count and ORVANE_NTS can be mixed in one call, since each text argument has its own
       length: here 3 covers exactly EUR. */
    CHECK_OK(orvane_item_set_property_attribute(wage, "Amount", ORVANE_NTS, "currency", ORVANE_NTS, "EUR", 3));
    CHECK_OK(orvane_item_property_attribute(wage, "Amount", ORVANE_NTS, "currency", ORVANE_NTS, NULL, 0, &text, &size));
    CHECK(text_is(text, size, "EUR"));
    /* Status is already in the loaded document with the value draft; the save further down must
       carry filed for it. */
    CHECK_OK(orvane_item_add_property(root, "Status", ORVANE_NTS, "filed", ORVANE_NTS));
    CHECK_OK(orvane_item_set_attribute(root, "version", ORVANE_NTS, "4", ORVANE_NTS));
    CHECK_OK(orvane_item_attribute(root, "version", ORVANE_NTS, NULL, 0, &text, &size));
    CHECK(text_is(text, size, "4"));
    /* An absent value removes the attribute. */
    CHECK_OK(orvane_item_set_attribute(root, "locale", ORVANE_NTS, NULL, 0));
    CHECK_OK(orvane_item_attribute(root, "locale", ORVANE_NTS, "none", ORVANE_NTS, &text, &size));
    CHECK(text_is(text, size, "none"));

    CHECK_OK(orvane_manager_save(m, &text, &size));
    /* The reported size leaves out the terminator, so it equals strlen for a text without inner
       NUL bytes. */
    CHECK(text != NULL && size == strlen(text));
    CHECK(contains(text, "<Property name=\"Status\">filed</Property>"));
    CHECK(contains(text, "<Object name=\"Employer3\" type=\"Wage\">"));
    CHECK(contains(text, "<Property name=\"Amount\" currency=\"EUR\">850</Property>"));

    /* The saved text loads into a new manager and saves to the same text. */
    orvane_manager* again = NULL;
    char* second = NULL;
    CHECK_OK(orvane_manager_new(0, &again));
    /* The size from the first save is passed on as the length, so text has to stay allocated until
       this load and the comparison below are done. */
    CHECK_OK(orvane_manager_load(again, text, size));
    /* The size pointer may be null when the caller does not want the length; the text is still
       NUL-terminated, which strcmp below needs. */
    CHECK_OK(orvane_manager_save(again, &second, NULL));
    CHECK(second != NULL && strcmp(text, second) == 0);
    orvane_string_free(second);
    orvane_string_free(text);

    orvane_manager_release(again);
    orvane_item_release(wage);
    orvane_item_release(root);
    orvane_manager_release(m);
}

static void absent_and_empty_texts(void) {
    orvane_item* item = NULL;
    char* text = NULL;
    /* A start value other than zero shows that the getter writes the size even when there is no
       text. */
    size_t size = 7;
    CHECK_OK(orvane_item_new(0, NULL, 0, 0, &item));

    CHECK_OK(orvane_item_name(item, &text, &size));
    CHECK(text == NULL && size == 0);
    /* A non-null pointer with length 0 sets an empty name, which reads back as an allocated empty
       text. The pointer, not the length, separates it from an absent name. */
    CHECK_OK(orvane_item_set_name(item, "", 0));
    CHECK_OK(orvane_item_name(item, &text, &size));
    CHECK(text_is(text, size, ""));
    /* Null together with ORVANE_NTS means absent, so this takes the name away again. Null with a
       real length such as 5 is refused instead, as the misuse case checks. */
    CHECK_OK(orvane_item_set_name(item, NULL, ORVANE_NTS));
    CHECK_OK(orvane_item_name(item, &text, &size));
    CHECK(text == NULL);

    /* A length, not a terminator, ends a text: a NUL inside it is kept, bytes after it are not read. */
    CHECK_OK(orvane_item_set_type(item, "a\0b-not-this", 3));
    CHECK_OK(orvane_item_type(item, &text, &size));
    /* text_is cannot be used here, because strlen of the expected bytes would stop at 1. Comparing
       four bytes covers the three stored ones, a, NUL and b, plus the terminator after them. */
    CHECK(text != NULL && size == 3 && memcmp(text, "a\0b", 4) == 0);
    orvane_string_free(text);

    /* Records keep absent and empty apart too. */
    orvane_record* record = NULL;
    /* The value is absent rather than empty, so the first read below must give null and the one
       after setting an empty text must not. */
    CHECK_OK(orvane_record_new("Income", ORVANE_NTS, NULL, 0, &record));
    CHECK_OK(orvane_record_value(record, &text, &size));
    CHECK(text == NULL);
    CHECK_OK(orvane_record_set_value(record, "", ORVANE_NTS));
    CHECK_OK(orvane_record_value(record, &text, &size));
    CHECK(text_is(text, size, ""));
    CHECK_OK(orvane_record_set_value(record, "52000", ORVANE_NTS));
    CHECK_OK(orvane_record_value(record, &text, &size));
    CHECK(text_is(text, size, "52000"));
    CHECK_OK(orvane_record_set_name(record, "Wages", ORVANE_NTS));
    CHECK_OK(orvane_record_name(record, &text, &size));
    CHECK(text_is(text, size, "Wages"));
    CHECK_OK(orvane_record_set_attribute(record, "currency", ORVANE_NTS, "EUR", ORVANE_NTS));
    CHECK_OK(orvane_record_attribute(record, "currency", ORVANE_NTS, NULL, 0, &text, &size));
    CHECK(text_is(text, size, "EUR"));
    CHECK_OK(orvane_record_attribute(record, "missing", ORVANE_NTS, "x", ORVANE_NTS, &text, &size));
    CHECK(text_is(text, size, "x"));

    orvane_record_release(record);
    orvane_item_release(item);
}

/* Entry lists are the way to walk a tree: a list gives a key per index and, by its kind, an item,
   a record or a text. Handles taken from a list are released on their own and stay valid after the
   list is freed. */
static void walks_in_order(void) {
    orvane_manager* m = loaded(0);
    orvane_item* root = root_of(m);
    orvane_entries* list = NULL;
    char* text = NULL;
    size_t size = 0;

    CHECK_OK(orvane_item_children(root, &list));
    CHECK(orvane_entries_count(list) == 2);
    CHECK_OK(orvane_entries_key(list, 0, &text, &size));
    CHECK(text_is(text, size, "Employer1"));
    CHECK_OK(orvane_entries_key(list, 1, &text, &size));
    CHECK(text_is(text, size, "Employer2"));
    orvane_item* first = NULL;
    CHECK_OK(orvane_entries_item(list, 0, &first));
    CHECK_OK(orvane_item_type(first, &text, &size));
    CHECK(text_is(text, size, "Wage"));
    orvane_item* parent = NULL;
    CHECK_OK(orvane_item_parent(first, &parent));
    /* The parent and root handles come from separate calls, so identity is asked through
       orvane_item_is_same instead of comparing pointers. */
    CHECK(orvane_item_is_same(parent, root));
    orvane_item* looked_up = NULL;
    CHECK_OK(orvane_item_child(root, "Employer1", ORVANE_NTS, &looked_up));
    CHECK(orvane_item_is_same(looked_up, first));
    CHECK(!orvane_item_is_same(looked_up, root));
    /* The next lookup overwrites this variable, so the reference has to be dropped first. */
    orvane_item_release(looked_up);
    /* A child that does not exist is not an error: the status is OK and the handle is null.
       Callers must test the handle, not just the status. */
    CHECK_OK(orvane_item_child(root, "Nobody", ORVANE_NTS, &looked_up));
    CHECK(looked_up == NULL);
    orvane_entries_free(list);

    /* Properties: each record under its entry key, in document order. */
    CHECK_OK(orvane_item_add_property(root, "Empty", ORVANE_NTS, "", 0));
    CHECK_OK(orvane_item_properties(root, &list));
    /* Status came with the document and Empty was added afterwards, so they stand at index 0 and
       1. An empty value still counts as a property. */
    CHECK(orvane_entries_count(list) == 2);
    CHECK_OK(orvane_entries_key(list, 0, &text, &size));
    CHECK(text_is(text, size, "Status"));
    CHECK_OK(orvane_entries_key(list, 1, &text, &size));
    CHECK(text_is(text, size, "Empty"));
    orvane_entries_free(list);

    /* first came from a list that has already been freed; using it here depends on the handle
       holding its own reference. */
    CHECK_OK(orvane_item_properties(first, &list));
    orvane_record* amount = NULL;
    CHECK_OK(orvane_entries_record(list, 0, &amount));
    CHECK_OK(orvane_record_value(amount, &text, &size));
    CHECK(text_is(text, size, "58200.00"));
    orvane_entries_free(list);
    CHECK_OK(orvane_record_attributes(amount, &list));
    /* The Amount element carries name and currency, but just currency is listed: the name is the
       record's own and not one of its attributes. */
    CHECK(orvane_entries_count(list) == 1);
    CHECK_OK(orvane_entries_key(list, 0, &text, &size));
    CHECK(text_is(text, size, "currency"));
    CHECK_OK(orvane_entries_text(list, 0, &text, &size));
    CHECK(text_is(text, size, "EUR"));
    orvane_entries_free(list);
    /* A record handle changes the record in the tree itself. */
    CHECK_OK(orvane_record_set_value(amount, "60000.00", ORVANE_NTS));
    CHECK_OK(orvane_item_value(first, "Amount", ORVANE_NTS, NULL, 0, &text, &size));
    CHECK(text_is(text, size, "60000.00"));

    CHECK_OK(orvane_item_attributes(root, &list));
    /* The root element has name, type and locale, and the list holds locale alone, because name
       and type have getters of their own. */
    CHECK(orvane_entries_count(list) == 1);
    CHECK_OK(orvane_entries_key(list, 0, &text, &size));
    CHECK(text_is(text, size, "locale"));
    CHECK_OK(orvane_entries_text(list, 0, &text, &size));
    CHECK(text_is(text, size, "de-DE"));
    orvane_entries_free(list);

    /* A list is taken when it is made: later changes do not show in it, and it may outlive the item. */
    CHECK_OK(orvane_item_children(root, &list));
    CHECK_OK(orvane_item_remove_all_children(root));
    /* The tree has no children any more, yet the list still counts both, since it does not look
       back at the item. */
    CHECK(orvane_entries_count(list) == 2);
    orvane_item_release(first);
    orvane_item_release(parent);
    orvane_record_release(amount);
    orvane_item_release(root);
    orvane_manager_release(m);
    /* Root, manager and the earlier child handles have all been released by now, so the list is
       what keeps Employer2 reachable. first was released above and can be overwritten without
       losing a reference. */
    CHECK_OK(orvane_entries_item(list, 1, &first));
    CHECK_OK(orvane_item_name(first, &text, &size));
    CHECK(text_is(text, size, "Employer2"));
    orvane_item_release(first);
    orvane_entries_free(list);
}

static void changes_to_the_tree(void) {
    orvane_manager* m = loaded(0);
    orvane_item* root = root_of(m);
    orvane_entries* list = NULL;
    char* text = NULL;
    size_t size = 0;
    /* Neither 0 nor 1, so the checks below also show that the call wrote its answer. */
    int renamed = -1;

    orvane_item* composite = NULL;
    int flag = -1;
    CHECK_OK(orvane_item_add_composite(root, "Address", ORVANE_NTS, &composite));
    CHECK_OK(orvane_item_is_composite(composite, &flag));
    CHECK(flag == 1);
    CHECK_OK(orvane_item_is_composite(root, &flag));
    CHECK(flag == 0);
    /* A composite is an item and takes properties like one. In the saved text it becomes a
       Property element with the City property nested inside, not an Object. */
    CHECK_OK(orvane_item_add_property(composite, "City", ORVANE_NTS, "Bonn", ORVANE_NTS));

    /* A child without a name gets a free generated one; out may be null. */
    CHECK_OK(orvane_item_add_child(root, "Note", ORVANE_NTS, NULL, 0, NULL));
    CHECK_OK(orvane_item_children(root, &list));
    /* Two loaded employers, the composite and the unnamed Note make four, so composites count as
       children and the new child stands last, at index 3. */
    CHECK(orvane_entries_count(list) == 4);
    CHECK_OK(orvane_entries_key(list, 3, &text, &size));
    /* Only the start of a generated name is fixed, so four bytes are compared. Since text_is is
       not involved, the text is freed by hand. */
    CHECK(text != NULL && strncmp(text, "Name", 4) == 0);
    orvane_string_free(text);
    orvane_entries_free(list);

    orvane_item* employer = NULL;
    CHECK_OK(orvane_item_child(root, "Employer2", ORVANE_NTS, &employer));
    /* The rename goes through the child's own handle, yet it must also change what the parent
       saves, which the check for Employer9 in the saved text confirms. */
    CHECK_OK(orvane_item_rename(employer, "Employer9", ORVANE_NTS, &renamed));
    CHECK(renamed == 1);
    CHECK_OK(orvane_item_rename(employer, "Employer1", ORVANE_NTS, &renamed)); /* taken: no change */
    /* A taken name is reported through the flag while the status stays OK, so a host has to look
       at renamed. Employer1 must still be in the tree for this check; removing it earlier would
       make the name free. */
    CHECK(renamed == 0);
    CHECK_OK(orvane_item_name(employer, &text, &size));
    CHECK(text_is(text, size, "Employer9"));

    CHECK_OK(orvane_item_remove_child(root, "Employer1", ORVANE_NTS));
    /* Removing a name that is not there succeeds and changes nothing. */
    CHECK_OK(orvane_item_remove_child(root, "Nobody", ORVANE_NTS));
    CHECK_OK(orvane_item_add_property(root, "Empty", ORVANE_NTS, "", 0));
    CHECK_OK(orvane_item_remove_property(root, "Empty", ORVANE_NTS));
    CHECK_OK(orvane_manager_save(m, &text, &size));
    CHECK(!contains(text, "Employer1"));
    CHECK(contains(text, "Employer9"));
    /* The quotes are part of the search, so it matches the attribute value Empty exactly and not a
       longer name that merely contains the word. */
    CHECK(!contains(text, "\"Empty\""));
    CHECK(contains(text, "<Property name=\"Address\">"));
    CHECK(contains(text, "<Property name=\"City\">Bonn</Property>"));
    orvane_string_free(text);

    /* A new item outside the tree, stored under its own name; its parent link is the host's to set. */
    orvane_item* loose = NULL;
    CHECK_OK(orvane_item_new(0, "Extra", ORVANE_NTS, 0, &loose));
    CHECK_OK(orvane_item_set_type(loose, "Schedule", ORVANE_NTS));
    CHECK_OK(orvane_item_store_child(root, loose));
    CHECK_OK(orvane_item_set_parent(loose, root));
    orvane_item* found = NULL;
    CHECK_OK(orvane_item_child(root, "Extra", ORVANE_NTS, &found));
    /* Storing keeps the same item rather than a copy, so the handle found by name and the one
       created here must be the same object. */
    CHECK(orvane_item_is_same(found, loose));
    orvane_item_release(found);
    CHECK_OK(orvane_item_parent(loose, &found));
    CHECK(orvane_item_is_same(found, root));
    orvane_item_release(found);
    /* Null is a valid parent and clears the link; reading it back then succeeds with a null
       handle. */
    CHECK_OK(orvane_item_set_parent(loose, NULL));
    CHECK_OK(orvane_item_parent(loose, &found));
    CHECK(found == NULL);

    /* ensure_root keeps the root and sets its type and name. */
    CHECK_OK(orvane_manager_ensure_root(m, "Amended", ORVANE_NTS, "Return2024b", ORVANE_NTS));
    /* Reading through the handle taken before the call shows that the item was changed in place
       and not swapped for a new one. */
    CHECK_OK(orvane_item_name(root, &text, &size));
    CHECK(text_is(text, size, "Return2024b"));

    orvane_item_release(loose);
    orvane_item_release(employer);
    orvane_item_release(composite);
    orvane_item_release(root);
    orvane_manager_release(m);
}

/* A repeated holder keeps several properties of one name. This case shows that the entry key and
   the record's name then differ, and that a manager created with 0 has a root without that trait. */
static void repeated_holder(void) {
    orvane_manager* m = NULL;
    orvane_item* root = NULL;
    orvane_entries* list = NULL;
    char* text = NULL;
    size_t size = 0;
    int repeated = -1;
    CHECK_OK(orvane_manager_new(1, &m));
    root = root_of(m);
    CHECK_OK(orvane_item_is_repeated(root, &repeated));
    CHECK(repeated == 1);
    CHECK_OK(orvane_item_add_property(root, "Dependent", ORVANE_NTS, "Anna", ORVANE_NTS));
    CHECK_OK(orvane_item_add_property(root, "Dependent", ORVANE_NTS, "Jonas", ORVANE_NTS));
    CHECK_OK(orvane_item_properties(root, &list));
    CHECK(orvane_entries_count(list) == 2);
    CHECK_OK(orvane_entries_key(list, 1, &text, &size));
    /* The second Dependent cannot use the same key, so it gets Text1, while its record still has
       the name Dependent and the value Jonas. Code that walks such a list has to read the record
       name, not the key. */
    CHECK(text_is(text, size, "Text1"));
    orvane_record* second = NULL;
    CHECK_OK(orvane_entries_record(list, 1, &second));
    CHECK_OK(orvane_record_name(second, &text, &size));
    CHECK(text_is(text, size, "Dependent"));
    CHECK_OK(orvane_record_value(second, &text, &size));
    CHECK(text_is(text, size, "Jonas"));
    orvane_record_release(second);
    orvane_entries_free(list);

    orvane_manager* unique = NULL;
    orvane_item* other = NULL;
    CHECK_OK(orvane_manager_new(0, &unique));
    /* The comparison manager has to be separate, since the flag is passed when the manager is
       created. */
    other = root_of(unique);
    CHECK_OK(orvane_item_is_repeated(other, &repeated));
    CHECK(repeated == 0);
    orvane_item_release(other);
    orvane_manager_release(unique);
    orvane_item_release(root);
    orvane_manager_release(m);
}

/* ---- loading ---- */

struct log_seen {
    /* Counting calls lets a case prove that nothing was logged, which the kept message alone could
       not show. */
    int calls;
    char message[512];
};

/* The message comes with a length, so the copy does not depend on a terminator. At most 511 bytes
   are kept: a message of 600 bytes is cut to 511 and the NUL goes to index 511. Each call replaces
   the message before it. */
static void remember_log(const char* message, size_t size, void* context) {
    struct log_seen* seen = (struct log_seen*)context;
    size_t n = size < sizeof seen->message - 1 ? size : sizeof seen->message - 1;
    ++seen->calls;
    memcpy(seen->message, message, n);
    seen->message[n] = '\0';
}

static void failed_loads(void) {
    orvane_manager* m = NULL;
    /* The manager is given the address of this local as log context, so it must stay alive for as
       long as a load may log. */
    struct log_seen seen = {0, ""};
    CHECK_OK(orvane_manager_new(0, &m));
    CHECK_OK(orvane_manager_set_log(m, remember_log, &seen));

    /* A NUL byte ends the parse early: the load fails, and the log message is the reason. */
    static const char broken[] = "<Return name=\"R\"><Property name=\"A\">1</Property>\0<x/></Return>";
    /* Taking 1 off sizeof drops the literal's closing NUL but keeps the one in the middle.
       ORVANE_NTS would not do here, because it would end the text at that inner NUL and the bytes
       behind it would not be passed. */
    CHECK(orvane_manager_load(m, broken, sizeof broken - 1) == ORVANE_ERROR_LOAD);
    CHECK(orvane_last_status() == ORVANE_ERROR_LOAD);
    CHECK(seen.calls == 1);
    CHECK(seen.message[0] != '\0' && strcmp(orvane_last_error(), seen.message) == 0);
    CHECK(contains(orvane_last_error(), "loadXmlString"));

    /* No document at all: LOAD with a reason of its own, and nothing is logged. */
    CHECK(orvane_manager_load(m, "", 0) == ORVANE_ERROR_LOAD);
    CHECK(contains(orvane_last_error(), "no document"));
    /* The count is still 1 from the first failed load, so the empty document did not reach the
       log. */
    CHECK(seen.calls == 1);

    /* Without a log the message still comes back through the status. */
    CHECK_OK(orvane_manager_set_log(m, NULL, NULL));
    CHECK(orvane_manager_load(m, broken, sizeof broken - 1) == ORVANE_ERROR_LOAD);
    CHECK(contains(orvane_last_error(), "loadXmlString"));
    CHECK(seen.calls == 1);

    /* A manager without a root reads text that parses and builds nothing, as in C++. */
    CHECK_OK(orvane_manager_set_root(m, NULL));
    CHECK_OK(orvane_manager_load(m, kReturn, ORVANE_NTS));
    /* The address serves as a non-null start value and is not used as an item; the call must
       replace it with null. */
    orvane_item* root = (orvane_item*)&seen;
    CHECK_OK(orvane_manager_root(m, &root));
    CHECK(root == NULL);
    char* text = NULL;
    CHECK_OK(orvane_manager_save(m, &text, NULL));
    /* Even without a root, a save succeeds and writes an Object element. */
    CHECK(contains(text, "<Object"));
    orvane_string_free(text);
    orvane_manager_release(m);
}

/* A log that loads into its own manager while that manager's load is still running. */
struct reentry {
    /* The callback receives nothing but its context, so the manager it has to call travels in the
       same struct as the results. */
    orvane_manager* manager;
    orvane_status inner;
    /* A copy is needed because the outer load sets its own error text after the callback returns,
       and the inner reason would be lost. */
    char inner_error[512];
};

static void load_again(const char* message, size_t size, void* context) {
    struct reentry* r = (struct reentry*)context;
    (void)message;
    (void)size;
    /* Had this load been let through, a property X with the value 2 would turn up in the tree; the
       caller looks for exactly that. */
    r->inner = orvane_manager_load(r->manager, "<Doc><Property name=\"X\">2</Property></Doc>", ORVANE_NTS);
    /* strncpy adds no terminator when the source fills the limit. The last byte of the buffer is
       left alone here and is zero from the caller's memset, so the text ends in any case. */
    strncpy(r->inner_error, orvane_last_error(), sizeof r->inner_error - 1);
}

static void load_from_own_log_is_refused(void) {
    /* The property Kept stands before the nameless Object on purpose. The load builds Kept, then
       fails with the absent name, so the case can also show that a failed load leaves in place
       what it had built up to then. */
    static const char failing[] = "<Doc a=\"1\" b=\"2\"><Property name=\"Kept\">1</Property><Object type=\"t\"/></Doc>";
    struct reentry r;
    char* value = NULL;
    /* Zeroing the struct before use provides the terminator that load_again relies on. */
    memset(&r, 0, sizeof r);
    CHECK_OK(orvane_manager_new(0, &r.manager));
    CHECK_OK(orvane_manager_set_log(r.manager, load_again, &r));
    /* load_again runs during this call, so r.inner and r.inner_error are filled by the time it
       returns. */
    CHECK(orvane_manager_load(r.manager, failing, ORVANE_NTS) == ORVANE_ERROR_LOAD);
    /* The outer load keeps its own error text; the inner one was refused and changed nothing. */
    CHECK(orvane_last_status() == ORVANE_ERROR_LOAD);
    CHECK(strcmp(orvane_last_error(), "addChildItem: absent name") == 0);
    CHECK(!contains(orvane_last_error(), "own diagnostic log"));
    CHECK(r.inner == ORVANE_ERROR_ARGUMENT);
    CHECK(contains(r.inner_error, "called from this manager's own diagnostic log"));
    {
        orvane_item* root = NULL;
        CHECK_OK(orvane_manager_root(r.manager, &root));
        /* Kept came from the outer load and X exists only in the inner document, so reading 1 for
           Kept and null for X shows which load touched the tree. */
        CHECK_OK(orvane_item_value(root, "Kept", ORVANE_NTS, NULL, 0, &value, NULL));
        CHECK(value && strcmp(value, "1") == 0);
        orvane_string_free(value);
        value = NULL;
        CHECK_OK(orvane_item_value(root, "X", ORVANE_NTS, NULL, 0, &value, NULL));
        CHECK(value == NULL);
        orvane_item_release(root);
    }
    orvane_manager_release(r.manager);
}

/* A save report names what the text does not carry: here a key with a colon and an empty composite. */
static void save_reports(void) {
    orvane_manager* m = NULL;
    orvane_item* root = NULL;
    orvane_item* composite = NULL;
    orvane_save_report* report = NULL;
    /* A start value different from the expected kind, so the check below proves that it was
       written. */
    orvane_save_finding_kind kind = ORVANE_SAVE_CHANGED;
    char* text = NULL;
    char* property = NULL;
    char* attribute = NULL;
    char* message = NULL;
    size_t property_len = 0;
    CHECK_OK(orvane_manager_new(0, &m));
    CHECK_OK(orvane_manager_ensure_root(m, "Return", ORVANE_NTS, "Main", ORVANE_NTS));
    CHECK_OK(orvane_manager_root(m, &root));
    CHECK_OK(orvane_item_add_property(root, "A", ORVANE_NTS, "1", ORVANE_NTS));
    /* The setter accepts the key with a colon; the loss shows when the text is saved, as a finding
       and not as an error status. */
    CHECK_OK(orvane_item_set_property_attribute(root, "A", ORVANE_NTS, "x:y", ORVANE_NTS, "v", ORVANE_NTS));
    CHECK_OK(orvane_item_add_composite(root, "Address", ORVANE_NTS, &composite));

    CHECK_OK(orvane_manager_save_with_report(m, &text, NULL, &report));
    CHECK(!contains(text, "x:y"));
    /* Finding 0 is about the attribute x:y and finding 1 about the composite Address, which has no
       properties. The checks below depend on that order. */
    CHECK(orvane_save_report_count(report) == 2);
    CHECK_OK(orvane_save_report_finding(report, 0, &kind, &property, &property_len, &attribute, NULL, &message, NULL));
    CHECK(kind == ORVANE_SAVE_NOT_KEPT);
    CHECK(property && property_len == 1 && strcmp(property, "A") == 0);
    CHECK(attribute && strcmp(attribute, "x:y") == 0);
    CHECK(contains(message, "colon"));
    /* A path leads from the root to the item by child keys. Size 0 therefore means the root
       itself, and the composite below has the one key Address. */
    CHECK(orvane_save_report_path_size(report, 0) == 0);
    orvane_string_free(property);
    orvane_string_free(attribute);
    orvane_string_free(message);

    /* property and attribute still hold the pointers freed above, so the null checks that follow
       show that the call writes both even when they do not apply. Parts passed as null are left
       out. */
    CHECK_OK(orvane_save_report_finding(report, 1, &kind, &property, NULL, &attribute, NULL, NULL, NULL));
    CHECK(property == NULL && attribute == NULL); /* about the item itself */
    CHECK(orvane_save_report_path_size(report, 1) == 1);
    CHECK_OK(orvane_save_report_path_key(report, 1, 0, &message, NULL));
    CHECK(message && strcmp(message, "Address") == 0);
    orvane_string_free(message);
    /* The path has one key, so index 1 is the first one outside it. The call must clear message,
       which otherwise would still point to the text just freed. */
    CHECK(orvane_save_report_path_key(report, 1, 1, &message, NULL) == ORVANE_ERROR_ARGUMENT && message == NULL);
    CHECK(orvane_save_report_finding(report, 2, &kind, NULL, NULL, NULL, NULL, NULL, NULL) == ORVANE_ERROR_ARGUMENT);
    orvane_save_report_free(report);
    orvane_string_free(text);
    /* The report pointer is required here. text was freed above, so seeing null shows that the
       refused call overwrote the old pointer as well. */
    CHECK(orvane_manager_save_with_report(m, &text, NULL, NULL) == ORVANE_ERROR_ARGUMENT && text == NULL);

    orvane_item_release(composite);
    orvane_item_release(root);
    orvane_manager_release(m);
}

/* True when the report has a finding of the kind with a line and a message. */
static int has_finding(const orvane_report* report, orvane_finding_kind wanted) {
    size_t i;
    for (i = 0; i < orvane_report_count(report); ++i) {
        orvane_finding_kind kind = ORVANE_FINDING_ERROR;
        size_t line = 0, column = 0, size = 0;
        char* message = NULL;
        int found;
        /* A finding that cannot be read ends the search as not found. message is null at this
           point, as a refused call clears it, so nothing has to be freed. */
        if (orvane_report_finding(report, i, &kind, &line, &column, &message, &size) != ORVANE_OK) return 0;
        /* The result has to be worked out before the message is freed. A line of 0 is taken as no
           position, so such a finding does not count even when its kind matches. */
        found = kind == wanted && line > 0 && message != NULL && size > 0;
        orvane_string_free(message);
        if (found) return 1;
    }
    return 0;
}

static void load_reports(void) {
    orvane_manager* m = NULL;
    orvane_report* report = NULL;
    CHECK_OK(orvane_manager_new(0, &m));

    /* A clean document (only what the text form keeps): an empty report. */
    CHECK_OK(orvane_manager_load_with_report(
        m, "<Object name=\"R\" type=\"T\"><Property name=\"A\">1</Property><Object name=\"C\" type=\"X\"/></Object>",
        ORVANE_NTS, &report));
    CHECK(report != NULL && orvane_report_count(report) == 0);
    orvane_report_free(report);

    /* Repairs and an undefined entity: the load succeeds and says what it did. */
    static const char damaged[] = "<Return name=\"R\" type=\"T\">\n"
                                  "<Property name=\"A\">a &nosuch; b</Property>\n"
                                  "<Object name=\"O\" type=\"X\"><Property name=\"B\">1</Object>\n"
                                  "</Return>\n";
    CHECK_OK(orvane_manager_load_with_report(m, damaged, ORVANE_NTS, &report));
    /* The undefined entity in property A and the unclosed property B give at least one finding
       each. The lower bound leaves room for more than one finding per repair. */
    CHECK(orvane_report_count(report) >= 2);
    CHECK(has_finding(report, ORVANE_FINDING_UNDEFINED_ENTITY));
    CHECK(has_finding(report, ORVANE_FINDING_REPAIRED));
    CHECK(!has_finding(report, ORVANE_FINDING_ERROR));

    /* Only the wanted parts are written; an index past the end is misuse and clears them. */
    size_t line = 99;
    CHECK_OK(orvane_report_finding(report, 0, NULL, &line, NULL, NULL, NULL));
    CHECK(line > 0);
    orvane_finding_kind kind = ORVANE_FINDING_ERROR;
    char* message = (char*)"sentinel";
    /* With n findings the valid indexes run from 0 to n - 1, so passing the count itself is the
       first index past the end. */
    CHECK(orvane_report_finding(report, orvane_report_count(report), &kind, &line, NULL, &message, NULL) ==
          ORVANE_ERROR_ARGUMENT);
    CHECK(kind == 0 && line == 0 && message == NULL);
    CHECK(orvane_report_finding(NULL, 0, &kind, NULL, NULL, NULL, NULL) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_report_count(NULL) == 0);
    orvane_report_free(report);

    /* A load that ends in an error still hands out its report, with the error as a finding. */
    static const char broken[] = "<Return name=\"R\" type=\"T\"><Property name=\"A\">1</Property>\0<x/></Return>";
    report = NULL;
    /* report is set to null before this, so a non-null value afterwards comes from the failed
       load. The caller owns it and must free it just as after a success. */
    CHECK(orvane_manager_load_with_report(m, broken, sizeof broken - 1, &report) == ORVANE_ERROR_LOAD);
    CHECK(contains(orvane_last_error(), "loadXmlString"));
    CHECK(report != NULL && has_finding(report, ORVANE_FINDING_ERROR));
    orvane_report_free(report);

    /* Misuse: no report pointer, or no manager. */
    CHECK(orvane_manager_load_with_report(m, kReturn, ORVANE_NTS, NULL) == ORVANE_ERROR_ARGUMENT);
    /* Another non-null start value that is only compared: the out-pointer has to be cleared even
       when the manager is the argument that is refused. */
    report = (orvane_report*)m;
    CHECK(orvane_manager_load_with_report(NULL, kReturn, ORVANE_NTS, &report) == ORVANE_ERROR_ARGUMENT);
    CHECK(report == NULL);
    orvane_report_free(NULL);
    orvane_manager_release(m);
}

/* ---- misuse ---- */

static void misuse_is_refused_and_changes_nothing(void) {
    orvane_manager* m = loaded(0);
    orvane_item* root = root_of(m);
    orvane_entries* list = NULL;
    orvane_record* record = NULL;
    orvane_item* item = (orvane_item*)m; /* a sentinel: every failure must clear out-pointers */
    char* text = (char*)"sentinel";
    size_t size = 99;
    int flag = -1;

    CHECK(orvane_item_name(NULL, &text, &size) == ORVANE_ERROR_ARGUMENT);
    CHECK(text == NULL && size == 0);
    CHECK(orvane_last_status() == ORVANE_ERROR_ARGUMENT);
    /* The error text begins with the name of the called function, so a host can tell from the text
       alone which call was refused. */
    CHECK(contains(orvane_last_error(), "orvane_item_name: null item"));
    CHECK(orvane_item_name(root, NULL, NULL) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_manager_root(NULL, &item) == ORVANE_ERROR_ARGUMENT);
    CHECK(item == NULL);
    CHECK(orvane_manager_new(0, NULL) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_manager_load(NULL, "<a/>", ORVANE_NTS) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_manager_load(m, NULL, 0) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_item_is_composite(NULL, &flag) == ORVANE_ERROR_ARGUMENT);
    CHECK(flag == 0);
    CHECK(orvane_item_add_child(NULL, "T", ORVANE_NTS, "N", ORVANE_NTS, NULL) == ORVANE_ERROR_ARGUMENT);
    /* The parent is valid and the child is null, so this shows that the second handle is checked
       as well as the first. */
    CHECK(orvane_item_store_child(root, NULL) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_record_value(NULL, &text, &size) == ORVANE_ERROR_ARGUMENT);

    /* A null pointer with a length is refused before anything changes. */
    CHECK(orvane_item_set_name(root, NULL, 5) == ORVANE_ERROR_ARGUMENT);
    CHECK(contains(orvane_last_error(), "orvane_item_set_name: name"));
    CHECK_OK(orvane_item_name(root, &text, &size));
    CHECK(text_is(text, size, "Return2024"));
    /* Status already has a value, so a refusal that came too late would show as a changed or lost
       draft in the read that follows. */
    CHECK(orvane_item_add_property(root, "Status", ORVANE_NTS, NULL, 3) == ORVANE_ERROR_ARGUMENT);
    CHECK_OK(orvane_item_value(root, "Status", ORVANE_NTS, NULL, 0, &text, &size));
    CHECK(text_is(text, size, "draft"));

    /* The library's own refusals come back with its reason, and the object stays as it was. */
    CHECK(orvane_item_remove_property(root, NULL, 0) == ORVANE_ERROR_ARGUMENT);
    /* The prefix names the C function and what follows it is the library's own reason; only the
       prefix is compared, which leaves that wording free. */
    CHECK(contains(orvane_last_error(), "orvane_item_remove_property: "));
    CHECK(orvane_item_add_property(root, NULL, 0, "x", ORVANE_NTS) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_item_remove_child(root, NULL, 0) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_item_set_attribute(root, NULL, 0, "x", ORVANE_NTS) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_item_set_property_attribute(root, "Status", ORVANE_NTS, NULL, 0, "x", 1) == ORVANE_ERROR_ARGUMENT);
    CHECK_OK(orvane_item_properties(root, &list));
    CHECK(orvane_entries_count(list) == 1);
    CHECK_OK(orvane_entries_record(list, 0, &record));
    orvane_entries_free(list);
    /* An absent value is refused for a record attribute, while orvane_item_set_attribute takes it
       as a request to remove the attribute. */
    CHECK(orvane_record_set_attribute(record, "a", ORVANE_NTS, NULL, 0) == ORVANE_ERROR_ARGUMENT);
    CHECK_OK(orvane_record_attributes(record, &list));

    /* Entry lists: index out of range, and asking a list for what it does not hold. */
    CHECK(orvane_entries_count(list) == 0);
    CHECK(orvane_entries_key(list, 0, &text, &size) == ORVANE_ERROR_ARGUMENT);
    CHECK(contains(orvane_last_error(), "index out of range"));
    orvane_entries_free(list);
    CHECK_OK(orvane_item_properties(root, &list));
    /* Index 0 is valid in this list of properties, so the refusal comes from the kind of the list
       and not from the index. */
    CHECK(orvane_entries_item(list, 0, &item) == ORVANE_ERROR_ARGUMENT);
    CHECK(item == NULL);
    CHECK(contains(orvane_last_error(), "not a list of children"));
    CHECK(orvane_entries_text(list, 0, &text, &size) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_entries_key(NULL, 0, &text, &size) == ORVANE_ERROR_ARGUMENT);
    CHECK(orvane_entries_count(NULL) == 0);
    orvane_entries_free(list);

    /* An item that contains itself cannot be saved; the save says so and writes nothing. */
    CHECK_OK(orvane_item_store_child(root, root));
    text = (char*)"sentinel";
    CHECK(orvane_manager_save(m, &text, &size) == ORVANE_ERROR_ARGUMENT);
    CHECK(text == NULL && size == 0);
    CHECK(contains(orvane_last_error(), "orvane_manager_save: "));
    /* The root was stored in itself under its own name, so removing that key breaks the cycle. The
       save after it shows that the refused one left the manager usable. */
    CHECK_OK(orvane_item_remove_child(root, "Return2024", ORVANE_NTS));
    CHECK_OK(orvane_manager_save(m, &text, &size));
    orvane_string_free(text);

    /* A later success does not clear the reason of the last failure. */
    CHECK(orvane_item_type(NULL, &text, &size) == ORVANE_ERROR_ARGUMENT);
    CHECK_OK(orvane_item_type(root, &text, &size));
    orvane_string_free(text);
    CHECK(contains(orvane_last_error(), "orvane_item_type: null item"));

    /* Freeing and releasing null is allowed. */
    orvane_string_free(NULL);
    orvane_entries_free(NULL);
    orvane_item_release(NULL);
    orvane_record_release(NULL);
    orvane_manager_release(NULL);
    CHECK(orvane_item_retain(NULL) == NULL);

    orvane_record_release(record);
    orvane_item_release(root);
    orvane_manager_release(m);
}

/* ---- ownership ---- */

static void handles_keep_their_objects(void) {
    /* Handles count references: an object lives as long as one handle or one owner in the tree
       holds it. The steps take away the owners one after another and read through the remaining
       handles, so their order is what is being tested. */
    orvane_manager* m = loaded(0);
    orvane_item* root = root_of(m);
    orvane_item* employer = NULL;
    orvane_record* amount = NULL;
    orvane_entries* list = NULL;
    char* text = NULL;
    size_t size = 0;

    CHECK_OK(orvane_item_child(root, "Employer1", ORVANE_NTS, &employer));
    CHECK_OK(orvane_item_properties(employer, &list));
    CHECK_OK(orvane_entries_record(list, 0, &amount));
    orvane_entries_free(list);

    /* The manager goes, then the tree lets go of the child and its property: the handles still work. */
    orvane_manager_release(m);
    CHECK_OK(orvane_item_remove_child(root, "Employer1", ORVANE_NTS));
    CHECK_OK(orvane_item_remove_property(employer, "Amount", ORVANE_NTS));
    /* This drops the last reference to the root, because the manager that also held it is already
       released. The parent check further down depends on it. */
    orvane_item_release(root);
    CHECK_OK(orvane_item_name(employer, &text, &size));
    CHECK(text_is(text, size, "Employer1"));
    CHECK_OK(orvane_record_value(amount, &text, &size));
    CHECK(text_is(text, size, "58200.00"));

    /* The parent has gone: the weak link reads as none. */
    orvane_item* parent = (orvane_item*)amount;
    CHECK_OK(orvane_item_parent(employer, &parent));
    CHECK(parent == NULL);

    /* retain returns the handle; each reference is dropped once. */
    CHECK(orvane_item_retain(employer) == employer);
    /* After the retain there are two references, so this release leaves one and the type can still
       be read. The release further down drops that last one. */
    orvane_item_release(employer);
    CHECK_OK(orvane_item_type(employer, &text, &size));
    CHECK(text_is(text, size, "Wage"));
    CHECK(orvane_record_retain(amount) == amount);
    /* Two releases match two references: one came with the handle from the list and one from the
       retain in the check above. */
    orvane_record_release(amount);
    orvane_record_release(amount);
    orvane_item_release(employer);

    /* A manager over an existing item shares it; a retained manager lives until its last release. */
    orvane_item* item = NULL;
    orvane_manager* shared = NULL;
    CHECK_OK(orvane_item_new(0, "Root", ORVANE_NTS, 1, &item));
    CHECK_OK(orvane_manager_new_with_root(item, &shared));
    CHECK(orvane_manager_retain(shared) == shared);
    /* Of the two references, from creation and from the retain, one is given back here, so the
       manager must keep working until its second release. */
    orvane_manager_release(shared);
    CHECK_OK(orvane_manager_root(shared, &root));
    CHECK(orvane_item_is_same(root, item));
    orvane_item_release(root);
    /* The property is added through the host's handle and not through the manager; finding it in
       the manager's save shows that both hold the same item. */
    CHECK_OK(orvane_item_add_property(item, "A", ORVANE_NTS, "1", ORVANE_NTS));
    CHECK_OK(orvane_manager_save(shared, &text, &size));
    /* The item has no type, so the element is written without a type attribute and the tag closes
       right after the name. */
    CHECK(contains(text, "<Object name=\"Root\">"));
    CHECK(contains(text, "<Property name=\"A\">1</Property>"));
    orvane_string_free(text);
    orvane_manager_release(shared);
    orvane_item_release(item);

    /* set_root swaps the root; the old one lives on in its handle. */
    CHECK_OK(orvane_manager_new(0, &m));
    CHECK_OK(orvane_manager_root(m, &root));
    CHECK_OK(orvane_item_new(0, "Other", ORVANE_NTS, 0, &item));
    CHECK_OK(orvane_manager_set_root(m, item));
    /* With the manager gone and its root swapped before that, the old root lives through its
       handle alone, which the rename below uses. */
    orvane_manager_release(m);
    CHECK_OK(orvane_item_set_name(root, "StillHere", ORVANE_NTS));
    orvane_item_release(item);
    orvane_item_release(root);
}

/* The version macros compile in C, and the library loaded is the one compiled against. */
static void version(void) {
    char compiled[32];
    const char* v = orvane_version();
    snprintf(compiled, sizeof compiled, "%d.%d.%d", ORVANE_VERSION_MAJOR, ORVANE_VERSION_MINOR, ORVANE_VERSION_PATCH);
    /* The macros are fixed when this test is compiled and orvane_version answers at run time, so a
       header and library of different versions fail here. */
    CHECK(v != NULL && strcmp(v, compiled) == 0);
    /* Each part gets two decimal digits below the major number: a version 2.3.4 would give 20304.
       The order of numbers matches the order of versions as long as minor and patch stay below
       100. */
    CHECK(ORVANE_VERSION_NUMBER == ORVANE_VERSION_MAJOR * 10000 + ORVANE_VERSION_MINOR * 100 + ORVANE_VERSION_PATCH);
    CHECK(orvane_version_number() == ORVANE_VERSION_NUMBER);
}

/* Each status has words of its own, and a value outside the enum has some too. */
static void status_texts(void) {
    /* The statuses are listed by hand, so a new one is covered only after it is added here. */
    const orvane_status all[] = {ORVANE_OK, ORVANE_ERROR_ARGUMENT, ORVANE_ERROR_LOAD, ORVANE_ERROR_MEMORY,
                                 ORVANE_ERROR_INTERNAL};
    size_t i, j;
    for (i = 0; i < sizeof all / sizeof all[0]; ++i) {
        CHECK(orvane_status_text(all[i]) != NULL && orvane_status_text(all[i])[0] != '\0');
        /* Comparing each text with the ones before it covers each pair once: five statuses make 0
           + 1 + 2 + 3 + 4 = 10 comparisons. */
        for (j = 0; j < i; ++j) CHECK(strcmp(orvane_status_text(all[i]), orvane_status_text(all[j])) != 0);
    }
    CHECK(contains(orvane_status_text(ORVANE_ERROR_ARGUMENT), "misuse"));
    /* 99 is not among the statuses above; the lookup must still return a text, so a host can print
       any value it is handed. */
    CHECK(contains(orvane_status_text((orvane_status)99), "unknown"));
}

struct test_case {
    /* This is both the name printed in the results and the one matched against the command line. */
    const char* name;
    void (*run)(void);
};

/* Cases run in this order, and a test function that is not entered here does not run. */
static const struct test_case kCases[] = {
    {"load_read_change_save", load_read_change_save},
    {"absent_and_empty_texts", absent_and_empty_texts},
    {"walks_in_order", walks_in_order},
    {"changes_to_the_tree", changes_to_the_tree},
    {"repeated_holder", repeated_holder},
    {"failed_loads", failed_loads},
    {"load_reports", load_reports},
    {"misuse_is_refused_and_changes_nothing", misuse_is_refused_and_changes_nothing},
    {"handles_keep_their_objects", handles_keep_their_objects},
    {"version", version},
    {"load_from_own_log_is_refused", load_from_own_log_is_refused},
    {"save_reports", save_reports},
    {"status_texts", status_texts},
};

/* Returns 0 when no check failed, 1 when at least one did, and 2 when the given name matches no
   case, so a mistyped name cannot pass as success. */
int main(int argc, char** argv) {
    size_t i;
    int ran = 0;
    for (i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        /* The name must match in full. Arguments after the first are ignored, and without one no
           case is skipped. */
        if (argc > 1 && strcmp(argv[1], kCases[i].name) != 0) continue;
        /* g_failures adds up over the whole run, so a case is judged by whether the count rose
           during its own call. */
        int before = g_failures;
        g_case = kCases[i].name;
        kCases[i].run();
        ++ran;
        printf("[%s] %s\n", g_failures == before ? "ok" : "FAILED", kCases[i].name);
    }
    if (ran == 0) {
        fprintf(stderr, "no test case named %s\n", argc > 1 ? argv[1] : "(none)");
        return 2;
    }
    if (g_failures) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    return 0;
}
