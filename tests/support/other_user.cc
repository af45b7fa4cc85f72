/*
 * Starts commands under another user id, which takes root and setpriv. A test asks
 * otherUserTestsAsked() first, then whyNoOtherUser(), and calls runAsUser() only when both allow
 * it.
 */
#include "support/other_user.h"

#include <stdlib.h>
#include <unistd.h>

bool otherUserTestsAsked() {
  for (const char* name : {"DIRWEED_SYSTEM_TESTS", "DIRWEED_REQUIRE_OTHER_USER"}) {
    const char* value = getenv(name);
    if (value && std::string(value) == "1") return true;
  }
  return false;
}

std::string whyNoOtherUser(uid_t user) {
  if (geteuid() != 0) return "must run as root, to hand files to user " + std::to_string(user);
  if (system("setpriv --version >/dev/null 2>&1") != 0) return "setpriv is not on PATH";
  return "";
}

RunResult runAsUser(uid_t user, const std::string& cwd, const std::vector<std::string>& command,
                    const std::string& state) {
  // The "--" ends setpriv's own options, so that those in `command` reach the program.
  std::vector<std::string> args = {
      "--reuid", std::to_string(user), "--regid", std::to_string(user), "--clear-groups", "--"};
  args.insert(args.end(), command.begin(), command.end());
  RunOptions options;
  options.cwd = cwd;
  if (!state.empty()) {
    options.environment.push_back({"XDG_STATE_HOME", state});
    options.environment.push_back({"TMPDIR", state});
  }
  return runBinary("setpriv", args, options);
}

std::string realPathOf(const std::string& path) {
  // Given a null buffer, realpath() allocates the result, which is copied and then freed here.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string resolved = real;
  free(real);
  return resolved;
}
