// The sanitizer build's leak check is on and fails a program that leaks: a small program that
// drops an offscreen world and its buffer must end with the checker's failure, and the same
// program giving them back must not. Only the sanitizer build has the checker.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"

#if defined(__SANITIZE_ADDRESS__)
#define ROTALUNE_HAS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROTALUNE_HAS_LEAK_CHECK 1
#endif
#endif

namespace {

TEST(LeakCheck, ALeakFailsTheRunAndNoLeakPasses) {
#ifndef ROTALUNE_HAS_LEAK_CHECK
  GTEST_SKIP() << "only the sanitizer build (cmake --preset asan) checks for leaks";
#else
  const struct {
    const char* mode;
    bool leaks;
  } cases[] = {{"drop", true}, {"dispose", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    testing_support::RunResult r = testing_support::RunProgram(ROTALUNE_LEAKY_WORLD, {c.mode});
    EXPECT_EQ(r.status != 0, c.leaks) << r.errors;
    EXPECT_EQ(r.errors.find("ERROR: LeakSanitizer: detected memory leaks") != std::string::npos, c.leaks)
        << r.errors;
    // The report names where the lost blocks were made.
    EXPECT_EQ(r.errors.find("NewPtrClear") != std::string::npos, c.leaks) << r.errors;
  }
#endif
}

}  // namespace
