/*
 * Connects the host calls to their helpers, with the workspace file and the library listing
 * working in the same directory.
 */
#include "services/workspace_services.h"

#include "services/workspace_check.h"

namespace qult {

WorkspaceServices::WorkspaceServices(ScanFn scan, WaitInputFn wait_input, std::function<void()> before_wait,
                                     std::string dir)
    : file_(dir), library_(dir), scan_(std::move(scan)), wait_input_(std::move(wait_input)),
      before_wait_(std::move(before_wait)) {
  file_.SetValidator(CheckWorkspaceImage);
}

uint16_t WorkspaceServices::Wait(uint16_t f, uint16_t secs) {
  // The hook is optional, and calling an empty std::function would throw.
  if (before_wait_) before_wait_();
  return Delay(f, secs, scan_, wait_input_);
}

}  // namespace qult
