#include "server/delete.h"

#include <cstring>
#include <string_view>

#include "common/files.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/transport.h"
#include "platform/platform.h"
#include "server/handlers.h"
#include "server/paths.h"
#include "server/state.h"

namespace {

constexpr std::size_t PATH_SIZE = 256;          // every path buffer, terminator included
constexpr std::uint16_t DEEPEST_LEVEL = 5;       // directories this far down are left alone
constexpr std::string_view protected_files[] = {"KVT.ini", "USER.bin"};
constexpr std::string_view protected_dirs[] = {"LOG", "SSL"};

// A path under construction in a fixed buffer: an append that would not fit
// fails instead of cutting the path short.
struct path_buf {
  char text[PATH_SIZE] = {};
  std::size_t len = 0;

  bool add(std::string_view s) {
    if (!text_join(text, sizeof text, {view(), s})) return false;
    len += s.size();
    return true;
  }
  std::string_view view() const { return {text, len}; }
};

bool is_separator(std::uint8_t c) { return c == '\\' || c == '/'; }

// Names are compared as the file system compares them: on Windows, the
// application's KVT.ini is also the entry listed as kvt.ini.
bool is_protected_file(std::string_view name) {
  for (auto p : protected_files)
    if (plat_same_name(name, p)) return true;
  return false;
}

// LOG and SSL are protected directly in the root only.
bool is_protected_dir(std::string_view dir, std::string_view name) {
  if (dir != std::string_view{server_root().text}) return false;
  for (auto p : protected_dirs)
    if (plat_same_name(name, p)) return true;
  return false;
}

// The removal is given the bare name: the status query does not take a
// directory with a trailing separator on every platform, and a link named
// with one would be taken for what it leads to.
int remove_path(const path_buf &p) {
  path_buf bare = p;
  while (bare.len > 1 && is_separator(static_cast<std::uint8_t>(bare.text[bare.len - 1])))
    bare.text[--bare.len] = '\0';
  return path_remove(bare.text);
}

// The one spelling of root + part that everything after looks at: "."
// components and empty ones (repeated, leading, trailing separators) go,
// names are joined by '\'. folder_only tells that a separator or a "."
// follows the last name: such a path names a folder only. No name at all
// is the root itself.
void normalise(std::string_view root, std::string_view part, path_buf *out, bool *folder_only) {
  out->add(root);
  std::size_t after_last_name = 0;
  bool first = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= part.size(); ++i) {
    if (i < part.size() && !is_separator(static_cast<std::uint8_t>(part[i]))) continue;
    std::string_view name = part.substr(start, i - start);
    start = i + 1;
    if (name.empty() || name == ".") continue;
    // Never longer than root + part, which the path rules kept below 256.
    if (!first) out->add("\\");
    out->add(name);
    first = false;
    after_last_name = i;
  }
  *folder_only = after_last_name < part.size();
}

// Removes what one request names; 0 or the code of the refusal. A link
// goes as a link: nothing named through it is entered.
error_code remove_named(const path_buf &target, bool folder_only, error_code *err) {
  constexpr error_code done = 0, failed = E_DELETE;
  if (target.view() == std::string_view{server_root().text})
    return server_delete_dir(target.text, err) ? done : failed;
  std::uint32_t attributes = 0;
  if (!plat_entry_attributes(target.text, &attributes)) return done;   // nothing there
  const bool folder = (attributes & PLAT_ATTR_DIRECTORY) != 0;
  if (folder_only && !folder) return done;   // no folder of that name
  if (attributes & PLAT_ATTR_LINK) {
    server_log("REMOVE LINK %s", target.text);
    return plat_remove_link(target.text) == 0 ? done : failed;
  }
  if (path_remove(target.text)) return done;
  return folder && server_delete_dir(target.text, err) ? done : failed;
}

}  // namespace

int server_remove_tree(const char *pattern, std::uint16_t *level, error_code *err) {
  path_buf dir;
  std::string_view pat = pattern;
  if (!pat.empty() && pat.back() == '*') pat.remove_suffix(1);
  if (!dir.add(pat)) return 0;
  if (dir.len == 0 || dir.text[dir.len - 1] != '\\') {
    if (!dir.add("\\")) return 0;
  }

  plat_dir *search = plat_dir_open(dir.text);
  if (search == nullptr) {
    *err = E_LIST_DIR;
    return 0;
  }
  char name[PATH_SIZE];
  std::uint32_t attributes = 0;
  bool failed = false;
  while (!failed && plat_dir_next(search, name, sizeof name, &attributes)) {
    std::string_view entry = name;
    if (entry == "." || entry == "..") continue;
    // A name holding a separator cannot be addressed by a path of ours
    // (it would name something else): it stays, like a protected entry.
    if (entry.find('\\') != std::string_view::npos) continue;

    path_buf path = dir;
    if (attributes & PLAT_ATTR_LINK) {
      if (is_protected_file(entry)) continue;
      failed = !path.add(entry);
      if (failed) break;
      server_log("REMOVE LINK %s", path.text);
      failed = plat_remove_link(path.text) != 0;
    } else if (attributes & PLAT_ATTR_DIRECTORY) {
      if (*level >= DEEPEST_LEVEL) continue;
      failed = !path.add(entry) || !path.add("\\");
      if (failed || is_protected_dir(dir.view(), entry)) continue;
      ++*level;
      failed = !server_remove_tree(path.text, level, err);
      --*level;
    } else {
      // Every other entry is a file, also one that reports no attribute bit.
      if (is_protected_file(entry)) continue;
      failed = !path.add(entry);
      if (failed) break;
      server_log("REMOVE FILE %s", path.text);
      failed = !remove_path(path);
    }
  }
  plat_dir_close(search);
  if (failed) return 0;

  if (dir.view() == std::string_view{server_root().text}) return 1;  // the root itself stays
  server_log("REMOVE DIR  %s", dir.text);
  return remove_path(dir);
}

int server_delete_dir(const char *path, error_code *err) {
  path_buf pattern;
  if (!pattern.add(path)) return 0;
  if ((pattern.len == 0 || pattern.text[pattern.len - 1] != '\\') && !pattern.add("\\")) return 0;
  if (!pattern.add("*")) return 0;
  std::uint16_t level = 0;
  return server_remove_tree(pattern.text, &level, err);
}

namespace {

// Removes what a received request names under the root cur; 0 or the code
// of the refusal.
error_code delete_requested(const path_buf &cur, packet_buffer *r, error_code *err) {
  const std::uint32_t len1 = header_of(r)->len1;
  if (cur.len == 0) return E_BAD_TEXT;  // no root set: nothing is served
  char fpass[PATH_SIZE];
  if (len1 != 0 && !server_build_path(cur.text, r->part1, len1, fpass)) return E_BAD_TEXT;
  std::string_view part;   // empty: the whole root
  if (len1 != 0) part = {fpass + cur.len, len1};
  path_buf target;
  bool folder_only = false;
  normalise(cur.view(), part, &target, &folder_only);
  return remove_named(target, folder_only, err);
}

}  // namespace

int server_cmd_delete(connection_context *xp, error_code *err) {
  server_forget_dirs();
  path_buf cur;
  cur.add(server_root().text);
  packet_buffer *r = &xp->r_pac;
  if (recv_packet_body(server_end_profile, xp->socket, &xp->cip, r, server_recv_timeout, SERVER_REQUEST_CAP, err)) {
    const error_code reason = delete_requested(cur, r, err);
    if (reason == 0 ? server_send_empty_ok(xp, &xp->cip, err) : server_refuse(xp, CLASS_DELETE, reason, err))
      return HANDLER_SERVED;
  }
  return server_handler_fail(remote_code(CLASS_DELETE), "DEL", err);
}
