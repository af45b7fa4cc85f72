/*
 * Cuts or pads each text to its field's size and joins the fields in order, so 30 + 30 + 35 + 1
 * gives the 96 bytes.
 */
#include "support/dir_lst.h"

#include <cstddef>

namespace {

std::string field(const std::string& text, size_t size, Pad pad) {
  std::string bytes = text.substr(0, size);
  bytes.append(size - bytes.size(), pad == Pad::kBlanks ? ' ' : '\0');
  return bytes;
}

}  // namespace

std::string dirLstRecord(const std::string& dirPath, const std::string& downloads,
                         const std::string& description, Pad pad, char sort) {
  return field(dirPath, 30, pad) + field(downloads, 30, pad) + field(description, 35, pad) +
         std::string(1, sort);
}
