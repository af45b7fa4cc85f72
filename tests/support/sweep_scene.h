// The scene of the sweeps that stop a run at each of its calls in turn (a
// failed call, a console break, a kill, a power cut) and then look at the
// disk: three DIR files of different kinds, a to-remove list, the list of
// the DIR files, what each DIR file holds once weeded, and the checks that
// must hold after the stop, after a rerun and after an undo.
#ifndef DIRWEED_SUPPORT_SWEEP_SCENE_H_
#define DIRWEED_SUPPORT_SWEEP_SCENE_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/run_binary.h"

// Three DIR files: CR LF with a final Ctrl-Z; LF only, with an older
// read-only backup beside it; and one of long description lines whose last
// line has no newline, which takes several reads (kLongDir), with entries
// that go in the first read, in the middle one and at the end. A to-remove
// list of three pages of names, a few of which occur in the DIR files (one
// with a comment after it), and the list of the three DIR files.
//
// Each folder is given by its path, so that the scene may lie on any file
// system (a scratch folder, a file system of the test's own).
struct SweepScene {
  // The DIR file that spans several reads, so that a sweep over a run's
  // calls stops it between reads of one file too: a clean run must make at
  // least kLongDirReads reads that bring in bytes on one handle of it.
  static constexpr char kLongDir[] = "DIR3";
  static constexpr int kLongDirReads = 3;
  static const std::vector<std::string>& dirFiles();

  std::map<std::string, std::string> dirs;
  std::map<std::string, std::string> filtered;
  std::string list;
  std::set<std::string> names;  // the names the list gives

  SweepScene();
  void writeTo(const std::string& dir) const;
  // A download folder for the scene's DIR files at `folder` (made here):
  // the file of every entry the list does not name. With an empty remove
  // list, a run that removes the entries whose file is gone then weeds the
  // DIR files exactly as the list does.
  void writeDownloads(const std::string& folder) const;

  // What the premises of a sweep lack after its clean run, one line each,
  // or "": every DIR file loses an entry (so every one is rewritten), the
  // clean run left each filtered with its original as the backup (the other
  // way round after an undo, `undone`), and it read the long DIR file in at
  // least kLongDirReads calls (`longDirReads`). `files` is what the folder
  // holds after the run, by name (see filesIn).
  std::string premiseProblems(const std::map<std::string, std::string>& files, bool undone,
                              int longDirReads) const;

  // What a file holds, in words, against the DIR file's two whole versions.
  std::string describe(const std::string& dirName, const std::string& bytes) const;
  // After the kill every DIR file is there and holds its original or its
  // filtered bytes. What is wrong, one line each, or "". With `noLinks`, a
  // DIR file may be missing while its working name holds one of the two
  // whole versions: without hard links the old file is moved there for a
  // moment (the original for a rewrite, the filtered one for an undo).
  std::string problemsAfterKill(const std::string& dir, bool noLinks = false) const;
  // After the rerun it ended with status 0, every DIR file is filtered,
  // every backup holds a whole version, and nothing else is left, beside
  // the files or in the temporary folder `tmp`.
  std::string problemsAfterRerun(const std::string& dir, const std::string& tmp,
                                 const RunResult& rerun) const;
  // After an --undo that was weeded before and run again: it ended with
  // status 0, every DIR file holds its original bytes and its backup the
  // filtered ones, and nothing else is left beside them.
  std::string problemsAfterUndo(const std::string& dir, const RunResult& rerun) const;
};

// Every file of the folder `dir`, by name, with its bytes.
std::map<std::string, std::string> filesIn(const std::string& dir);

// The last lines of a run's standard error, where its reason is.
std::string lastLines(const std::string& text, int count);

#endif  // DIRWEED_SUPPORT_SWEEP_SCENE_H_
