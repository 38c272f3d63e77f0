#include "cli/options.h"

#include "cli/commands.h"
#include "cli/terminal_text.h"
#include "core/mapped_file_guard.h"
#include "core/reader.h"
#include "core/text.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <ostream>
#include <unistd.h>

namespace kelvra::cli {

std::optional<IssueKey> parse_issue_key(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    Check code{};
    if (!parse_check_code(text.substr(0, colon), code))
        return std::nullopt;
    const std::string_view column_text = text.substr(colon + 1);
    std::int64_t column = 0;
    const char* const end = column_text.data() + column_text.size();
    const auto [stop, failure] = std::from_chars(column_text.data(), end, column);
    if (column_text.empty() || failure != std::errc{} || stop != end)
        return std::nullopt;
    if (!valid_issue_column(code, column))
        return std::nullopt;
    return IssueKey{code, column};
}

bool ArgumentReader::is_positional() const noexcept {
    const std::string& arg = args_[next_];
    return options_ended_ || arg.empty() || arg == "-" || arg.front() != '-';
}

bool ArgumentReader::flag(std::string_view name, bool& value) {
    if (at_end() || is_positional() || args_[next_] != name)
        return false;
    value = true;
    ++next_;
    return true;
}

bool ArgumentReader::output(std::string& out) {
    std::string value;
    if (!option("-o", value) && !option("--output", value))
        return false;
    if (error_)
        return true;
    if (!out.empty())
        fail("only one -o OUT is taken");
    else if (value.empty())
        fail("-o OUT is empty");
    out = std::move(value);
    return true;
}

bool ArgumentReader::help() {
    bool wanted = false;
    return flag("--help", wanted) || flag("-h", wanted);
}

bool ArgumentReader::option(std::string_view name, std::string& value) {
    if (at_end() || is_positional())
        return false;
    const std::string_view arg = args_[next_];
    if (arg == name) {
        if (next_ + 1 >= args_.size()) {
            fail(std::string(name) + " needs a value");
            return true;
        }
        value = args_[next_ + 1];
        next_ += 2;
        return true;
    }
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        value = std::string(arg.substr(name.size() + 1));
        ++next_;
        return true;
    }
    return false;
}

bool ArgumentReader::header_mode(HeaderMode& mode) {
    std::string value;
    if (!option("--header-mode", value))
        return false;
    if (!error_ && !parse_header_mode(value, mode))
        fail("--header-mode takes header, duplicate or data, not '" + value + "'");
    return true;
}

bool ArgumentReader::positional(std::string& file) {
    if (at_end())
        return false;
    if (!options_ended_ && args_[next_] == "--") {
        options_ended_ = true;
        ++next_;
        return true;
    }
    if (!is_positional())
        return false;
    if (!file.empty()) {
        fail("only one FILE is taken, got '" + file + "' and '" + args_[next_] + "'");
        return true;
    }
    file = args_[next_];
    if (file.empty())
        fail("FILE is empty");
    ++next_;
    return true;
}

bool ArgumentReader::common(CommonOptions& options) {
    if (header_mode(options.header_mode) || positional(options.file) ||
        flag("--extra-checks", options.extra_checks))
        return true;
    std::string value;
    if (!option("--ignore", value))
        return false;
    if (error_)
        return true;
    if (const auto key = parse_issue_key(value))
        options.ignored.insert(*key);
    else
        fail("--ignore takes CODE:COLUMN (C002:0 ... C007:N, or C001:-1), not '" + value + "'");
    return true;
}

void ArgumentReader::reject() {
    if (!at_end())
        fail("unknown option '" + args_[next_] + "'");
}

void ArgumentReader::require_file(const std::string& file) {
    if (file.empty())
        fail("FILE is missing");
}

void ArgumentReader::require_file(const CommonOptions& options) {
    require_file(options.file);
}

void ArgumentReader::fail(std::string text) {
    if (!error_)
        error_ = std::move(text);
}

int usage_error(std::ostream& err, std::string_view command, std::string_view text,
                std::string_view usage) {
    err << "kelvra-cli " << command << ": " << terminal_text(text) << '\n' << usage;
    return EXIT_FAILURE_;
}

void print_failure(std::ostream& err, std::string_view path, std::string_view text) {
    err << "kelvra-cli: " << terminal_text(path) << ": " << text << '\n';
}

namespace {

// Everything `fd` gives until its end, for inputs that cannot be sized beforehand.
bool read_to_end(int fd, const std::string& path, std::string& bytes, ReadError& error) {
    std::size_t filled = 0;
    bytes.resize(std::size_t{64} * 1024);
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = file_system_error(errno, path);
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return true;
}

// Standard input ("-"), a pipe, device or socket, or a file of unknown size, read whole and
// then analysed as a file of those bytes.
LoadedInput read_streamed(const std::string& path, bool extra_checks, ReadError& error) {
    std::string bytes;
    if (path == "-") {
        if (!read_to_end(STDIN_FILENO, path, bytes, error))
            return {};
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = file_system_error(errno, path);
            return {};
        }
        const bool read = read_to_end(fd, path, bytes, error);
        ::close(fd);
        if (!read)
            return {};
    }
    const std::uint64_t size = bytes.size();
    ReadOptions options;
    options.extra_checks = extra_checks;
    ReadResult result = read_csv_bytes(path, std::move(bytes), options);
    if (!result.ok()) {
        error = std::move(result.error);
        return {};
    }
    return {std::move(result.data), size};
}

} // namespace

LoadedInput load_or_report(const std::string& path, std::ostream& err, bool extra_checks) {
    const auto report = [&](const ReadError& error) {
        // The system's text alone: the line names the path itself.
        print_failure(err, path, error.reason.empty() ? error.text : error.reason);
    };
    if (path == "-" || is_special_file(path) || is_sizeless_file(path)) {
        ReadError error{ReadError::Kind::file_system, {}};
        LoadedInput input;
        try {
            input = read_streamed(path, extra_checks, error);
        } catch (const std::bad_alloc&) {
            error = out_of_memory_error(path);
        }
        if (!input.data)
            report(error);
        return input;
    }
    // One read by a process that ends afterwards: a regular file is mapped rather than copied,
    // and a file truncated by another program meanwhile ends the run with a message, not a
    // crash.
    ReadOptions options;
    options.map_file = true;
    options.extra_checks = extra_checks;
    install_mapped_file_guard("kelvra-cli", terminal_text(path), EXIT_FAILURE_);
    ReadResult result = read_csv(path, options);
    if (!result.ok()) {
        report(result.error);
        return {};
    }
    return {std::move(result.data), std::nullopt};
}

int run_guarded(const std::string& path, std::ostream& err, const std::function<int()>& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        print_failure(err, path, std::strerror(ENOMEM));
        return EXIT_FAILURE_;
    }
}

} // namespace kelvra::cli
