// A board for the tests that run the binary: a scratch folder with its DIR
// files and lists, where every run starts, and a second one for the
// journal, which every run is given with --journal.
#ifndef DIRWEED_SUPPORT_BOARD_H_
#define DIRWEED_SUPPORT_BOARD_H_

#include <string>
#include <utility>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch.h"

struct Board {
  // The board's files, each a name in the folder and its bytes.
  using Files = std::vector<std::pair<std::string, std::string>>;
  explicit Board(const Files& files);

  std::string journal() const { return state / "journal"; }
  // `args` after --journal and the journal.
  std::vector<std::string> journalled(std::vector<std::string> args) const;
  // dirweed with `args`, journalled, in the folder.
  RunResult run(const std::vector<std::string>& args) const;
  // With `options`, then REMOVE.LST and DIRS.LST.
  RunResult weed(const std::vector<std::string>& options = {}) const;
  // With `options`, then --undo.
  RunResult undo(const std::vector<std::string>& options = {}) const;
  // Adds `bytes` at the end of the folder's file `name`.
  void append(const std::string& name, const std::string& bytes) const;

  ScratchDir dir;
  ScratchDir state;
};

#endif  // DIRWEED_SUPPORT_BOARD_H_
