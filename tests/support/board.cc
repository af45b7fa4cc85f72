/*
 * Fills the board's folder from a list of names and bytes, then builds command lines around it.
 * The helpers that add options or lists end in run(), which puts the journal first and starts the
 * binary with the folder as its working directory.
 */
#include "support/board.h"

Board::Board(const Files& files) {
  for (const auto& file : files) writeFile(dir / file.first, file.second);
}

std::vector<std::string> Board::journalled(std::vector<std::string> args) const {
  args.insert(args.begin(), {"--journal", journal()});
  return args;
}

RunResult Board::run(const std::vector<std::string>& args) const {
  RunOptions options;
  options.cwd = dir.path();
  return runBinary(dirweedBinary(), journalled(args), options);
}

RunResult Board::weed(const std::vector<std::string>& options) const {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"REMOVE.LST", "DIRS.LST"});
  return run(args);
}

RunResult Board::undo(const std::vector<std::string>& options) const {
  std::vector<std::string> args = options;
  args.push_back("--undo");
  return run(args);
}

void Board::append(const std::string& name, const std::string& bytes) const {
  writeFile(dir / name, readFile(dir / name) + bytes);
}
