// The file layer's notification application "ctpfa": its row, shared by the stream layer
// (events 4 to 7) and the current directory of the services (event 1). A unit of its own, so
// that asking for the current directory does not link the whole stream layer in.
#include "pfa/streams/pfa_open.h"
#include "platform/notify/notify.h"

int pfa_ctpfa_row = -1;

int pfa_ctpfa_register() {
  if (pfa_ctpfa_row == -1) pfa_ctpfa_row = zem_notification_add_application("ctpfa");
  return pfa_ctpfa_row;
}
