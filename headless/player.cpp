/*
 * Plays a parsed script against the running program, with one cursor, next_, shared by all the
 * ways in. Idle takes steps from it, turning them into input or into movement of the virtual
 * clock, and AnswerChooser takes from the same cursor when a file is asked for. Time steps leave
 * the cursor where it is until EndTicks moves it on. AfterTick adds frames to a recording or a
 * capture directory, and Shutdown checks what is left of the script against the exit status.
 * Install has to come before any hook fires, since the hooks reach the host through gScriptHost.
 */
#include "headless/player.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/host/capture/apng.h"
#include "platform/host/capture/png.h"
#include "platform/test_hooks.h"
#include "platform/toolbox.h"

namespace runner {

// A recording in progress: every tick's window content, one frame each.
struct ScriptHost::Recording {
  capture::ApngWriter writer;
  // A copy of the record step, so that a failure to finish the file can be reported with its line
  // and path.
  Step step;
};

namespace {

constexpr int64_t kTickNs = 20000000;  // one timer interval, 0.02 s

ScriptHost* gScriptHost = nullptr;

void PrintLine(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  // Flushed at each line, so that a reader at the other end of a pipe sees it as it happens.
  std::fflush(stdout);
}

testhooks::ChooserAnswer AnswerFromScript(std::string* path) { return gScriptHost->AnswerChooser(path); }

void AfterTick(uint64_t ticksFired) { gScriptHost->AfterTick(ticksFired); }

// The front window's pixels, as they are; false when there is no window.
bool FrontPixels(capture::PortPixels* pixels) {
  WindowRef front = FrontWindow();
  testhooks::PortPixels p;
  if (!front || !testhooks::ReadPortPixels(GetWindowPort(front), &p)) return false;
  *pixels = capture::PortPixels{p.base, p.rowBytes, p.width, p.height, p.depth};
  return true;
}

// Tick 42 in directory out gives out/000042.png. The padding keeps names in tick order up to
// 999999; even a 20-digit tick fits the 32 bytes.
std::string TickFileName(const std::string& dir, uint64_t tick) {
  char name[32];
  std::snprintf(name, sizeof name, "/%06llu.png", static_cast<unsigned long long>(tick));
  return dir + name;
}

}  // namespace

ScriptHost::ScriptHost(int width, int height, std::vector<Step> steps)
    : HeadlessHost(width, height), steps_(std::move(steps)) {}

// Does not return, and callers count on that: CaptureWindow would otherwise go on with pixels
// nobody filled in. _Exit skips destructors and exit handlers and need not flush stdio, hence the
// explicit flush of every stream.
void ScriptHost::Fail(const Step& step, const std::string& message, int status) {
  std::fprintf(stderr, "rotalune-headless: line %d: %s\n", step.line, message.c_str());
  std::fflush(nullptr);
  std::_Exit(status);
}

void ScriptHost::PushInput(host::InputKind kind, const Step& step, int x, int y) {
  host::Input input;
  input.kind = kind;
  input.x = x;
  input.y = y;
  input.character = step.character;
  input.modifiers = uint16_t(step.modifiers);
  if (kind == host::InputKind::Wheel) input.wheel = int(step.number);
  if (kind == host::InputKind::DropFile) input.path = step.path;
  // Only mouse input moves the remembered position, which later wheel and drop steps use. Keys
  // pass 0, 0 and leave it alone.
  if (kind == host::InputKind::MouseDown || kind == host::InputKind::MouseUp || kind == host::InputKind::MouseMove) {
    mouseX_ = x;
    mouseY_ = y;
  }
  Push(input);
}

void ScriptHost::CaptureWindow(const Step& step, const std::string& path) {
  capture::PortPixels pixels;
  if (!FrontPixels(&pixels)) Fail(step, "there is no window to capture", kBadScript);
  if (!capture::WritePortPng(path, pixels)) Fail(step, "cannot write " + path, kBadScript);
}

// Steps that take no time: captures, chooser answers, and capture-every's set-up.
bool ScriptHost::RunImmediateStep(const Step& step) {
  // True means the step is done, but next_ is left to the caller. False means the step was not
  // touched and has to be handled elsewhere.
  switch (step.kind) {
    case StepKind::Capture:
      if (!capture::WriteScreenPng(step.path, Screen().data(), ScreenWidth(), ScreenHeight(), ScreenWidth() * 4)) {
        Fail(step, "cannot write " + step.path, kBadScript);
      }
      return true;
    case StepKind::CaptureWindow:
      CaptureWindow(step, step.path);
      return true;
    case StepKind::Chooser:
      drawnChooser_ = step.number == 1;
      testhooks::SetChooserSettles(drawnChooser_);
      return true;
    case StepKind::CaptureEvery: {
      std::error_code ec;
      // A directory that already exists is no error here.
      std::filesystem::create_directories(step.path, ec);
      if (ec) Fail(step, "cannot make " + step.path, kBadScript);
      captureEvery_ = step.number;
      captureDir_ = step.path;
      captureFrom_ = testhooks::TicksFired();
      return true;
    }
    default:
      return false;
  }
}

// Loops through whatever needs neither time nor the program, and returns once the clock has been
// set or input pushed, so that the program can act on it.
void ScriptHost::Idle(int64_t deadlineNs) {
  for (;;) {
    if (ticking_) {
      if (NowNs() < ticksUntil_) {
        // Stops at the earlier of the two times. With 3 ticks from 0 and deadlines 20 ms apart,
        // successive calls set 20, 40 and 60 ms; the call after that finds the time used up and
        // goes on to the next step.
        SetNow(std::min(deadlineNs, ticksUntil_));
        return;
      }
      EndTicks();
      continue;
    }
    const Step& step = NextStep("the script ran out while the program is still running");
    if (RunImmediateStep(step)) {
      ++next_;
      continue;
    }
    // A drawn chooser is answered through its own input: a dropped file, or Escape.
    if (testhooks::ChooserIsUp() && (step.kind == StepKind::Choose || step.kind == StepKind::Cancel)) {
      // Copied because Escape's character code, 27, has to replace the step's own character.
      Step input = step;
      if (step.kind == StepKind::Choose) {
        PushInput(host::InputKind::DropFile, input, mouseX_, mouseY_);
      } else {
        input.character = 27;
        PushInput(host::InputKind::KeyDown, input, 0, 0);
        PushInput(host::InputKind::KeyUp, input, 0, 0);
      }
      ++next_;
      return;
    }
    if (step.kind == StepKind::Choose || step.kind == StepKind::Cancel) {
      // No chooser is up yet, so the answer waits in a queue. This lets a script give choose
      // before the click that brings the chooser up; several answers are used in the order given.
      answers_.push_back({step.kind == StepKind::Choose, step.path});
      ++next_;
      continue;
    }
    switch (step.kind) {
      case StepKind::Ticks:
        // next_ stays on this step while time passes; EndTicks moves it on.
        StartTicks(step.number * kTickNs);
        continue;
      case StepKind::Click:
        PushInput(host::InputKind::MouseDown, step, step.x, step.y);
        PushInput(host::InputKind::MouseUp, step, step.x, step.y);
        break;
      case StepKind::Down: PushInput(host::InputKind::MouseDown, step, step.x, step.y); break;
      case StepKind::Up: PushInput(host::InputKind::MouseUp, step, step.x, step.y); break;
      case StepKind::Move: PushInput(host::InputKind::MouseMove, step, step.x, step.y); break;
      case StepKind::Key:
        PushInput(host::InputKind::KeyDown, step, 0, 0);
        PushInput(host::InputKind::KeyUp, step, 0, 0);
        break;
      case StepKind::AutoKey: PushInput(host::InputKind::AutoKey, step, 0, 0); break;
      case StepKind::Wheel: PushInput(host::InputKind::Wheel, step, mouseX_, mouseY_); break;
      case StepKind::Drop: PushInput(host::InputKind::DropFile, step, mouseX_, mouseY_); break;
      case StepKind::Screen:
        // As a desktop window resized by the user; the program sees it before the next step.
        Resize(step.x, step.y);
        break;
      case StepKind::Quit:
        // As another process would: the signal goes through the toolbox's own handler.
        kill(getpid(), SIGTERM);
        break;
      case StepKind::Record: {
        WindowRef front = FrontWindow();
        if (!front) Fail(step, "there is no window to record", kBadScript);
        Rect bounds;
        GetWindowPortBounds(front, &bounds);
        // Owned through recording_ until FinishRecording deletes it. The frame size is fixed here
        // from the front window's bounds.
        recording_ = new Recording;
        recording_->step = step;
        if (!recording_->writer.Open(step.path, bounds.right - bounds.left, bounds.bottom - bounds.top)) {
          Fail(step, "cannot write " + step.path, kBadScript);
        }
        // The number is in seconds: 50 ticks of 20 ms make one, so 2 gives 100 ticks. EndTicks
        // closes the recording when they are over.
        StartTicks(step.number * 50 * kTickNs);
        continue;
      }
      case StepKind::ExpectExit:
        Fail(step, "expect-exit: the program is still running", kFailedExpectation);
        break;
      default:
        break;
    }
    // One input step per call, so that the next step is not read until the host asks again.
    ++next_;
    return;
  }
}

// Answers queued by Idle come first, then the drawn chooser, and only then the script itself, read
// on from next_ until it yields an answer.
testhooks::ChooserAnswer ScriptHost::AnswerChooser(std::string* path) {
  for (;;) {
    if (!answers_.empty()) {
      Answer a = answers_.front();
      answers_.pop_front();
      *path = a.path;
      return a.chosen ? testhooks::ChooserAnswer::Chosen : testhooks::ChooserAnswer::Cancelled;
    }
    // Nothing is taken from the script here: Idle later feeds the drawn chooser a dropped file or
    // Escape from the next choose or cancel.
    if (drawnChooser_) return testhooks::ChooserAnswer::Drawn;
    if (ticking_) {
      // Time passes while the chooser is up; its own tick is still running, so none fires.
      SetNow(std::max(NowNs(), ticksUntil_));
      EndTicks();
      continue;
    }
    const Step& step = NextStep("a chooser came up with no choose or cancel left");
    if (RunImmediateStep(step)) {
      ++next_;
      continue;
    }
    switch (step.kind) {
      case StepKind::Choose:
      case StepKind::Cancel:
        ++next_;
        *path = step.path;
        return step.kind == StepKind::Choose ? testhooks::ChooserAnswer::Chosen
                                             : testhooks::ChooserAnswer::Cancelled;
      case StepKind::Ticks:
        // The next turn of the loop finds ticking_ set, jumps the clock to the end of the wait and
        // moves past this step.
        StartTicks(step.number * kTickNs);
        continue;
      case StepKind::Quit:
        ++next_;
        kill(getpid(), SIGTERM);
        return testhooks::ChooserAnswer::Cancelled;
      default:
        Fail(step, "the chooser is up: answer it with choose or cancel first", kBadScript);
    }
  }
}

// A length of 0 is over at once: the next check finds the time reached, and the clock does not
// move.
void ScriptHost::StartTicks(int64_t ns) {
  ticking_ = true;
  ticksUntil_ = NowNs() + ns;
}

// Shared by ticks and record steps, both of which leave next_ on themselves until now.
void ScriptHost::EndTicks() {
  ticking_ = false;
  if (recording_) FinishRecording();
  ++next_;
}

// Running out has an exit status of its own, apart from a bad script or a failed expectation.
// There is no step left to name, so the message carries no line number.
const Step& ScriptHost::NextStep(const char* ranOut) {
  if (next_ >= steps_.size()) {
    std::fprintf(stderr, "rotalune-headless: %s\n", ranOut);
    std::fflush(nullptr);
    std::_Exit(kScriptRanOut);
  }
  return steps_[next_];
}

void ScriptHost::FinishRecording() {
  Recording* r = recording_;
  recording_ = nullptr;
  bool ok = r->writer.Finish();
  // Taken out before the delete, because Fail below still needs the line and the path.
  Step step = r->step;
  delete r;
  if (!ok) Fail(step, "cannot write " + step.path, kBadScript);
}

void ScriptHost::AfterTick(uint64_t ticksFired) {
  capture::PortPixels pixels;
  // A frame of another size (the window zoomed meanwhile) is left out.
  if (recording_ && FrontPixels(&pixels)) recording_->writer.AddPortFrame(pixels);
  // Counted from the tick at which capture-every was read: every 5 from tick 12 captures 17, 22,
  // 27.
  if (captureEvery_ > 0 && (ticksFired - captureFrom_) % uint64_t(captureEvery_) == 0 && FrontPixels(&pixels))
    capture::WritePortPng(TickFileName(captureDir_, ticksFired), pixels);
}

void ScriptHost::Shutdown(int status) {
  // A second call does nothing, so the exit line is printed once and the remaining steps are
  // checked once.
  if (ended_) return;
  ended_ = true;
  char line[32];
  std::snprintf(line, sizeof line, "exit %d", status);
  PrintLine(line);
  // A wait may be cut short with next_ still on its ticks step; the loop below passes over ticks.
  // A recording under way is closed with the frames it has.
  ticking_ = false;
  if (recording_) FinishRecording();
  // What is left of the script may only look at how the program ended.
  for (; next_ < steps_.size(); ++next_) {
    const Step& step = steps_[next_];
    if (step.kind == StepKind::ExpectExit) {
      // Without a number, expect-exit accepts any status. A mismatch ends the process with the
      // failed-expectation status instead of the program's.
      if (step.hasNumber && step.number != status) {
        Fail(step, "expect-exit: the program ended with status " + std::to_string(status) + ", not " +
                       std::to_string(step.number), kFailedExpectation);
      }
    } else if (step.kind == StepKind::Capture) {
      // A screen capture still works because it reads the host's own screen memory; capture-window
      // is refused below.
      RunImmediateStep(step);
    } else if (step.kind != StepKind::Ticks) {
      Fail(step, "the program has ended", kBadScript);
    }
  }
}

// Keeps only the pointer, so the host has to live as long as the hooks can be called. It is stored
// before the hooks are set, since they use it unchecked.
void Install(ScriptHost* host) {
  gScriptHost = host;
  host::SetTraceProc(PrintLine);
  testhooks::SetChooserAnswerProc(AnswerFromScript);
  testhooks::SetAfterTickProc(AfterTick);
}

}  // namespace runner
