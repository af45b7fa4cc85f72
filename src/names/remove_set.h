// The question the entry filter asks for every line that starts an entry:
// is this name to be removed? The set only answers; the filter announces
// what goes. The plain set holds no names.
#ifndef DIRWEED_NAMES_REMOVE_SET_H_
#define DIRWEED_NAMES_REMOVE_SET_H_

#include "names/entry_name.h"

class RemoveSet {
 public:
  RemoveSet() = default;
  virtual ~RemoveSet();

  // True when `name` is listed.
  virtual bool contains(const EntryName& name);

  // True once when a question could not be answered (the names could not be
  // read back) since the last call; the file being filtered then must not
  // stand. The plain set never fails.
  virtual bool takeLookupFailure();
};

#endif  // DIRWEED_NAMES_REMOVE_SET_H_
