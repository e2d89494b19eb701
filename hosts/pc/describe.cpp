#include "describe.h"

#include "common/error.h"

namespace {

// Keyed by the library's own constants, so that a number cannot drift from
// the code that the library writes.
struct stage {
  error_code cls;
  const char *name;
};
constexpr stage stages[] = {
    {0, "local check"},
    {CLASS_CONNECT, "connect"},
    {CLASS_LOGIN, "login"},
    {CLASS_GET, "download"},
    {CLASS_PUT, "upload"},
    {CLASS_VERSION, "version"},
    {CLASS_CNG, "change notice"},
    {CLASS_TIMEOUT, "server time-outs"},
    {CLASS_DELETE, "delete"},
    {CLASS_USER, "account change"},
    {CLASS_WRITE, "item write"},
    {CLASS_READ, "item read"},
    {CLASS_MODEL, "model check"},
};

struct reason {
  error_code code;
  const char *text;
};
constexpr reason reasons[] = {
    {E_NOT_INITIALISED, "the library is not initialised"},
    {E_NULL_POINTER, "a required answer pointer is missing"},
    {E_BAD_TEXT, "a path or text is too long, missing or refused"},
    {E_NO_MEMORY, "out of memory (or a worker thread could not start)"},
    {E_CLIENT_RECV, "the connection was closed or a receive failed"},
    {E_CIPHER, "the challenge could not be enciphered"},
    {E_DECIPHER, "a message could not be deciphered"},
    {E_REFUSED, "refused: wrong account or model"},
    {E_BAD_LETTER, "the reply letter is wrong"},
    {E_COMPLEMENT, "the reply header is damaged"},
    {E_MAGIC, "the reply is unreadable (the ends hold different accounts?)"},
    {E_TIMEOUT_VALUE, "the time-out value is wrong"},
    {E_PART_LENGTH, "a reply part has the wrong length"},
    {E_NO_CHALLENGE, "the device sent no challenge"},
    {E_SEND, "a send failed or timed out"},
    {E_FILE_READ, "no such file, or it cannot be read"},
    {E_LIST_DIR, "a folder cannot be listed"},
    {E_FILE_WRITE, "a file cannot be written"},
    {E_DELETE, "a delete failed"},
    {E_NOT_RUNNING, "the device application is not running"},
    {E_UNKNOWN_ITEM, "unknown item"},
    {E_RECV_TIMEOUT, "no reply in time"},
    {E_SERVER_RECV, "the device's receive failed"},
    {E_ABORTED, "aborted"},
    {E_SESSION_BUSY, "another session is open in this process"},
};

const char *stage_name(error_code cls) {
  for (const stage &s : stages)
    if (s.cls == cls) return s.name;
  return "unknown stage";
}

const char *reason_text(error_code code) {
  for (const reason &r : reasons)
    if (r.code == code) return r.text;
  return "unknown reason";
}

}  // namespace

std::string describe_code(std::uint32_t code) {
  const error_code cls = code & 0x00FF0000u;
  const error_code why = lo16(code);
  const bool remote = (code & CODE_REMOTE) != 0;
  std::string s = stage_name(cls);
  if (remote) s += ": reported by the device";
  if (why == 0) {
    if (cls == CLASS_CONNECT && !remote) return s + ": cannot connect to the server (no server, or not an IPv4 address)";
    return s + ": failed";
  }
  return s + ": " + reason_text(why);
}
