/* The C host's steps exactly as README.md shows them (the lines between the two "[readme]" marks); a test
 * checks that the README still shows them word for word, and CI builds and runs this program. */
#include <orvane/orvane_c.h>

#include <stdio.h>

static const char* const kReturn =
    "<Return name=\"Return2024\" type=\"IndividualReturn\">"
    "<Property name=\"Status\">draft</Property>"
    "</Return>";

int main(void) {
    // [readme]
    orvane_manager* manager = NULL;
    orvane_item* root = NULL;
    orvane_item* wage = NULL;
    char* status = NULL;
    char* saved = NULL;
    size_t saved_len = 0;

    orvane_status st = orvane_manager_new(0, &manager);
    if (st == ORVANE_OK) st = orvane_manager_load(manager, kReturn, ORVANE_NTS);
    if (st == ORVANE_OK) st = orvane_manager_root(manager, &root);
    if (st == ORVANE_OK) st = orvane_item_value(root, "Status", ORVANE_NTS, "unknown", ORVANE_NTS, &status, NULL);
    if (st == ORVANE_OK) st = orvane_item_add_child(root, "Wage", ORVANE_NTS, "Employer2", ORVANE_NTS, &wage);
    if (st == ORVANE_OK) st = orvane_item_add_property(wage, "Amount", ORVANE_NTS, "850", ORVANE_NTS);
    if (st == ORVANE_OK) st = orvane_manager_save(manager, &saved, &saved_len);
    if (st == ORVANE_OK) printf("Status: %s\n%.*s\n", status, (int)saved_len, saved);
    if (st != ORVANE_OK) fprintf(stderr, "orvane: %s\n", orvane_last_error());  // why the call failed

    orvane_string_free(saved);  // every text the library returns is the caller's
    orvane_string_free(status);
    orvane_item_release(wage);  // every handle is released once
    orvane_item_release(root);
    orvane_manager_release(manager);  // null handles and texts are allowed here
    // [readme]
    return st == ORVANE_OK ? 0 : 1;
}
