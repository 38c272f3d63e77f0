#pragma once

#include <string_view>

namespace kelvra {

// The text shown when a mapped source file lost part of its content while it was being read.
inline constexpr std::string_view MAPPED_FILE_CHANGED_TEXT = "ファイルが読み込み中に変更されました";

// A process that reads its source with ReadOptions::map_file keeps the file mapped while it
// works on the record. When another program truncates the file meanwhile, touching the lost
// pages raises SIGBUS, which would end the process without a word. After this call SIGBUS
// instead writes "PROGRAM: PATH: " followed by MAPPED_FILE_CHANGED_TEXT and a line break to
// standard error and ends the process at once with `exit_status` (no destructors run, no
// output is flushed). The named temporary file of a save under way is removed first; an
// unnamed one vanishes with the process, so no target is touched. Only for
// processes that end after one read, such as kelvra-cli; a later call replaces the text.
void install_mapped_file_guard(std::string_view program, std::string_view path, int exit_status);

} // namespace kelvra
