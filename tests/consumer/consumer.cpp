// Uses the installed library the way a host does, across the shared-library boundary.
#include <orvane/orvane.h>
#include <orvane/orvane_c.h>  // the C interface must compile as C++17 too

#include <iostream>
#include <memory>

namespace {

int fail(const char* what) {
    std::cerr << "consumer: " << what << '\n';
    return 1;
}

}  // namespace

int main() {
    auto record = orvane::PropertyData::initWithNameWithValue("Income", "52000");
    record->addAttributeWithNameWithValue("currency", "EUR");

    // The error must be catchable by its own type here, so its type information has to be exported.
    bool caught = false;
    try {
        record->addAttributeWithNameWithValue(std::nullopt, "x");
    } catch (const orvane::InvalidArgument& e) {
        caught = true;
        std::cout << "caught InvalidArgument: " << e.what() << '\n';
    }
    if (!caught) return fail("InvalidArgument was not caught by its type");

    auto manager = orvane::OrvaneDocumentManager::init();
    auto root = manager.rootItem();
    if (!root) return fail("the manager made no root");
    root->setType("TaxReturn");
    root->setName("Return2024");
    root->addPropertyForNameWithValue("Year", "2024");

    // A cross-cast between two contracts works only when the classes' type information is shared.
    std::shared_ptr<orvane::TaxSaverDelegate> saver = root;
    auto item = std::dynamic_pointer_cast<orvane::OrvaneItem>(saver);
    if (!item) return fail("dynamic_pointer_cast between contracts failed");

    // Both interfaces in one host: the C one reports misuse by status, not by throwing.
    if (orvane_item_name(nullptr, nullptr, nullptr) != ORVANE_ERROR_ARGUMENT) return fail("C misuse not refused");

    std::cout << record->name().value_or("?") << " = " << record->value().value_or("?") << '\n';
    std::cout << manager.xml() << '\n';
    return 0;
}
