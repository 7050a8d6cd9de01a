/*
 * The flag is set before the lock is taken, so whichever of vCancel and vAttach runs second
 * cancels the attached session.
 */
#include "fleet/TFleetCancel.h"

#include "nms/session/TNmsSession.h"

void TFleetCancel::vCancel() {
  _cancelled.store(true);
  std::lock_guard lock(_mutex);
  if (_session) _session->vCancel();
}

void TFleetCancel::vAttach(TNmsSession* session) {
  std::lock_guard lock(_mutex);
  _session = session;
  if (_session && _cancelled.load()) _session->vCancel();
}
