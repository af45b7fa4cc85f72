// A name lookup over a fixed list of upper-case names, for the filter's
// tests: it records every question and every name it answered yes to.
#ifndef DIRWEED_SUPPORT_LISTED_LOOKUP_H_
#define DIRWEED_SUPPORT_LISTED_LOOKUP_H_

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "names/name_lookup.h"

class ListedLookup : public NameLookup {
 public:
  explicit ListedLookup(std::set<std::string> names) : names_(std::move(names)) {}
  Lookup find(const EntryName& name) override {
    asked.push_back(name.text);
    if (!listed(name.text)) return Lookup::kNotListed;
    removed.push_back(name.text);
    return Lookup::kListed;
  }
  bool takeLookupFailure() override { return false; }
  bool listed(const std::string& name) const { return names_.count(name) > 0; }

  std::vector<std::string> asked;
  std::vector<std::string> removed;

 private:
  std::set<std::string> names_;
};

#endif  // DIRWEED_SUPPORT_LISTED_LOOKUP_H_
