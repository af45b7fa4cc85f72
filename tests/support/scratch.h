// Helpers shared by the tests: a scratch folder that removes itself, and
// whole-file reads and writes.
#ifndef DIRWEED_SUPPORT_SCRATCH_H_
#define DIRWEED_SUPPORT_SCRATCH_H_

#include <string>
#include <vector>

// A fresh folder under $TMPDIR (or /tmp), deleted with all it holds.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

// The names in any folder, sorted.
std::vector<std::string> listFolder(const std::string& path);

void writeFile(const std::string& path, const std::string& bytes);
// Appends `line` the way the board records an upload: open for appending,
// one write, close.
void appendLine(const std::string& path, const std::string& line);
// The whole file; the test fails when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The lines joined with CR LF, each ended by one.
std::string crlf(const std::vector<std::string>& lines);
// A DIR file of `count` one-line entries FILE0.ZIP, FILE1.ZIP, ..., CR LF.
std::string numberedEntries(int count);

#endif  // DIRWEED_SUPPORT_SCRATCH_H_
