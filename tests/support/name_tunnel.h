// Name tunnelling as Windows does it on FAT and exFAT, over a host that
// keeps real file numbers: each file is told apart by a number made up for
// it (its creation time there), and a file created or renamed to a name
// that was renamed away, removed or replaced before takes the number of the
// file that left it. Windows keeps a name's number for 15 seconds; here it
// is kept until the name is used again.
//
// What it knows lives in a file, so that runs one after the other (a
// killed run and the run after it) share it as they would share the
// system's cache. It is written after each change, within the call that
// made it: a run killed before a call leaves it as the last call left it.
// Files made without this double keep their real number.
//
// It stands in front of the host that keeps the real numbers, and follows
// each call that makes, renames or removes a name.
#ifndef DIRWEED_SUPPORT_NAME_TUNNEL_H_
#define DIRWEED_SUPPORT_NAME_TUNNEL_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/intercepting_platform.h"
#include "platform/platform.h"

class NameTunnel : public InterceptingPlatform {
 public:
  // `host` makes the calls, and must outlive the tunnel; `stateFile` holds
  // what is known (made when missing).
  NameTunnel(Platform& host, std::string stateFile);

 protected:
  Verdict before(Intercepted& call) override;
  void after(Intercepted& call) override;

 private:
  using Id = std::pair<uint64_t, uint64_t>;
  // A regular file's made-up number in the place of its own;
  // FileInfo::numbered false.
  void describe(FileInfo* info) const;
  // After the host made a file under `path`, open as `fd`.
  void made(const char* path, int fd);
  // After the host renamed `moved` from `from` to `to`, over `replaced`
  // when `replacedAny`.
  void renamed(const char* from, const char* to, const FileInfo& moved, bool replacedAny,
               const FileInfo& replaced);
  // After the host removed the name `path` of `gone`.
  void removed(const char* path, const FileInfo& gone);

  std::string key(const char* path);
  uint64_t numberOf(const FileInfo& real) const;
  // The number a file arriving under `name` takes, if the name has one to give.
  bool take(const std::string& name, uint64_t* number);
  void load();
  void save() const;

  const std::string stateFile_;
  std::map<Id, uint64_t> numbers_;        // by the host's own identity
  std::map<std::string, uint64_t> left_;  // by name: what its last file left
  uint64_t next_ = uint64_t(1) << 48;     // above any real number here

  // What the host said of the names of the call under way, before it.
  bool known_ = false;  // the name that goes was there, as `leaving_`
  FileInfo leaving_;
  bool replacedAny_ = false;  // a rename's target was there, as `replaced_`
  FileInfo replaced_;
};

#endif  // DIRWEED_SUPPORT_NAME_TUNNEL_H_
