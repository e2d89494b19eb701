// The services of the operating system that the library uses, as one small
// interface. platform/posix/ and platform/win32/ each implement all of it;
// nothing outside platform/ includes a system header of either platform.
//
// Paths handed to this layer use '\' between names, as every path the
// library builds does; the POSIX side turns them into '/' here and only here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// ---- sockets -------------------------------------------------------------

using plat_socket = std::intptr_t;
inline constexpr plat_socket PLAT_INVALID_SOCKET = -1;

int  plat_net_startup();   // Winsock start-up; 1 on success (always 1 on POSIX)
void plat_net_cleanup();

// An IPv4 TCP socket, or PLAT_INVALID_SOCKET.
plat_socket plat_tcp_socket();
// Binds to 0.0.0.0:port (SO_REUSEADDR on POSIX); 1 on success.
int  plat_bind_any(plat_socket s, std::uint16_t port);
// Binds to 127.0.0.1:port (port 0: a free one); 1 on success. For tests and
// hosts that must not listen beyond the machine.
int  plat_bind_loopback(plat_socket s, std::uint16_t port);
// The local port a bound socket holds, 0 when it cannot be had.
std::uint16_t plat_local_port(plat_socket s);
int  plat_listen(plat_socket s, int backlog);
// Accepts one connection (TCP_NODELAY set), or PLAT_INVALID_SOCKET.
plat_socket plat_accept(plat_socket listener);
// Connects to a dotted-decimal IPv4 address (four decimal numbers of at most
// 255; host names are not looked up and fail), blocking; TCP_NODELAY is set
// on success. 1 on success.
int  plat_connect(plat_socket s, const char *address, std::uint16_t port);
int  plat_set_nonblocking(plat_socket s);   // 1 on success

enum plat_wait_result { PLAT_WAIT_ERROR = -1, PLAT_WAIT_TIMEOUT = 0, PLAT_WAIT_READY = 1 };
// Waits for readability / writability, at most sec seconds plus usec
// microseconds (no limit on the descriptor's number).
plat_wait_result plat_wait_readable(plat_socket s, long sec, long usec);
plat_wait_result plat_wait_writable(plat_socket s, long sec, long usec);

// One recv / send call: bytes moved, 0 when the peer has closed (recv),
// PLAT_WOULD_BLOCK when a non-blocking socket has nothing to give or no room
// now, -1 on any other error. Sends never raise SIGPIPE.
inline constexpr long PLAT_WOULD_BLOCK = -2;
long plat_recv(plat_socket s, void *dst, std::size_t count);
long plat_recv_peek(plat_socket s, void *dst, std::size_t count);
long plat_send(plat_socket s, const void *src, std::size_t count);
int  plat_shutdown(plat_socket s);     // both directions; 0 on success
void plat_closesocket(plat_socket s);
// Closes with a reset (linger 0) instead of an orderly end: the peer sees
// the connection fail, as when a cable is pulled. Used by tests.
void plat_closesocket_reset(plat_socket s);

// ---- threads, mutex, manual-reset event ------------------------------------
// Which lock for what: std::mutex (with std::condition_variable for a wait)
// guards a file's own state, as a static or a member of the object it guards,
// and is held for a few statements. plat_mutex and plat_event are the handles
// a client session keeps in its plain settings record: created when the
// session opens, destroyed when it closes, and shared with the upload threads
// that plat_thread_start runs (the send mutex, held across one file's
// exchange; the abort event, a manual-reset event that any thread may reset
// and that the session tests with a 0 ms wait between its steps).

struct plat_thread;
struct plat_mutex;
struct plat_event;

using plat_thread_fn = unsigned (*)(void *arg);
plat_thread *plat_thread_start(plat_thread_fn fn, void *arg);  // null on failure
void plat_thread_join(plat_thread *t);     // waits for the end and releases the handle
void plat_thread_detach(plat_thread *t);   // releases the handle; the thread runs on

plat_mutex *plat_mutex_create();           // null on failure
void plat_mutex_lock(plat_mutex *m);
bool plat_mutex_trylock(plat_mutex *m);    // true when taken without a wait
void plat_mutex_unlock(plat_mutex *m);
void plat_mutex_destroy(plat_mutex *m);

// Windows manual-reset event semantics: set and reset stick until changed.
plat_event *plat_event_create(bool signalled);   // null on failure
void plat_event_set(plat_event *e);
void plat_event_reset(plat_event *e);
// 1 when signalled within timeout_ms (0: just test), 0 otherwise.
int  plat_event_wait(plat_event *e, std::uint32_t timeout_ms);
void plat_event_destroy(plat_event *e);

void plat_sleep_ms(std::uint32_t ms);

// true when the process may run on two processors or more (its affinity
// allows it), read anew on each call; only then can a thread that waits
// awake leave a processor to the thread it waits for.
bool plat_several_processors();

// ---- named pipe of the secure-connection bridge ------------------------------
// Windows: \\.\pipe\<name>; POSIX: an abstract Unix-domain socket of that
// name, one instance, peers of the same user only.

struct plat_pipe;
plat_pipe *plat_pipe_create(const char *name);   // null when it cannot be made (e.g. a second instance)
// Waits up to timeout_ms for a client; a client that connected before the
// wait counts. 1 connected, 0 not (time-out, failure, or *cancel became true).
int  plat_pipe_wait_client(plat_pipe *p, std::uint32_t timeout_ms, const std::atomic<bool> *cancel);
long plat_pipe_read(plat_pipe *p, void *dst, std::size_t count);   // bytes read, -1 on error
void plat_pipe_close(plat_pipe *p);              // disconnects and closes
// Client side: opens the pipe (fails when nobody waits on it), writes, closes.
// 1 when the open succeeded. The write does not wait for the server to read:
// a message sent before the server's wait began is read after it.
int  plat_pipe_send(const char *name, const void *data, std::size_t count);

// ---- processes, modules, version information ------------------------------

// 1 when a running process's executable base name contains `name`
// (case-sensitive); its full path goes to path_out when given (an empty text
// when the path cannot be had or does not fit).
int plat_find_process(const char *name, char *path_out, std::size_t path_size);
// Full path of the library's own file (the host's executable when the
// library is not loaded under its own name); 1 on success.
int plat_own_module_path(char *out, std::size_t size);
// Full path of the host process's executable; 1 on success.
// Both give 0 when the path does not fit in `size` bytes.
int plat_host_exe_path(char *out, std::size_t size);

enum plat_version_result { PLAT_VERSION_NONE = 0, PLAT_VERSION_UNREADABLE = 1, PLAT_VERSION_OK = 2 };
// Reads the fixed file version of a file's version resource: NONE when the
// file carries none (size query 0), UNREADABLE when it is there but cannot be
// read or queried, OK with the two 32-bit halves.
plat_version_result plat_file_version(const char *path, std::uint32_t *ms, std::uint32_t *ls);

// ---- directory listing ---------------------------------------------------------

inline constexpr std::uint32_t PLAT_ATTR_DIRECTORY = 0x10;
inline constexpr std::uint32_t PLAT_ATTR_NORMAL = 0x80;
inline constexpr std::uint32_t PLAT_ATTR_LINK = 0x400;

struct plat_dir;
// Lists the directory `dir` (with or without a trailing '\'); null when it
// cannot be listed. Entries come as the platform lists them, "." and ".."
// included.
plat_dir *plat_dir_open(const char *dir);
// Next entry: 1 with its name (narrow text) and attribute word, 0 at the end.
// An entry whose name does not fit in name_size bytes (terminator included)
// is passed over: a name cut short would name another entry.
int  plat_dir_next(plat_dir *d, char *name, std::size_t name_size, std::uint32_t *attributes);
void plat_dir_close(plat_dir *d);

// ---- file system -------------------------------------------------------------

std::FILE *plat_fopen(const char *path, const char *mode);
// Opens a file for reading in binary mode without a stream buffer (each read
// goes straight to the system), with the size of what was opened; null for a
// directory, as plat_fopen.
std::FILE *plat_fopen_read(const char *path, std::uint64_t *size);
// Creates a new file and opens it for writing in binary mode, never opening
// what already stands at the path: null when the path exists in any form
// (file, directory, link, FIFO), with *taken true, or when it cannot be made
// (*taken false).
std::FILE *plat_fcreate_new(const char *path, bool *taken);
// Positions an open file at a 64-bit offset from its start; 1 on success.
int plat_fseek(std::FILE *f, std::uint64_t offset);
// Status query: 1 when the path exists; is_dir and size (64-bit) filled
// (either may be null). A path ending in a separator exists only as a
// directory, on both platforms.
int plat_stat(const char *path, bool *is_dir, std::uint64_t *size);
int plat_mkdir(const char *path);    // 0 on success, as the C runtime
int plat_rmdir(const char *path);    // 0 on success (an empty directory only)
int plat_remove(const char *path);   // 0 on success (a file)
int plat_rename(const char *from, const char *to);  // 0 on success; replaces `to`
// A file that the system removes should the process end before it is kept
// (killed outright included): created exclusively at `path` with its deletion
// pending (Windows; *named true), or without any name in path's folder
// (Linux; *named false, and nothing stands at `path`). Null when something
// stands at the path (*taken true), or when the system or its file system
// makes no such file (*taken false).
std::FILE *plat_fcreate_transient(const char *path, bool *named, bool *taken);
// Keeps the file after it is closed, under `path`: an unnamed one is linked
// in there, never over what stands at it (*taken true then); a named one,
// made at `path`, has its deletion cancelled. 1 on success.
int plat_transient_keep(std::FILE *f, const char *path, bool *taken);
// Removes a link entry itself, never what it leads to (a link to a file or
// to a directory alike).
int plat_remove_link(const char *path);  // 0 on success
// What stands at the path's last name itself, a link not followed: 1 with
// the attribute word a directory listing reports for it (0x400 a link, with
// 0x10 when it leads to a directory; 0x10 a directory; else a file); 0 when
// nothing is there. Trailing separators are not part of the name.
int plat_entry_attributes(const char *path, std::uint32_t *attributes);

// True when two names (one entry's name each, no separator) name the same
// entry as this platform's file system compares names: on Windows without
// regard to ASCII case, on POSIX byte for byte.
bool plat_same_name(std::string_view a, std::string_view b);

// ---- random ----------------------------------------------------------------------

// Fills with bytes from the system's secure source; 1 on success.
int plat_secure_random(void *dst, std::size_t count);

// ---- interrupt -------------------------------------------------------------------

// Calls fn once, on a thread of its own, when the process is asked to stop
// (SIGINT or SIGTERM; console Ctrl-C, Ctrl-Break or close on Windows). Call it
// before starting other threads. 1 on success.
int plat_on_interrupt(void (*fn)());
// The status a shell reports for the interrupt that arrived: 128 + 2 for
// SIGINT, console Ctrl-C or Ctrl-Break, 128 + 15 for SIGTERM or the console
// closed; 0 before any.
int plat_interrupt_status();

// ---- console ----------------------------------------------------------------------

// Shows `prompt` on standard error and reads one line from the terminal
// without echoing it, into out (NUL-terminated, line end removed). 1 on
// success; 0 when there is no terminal or the line does not fit.
int plat_read_secret(const char *prompt, char *out, std::size_t size);
// The name of the device that discards what is written to it.
const char *plat_null_device();
