/*
 * Appends a list's folders to the caller's vector, checking the path's kind first, then the
 * encoding, then each line. The first problem is reported and ends the read with false; folders
 * appended before it stay in the vector.
 */
#include "app/folder_list.h"

#include <cerrno>

#include "platform/platform.h"
#include "text/text_reader.h"

namespace {

// The longest line that is a folder; longer ones are refused.
const size_t kMaxLine = 4096;
const char kBlanks[] = " \t";

}  // namespace

bool readFolderList(Platform& platform, ListReport& report, const char* path,
                    std::vector<std::string>* folders) {
  const std::string list = path;
  auto fail = [&](const std::string& text) {
    report.report({ListMessage::Kind::kFailure, text});
    return false;
  };
  auto failCall = [&](int error) {
    report.report({ListMessage::Kind::kSystemError, list, error});
    return false;
  };
  FileInfo info;
  const Status found = platform.pathInfo(path, true, &info);
  if (!found) return failCall(found.code());
  if (info.kind == FileInfo::kDirectory) return failCall(EISDIR);
  if (info.kind != FileInfo::kRegular)
    return fail(list + ": the list of folders is not a regular file");
  TextReader reader(platform);
  const Status opened = reader.open(path);
  if (!opened) return failCall(opened.code());
  if (reader.isUtf16())
    return fail(list + ": is in UTF-16; save it as plain text (ANSI or UTF-8) and run again");
  size_t given = 0;
  std::string line;
  // Counts skipped lines too, so a message gives the line's place in the file.
  for (uint64_t number = 1;; ++number) {
    bool newline = false;
    uint64_t length = 0;
    const TextReader::Result result = reader.readLine(&line, kMaxLine, &newline, &length);
    if (result == TextReader::kEnd) break;
    if (result == TextReader::kError) return failCall(reader.error().code());
    // Tested before trimming, so blanks count: 4096 bytes pass, 4097 fail.
    if (length > kMaxLine)
      return fail(list + ":" + std::to_string(number) + ": the line is longer than 4,096 bytes");
    const size_t last = line.find_last_not_of(kBlanks);
    // In " C:\DL " the last non-blank is at 5, so erasing starts at 6; a line of blanks alone is
    // emptied.
    line.erase(last == std::string::npos ? 0 : last + 1);
    line.erase(0, line.find_first_not_of(kBlanks));
    if (line.empty() || line[0] == ';') continue;
    // Comment lines have already been passed over, so a NUL in one is tolerated.
    if (line.find('\0') != std::string::npos)
      return fail(list + ":" + std::to_string(number) +
                  ": holds a NUL byte; it is no list of folders");
    folders->push_back(line);
    ++given;
  }
  // The vector may already hold the caller's own folders, so its size cannot tell whether this
  // list named one.
  if (given == 0) return fail(list + ": names no folder");
  return true;
}
