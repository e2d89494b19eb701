/* The public header is a C header: a C program includes it and uses its
 * names. Built with every test build, so a C++-only form in it fails there. */
#include "KVT_xfer.h"

static void KVT_CALL on_report(int report) { (void)report; }

int kvt_c_header_use(uint32_t code);
int kvt_c_header_use(uint32_t code) {
  kvt_progress_fn fn = on_report;
  fn(KVT_PROGRESS_DONE);
  return (code & KVT_CLASS_MASK) == KVT_CLASS_PUT && (code & KVT_REASON_MASK) == KVT_E_FILE_WRITE &&
         (code & KVT_CODE_REMOTE) != 0;
}
