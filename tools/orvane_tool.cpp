// orvane-tool: checks, normalises and summarises Orvane documents from the command line.
#include <orvane/orvane.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kClean = 0;     // done, and no file had a finding
constexpr int kFindings = 1;  // done, and some file had a finding (check), or a load failed
constexpr int kUsage = 2;     // wrong usage, a file that cannot be read, or output that cannot be written

constexpr const char* kUsageText =
    "usage: orvane-tool [--repeated] [--quiet] [--save] check FILE...\n"
    "       orvane-tool [--repeated] [--quiet] format FILE\n"
    "       orvane-tool [--repeated] [--quiet] stats FILE\n"
    "       orvane-tool --help | --version\n"
    "\n"
    "Commands:\n"
    "  check FILE...  load each document and print what the load found: every repair of\n"
    "                 malformed text, everything that a save would not write back, and\n"
    "                 the error that ended a load\n"
    "  format FILE    print the document in Orvane's text form, followed by a line break;\n"
    "                 what that text does not carry goes to standard error, as for --save\n"
    "  stats FILE     print the numbers of items (the root and composite properties\n"
    "                 included) and of properties, and the depth of the tree in items\n"
    "\n"
    "Each finding is one line on standard error: FILE:LINE:COLUMN: warning: MESSAGE,\n"
    "or error: for the one that ended a load.\n"
    "\n"
    "Options:\n"
    "  --repeated    keep every occurrence of a repeated property name (repeated-entry holder)\n"
    "  --quiet       print no findings and no file errors; only the exit status tells\n"
    "  --save        check also saves each document and prints what the saved text would\n"
    "                not carry back, one line each: FILE: save: warning: PLACE: MESSAGE;\n"
    "                so the status is 0 only for a file that survives a save unchanged\n"
    "  --help        print this text\n"
    "  --version     print the version of the library\n"
    "\n"
    "FILE may be - for standard input; -- ends the options, for a FILE whose name starts with -.\n"
    "Exit status: 0 no finding (check) or done (format, stats); 1 a finding (check) or a load\n"
    "that failed (format, stats); 2 wrong usage or a file that cannot be read.\n";

struct Options {
    bool repeated = false;
    bool quiet = false;
    bool save = false;
    std::string command;
    std::vector<std::string> files;
};

int usageError(const std::string& message) {
    std::cerr << "orvane-tool: " << message << "; see orvane-tool --help\n";
    return kUsage;
}

// Parses argv into options; returns -1 to go on, or the exit status to end with.
int parseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded) {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsageText;
            return kClean;
        } else if (arg == "--version") {
            std::cout << "orvane-tool " << orvane::versionText() << "\n";
            return kClean;
        } else if (arg == "--repeated") {
            options.repeated = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--save") {
            options.save = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.empty()) return usageError("no command given");
    options.command = operands[0];
    options.files.assign(operands.begin() + 1, operands.end());
    if (options.command != "check" && options.command != "format" && options.command != "stats")
        return usageError("unknown command " + options.command);
    if (options.files.empty()) return usageError(options.command + " needs a FILE");
    if (options.save && options.command != "check") return usageError("--save goes with check");
    if (options.command != "check" && options.files.size() != 1)
        return usageError(options.command + " takes exactly one FILE");
    return -1;
}

// Reads the whole file (- for standard input); on failure, why in the system's words.
bool readInput(const std::string& file, std::string& text, std::string& why) {
    std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (!in) {
        why = "cannot open " + file + ": " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    if (in != stdin) std::fclose(in);
    if (failed) why = file + ": " + std::strerror(error);
    return !failed;
}

const char* severity(orvane::LoadFindingKind kind) {
    return kind == orvane::LoadFindingKind::Error ? "error" : "warning";
}

struct Loaded {
    bool ok = false;
    bool findings = false;
};

// Loads the text and prints its findings, one line each, on standard error.
Loaded load(orvane::OrvaneDocumentManager& manager, const Options& options, const std::string& file,
            const std::string& text) {
    manager.setDiagnosticLog([](const std::string&) {});  // the report says the same, in plain words
    orvane::LoadReport report;
    Loaded result;
    result.ok = manager.loadXmlString(text, report);
    result.findings = !report.empty();
    if (options.quiet) return result;
    for (const orvane::LoadFinding& f : report)
        std::cerr << file << ':' << f.line << ':' << f.column << ": " << severity(f.kind) << ": " << f.message
                  << '\n';
    return result;
}

// Where a save finding is: the item's path of keys from the root, then the property and attribute.
std::string placeOf(const orvane::SaveFinding& f) {
    std::string place = "/";
    for (std::size_t i = 0; i < f.path.size(); ++i) place += (i ? "/" : "") + f.path[i];
    if (f.property) place += " property \"" + *f.property + "\"";
    if (f.attribute) place += " attribute \"" + *f.attribute + "\"";
    return place;
}

// Saves the tree and prints what the text does not carry, one line each, on standard error; returns the
// text and whether there was anything to say.
std::string save(const orvane::OrvaneDocumentManager& manager, const Options& options, const std::string& file,
                 bool& findings) {
    orvane::SaveReport report;
    std::string text = manager.xml(report);
    findings = !report.empty();
    if (!options.quiet)
        for (const orvane::SaveFinding& f : report)
            std::cerr << file << ": save: warning: " << placeOf(f) << ": " << f.message << '\n';
    return text;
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

// One file of check: 0 clean, 1 findings, 2 unreadable.
int checkFile(const Options& options, const std::string& file) {
    std::string text, why;
    if (!readInput(file, text, why)) {
        if (!options.quiet) std::cerr << "orvane-tool: " << why << '\n';
        return kUsage;
    }
    auto manager = orvane::OrvaneDocumentManager::initForMultiProperties(options.repeated);
    const Loaded loaded = load(manager, options, file, text);
    bool saveFindings = false;
    if (options.save && loaded.ok) save(manager, options, file, saveFindings);
    return loaded.findings || saveFindings ? kFindings : kClean;
}

int run(const Options& options, std::string& current) {
    if (options.command == "check") {
        int status = kClean;
        for (const std::string& file : options.files) {
            current = file;
            status = std::max(status, checkFile(options, file));
        }
        return status;
    }
    const std::string& file = options.files.front();
    current = file;
    std::string text, why;
    if (!readInput(file, text, why)) {
        if (!options.quiet) std::cerr << "orvane-tool: " << why << '\n';
        return kUsage;
    }
    auto manager = orvane::OrvaneDocumentManager::initForMultiProperties(options.repeated);
    if (!load(manager, options, file, text).ok) return kFindings;
    if (options.command == "format") {
        bool saveFindings = false;
        std::cout << save(manager, options, file, saveFindings) << '\n';
    } else {
        const TreeStats s = collectStats(*manager.rootItem());
        std::cout << "items: " << s.items << "\n"
                  << "composite properties: " << s.composites << "\n"
                  << "properties: " << s.properties << "\n"
                  << "depth: " << s.depth << "\n";
    }
    return kClean;
}

// Output that did not reach its file (a full disk, a closed pipe) is a failure, not a success.
int finish(int status) {
    std::cout.flush();
    const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    const int error = errno;
    if (failed) std::cerr << "orvane-tool: cannot write the output: " << std::strerror(error) << '\n';
    std::cerr.flush();
    std::fflush(stderr);
    return failed ? kUsage : status;
}

int runAll(int argc, char** argv) {
    Options options;
    if (const int status = parseArguments(argc, argv, options); status >= 0) return status;
    std::string current;
    try {
        return run(options, current);
    } catch (const std::bad_alloc&) {
        std::cerr << "orvane-tool: " << current << ": out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "orvane-tool: " << current << ": " << e.what() << "\n";
    }
    return kFindings;
}

}  // namespace

int main(int argc, char** argv) {
    // Findings can run to millions of lines: standard error is buffered, and flushed once at the end.
    static char errorBuffer[1 << 16];
    std::setvbuf(stderr, errorBuffer, _IOFBF, sizeof errorBuffer);
    std::cerr.unsetf(std::ios::unitbuf);
    return finish(runAll(argc, argv));
}
