/*
 * Turns a Seam into the set-up words the seam child parses, then starts that child, either to its
 * end or left running. Both ways build their words and options with the same two helpers, so a
 * Seam means the same in each. Counts come back through files the child writes at exit, so they
 * can be read only once the run has ended.
 */
#include "support/seam_run.h"

#include <fstream>

namespace {

// The seam child's command line: the set-up, "--", then dirweed's own.
std::vector<std::string> seamWords(const std::vector<std::string>& args, const Seam& seam) {
  // Indexed by Seam::Event, so the order must match that enum: kFail is 1 and gives "--fail".
  static const char* const kEventWords[] = {"", "--fail", "--break", "--hold", "--kill"};
  std::vector<std::string> words;
  if (seam.noLinks) words.push_back("--no-links");
  if (!seam.tunnelState.empty()) {
    words.push_back("--tunnel");
    words.push_back(seam.tunnelState);
  }
  if (seam.uploads != Seam::kNoUploads) {
    words.push_back("--upload-at-exchange");
    words.push_back(seam.uploads == Seam::kEveryExchange         ? "every"
                    : seam.uploads == Seam::kAroundFirstExchange ? "around"
                                                                 : "first");
  }
  if (seam.event != Seam::kNothing) {
    words.push_back(kEventWords[seam.event]);
    // The child reads the kind, the count and then any extra word by position, so this order is
    // fixed. A count below 1 ends it with status 125.
    words.push_back(callName(seam.kind));
    words.push_back(std::to_string(seam.n));
    if (seam.event == Seam::kBreak)
      words.push_back(seam.how == BreakKind::kTerminate ? "terminate" : "interrupt");
    if (seam.event == Seam::kHold) words.push_back(seam.holdFlag);
  }
  if (!seam.countsPath.empty()) {
    words.push_back("--counts");
    words.push_back(seam.countsPath);
  }
  // One of the two without the other is ignored.
  if (!seam.readsOf.empty() && !seam.readsPath.empty()) {
    words.push_back("--reads-of");
    words.push_back(seam.readsOf);
    words.push_back(seam.readsPath);
  }
  // Needed even with no set-up words, as the child refuses to start without it. Only the first
  // "--" divides; a later one in `args` reaches dirweed.
  words.push_back("--");
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

RunOptions seamOptions(const std::string& cwd, const Seam& seam) {
  RunOptions options;
  options.cwd = cwd;
  if (!seam.tempFolder.empty()) setTempFolder(&options, seam.tempFolder);
  return options;
}

}  // namespace

std::string seamChildBinary() { return DIRWEED_SEAM_CHILD; }

std::vector<std::string> seamCommandLine(const std::vector<std::string>& args, const Seam& seam) {
  return seamWords(args, seam);
}

RunResult runThroughSeam(const std::vector<std::string>& args, const std::string& cwd,
                         const Seam& seam) {
  return runBinary(DIRWEED_SEAM_CHILD, seamWords(args, seam), seamOptions(cwd, seam));
}

// The base class starts the process here and kills it on destruction if it still runs.
StartedThroughSeam::StartedThroughSeam(const std::vector<std::string>& args, const std::string& cwd,
                                       const Seam& seam)
    : StartedBinary(DIRWEED_SEAM_CHILD, seamWords(args, seam), seamOptions(cwd, seam)) {}

std::vector<int> readCallCounts(const std::string& path) {
  std::ifstream in(path);
  // One number is expected for each kind, so a file cut short gives an empty result, not a partial
  // one.
  std::vector<int> counts(static_cast<size_t>(Call::kCallKinds));
  for (int& count : counts)
    if (!(in >> count)) return {};
  return counts;
}

int readMostReads(const std::string& path) {
  std::ifstream in(path);
  int reads = -1;
  // A failed parse can set `reads` to 0, hence the explicit -1.
  if (!(in >> reads)) return -1;
  return reads;
}
