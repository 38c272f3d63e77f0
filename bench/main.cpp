// kelvra-bench: runs the registered scenarios and prints one result line per scenario and file.
//
//   kelvra-bench [--runs N] SCENARIO FILE...    measure SCENARIO on each FILE
//   kelvra-bench [--runs N] --all DIR [SCENARIO...]
//                                               run every planned (scenario, corpus) pair on
//                                               DIR/<corpus>.csv
//   kelvra-bench --list | --plan | --corpus | --header
//
// Each file is measured in a process of its own, so that the peak resident memory of one
// file does not hide in another's. Columns: the median wall-clock time of the measured work
// over the runs, MB/s on it (1 MB = 10^6 bytes) and on the median processor time; peakRSS, the
// process's peak resident memory during the first run (a fresh process, as a user's first
// load; later runs reuse the allocator's freed memory differently and are not counted), and
// RSS/sz, that peak minus the process's own baseline, divided by the file's size: the memory
// the work on this file needed. The baseline is the peak after one untimed run of the same
// scenario on the file's first lines (see warm_up): what any run costs whatever the size, such
// as code paged in and tables built on first use, which would otherwise dominate the ratio of
// a file of a few megabytes.
#include "bench/scenario.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench = kelvra::bench;

namespace {

constexpr int EXIT_TARGET_MISSED = 1;
constexpr int EXIT_ERROR = 2;

constexpr const char* USAGE = "usage: kelvra-bench [--runs N] SCENARIO FILE...\n"
                              "       kelvra-bench [--runs N] --all CORPUS_DIR [SCENARIO...]\n"
                              "       kelvra-bench --list | --plan | --corpus | --header\n";

std::vector<const bench::Scenario*> sorted_scenarios() {
    std::vector<const bench::Scenario*> list = bench::scenarios();
    std::stable_sort(list.begin(), list.end(),
                     [](const auto* a, const auto* b) { return a->name < b->name; });
    return list;
}

const bench::Scenario* find_scenario(std::string_view name) {
    for (const bench::Scenario* scenario : bench::scenarios()) {
        if (scenario->name == name)
            return scenario;
    }
    return nullptr;
}

std::uint64_t peak_rss_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // Linux reports KiB
}

void print_header() {
    std::printf("%-20s %-18s %8s %4s %8s %8s %8s %8s %7s  %s\n", "scenario", "file", "size_MB",
                "runs", "median_s", "MB/s", "cpuMB/s", "peakRSS", "RSS/sz", "verdict  note");
}

// The targets of `scenario` for a file, found by the file's stem among the planned corpora.
bench::Target target_for(const bench::Scenario& scenario, const std::filesystem::path& file) {
    const std::string stem = file.stem().string();
    for (const bench::PlannedRun& run : scenario.plan) {
        if (run.corpus == stem)
            return run.target;
    }
    return {};
}

std::string verdict(const bench::Target& target, double mb_per_s, double rss_ratio, double seconds,
                    double cost_ratio) {
    if (target.min_mb_per_s == 0 && target.max_rss_ratio == 0 && target.max_seconds == 0 &&
        target.max_cost_ratio == 0)
        return "-";
    std::string missed;
    char text[64];
    if (target.min_mb_per_s > 0 && mb_per_s < target.min_mb_per_s) {
        std::snprintf(text, sizeof text, "SLOW(<%gMB/s) ", target.min_mb_per_s);
        missed += text;
    }
    if (target.max_rss_ratio > 0 && rss_ratio > target.max_rss_ratio) {
        std::snprintf(text, sizeof text, "MEMORY(>%gx) ", target.max_rss_ratio);
        missed += text;
    }
    if (target.max_seconds > 0 && seconds > target.max_seconds) {
        std::snprintf(text, sizeof text, "TIME(>%gs) ", target.max_seconds);
        missed += text;
    }
    if (target.max_cost_ratio > 0 && cost_ratio > target.max_cost_ratio) {
        std::snprintf(text, sizeof text, "COST(>%gx) ", target.max_cost_ratio);
        missed += text;
    }
    if (missed.empty())
        return "ok";
    missed.pop_back();
    return missed;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The first lines of `file`, at most `limit` bytes cut after a line feed (all of them when
// there is none), written to `head`: a file of the same shape and encoding, too small to cost
// more than the fixed part of a run. False when either file cannot be used.
bool write_head(const std::string& file, const std::filesystem::path& head, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // A line feed of UTF-16 is a code unit of two bytes, on a code unit's boundary.
    const std::string_view line_end = bytes.starts_with("\xFF\xFE")   ? std::string_view("\n\0", 2)
                                      : bytes.starts_with("\xFE\xFF") ? std::string_view("\0\n", 2)
                                                                      : std::string_view("\n");
    std::size_t last = bytes.size();
    while ((last = bytes.rfind(line_end, last)) != std::string::npos && last % line_end.size() != 0)
        last = last == 0 ? std::string::npos : last - 1;
    if (last != std::string::npos)
        bytes.resize(last + line_end.size());
    std::ofstream out(head, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && static_cast<bool>(out.flush());
}

// Runs `scenario` once, untimed, on the first lines of `file`, so that the process's fixed
// costs are paid before the memory of the measured runs is counted. A failure here is left to
// the measured runs to report; the baseline is then the process as it was.
void warm_up(const bench::Scenario& scenario, const std::string& file,
             const std::filesystem::path& scratch) {
    const std::filesystem::path dir = scratch / "warm-up";
    std::error_code error;
    std::filesystem::create_directory(dir, error);
    const std::filesystem::path head = dir / std::filesystem::path(file).filename();
    if (!error && write_head(file, head, 64 * 1024)) {
        try {
            bench::Context context(head.string(), std::filesystem::file_size(head), dir);
            scenario.function(context);
        } catch (const std::exception&) {
        }
    }
    std::filesystem::remove_all(dir, error);
}

// Measures one scenario on one file in this process and prints its line.
int measure_here(const bench::Scenario& scenario, const std::string& file, int runs) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    if (error) {
        std::fprintf(stderr, "kelvra-bench: %s: %s\n", file.c_str(), error.message().c_str());
        return EXIT_ERROR;
    }
    std::string scratch_template =
        (std::filesystem::temp_directory_path() / "kelvra-bench-XXXXXX").string();
    if (!mkdtemp(scratch_template.data())) {
        std::perror("kelvra-bench: mkdtemp");
        return EXIT_ERROR;
    }
    const std::filesystem::path scratch = scratch_template;

    std::vector<double> seconds;
    std::vector<double> cpu_seconds;
    std::vector<double> cost_ratios;
    warm_up(scenario, file, scratch);
    const std::uint64_t base = peak_rss_bytes();
    std::uint64_t peak = base;
    std::uint64_t bytes = size;
    std::string note;
    try {
        for (int i = 0; i < runs; ++i) {
            bench::Context context(file, size, scratch);
            scenario.function(context);
            seconds.push_back(context.measured().count());
            cpu_seconds.push_back(context.measured_cpu_seconds());
            cost_ratios.push_back(context.cost_ratio());
            if (i == 0)
                peak = peak_rss_bytes();
            bytes = context.bytes();
            note = context.note();
        }
    } catch (const std::exception& failure) {
        std::filesystem::remove_all(scratch, error);
        std::fprintf(stderr, "kelvra-bench: %.*s on %s failed: %s\n",
                     static_cast<int>(scenario.name.size()), scenario.name.data(), file.c_str(),
                     failure.what());
        return EXIT_ERROR;
    }
    std::filesystem::remove_all(scratch, error);

    const double median = median_of(seconds);
    const double cpu_median = median_of(cpu_seconds);
    const auto rate = [bytes](double s) {
        return s > 0 ? static_cast<double>(bytes) / 1e6 / s : 0;
    };
    const double mb_per_s = rate(median);
    const double ratio =
        size > 0 ? static_cast<double>(peak - base) / static_cast<double>(size) : 0;
    const std::string result =
        verdict(target_for(scenario, file), mb_per_s, ratio, median, median_of(cost_ratios));

    std::printf("%-20.*s %-18s %8.1f %4d %8.3f %8.1f %8.1f %8.1f %7.2f  %s%s%s\n",
                static_cast<int>(scenario.name.size()), scenario.name.data(),
                std::filesystem::path(file).filename().c_str(), static_cast<double>(size) / 1e6,
                runs, median, mb_per_s, rate(cpu_median), static_cast<double>(peak) / 1e6, ratio,
                result.c_str(), note.empty() ? "" : "  ", note.c_str());
    std::fflush(stdout);
    return result == "-" || result == "ok" ? 0 : EXIT_TARGET_MISSED;
}

// Runs `kelvra-bench --runs N SCENARIO FILE` as a child process and returns its exit status.
int measure_in_child(std::string_view scenario, const std::string& file, int runs) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("kelvra-bench: fork");
        return EXIT_ERROR;
    }
    if (child == 0) {
        const std::string runs_text = std::to_string(runs);
        const std::string scenario_text(scenario);
        const char* argv[] = {"kelvra-bench",        "--runs",     runs_text.c_str(),
                              scenario_text.c_str(), file.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(argv));
        std::perror("kelvra-bench: exec");
        _exit(EXIT_ERROR);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status)) {
        std::fprintf(stderr, "kelvra-bench: %.*s on %s crashed\n",
                     static_cast<int>(scenario.size()), scenario.data(), file.c_str());
        return EXIT_ERROR;
    }
    return WEXITSTATUS(status);
}

int worst(int a, int b) {
    return std::max(a, b);
}

int list_corpus() {
    std::map<std::string_view, std::string_view> seen;
    for (const bench::CorpusFile* corpus : bench::corpus_files()) {
        const auto [it, fresh] = seen.emplace(corpus->name, corpus->arguments);
        if (!fresh && it->second != corpus->arguments) {
            std::fprintf(stderr, "kelvra-bench: corpus %.*s is declared twice, differently\n",
                         static_cast<int>(corpus->name.size()), corpus->name.data());
            return EXIT_ERROR;
        }
    }
    for (const auto& [name, arguments] : seen)
        std::printf("%.*s\t%.*s\n", static_cast<int>(name.size()), name.data(),
                    static_cast<int>(arguments.size()), arguments.data());
    return 0;
}

int run_all(const std::filesystem::path& dir, const std::vector<std::string>& only, int runs) {
    int status = 0;
    for (const bench::Scenario* scenario : sorted_scenarios()) {
        if (!only.empty() && std::find(only.begin(), only.end(), scenario->name) == only.end())
            continue;
        for (const bench::PlannedRun& run : scenario->plan) {
            const std::string file = (dir / (std::string(run.corpus) + ".csv")).string();
            status = worst(status, measure_in_child(scenario->name, file, runs));
        }
    }
    for (const std::string& name : only) {
        if (!find_scenario(name)) {
            std::fprintf(stderr, "kelvra-bench: no scenario named %s\n", name.c_str());
            status = EXIT_ERROR;
        }
    }
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int runs = 3;
    if (args.size() >= 2 && args[0] == "--runs") {
        runs = std::atoi(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
        if (runs < 1) {
            std::fputs(USAGE, stderr);
            return EXIT_ERROR;
        }
    }
    if (args.size() == 1 && args[0] == "--list") {
        for (const bench::Scenario* scenario : sorted_scenarios())
            std::printf("%.*s\t%.*s\n", static_cast<int>(scenario->name.size()),
                        scenario->name.data(), static_cast<int>(scenario->summary.size()),
                        scenario->summary.data());
        return 0;
    }
    if (args.size() == 1 && args[0] == "--plan") {
        for (const bench::Scenario* scenario : sorted_scenarios()) {
            for (const bench::PlannedRun& run : scenario->plan)
                std::printf("%.*s\t%.*s\n", static_cast<int>(scenario->name.size()),
                            scenario->name.data(), static_cast<int>(run.corpus.size()),
                            run.corpus.data());
        }
        return 0;
    }
    if (args.size() == 1 && args[0] == "--corpus")
        return list_corpus();
    if (args.size() == 1 && args[0] == "--header") {
        print_header();
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--all")
        return run_all(args[1], {args.begin() + 2, args.end()}, runs);
    if (args.size() < 2 || args[0].starts_with("-")) {
        std::fputs(USAGE, stderr);
        return EXIT_ERROR;
    }
    const bench::Scenario* scenario = find_scenario(args[0]);
    if (!scenario) {
        std::fprintf(stderr, "kelvra-bench: no scenario named %s\n", args[0].c_str());
        return EXIT_ERROR;
    }
    if (args.size() == 2)
        return measure_here(*scenario, args[1], runs);
    int status = 0;
    for (std::size_t i = 1; i < args.size(); ++i)
        status = worst(status, measure_in_child(scenario->name, args[i], runs));
    return status;
}
