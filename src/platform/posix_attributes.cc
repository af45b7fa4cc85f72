#include "platform/posix_attributes.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <vector>

namespace {

const uint32_t kAclVersion = 2;
const uint16_t kAclUser = 0x02;
const uint16_t kAclGroupObj = 0x04;
const uint16_t kAclGroup = 0x08;
const uint16_t kAclMask = 0x10;
const uint16_t kAclOther = 0x20;
const uint32_t kAclWrite = 02;
const size_t kAclHeaderSize = 4;
const size_t kAclEntrySize = 8;

// The default ACL is a folder's; a regular file has none.
const char kDefaultAclName[] = "system.posix_acl_default";

uint32_t littleEndian(const std::string& bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Whether `acl` is an access ACL of the shape the kernel keeps.
bool isAcl(const std::string& acl) {
  return acl.size() >= kAclHeaderSize && (acl.size() - kAclHeaderSize) % kAclEntrySize == 0 &&
         littleEndian(acl, 0, 4) == kAclVersion;
}

// The errors that mean the file has no such attribute, or its file system
// none at all.
bool meansNone(int error) { return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP; }

#ifdef __linux__
// The value `get(buffer, size)` reads in the manner of getxattr(): 0, or
// the errno.
template <typename Get>
int readValue(const Get& get, std::string* value) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return errno;
    value->assign(static_cast<size_t>(size) + 1, '\0');
    const ssize_t got = get(&(*value)[0], value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return 0;
    }
    // ERANGE: it grew since its size was asked.
    if (errno != ERANGE) return errno;
  }
}

// The value of the attribute `name` of the open file `fd`: 0, or the errno.
int readAttribute(int fd, const char* name, std::string* value) {
  return readValue([fd, name](char* buf, size_t n) { return fgetxattr(fd, name, buf, n); }, value);
}

// The names of the extended attributes of `fd` this process may see: 0,
// or the errno.
int listAttributes(int fd, std::vector<std::string>* names) {
  std::string list;
  const int error = readValue([fd](char* buf, size_t n) { return flistxattr(fd, buf, n); }, &list);
  if (error != 0) return error;
  names->clear();
  for (size_t at = 0; at < list.size();) {
    const size_t end = list.find('\0', at);
    const size_t stop = end == std::string::npos ? list.size() : end;
    if (stop > at) names->push_back(list.substr(at, stop - at));
    at = stop + 1;
  }
  return 0;
}

int writeAttribute(int fd, const char* name, const std::string& value) {
  return fsetxattr(fd, name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int removeAttribute(int fd, const char* name) { return fremovexattr(fd, name) == 0 ? 0 : errno; }
#else
// A host without extended attributes (as this layer knows them).
int readAttribute(int, const char*, std::string*) { return ENOTSUP; }
int listAttributes(int, std::vector<std::string>*) { return ENOTSUP; }
int writeAttribute(int, const char*, const std::string&) { return ENOTSUP; }
int removeAttribute(int, const char*) { return ENOTSUP; }
#endif

#ifdef __linux__
// The access ACL of `path` (a symbolic link not followed): 0, or the errno.
int readPathAcl(const char* path, std::string* value) {
  return readValue([path](char* buf, size_t n) { return lgetxattr(path, kAccessAclName, buf, n); },
                   value);
}
#else
int readPathAcl(const char*, std::string*) { return ENOTSUP; }
#endif

// Every extended attribute of `fromFd` but the ACLs, onto `fd`. One the new
// file has already with the same value (a security label the system gave
// it) is left as it is.
void copyOtherAttributes(int fd, int fromFd, Platform::AttributeCopy* copy) {
  std::vector<std::string> names;
  int error = listAttributes(fromFd, &names);
  if (error != 0) {
    if (!meansNone(error)) copy->listError = error;
    return;
  }
  for (const std::string& name : names) {
    if (name == kAccessAclName || name == kDefaultAclName) continue;
    std::string value;
    error = readAttribute(fromFd, name.c_str(), &value);
    if (error == ENODATA) continue;  // taken off meanwhile
    if (error == 0) {
      std::string present;
      if (readAttribute(fd, name.c_str(), &present) == 0 && present == value) continue;
      error = writeAttribute(fd, name.c_str(), value);
      if (error == 0) continue;
    }
    copy->lost.push_back({name, error});
  }
}

// Sets the permission bits; a file system that refuses is fine as long as
// the file has them already.
bool setMode(int fd, uint32_t mode) {
  if (fchmod(fd, static_cast<mode_t>(mode)) == 0) return true;
  const int error = errno;
  struct stat st;
  if (fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode) return true;
  errno = error;
  return false;
}

}  // namespace

const char kAccessAclName[] = "system.posix_acl_access";

uint32_t modeWithoutAcl(uint32_t mode, const std::string& acl) {
  const uint32_t rest = mode & ~static_cast<uint32_t>(070);
  if (!isAcl(acl)) return rest;
  bool haveGroup = false;
  uint32_t group = 0;
  uint32_t mask = 07;
  for (size_t at = kAclHeaderSize; at < acl.size(); at += kAclEntrySize) {
    const uint32_t tag = littleEndian(acl, at, 2);
    const uint32_t permissions = littleEndian(acl, at + 2, 2) & 07;
    if (tag == kAclGroupObj && !haveGroup) {
      haveGroup = true;
      group = permissions;
    } else if (tag == kAclMask) {
      mask = permissions;
    }
  }
  return haveGroup ? rest | ((group & mask) << 3) : rest;
}

std::string aclOtherWriter(const std::string& acl, uint32_t self, const std::string& path,
                           std::string* fix) {
  if (!isAcl(acl)) return std::string();
  uint32_t mask = 07;
  for (size_t at = kAclHeaderSize; at < acl.size(); at += kAclEntrySize)
    if (littleEndian(acl, at, 2) == kAclMask) mask = littleEndian(acl, at + 2, 2) & 07;
  for (size_t at = kAclHeaderSize; at < acl.size(); at += kAclEntrySize) {
    const uint32_t tag = littleEndian(acl, at, 2);
    const uint32_t permissions = littleEndian(acl, at + 2, 2);
    const uint32_t id = littleEndian(acl, at + 4, 4);
    // The mask bounds every entry but the owner's and others'.
    const bool writes = (permissions & kAclWrite) && (tag == kAclOther || (mask & kAclWrite));
    if (!writes) continue;
    if (tag == kAclUser && id != self && id != 0) {
      *fix = "setfacl -x u:" + std::to_string(id) + " " + path;
      return "user " + std::to_string(id) + " through its ACL";
    }
    if (tag == kAclGroup) {
      *fix = "setfacl -x g:" + std::to_string(id) + " " + path;
      return "group " + std::to_string(id) + " through its ACL";
    }
    if (tag == kAclGroupObj || tag == kAclOther) {
      *fix = "chmod go-w " + path;
      return tag == kAclOther ? "others" : "its group";
    }
  }
  return std::string();
}

void posixWriteAccess(const FileInfo& info, const std::string& acl, const std::string& path,
                      WriteAccess* access) {
  modeWriteAccess(info, path, access);
  // With an ACL the group bits are its mask, which may allow more than
  // any entry is given: the entries tell.
  if (info.kind != FileInfo::kLink && isAcl(acl)) {
    access->fix.clear();
    access->otherWriter = aclOtherWriter(acl, hostUserId(), path, &access->fix);
  }
}

bool posixPathWriteAccess(const char* path, const FileInfo& info, WriteAccess* access) {
  std::string acl;
  if (info.kind != FileInfo::kLink) {
    const int error = readPathAcl(path, &acl);
    if (error != 0) acl.clear();
    if (error != 0 && !meansNone(error)) {
      errno = error;
      return false;
    }
  }
  posixWriteAccess(info, acl, path, access);
  return true;
}

bool copyPosixAttributes(int fd, int fromFd, const FileInfo& from, Platform::AttributeCopy* copy) {
  *copy = Platform::AttributeCopy();
  // Owner and group first: a change of owner clears the set-id bits and a
  // file's capabilities, which the attributes and the mode then put back.
  // Only root may give a file away; a member of the old group may still
  // keep the group.
  int refusal = 0;
  if (fchown(fd, from.owner, from.group) != 0) {
    refusal = errno;
    (void)(fchown(fd, static_cast<uid_t>(-1), from.group) == 0);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (st.st_uid != from.owner || st.st_gid != from.group) {
    copy->ownerKept = false;
    copy->ownerError = refusal != 0 ? refusal : EPERM;
  }

  std::string acl;
  const int aclRead = readAttribute(fromFd, kAccessAclName, &acl);
  const bool hasAcl = aclRead == 0;
  if (!hasAcl && !meansNone(aclRead)) {
    copy->aclKept = false;
    copy->aclError = aclRead;
  }
  // Before the mode: the owner may set a user attribute only while the
  // file is writable to it.
  copyOtherAttributes(fd, fromFd, copy);
  // A default ACL of the folder gave the new file an ACL the old one lacks.
  if (!hasAcl) {
    const int error = removeAttribute(fd, kAccessAclName);
    if (error != 0 && !meansNone(error) && copy->aclKept) {
      copy->aclKept = false;
      copy->aclError = error;
    }
  }
  // The group bits of a file with an ACL are its mask; the ACL, set after
  // them, puts that mask back. Without it they would let the owning group
  // do what the mask allows, so they come from the ACL's group entry; of
  // an ACL that cannot be read, they give the group nothing.
  if (!hasAcl) {
    return setMode(fd, meansNone(aclRead) ? from.mode : modeWithoutAcl(from.mode, std::string()));
  }
  if (!setMode(fd, from.mode)) return false;
  const int error = writeAttribute(fd, kAccessAclName, acl);
  if (error != 0) {
    copy->aclKept = false;
    copy->aclError = error;
    return setMode(fd, modeWithoutAcl(from.mode, acl));
  }
  if (fstat(fd, &st) == 0 && (st.st_mode & 07777) != from.mode) return setMode(fd, from.mode);
  return true;
}
