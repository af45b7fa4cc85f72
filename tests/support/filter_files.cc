/*
 * Feeds one string through the entry filter over files held in memory and gathers what a test can
 * check of the walk. The input is stored as the source file, both files are opened through a
 * counting double, and the result is filled first from the live filter and buffer, then from the
 * files once they are closed.
 */
#include "support/filter_files.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/fault_platform.h"
#include "support/memory_platform.h"
#include "text/byte_stream.h"
#include "text/line_buffer.h"

namespace {

const char kSource[] = "/work/DIR1.BAK";
const char kTarget[] = "/work/DIR1";

// Keeps each name the filter removes, and passes it on.
class Removed : public RemovalListener {
 public:
  Removed(std::vector<std::string>* names, RemovalListener* next) : names_(names), next_(next) {}
  void removed(const char* name) override {
    names_->push_back(name);
    if (next_) next_->removed(name);
  }

 private:
  std::vector<std::string>* names_;
  RemovalListener* next_;
};

}  // namespace

Filtered filterInMemory(MemoryPlatform& memory, Platform& platform, NameLookup& set,
                        const std::string& input, Removal removal, RemovalListener* listener) {
  // Stored on `memory` itself, so a fault set in `platform` cannot hit the set-up.
  memory.writeFile(kSource, input);
  Filtered result;
  // Counts the reads, passing every call on to `platform`.
  FaultPlatform counter(platform);
  // Has to match the last name of kSource, or no read is counted.
  counter.countReadsOf("DIR1.BAK");
  {
    File in = File::openRead(counter, kSource);
    File out = File::createNew(counter, kTarget);
    if (!in || !out) {
      ADD_FAILURE() << "cannot open " << kSource << " or create " << kTarget;
      return result;
    }
    FileSource source(in);
    FileSink sink(out);
    Removed removed(&result.removed, listener);
    DirFilter filter(set, removal);
    LineBuffer buffer(source, &sink);
    result.ok = filter.filterRest(buffer, &removed);
    // Asked while the buffer still exists; it goes with this block.
    result.lineTooLong = buffer.lineTooLong();
    result.reason = filter.failureReason();
  }
  result.reads = counter.mostReads();
  result.output = memory.readFile(kTarget).value_or("");
  EXPECT_EQ(memory.readFile(kSource), input) << "the backup is only read";
  return result;
}

Filtered filterInMemory(NameLookup& set, const std::string& input, Removal removal,
                        RemovalListener* listener) {
  MemoryPlatform memory;
  return filterInMemory(memory, memory, set, input, removal, listener);
}
