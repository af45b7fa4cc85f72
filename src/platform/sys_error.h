// Why a host call failed, carried as a value beside its result, so that the
// reason a message gives is the one of the call it reports on, whatever ran
// in between. The numbers are errno values on every host (the Windows layer
// maps its own codes to them); only src/platform/ reads errno itself.
#ifndef DIRWEED_PLATFORM_SYS_ERROR_H_
#define DIRWEED_PLATFORM_SYS_ERROR_H_

#include <utility>

// The host's text for an errno value, for messages ("No such file or
// directory"). Windows' C runtime has no text, or an odd one, for some of
// the values its layer reports.
const char* errorText(int error);

// An error number; 0 is no error.
class SysError {
 public:
  SysError() = default;
  explicit SysError(int code) : code_(code) {}

  int code() const { return code_; }
  bool failed() const { return code_ != 0; }
  bool is(int code) const { return code_ == code; }
  // The host's text for it ("No such file or directory").
  const char* text() const { return errorText(code_); }

  friend bool operator==(SysError a, SysError b) { return a.code_ == b.code_; }
  friend bool operator!=(SysError a, SysError b) { return a.code_ != b.code_; }

 private:
  int code_ = 0;
};

// What a call that only succeeds or fails returns: true on success, and on
// failure the reason. It converts to bool, so `if (!file.sync())` reads as
// it always did; a failure whose reason is unknown carries EIO, never 0.
class Status {
 public:
  Status() = default;
  Status(SysError error) : error_(error.failed() ? error : SysError(kUnknown)), ok_(false) {}
  static Status ok() { return Status(); }
  static Status failure(int code) { return Status(SysError(code)); }
  // true for success: so a Status can stand where a bool did.
  static Status from(bool ok, SysError error) { return ok ? Status() : Status(error); }

  operator bool() const { return ok_; }
  SysError error() const { return error_; }
  int code() const { return error_.code(); }
  bool is(int code) const { return !ok_ && error_.is(code); }

 private:
  static constexpr int kUnknown = 5;  // EIO on every host

  SysError error_;
  bool ok_ = true;
};

// A value or the reason there is none.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(SysError error, T value = T()) : value_(std::move(value)), status_(error) {}

  bool ok() const { return status_; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return value_; }
  T& value() { return value_; }
  T take() { return std::move(value_); }
  SysError error() const { return status_.error(); }
  const Status& status() const { return status_; }

 private:
  T value_;
  Status status_;
};

// What a call with more ways to end than success and failure returns (a
// lock taken, busy, not to be had there): which way, and beside it the
// reason, when the host gave one. It converts to its enum, so it can be
// compared and switched on as the enum was.
template <typename Kind>
class Reasoned {
 public:
  Reasoned(Kind kind, SysError error = SysError()) : kind_(kind), error_(error) {}

  operator Kind() const { return kind_; }
  Kind kind() const { return kind_; }
  SysError error() const { return error_; }

 private:
  Kind kind_;
  SysError error_;
};

#endif  // DIRWEED_PLATFORM_SYS_ERROR_H_
