// Helpers the tests share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Absolute path of a file under the source tree.
std::string SourcePath(const std::string& relative);

// A fresh, empty temporary directory, removed when the process ends.
std::string TempDir();

struct RunResult {
  int status = -1;       // exit status, or -1 if the program did not exit normally
  std::string output;    // standard output
  std::string errors;    // standard error
};

// Runs rotalune-headless with `script` on its standard input and extra arguments before it.
RunResult RunHeadless(const std::string& script, const std::vector<std::string>& arguments = {});
// Runs the executable at `path` with `arguments`, no input, and its outputs collected.
RunResult RunProgram(const std::string& path, const std::vector<std::string>& arguments);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // 8-bit RGBA, top row first
  uint32_t Rgb(int x, int y) const;  // 0xRRGGBB
};

// Runs `body` in a child process and gives whether it ran to the end with no failed assertion
// (the child's failures are printed as usual). Whatever the program keeps for the life of its
// process, as drawGraphic keeps its picture, is then the child's and goes with it: each call
// begins as the process did.
bool InFreshProcess(const std::function<void()>& body);

// Reads a PNG (any colour type) as RGBA; false if it cannot be read.
bool ReadPng(const std::string& path, Image* image);

// Reads a gzip-compressed PAM of four 8-bit channels (RGBA), as the fixtures' expected pixels are
// kept; false if it cannot be read or is not such a file.
bool ReadGzipPam(const std::string& path, Image* image);

}  // namespace testing_support
