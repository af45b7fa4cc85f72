// Reads a list of download folders, one per line, as the board's
// DLPATH.LST holds them: text (CR bytes dropped, Ctrl-Z ends it), blanks
// and tabs at both ends of a line no part of its folder, empty lines and
// lines that start with ";" passed over. The list must be a regular file
// and not in UTF-16.
#ifndef DIRWEED_APP_FOLDER_LIST_H_
#define DIRWEED_APP_FOLDER_LIST_H_

#include <string>
#include <vector>

#include "names/list_report.h"

class Platform;

// Appends the folders of the list at `path` to `*folders`. False, told to
// `report`, when the list cannot be read whole or names no folder.
bool readFolderList(Platform& platform, ListReport& report, const char* path,
                    std::vector<std::string>* folders);

#endif  // DIRWEED_APP_FOLDER_LIST_H_
