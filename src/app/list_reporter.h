// Says what the remove list has to tell through the run's reporter: a
// warning as a warning (the run goes on and does not fail), a failure and
// a failed call as failures.
#ifndef DIRWEED_APP_LIST_REPORTER_H_
#define DIRWEED_APP_LIST_REPORTER_H_

#include "names/list_report.h"

class Reporter;

class ListReporter : public ListReport {
 public:
  explicit ListReporter(Reporter& reporter) : reporter_(reporter) {}

  void report(const ListMessage& message) override;

 private:
  Reporter& reporter_;
};

#endif  // DIRWEED_APP_LIST_REPORTER_H_
