// Disc images, decoded from their bytes alone. Every number an image holds
// is checked against the image before it is used: a sector, a size, a
// record's length, a directory's place on the way.
#include "discimage.h"

#include <cstring>
#include <new>

namespace {

const uint32_t DATA_SIZE = 2048;
const uint32_t DESCRIPTOR_SECTOR = 16;

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool is_primary_descriptor(const unsigned char* d) {
  return d[0] == 1 && memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1;
}

uint64_t track_end(const DISC_FILE& file, const DISC_TRACK& track) {
  return track.end != 0 && track.end < file.size ? track.end : file.size;
}

// The whole sectors of the track the file holds: the last one needs its
// data, not what follows it.
uint32_t held_sectors(const DISC_FILE& file, const DISC_TRACK& track) {
  const uint64_t end = track_end(file, track);
  if (end < track.start || end - track.start < track.data + DATA_SIZE) return 0;
  const uint64_t n = 1 + (end - track.start - track.data - DATA_SIZE) / track.sector;
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

// size bytes of the track's data from byte at of sector first on, sector
// by sector.
bool read_data(const DISC_VOLUME& v, uint32_t first, uint32_t at, void* bytes, size_t size) {
  unsigned char* out = static_cast<unsigned char*>(bytes);
  uint64_t sector = first + at / DATA_SIZE;
  size_t within = at % DATA_SIZE;
  if (v.track.sector == DATA_SIZE) {  // the data lie end to end: one read
    return v.file.read_at(v.file.context, v.track.start + sector * DATA_SIZE + within, out, size);
  }
  while (size > 0) {
    const size_t part = size < DATA_SIZE - within ? size : DATA_SIZE - within;
    const uint64_t offset = v.track.start + sector * v.track.sector + v.track.data + within;
    if (!v.file.read_at(v.file.context, offset, out, part)) return false;
    out += part;
    size -= part;
    ++sector;
    within = 0;
  }
  return true;
}

uint32_t sectors_of(uint32_t size) { return size / DATA_SIZE + (size % DATA_SIZE != 0); }

// Whether an entry's sectors lie within the image.
DISC_FAULT placed(const DISC_VOLUME& v, const DISC_ENTRY& e) {
  const uint64_t last = static_cast<uint64_t>(e.extent) + sectors_of(e.size);
  return last <= v.held ? DISC_FAULT::NONE : DISC_FAULT::PAST_END;
}

// Whether a directory record of room bytes at p can be one, and its name's
// size as written.
bool record_fits(const unsigned char* p, size_t room, uint32_t& name_size) {
  const size_t length = p[0];
  if (length < 34 || length > room) return false;
  name_size = p[32];
  return name_size != 0 && 33 + name_size <= length;
}

DISC_ENTRY entry_at(const unsigned char* p) {
  DISC_ENTRY e;
  e.extent = le32(p + 2);
  e.size = le32(p + 10);
  e.directory = (p[25] & 0x02) != 0;
  e.plain = (p[25] & 0x80) == 0 && p[26] == 0 && p[27] == 0;
  return e;
}

// A name as DOS sees it: no ";" version, no "." that ends it.
size_t name_length(const unsigned char* name, size_t size) {
  if (size >= 2 && name[size - 2] == ';') {  // ";1", as nearly every name ends
    size -= 2;
  } else if (const void* semicolon = memchr(name, ';', size)) {
    size = static_cast<size_t>(static_cast<const unsigned char*>(semicolon) - name);
  }
  if (size > 0 && name[size - 1] == '.') --size;
  return size;
}

// A name's hash, from what sets apart the names of a game's folder
// (TEXTURE.000 to TEXTURE.511): its length and last two bytes, ASCII case
// folded (and a few other bytes with it: the names are compared after).
uint32_t hash_of(const unsigned char* name, size_t size) {
  const uint32_t last = name[size - 1] | 0x20u;
  const uint32_t before = size > 1 ? name[size - 2] | 0x20u : 0;
  return last ^ before << 4 ^ static_cast<uint32_t>(size) << 8;
}

// Each entry's hash, held in next until the buckets are known.
void index_names(DISC_LISTING& listing) {
  size_t buckets = 16;
  while (2 * buckets < listing.entries.size()) buckets *= 2;
  listing.buckets.assign(buckets, 0);
  const uint32_t mask = static_cast<uint32_t>(buckets - 1);
  for (size_t i = listing.entries.size(); i-- > 0;) {
    DISC_LISTED& listed = listing.entries[i];
    uint32_t& head = listing.buckets[listed.next & mask];
    listed.next = head;
    head = static_cast<uint32_t>(i + 1);
  }
}

// Each record of the directory's bytes listed, sector by sector: a record
// never crosses a sector's end, and a zero length pads the rest of a sector.
DISC_FAULT index_records(DISC_LISTING& listing) {
  const unsigned char* const bytes = listing.bytes.get();
  const size_t total = listing.size;
  listing.entries.reserve(total / 34 + 1);
  for (size_t sector = 0; sector < total; sector += DATA_SIZE) {
    const size_t end = total - sector < DATA_SIZE ? total : sector + DATA_SIZE;
    for (size_t at = sector; at < end && bytes[at] != 0; at += bytes[at]) {
      const unsigned char* const record = bytes + at;
      uint32_t raw_size = 0;
      if (!record_fits(record, end - at, raw_size)) return DISC_FAULT::DAMAGED;
      const unsigned char* const name = record + 33;
      if ((raw_size == 1 && name[0] <= 1) || (record[25] & 0x04) != 0) continue;  // ".", "..", associated
      const size_t size = name_length(name, raw_size);
      if (size == 0) continue;
      listing.entries.push_back(DISC_LISTED{static_cast<uint32_t>(at), static_cast<uint32_t>(size),
                                            hash_of(name, size)});
    }
  }
  index_names(listing);
  listing.indexed = true;
  return DISC_FAULT::NONE;
}

// Whether every record fits where it stands, as the listing will take them.
bool records_fit(const DISC_LISTING& listing) {
  const unsigned char* const bytes = listing.bytes.get();
  const size_t total = listing.size;
  for (size_t sector = 0; sector < total; sector += DATA_SIZE) {
    const size_t end = total - sector < DATA_SIZE ? total : sector + DATA_SIZE;
    for (size_t at = sector; at < end && bytes[at] != 0; at += bytes[at]) {
      uint32_t raw_size = 0;
      if (!record_fits(bytes + at, end - at, raw_size)) return false;
    }
  }
  return true;
}

// A record's name against name (its letters in any case, as a CD's upper
// case): below, equal or above, as ISO 9660 orders a directory's records.
int compare_name(const unsigned char* record, const char* name, size_t size) {
  const unsigned char* have = record + 33;
  const size_t raw = record[32];
  if (raw == 1 && have[0] <= 1) return -1;  // "." and ".." come first
  const size_t length = name_length(have, raw);
  for (size_t i = 0; i < length && i < size; ++i) {
    const unsigned a = static_cast<unsigned char>(upper(static_cast<char>(have[i])));
    const unsigned b = static_cast<unsigned char>(upper(name[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return length < size ? -1 : (length > size ? 1 : 0);
}

// A directory's records stand in the order of their names, each sector
// beginning with one: the sector that may hold name is sought by halves,
// and only its records are read. False when it is not there, also where
// the image keeps another order (the caller then looks at every name).
bool find_in_order(const DISC_LISTING& listing, const char* name, size_t size, DISC_ENTRY& found) {
  const unsigned char* const bytes = listing.bytes.get();
  const size_t sectors = (listing.size + DATA_SIZE - 1) / DATA_SIZE;
  size_t low = 0, high = sectors;  // the sector sought lies in [low, high)
  while (high - low > 1) {
    const size_t mid = low + (high - low) / 2;
    if (bytes[mid * DATA_SIZE] == 0) return false;  // an empty sector: no order to go by
    if (compare_name(bytes + mid * DATA_SIZE, name, size) <= 0) {
      low = mid;
    } else {
      high = mid;
    }
  }
  const size_t start = low * DATA_SIZE;
  const size_t end = listing.size - start < DATA_SIZE ? listing.size : start + DATA_SIZE;
  for (size_t at = start; at < end && bytes[at] != 0; at += bytes[at]) {
    if ((bytes[at + 25] & 0x04) == 0 && compare_name(bytes + at, name, size) == 0) {
      found = entry_at(bytes + at);
      return true;
    }
  }
  return false;
}

}  // namespace

bool disc_tell_layout(const DISC_FILE& file, DISC_TRACK& track) {
  static const struct {
    uint32_t sector, data;
  } layouts[] = {{2048, 0}, {2352, 16}, {2336, 8}, {2352, 24}};
  for (const auto& layout : layouts) {
    unsigned char d[7];
    const uint64_t at = track.start + DESCRIPTOR_SECTOR * layout.sector + layout.data;
    if (at + DATA_SIZE <= track_end(file, track) && file.read_at(file.context, at, d, sizeof d) &&
        is_primary_descriptor(d)) {
      track.sector = layout.sector;
      track.data = layout.data;
      return true;
    }
  }
  return false;
}

DISC_FAULT disc_open(const DISC_FILE& file, const DISC_TRACK& track, DISC_VOLUME& volume) {
  volume = DISC_VOLUME();
  volume.file = file;
  volume.track = track;
  volume.held = held_sectors(file, track);
  if (volume.held <= DESCRIPTOR_SECTOR) return DISC_FAULT::NOT_IMAGE;
  unsigned char d[DATA_SIZE];
  if (!read_data(volume, DESCRIPTOR_SECTOR, 0, d, sizeof d)) return DISC_FAULT::UNREADABLE;
  if (!is_primary_descriptor(d)) return DISC_FAULT::NOT_IMAGE;
  volume.sectors = le32(d + 80);
  uint32_t name_size = 0;
  if (le16(d + 128) != DATA_SIZE || volume.sectors <= DESCRIPTOR_SECTOR ||
      !record_fits(d + 156, 34, name_size)) {
    return DISC_FAULT::DAMAGED;
  }
  volume.root = entry_at(d + 156);
  if (!volume.root.directory) return DISC_FAULT::DAMAGED;
  if (volume.held < volume.sectors) return DISC_FAULT::CUT_SHORT;
  return placed(volume, volume.root);
}

DISC_FAULT disc_list(const DISC_VOLUME& volume, const DISC_ENTRY& dir, DISC_LISTING& listing) {
  listing.bytes.reset();
  listing.size = 0;
  listing.entries.clear();
  listing.indexed = false;
  if (!dir.directory || !dir.plain || dir.size > DISC_DIRECTORY_LIMIT) return DISC_FAULT::DAMAGED;
  const DISC_FAULT fault = placed(volume, dir);
  if (fault != DISC_FAULT::NONE) return fault;
  listing.buckets.clear();
  listing.bytes.reset(static_cast<unsigned char*>(plat_alloc(dir.size ? dir.size : 1)));
  if (!listing.bytes) throw std::bad_alloc();
  listing.size = dir.size;
  if (dir.size > 0 && !read_data(volume, dir.extent, 0, listing.bytes.get(), dir.size)) {
    return DISC_FAULT::UNREADABLE;
  }
  return records_fit(listing) ? DISC_FAULT::NONE : DISC_FAULT::DAMAGED;
}

void disc_index(DISC_LISTING& listing) {
  if (!listing.indexed) index_records(listing);
}

DISC_ENTRY disc_entry(const DISC_LISTING& listing, const DISC_LISTED& listed) {
  return entry_at(listing.bytes.get() + listed.at);
}

bool disc_find(DISC_LISTING& listing, const char* name, size_t size, DISC_ENTRY& found) {
  if (size == 0 || !listing.bytes) return false;
  if (find_in_order(listing, name, size, found)) return true;
  disc_index(listing);
  if (listing.buckets.empty()) return false;
  const uint32_t hash = hash_of(reinterpret_cast<const unsigned char*>(name), size);
  uint32_t at = listing.buckets[hash & (listing.buckets.size() - 1)];
  for (; at != 0; at = listing.entries[at - 1].next) {
    const DISC_LISTED& listed = listing.entries[at - 1];
    if (listed.name_size != size) continue;
    const char* have = disc_name(listing, listed);
    size_t i = 0;
    while (i < size && lower(have[i]) == lower(name[i])) ++i;
    if (i == size) {
      found = disc_entry(listing, listed);
      return true;
    }
  }
  return false;
}

DISC_FAULT disc_walk(const DISC_VOLUME& volume, const PLAT_STRING& path, DISC_LISTING& listing,
                     bool& missing) {
  missing = false;
  std::vector<uint32_t, PLAT_ALLOCATOR<uint32_t>> way{volume.root.extent};
  DISC_FAULT fault = disc_list(volume, volume.root, listing);
  for (size_t at = 0; fault == DISC_FAULT::NONE && at < path.size();) {
    size_t end = at;
    while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
    if (end > at) {
      DISC_ENTRY next;
      if (!disc_find(listing, path.data() + at, end - at, next) || !next.directory) {
        missing = true;
        return DISC_FAULT::NONE;
      }
      for (uint32_t extent : way) {
        if (extent == next.extent) return DISC_FAULT::LOOP;
      }
      way.push_back(next.extent);
      fault = disc_list(volume, next, listing);
    }
    at = end + 1;
  }
  return fault;
}

DISC_FAULT disc_placed(const DISC_VOLUME& volume, const DISC_ENTRY& entry) {
  return placed(volume, entry);
}

DISC_FAULT disc_read(const DISC_VOLUME& volume, const DISC_ENTRY& file, void* buffer) {
  const DISC_FAULT fault = placed(volume, file);
  if (fault != DISC_FAULT::NONE) return fault;
  if (file.size > 0 && !read_data(volume, file.extent, 0, buffer, file.size)) {
    return DISC_FAULT::UNREADABLE;
  }
  return DISC_FAULT::NONE;
}

// ---- Cue sheets ---------------------------------------------------------------

namespace {

const size_t CUE_LINE_LIMIT = 512;

struct CUE_TRACK {
  size_t file = 0;  // which FILE it lies in, counted from 1
  bool binary = false;
  bool is_data = false;
  uint32_t sector = 2352;
  uint32_t data = 0;
  bool has_index0 = false;
  uint64_t index0 = 0;
  bool has_index1 = false;
  uint64_t index1 = 0;
};

struct CUE_LINE {
  const char* p;
  const char* end;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

PLAT_STRING next_word(CUE_LINE& line) {
  while (line.p < line.end && is_blank(*line.p)) ++line.p;
  const char* begin = line.p;
  while (line.p < line.end && !is_blank(*line.p)) ++line.p;
  return PLAT_STRING(begin, line.p);
}

bool same_word(const PLAT_STRING& word, const char* name) {
  size_t i = 0;
  for (; i < word.size() && name[i]; ++i) {
    if (lower(word[i]) != lower(name[i])) return false;
  }
  return i == word.size() && !name[i];
}

// A quoted name holds blanks; a word alone is the name otherwise.
PLAT_STRING file_name(CUE_LINE& line) {
  while (line.p < line.end && is_blank(*line.p)) ++line.p;
  if (line.p < line.end && *line.p == '"') {
    const char* begin = ++line.p;
    while (line.p < line.end && *line.p != '"') ++line.p;
    PLAT_STRING name(begin, line.p);
    if (line.p < line.end) ++line.p;
    return name;
  }
  return next_word(line);
}

// "mm:ss:ff" as frames of 1/75 second.
bool frames_of(const PLAT_STRING& msf, uint64_t& frames) {
  uint64_t part[3] = {};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t begin = at;
    while (at < msf.size() && msf[at] >= '0' && msf[at] <= '9' && at - begin < 9) {
      part[i] = part[i] * 10 + static_cast<uint64_t>(msf[at++] - '0');
    }
    if (at == begin || (i < 2 && (at >= msf.size() || msf[at++] != ':'))) return false;
  }
  if (at != msf.size()) return false;
  frames = (part[0] * 60 + part[1]) * 75 + part[2];
  return true;
}

bool track_mode(const PLAT_STRING& mode, CUE_TRACK& track) {
  static const struct {
    const char* name;
    uint32_t sector, data;
    bool is_data;
  } modes[] = {{"AUDIO", 2352, 0, false},
               {"MODE1/2048", 2048, 0, true},
               {"MODE1/2352", 2352, 16, true},
               {"MODE2/2336", 2336, 8, true},
               {"MODE2/2352", 2352, 24, true}};
  for (const auto& m : modes) {
    if (same_word(mode, m.name)) {
      track.sector = m.sector;
      track.data = m.data;
      track.is_data = m.is_data;
      return true;
    }
  }
  return false;
}

bool ignored_command(const PLAT_STRING& word) {
  static const char* const commands[] = {"CATALOG",   "CDTEXTFILE", "FLAGS", "ISRC",
                                         "PERFORMER", "POSTGAP",    "REM",   "SONGWRITER",
                                         "TITLE"};
  if (word.empty()) return true;
  for (const char* c : commands) {
    if (same_word(word, c)) return true;
  }
  return false;
}

using TRACKS = std::vector<CUE_TRACK, PLAT_ALLOCATOR<CUE_TRACK>>;
using NAMES = std::vector<PLAT_STRING, PLAT_ALLOCATOR<PLAT_STRING>>;

bool read_line(CUE_LINE line, TRACKS& tracks, NAMES& files, bool& binary) {
  const PLAT_STRING command = next_word(line);
  if (same_word(command, "FILE")) {
    files.push_back(file_name(line));
    binary = same_word(next_word(line), "BINARY");
    return !files.back().empty();
  }
  if (same_word(command, "TRACK")) {
    CUE_TRACK track;
    track.file = files.size();
    track.binary = binary;
    next_word(line);  // its number
    if (track.file == 0 || !track_mode(next_word(line), track)) return false;
    tracks.push_back(track);
    return true;
  }
  if (same_word(command, "INDEX")) {
    const PLAT_STRING number = next_word(line);
    uint64_t frames = 0;
    if (!frames_of(next_word(line), frames) || tracks.empty()) return false;
    CUE_TRACK& track = tracks.back();
    if (number == "1" || number == "01") {
      track.has_index1 = true;
      track.index1 = frames;
    } else if (number == "0" || number == "00") {
      track.has_index0 = true;
      track.index0 = frames;
    }
    return true;
  }
  if (same_word(command, "PREGAP")) {
    uint64_t frames = 0;
    return frames_of(next_word(line), frames);
  }
  return ignored_command(command);
}

// Each track begins at its index 0 where it has one, else at its index 1,
// and runs to where the next one in its file begins: its data lie at its
// index 1, past the sectors of the tracks before it in the file.
CUE_READ place_data_track(const TRACKS& tracks, const NAMES& files, CUE_DATA& data) {
  uint64_t begin_bytes = 0, begin_frame = 0;
  uint32_t begin_sector = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const CUE_TRACK& t = tracks[i];
    if (!t.has_index1 || (t.has_index0 && t.index0 > t.index1)) return CUE_READ::NOT_SHEET;
    const uint64_t first = t.has_index0 ? t.index0 : t.index1;
    const bool same_file = i > 0 && tracks[i - 1].file == t.file;
    if (same_file && first < begin_frame) return CUE_READ::NOT_SHEET;
    begin_bytes = same_file ? begin_bytes + (first - begin_frame) * begin_sector
                            : first * t.sector;
    begin_frame = first;
    begin_sector = t.sector;
    if (!t.is_data) continue;
    if (!t.binary) return CUE_READ::NOT_SHEET;
    data.file = files[t.file - 1];
    data.track = DISC_TRACK();
    data.track.start = begin_bytes + (t.index1 - first) * t.sector;
    data.track.sector = t.sector;
    data.track.data = t.data;
    if (i + 1 < tracks.size() && tracks[i + 1].file == t.file) {
      const CUE_TRACK& n = tracks[i + 1];
      const uint64_t next = n.has_index0 ? n.index0 : n.index1;
      if (next <= t.index1) return CUE_READ::NOT_SHEET;
      data.track.end = begin_bytes + (next - first) * t.sector;
    }
    return CUE_READ::SHEET;
  }
  return tracks.empty() ? CUE_READ::NOT_SHEET : CUE_READ::NO_DATA_TRACK;
}

}  // namespace

CUE_READ cue_read(const char* text, size_t size, CUE_DATA& data) {
  if (size > CUE_LIMIT || memchr(text, '\0', size)) return CUE_READ::NOT_SHEET;
  const char* p = text;
  const char* const end = text + size;
  if (size >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  TRACKS tracks;
  NAMES files;
  bool binary = false;
  while (p < end) {
    const char* line_end = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!line_end) line_end = end;
    if (static_cast<size_t>(line_end - p) > CUE_LINE_LIMIT ||
        !read_line(CUE_LINE{p, line_end}, tracks, files, binary)) {
      return CUE_READ::NOT_SHEET;
    }
    p = line_end + 1;
  }
  return place_data_track(tracks, files, data);
}
