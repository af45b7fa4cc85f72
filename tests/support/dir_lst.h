// PCBoard's DIR.LST, built from its record layout: per file area, the DIR
// file's path (30 bytes), the download folder (30), the description (35)
// and the sort type (1), text padded with blanks or NUL bytes.
#ifndef DIRWEED_SUPPORT_DIR_LST_H_
#define DIRWEED_SUPPORT_DIR_LST_H_

#include <string>

enum class Pad { kBlanks, kNuls };

// One record of 96 bytes; a text too long for its field is cut.
std::string dirLstRecord(const std::string& dirPath, const std::string& downloads,
                         const std::string& description, Pad pad = Pad::kNuls, char sort = 1);

#endif  // DIRWEED_SUPPORT_DIR_LST_H_
