// The script player: a headless host that carries out a script's steps whenever the program
// waits, and answers the chooser from them. It drives the toolbox through its calls and the test
// hooks alone.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "headless/script.h"
#include "platform/host/headless/headless_host.h"
#include "platform/test_hooks.h"

namespace runner {

// Exit statuses of the runner itself, beside the program's own.
constexpr int kFailedExpectation = 1;
constexpr int kBadScript = 2;
constexpr int kScriptRanOut = 3;

class ScriptHost : public host::HeadlessHost {
 public:
  ScriptHost(int width, int height, std::vector<Step> steps);

  void Shutdown(int status) override;

  // The chooser asks for its answer: a path, a cancel, or (once `chooser drawn` ran) none, so
  // the drawn chooser comes up and the script's input drives it.
  testhooks::ChooserAnswer AnswerChooser(std::string* path);
  void AfterTick(uint64_t ticksFired);

 protected:
  void Idle(int64_t deadlineNs) override;

 private:
  struct Answer {
    bool chosen;
    std::string path;
  };

  bool RunImmediateStep(const Step& step);
  void PushInput(host::InputKind kind, const Step& step, int x, int y);
  void Fail(const Step& step, const std::string& message, int status);
  void CaptureWindow(const Step& step, const std::string& path);
  void FinishRecording();
  // A `ticks` or `record` step's time: it starts now and lasts `ns`; ending it moves to the next step.
  void StartTicks(int64_t ns);
  void EndTicks();
  // Leaves the step at `next_`, or ends the run when there is none: the script ran out.
  const Step& NextStep(const char* ranOut);

  std::vector<Step> steps_;
  size_t next_ = 0;
  bool ticking_ = false;
  int64_t ticksUntil_ = 0;
  std::deque<Answer> answers_;
  long captureEvery_ = 0;
  std::string captureDir_;
  uint64_t captureFrom_ = 0;
  bool ended_ = false;
  bool drawnChooser_ = false;
  int mouseX_ = 0, mouseY_ = 0;  // where the last mouse step left the pointer, for `wheel`
  struct Recording;
  Recording* recording_ = nullptr;
};

// Makes `host` the toolbox's script host: traces, chooser answers and ticks go to it.
void Install(ScriptHost* host);

}  // namespace runner
