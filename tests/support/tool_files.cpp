// Test support: every test program's library knows the tool's files as the
// tool tells them at its start, before any test runs.
#include "platform.h"
#include "toolfiles.h"

namespace {

const bool told = (plat_set_tool_files(TOOL_FILES), true);

}  // namespace
