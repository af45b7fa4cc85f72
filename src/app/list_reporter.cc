/*
 * Passes each list message to the reporter call that matches its kind.
 */
#include "app/list_reporter.h"

#include "report/reporter.h"

void ListReporter::report(const ListMessage& message) {
  switch (message.kind) {
    case ListMessage::Kind::kNote:
      // The text may quote a line of the list, so a "%" in it must not be read as a format.
      reporter_.note("%s", message.text.c_str());
      return;
    case ListMessage::Kind::kWarning:
      reporter_.warning("%s", message.text.c_str());
      return;
    case ListMessage::Kind::kFailure:
      reporter_.failure("%s", message.text.c_str());
      return;
    case ListMessage::Kind::kSystemError:
      reporter_.systemError(message.text.c_str(), message.error);
      return;
  }
}
