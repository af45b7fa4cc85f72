// The state of one run: the list of DIR files and the cleaner that holds the
// remove set. Both live until the program ends.
#ifndef DIRWEED_APP_JOB_H_
#define DIRWEED_APP_JOB_H_

class DirList;
class DirCleaner;

class Job {
 public:
  // Checks the command line and builds the run's objects; false after the
  // usage text. Failures of the lists are reported but do not stop the run.
  bool setup(int argc, char** argv);
  // Hands every path of the DIR list to the cleaner, in order.
  void run();

 private:
  DirList* dirList = nullptr;
  DirCleaner* cleaner = nullptr;
};

#endif  // DIRWEED_APP_JOB_H_
