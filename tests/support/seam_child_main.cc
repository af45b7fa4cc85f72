// dirweed with a platform double installed, for the tests that fail a call
// or raise a console break on cue and then look at the run as a real one:
// its exit status, its standard streams and the disk it leaves. The words
// before "--" set the double up; the words after it are dirweed's command
// line, which the program sees with "dirweed" as its name; on Linux the
// process is named so too, as another run finds the holder of a lock by.
//
//   --no-links           as on a file system like FAT: hard links fail, names
//                        cannot be exchanged, files cannot be made without one
//   --tunnel FILE        as on FAT under Windows: no file numbers, names tunnel
//                        (see name_tunnel.h); what is known is kept in FILE
//   --fail KIND N        the N-th call of KIND fails with EIO
//   --break KIND N HOW   a console break just before the N-th call of KIND;
//                        HOW is "interrupt" or "terminate"
//   --hold KIND N FLAG   just before the N-th call of KIND, writes the file
//                        FLAG and waits until it is deleted
//   --kill KIND N        the process is killed outright just before the N-th
//                        call of KIND
//   --upload-at-exchange first|every|around
//                        an upload's entry is appended to the DIR file, as
//                        the board appends, just before the first exchange
//                        that would give the new file its name, or before
//                        every one; "around": before the first one and
//                        again right after it
//   --counts FILE        the calls of each kind are counted into FILE, one
//                        number a line in the order of the kinds, at exit
//   --reads-of NAME FILE the most reads that brought in bytes on one handle
//                        opened on a file named NAME (its last name) go
//                        into FILE, at exit
//
// KIND is a call's name as callName() gives it. An unusable set-up ends the
// program with status 125 before dirweed starts.
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/dirweed_main.h"
#include "platform/host_args.h"
#include "support/fault_platform.h"

namespace {

const int kBadSetUp = 125;

FaultPlatform& fault() {
  static FaultPlatform platform;
  return platform;
}

std::string& countsPath() {
  static std::string path;
  return path;
}

std::string& readsPath() {
  static std::string path;
  return path;
}

void writeReads() { std::ofstream(readsPath()) << fault().mostReads() << "\n"; }

void writeCounts() {
  std::ofstream out(countsPath());
  for (int k = 0; k < static_cast<int>(Call::kCallKinds); ++k)
    out << fault().calls(static_cast<Call>(k)) << "\n";
}

[[noreturn]] void badSetUp(const std::string& why) {
  std::fprintf(stderr, "dirweed_seam_child: %s\n", why.c_str());
  std::exit(kBadSetUp);
}

// The call kind and count at `args[at]` and `args[at + 1]`.
void kindAndCount(const std::vector<std::string>& args, size_t at, Call* kind, int* n) {
  if (at + 1 >= args.size()) badSetUp(args[at - 1] + " needs a call kind and a count");
  if (!callNamed(args[at], kind)) badSetUp("no call kind is named " + args[at]);
  *n = std::atoi(args[at + 1].c_str());
  if (*n < 1) badSetUp("the count must be 1 or more, not " + args[at + 1]);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __linux__
  prctl(PR_SET_NAME, "dirweed", 0, 0, 0);
#endif
  // The command line in the bytes dirweed reads it in (OEM on Windows).
  const std::vector<std::string> args = hostArguments(argc, argv);
  size_t i = 1;
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string& word = args[i];
    Call kind;
    int n;
    if (word == "--no-links") {
      fault().withoutHardLinks();
      fault().withoutExchange();
      fault().withoutUnnamedFiles();
    } else if (word == "--tunnel" && i + 1 < args.size()) {
      fault().tunnelNames(args[++i]);
    } else if (word == "--fail") {
      kindAndCount(args, i + 1, &kind, &n);
      fault().failAt(kind, n);
      i += 2;
    } else if (word == "--break") {
      kindAndCount(args, i + 1, &kind, &n);
      if (i + 3 >= args.size() || (args[i + 3] != "interrupt" && args[i + 3] != "terminate"))
        badSetUp("--break needs \"interrupt\" or \"terminate\" after the count");
      fault().breakAt(kind, n,
                      args[i + 3] == "terminate" ? BreakKind::kTerminate : BreakKind::kInterrupt);
      i += 3;
    } else if (word == "--hold") {
      kindAndCount(args, i + 1, &kind, &n);
      if (i + 3 >= args.size()) badSetUp("--hold needs a flag file after the count");
      fault().holdAt(kind, n, args[i + 3]);
      i += 3;
    } else if (word == "--kill") {
      kindAndCount(args, i + 1, &kind, &n);
      fault().killAt(kind, n);
      i += 2;
    } else if (word == "--upload-at-exchange" && i + 1 < args.size() &&
               (args[i + 1] == "first" || args[i + 1] == "every" || args[i + 1] == "around")) {
      const std::string when = args[++i];
      if (when == "around")
        fault().uploadAroundExchange();
      else
        fault().uploadBeforeExchange(when == "every");
    } else if (word == "--counts" && i + 1 < args.size()) {
      countsPath() = args[++i];
    } else if (word == "--reads-of" && i + 2 < args.size()) {
      fault().countReadsOf(args[i + 1]);
      readsPath() = args[i + 2];
      i += 2;
    } else {
      badSetUp("unknown set-up word " + word);
    }
  }
  if (i == args.size()) badSetUp("no \"--\" before dirweed's command line");

  std::vector<std::string> program = {"dirweed"};
  program.insert(program.end(), args.begin() + static_cast<long>(i) + 1, args.end());
  std::vector<char*> pointers;
  for (std::string& word : program) pointers.push_back(&word[0]);
  pointers.push_back(nullptr);


  // Registered before dirweed registers its own end-of-run handlers, so it
  // runs after them and counts their calls too.
  if (!countsPath().empty()) std::atexit(writeCounts);
  if (!readsPath().empty()) std::atexit(writeReads);
  // exit(), as the real program's return from main: end-of-run handlers
  // run, as they do after a break.
  std::exit(dirweedMain(fault(), static_cast<int>(program.size()), pointers.data()));
}
