// The platform's own (non-Windows) C++ access to kernel objects, for the other parts of the platform.
// The software DirectSound keeps a notification event alive with RetainEvent and signals it from its
// mixer thread with Signal, which takes only the short state lock of the kernel objects: no handle
// table look-up, no allocation, no wait.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace kernel_internal {

class KernelEvent;

// The event behind `hEvent`, kept alive for as long as the caller holds the pointer, even after the
// handle is closed. Null when `hEvent` is not a live event handle.
std::shared_ptr<KernelEvent> RetainEvent(HANDLE hEvent);

// Sets the event (as SetEvent does) and wakes the waiters it satisfies. A null pointer does nothing.
// Safe from any thread; holds the kernel's state lock only for the few steps of the hand-over.
void Signal(const std::shared_ptr<KernelEvent>& event);

// True while the event is set (an auto-reset event stays set until a wait consumes it).
bool IsSignalled(const std::shared_ptr<KernelEvent>& event);

// Builds the Windows form of a command line: `exePath` with slashes turned into backslashes, in
// double quotes when it holds a space, then each argument quoted as the Windows argument parser
// expects (only when it is empty or holds blanks or quotes).
std::string BuildCommandLine(const std::string& exePath, const std::vector<std::string>& args);

}  // namespace kernel_internal
