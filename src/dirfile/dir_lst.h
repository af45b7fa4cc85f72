// PCBoard's own list of a conference's file areas, DIR.LST, as PCBSetup
// writes it: records of 96 bytes, one per area, with no separators and no
// line ends. Each record holds the area's DIR file (30 bytes), the folder
// of its downloads (30), its description (35) and how it is sorted (1).
// Text fields are padded with blanks or NUL bytes.
#ifndef DIRWEED_DIRFILE_DIR_LST_H_
#define DIRWEED_DIRFILE_DIR_LST_H_

#include <cstddef>
#include <cstdint>
#include <string>

const size_t kDirLstRecord = 96;
const size_t kDirLstPathField = 30;

// One area: its fields cut at the first NUL byte, blanks trimmed at both
// ends. An empty dirPath is a record that names no area.
struct DirLstArea {
  std::string dirPath;
  std::string downloadPath;
};

// The area of the record `record` (kDirLstRecord bytes).
DirLstArea dirLstArea(const char* record);

// Whether a file of `size` bytes that holds no LF byte can be a DIR.LST: a
// whole number of records, at least one.
inline bool couldBeDirLst(int64_t size) {
  return size > 0 && size % static_cast<int64_t>(kDirLstRecord) == 0;
}

#endif  // DIRWEED_DIRFILE_DIR_LST_H_
