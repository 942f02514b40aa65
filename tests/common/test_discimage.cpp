// The disc image decoder over bytes in memory: the cue sheets it takes and
// where they place the data track, and an ISO's names and layouts as
// genisoimage makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disc_images.h"
#include "discimage.h"

namespace {

// Serves as the read callback of a DISC_FILE, with a std::string as its context. A range that runs
// past the end is refused whole, with nothing copied.
bool read_string(void* context, uint64_t offset, void* bytes, size_t size) {
  const std::string& s = *static_cast<const std::string*>(context);
  // The offset is tested first so that the subtraction cannot wrap, as a sum of offset and size
  // could. Of 10 bytes, size 2 at offset 8 passes and size 3 fails.
  if (offset > s.size() || size > s.size() - offset) return false;
  memcpy(bytes, s.data() + offset, size);
  return true;
}

// The result only points at the string, which must outlive it and stay unchanged. The const_cast
// is there because the context is a plain void*; read_string takes it back as const.
DISC_FILE file_of(const std::string& bytes) {
  return DISC_FILE{read_string, const_cast<std::string*>(&bytes), bytes.size()};
}

// The fields after the reading are compared only for a SHEET, so the refused cases leave them at
// their defaults.
struct CUE_CASE {
  const char* what;
  std::string text;
  CUE_READ read;
  const char* file = "";
  // Byte offsets in the named file, at 75 frames a second and one sector a frame. After audio,
  // index 1 at 00:02:00 is sector 150 and the next track's 00:10:00 is sector 750, each times
  // 2352. An end of 0 goes with a data track that no other follows in its file.
  uint64_t start = 0, end = 0;
  // The bytes a sector takes in the file, and how many of them come before its 2048 bytes of data.
  uint32_t sector = 0, data = 0;
};

// The byte-order mark is a literal of its own because "\xBF" would otherwise take the "f" of
// "file" as another hex digit. The zero byte's case gives its length, 19, since a string made from
// the pointer alone would end before that byte.
const CUE_CASE cue_cases[] = {
    {"a data track alone", "FILE \"CD.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n  INDEX 01 00:00:00\r\n",
     CUE_READ::SHEET, "CD.BIN", 0, 0, 2352, 16},
    {"words in any case, a name with blanks, a byte-order mark",
     "\xEF\xBB\xBF" "file \"Dagger fall.bin\" binary\ntrack 1 mode2/2336\nindex 1 0:0:0\n",
     CUE_READ::SHEET, "Dagger fall.bin", 0, 0, 2336, 8},
    {"an unquoted name, cooked sectors", "FILE cd.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00",
     CUE_READ::SHEET, "cd.iso", 0, 0, 2048, 0},
    {"the data track after audio in one file, up to the next track",
     "REM x\nFILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE2/2352\n"
     "INDEX 00 00:01:00\nINDEX 01 00:02:00\nTRACK 03 AUDIO\nINDEX 01 00:10:00\n",
     CUE_READ::SHEET, "a.bin", 150 * 2352, 750 * 2352, 2352, 24},
    {"the data track in a file of its own",
     "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE d.bin BINARY\nTRACK 02 MODE1/2352\n"
     "PREGAP 00:02:00\nINDEX 01 00:00:00\n",
     CUE_READ::SHEET, "d.bin", 0, 0, 2352, 16},
    {"audio alone", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", CUE_READ::NO_DATA_TRACK},
    {"a command DOSBox does not know", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nJUNK\n",
     CUE_READ::NOT_SHEET},
    {"a mode DOSBox does not know", "FILE a.bin BINARY\nTRACK 01 CDI/2352\nINDEX 01 00:00:00\n",
     CUE_READ::NOT_SHEET},
    {"a track before any file", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", CUE_READ::NOT_SHEET},
    {"a data track in no BINARY file", "FILE a.bin MOTOROLA\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
     CUE_READ::NOT_SHEET},
    {"no index 1", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\n", CUE_READ::NOT_SHEET},
    {"a time that is none", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00\n",
     CUE_READ::NOT_SHEET},
    {"tracks going back", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 MODE1/2352\n"
     "INDEX 01 00:01:00\n", CUE_READ::NOT_SHEET},
    {"a line over 512 bytes", "REM " + std::string(600, 'x') + "\nFILE a.bin BINARY\n", CUE_READ::NOT_SHEET},
    {"a zero byte", std::string("FILE a.bin BINARY\n\0", 19), CUE_READ::NOT_SHEET},
    {"nothing", "", CUE_READ::NOT_SHEET},
};

TEST(CueSheet, DataTrackAsDosboxReadsTheSheet) {
  for (const CUE_CASE& c : cue_cases) {
    CUE_DATA data;
    EXPECT_EQ(cue_read(c.text.data(), c.text.size(), data), c.read) << c.what;
    if (c.read != CUE_READ::SHEET) continue;
    EXPECT_EQ(std::string(data.file.c_str()), c.file) << c.what;
    EXPECT_EQ(data.track.start, c.start) << c.what;
    EXPECT_EQ(data.track.end, c.end) << c.what;
    EXPECT_EQ(data.track.sector, c.sector) << c.what;
    EXPECT_EQ(data.track.data, c.data) << c.what;
  }
}

// A directory record of a file, as ISO 9660 writes one.
std::string record(const std::string& name, uint32_t extent, uint32_t size) {
  std::string r(33, '\0');
  // The padding keeps a record's length even: an 11-letter name gives 44 bytes with none, a
  // 12-letter name 46 with one.
  r[0] = static_cast<char>(33 + name.size() + (name.size() % 2 == 0));
  for (int i = 0; i < 4; ++i) {
    // Both numbers go in low byte first. The high-byte-first copies that ISO 9660 keeps at 6 and
    // 14 stay zero.
    r[2 + i] = static_cast<char>(extent >> (8 * i));
    r[10 + i] = static_cast<char>(size >> (8 * i));
  }
  r[32] = static_cast<char>(name.size());
  r += name;
  // Without the cast, a length over 127 would be negative where char is signed, and would become a
  // huge size here.
  r.resize(static_cast<unsigned char>(r[0]), '\0');
  return r;
}

// Records out of the order a find by halves goes by are found too: by
// every name.
TEST(DiscListing, NamesOutOfOrderAreFound) {
  std::string dir = record("ZEBRA.PAL;1", 30, 768);
  // Zeros fill the first 2048-byte sector, so the search must also step over them to reach the
  // records in the second.
  dir.resize(2048, '\0');
  dir += record("APPLE.PAL;1", 31, 768) + record("MIDDLE.COL;1", 32, 776);
  DISC_LISTING listing;
  listing.bytes.reset(new unsigned char[dir.size()]);
  memcpy(listing.bytes.get(), dir.data(), dir.size());
  listing.size = static_cast<uint32_t>(dir.size());
  for (const auto& [name, extent] : {std::pair<const char*, uint32_t>{"zebra.pal", 30},
                                     {"APPLE.PAL", 31}, {"Middle.Col", 32}}) {
    DISC_ENTRY e;
    ASSERT_TRUE(disc_find(listing, name, strlen(name), e)) << name;
    EXPECT_EQ(e.extent, extent) << name;
  }
  DISC_ENTRY e;
  EXPECT_FALSE(disc_find(listing, "PAL.RAW", 7, e));
}

// Each test gets a fresh folder tree and an image made from it, held whole in memory so that it
// can be read as it is or rewrapped into raw sectors.
class IsoImage : public ::testing::Test {
 protected:
  TEMP_DIR tmp;
  std::string iso;

  void SetUp() override {
    if (!genisoimage_found()) GTEST_SKIP() << "genisoimage is not installed (scripts/deps)";
    make_dirs(tmp / "cd/DAGGER/ARENA2");
    write_whole(tmp / "cd/DAGGER/ARENA2/PAL.RAW", std::string(768, 'p'));
    write_whole(tmp / "cd/README", "no extension");
    ASSERT_TRUE(make_iso(tmp / "cd", tmp / "cd.iso"));
    iso = read_whole(tmp / "cd.iso");
  }

  // The file's bytes by its path, as a reader of the volume finds them.
  std::string read(const std::string& bytes, const char* folder, const char* name) {
    const DISC_FILE file = file_of(bytes);
    DISC_TRACK track;
    DISC_VOLUME volume;
    DISC_LISTING listing;
    DISC_ENTRY entry;
    bool missing = false;
    // The order matters, as each step fills in what the next one takes: layout, volume, folder
    // listing, entry. A missing folder is told through its own flag, apart from the faults.
    if (!disc_tell_layout(file, track) || disc_open(file, track, volume) != DISC_FAULT::NONE ||
        disc_walk(volume, folder, listing, missing) != DISC_FAULT::NONE || missing ||
        !disc_find(listing, name, strlen(name), entry) || entry.directory) {
      return "(not found)";
    }
    // The buffer has its full size before the read, which is handed only a pointer to it.
    std::string out(entry.size, '\0');
    return disc_read(volume, entry, out.data()) == DISC_FAULT::NONE ? out : "(not read)";
  }
};

TEST_F(IsoImage, NamesInAnyCaseWithoutTheirVersion) {
  EXPECT_EQ(read(iso, "dagger\\Arena2", "pal.raw"), std::string(768, 'p'));
  EXPECT_EQ(read(iso, "", "readme"), "no extension");  // "README.;1" on the disc
  EXPECT_EQ(read(iso, "DAGGER", "ARENA2"), "(not found)") << "a folder is no file";
  EXPECT_EQ(read(iso, "DAGGER/ARENA2", "PAL.RAW;1"), "(not found)");
}

TEST_F(IsoImage, EachRawLayoutIsTold) {
  const struct {
    RAW layout;
    uint32_t sector, data;
  } layouts[] = {{RAW::MODE1_2352, 2352, 16}, {RAW::MODE2_2352, 2352, 24}, {RAW::MODE2_2336, 2336, 8}};
  for (const auto& l : layouts) {
    // The same image in each wrapping, with no cue sheet to help. With 16 bytes ahead of the data,
    // sector 16 has its data at 16 * 2352 + 16 = 37648, where the plain ISO has it at 32768.
    const std::string raw = raw_sectors(iso, l.layout);
    DISC_TRACK track;
    ASSERT_TRUE(disc_tell_layout(file_of(raw), track));
    EXPECT_EQ(track.sector, l.sector);
    EXPECT_EQ(track.data, l.data);
    EXPECT_EQ(read(raw, "DAGGER\\ARENA2", "PAL.RAW"), std::string(768, 'p'));
  }
}

}  // namespace
