// The three things a host does with Orvane: make a manager, load the text and work on the tree, save.
// README.md shows the lines between the two "[readme]" marks word for word, and a test checks that it
// still does, so the README's code is always code that compiles and runs.
#include <orvane/orvane.h>

#include <iostream>
#include <string>

namespace {

const char* const kReturn = R"(<?xml version="1.0" encoding="utf-8"?>
<Return name="Return2024" type="IndividualReturn">
	<Property name="Status">draft</Property>
	<Object name="Employer1" type="Wage">
		<Property name="Amount" currency="EUR">58200.00</Property>
	</Object>
</Return>
)";

}  // namespace

int main() {
    const std::string text = kReturn;

    // [readme]
    // 1. Make a manager; it makes an empty root item.
    //    initForMultiProperties(true) is for documents that repeat property names.
    auto manager = orvane::OrvaneDocumentManager::init();

    // 2. Load text into the root and work on the tree.
    if (!manager.loadXmlString(text)) return 1;  // no document, or the load ended in an error
    auto root = manager.rootItem();
    orvane::Text status = root->valueForPropertyDefaultValue("Status", "unknown");
    auto wage = root->addNewChildItemName("Wage", "Employer2");
    wage->addPropertyForNameWithValue("Amount", "850");
    wage->setAttributeForPropertyAttributeNameAttributeValue("Amount", "currency", "EUR");

    // 3. Save: the whole tree as XML text, as often as wanted.
    std::string saved = manager.xml();
    // [readme]

    std::cout << "Status: " << status.value_or("(absent)") << '\n' << saved << '\n';
    return 0;
}
