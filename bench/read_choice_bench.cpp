// Reading with a chosen encoding against detection: read_source (read and decode) of the same
// file both ways, as medians of interleaved tries in processor time (on a shared machine the
// wall-clock time mostly shows waiting). UTF-8 and CP932 chosen cost what detection does;
// EUC-JP, read from the CP932 file's EUC-JP twin, costs at most half again what CP932 does.
#include "bench/scenario.h"
#include "read/reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelvra::bench::Context;
using kelvra::bench::Scenario;

struct Try {
    double wall = 0;
    double cpu = 0;
};

// One read_source of `file` with `choice`.
Try read_once(const std::string& file, kelvra::ReadChoice choice) {
    kelvra::ReadOptions options;
    options.choice = choice;
    kelvra::DecodedText decoded;
    kelvra::ReadError error;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = kelvra::bench::process_cpu_seconds();
    if (!kelvra::read_source(file, options, decoded, error))
        throw std::runtime_error(error.text);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            kelvra::bench::process_cpu_seconds() - cpu_start};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads `plain` with detection and `chosen_file` with `chosen`, interleaved; the cost ratio
// is chosen against detection.
void compare(Context& context, const std::string& plain, const std::string& chosen_file,
             kelvra::ReadChoice chosen, const char* name) {
    constexpr int TRIES = 7;
    std::vector<double> plain_cpu, chosen_cpu, chosen_wall;
    for (int i = 0; i < TRIES; ++i) {
        plain_cpu.push_back(read_once(plain, {}).cpu);
        const Try t = read_once(chosen_file, chosen);
        chosen_cpu.push_back(t.cpu);
        chosen_wall.push_back(t.wall);
    }
    const double auto_cpu = median(plain_cpu);
    const double cpu = median(chosen_cpu);
    context.set_measured(std::chrono::duration<double>(median(chosen_wall)), cpu);
    context.set_cost_ratio(cpu / auto_cpu);
    char note[200];
    std::snprintf(note, sizeof note, "cpu auto=%.3f %s=%.3f ratio=%.2f", auto_cpu, name, cpu,
                  cpu / auto_cpu);
    context.note(note);
}

// The file's own encoding chosen: UTF-8 for a file that is UTF-8, CP932 for one that is not.
void run_chosen(Context& context) {
    kelvra::DecodedText decoded;
    kelvra::ReadError error;
    if (!kelvra::read_source(context.file(), {}, decoded, error))
        throw std::runtime_error(error.text);
    const bool cp932 = decoded.guess.encoding == kelvra::Encoding::cp932;
    decoded = {};
    compare(context, context.file(), context.file(),
            {cp932 ? kelvra::InputEncoding::cp932 : kelvra::InputEncoding::utf8, '\0'},
            cp932 ? "cp932" : "utf-8");
}

// The EUC-JP twin of CP932 bytes: a JIS X 0208 pair moved from Shift_JIS to its row and cell,
// half-width katakana after 0x8E; the few codes outside JIS X 0208 (NEC and IBM extensions,
// the user-defined area) become "??".
std::string eucjp_twin(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b >= 0xA1 && b <= 0xDF) {
            out.push_back('\x8E');
            out.push_back(static_cast<char>(b));
        } else if (i + 1 < bytes.size() && ((b >= 0x81 && b <= 0x84) || (b >= 0x88 && b <= 0x9F) ||
                                            (b >= 0xE0 && b <= 0xEA))) {
            const auto t = static_cast<unsigned char>(bytes[++i]);
            unsigned row = (b <= 0x9F ? b - 0x81u : b - 0xC1u) * 2 + 1;
            unsigned cell = t - (t >= 0x80 ? 0x40u : 0x3Fu);
            if (t >= 0x9F) {
                ++row;
                cell = t - 0x9Eu;
            }
            out.push_back(static_cast<char>(0xA0 + row));
            out.push_back(static_cast<char>(0xA0 + cell));
        } else {
            if (b >= 0x81 && b != 0xA0 && b < 0xFD)
                ++i;
            out += "??";
        }
    }
    return out;
}

void run_eucjp(Context& context) {
    std::ifstream in(context.file(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string twin = (context.scratch_dir() / "eucjp.csv").string();
    std::ofstream(twin, std::ios::binary) << eucjp_twin(bytes);
    compare(context, context.file(), twin, {kelvra::InputEncoding::eucjp, '\0'}, "euc-jp");
}

const Scenario chosen{
    "read-chosen-encoding",
    "read_source with the file's own encoding chosen, against detection",
    run_chosen,
    {{"utf8-1m", {.max_cost_ratio = 1.1}}, {"cp932-1m", {.max_cost_ratio = 1.1}}}};
const Scenario eucjp{"read-eucjp",
                     "read_source of the CP932 file's EUC-JP twin as EUC-JP, against the CP932 "
                     "file detected",
                     run_eucjp,
                     {{"cp932-1m", {.max_cost_ratio = 1.5}}}};

} // namespace
