// Test support: POSIX access ACLs and extended attributes as Linux keeps
// them, to set up and read back the attributes a file carries.
#ifndef TEST_POSIX_ACL_H
#define TEST_POSIX_ACL_H

#include <sys/xattr.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The binary form of a POSIX access ACL, as Linux keeps it in the extended
// attribute system.posix_acl_access: a version, then (tag, permissions, id)
// entries in tag order.
inline std::string acl_bytes(const std::vector<std::array<uint32_t, 3>>& entries) {
  std::string out;
  auto put = [&out](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return out;
}
inline const uint32_t USER_OBJ = 1, USER = 2, GROUP_OBJ = 4, MASK = 0x10, OTHER = 0x20, NONE = ~0u;
inline const char ACL[] = "system.posix_acl_access";
inline const char DEFAULT_ACL[] = "system.posix_acl_default";

inline std::string xattr(const std::string& path, const char* name) {
  char value[1024];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<size_t>(n));
}
inline bool set_xattr(const std::string& path, const char* name, const std::string& value) {
  return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

#endif
