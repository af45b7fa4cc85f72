// The runner on Windows: CreateProcessW with a command line quoted so that
// the child's CommandLineToArgvW gives back exactly the words given here,
// inheritable handles for its standard streams, and an environment block
// when the test changes any variable.
#include <windows.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>

#include <gtest/gtest.h>

#include "platform/win32_host.h"
#include "support/run_binary.h"
#include "support/scratch.h"

namespace {

// The exit code a child killed on its deadline is given.
const UINT kKilled = 0xDEAD;
// How often a start that failed before the program ran is tried.
const int kStartAttempts = 5;

// One argument as the Windows rules read it back: quoted when it is empty
// or holds a blank or a quote; inside the quotes a quote is escaped by a
// backslash, and the backslashes before it (or before the closing quote)
// are doubled. Other backslashes stand for themselves.
std::wstring quotedArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

// The program's name is read by other rules: up to the next quote when it
// starts with one, else up to the first blank; backslashes escape nothing.
// A Windows file name holds no quote, so quoting it whole is enough.
std::wstring quotedProgram(const std::wstring& program) {
  if (!program.empty() && program.find_first_of(L" \t") == std::wstring::npos) return program;
  return L"\"" + program + L"\"";
}

struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

// The test's environment with the changes made; names are compared without
// case, as Windows compares them. The block is sorted, as Windows keeps it.
std::wstring environmentBlock(const RunOptions& options) {
  std::map<std::wstring, std::wstring, NoCase> variables;
  // Entries such as "=C:=C:\\dir" (a drive's current folder) start with '='.
  std::vector<std::wstring> hidden;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
      const std::wstring entry = p;
      const size_t equals = entry.find(L'=', 1);
      if (entry[0] == L'=' || equals == std::wstring::npos)
        hidden.push_back(entry);
      else
        variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& change : options.environment) {
    const std::wstring name = wideFromOem(change.first);
    if (change.second)
      variables[name] = wideFromOem(*change.second);
    else
      variables.erase(name);
  }
  std::wstring block;
  for (const std::wstring& entry : hidden) block += entry + L'\0';
  for (const auto& v : variables) block += v.first + L'=' + v.second + L'\0';
  block += L'\0';
  return block;
}

// DIRWEED_TEST_WRAPPER as the child's environment has it.
const char* wrapperFor(const RunOptions& options) {
  const char* wrapper = getenv("DIRWEED_TEST_WRAPPER");
  for (const auto& change : options.environment)
    if (_stricmp(change.first.c_str(), "DIRWEED_TEST_WRAPPER") == 0)
      wrapper = change.second ? change.second->c_str() : nullptr;
  return wrapper;
}

// A handle the child inherits: a file opened for it alone, closed here
// once the child has its copy.
class InheritedHandle {
 public:
  InheritedHandle(const std::wstring& path, bool output) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileW(path.c_str(), output ? GENERIC_WRITE : GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                          output ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~InheritedHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  InheritedHandle(const InheritedHandle&) = delete;
  InheritedHandle& operator=(const InheritedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// The text with each CR LF made LF again (see RunResult).
std::string withoutCarriageReturns(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  return plain;
}

}  // namespace

StartedBinary::StartedBinary(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& given) {
  const RunOptions options = withStateFolder(given, stateFolderFor(given.cwd));
  outPath_ = options.stdoutPath.empty() ? capture_ / "stdout" : options.stdoutPath;
  errPath_ = capture_ / "stderr";
  if (options.errorsToOutput) writeFile(errPath_, "");

  std::wstring commandLine;
  const std::vector<std::string> words = commandWords(wrapperFor(options), program, args);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::wstring word = wideFromOem(words[i]);
    if (i > 0) commandLine += L' ';
    commandLine += i == 0 ? quotedProgram(word) : quotedArgument(word);
  }

  // These are the only inheritable handles the tests make, and children
  // are started from one thread only, so a child inherits just its own.
  InheritedHandle out(wideFromOem(outPath_), true);
  InheritedHandle err(wideFromOem(errPath_), true);
  InheritedHandle in(L"NUL", false);
  if (!out.ok() || (!options.errorsToOutput && !err.ok()) || !in.ok()) {
    ADD_FAILURE() << "cannot open the child's standard streams (error " << GetLastError() << ")";
    return;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = options.errorsToOutput ? out.get() : err.get();

  std::wstring environment;
  if (!options.environment.empty()) environment = environmentBlock(options);
  const std::wstring cwd = wideFromOem(options.cwd);
  PROCESS_INFORMATION started = {};
  std::fflush(nullptr);
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                       environment.empty() ? nullptr : &environment[0],
                       cwd.empty() ? nullptr : cwd.c_str(), &startup, &started))
      break;
    // Under wine, a process now and then dies while wine itself starts it
    // (when many start at once): CreateProcessW then fails with
    // ERROR_INTERNAL_ERROR, and nothing of the program has run. Starting
    // it again is safe.
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
      ADD_FAILURE() << "cannot start " << program << " (error " << error << ")";
      return;
    }
    Sleep(50);
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  pid_ = static_cast<int>(started.dwProcessId);
}

StartedBinary::~StartedBinary() {
  if (!process_) return;
  if (running()) {
    TerminateProcess(process_, kKilled);
    WaitForSingleObject(process_, INFINITE);
  }
  CloseHandle(process_);
}

bool StartedBinary::running() {
  if (ended_ || !process_) return false;
  if (WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) ended_ = true;
  return !ended_;
}

RunResult StartedBinary::finish(double seconds) {
  RunResult result;
  if (!process_) return result;
  if (!ended_ && seconds > 0 &&
      WaitForSingleObject(process_, static_cast<DWORD>(seconds * 1000)) == WAIT_TIMEOUT) {
    TerminateProcess(process_, kKilled);
    result.hung = true;
  }
  WaitForSingleObject(process_, INFINITE);
  ended_ = true;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  // An exception ends a process with its NTSTATUS code (0xC0000005 and
  // the like): that is no exit.
  if (!result.hung && code < 0xC0000000u) result.exitStatus = static_cast<int>(code);
  result.out = withoutCarriageReturns(readFile(outPath_));
  result.err = withoutCarriageReturns(readFile(errPath_));
  return result;
}
