// Reading and saving files by the Windows rules: Unicode names, files other programs hold,
// and saves that fail cleanly.

#include "check.h"
#include "windows_files.h"

#include "platform/paths.h"
#include "platform/save_file.h"
#include "read/csv_data.h"
#include "read/reader.h"
#include "text/text.h"

#include <algorithm>

namespace {

using kelvra::check::read_bytes;
using kelvra::check::ScratchFolder;
using kelvra::check::write_bytes;
namespace platform = kelvra::platform;

const std::string CSV = "名前,金額\r\n山田,100\r\n";

kelvra::SaveResult save_text(const std::string& path, const std::string& text) {
    return kelvra::save_file(path, [&](kelvra::ByteSink& sink) { return sink.write(text); });
}

bool has_temporary_file(const ScratchFolder& folder) {
    const std::vector<std::string> names = folder.listed();
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.ends_with(".tmp"); });
}

// Another program's handle on a file, closed at the end of the scope.
class HeldFile {
  public:
    HeldFile(const std::wstring& path, DWORD access, DWORD share)
        : handle_(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() {
        if (held())
            ::CloseHandle(handle_);
    }
    [[nodiscard]] bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

} // namespace

// Names outside CP932 (a character beyond the BMP, a symbol, an emoji) are saved under their
// own name, read back, and name the record.
TEST(names_outside_cp932) {
    const ScratchFolder folder;
    for (const std::string name : {"𠮷野家.csv", "Ⅻ😀.csv"}) {
        const std::string path = folder.path(name);
        REQUIRE(save_text(path, CSV).saved());
        const std::vector<std::string> listed = folder.listed();
        CHECK(std::find(listed.begin(), listed.end(), name) != listed.end());
        CHECK_EQ(read_bytes(folder.wide(name)), CSV);

        for (const bool mapped : {false, true}) {
            kelvra::ReadOptions options;
            options.map_file = mapped;
            const kelvra::ReadResult result = kelvra::read_csv(path, options);
            REQUIRE(result.ok());
            CHECK_EQ(kelvra::file_name(result.data->path()), name);
            CHECK(result.data->row_count() == 2);
        }
        CHECK_EQ(std::to_string(kelvra::current_file_size(path).value_or(0)),
                 std::to_string(CSV.size()));
    }
}

// Excel keeps a file it has open for writing and lets others only read it: reading still
// works, and saving over it fails with the system's text, leaving it and the folder as they
// were.
TEST(file_held_by_another_program) {
    const ScratchFolder folder;
    const std::string path = folder.path("held.csv");
    REQUIRE(write_bytes(folder.wide("held.csv"), CSV));
    const HeldFile other(folder.wide("held.csv"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    REQUIRE(other.held());

    for (const bool mapped : {false, true}) {
        kelvra::ReadOptions options;
        options.map_file = mapped;
        const kelvra::ReadResult result = kelvra::read_csv(path, options);
        CHECK_EQ(result.error.text, "");
        CHECK(result.ok());
    }

    const kelvra::SaveResult saved = save_text(path, "new\r\n");
    CHECK(saved.kind == kelvra::SaveResult::Kind::failed);
    CHECK_EQ(saved.text, platform::error_text(ERROR_SHARING_VIOLATION));
    CHECK_EQ(read_bytes(folder.wide("held.csv")), CSV);
    CHECK(!has_temporary_file(folder));
}

// A read-only target, a missing folder and a folder as target each fail with the system's
// text before anything is built; the target stays and no temporary file is left.
TEST(refused_saves_leave_everything_as_it_was) {
    const ScratchFolder folder;
    REQUIRE(write_bytes(folder.wide("readonly.csv"), CSV));
    REQUIRE(::SetFileAttributesW(folder.wide("readonly.csv").c_str(), FILE_ATTRIBUTE_READONLY));
    REQUIRE(::CreateDirectoryW(folder.wide("sub").c_str(), nullptr));

    struct Case {
        std::string name;
        DWORD error;
    };
    const Case cases[] = {
        {"readonly.csv", ERROR_ACCESS_DENIED},
        {"missing\\out.csv", ERROR_PATH_NOT_FOUND},
        {"sub", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        bool built = false;
        const kelvra::SaveResult saved =
            kelvra::save_file(folder.path(c.name), [&](kelvra::ByteSink& sink) {
                built = true;
                return sink.write("new\r\n");
            });
        CHECK(saved.kind == kelvra::SaveResult::Kind::failed);
        CHECK_EQ(saved.text, platform::error_text(c.error));
        CHECK(!saved.text.empty());
        CHECK(!built);
    }
    CHECK_EQ(read_bytes(folder.wide("readonly.csv")), CSV);
    CHECK(!has_temporary_file(folder));
    CHECK(folder.listed().size() == 2);
}

// A save replaces an existing file whole and keeps its attributes; a producer that gives up
// leaves the old content and no temporary file.
TEST(replacing_keeps_attributes) {
    const ScratchFolder folder;
    const std::wstring wide = folder.wide("out.csv");
    REQUIRE(write_bytes(wide, "old content that is longer\r\n"));
    REQUIRE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    const kelvra::SaveResult abandoned = kelvra::save_file(
        folder.path("out.csv"), [](kelvra::ByteSink& sink) { return sink.write("x") && false; });
    CHECK(abandoned.kind == kelvra::SaveResult::Kind::abandoned);
    CHECK_EQ(read_bytes(wide), "old content that is longer\r\n");

    REQUIRE(save_text(folder.path("out.csv"), "new\r\n").saved());
    CHECK_EQ(read_bytes(wide), "new\r\n");
    CHECK((::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0);
    CHECK(!has_temporary_file(folder));
    CHECK(folder.listed().size() == 1);
}

// NUL takes any content, and no file appears for it.
TEST(null_device) {
    const auto temporary_files_here = [] {
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW(L".kelvra-*", &found);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        ::FindClose(search);
        return true;
    };
    for (const char* name : {"NUL", "nul"})
        CHECK(save_text(name, CSV).saved());
    CHECK(!temporary_files_here());
}

// Paths with either slash, a drive's root, and texts of the system's own errors.
TEST(path_parts_and_error_texts) {
    struct Case {
        std::string path;
        std::string name;
        std::string folder;
    };
    const Case cases[] = {
        {"C:\\data\\𠮷野家.csv", "𠮷野家.csv", "C:\\data"},
        {"C:/data/a.csv", "a.csv", "C:/data"},
        {"C:\\a.csv", "a.csv", "C:\\"},
        {"a.csv", "a.csv", ""},
    };
    for (const Case& c : cases) {
        CHECK_EQ(kelvra::file_name(c.path), c.name);
        CHECK_EQ(kelvra::parent_folder(c.path), c.folder);
    }
    // Memory refused reads as the system says it, not as an unrelated code of the same number.
    CHECK_EQ(kelvra::out_of_memory_error("x.csv").reason,
             platform::error_text(ERROR_NOT_ENOUGH_MEMORY));
    const kelvra::ReadResult missing = kelvra::read_csv("C:\\no\\such\\𠮷.csv");
    CHECK(!missing.ok());
    CHECK_EQ(missing.error.text,
             platform::error_text(ERROR_PATH_NOT_FOUND) + ": 'C:\\no\\such\\𠮷.csv'");
}

// A path over the system's limit reaches the wide APIs made absolute behind "\\?\" (a share
// behind "\\?\UNC\"); a shorter one goes as given, so that NUL stays the device. Such a path
// reads, tells its size, is saved new and over an old file, and is told to be the source.
TEST(long_paths) {
    const std::string long_name(300, 'a');
    struct Case {
        std::string path;
        std::wstring wide;
    };
    const Case cases[] = {
        {"C:\\data\\a.csv", L"C:\\data\\a.csv"},
        {"a.csv", L"a.csv"},
        {"NUL", L"NUL"},
        {"C:\\data\\" + long_name, L"\\\\?\\C:\\data\\" + std::wstring(300, L'a')},
        {"C:/data/./x/../" + long_name, L"\\\\?\\C:\\data\\" + std::wstring(300, L'a')},
        {"\\\\server\\share\\" + long_name,
         L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a')},
        {"\\\\?\\C:\\" + long_name, L"\\\\?\\C:\\" + std::wstring(300, L'a')},
    };
    for (const Case& c : cases)
        CHECK_EQ(platform::from_wide(platform::file_api_path(c.path)), platform::from_wide(c.wide));

    const ScratchFolder folder;
    std::wstring deep = folder.wide("");
    deep.pop_back();
    std::vector<std::wstring> made;
    while (deep.size() < 300) {
        deep += L"\\" + std::wstring(50, L'長');
        REQUIRE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
        made.push_back(L"\\\\?\\" + deep);
    }
    const std::string path = platform::from_wide(deep) + "\\売上.csv";
    REQUIRE(save_text(path, "old\r\n").saved());
    REQUIRE(save_text(path, CSV).saved());
    CHECK_EQ(read_bytes(L"\\\\?\\" + deep + L"\\売上.csv"), CSV);
    for (const bool mapped : {false, true}) {
        kelvra::ReadOptions options;
        options.map_file = mapped;
        const kelvra::ReadResult result = kelvra::read_csv(path, options);
        REQUIRE(result.ok());
        CHECK(result.data->row_count() == 2);
    }
    CHECK_EQ(std::to_string(kelvra::current_file_size(path).value_or(0)),
             std::to_string(CSV.size()));
    CHECK(kelvra::output_is_source(path, path));
    CHECK(!kelvra::output_is_source(path + ".html", path));

    CHECK(::DeleteFileW((L"\\\\?\\" + deep + L"\\売上.csv").c_str()));
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        CHECK(::RemoveDirectoryW(it->c_str()));
}

CHECK_MAIN
