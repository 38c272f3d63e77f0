// kelvra-cli.exe by the Windows rules: names outside CP932 on its command line, the report's
// CR LF line ends, "-o -", and UTF-8 bytes on a pipe.

#include "check.h"
#include "windows_files.h"

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using kelvra::check::read_bytes;
using kelvra::check::ScratchFolder;
using kelvra::check::write_bytes;
namespace platform = kelvra::platform;

const std::string CSV = "名前,金額\r\n山田,１００\r\n佐藤,200\r\n";

struct Run {
    DWORD status = 0;
    std::string out;
    std::string err;
};

// Everything a pipe gives until its writer closes it.
std::string drain(HANDLE pipe) {
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

// kelvra-cli.exe of this build, found from the folder of the running test.
std::wstring cli_path() {
    wchar_t own[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
    std::wstring path(own, length);
    path.resize(path.find_last_of(L"\\/") + 1);
    for (wchar_t c : platform::to_wide(KELVRA_CLI_FROM_TEST))
        path.push_back(c == L'/' ? L'\\' : c);
    return path;
}

// Runs kelvra-cli with `arguments` (UTF-8) in `folder`, its standard output and error on
// pipes, as another program or a shell pipeline would.
Run run_cli(const std::vector<std::string>& arguments, const std::wstring& folder) {
    std::wstring line = L"\"" + cli_path() + L"\"";
    for (const std::string& argument : arguments)
        line += L" \"" + platform::to_wide(argument) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    ::CreatePipe(&out_read, &out_write, &inherit, 0);
    ::CreatePipe(&err_read, &err_write, &inherit, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    Run run;
    const bool started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          folder.c_str(), &startup, &process);
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    if (!started) {
        run.status = 255;
        run.err = "cannot start: " + platform::error_text(::GetLastError());
    } else {
        std::thread errors([&] { run.err = drain(err_read); });
        run.out = drain(out_read);
        errors.join();
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::GetExitCodeProcess(process.hProcess, &run.status);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return run;
}

// Whether every "\n" of `text` ends a CR LF.
bool only_crlf(const std::string& text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r')
            return false;
    return true;
}

} // namespace

// A source and outputs named outside CP932: the names arrive intact, the files are written
// under them, and the report names its source.
TEST(names_outside_cp932_on_the_command_line) {
    const ScratchFolder folder;
    REQUIRE(write_bytes(folder.wide("𠮷野家.csv"), CSV));

    const Run report = run_cli({"report", "𠮷野家.csv", "-o", "Ⅻ😀.html"}, folder.wide(""));
    CHECK_EQ(report.err, "");
    const std::string html = read_bytes(folder.wide("Ⅻ😀.html"));
    CHECK(html.find("𠮷野家.csv") != std::string::npos);

    const Run extract = run_cli(
        {"extract", folder.path("𠮷野家.csv"), "-o", folder.path("抽出_😀.csv"), "--column", "0"},
        folder.wide(""));
    CHECK_EQ(extract.err, "");
    CHECK(extract.status == 0);
    CHECK_EQ(read_bytes(folder.wide("抽出_😀.csv")), "名前\r\n山田\r\n佐藤\r\n");

    const Run inspect = run_cli({"inspect", "Ⅻ😀.csv"}, folder.wide(""));
    CHECK(inspect.status != 0);
    CHECK(inspect.err.find("Ⅻ😀.csv") != std::string::npos);
}

// The report's every line ends in CR LF, the same bytes whether saved or sent to standard
// output.
TEST(report_lines_end_in_crlf) {
    const ScratchFolder folder;
    REQUIRE(write_bytes(folder.wide("in.csv"), CSV));
    const Run saved = run_cli({"report", "in.csv", "-o", "out.html"}, folder.wide(""));
    CHECK_EQ(saved.err, "");
    const std::string html = read_bytes(folder.wide("out.html"));
    CHECK(html.find("\r\n") != std::string::npos);
    CHECK(only_crlf(html));

    const Run piped = run_cli({"report", "in.csv", "-o", "-"}, folder.wide(""));
    CHECK_EQ(piped.err, "");
    CHECK(piped.status == saved.status);
    CHECK(piped.out == html);
}

// Output on a pipe is UTF-8 bytes with "\n" line ends, as on Linux: nothing converted to the
// console's code page and no CR added.
TEST(piped_output_is_utf8) {
    const ScratchFolder folder;
    REQUIRE(write_bytes(folder.wide("顧客.csv"), CSV));
    const Run text = run_cli({"inspect", "顧客.csv"}, folder.wide(""));
    CHECK(text.out.find("ファイル名") != std::string::npos);
    CHECK(text.out.find("顧客.csv") != std::string::npos);
    CHECK(text.out.find('\r') == std::string::npos);

    const Run json = run_cli({"inspect", "顧客.csv", "--json"}, folder.wide(""));
    CHECK(json.out.find("\"file_name\":\"顧客.csv\"") != std::string::npos);
    CHECK(json.out.find('\r') == std::string::npos);
}

// A kelvra-cli ended from outside while it builds its output (Ctrl-C, the console window
// closed, the Task Manager) leaves neither a temporary file nor the output.
TEST(ended_while_saving_leaves_no_temporary_file) {
    const ScratchFolder folder;
    // Half-width kana and mixed digits in every row: a report that takes a while to build.
    std::string big = "名前,金額,備考\r\n";
    while (big.size() < 24'000'000)
        big += "ﾔﾏﾀﾞ ﾀﾛｳ,１２3,要確認 \r\n";
    REQUIRE(write_bytes(folder.wide("大きい.csv"), big));

    std::wstring line = L"\"" + cli_path() + platform::to_wide("\" report 大きい.csv -o 報告.html");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring where = folder.wide("");
    REQUIRE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             where.c_str(), &startup, &process));
    const auto temporary_named = [&] {
        for (const std::string& name : folder.listed())
            if (name.starts_with(".kelvra-"))
                return true;
        return false;
    };
    bool seen = false;
    while (!seen && ::WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT)
        seen = temporary_named();
    if (seen) {
        ::TerminateProcess(process.hProcess, 130);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    CHECK(seen); // else the report was complete before the test looked
    std::string left;
    for (const std::string& name : folder.listed())
        left += name + ";";
    CHECK_EQ(left, "大きい.csv;");
}

CHECK_MAIN
