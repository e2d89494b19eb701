// The road of every networked export: one whole session around one request.
#pragma once

#include "client/session.h"
#include "client/settings.h"
#include "common/trace.h"

// Opens a session with the stored settings, writes the export's trace line,
// makes the request and closes the session on every path. `request` is
// called as request(connection_context *, error_code *) and returns 1/0.
template <class Request>
int client_run_request(const char *line, Request &&request) {
  connection_context xp{};
  client_context_init(&xp);
  session_error e = client_error_begin();
  int ok = client_open(&xp, client_settings.server_address, client_settings.port, &e.word);
  if (ok) {
    client_log("%s", line);
    ok = request(&xp, &e.word);
  }
  client_log(ok ? "client_close" : "client_Errclose");
  client_session_close(&xp);
  client_error_end(e, ok);
  return ok;
}

// The progress function of a background upload, read anew for every report.
inline void client_report(int value) {
  kvt_progress_fn f = client_settings.progress_callback.load();
  if (f != nullptr) f(value);
}
