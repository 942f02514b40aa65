// A share's name ("\\srv\share\...") is resolved as any name on a drive:
// its root is closed, so "." and ".." never lead above it, and the long
// form's prefix is the system's own. Nothing here touches a share: the file
// system finds names whatever their case, so none is looked up.
#include <gtest/gtest.h>

#include <string>

#include "platform.h"

namespace {

struct SHARE_CASE {
  const char* name;
  const char* path;
};

}  // namespace

TEST(Win32Shares, DotsStayBelowTheShareAndTheLongFormIsTakenOff) {
  const SHARE_CASE cases[] = {
      {"\\\\srv\\share\\a\\..\\..\\b", "\\\\srv\\share\\b"},
      {"\\\\srv\\share\\.\\x\\", "\\\\srv\\share\\x\\"},
      {"//srv/share/x/./y", "\\\\srv\\share\\x\\y"},
      {"\\\\srv\\share", "\\\\srv\\share\\"},
      {"\\\\?\\UNC\\srv\\share\\x\\..\\y", "\\\\srv\\share\\y"},
      {"\\\\?\\C:\\games\\..\\..\\cd", "C:\\cd"},
      {"\\\\srv", "\\"},  // no share named: nothing there
  };
  for (const SHARE_CASE& c : cases) {
    PLAT_STRING path;
    ASSERT_TRUE(plat_resolve_path(c.name, path)) << c.name;
    EXPECT_EQ(std::string(path.c_str()), c.path) << c.name;
  }
}
