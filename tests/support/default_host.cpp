// Tests that drive the toolbox directly use a plain headless host unless they set their own.
#include "platform/host/headless/headless_host.h"

host::Host* host::CreateDefaultHost() {
  static host::HeadlessHost headless;
  return &headless;
}
