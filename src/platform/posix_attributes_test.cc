/*
 * Checks the two functions that judge an access ACL from its raw bytes alone: which permission
 * bits remain without it, and who besides the owner may write through it. Each test walks a table
 * of cases, with aclOf() turning readable entries into the attribute's bytes, so no real file and
 * no file system with ACLs is needed. Unreadable input is made by giving aclOf() another version,
 * or by cutting its result short.
 */
#include "platform/posix_attributes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
               kOther = 0x20;
// The id of an entry that names nobody. It cannot be 0, which is root's id and has a case of its
// own.
const uint32_t kNoId = 0xffffffff;

// One entry as the cases spell it. aclOf() writes it field by field, 2 + 2 + 4 bytes, so the
// struct's own layout in memory does not matter.
struct Entry {
  uint16_t tag;
  uint16_t permissions;
  uint32_t id;
};

// Shifts the lowest byte out first whatever the host's byte order: 1234 (0x04d2) in four bytes
// becomes d2 04 00 00.
void putLittleEndian(std::string* bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The attribute's bytes for `entries`, as the kernel keeps them.
std::string aclOf(const std::vector<Entry>& entries, uint32_t version = 2) {
  // Entries go in as given, neither sorted nor checked, so a case can hold an odd order or lack an
  // entry. Five entries make 4 + 5 * 8 = 44 bytes.
  std::string bytes;
  putLittleEndian(&bytes, version, 4);
  for (const Entry& entry : entries) {
    putLittleEndian(&bytes, entry.tag, 2);
    putLittleEndian(&bytes, entry.permissions, 2);
    putLittleEndian(&bytes, entry.id, 4);
  }
  return bytes;
}

// Modes up to 07777 fill four digits and the terminator.
std::string octal(uint32_t mode) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

TEST(PosixAttributes, WithoutTheAclTheGroupBitsAreTheGroupEntrysWithinTheMask) {
  // `setfacl -m u:1234:rw` on a 0644 file, as the kernel stores it.
  const std::string namedUser = aclOf({{kUserObj, 6, kNoId},
                                       {kUser, 6, 1234},
                                       {kGroupObj, 4, kNoId},
                                       {kMask, 6, kNoId},
                                       {kOther, 4, kNoId}});
  // The expected group digit is the group entry's bits that the mask also has: 4 within 6 is 4, so
  // 0664 becomes 0644. Permissions of 0x0c are 8 + 4, of which a mask of 6 leaves the 4. The cut
  // entry keeps the header and 6 of its 8 bytes: tag and permissions are whole, the id is not, and
  // the group still gets nothing.
  const struct {
    const char* what;
    uint32_t mode;
    std::string acl;
    uint32_t expected;
  } cases[] = {
      {"a named user widened the mask", 0664, namedUser, 0644},
      {"the set-id and sticky bits stay", 07664, namedUser, 07644},
      {"a mask narrower than the group entry", 0640,
       aclOf({{kUserObj, 6, kNoId},
              {kGroupObj, 6, kNoId},
              {kGroup, 7, 100},
              {kMask, 4, kNoId},
              {kOther, 0, kNoId}}),
       0640},
      {"a group entry of nothing", 0670,
       aclOf({{kUserObj, 6, kNoId},
              {kGroupObj, 0, kNoId},
              {kGroup, 7, 100},
              {kMask, 7, kNoId},
              {kOther, 0, kNoId}}),
       0600},
      {"the entries in another order", 0664,
       aclOf({{kOther, 4, kNoId},
              {kMask, 6, kNoId},
              {kUser, 6, 1234},
              {kGroupObj, 4, kNoId},
              {kUserObj, 6, kNoId}}),
       0644},
      {"no mask", 0654, aclOf({{kUserObj, 6, kNoId}, {kGroupObj, 5, kNoId}, {kOther, 4, kNoId}}),
       0654},
      {"permission bits above rwx are left out", 0664,
       aclOf(
           {{kUserObj, 6, kNoId}, {kGroupObj, 0x0c, kNoId}, {kMask, 6, kNoId}, {kOther, 4, kNoId}}),
       0644},
      // What cannot be read gives the owning group nothing.
      {"no group entry", 0664, aclOf({{kUserObj, 6, kNoId}, {kMask, 6, kNoId}}), 0604},
      {"another version", 0664, aclOf({{kGroupObj, 4, kNoId}}, 1), 0604},
      {"a cut entry", 0664, aclOf({{kGroupObj, 4, kNoId}}).substr(0, 10), 0604},
      {"only part of a header", 0664, std::string("\x02\x00", 2), 0604},
      {"nothing", 0775, "", 0705},
  };
  // Compared as octal text, so that a failure shows modes as the table writes them.
  for (const auto& c : cases)
    EXPECT_EQ(octal(modeWithoutAcl(c.mode, c.acl)), octal(c.expected)) << c.what;
}

// Who besides the owner may write, as the journal's trust asks: an entry
// that may write within the mask, of anyone but the running user (1000
// here) and root.
TEST(PosixAttributes, AnAclEntryThatMayWriteWithinTheMaskIsAnotherWriter) {
  // Passed in as an argument, so the result does not depend on who runs the test.
  const uint32_t self = 1000;
  // The write bit is 2: a named user's 6 has it within a mask of 6, but not within 4. A named
  // entry is taken out by setfacl, while the owning group and others lose the right through chmod.
  const struct {
    const char* what;
    std::string acl;
    const char* writer;
    const char* fix;
  } cases[] = {
      {"a named user",
       aclOf({{kUserObj, 6, kNoId},
              {kUser, 6, 1234},
              {kGroupObj, 4, kNoId},
              {kMask, 6, kNoId},
              {kOther, 4, kNoId}}),
       "user 1234 through its ACL", "setfacl -x u:1234 /j"},
      {"a named user the mask keeps from writing",
       aclOf({{kUserObj, 6, kNoId},
              {kUser, 6, 1234},
              {kGroupObj, 4, kNoId},
              {kMask, 4, kNoId},
              {kOther, 4, kNoId}}),
       "", ""},
      {"the running user, named",
       aclOf({{kUserObj, 6, kNoId},
              {kUser, 6, self},
              {kGroupObj, 4, kNoId},
              {kMask, 6, kNoId},
              {kOther, 0, kNoId}}),
       "", ""},
      {"root, named",
       aclOf({{kUserObj, 6, kNoId},
              {kUser, 7, 0},
              {kGroupObj, 4, kNoId},
              {kMask, 7, kNoId},
              {kOther, 0, kNoId}}),
       "", ""},
      {"a named group that may only write",
       aclOf({{kUserObj, 7, kNoId},
              {kGroupObj, 5, kNoId},
              {kGroup, 2, 100},
              {kMask, 7, kNoId},
              {kOther, 5, kNoId}}),
       "group 100 through its ACL", "setfacl -x g:100 /j"},
      {"the owning group",
       aclOf({{kUserObj, 6, kNoId},
              {kUser, 4, 1234},
              {kGroupObj, 6, kNoId},
              {kMask, 6, kNoId},
              {kOther, 0, kNoId}}),
       "its group", "chmod go-w /j"},
      {"others, whom no mask bounds",
       aclOf({{kUserObj, 6, kNoId},
              {kUser, 4, 1234},
              {kGroupObj, 4, kNoId},
              {kMask, 4, kNoId},
              {kOther, 6, kNoId}}),
       "others", "chmod go-w /j"},
      {"a mask wider than every entry",
       aclOf({{kUserObj, 6, kNoId},
              {kUser, 4, 1234},
              {kGroupObj, 4, kNoId},
              {kMask, 7, kNoId},
              {kOther, 0, kNoId}}),
       "", ""},
      {"an ACL of another version", aclOf({{kGroupObj, 6, kNoId}}, 1), "", ""},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so an expected empty fix cannot be met or spoiled by an earlier case's
    // command.
    std::string fix;
    EXPECT_EQ(aclOtherWriter(c.acl, self, "/j", &fix), c.writer) << c.what;
    EXPECT_EQ(fix, c.fix) << c.what;
  }
}

}  // namespace
