// Disc images for the tests, made from a folder by Debian's genisoimage (on
// Windows, under Wine, the host's genisoimage, given the host's paths),
// and the other layouts written from such an ISO here: raw sectors of 2352
// bytes in mode 1 or mode 2, mode 2's 2336, and a cue sheet naming a file.
#ifndef DISC_IMAGES_H
#define DISC_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "child.h"

inline const char* const GENISOIMAGE = "/usr/bin/genisoimage";

// A path as the host names it: Wine's own call gives it on Windows.
inline std::string host_path(const std::string& path) {
#ifdef _WIN32
  using UNIX_NAME = char*(__cdecl*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UNIX_NAME>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!unix_name) return path;
  const std::wstring wide_path(path.begin(), path.end());
  char* name = unix_name(wide_path.c_str());
  if (!name) return path;
  std::string host(name);
  HeapFree(GetProcessHeap(), 0, name);
  return host;
#else
  return path;
#endif
}

inline bool genisoimage_found() {
#ifdef _WIN32
  // Wine's Z: is the host's root.
  return host_path("C:\\") != "C:\\" && path_exists(std::string("Z:") + GENISOIMAGE);
#else
  return path_exists(GENISOIMAGE);
#endif
}

// An ISO 9660 image of folder at iso (options before the folder). Under
// Wine a program of the host's is not waited for, nor does it give an exit
// status: the image is made under another name and renamed when whole, and
// waited for (a folder's path without blanks, as the tests' are).
inline bool make_iso(const std::string& folder, const std::string& iso,
                     std::vector<std::string> options = {}) {
#ifdef _WIN32
  std::vector<std::string> args = {
      "-c", std::string("o=$1; shift; ") + GENISOIMAGE + " -quiet -o $o.part $@ && mv $o.part $o",
      "sh", host_path(iso)};
#else
  std::vector<std::string> args = {"-quiet", "-o", iso};
#endif
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(host_path(folder));
#ifdef _WIN32
  run_program("/bin/sh", args);
  for (int i = 0; i < 600 && !path_exists(iso); ++i) Sleep(50);
#else
  run_program(GENISOIMAGE, args);
#endif
  return !read_whole(iso).empty();
}

enum class RAW { MODE1_2352, MODE2_2352, MODE2_2336 };

// The sectors of an ISO image written raw: mode 1's sync, header and data
// (its error codes left zero, which no reader of the data looks at); mode
// 2's header and subheader before the data.
inline std::string raw_sectors(const std::string& iso, RAW layout) {
  static const char sync[12] = {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0};
  std::string out;
  for (size_t at = 0, n = 0; at < iso.size(); at += 2048, ++n) {
    const uint32_t lba = static_cast<uint32_t>(n) + 150;
    const auto bcd = [](uint32_t v) { return static_cast<char>((v / 10) << 4 | (v % 10)); };
    const std::string header = {bcd(lba / 75 / 60), bcd(lba / 75 % 60), bcd(lba % 75),
                                layout == RAW::MODE1_2352 ? '\1' : '\2'};
    const std::string subheader = {0, 0, 8, 0, 0, 0, 8, 0};
    if (layout != RAW::MODE2_2336) out += std::string(sync, 12) + header;
    if (layout != RAW::MODE1_2352) out += subheader;
    out += iso.substr(at, 2048);
    out.resize(out.size() + (layout == RAW::MODE1_2352 ? 288 : 280), '\0');
  }
  return out;
}

inline std::string cue_sheet(const std::string& bin, const std::string& mode) {
  return "FILE \"" + bin + "\" BINARY\r\n  TRACK 01 " + mode + "\r\n    INDEX 01 00:00:00\r\n";
}

// Where a directory record of the ISO's primary volume names name (as it
// spells it, version and all); npos when none does.
inline size_t record_of(const std::string& iso, const std::string& name) {
  const std::string key = static_cast<char>(name.size()) + name;
  for (size_t at = iso.find(key); at != std::string::npos; at = iso.find(key, at + 1)) {
    if (at >= 32) return at - 32;
  }
  return std::string::npos;
}

// A record's first sector, in both byte orders as ISO 9660 keeps it.
inline void set_extent(std::string& iso, size_t record, uint32_t extent) {
  for (int i = 0; i < 4; ++i) {
    iso[record + 2 + i] = static_cast<char>(extent >> (8 * i));
    iso[record + 9 - i] = static_cast<char>(extent >> (8 * i));
  }
}

inline uint32_t root_extent(const std::string& iso) {
  const size_t at = 16 * 2048 + 156 + 2;
  return static_cast<uint32_t>(static_cast<unsigned char>(iso[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(iso[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(iso[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(iso[at + 3])) << 24;
}

#endif
