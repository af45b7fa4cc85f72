// How long a run may still wait for DIR files that other processes hold:
// --wait is one budget for the whole run, not a wait per file, so that
// whoever holds file after file (a reader's lock on each) holds the run up
// for --wait at most. Each held file waits for what is left, in the order
// the files come; once it is spent, a held file is given up at once. The
// wait is counted in looks, not read off a clock: a pause that takes
// longer only makes the wait longer.
#ifndef DIRWEED_DIRFILE_WAIT_BUDGET_H_
#define DIRWEED_DIRFILE_WAIT_BUDGET_H_

class WaitBudget {
 public:
  // How long a run waits between two looks at a file that is held.
  static const int kLookMs = 100;
  // The budget of a run that was not given --wait.
  static const int kDefaultSeconds = 60;

  // `left` of the `seconds` --wait gave is still to be had (all of it,
  // unless the run waited for something else first).
  explicit WaitBudget(int seconds, int left = -1)
      : seconds_(seconds),
        looksLeft_(static_cast<long>(left < 0 ? seconds : left) * (1000 / kLookMs)) {}

  // The whole budget, as --wait gave it.
  int seconds() const { return seconds_; }
  // Nothing of it was used yet.
  bool whole() const { return looksLeft_ == static_cast<long>(seconds_) * (1000 / kLookMs); }
  bool spent() const { return looksLeft_ <= 0; }
  // What is left, in seconds, rounded up.
  int secondsLeft() const { return static_cast<int>((looksLeft_ * kLookMs + 999) / 1000); }
  // One look's pause is taken from what is left.
  void take() {
    if (looksLeft_ > 0) --looksLeft_;
  }

 private:
  const int seconds_;
  long looksLeft_;
};

#endif  // DIRWEED_DIRFILE_WAIT_BUDGET_H_
