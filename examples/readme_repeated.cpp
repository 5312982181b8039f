// The host's three steps with the repeated-entry holder, for documents that repeat a property name (the
// sample return repeats Dependent). README.md shows the lines between the two "[readme]" marks word for
// word, and a test checks that it still does.
#include <orvane/orvane.h>

#include <iostream>
#include <string>

namespace {

const char* const kReturn = R"(<?xml version="1.0" encoding="utf-8"?>
<Return name="Return2024" type="IndividualReturn" version="3">
	<Property name="TaxYear">2024</Property>
	<Property name="Dependent" relation="child">Anna Müller</Property>
	<Property name="Dependent" relation="child">Jonas Müller</Property>
</Return>
)";

}  // namespace

int main() {
    const std::string text = kReturn;

    // [readme]
    // 1. Make a manager whose items keep every occurrence of a property name.
    auto manager = orvane::OrvaneDocumentManager::initForMultiProperties(true);

    // 2. Load, and tell the user what the load found (here: <Return> is saved as <Object>, version is not saved).
    orvane::LoadReport report;
    if (!manager.loadXmlString(text, report)) return 1;
    for (const orvane::LoadFinding& finding : report)
        std::cerr << "line " << finding.line << ": " << finding.message << '\n';
    //    Each Property element is an entry of its own under a key, Text0, Text1, ... in the order read; the
    //    calls that take a property name take that key. Find the keys by the records' names:
    auto root = manager.rootItem();
    auto entries = root->properties();  // a map of its own: keep it while walking it
    for (const auto& [key, record] : *entries) {
        if (record->name() != "Dependent") continue;
        std::cout << key << ": " << record->value().value_or("") << '\n';
        root->setAttributeForPropertyAttributeNameAttributeValue(key, "checked", "yes");
    }
    root->addPropertyForNameWithValue("Dependent", "Lena Müller");  // one more entry, under a new key

    // 3. Save: every entry is written as a Property element of its own.
    std::string saved = manager.xml();
    // [readme]

    std::cout << saved << '\n';
    return 0;
}
