// What the POSIX host carries over from a DIR file to the file that
// replaces it beside its bytes: owner and group, extended attributes,
// permission bits and the access ACL. The ACL is the one Linux keeps in
// the extended attribute system.posix_acl_access: a 4-byte header holding
// the version (2), then 8-byte entries {u16 tag, u16 permissions, u32 id},
// little endian.
#ifndef DIRWEED_PLATFORM_POSIX_ATTRIBUTES_H_
#define DIRWEED_PLATFORM_POSIX_ATTRIBUTES_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"

// The name of the attribute that holds a file's access ACL.
extern const char kAccessAclName[];

// The permission bits `mode` (07777) that a file with the ACL `acl` keeps
// when it loses the ACL. Its group bits are the ACL's mask, not what the
// owning group may do: they become the ACL's owning-group entry, as far as
// the mask lets it, so that the group gains nothing. An ACL that cannot be
// read gives the group nothing. The other bits stay.
uint32_t modeWithoutAcl(uint32_t mode, const std::string& acl);

// Who beside the owner may write a file or folder whose ACL is `acl`, for
// WriteAccess (see platform.h): an entry of the owning group, a named user
// other than `self` and root, a named group, or others, that may write
// within the ACL's mask. Empty when nobody may, or the ACL cannot be read
// (then the mode bits tell). `*fix` gets the command that takes the right
// away, for `path`.
std::string aclOtherWriter(const std::string& acl, uint32_t self, const std::string& path,
                           std::string* fix);

// WriteAccess on POSIX for the file `info` describes at `path`: its owner,
// and who else may write it by its mode bits or, where it has one, by its
// access ACL (`acl`, empty for none).
void posixWriteAccess(const FileInfo& info, const std::string& acl, const std::string& path,
                      WriteAccess* access);

// Platform::writeAccess on POSIX: posixWriteAccess() of `info`, which
// describes `path` (a symbolic link not followed), and of the ACL
// attribute of `path`.
bool posixPathWriteAccess(const char* path, const FileInfo& info, WriteAccess* access);

// Platform::copyAttributes on POSIX (see there).
bool copyPosixAttributes(int fd, int fromFd, const FileInfo& from, Platform::AttributeCopy* copy);

#endif  // DIRWEED_PLATFORM_POSIX_ATTRIBUTES_H_
