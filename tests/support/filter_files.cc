#include "support/filter_files.h"

#include <gtest/gtest.h>

#include "dirfile/dir_cleaner.h"
#include "platform/platform.h"

bool filterFiles(DirCleaner& cleaner, const std::string& source, const std::string& target) {
  int in = host().openRead(source.c_str());
  int out = host().createNew(target.c_str());
  if (in < 0 || out < 0) ADD_FAILURE() << "cannot open " << source << " or create " << target;
  bool ok = in >= 0 && out >= 0 && cleaner.filterDirFile(in, out);
  if (in >= 0) host().close(in);
  if (out >= 0) host().close(out);
  return ok;
}
