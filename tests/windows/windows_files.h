#pragma once

// Files for the Windows tests, handled through the wide APIs directly, so that the code under
// test is checked against the system rather than against itself.

#include "platform/platform.h"

#include <windows.h>

#include <string>
#include <vector>

namespace kelvra::check {

// A fresh folder under the user's temporary folder, removed with its files at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        for (unsigned n = ::GetTickCount();; ++n) {
            wide_ = std::wstring(base) + L"kelvra-test-" + std::to_wstring(n);
            if (::CreateDirectoryW(wide_.c_str(), nullptr) ||
                ::GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        for (const std::wstring& name : names()) {
            const std::wstring path = wide_ + L"\\" + name;
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(path.c_str());
        }
        ::RemoveDirectoryW(wide_.c_str());
    }

    // The UTF-8 path of `name` inside the folder, as the program takes paths.
    [[nodiscard]] std::string path(const std::string& name) const {
        return platform::from_wide(wide_) + "\\" + name;
    }
    [[nodiscard]] std::wstring wide(const std::string& name) const {
        return wide_ + L"\\" + platform::to_wide(name);
    }
    // The names the system lists in the folder, as UTF-8.
    [[nodiscard]] std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const std::wstring& name : names())
            out.push_back(platform::from_wide(name));
        return out;
    }

  private:
    [[nodiscard]] std::vector<std::wstring> names() const {
        std::vector<std::wstring> out;
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW((wide_ + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return out;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                out.push_back(name);
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return out;
    }

    std::wstring wide_;
};

inline bool write_bytes(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    ::CloseHandle(file);
    return ok;
}

// The file's bytes, or "<unreadable>" when it cannot be opened.
inline std::string read_bytes(const std::wstring& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

} // namespace kelvra::check
