/* A C host in miniature: uses the installed library through its C interface only, built by a C compiler. */
#include <orvane/orvane_c.h>

#include <stdio.h>
#include <string.h>

static int fail(const char* what) {
    fprintf(stderr, "c consumer: %s (%s)\n", what, orvane_last_error());
    return 1;
}

int main(void) {
    orvane_manager* manager = NULL;
    orvane_item* root = NULL;
    char* saved = NULL;
    size_t size = 0;
    int rc = 0;

    if (orvane_manager_new(0, &manager) != ORVANE_OK) return fail("no manager");
    if (orvane_manager_load(manager, "<Return name=\"R\" type=\"T\"><Property name=\"Year\">2024</Property></Return>",
                            ORVANE_NTS) != ORVANE_OK)
        rc = fail("load failed");
    if (rc == 0 && orvane_manager_root(manager, &root) != ORVANE_OK) rc = fail("no root");
    if (rc == 0 && orvane_item_add_property(root, "Status", ORVANE_NTS, "filed", ORVANE_NTS) != ORVANE_OK)
        rc = fail("add_property failed");
    /* Misuse comes back as a status, never as an exception through C frames. */
    if (rc == 0 && orvane_item_remove_property(root, NULL, 0) != ORVANE_ERROR_ARGUMENT)
        rc = fail("misuse was not refused");
    if (rc == 0 && orvane_manager_save(manager, &saved, &size) != ORVANE_OK) rc = fail("save failed");
    if (rc == 0 && strstr(saved, "<Property name=\"Status\">filed</Property>") == NULL) rc = fail("change not saved");
    if (rc == 0) printf("liborvane %s through C:\n%.*s\n", orvane_version(), (int)size, saved);

    orvane_string_free(saved);
    orvane_item_release(root);
    orvane_manager_release(manager);
    return rc;
}
