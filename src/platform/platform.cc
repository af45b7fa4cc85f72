#include "platform/platform.h"

Platform::~Platform() = default;

namespace {
Platform* installed = nullptr;
}  // namespace

Platform& host() { return installed ? *installed : realHost(); }

void setHost(Platform* platform) { installed = platform; }
