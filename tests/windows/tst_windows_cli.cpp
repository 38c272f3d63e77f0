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

// Runs kelvra-cli with `arguments` (UTF-16, as Windows passes them) in `folder`, its standard
// output and error on pipes, as another program or a shell pipeline would.
Run run_cli_wide(const std::vector<std::wstring>& arguments, const std::wstring& folder) {
    std::wstring line = L"\"" + cli_path() + L"\"";
    for (const std::wstring& argument : arguments)
        line += L" \"" + argument + L"\"";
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

// The same with arguments in UTF-8.
Run run_cli(const std::vector<std::string>& arguments, const std::wstring& folder) {
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments)
        wide.push_back(platform::to_wide(argument));
    return run_cli_wide(wide, folder);
}

// Whether every "\n" of `text` ends a CR LF.
bool only_crlf(const std::string& text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r')
            return false;
    return true;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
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
// output; a line break inside a value stays the source's bytes (CR LF, LF or CR), in the
// preview and in the problem rows alike.
TEST(report_lines_end_in_crlf) {
    const ScratchFolder folder;
    const std::string values[] = {"一行目\r\n二行目", "三行目\n四行目", "五行目\r六行目"};
    std::string csv = CSV;
    for (const std::string& value : values)
        csv += "ｶﾅ,\"" + value + "\"\r\n";
    REQUIRE(write_bytes(folder.wide("in.csv"), csv));
    const Run saved = run_cli({"report", "in.csv", "-o", "out.html"}, folder.wide(""));
    CHECK_EQ(saved.err, "");
    const std::string html = read_bytes(folder.wide("out.html"));
    std::string outside_values = html;
    for (const std::string& value : values) {
        CHECK(occurrences(html, "<td>" + value + "</td>") == 1);
        CHECK(occurrences(html, "|" + value + "</code>") == 1);
        for (std::size_t at = outside_values.find(value); at != std::string::npos;
             at = outside_values.find(value))
            outside_values.erase(at, value.size());
    }
    CHECK(html.find("\r\r\n") == std::string::npos);
    CHECK(outside_values.find("\r\n") != std::string::npos);
    CHECK(only_crlf(outside_values));
    CHECK(outside_values.find('\r', 0) == outside_values.find("\r\n"));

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

// An argument that is not valid UTF-16 (a surrogate without its pair) is refused with one line
// before anything is read or written: it does not name the file whose name has U+FFFD in its
// place.
TEST(arguments_that_are_not_unicode_are_refused) {
    const ScratchFolder folder;
    REQUIRE(write_bytes(folder.wide("in.csv"), CSV));
    // What the lone surrogate would become in UTF-8: U+FFFD.
    REQUIRE(write_bytes(folder.wide("\xEF\xBF\xBDx.csv"), "old\r\n"));
    const std::wstring lone = std::wstring(1, wchar_t{0xDC00}) + L"x.csv";
    const std::string refusal = "kelvra-cli: \\udc00x.csv: not valid Unicode (a surrogate without "
                                "its pair), so no file is read or written under this name\n";

    const Run inspect = run_cli_wide({L"inspect", lone}, folder.wide(""));
    CHECK_EQ(inspect.err, refusal);
    CHECK_EQ(inspect.out, "");
    CHECK(inspect.status == 2);

    const Run extract =
        run_cli_wide({L"extract", L"in.csv", L"-o", lone, L"--column", L"0"}, folder.wide(""));
    CHECK_EQ(extract.err, refusal);
    CHECK(extract.status == 2);
    CHECK_EQ(read_bytes(folder.wide("\xEF\xBF\xBDx.csv")), "old\r\n");

    // A pair is one character, taken as it is.
    const std::wstring pair = std::wstring{wchar_t{0xD842}, wchar_t{0xDFB7}} + L"x.csv";
    const Run paired =
        run_cli_wide({L"extract", L"in.csv", L"-o", pair, L"--column", L"0"}, folder.wide(""));
    CHECK_EQ(paired.err, "");
    CHECK_EQ(read_bytes(folder.wide("𠮷x.csv")), "名前\r\n山田\r\n佐藤\r\n");
}

// Paths longer than the system's limit of 260 characters, absolute and relative, for every
// command. The test's own calls use "\\?\" so that they work everywhere.
TEST(paths_over_the_limit) {
    const ScratchFolder folder;
    std::wstring deep = folder.wide("");
    deep.pop_back(); // the separator that folder.wide("") ends with
    const std::size_t base = deep.size() + 1;
    std::vector<std::wstring> made;
    while (deep.size() < base + 300) {
        deep += L"\\" + std::wstring(60, L'深');
        REQUIRE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
        made.push_back(L"\\\\?\\" + deep);
    }
    const std::wstring verbatim = L"\\\\?\\" + deep;
    const std::string deep_utf8 = platform::from_wide(deep);
    const std::string relative = platform::from_wide(deep.substr(base));
    REQUIRE(write_bytes(verbatim + L"\\in.csv", CSV));
    REQUIRE(write_bytes(verbatim + L"\\old.csv", "old\r\n"));

    const Run inspect = run_cli({"inspect", deep_utf8 + "\\in.csv"}, folder.wide(""));
    CHECK_EQ(inspect.err, "");
    CHECK(inspect.out.find("ファイルサイズ：" + std::to_string(CSV.size()) + " bytes") !=
          std::string::npos);
    const Run extract =
        run_cli({"extract", deep_utf8 + "\\in.csv", "-o", deep_utf8 + "\\old.csv", "--column", "0"},
                folder.wide(""));
    CHECK_EQ(extract.err, "");
    CHECK_EQ(read_bytes(verbatim + L"\\old.csv"), "名前\r\n山田\r\n佐藤\r\n");
    const Run report =
        run_cli({"report", relative + "\\in.csv", "-o", relative + "\\in.html"}, folder.wide(""));
    CHECK_EQ(report.err, "");
    CHECK(read_bytes(verbatim + L"\\in.html").find("<title>in - CSV解析レポート</title>") !=
          std::string::npos);
    const Run onto_source =
        run_cli({"report", relative + "\\in.csv", "-o", deep_utf8 + "\\in.csv"}, folder.wide(""));
    CHECK(onto_source.status == 2);
    CHECK_EQ(read_bytes(verbatim + L"\\in.csv"), CSV);

    for (const wchar_t* name : {L"\\in.csv", L"\\old.csv", L"\\in.html"})
        CHECK(::DeleteFileW((verbatim + name).c_str()));
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        CHECK(::RemoveDirectoryW(it->c_str()));
}

CHECK_MAIN
