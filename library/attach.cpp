// The load-time reset, above both ends: every process starts with a client
// end that is not initialised and a server end that is not running.
#include "client/settings.h"
#include "platform/attach.h"
#include "server/state.h"

void library_attach() {
  client_reset_globals();
  server_reset_globals();
}
