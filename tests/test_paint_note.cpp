// A window port's paint note (what the last frame drew on an otherwise black port) lets the next
// frame's background fill look at that alone. Whatever writes the port's pixels in between, each
// writer of the toolbox, the next frame must come out as the same frame drawn without any note:
// the pixels are copied into a new offscreen world, which has no note yet, and the frame drawn on
// both. A world keeps a note as a window does, and is held to the same.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/files/files.h"
#include "platform/importers/importers.h"
#include "platform/quartz/quartz.h"
#include "platform/windows/windows.h"
#include "tests/support/support.h"
#include "tests/test_windows_host.h"

namespace {

const unsigned char kTitle[] = "\x04Note";
const WindowRef kInFront = reinterpret_cast<WindowRef>(intptr_t(-1));

// A 2 × 2 picture: opaque colours and one keyed (transparent) pixel.
const UInt8 kPicture[16] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

CGImageRef Picture() {
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, kPicture, sizeof kPicture, nullptr);
  CGImageRef image = CGImageCreate(2, 2, 8, 32, 8, nullptr, kCGImageAlphaPremultipliedFirst, provider, nullptr, false,
                                   kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  return image;
}

// A frame as the animation draws one: the port filled black, then a picture turned and enlarged.
void DrawFrame(GrafPtr port, float x) {
  CGContextRef c = nullptr;
  ASSERT_EQ(CreateCGContextForPort(port, &c), noErr);
  Rect r;
  GetPortBounds(port, &r);
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, r.right - r.left, r.bottom - r.top));
  CGImageRef image = Picture();
  CGContextTranslateCTM(c, x, 60);
  CGContextRotateCTM(c, 0.3f);
  CGContextDrawImage(c, CGRectMake(0, 0, 40, 40), image);
  CGImageRelease(image);
  CGContextFlush(c);
  CGContextRelease(c);
}

std::vector<UInt32> Pixels(GrafPtr port) {
  Rect r;
  GetPortBounds(port, &r);
  std::vector<UInt32> v;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) v.push_back(quickdraw::ReadPixelARGB(port, x, y));
  return v;
}

void InAnotherContext(WindowRef w, void (*draw)(CGContextRef)) {
  CGContextRef c = nullptr;
  ASSERT_EQ(CreateCGContextForPort(GetWindowPort(w), &c), noErr);
  draw(c);
  CGContextRelease(c);
}

struct Writer {
  const char* name;
  void (*write)(WindowRef);
};

const Writer kWriters[] = {
    {"an opaque fill in another context",
     [](WindowRef w) {
       InAnotherContext(w, [](CGContextRef c) {
         CGContextSetRGBFillColor(c, 0, 0, 1, 1);
         CGContextFillRect(c, CGRectMake(200, 100, 30, 20));
       });
     }},
    {"a translucent turned fill in another context",
     [](WindowRef w) {
       InAnotherContext(w, [](CGContextRef c) {
         CGContextRotateCTM(c, 0.2f);
         CGContextSetRGBFillColor(c, 1, 1, 0, 0.5f);
         CGContextFillRect(c, CGRectMake(150, 20, 60, 40));
       });
     }},
    {"an image in another context",
     [](WindowRef w) {
       InAnotherContext(w, [](CGContextRef c) {
         CGImageRef image = Picture();
         CGContextDrawImage(c, CGRectMake(250, 150, 30, 30), image);
         CGImageRelease(image);
       });
     }},
    {"EraseRect",
     [](WindowRef w) {
       SetPort(GetWindowPort(w));
       Rect r;
       SetRect(&r, 100, 100, 140, 120);
       EraseRect(&r);
     }},
    {"FillPortRect",
     [](WindowRef w) {
       Rect r;
       SetRect(&r, 300, 10, 320, 30);
       quickdraw::FillPortRect(GetWindowPort(w), r, 0xFF00FF00u);
     }},
    {"an importer drawing into the port",
     [](WindowRef w) {
       FSSpec file;
       ASSERT_EQ(files::MakeFSSpec(testing_support::SourcePath("tests/fixtures/pictures/rgb24.bmp"), &file), noErr);
       GraphicsImportComponent gi = nullptr;
       ASSERT_EQ(GetGraphicsImporterForFile(&file, &gi), noErr);
       ASSERT_EQ(GraphicsImportSetGWorld(gi, GetWindowPort(w), nullptr), noErr);
       GraphicsImportDraw(gi);
       CloseComponent(gi);
     }},
    {"the Window Manager's copy of drawn chrome",
     [](WindowRef w) {
       std::vector<uint32_t> native(40 * 10, 0xFF808080u);
       windows::CopyNativeToPort(native.data(), 40 * 4, w, Rect{120, 200, 130, 240});
     }},
    {"a zoom's new store", [](WindowRef w) { ZoomWindow(w, inZoomOut, true); }},
    {"bytes written through GetPixBaseAddr",
     [](WindowRef w) {
       PixMapHandle pm = GetPortPixMap(GetWindowPort(w));
       Ptr base = GetPixBaseAddr(pm);
       std::memset(base + 20 * GetPixRowBytes(pm) + 10 * 4, 0xFF, 16 * 4);
     }},
};

TEST(PaintNote, TheFrameAfterEveryWriterIsTheFrameDrawnWithoutANote) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    testing_support::StepHost screen;
    testing_support::FreshToolbox(&screen);
    Rect bounds;
    SetRect(&bounds, 50, 50, 450, 300);
    WindowRef w = NewCWindow(nullptr, &bounds, kTitle, true, zoomNoGrow, kInFront, true, 0);
    ASSERT_NE(w, nullptr);
    DrawFrame(GetWindowPort(w), 30);
    DrawFrame(GetWindowPort(w), 60);  // the note now stands for the port
    const std::vector<UInt32> before = Pixels(GetWindowPort(w));

    writer.write(w);
    GrafPtr port = GetWindowPort(w);
    Rect r;
    GetPortBounds(port, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    std::vector<UInt32> written = Pixels(port);
    EXPECT_NE(written, before);  // the writer wrote something

    // The same pixels in a new offscreen world, which has no note yet.
    std::vector<UInt8> copy(size_t(width) * height * 4);
    for (size_t i = 0; i < written.size(); ++i)
      for (int k = 0; k < 4; ++k) copy[i * 4 + k] = UInt8(written[i] >> (24 - 8 * k));
    GWorldPtr world = nullptr;
    ASSERT_EQ(QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, copy.data(), width * 4), noErr);

    DrawFrame(port, 90);
    DrawFrame(world, 90);
    const std::vector<UInt32> noted = Pixels(port), plain = Pixels(world);
    DisposeGWorld(world);
    ASSERT_EQ(noted.size(), plain.size());
    int wrong = 0;
    for (size_t i = 0; i < noted.size(); ++i) {
      if (noted[i] != plain[i] && wrong++ == 0)
        ADD_FAILURE() << "first at (" << i % size_t(width) << ", " << i / size_t(width) << "): " << std::hex
                      << noted[i] << ", without the note " << plain[i];
    }
    EXPECT_EQ(wrong, 0);
    testing_support::ReleaseToolbox();
  }
}

void FillInAnotherContext(GrafPtr port) {
  CGContextRef c = nullptr;
  ASSERT_EQ(CreateCGContextForPort(port, &c), noErr);
  CGContextSetRGBFillColor(c, 0, 0, 1, 1);
  CGContextFillRect(c, CGRectMake(200, 100, 30, 20));
  CGContextRelease(c);
}

struct WorldWriter {
  const char* name;
  void (*write)(GrafPtr);
};

const WorldWriter kWorldWriters[] = {
    {"nothing", [](GrafPtr) {}},
    {"bytes written through GetPixBaseAddr",
     [](GrafPtr world) {
       PixMapHandle pm = GetGWorldPixMap(world);
       LockPixels(pm);
       Ptr base = GetPixBaseAddr(pm);
       std::memset(base + 20 * GetPixRowBytes(pm) + 10 * 4, 0xFF, 16 * 4);
     }},
    {"FillPortRect",
     [](GrafPtr world) {
       Rect r;
       SetRect(&r, 300, 10, 320, 30);
       quickdraw::FillPortRect(world, r, 0xFF00FF00u);
     }},
    {"an opaque fill in another context", FillInAnotherContext},
};

// Frames drawn one after another into a world, with a write between two of them, end as the
// last frame drawn once into a copy of what the world held before it.
TEST(PaintNote, AWorldsFrameAfterEveryWriterIsTheFrameDrawnWithoutANote) {
  constexpr int kWidth = 400, kHeight = 250;
  Rect r;
  SetRect(&r, 0, 0, kWidth, kHeight);
  for (const WorldWriter& writer : kWorldWriters) {
    SCOPED_TRACE(writer.name);
    std::vector<UInt8> store(size_t(kWidth) * kHeight * 4);
    GWorldPtr world = nullptr;
    ASSERT_EQ(QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, store.data(), kWidth * 4),
              noErr);
    DrawFrame(world, 30);
    DrawFrame(world, 60);  // the note now stands for the world
    writer.write(world);
    std::vector<UInt8> copy = store;
    GWorldPtr fresh = nullptr;
    ASSERT_EQ(QTNewGWorldFromPtr(&fresh, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, copy.data(), kWidth * 4),
              noErr);
    DrawFrame(world, 90);
    DrawFrame(fresh, 90);
    int wrong = 0;
    for (size_t i = 0; i < store.size(); i += 4) {
      if (std::memcmp(&store[i], &copy[i], 4) != 0 && wrong++ == 0)
        ADD_FAILURE() << "first at (" << i / 4 % kWidth << ", " << i / 4 / kWidth << ")";
    }
    EXPECT_EQ(wrong, 0);
    DisposeGWorld(fresh);
    DisposeGWorld(world);
  }
}

// A port's stamp changes with each hand-out of its pixels and with a new store, and is never one
// another port has had: a port made where a disposed one was cannot meet that port's note.
TEST(PaintNote, StampsAreNewAtEveryWriteAndNeverRepeat) {
  std::vector<uint32_t> a(16), b(16);
  Rect r;
  SetRect(&r, 0, 0, 4, 4);
  GWorldPtr first = nullptr, second = nullptr;
  ASSERT_EQ(QTNewGWorldFromPtr(&first, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, a.data(), 16), noErr);
  const UInt64 made = first->pixelStamp;
  EXPECT_NE(made, 0u);
  EXPECT_EQ(quickdraw::WritablePixels(first), reinterpret_cast<Ptr>(a.data()));
  const UInt64 written = first->pixelStamp;
  EXPECT_NE(written, made);
  GetPixBaseAddr(GetGWorldPixMap(first));
  EXPECT_NE(first->pixelStamp, written);
  const UInt64 last = first->pixelStamp;
  DisposeGWorld(first);
  ASSERT_EQ(QTNewGWorldFromPtr(&second, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, b.data(), 16), noErr);
  EXPECT_GT(second->pixelStamp, last);
  GrafPort port{};
  quickdraw::InitPort(&port, reinterpret_cast<Ptr>(a.data()), 16, 4, 4);
  EXPECT_GT(port.pixelStamp, second->pixelStamp);
  DisposeGWorld(second);
}

}  // namespace
