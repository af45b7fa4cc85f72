// A remove set over a fixed list of upper-case names, for the filter's
// tests: it records every question and every name it answered yes to.
#ifndef DIRWEED_SUPPORT_LISTED_NAMES_H_
#define DIRWEED_SUPPORT_LISTED_NAMES_H_

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "names/remove_set.h"

class ListedNames : public RemoveSet {
 public:
  explicit ListedNames(std::set<std::string> names) : names_(std::move(names)) {}
  bool contains(const EntryName& name) override {
    asked.push_back(name.text);
    bool yes = listed(name.text);
    if (yes) removed.push_back(name.text);
    return yes;
  }
  bool listed(const std::string& name) const { return names_.count(name) > 0; }

  std::vector<std::string> asked;
  std::vector<std::string> removed;

 private:
  std::set<std::string> names_;
};

#endif  // DIRWEED_SUPPORT_LISTED_NAMES_H_
