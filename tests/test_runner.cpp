// rotalune-headless: its script language and how it reports what happened.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/host.h"
#include "headless/script.h"
#include "tests/support/support.h"

namespace {

using runner::ParseScript;
using runner::Step;
using runner::StepKind;
using testing_support::RunHeadless;

TEST(RunnerScript, ReadsEveryStepWithItsLine) {
  std::vector<Step> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("# a comment\n"
                          "choose /tmp/my picture.png\n"
                          "\n"
                          "ticks 50   # trailing comment\n"
                          "click 10 -3\n"
                          "key q cmd shift\n"
                          "key return\n"
                          "autokey w cmd\n"
                          "capture-every 5 /tmp/frames\n"
                          "expect-exit 0\n",
                          &steps, &error))
      << error;
  // An assertion rather than an expectation, because the checks below index up to steps[7]. Ten
  // lines give eight steps: the comment and the blank line produce none.
  ASSERT_EQ(steps.size(), 8u);
  EXPECT_EQ(steps[0].kind, StepKind::Choose);
  // The path runs to the end of the line, so its space is kept without any quoting.
  EXPECT_EQ(steps[0].path, "/tmp/my picture.png");
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_EQ(steps[1].number, 50);
  EXPECT_EQ(steps[1].line, 4);
  EXPECT_EQ(steps[2].y, -3);
  EXPECT_EQ(steps[3].character, unsigned('q'));
  // Modifier words after the key are combined into one bit mask, so both must be present and
  // nothing else.
  EXPECT_EQ(steps[3].modifiers, unsigned(host::kModCmd | host::kModShift));
  // A named key becomes its character code; return is the carriage return, 13.
  EXPECT_EQ(steps[4].character, 13u);
  EXPECT_EQ(steps[5].kind, StepKind::AutoKey);
  EXPECT_EQ(steps[6].number, 5);
  EXPECT_EQ(steps[6].path, "/tmp/frames");
  // The number here is 0, so only this flag can tell "expect-exit 0" from a bare "expect-exit",
  // which asks for no particular status.
  EXPECT_TRUE(steps[7].hasNumber);
}

TEST(RunnerScript, ReadsTheChooserSteps) {
  std::vector<Step> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("chooser drawn\nwheel -3\ndrop /tmp/a picture.png\nkey pagedown\nchooser scripted\n", &steps,
                          &error))
      << error;
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].kind, StepKind::Chooser);
  // The chooser's mode is carried in the number: 1 for drawn, and 0 for scripted in the last step.
  EXPECT_EQ(steps[0].number, 1);
  EXPECT_EQ(steps[1].kind, StepKind::Wheel);
  // A wheel step may be negative, but zero is refused, as the table of bad steps shows.
  EXPECT_EQ(steps[1].number, -3);
  EXPECT_EQ(steps[2].kind, StepKind::Drop);
  EXPECT_EQ(steps[2].path, "/tmp/a picture.png");
  EXPECT_EQ(steps[3].character, 12u);
  EXPECT_EQ(steps[4].number, 0);
}

TEST(Runner, HelpAndVersionPrintAndSucceed) {
  testing_support::RunResult help = RunHeadless("", {"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the output begins with this text.
  EXPECT_EQ(help.output.rfind("usage: rotalune-headless", 0), 0u) << help.output;
  EXPECT_EQ(help.errors, "");
  testing_support::RunResult version = RunHeadless("", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("rotalune-headless ", 0), 0u) << version.output;
  EXPECT_NE(version.output.find('.'), std::string::npos);
}

TEST(RunnerScript, NamesTheLineOfABadStep) {
  const struct {
    const char* script;
    const char* line;
  } cases[] = {
      {"ticks 1\njump 3\n", "line 2:"},
      {"ticks\n", "line 1:"},
      {"ticks -4\n", "line 1:"},
      {"\n\nclick 10\n", "line 3:"},
      {"key q hyper\n", "line 1:"},
      {"key\n", "line 1:"},
      {"capture\n", "line 1:"},
      {"expect-exit zero\n", "line 1:"},
      {"capture-every 0 /tmp/x\n", "line 1:"},
      {"chooser painted\n", "line 1:"},
      {"chooser\n", "line 1:"},
      {"wheel 0\n", "line 1:"},
      {"wheel up\n", "line 1:"},
      {"drop\n", "line 1:"},
  };
  for (const auto& c : cases) {
    std::vector<Step> steps;
    std::string error;
    // An expectation lets the remaining rows run after one fails, and the script is printed to
    // identify the row.
    EXPECT_FALSE(ParseScript(c.script, &steps, &error)) << c.script;
    EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.script << " gave " << error;
  }
}

// Status 0 is a run that ended as expected, 1 an expect-exit that did not hold, 2 a bad script or
// option or a step that can't be done at that moment, and 3 input that ran out. The program's own
// status is separate: with "expect-exit 4" after a quit that gave 0, the runner returns 1 and its
// error names status 0.
TEST(Runner, ExitStatusesTellHowTheRunEnded) {
  const struct {
    const char* what;
    // A string rather than a plain pointer, because one row builds its script from the sample
    // picture's path at run time.
    std::string script;
    std::vector<std::string> arguments;
    int status;
    const char* errorHas;
  } cases[] = {
      {"a bad script", "ticks 1\nfly\n", {}, 2, "line 2"},
      {"a bad option", "cancel\n", {"--screen", "10x10"}, 2, "--screen"},
      {"the script runs out", "choose " + testing_support::SourcePath("data/sample.png") + "\nticks 3\n", {}, 3,
       "ran out"},
      {"a chooser with no answer left", "", {}, 3, "no choose or cancel left"},
      {"still running at expect-exit", "cancel\ncancel\ncancel\ncancel\nexpect-exit\n", {}, 1, "line 5"},
      {"another status expected", "cancel\ncancel\ncancel\ncancel\nquit\nexpect-exit 4\n", {}, 1, "status 0"},
      {"the program quits", "cancel\ncancel\ncancel\ncancel\nquit\nexpect-exit 0\n", {}, 0, ""},
      {"a step after the end", "cancel\ncancel\ncancel\ncancel\nquit\nclick 1 1\n", {}, 2, "has ended"},
      {"a click while the chooser is up", "click 5 5\n", {}, 2, "line 1"},
      {"an unknown option", "cancel\n", {"--frobnicate"}, 2, "usage: rotalune-headless"},
      {"a drawn chooser with no input left", "chooser drawn\n", {}, 3, "ran out"},
      {"a drawn chooser cancelled and quit", "chooser drawn\ncancel\ncancel\nkey escape\ncancel\nquit\nexpect-exit 0\n",
       {}, 0, ""},
  };
  for (const auto& c : cases) {
    // Every row gets its own run, so the cancels one script uses up don't affect the next.
    testing_support::RunResult run = RunHeadless(c.script, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.errors;
    EXPECT_NE(run.errors.find(c.errorHas), std::string::npos) << c.what << ": " << run.errors;
  }
}

}  // namespace
