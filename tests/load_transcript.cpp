// Prints one transcript per input (result, log, report and tree, with both holder kinds) for the shared
// table of cases, the hostile fixtures, the fuzz seeds and generated inputs. ./test.sh runs it from the
// builds against two libxml2 versions and compares the two outputs.
//
//   orvane_load_transcript [COUNT]   COUNT generated inputs (default 2500) after the named cases
//
// Anything written to standard output or standard error during a load (libxml2's own messages) goes into
// the transcript of that input, so that a build that lets one out differs.
#include "load_cases.h"
#include "load_transcript.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of a folder, by name, so that the order does not depend on the file system.
std::vector<orvane::testing::LoadCase> filesIn(const std::filesystem::path& dir, const std::string& label) {
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.') paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::vector<orvane::testing::LoadCase> out;
    for (const auto& p : paths) out.push_back({label + " " + p.filename().string(), readFile(p)});
    return out;
}

// Standard output and standard error lead into a scratch file while the loads run.
class CapturedOutput {
public:
    CapturedOutput() : file_(std::tmpfile()) {
        if (!file_) std::abort();
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = ::dup(1);
        err_ = ::dup(2);
        ::dup2(::fileno(file_), 1);
        ::dup2(::fileno(file_), 2);
    }
    ~CapturedOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(out_, 1);
        ::dup2(err_, 2);
        std::fclose(file_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // What was written since the last call.
    std::string take() {
        std::fflush(stdout);
        std::fflush(stderr);
        const long end = ::lseek(::fileno(file_), 0, SEEK_END);
        std::string text(static_cast<std::size_t>(end), '\0');
        if (end > 0 && ::pread(::fileno(file_), text.data(), text.size(), 0) != end) text = "(unreadable)";
        if (::ftruncate(::fileno(file_), 0) != 0) std::abort();
        ::lseek(::fileno(file_), 0, SEEK_SET);
        return text;
    }

private:
    std::FILE* file_;
    int out_ = -1, err_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane::testing;
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2500;
    std::vector<LoadCase> cases = sharedLoadCases();
    for (auto& c : filesIn(ORVANE_TEST_DATA_DIR, "fixture")) cases.push_back(std::move(c));
    for (auto& c : filesIn(std::filesystem::path(ORVANE_FUZZ_DIR) / "corpus" / "load_save", "seed")) cases.push_back(std::move(c));
    for (auto& c : filesIn(std::filesystem::path(ORVANE_FUZZ_DIR) / "regressions" / "load_save", "regression"))
        cases.push_back(std::move(c));
    for (auto& c : generatedLoadCases(count, 22)) cases.push_back(std::move(c));

    std::string all;
    {
        CapturedOutput captured;
        for (const LoadCase& c : cases) {
            all += "== " + c.name + "\n" + loadTranscript(c.text);
            if (const std::string leaked = captured.take(); !leaked.empty())
                all += "  written to standard output or error: " + transcript_detail::shown(leaked) + "\n";
        }
    }
    std::cout << all;
    return std::cout ? 0 : 1;
}
