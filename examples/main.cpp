// Loads a tax return, changes it through the OrvaneItem interface, prints one line for each change and then
// the saved text.
//
//   orvane_example [FILE]     (FILE defaults to the sample return that comes with the sources)
#include <orvane/orvane.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef ORVANE_EXAMPLE_DOCUMENT
#define ORVANE_EXAMPLE_DOCUMENT "tax-return.xml"
#endif

namespace {

// The library reads no files: the host hands it text.
bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

// The return repeats property names (one Dependent per child), so the tree keeps every entry under a
// generated key ("Text0", "Text1", ...); attributes are attached by that key.
std::string keyOfLast(orvane::OrvaneItem& item, const std::string& name) {
    std::string key;
    const auto entries = item.properties();  // keep the map alive while walking it
    for (const auto& [k, record] : *entries)
        if (record->name() == name) key = k;
    return key;
}

// Makes the changes and says each one, in the order made.
std::vector<std::string> amend(orvane::OrvaneItem& root) {
    std::vector<std::string> changes;

    // A new form, with a property that carries an extra attribute.
    auto form = root.addNewChildItemName("Form", "Form1099-INT");
    changes.push_back("added the item Form1099-INT of type Form");
    form->addPropertyForNameWithValue("Payer", "Sparkasse K\xC3\xB6ln & Bonn");
    changes.push_back("Form1099-INT: set Payer to \"Sparkasse K\xC3\xB6ln & Bonn\"");
    form->addPropertyForNameWithValue("Interest", "84.12");
    changes.push_back("Form1099-INT: set Interest to \"84.12\"");
    form->setAttributeForPropertyAttributeNameAttributeValue(keyOfLast(*form, "Interest"), "currency", "EUR");
    changes.push_back("Form1099-INT: gave Interest the attribute currency=\"EUR\"");

    // A property of the return itself, with two attributes.
    root.addPropertyForNameWithValue("Signed", "2025-03-14");
    changes.push_back("return: set Signed to \"2025-03-14\"");
    const std::string signedKey = keyOfLast(root, "Signed");
    root.setAttributeForPropertyAttributeNameAttributeValue(signedKey, "by", "J\xC3\xBCrgen M\xC3\xBCller");
    changes.push_back("return: gave Signed the attribute by=\"J\xC3\xBCrgen M\xC3\xBCller\"");
    root.setAttributeForPropertyAttributeNameAttributeValue(signedKey, "place", "D\xC3\xBCsseldorf");
    changes.push_back("return: gave Signed the attribute place=\"D\xC3\xBCsseldorf\"");

    // The spouse files jointly: rename that item. The notes are not sent along.
    if (const auto* spouse = root.childeren().get("Spouse"); spouse && (*spouse)->renameItem("CoFiler"))
        changes.push_back("renamed the item Spouse to CoFiler");
    if (root.childeren().get("Notes")) {
        root.removeItem("Notes");
        changes.push_back("removed the item Notes");
    }
    return changes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: " << argv[0] << " [FILE]\n";
        return 2;
    }
    const std::string path = argc == 2 ? argv[1] : ORVANE_EXAMPLE_DOCUMENT;
    std::string text;
    if (!readFile(path, text)) {
        std::cerr << path << ": cannot be read\n";
        return 1;
    }

    auto manager = orvane::OrvaneDocumentManager::initForMultiProperties(true);
    if (!manager.loadXmlString(text)) {  // the reason, if any, went to standard error
        std::cerr << path << ": not loaded\n";
        return 1;
    }
    try {
        const std::vector<std::string> changes = amend(*manager.rootItem());
        std::cout << "Changes to " << path << ":\n";
        for (const std::string& change : changes) std::cout << "  " << change << '\n';
        std::cout << "Saved text:\n" << manager.xml() << '\n';
    } catch (const orvane::InvalidArgument& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
