// The codes that the public header promises to callers are the ones that the
// library writes. The C header cannot include the library's C++ constants,
// and common/ sits below the exports' header, so each keeps its own spelling
// and this file, above both, holds them equal: a drift fails the build.
#include "KVT_xfer.h"
#include "common/error.h"

static_assert(KVT_CODE_REMOTE == CODE_REMOTE);
static_assert(KVT_REASON_MASK == lo16(~error_code{0}));
// The last class still under the class mask, the device's mark outside it.
static_assert((CLASS_MODEL & ~KVT_CLASS_MASK) == 0 && (CODE_REMOTE & (KVT_CLASS_MASK | KVT_REASON_MASK)) == 0);

static_assert(KVT_CLASS_CONNECT == CLASS_CONNECT);
static_assert(KVT_CLASS_LOGIN == CLASS_LOGIN);
static_assert(KVT_CLASS_GET == CLASS_GET);
static_assert(KVT_CLASS_PUT == CLASS_PUT);
static_assert(KVT_CLASS_VERSION == CLASS_VERSION);
static_assert(KVT_CLASS_CNG == CLASS_CNG);
static_assert(KVT_CLASS_TIMEOUT == CLASS_TIMEOUT);
static_assert(KVT_CLASS_DELETE == CLASS_DELETE);
static_assert(KVT_CLASS_USER == CLASS_USER);
static_assert(KVT_CLASS_WRITE == CLASS_WRITE);
static_assert(KVT_CLASS_READ == CLASS_READ);
static_assert(KVT_CLASS_MODEL == CLASS_MODEL);

static_assert(KVT_E_NOT_INITIALISED == E_NOT_INITIALISED);
static_assert(KVT_E_NULL_POINTER == E_NULL_POINTER);
static_assert(KVT_E_BAD_TEXT == E_BAD_TEXT);
static_assert(KVT_E_NO_MEMORY == E_NO_MEMORY);
static_assert(KVT_E_CLIENT_RECV == E_CLIENT_RECV);
static_assert(KVT_E_CIPHER == E_CIPHER);
static_assert(KVT_E_DECIPHER == E_DECIPHER);
static_assert(KVT_E_REFUSED == E_REFUSED);
static_assert(KVT_E_BAD_LETTER == E_BAD_LETTER);
static_assert(KVT_E_COMPLEMENT == E_COMPLEMENT);
static_assert(KVT_E_MAGIC == E_MAGIC);
static_assert(KVT_E_TIMEOUT_VALUE == E_TIMEOUT_VALUE);
static_assert(KVT_E_PART_LENGTH == E_PART_LENGTH);
static_assert(KVT_E_NO_CHALLENGE == E_NO_CHALLENGE);
static_assert(KVT_E_SEND == E_SEND);
static_assert(KVT_E_FILE_READ == E_FILE_READ);
static_assert(KVT_E_LIST_DIR == E_LIST_DIR);
static_assert(KVT_E_FILE_WRITE == E_FILE_WRITE);
static_assert(KVT_E_DELETE == E_DELETE);
static_assert(KVT_E_NOT_RUNNING == E_NOT_RUNNING);
static_assert(KVT_E_UNKNOWN_ITEM == E_UNKNOWN_ITEM);
static_assert(KVT_E_RECV_TIMEOUT == E_RECV_TIMEOUT);
static_assert(KVT_E_SERVER_RECV == E_SERVER_RECV);
static_assert(KVT_E_ABORTED == E_ABORTED);
static_assert(KVT_E_SESSION_BUSY == E_SESSION_BUSY);
