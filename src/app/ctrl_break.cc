/*
 * Flushes standard output first, then writes the break message through the host to descriptor 2.
 */
#include "app/ctrl_break.h"

#include <string>

#include "report/messages.h"
#include "platform/platform.h"
#include "report/output_stream.h"

void reportBreak() {
  standardOutput().flushAfterBreak();
  const std::string text = breakMessage();
  host().writeStandard(2, text.data(), text.size(), true);
}
