/*
 * Temporary folders, child processes and picture decoding for the tests. TempDir underlies the
 * rest: RunHeadless writes its script into one such folder and passes its path on to RunProgram,
 * which collects the program's output in another. InFreshProcess forks the test program itself
 * rather than starting another one, and needs the temporary root to exist before the fork. ReadPng
 * and ReadGzipPam share the Image layout of four bytes a pixel that Image::Rgb indexes.
 */
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>


namespace testing_support {

std::string SourcePath(const std::string& relative) { return std::string(ROTALUNE_SOURCE_DIR) + "/" + relative; }

namespace {

struct TempRoot {
  std::filesystem::path path;
  // Runs when the static in TempDir is destroyed at normal exit. The error_code overload reports a
  // failed removal without throwing, which a destructor must not do.
  ~TempRoot() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string TempDir() {
  static TempRoot root;
  static int counter = 0;
  if (root.path.empty()) {
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char pattern[] = "/tmp/rotalune-test-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root.path = pattern;
  }
  // The process id keeps the folders of a child made by InFreshProcess apart from its parent's.
  std::filesystem::path dir = root.path / (std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  return dir.string();
}

RunResult RunProgram(const std::string& path, const std::vector<std::string>& arguments) {
  std::string dir = TempDir();
  std::string command = "'" + path + "'";
  for (const std::string& a : arguments) command += " '" + a + "'";
  command += " >'" + dir + "/out.txt' 2>'" + dir + "/err.txt' </dev/null";
  int raw = std::system(command.c_str());
  RunResult result;
  // std::system gives a wait status, not an exit code. A shell that cannot find the program still
  // exits normally, with 127.
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.output = ReadAll(dir + "/out.txt");
  result.errors = ReadAll(dir + "/err.txt");
  return result;
}

// In a sanitizer build the runner's exit is checked for leaks like any test's: what the program
// keeps for its life stays reachable until then.
RunResult RunHeadless(const std::string& script, const std::vector<std::string>& arguments) {
  std::string scriptPath = TempDir() + "/script.txt";
  std::ofstream(scriptPath) << script;
  std::vector<std::string> all = arguments;
  all.push_back(scriptPath);
  return RunProgram(ROTALUNE_HEADLESS, all);
}

bool InFreshProcess(const std::function<void()>& body) {
  TempDir();  // the child's folders then go under the parent's root, which the parent removes
  // Text still buffered at the fork would exist in both processes and be printed twice, since the
  // child flushes too.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    body();
    std::fflush(nullptr);
    // No exit handlers: the temporary files and the leak check belong to the parent.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint32_t Image::Rgb(int x, int y) const {
  // Both coordinates must lie inside the image. With a width of 10, (2, 1) is pixel 12 and starts
  // at byte 48.
  const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

bool ReadPng(const std::string& path, Image* image) {
  std::string bytes = ReadAll(path);
  if (bytes.empty()) return false;
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return false;
  bool ok = false;
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    image->width = int(ihdr.width);
    image->height = int(ihdr.height);
    image->rgba.resize(size);
    // A failed decode returns false with the size already set, so the image counts only when the
    // result is true.
    ok = spng_decode_image(ctx, image->rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
  }
  spng_ctx_free(ctx);
  return ok;
}

bool ReadGzipPam(const std::string& path, Image* out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  std::string data;
  char buffer[65536];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) data.append(buffer, size_t(n));
  gzclose(f);
  const size_t end = data.find("ENDHDR\n");
  if (data.compare(0, 3, "P7\n") != 0 || end == std::string::npos) return false;
  const std::string header = data.substr(0, end);
  // The leading newline makes a name match only at the start of a line. For "\nWIDTH 800" the
  // number starts 5 + 2 characters on; a missing field gives -1, which the checks below refuse.
  auto field = [&](const char* name) {
    const size_t at = header.find(std::string("\n") + name + " ");
    return at == std::string::npos ? -1 : std::atoi(header.c_str() + at + std::strlen(name) + 2);
  };
  out->width = field("WIDTH");
  out->height = field("HEIGHT");
  if (field("DEPTH") != 4 || field("MAXVAL") != 255 || out->width <= 0 || out->height <= 0) return false;
  out->rgba.assign(data.begin() + long(end + 7), data.end());
  // Refuses pixel data that is cut short or has bytes left over.
  return out->rgba.size() == size_t(out->width) * out->height * 4;
}

}  // namespace testing_support
