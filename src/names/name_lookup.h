// The question the entry filter asks for every line that starts an entry:
// is this name to be removed? A lookup only answers; the filter announces
// what goes.
#ifndef DIRWEED_NAMES_NAME_LOOKUP_H_
#define DIRWEED_NAMES_NAME_LOOKUP_H_

#include "names/entry_name.h"

class NameLookup {
 public:
  enum class Lookup {
    kListed,     // the name is to be removed
    kNotListed,  // it is not
    kFailed,     // the names could not be read back: no answer
  };

  virtual ~NameLookup() = default;

  // Whether `name` is listed. After kFailed the file being filtered must
  // not stand, whatever the answers to the other names were.
  virtual Lookup find(const EntryName& name) = 0;

  // True once when a find() answered kFailed since the last call; the
  // filter asks when it is done with a file.
  virtual bool takeLookupFailure() = 0;
};

// The lookup that holds no names: for a walk that removes nothing.
class NoNames final : public NameLookup {
 public:
  Lookup find(const EntryName&) override { return Lookup::kNotListed; }
  bool takeLookupFailure() override { return false; }
};

#endif  // DIRWEED_NAMES_NAME_LOOKUP_H_
