#include "app/ctrl_break.h"

#include <stdio.h>
#include <stdlib.h>

#include "console/ansi.h"
#include "dirfile/rewrite_guard.h"

void onCtrlBreak() {
  restoreInterruptedRewrite();
  if (gAnsi)
    fprintf(stderr, "%sCtrl Break Caught, Cleaning up. \n", ansi::kReset);
  else
    fputs("Ctrl Break Caught, Cleaning up. \n", stderr);
  // exit() flushes what is buffered for standard output and closes every
  // stream; closing the anonymous temporary file deletes it.
  exit(kExitBreak);
}
