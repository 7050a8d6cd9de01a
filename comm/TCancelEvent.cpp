#include "comm/TCancelEvent.h"

#include <sys/eventfd.h>

#include <cstdint>

TCancelEvent::TCancelEvent() : _event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void TCancelEvent::vSet() {
  if (_set.exchange(true)) return;
  // Nobody reads the counter, so the descriptor stays readable from now on.
  const std::uint64_t one = 1;
  if (_event.bValid()) (void)!::write(_event.iGet(), &one, sizeof one);
}
