/*
 * Both questions get a constant false; the name goes unread.
 */
#include "names/remove_set.h"

RemoveSet::~RemoveSet() = default;

bool RemoveSet::contains(const EntryName&) { return false; }

bool RemoveSet::takeLookupFailure() { return false; }
