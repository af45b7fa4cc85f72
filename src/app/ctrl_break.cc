#include "app/ctrl_break.h"

#include <string>

#include "console/messages.h"
#include "platform/platform.h"
#include "platform/std_streams.h"

void reportBreak() {
  standardOutput().flushAfterBreak();
  const std::string text = breakMessage();
  host().writeStandard(2, text.data(), text.size(), true);
}
