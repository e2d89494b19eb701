#include "describe.h"

#include "KVT_xfer.h"

namespace {

// Keyed by the public header's names, which the library's build holds equal
// to the codes it writes.
struct stage {
  std::uint32_t cls;
  const char *name;
};
constexpr stage stages[] = {
    {0, "local check"},
    {KVT_CLASS_CONNECT, "connect"},
    {KVT_CLASS_LOGIN, "login"},
    {KVT_CLASS_GET, "download"},
    {KVT_CLASS_PUT, "upload"},
    {KVT_CLASS_VERSION, "version"},
    {KVT_CLASS_CNG, "change notice"},
    {KVT_CLASS_TIMEOUT, "server time-outs"},
    {KVT_CLASS_DELETE, "delete"},
    {KVT_CLASS_USER, "account change"},
    {KVT_CLASS_WRITE, "item write"},
    {KVT_CLASS_READ, "item read"},
    {KVT_CLASS_MODEL, "model check"},
};

struct reason {
  std::uint32_t code;
  const char *text;
};
constexpr reason reasons[] = {
    {KVT_E_NOT_INITIALISED, "the library is not initialised"},
    {KVT_E_NULL_POINTER, "a required answer pointer is missing"},
    {KVT_E_BAD_TEXT, "a path or text is too long, missing or refused"},
    {KVT_E_NO_MEMORY, "out of memory (or a worker thread could not start)"},
    {KVT_E_CLIENT_RECV, "the connection was closed or a receive failed"},
    {KVT_E_CIPHER, "the challenge could not be enciphered"},
    {KVT_E_DECIPHER, "a message could not be deciphered"},
    {KVT_E_REFUSED, "refused: wrong account or model"},
    {KVT_E_BAD_LETTER, "the reply letter is wrong"},
    {KVT_E_COMPLEMENT, "the reply header is damaged"},
    {KVT_E_MAGIC, "the reply is unreadable (the ends hold different accounts?)"},
    {KVT_E_TIMEOUT_VALUE, "the time-out value is wrong"},
    {KVT_E_PART_LENGTH, "a reply part has the wrong length"},
    {KVT_E_NO_CHALLENGE, "the device sent no challenge"},
    {KVT_E_SEND, "a send failed or timed out"},
    {KVT_E_FILE_READ, "no such file, or it cannot be read"},
    {KVT_E_LIST_DIR, "a folder cannot be listed"},
    {KVT_E_FILE_WRITE, "a file cannot be written"},
    {KVT_E_DELETE, "a delete failed"},
    {KVT_E_NOT_RUNNING, "the device application is not running"},
    {KVT_E_UNKNOWN_ITEM, "unknown item"},
    {KVT_E_RECV_TIMEOUT, "no reply in time"},
    {KVT_E_SERVER_RECV, "the device's receive failed"},
    {KVT_E_ABORTED, "aborted"},
    {KVT_E_SESSION_BUSY, "another session is open in this process"},
};

const char *stage_name(std::uint32_t cls) {
  for (const stage &s : stages)
    if (s.cls == cls) return s.name;
  return "unknown stage";
}

const char *reason_text(std::uint32_t code) {
  for (const reason &r : reasons)
    if (r.code == code) return r.text;
  return "unknown reason";
}

}  // namespace

std::string describe_code(std::uint32_t code) {
  const std::uint32_t cls = code & KVT_CLASS_MASK;
  const std::uint32_t why = code & KVT_REASON_MASK;
  const bool remote = (code & KVT_CODE_REMOTE) != 0;
  std::string s = stage_name(cls);
  if (remote) s += ": reported by the device";
  if (why == 0) {
    if (cls == KVT_CLASS_CONNECT && !remote) return s + ": cannot connect to the server (no server, or not an IPv4 address)";
    return s + ": failed";
  }
  return s + ": " + reason_text(why);
}
