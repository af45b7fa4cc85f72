// What reading a list (the remove list, the list of DIR files) and
// answering from the remove set has to tell the sysop: lines that give no
// usable name or path, a list that cannot be used, a temporary file that
// fails. The readers say nothing themselves; each message, its text
// finished, goes to the ListReport their caller gave, which says it (the
// program through its reporter, a test into a record).
#ifndef DIRWEED_NAMES_LIST_REPORT_H_
#define DIRWEED_NAMES_LIST_REPORT_H_

#include <string>

struct ListMessage {
  enum class Kind {
    // "dirweed: TEXT": how a list was read; left out of a quiet run.
    kNote,
    // "dirweed: TEXT": a line of the list not used, or a list that gives no
    // names. The run goes on; it does not fail.
    kWarning,
    // "dirweed: TEXT": the list cannot be used (it is in UTF-16). A failure.
    kFailure,
    // "TEXT: <the host's text for `error`>": a call on the list or on a
    // temporary file failed; TEXT names the file or the step. A failure.
    kSystemError,
  };

  Kind kind;
  // The message without its "dirweed: " and its newline; it may hold any
  // byte a list line holds, which the saying shows as it shows such bytes.
  std::string text;
  // For kSystemError, the error number of the failed call; 0 otherwise.
  int error = 0;
};

class ListReport {
 public:
  virtual ~ListReport() = default;
  // Says `message`, in the order the messages come. Never fails.
  virtual void report(const ListMessage& message) = 0;
};

#endif  // DIRWEED_NAMES_LIST_REPORT_H_
