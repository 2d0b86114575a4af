// File references: any Linux path goes into a 70-byte FSSpec and comes back unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files/files.h"

namespace {

// Fills the caller's file as well as returning the path, so a test can inspect the reference
// afterwards. The checks are EXPECTs: a failure is recorded and the string is still returned.
std::string RoundTrip(const std::string& path, FSSpec* file) {
  EXPECT_EQ(files::MakeFSSpec(path, file), noErr) << path;
  std::string back;
  EXPECT_EQ(files::PathOfFSSpec(*file, &back), noErr) << path;
  return back;
}

// The name is a Pascal string: byte 0 holds the length and the text follows, so the length is
// passed instead of relying on a terminating zero.
std::string Leaf(const FSSpec& file) { return std::string(reinterpret_cast<const char*>(file.name + 1), file.name[0]); }

TEST(FilesTest, PathsRoundTrip) {
  const std::string longLeaf(200, 'x');
  // 40 three-byte characters: 120 bytes, so cutting at 63 would split a character.
  std::string multiByte;
  for (int i = 0; i < 40; ++i) multiByte += "\xE2\x82\xAC";  // U+20AC
  std::string deep;
  // Ten parts of 7 bytes and fifty of 8 make 470 bytes, so the directory alone is far longer than
  // the whole FSSpec.
  for (int i = 0; i < 60; ++i) deep += "/level" + std::to_string(i);
  const std::string cases[] = {
      "/tmp/picture.png",
      "relative/picture.jpg",
      "bare.gif",
      "/",
      "/tmp/dir/",
      "/a//double//slash.bmp",
      "/tmp/name with spaces.tiff",
      "/tmp/ leading and trailing .png ",
      "/tmp/" + longLeaf + ".png",
      "/tmp/" + multiByte + ".jpeg",
      "/tmp/\xC3\xA9t\xC3\xA9.png",  // short UTF-8 fits as it is
      deep + "/leaf.webp",
      "/tmp/#1.png",  // looks like a stand-in but is a real name
      "/tmp/#",
      "/tmp/a:b.png",
  };
  for (const std::string& path : cases) {
    FSSpec file;
    EXPECT_EQ(RoundTrip(path, &file), path);
    // The length byte and 63 bytes of text fill the 64-byte name.
    EXPECT_LE(file.name[0], 63) << path;
  }
}

TEST(FilesTest, LongLeafGetsAStandInThatKeepsItsExtension) {
  FSSpec a, b, again;
  std::string first = "/tmp/" + std::string(100, 'a') + ".png";
  std::string second = "/tmp/" + std::string(100, 'b') + ".png";
  RoundTrip(first, &a);
  RoundTrip(second, &b);
  RoundTrip(first, &again);
  EXPECT_EQ(Leaf(a).substr(0, 1), "#");
  EXPECT_EQ(Leaf(a).substr(Leaf(a).size() - 4), ".png");
  EXPECT_NE(Leaf(a), Leaf(b));
  EXPECT_EQ(Leaf(a), Leaf(again));  // the same file gets the same reference
  // Both files share a directory, so the name alone has to tell them apart.
  EXPECT_EQ(SInt32(a.parID), SInt32(b.parID));
  // A stand-in of the same name in another directory is another file.
  FSSpec other;
  // Gives a parID that is known, so the refusal below comes from the pairing of name and
  // directory, not from an unknown directory.
  ASSERT_EQ(files::MakeFSSpec("/elsewhere/x.png", &other), noErr);
  std::memcpy(other.name, a.name, sizeof(a.name));
  std::string path;
  EXPECT_EQ(files::PathOfFSSpec(other, &path), fnfErr);
}

TEST(FilesTest, ShortMultiByteLeafIsStoredVerbatim) {
  FSSpec file;
  RoundTrip("/tmp/\xC3\xA9t\xC3\xA9.png", &file);
  EXPECT_EQ(Leaf(file), "\xC3\xA9t\xC3\xA9.png");
  EXPECT_EQ(file.vRefNum, files::kVolumeRefNum);
}

TEST(FilesTest, ReferencesNeverHandedOutAreRefused) {
  FSSpec file;
  ASSERT_EQ(files::MakeFSSpec("/tmp/x.png", &file), noErr);
  std::string path;
  // Each case starts again from the good reference, so a single field is wrong at a time.
  FSSpec bad = file;
  bad.parID = 999999;
  EXPECT_EQ(files::PathOfFSSpec(bad, &path), fnfErr);
  bad = file;
  bad.parID = 0;
  EXPECT_EQ(files::PathOfFSSpec(bad, &path), fnfErr);
  bad = file;
  // One past the limit of 63: a malformed name gives paramErr, while a well-formed reference that
  // matches nothing gives fnfErr.
  bad.name[0] = 64;
  EXPECT_EQ(files::PathOfFSSpec(bad, &path), paramErr);
  bad = file;
  bad.name[0] = 3;
  std::memcpy(bad.name + 1, "#77", 3);
  EXPECT_EQ(files::PathOfFSSpec(bad, &path), fnfErr);
  EXPECT_EQ(files::MakeFSSpec("", &file), paramErr);
  // The explicit length keeps the zero byte; without it the string would end at "a", an ordinary
  // relative path.
  EXPECT_EQ(files::MakeFSSpec(std::string("a\0b", 3), &file), paramErr);
}

TEST(FilesTest, TypeOfPathByExtension) {
  const struct {
    const char* path;
    OSType type;
  } cases[] = {
      {"a.jpg", 'JPEG'},   {"a.JPEG", 'JPEG'},  {"a.gif", 'GIFf'},   {"a.Tif", 'TIFF'},
      {"a.tiff", 'TIFF'},  {"a.bmp", 'BMPp'},   {"a.psd", '8BPS'},   {"a.sgi", 'SGI '},
      {"a.rgb", 'SGI '},   {"a.rgba", 'SGI '},  {"a.bw", 'SGI '},    {"a.pict", 'PICT'},
      {"a.PCT", 'PICT'},   {"a.mac", 'PNTG'},   {"a.pntg", 'PNTG'},  {"a.qtif", 'qtif'},
      {"a.qti", 'qtif'},   {"a.txt", 'TEXT'},   {"a.pdf", 'PDF '},   {"a.mov", 'MooV'},
      {"a.zip", 'ZIP '},   {"a.mp3", 'MPG3'},   {"a.html", 'html'},  {"a.png", kUnknownType},
      {"a.webp", kUnknownType}, {"noextension", kUnknownType}, {".jpg", kUnknownType},
      {"dir.jpg/file", kUnknownType}, {"/x/archive.tar.gz", 'Gzip'}, {"a.", kUnknownType},
  };
  // Case is ignored and the last extension decides, so archive.tar.gz is 'Gzip'. A dot that starts
  // the leaf or lies in a directory name does not count: .jpg and dir.jpg/file are both unknown.
  for (const auto& c : cases) EXPECT_EQ(files::TypeOfPath(c.path), c.type) << c.path;
}

}  // namespace
