/*
 * Gathers the benchmark's scenarios and corpus files and supplies its processor clock. Each
 * constructor appends its own address to a list, and the accessors hand the lists out in order of
 * construction, which the language leaves open between source files. The lists hold plain
 * pointers, so a registered object must outlive every use of them.
 */
#include "bench/scenario.h"

#include <ctime>

namespace kelvra::bench {

namespace {

// Function-local so that registration from other files' static constants finds them built.
std::vector<const Scenario*>& scenario_list() {
    static std::vector<const Scenario*> list;
    return list;
}

std::vector<const CorpusFile*>& corpus_list() {
    static std::vector<const CorpusFile*> list;
    return list;
}

} // namespace

Scenario::Scenario(std::string_view name_, std::string_view summary_, ScenarioFunction function_,
                   std::initializer_list<PlannedRun> plan_)
    : name(name_), summary(summary_), function(std::move(function_)), plan(plan_) {
    scenario_list().push_back(this);
}

CorpusFile::CorpusFile(std::string_view name_, std::string_view arguments_)
    : name(name_), arguments(arguments_) {
    corpus_list().push_back(this);
}

// Sums the time of all threads, so only differences between two calls are useful.
double process_cpu_seconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

const std::vector<const Scenario*>& scenarios() {
    return scenario_list();
}

const std::vector<const CorpusFile*>& corpus_files() {
    return corpus_list();
}

} // namespace kelvra::bench
