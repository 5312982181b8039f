// orvane-tool: checks, normalises and summarises Orvane documents from the command line.
#include <orvane/orvane.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage: orvane-tool [--repeated] COMMAND FILE\n"
    "       orvane-tool --help\n"
    "\n"
    "Commands:\n"
    "  check FILE    load the document; report the reason when it does not load\n"
    "  format FILE   print the document in Orvane's text form, followed by a line break\n"
    "  stats FILE    print the numbers of items (the root and composite properties\n"
    "                included) and of properties, and the depth of the tree in items\n"
    "\n"
    "Options:\n"
    "  --repeated    keep every occurrence of a repeated property name (repeated-entry holder)\n"
    "  --help        print this text\n"
    "\n"
    "FILE may be - for standard input.\n"
    "Exit status: 0 done, 1 the file could not be read or loaded, 2 wrong usage.\n";

struct Options {
    bool repeated = false;
    std::string command;
    std::string file;
};

int usageError(const std::string& message) {
    std::cerr << "orvane-tool: " << message << "\n" << kUsageText;
    return kUsage;
}

// Parses argv into options; returns -1 to go on, or the exit status to end with.
int parseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsageText;
            return kOk;
        }
        if (arg == "--repeated") {
            options.repeated = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.empty()) return usageError("no command given");
    options.command = operands[0];
    if (options.command != "check" && options.command != "format" && options.command != "stats")
        return usageError("unknown command " + options.command);
    if (operands.size() != 2) return usageError(options.command + " takes exactly one FILE");
    options.file = operands[1];
    return -1;
}

bool readInput(const std::string& file, std::string& text) {
    std::ostringstream content;
    if (file == "-") {
        content << std::cin.rdbuf();
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) return false;
        content << in.rdbuf();
    }
    text = content.str();
    return true;
}

// Loads the text; on failure reports why on standard error.
bool loadDocument(orvane::OrvaneDocumentManager& manager, const std::string& file, const std::string& text) {
    std::string reason;
    manager.setDiagnosticLog([&reason](const std::string& message) { reason = message; });
    if (manager.loadXmlString(text)) return true;
    std::cerr << file << ": " << (reason.empty() ? "no XML document could be read" : reason) << "\n";
    return false;
}

struct TreeStats {
    std::size_t items = 0;
    std::size_t composites = 0;
    std::size_t properties = 0;
    std::size_t depth = 0;  // levels of items, the root's included
};

// Walks the tree with a stack of its own, so that no depth is too deep for it.
TreeStats collectStats(orvane::OrvaneDocument& root) {
    TreeStats stats;
    std::vector<std::pair<orvane::OrvaneItem*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [item, level] = pending.back();
        pending.pop_back();
        ++stats.items;
        if (item->isCompositePropertyNode()) ++stats.composites;
        stats.properties += item->properties()->size();
        if (level > stats.depth) stats.depth = level;
        for (const auto& entry : item->childeren()) pending.emplace_back(entry.second.get(), level + 1);
    }
    return stats;
}

int run(const Options& options) {
    std::string text;
    if (!readInput(options.file, text)) {
        std::cerr << options.file << ": cannot be read\n";
        return kFailed;
    }
    auto manager = orvane::OrvaneDocumentManager::initForMultiProperties(options.repeated);
    if (!loadDocument(manager, options.file, text)) return kFailed;

    if (options.command == "format") {
        std::cout << manager.xml() << '\n';
    } else if (options.command == "stats") {
        const TreeStats s = collectStats(*manager.rootItem());
        std::cout << "items: " << s.items << "\n"
                  << "composite properties: " << s.composites << "\n"
                  << "properties: " << s.properties << "\n"
                  << "depth: " << s.depth << "\n";
    }
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = parseArguments(argc, argv, options); status >= 0) return status;
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << options.file << ": " << e.what() << "\n";
        return kFailed;
    }
}
