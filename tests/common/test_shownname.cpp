// A name from the file system as the terminal is given it: control bytes
// escaped, every other byte (UTF-8 beyond ASCII among them) as it is.
#include <gtest/gtest.h>

#include <string>

#include "shownname.h"

namespace {

TEST(ShownName, ControlBytesEscaped) {
  struct CASE {
    std::string name, shown;
  } cases[] = {
      {"DAGGER.CONF", "DAGGER.CONF"},
      {"a\x1b]0;title\x07", "a\\x1b]0;title\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\n\r\x7f", "\\x09\\x0a\\x0d\\x7f"},
      {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},             // U+009B, the C1 CSI
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},      // U+00A0 and é stay
      {"\xc2", "\xc2"},                              // cut short: no C1 follows
      {"back\\slash", "back\\slash"},
  };
  for (const CASE& c : cases) {
    const PLAT_STRING shown = shown_name(PLAT_STRING(c.name.data(), c.name.size()));
    EXPECT_EQ(std::string(shown.data(), shown.size()), c.shown) << c.shown;
  }
}

}  // namespace
