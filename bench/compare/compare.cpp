// orvane_compare: Orvane's load, save and memory beside libxml2, pugixml and tinyxml2 on the same bytes.
//
// One run generates every document deterministically, measures each library on it (median of several runs,
// the libraries interleaved so that noise on the machine spreads over all of them, each load and save from a
// heap that has returned its free pages, as in a fresh process), measures the memory of each loaded tree in a
// forked child (so that one library's peak cannot hide another's), prints one table and writes the same
// figures as CSV (and, on request, as a Markdown table for the README).
//
//   orvane_compare [--csv FILE] [--markdown FILE] [--runs N] [--quick] [--only SUBSTRING] [--library SUBSTRING]

#include "docgen.h"

#include <orvane/manager.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <sys/mman.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------------
// Documents

struct Document {
    std::string label;  // e.g. "20MB-indented"
    std::string shape;  // "mixed", "long", "short", "wide", "deep" or "empty"
    bool indented = false;
    std::string text;
};

using orvane_bench::docgen_detail::Writer;

// 1,000,000 sibling items under the root, each with one property: the child map's worst case.
std::string wideDocument(std::size_t items, bool indented) {
    Writer w(indented);
    w.reserve(items * 100);
    w.declaration();
    w.open("Object");
    w.attribute("name", "Main");
    w.attribute("type", "Return");
    w.attribute("version", "2");
    for (std::size_t i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        w.open("Object");
        w.attribute("name", std::string("Row").append(n));
        w.attribute("type", "Row");
        w.attribute("id", n);
        std::string amount = std::to_string(i * 37 % 100000);
        amount += '.';
        amount += std::to_string(10 + i % 90);
        w.property("Amount", amount);
        w.close();
    }
    w.close();
    return w.take();
}

// Chains of items nested to `levels` (the document element counts as the first), repeated until the text
// reaches about approxBytes: the loader's and saver's depth handling at the parser's nesting limit.
std::string deepDocument(std::size_t levels, std::size_t approxBytes, bool indented) {
    Writer w(indented);
    w.reserve(approxBytes + (1u << 20));
    w.declaration();
    w.open("Object");
    w.attribute("name", "Main");
    w.attribute("type", "Return");
    std::size_t chain = 0;
    do {
        for (std::size_t k = 1; k < levels; ++k) {
            w.open("Object");
            std::string name = k == 1 ? "Chain" : "L";  // appended, not operator+: g++ 12 -O3 warns falsely there
            name += std::to_string(k == 1 ? chain : k);
            w.attribute("name", name);
            w.attribute("type", "Level");
            w.property("Depth", std::to_string(k));
        }
        for (std::size_t k = 1; k < levels; ++k) w.close();
        ++chain;
    } while (w.size() < approxBytes);
    w.close();
    return w.take();
}

// Property values of 20 to 200 bytes: names, addresses and memo text, the vocabulary of a register of persons,
// as hosts keep them beside the returns.
std::string joinedWords(orvane_bench::docgen_detail::Random& r, std::size_t minBytes, std::size_t maxBytes) {
    static const std::vector<std::string_view> words = {
        "Lee", "Kim", "M\xC3\xBCller", "Schmidt", "Garc\xC3\xAD" "a", "Johansson", "O&apos;Brien", "Nakamura",
        "street", "avenue", "12b", "apartment", "floor", "3", "K\xC3\xB6ln", "50667", "Rue", "de", "la", "Paix",
        "payment", "received", "&amp;", "filed", "late", "due", "to", "illness", "see", "letter", "of", "March",
        "call", "back", "before", "the", "15th", "&lt;urgent&gt;", "refund", "expected", "\xE2\x82\xAC", "1.234,56",
        "contact", "tax", "adviser", "office", "hours", "Monday", "to", "Friday", "09:00", "17:00"};
    const std::size_t target = minBytes + r.below(maxBytes - minBytes + 1);
    std::string out;
    out.reserve(target + 16);
    while (out.size() < target) {
        if (!out.empty()) out += ' ';
        out += words[r.below(words.size())];
    }
    return out;
}

// A register of persons with eight fields each; value(r, field) writes the text of field (its index).
// A quarter of the properties carry two attributes.
template <class Value>
std::string personsDocument(std::size_t approxBytes, bool indented, std::uint64_t seed, Value value) {
    Writer w(indented);
    orvane_bench::docgen_detail::Random r(seed);
    w.reserve(approxBytes + 4096);
    w.declaration();
    w.open("Object");
    w.attribute("name", "Register");
    w.attribute("type", "Persons");
    static constexpr std::string_view kFields[] = {"Name", "Street", "City", "Employer", "Email", "Memo", "Note", "Bank"};
    std::size_t person = 0;
    std::size_t property = 0;
    while (w.size() + 16 < approxBytes) {
        w.open("Object");
        w.attribute("name", "Person" + std::to_string(person++));
        w.attribute("type", "Person");
        for (std::size_t field = 0; field < std::size(kFields); ++field) {
            w.open("Property");
            w.attribute("name", kFields[field]);
            if (property++ % 4 == 0) {
                w.attribute("source", r.below(2) ? "import" : "form");
                w.attribute("checked", "2024-0" + std::to_string(1 + r.below(9)) + "-1" + std::to_string(r.below(10)));
            }
            w.text(value(r, field));
            w.close();
        }
        w.close();
    }
    w.close();
    return w.take();
}

std::string longValuesDocument(std::size_t approxBytes, bool indented) {
    // The fields' value sizes, in the order of the fields.
    static constexpr std::pair<std::size_t, std::size_t> kBytes[] = {{20, 40}, {20, 60}, {20, 40}, {20, 80},
                                                                     {20, 50}, {80, 200}, {40, 160}, {20, 60}};
    return personsDocument(approxBytes, indented, 0x10E6A1E5ULL, [](orvane_bench::docgen_detail::Random& r, std::size_t field) {
        return joinedWords(r, kBytes[field].first, kBytes[field].second);
    });
}

// Property values of 20 to 60 bytes (as the tree holds them, references counted as the character they stand
// for), from the words of the long document.
// Shorter values than the long document's weigh the per-property work of a save (tags, attributes, names)
// more against the copying of values.
std::string wordsWithin(orvane_bench::docgen_detail::Random& r, std::size_t minBytes, std::size_t maxBytes) {
    static const std::vector<std::string_view> words = {
        "Lee", "Kim", "M\xC3\xBCller", "Schmidt", "Garc\xC3\xAD" "a", "O&apos;Brien", "Nakamura", "street", "avenue",
        "12b", "floor", "K\xC3\xB6ln", "50667", "Rue", "de", "la", "Paix", "payment", "received", "&amp;", "filed",
        "late", "see", "letter", "of", "March", "call", "back", "the", "15th", "&lt;urgent&gt;", "refund",
        "\xE2\x82\xAC", "1.234,56", "tax", "adviser", "office", "Monday", "09:00", "17:00"};
    // Bytes of a word once loaded: each reference stands for one character of one byte.
    auto loadedBytes = [](std::string_view word) {
        std::size_t n = word.size();
        for (std::size_t at = word.find('&'); at != std::string_view::npos; at = word.find('&', at + 1))
            n -= word.find(';', at) - at;
        return n;
    };
    const std::size_t target = minBytes + r.below(maxBytes - minBytes + 1);
    std::string out;
    std::size_t held = 0;  // bytes of the value once loaded
    while (held < target) {
        const std::size_t sep = held == 0 ? 0 : 1;
        std::string_view word = words[r.below(words.size())];
        std::size_t bytes = loadedBytes(word);
        if (held + sep + bytes > maxBytes) {  // the last word is cut to the room left: a value ends at maxBytes
            word = "x";
            bytes = 1;
            if (held + sep + bytes > maxBytes) break;
        }
        if (sep) out += ' ';
        out += word;
        held += sep + bytes;
    }
    return out;
}

std::string shortValuesDocument(std::size_t approxBytes, bool indented) {
    return personsDocument(approxBytes, indented, 0x5A0E7A1E5ULL,
                           [](orvane_bench::docgen_detail::Random& r, std::size_t) { return wordsWithin(r, 20, 60); });
}

// Sibling Object elements with nothing in them: what an item itself costs.
std::string emptySiblingsDocument(std::size_t items, bool indented) {
    Writer w(indented);
    w.reserve(items * 12 + 128);
    w.declaration();
    w.open("Object");
    w.attribute("name", "Main");
    for (std::size_t i = 0; i < items; ++i) {
        w.open("Object");
        w.close();
    }
    w.close();
    return w.take();
}

struct DocumentPlan {
    std::string label;
    std::string shape;
    bool indented;
    std::function<std::string()> make;
};

std::vector<DocumentPlan> documentPlans(bool quick) {
    std::vector<DocumentPlan> plans;
    const std::vector<std::size_t> megabytes = quick ? std::vector<std::size_t>{1, 5} : std::vector<std::size_t>{1, 20, 100};
    for (std::size_t mb : megabytes)
        for (bool indented : {false, true})
            plans.push_back({std::to_string(mb) + "MB-" + (indented ? "indented" : "compact"), "mixed", indented,
                             [mb, indented] { return orvane_bench::generateDocument(mb * 1000000, indented); }});
    const std::vector<std::size_t> longMegabytes = quick ? std::vector<std::size_t>{5} : std::vector<std::size_t>{20, 100};
    for (std::size_t mb : longMegabytes)
        for (bool indented : {false, true})
            plans.push_back({"long-" + std::to_string(mb) + "MB-" + (indented ? "indented" : "compact"), "long",
                             indented, [mb, indented] { return longValuesDocument(mb * 1000000, indented); }});
    const std::size_t shortMegabytes = quick ? 5 : 20;
    for (bool indented : {false, true})
        plans.push_back({"short-" + std::to_string(shortMegabytes) + "MB-" + (indented ? "indented" : "compact"), "short",
                         indented, [shortMegabytes, indented] { return shortValuesDocument(shortMegabytes * 1000000, indented); }});
    const std::size_t wideItems = quick ? 100000 : 1000000;
    const std::size_t deepBytes = quick ? 2000000 : 20000000;
    for (bool indented : {false, true}) {
        plans.push_back({"wide-" + std::to_string(wideItems / 1000) + "k-" + (indented ? "indented" : "compact"),
                         "wide", indented, [wideItems, indented] { return wideDocument(wideItems, indented); }});
        plans.push_back({"deep-250-" + (indented ? std::string("indented") : std::string("compact")), "deep",
                         indented, [deepBytes, indented] { return deepDocument(250, deepBytes, indented); }});
    }
    plans.push_back({"empty-" + std::to_string(wideItems / 1000) + "k", "empty", false,
                     [wideItems] { return emptySiblingsDocument(wideItems, false); }});
    return plans;
}

// ---------------------------------------------------------------------------------------------------------
// Contenders: each loads the text into its own tree, saves that tree as text, and lets it go.

class Contender {
public:
    virtual ~Contender() = default;
    virtual std::string name() const = 0;
    // Builds the tree from the text; throws std::runtime_error when the library refuses it.
    virtual void load(std::string_view text) = 0;
    // Writes the loaded tree into the library's own buffer, frees it, returns its size in bytes.
    virtual std::size_t save() = 0;
    // Lets the loaded tree go.
    virtual void release() = 0;
};

class OrvaneContender final : public Contender {
public:
    explicit OrvaneContender(bool repeated) : repeated_(repeated) {}
    std::string name() const override { return repeated_ ? "Orvane (repeated)" : "Orvane (unique)"; }
    void load(std::string_view text) override {
        manager_.emplace(repeated_ ? orvane::OrvaneDocumentManager::initForMultiProperties(true)
                                   : orvane::OrvaneDocumentManager::init());
        std::string message;
        manager_->setDiagnosticLog([&message](const std::string& m) { message = m; });
        if (!manager_->loadXmlString(text)) throw std::runtime_error(name() + " refused the document: " + message);
        manager_->setDiagnosticLog({});
    }
    std::size_t save() override { return manager_->xml().size(); }
    void release() override { manager_.reset(); }
    // The saved text, for the memcpy yardstick of the same number of bytes.
    std::string savedText() const { return manager_->xml(); }

private:
    bool repeated_;
    std::optional<orvane::OrvaneDocumentManager> manager_;
};

class LibXml2Contender final : public Contender {
public:
    ~LibXml2Contender() override { release(); }
    std::string name() const override { return "libxml2"; }
    void load(std::string_view text) override {
        doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                             XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_NONET);
        if (!doc_) throw std::runtime_error("libxml2 refused the document");
    }
    std::size_t save() override {
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc_, &mem, &size);
        xmlFree(mem);
        return static_cast<std::size_t>(size);
    }
    void release() override {
        if (doc_) xmlFreeDoc(doc_);
        doc_ = nullptr;
    }

private:
    xmlDocPtr doc_ = nullptr;
};

class PugiContender final : public Contender {
public:
    std::string name() const override { return "pugixml"; }
    void load(std::string_view text) override {
        doc_ = std::make_unique<pugi::xml_document>();
        const pugi::xml_parse_result r = doc_->load_buffer(text.data(), text.size(), pugi::parse_default,
                                                           pugi::encoding_utf8);
        if (!r) throw std::runtime_error(std::string("pugixml refused the document: ") + r.description());
    }
    std::size_t save() override {
        // A plain growing string, as a host would write it; reserving the input size first makes pugixml's
        // save about 1.6 times as fast here, the difference lies in the string's growth, not in pugixml.
        StringWriter w;
        doc_->save(w, "\t", pugi::format_default, pugi::encoding_utf8);
        return w.out.size();
    }
    void release() override { doc_.reset(); }
    // The same save into a string that has room for the input's size from the start.
    std::size_t saveReserved(std::size_t inputBytes) {
        StringWriter w;
        w.out.reserve(inputBytes);
        doc_->save(w, "\t", pugi::format_default, pugi::encoding_utf8);
        return w.out.size();
    }

private:
    struct StringWriter final : pugi::xml_writer {
        std::string out;
        void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
    };
    std::unique_ptr<pugi::xml_document> doc_;
};

class TinyContender final : public Contender {
public:
    std::string name() const override { return "tinyxml2"; }
    void load(std::string_view text) override {
        doc_ = std::make_unique<tinyxml2::XMLDocument>();
        if (doc_->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
            throw std::runtime_error(std::string("tinyxml2 refused the document: ") + doc_->ErrorStr());
    }
    std::size_t save() override {
        tinyxml2::XMLPrinter printer;
        doc_->Print(&printer);
        return static_cast<std::size_t>(printer.CStrSize() - 1);
    }
    void release() override { doc_.reset(); }

private:
    std::unique_ptr<tinyxml2::XMLDocument> doc_;
};

// ---------------------------------------------------------------------------------------------------------
// Measuring

using Clock = std::chrono::steady_clock;

template <class F>
double seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Samples {
    std::vector<double> s;
    double median() const {
        if (s.empty()) return NAN;
        std::vector<double> v = s;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return s.empty() ? NAN : *std::min_element(s.begin(), s.end()); }
    double max() const { return s.empty() ? NAN : *std::max_element(s.begin(), s.end()); }
};

// The physical limit of a save: copy the same number of bytes into pages that were never touched.
double memcpyIntoFreshPages(const std::string& source) {
    return seconds([&] {
        void* p = mmap(nullptr, source.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        std::memcpy(p, source.data(), source.size());
        asm volatile("" : : "r"(p) : "memory");  // the copy must happen
        munmap(p, source.size());
    });
}

// Memory of one process, from /proc/self/status, in bytes.
std::size_t statusField(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::stoull(line.substr(n + 1)) * 1024;
    return 0;
}

std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct Memory {
    double peakRss = NAN;  // highest resident set during and after the load, above the level before it
    double heapTree = NAN; // heap in use after the load, above the level before it
};

// Loads in a forked child so that every contender starts from the same process and its peak stays its own.
Memory measureMemory(Contender& c, const std::string& text) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0);  // free pages left by the parent would hide growth
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak to the current level
        const std::size_t rss0 = statusField("VmRSS");
        const std::size_t heap0 = heapInUse();
        double out[2] = {NAN, NAN};
        try {
            c.load(text);
            const std::size_t hwm = statusField("VmHWM");
            out[0] = static_cast<double>(hwm > rss0 ? hwm - rss0 : 0);
            out[1] = static_cast<double>(heapInUse() - heap0);
        } catch (...) {
        }
        if (write(fds[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double in[2] = {NAN, NAN};
    const bool ok = read(fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ok) return {};
    const double size = static_cast<double>(text.size());
    return Memory{in[0] / size, in[1] / size};
}

struct Row {
    std::string document;
    std::string shape;
    bool indented;
    std::size_t inputBytes;
    std::string library;
    std::string operation;  // load, free, save
    Samples time;
    std::size_t bytes;  // input bytes for load and free, output bytes for save
    Memory memory;      // load rows only
    double vsOrvane = NAN;  // this library's speed / Orvane's (unique holder), same document and operation
    std::string note;       // why there are no figures (the library refused the document)
};

struct Options {
    std::string csv;
    std::string markdown;
    int runs = 5;
    int bigRuns = 5;  // for documents above 50 MB (lower it when they are too slow)
    bool quick = false;
    std::string only;
    std::string library;  // only the contenders whose name contains it (for profiling one of them)
};

void measureDocument(const Document& doc, const Options& opt, std::vector<Row>& rows) {
    OrvaneContender orvaneUnique(false);
    OrvaneContender orvaneRepeated(true);
    LibXml2Contender libxml2;
    PugiContender pugi;
    TinyContender tiny;
    std::vector<Contender*> all = {&orvaneUnique, &orvaneRepeated, &libxml2, &pugi, &tiny};
    std::vector<bool> wanted(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) wanted[i] = all[i]->name().find(opt.library) != std::string::npos;

    // The largest documents may get fewer runs; quick ones get three times as many (decided after the first
    // run), since a short measurement suffers more from a moment's noise on the machine.
    int runs = doc.text.size() > 50000000 ? std::min(opt.runs, opt.bigRuns) : opt.runs;
    const auto started = Clock::now();
    std::vector<Samples> load(all.size()), save(all.size()), release(all.size());
    std::vector<std::size_t> outBytes(all.size());
    std::vector<std::string> refusal(all.size());
    std::string orvaneText;
    Samples copy, pugiReserved;
    std::size_t pugiReservedBytes = 0;

    for (int r = 0; r < runs; ++r) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            Contender& c = *all[i];
            if (!wanted[i] || !refusal[i].empty()) continue;
            // Every load and save starts from a heap that has given its free pages back, so that none of
            // them reuses pages that the one before faulted in (the first of a run would pay for all).
            malloc_trim(0);
            try {
                load[i].s.push_back(seconds([&] { c.load(doc.text); }));
            } catch (const std::runtime_error& e) {
                // A peer's own limit (tinyxml2 nests at most 100 levels) is a result; Orvane's is a failure.
                if (i < 2) throw;
                refusal[i] = e.what();
                continue;
            }
            malloc_trim(0);
            save[i].s.push_back(seconds([&] { outBytes[i] = c.save(); }));
            if (&c == &pugi) {
                malloc_trim(0);
                pugiReserved.s.push_back(seconds([&] { pugiReservedBytes = pugi.saveReserved(doc.text.size()); }));
            }
            if (i == 0 && r == 0) orvaneText = orvaneUnique.savedText();
            release[i].s.push_back(seconds([&] { c.release(); }));
        }
        if (wanted[0]) copy.s.push_back(memcpyIntoFreshPages(orvaneText));
        if (r == 0 && std::chrono::duration<double>(Clock::now() - started).count() < 1.0) runs *= 3;
    }

    auto base = [&](const std::string& library, const std::string& op, const Samples& t, std::size_t bytes) {
        Row row{doc.label, doc.shape, doc.indented, doc.text.size(), library, op, t, bytes, {}, NAN, {}};
        return row;
    };
    const std::size_t first = rows.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!wanted[i]) continue;
        Row l = base(all[i]->name(), "load", load[i], doc.text.size());
        l.note = refusal[i];
        if (l.note.empty()) l.memory = measureMemory(*all[i], doc.text);
        rows.push_back(l);
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        if (wanted[i] && refusal[i].empty()) rows.push_back(base(all[i]->name(), "free", release[i], doc.text.size()));
    for (std::size_t i = 0; i < all.size(); ++i)
        if (wanted[i] && refusal[i].empty()) rows.push_back(base(all[i]->name(), "save", save[i], outBytes[i]));
    if (!pugiReserved.s.empty()) rows.push_back(base("pugixml (reserved)", "save", pugiReserved, pugiReservedBytes));
    if (wanted[0]) rows.push_back(base("memcpy", "save", copy, orvaneText.size()));

    // Speed relative to Orvane (unique holder) of the same document and operation: time ratio, Orvane / this.
    for (std::size_t i = first; i < rows.size(); ++i) {
        for (std::size_t j = first; j < rows.size(); ++j) {
            if (rows[j].library == "Orvane (unique)" && rows[j].operation == rows[i].operation)
                rows[i].vsOrvane = rows[j].time.median() / rows[i].time.median();
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reporting

double mbps(const Row& r) { return static_cast<double>(r.bytes) / 1e6 / r.time.median(); }

std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

const Row* findRow(const std::vector<Row>& rows, std::string_view doc, std::string_view library, std::string_view op) {
    for (const Row& r : rows)
        if (r.document == doc && r.library == library && r.operation == op) return &r;
    return nullptr;
}

std::vector<std::string> documentsIn(const std::vector<Row>& rows) {
    std::vector<std::string> docs;
    for (const Row& r : rows)
        if (std::find(docs.begin(), docs.end(), r.document) == docs.end()) docs.push_back(r.document);
    return docs;
}

const std::vector<std::string>& libraries() {
    static const std::vector<std::string> l = {"Orvane (unique)", "Orvane (repeated)", "libxml2", "pugixml", "tinyxml2",
                                               "pugixml (reserved)", "memcpy"};
    return l;
}

void printTable(const std::vector<Row>& rows, std::ostream& out) {
    char line[256];
    for (const std::string& doc : documentsIn(rows)) {
        const Row* any = &*std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.document == doc; });
        out << "\n" << doc << " (" << fixed(static_cast<double>(any->inputBytes) / 1e6, 1) << " MB)\n";
        std::snprintf(line, sizeof line, "  %-18s %9s %8s %7s %7s %8s | %9s %8s %9s\n", "library", "load MB/s",
                      "vs Orv", "peak x", "heap x", "free ms", "save MB/s", "vs Orv", "out MB");
        out << line;
        for (const std::string& lib : libraries()) {
            const Row* l = findRow(rows, doc, lib, "load");
            const Row* f = findRow(rows, doc, lib, "free");
            const Row* s = findRow(rows, doc, lib, "save");
            if (!l && !s) continue;
            if (l && !l->note.empty()) {
                out << "  " << lib << ": refused the document (" << l->note << ")\n";
                continue;
            }
            std::snprintf(line, sizeof line, "  %-18s %9s %8s %7s %7s %8s | %9s %8s %9s\n", lib.c_str(),
                          l ? fixed(mbps(*l), 1).c_str() : "", l ? fixed(l->vsOrvane, 2).c_str() : "",
                          l ? fixed(l->memory.peakRss, 2).c_str() : "", l ? fixed(l->memory.heapTree, 2).c_str() : "",
                          f ? fixed(f->time.median() * 1e3, 1).c_str() : "", s ? fixed(mbps(*s), 1).c_str() : "",
                          s ? fixed(s->vsOrvane, 2).c_str() : "",
                          s ? fixed(static_cast<double>(s->bytes) / 1e6, 1).c_str() : "");
            out << line;
        }
    }
    out << "\nvs Orv: the library's speed divided by Orvane's (unique holder) on the same document, that is Orvane's\n"
           "time divided by the library's; below 1 Orvane is faster. peak x: highest resident memory while loading,\n"
           "heap x: heap in use after the load, both above the level before and as a multiple of the input size.\n";
}

std::string csvQuoted(std::string_view text) {
    std::string q = "\"";
    for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + '"';
}

void writeCsv(const std::vector<Row>& rows, const std::string& path) {
    std::ofstream out(path);
    out << "document,shape,form,input_bytes,library,operation,runs,median_s,min_s,max_s,bytes,mb_per_s,"
           "speed_vs_orvane,peak_rss_x,heap_x,note\n";
    for (const Row& r : rows) {
        out << r.document << ',' << r.shape << ',' << (r.indented ? "indented" : "compact") << ',' << r.inputBytes << ','
            << r.library << ',' << r.operation << ',' << r.time.s.size() << ',' << fixed(r.time.median(), 6) << ','
            << fixed(r.time.min(), 6) << ',' << fixed(r.time.max(), 6) << ',' << r.bytes << ',' << fixed(mbps(r), 2)
            << ',' << fixed(r.vsOrvane, 3) << ',' << fixed(r.memory.peakRss, 3) << ',' << fixed(r.memory.heapTree, 3)
            << ',' << csvQuoted(r.note) << '\n';
    }
}

// Two tables for the README, one row per document: load (MB/s of input and the memory the tree keeps) and
// save (MB/s of output).
void writeMarkdown(const std::vector<Row>& rows, const std::string& path) {
    std::ofstream out(path);
    const std::vector<std::string> loaders(libraries().begin(), libraries().end() - 2);  // nor do these two load
    out << "Load: MB/s of input, and in brackets the memory the loaded tree keeps as a multiple of the input size.\n\n"
           "| document | MB |";
    for (const std::string& lib : loaders) out << ' ' << lib << " |";
    out << "\n|---|---:|";
    for (std::size_t i = 0; i < loaders.size(); ++i) out << "---:|";
    out << '\n';
    for (const std::string& doc : documentsIn(rows)) {
        const Row* any = &*std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.document == doc; });
        out << "| " << doc << " | " << fixed(static_cast<double>(any->inputBytes) / 1e6, 1) << " |";
        for (const std::string& lib : loaders) {
            const Row* l = findRow(rows, doc, lib, "load");
            if (!l) out << " |";
            else if (!l->note.empty()) out << " refused |";
            else out << ' ' << fixed(mbps(*l), 0) << " (" << fixed(l->memory.heapTree, 1) << "×) |";
        }
        out << '\n';
    }
    out << "\nSave: MB/s of output (Orvane and pugixml indent with TABs, libxml2 writes no indentation, tinyxml2 "
           "four spaces; memcpy copies Orvane's output into fresh pages).\n\n| document |";
    for (const std::string& lib : libraries()) out << ' ' << lib << " |";
    out << "\n|---|";
    for (std::size_t i = 0; i < libraries().size(); ++i) out << "---:|";
    out << '\n';
    for (const std::string& doc : documentsIn(rows)) {
        out << "| " << doc << " |";
        for (const std::string& lib : libraries()) {
            const Row* l = findRow(rows, doc, lib, "load");
            const Row* s = findRow(rows, doc, lib, "save");
            if (l && !l->note.empty()) out << " refused |";
            else out << ' ' << (s ? fixed(mbps(*s), 0) : "") << " |";
        }
        out << '\n';
    }
    std::vector<std::string> noted;
    for (const Row& r : rows) {
        if (r.note.empty() || std::find(noted.begin(), noted.end(), r.library) != noted.end()) continue;
        noted.push_back(r.library);
        out << "\nrefused: " << r.note << '\n';
    }
}

// The goals of the comparison, checked on the figures of this run. Load and tree memory have a goal per kind
// of document (none for deep chains); save has one goal everywhere.
struct ShapeGoal {
    double load;  // at most this times libxml2's time to build its DOM
    double tree;  // the tree keeps at most this times the input
};

std::optional<ShapeGoal> goalFor(const std::string& shape) {
    if (shape == "mixed" || shape == "long" || shape == "short") return ShapeGoal{0.6, 3.5};
    if (shape == "wide") return ShapeGoal{0.7, 4.5};
    if (shape == "empty") return ShapeGoal{NAN, 20};
    return std::nullopt;
}

void printGoals(const std::vector<Row>& rows, std::ostream& out) {
    out << "\nGoals (each Orvane holder kind on each document; \"-\" where the kind of document has no goal):\n";
    char line[320];
    auto verdict = [](double value, double limit, bool atMost) {
        if (std::isnan(limit)) return "-   ";
        return (atMost ? value <= limit : value >= limit) ? "ok  " : "MISS";
    };
    for (const std::string& doc : documentsIn(rows)) {
        for (const char* orv : {"Orvane (unique)", "Orvane (repeated)"}) {
            const Row* ol = findRow(rows, doc, orv, "load");
            const Row* os = findRow(rows, doc, orv, "save");
            const Row* xl = findRow(rows, doc, "libxml2", "load");
            const Row* ps = findRow(rows, doc, "pugixml", "save");
            const Row* mc = findRow(rows, doc, "memcpy", "save");
            if (!ol || !os || !xl || !ps || !mc || !ol->note.empty()) continue;
            const ShapeGoal goal = goalFor(ol->shape).value_or(ShapeGoal{NAN, NAN});
            const double loadVsLibxml = ol->time.median() / xl->time.median();
            const double saveVsPugi = ps->time.median() / os->time.median();
            const double saveVsCopy = os->time.median() / mc->time.median();
            // Where Orvane writes far more than pugixml (every empty item gets its name), the save is held to
            // pugixml's MB/s of output instead of its time: within 1.2 times of it.
            const bool byOutput = ol->shape == "empty";
            const double saveFigure = byOutput ? mbps(*os) / mbps(*ps) : saveVsPugi;
            const double saveGoal = byOutput ? 1 / 1.2 : 1.3;
            std::snprintf(line, sizeof line,
                          "  %-20s %-18s load %.2fx libxml2's time (<= %s) %s  tree keeps %.2fx input (<= %s) %s "
                          "(peak %.2fx)  save %.2fx pugixml's %s (>= %.2f) %s  %.2fx memcpy's time (<= 4) %s\n",
                          doc.c_str(), orv, loadVsLibxml, fixed(goal.load, 1).c_str(),
                          verdict(loadVsLibxml, goal.load, true), ol->memory.heapTree, fixed(goal.tree, 1).c_str(),
                          verdict(ol->memory.heapTree, goal.tree, true), ol->memory.peakRss, saveFigure,
                          byOutput ? "MB/s" : "speed", saveGoal, verdict(saveFigure, saveGoal, false), saveVsCopy,
                          verdict(saveVsCopy, 4, true));
            out << line;
        }
    }
    for (const char* form : {"compact", "indented", "long-compact", "long-indented"}) {
        const std::string f = form;
        const bool isLong = f.rfind("long-", 0) == 0;
        const std::string suffix = isLong ? f.substr(5) : f;
        const std::string prefix = isLong ? "long-" : "";
        const std::string small = prefix + "20MB-" + suffix, big = prefix + "100MB-" + suffix;
        for (const char* orv : {"Orvane (unique)", "Orvane (repeated)"}) {
            for (const char* op : {"load", "save"}) {
                const Row* a = findRow(rows, small, orv, op);
                const Row* b = findRow(rows, big, orv, op);
                if (!a || !b) continue;
                const double t = b->time.median() / a->time.median();
                const double size = static_cast<double>(b->inputBytes) / static_cast<double>(a->inputBytes);
                std::snprintf(line, sizeof line, "  linear %-13s %-18s %s: 100 MB takes %.2fx the time of 20 MB "
                              "(sizes %.2fx; <= 5.5) %s\n", form, orv, op, t, size, verdict(t, 5.5, true));
                out << line;
            }
        }
    }
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--csv") o.csv = value();
        else if (a == "--markdown") o.markdown = value();
        else if (a == "--runs") o.runs = o.bigRuns = std::max(1, std::stoi(value()));
        else if (a == "--quick") o.quick = true;
        else if (a == "--only") o.only = value();
        else if (a == "--library") o.library = value();
        else if (a == "--help" || a == "-h") {
            std::cout << "usage: orvane_compare [--csv FILE] [--markdown FILE] [--runs N] [--quick] [--only S] [--library S]\n"
                         "  --runs N     runs per measurement (default 5); three times as many when a run takes under a second\n"
                         "  --quick      small documents only (1 and 5 MB, 100,000 wide, 2 MB deep)\n"
                         "  --only S     only the documents whose label contains S\n"
                         "  --library S  only the libraries whose name contains S (e.g. \"unique\", for a profiler)\n"
                         "               (the table and goals then show what was measured)\n";
            std::exit(0);
        } else {
            throw std::runtime_error("unknown argument " + a + " (see --help)");
        }
    }
    return o;
}

std::string today() {
    const std::time_t t = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
    return buf;
}

}  // namespace

int main(int argc, char** argv) try {
    const Options opt = parseOptions(argc, argv);
    xmlInitParser();
    std::cout << "orvane_compare: " << today() << ", " << sysconf(_SC_NPROCESSORS_ONLN)
              << " cores online (every measurement single-threaded), libxml2 " << LIBXML_DOTTED_VERSION << ", pugixml "
              << PUGIXML_VERSION / 1000 << "." << PUGIXML_VERSION / 10 % 100 << ", tinyxml2 " << TIXML2_MAJOR_VERSION << "."
              << TIXML2_MINOR_VERSION << "." << TIXML2_PATCH_VERSION << std::endl;

    std::vector<Row> rows;
    for (const DocumentPlan& plan : documentPlans(opt.quick)) {
        if (!opt.only.empty() && plan.label.find(opt.only) == std::string::npos) continue;
        Document doc{plan.label, plan.shape, plan.indented, plan.make()};
        std::cerr << "measuring " << doc.label << " (" << fixed(static_cast<double>(doc.text.size()) / 1e6, 1) << " MB)\n";
        measureDocument(doc, opt, rows);
    }
    if (rows.empty()) throw std::runtime_error("no document matches --only " + opt.only);

    printTable(rows, std::cout);
    printGoals(rows, std::cout);
    if (!opt.csv.empty()) writeCsv(rows, opt.csv);
    if (!opt.markdown.empty()) writeMarkdown(rows, opt.markdown);
    xmlCleanupParser();
    return 0;
} catch (const std::exception& e) {
    std::cerr << "orvane_compare: " << e.what() << "\n";
    return 1;
}
