// The chooser's preview and the program's load agree on every file: whether it opens, its size
// and the depth it is held in. Run over the whole corpus, each file also cut short at three
// places, and TIFFs with alpha of each kind as ImageMagick writes them (the directory after
// the pixels, far past the first few hundred KiB).
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/importers/importers.h"
#include "platform/memory/memory.h"
#include "platform/navigation/dialog_model.h"
#include "platform/navigation/preview.h"
#include "tests/support/support.h"

namespace {

struct Answer {
  bool opens = false;
  int width = 0, height = 0;
  bool sixteenBit = false;
};

// What the program's load makes of a file: its calls, in its order, with its limits.
Answer Load(const std::string& path) {
  Answer a;
  FSSpec file;
  ComponentInstance gi = nullptr;
  if (files::MakeFSSpec(path, &file) != noErr || GetGraphicsImporterForFile(&file, &gi) != noErr) return a;
  Rect bounds{};
  ImageDescriptionHandle desc = nullptr;
  if (GraphicsImportGetNaturalBounds(gi, &bounds) == noErr && GraphicsImportGetImageDescription(gi, &desc) == noErr &&
      desc) {
    a.width = bounds.right - bounds.left;
    a.height = bounds.bottom - bounds.top;
    a.sixteenBit = (*desc)->depth <= 16;
    a.opens = a.width > 0 && a.height > 0 && a.width <= 32767 && a.height <= 32767;
    DisposeHandle(reinterpret_cast<Handle>(desc));
  }
  CloseComponent(gi);
  if (!a.opens) a = Answer{};
  return a;
}

Answer FromPreview(const std::string& path) {
  navigation::Preview p = navigation::MakePreview(path, 170, 170);
  Answer a;
  a.opens = p.drawn;
  if (a.opens) {
    a.width = p.pictureWidth;
    a.height = p.pictureHeight;
    a.sixteenBit = p.sixteenBit;
  }
  return a;
}

void Put16(std::string* s, uint16_t v) { s->append({char(v & 0xFF), char(v >> 8)}); }
void Put32(std::string* s, uint32_t v) {
  Put16(s, uint16_t(v & 0xFFFF));
  Put16(s, uint16_t(v >> 16));
}

// An uncompressed RGBA TIFF, little-endian, its one strip first and its directory last.
std::string RgbaTiff(int w, int h, int bits, uint16_t extraSample) {
  std::string t = "II";
  Put16(&t, 42);
  size_t bytesPerPixel = size_t(4 * bits / 8);
  size_t strip = size_t(w) * size_t(h) * bytesPerPixel;
  uint32_t bitsAt = 8, stripAt = 16;
  uint32_t ifdAt = uint32_t(stripAt + strip);
  Put32(&t, ifdAt);
  for (int i = 0; i < 4; ++i) Put16(&t, uint16_t(bits));
  for (size_t i = 0; i < strip; ++i) t += char((i * 7) & 0xFF);
  struct Tag {
    uint16_t tag, type;
    uint32_t count, value;
  } tags[] = {{256, 4, 1, uint32_t(w)}, {257, 4, 1, uint32_t(h)},   {258, 3, 4, bitsAt},
              {259, 3, 1, 1},           {262, 3, 1, 2},             {273, 4, 1, stripAt},
              {277, 3, 1, 4},           {278, 4, 1, uint32_t(h)},   {279, 4, 1, uint32_t(strip)},
              {284, 3, 1, 1},           {338, 3, 1, extraSample}};
  Put16(&t, uint16_t(sizeof tags / sizeof tags[0]));
  for (const Tag& g : tags) {
    Put16(&t, g.tag);
    Put16(&t, g.type);
    Put32(&t, g.count);
    if (g.type == 3 && g.count == 1) {
      Put16(&t, uint16_t(g.value));
      Put16(&t, 0);
    } else {
      Put32(&t, g.value);
    }
  }
  Put32(&t, 0);
  return t;
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(PreviewTruth, ThePreviewOpensWhatTheLoadOpensAtItsSizeAndDepth) {
  std::string dir = testing_support::TempDir();
  std::vector<std::string> files;
  // TIFF alpha of each kind, 8- and 16-bit: unassociated (2) and associated (1).
  for (int bits : {8, 16})
    for (uint16_t extra : {uint16_t(1), uint16_t(2)}) {
      std::string path = dir + "/alpha" + std::to_string(bits) + "_" + std::to_string(extra) + ".tif";
      Write(path, RgbaTiff(300, 280, bits, extra));
      files.push_back(path);
    }
  std::string corpus = testing_support::SourcePath("tests/fixtures/corpus");
  DIR* d = opendir(corpus.c_str());
  ASSERT_NE(d, nullptr);
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name[0] == '.' || name.find(".ref.") != std::string::npos || name.size() < 4 ||
        name.compare(name.size() - 3, 3, ".sh") == 0)
      continue;
    std::ifstream in(corpus + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    files.push_back(corpus + "/" + name);
    for (int percent : {5, 50, 90}) {
      std::string cut = dir + "/cut" + std::to_string(percent) + "_" + name;
      Write(cut, bytes.substr(0, bytes.size() * size_t(percent) / 100));
      files.push_back(cut);
    }
  }
  closedir(d);
  int opened = 0;
  for (const std::string& f : files) {
    Answer load = Load(f), preview = FromPreview(f);
    EXPECT_EQ(preview.opens, load.opens) << f;
    EXPECT_EQ(preview.width, load.width) << f;
    EXPECT_EQ(preview.height, load.height) << f;
    EXPECT_EQ(preview.sixteenBit, load.sixteenBit) << f;
    opened += load.opens;
  }
  // The alpha TIFFs and the corpus open; so do many of the cut files, but not all.
  EXPECT_GT(opened, 45 + 4);
  EXPECT_LT(opened, int(files.size()));
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(Load(files[i]).opens) << files[i];
}

TEST(PreviewTruth, TheDrawnChooserPreviewsATiffWithAlphaAsAPicture) {
  std::string home = testing_support::TempDir();
  std::string pictures = home + "/P";
  ASSERT_EQ(mkdir(pictures.c_str(), 0755), 0);
  Write(pictures + "/alpha.tif", RgbaTiff(300, 280, 16, 2));
  std::string shot = testing_support::TempDir() + "/tiff.png";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
  testing_support::RunResult r =
      testing_support::RunHeadless("chooser drawn\ncapture " + shot + "\nquit\nexpect-exit 0\n");
  ASSERT_EQ(r.status, 0) << r.errors;
  testing_support::Image image;
  ASSERT_TRUE(testing_support::ReadPng(shot, &image));
  // The dialog on the runner's 1024 × 768 screen, centred under the menu bar.
  const int left = (1024 - navigation::kChooserWidth) / 2, top = 22 + (768 - 22 - navigation::kChooserHeight) / 3;
  navigation::ChooserLayout l = navigation::ChooserLayoutFor(navigation::kChooserWidth, navigation::kChooserHeight);
  Rect box = navigation::ChooserPreviewBox(l);
  int picture = 0, problem = 0;
  for (int y = l.preview.top; y < l.preview.bottom; ++y)
    for (int x = l.preview.left; x < l.preview.right; ++x) {
      uint32_t c = image.Rgb(left + x, top + y);
      bool inBox = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      if (inBox && c != 0xF6F6F6 && c != 0xFFFFFF && c != 0xD9D9D9) ++picture;
      if (c == 0xB3261E) ++problem;
    }
  EXPECT_GT(picture, 2000) << "no picture in the preview";
  EXPECT_EQ(problem, 0) << "the preview says something is wrong with it";
}

}  // namespace
