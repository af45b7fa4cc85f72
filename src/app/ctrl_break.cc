#include "app/ctrl_break.h"

#include <string>

#include "console/ansi.h"
#include "platform/platform.h"
#include "platform/std_streams.h"

void reportBreak() {
  standardOutput().flushAfterBreak();
  std::string text = "Ctrl Break Caught, Cleaning up. \n";
  if (gAnsi) text = ansi::kReset + text;
  host().writeStandard(2, text.data(), text.size(), true);
}
