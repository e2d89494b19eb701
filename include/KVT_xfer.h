/* KVT_xfer: file and settings transfer between a PC and a KVT device.
 *
 * Every function returns 1 for success and 0 for failure, unless noted; the
 * reason is read back with client_errmsg or server_errmsg. */
#ifndef KVT_XFER_H
#define KVT_XFER_H

#include <stdint.h>

/* One calling convention for every export and for the progress callback. */
#ifndef KVT_CALL
#  if defined(_WIN32)
#    define KVT_CALL __cdecl
#  else
#    define KVT_CALL
#  endif
#endif

#if defined(_WIN32)
#  define KVT_API
#elif defined(KVT_BUILDING_LIBRARY)
#  define KVT_API __attribute__((visibility("default")))
#else
#  define KVT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- error codes ----
 * client_errmsg and server_errmsg give one 32-bit code: the class of the
 * stage or command that failed in bits 16 to 23, the reason in the lower 16
 * bits, and KVT_CODE_REMOTE when the device reported the code in its reply.
 * A class with reason 0 is the stage's failure without a reason of its own;
 * KVT_CODE_REMOTE alone is the server's failed bind or accept. */
#define KVT_CLASS_MASK   0x00FF0000u
#define KVT_REASON_MASK  0x0000FFFFu
#define KVT_CODE_REMOTE  0x01000000u

#define KVT_CLASS_CONNECT  0x00010000u  /* TCP connection and handshake */
#define KVT_CLASS_LOGIN    0x00020000u
#define KVT_CLASS_GET      0x00030000u  /* download */
#define KVT_CLASS_PUT      0x00040000u  /* upload */
#define KVT_CLASS_VERSION  0x00050000u  /* the device's program versions */
#define KVT_CLASS_CNG      0x00060000u  /* change notice */
#define KVT_CLASS_TIMEOUT  0x00070000u  /* the server's time-outs */
#define KVT_CLASS_DELETE   0x00080000u
#define KVT_CLASS_USER     0x00090000u  /* account change */
#define KVT_CLASS_WRITE    0x000A0000u  /* item write */
#define KVT_CLASS_READ     0x000B0000u  /* item read */
#define KVT_CLASS_MODEL    0x000C0000u  /* model check */

#define KVT_E_NOT_INITIALISED  1u   /* client_init has not succeeded */
#define KVT_E_NULL_POINTER     2u   /* a required answer pointer or text is null */
#define KVT_E_BAD_TEXT         3u   /* a text or path missing, too long or refused */
#define KVT_E_NO_MEMORY        4u   /* no memory, or a worker thread could not start */
#define KVT_E_CLIENT_RECV      5u   /* the client's receive failed or the peer closed */
#define KVT_E_CIPHER           6u   /* the challenge or the account could not be enciphered */
#define KVT_E_DECIPHER         7u
#define KVT_E_REFUSED          8u   /* server: login or model refused; client: a malformed refusal */
#define KVT_E_BAD_LETTER       9u   /* a reply letter other than 'o' and 'n' */
#define KVT_E_COMPLEMENT      10u   /* a damaged message header */
#define KVT_E_MAGIC           12u   /* an unreadable message (the ends hold different accounts) */
#define KVT_E_TIMEOUT_VALUE   14u   /* a time-out value of the wrong length */
#define KVT_E_PART_LENGTH     15u   /* a reply part of the wrong length */
#define KVT_E_NO_CHALLENGE    16u
#define KVT_E_SEND            17u   /* a send failed or timed out */
#define KVT_E_FILE_READ       18u   /* a file missing or unreadable, or no version list */
#define KVT_E_LIST_DIR        19u
#define KVT_E_FILE_WRITE      20u   /* a file or folder that cannot be made or written */
#define KVT_E_DELETE          21u
#define KVT_E_NOT_RUNNING     22u   /* the device application is not running */
#define KVT_E_UNKNOWN_ITEM    23u
#define KVT_E_RECV_TIMEOUT    24u   /* no reply within the receive time-out */
#define KVT_E_SERVER_RECV     25u   /* the server's receive failed or the peer closed */
#define KVT_E_ABORTED         26u   /* client_put_abort; written without a class */
#define KVT_E_SESSION_BUSY    27u   /* another session is open in this process */

/* ---- progress of a background upload ----
 * One report KVT_PROGRESS_STARTED, one KVT_PROGRESS_FILE for each file of a
 * tree as its message goes out (none for a single file), then exactly one
 * final report: done, aborted (the code is KVT_E_ABORTED) or failed. */
#define KVT_PROGRESS_STARTED  1
#define KVT_PROGRESS_FILE     2
#define KVT_PROGRESS_DONE     3
#define KVT_PROGRESS_ABORTED  4
#define KVT_PROGRESS_FAILED   5

typedef void (KVT_CALL *kvt_progress_fn)(int report);

/* ---- client end (PC) ----
 * One session is open in a process at a time: an export that talks to the
 * device while another session is open (a background upload, for example)
 * fails at once with KVT_CLASS_CONNECT | KVT_E_SESSION_BUSY and leaves the open session untouched. */
KVT_API int   KVT_CALL client_init(const char *address, unsigned short port, const char *login,
                                   const char *password, const char *local_dir);
KVT_API int   KVT_CALL client_init_v1_1(const char *address, unsigned short port, const char *login,
                                        const char *password, const char *local_dir, const char *model);
KVT_API int   KVT_CALL client_errmsg(uint32_t *code);
KVT_API int   KVT_CALL client_set_tout(int32_t send_ms, int32_t recv_ms);
KVT_API int   KVT_CALL client_dllver(char *out);
KVT_API int   KVT_CALL client_version_free(void);
KVT_API int   KVT_CALL client_put(const char *path);
KVT_API int   KVT_CALL client_cb_put(const char *path, kvt_progress_fn progress);
KVT_API int   KVT_CALL client_put_abort(void);
KVT_API int   KVT_CALL client_get(const char *remote_path);
KVT_API int   KVT_CALL client_delete(const char *target);
KVT_API int   KVT_CALL client_cng(void);
KVT_API int   KVT_CALL client_modelcode(uint32_t *code);
KVT_API int   KVT_CALL client_set_srv_tout(int32_t send_ms, int32_t recv_ms);
KVT_API int   KVT_CALL client_user(const char *new_login, const char *new_password);
KVT_API char *KVT_CALL client_version(void);
KVT_API char *KVT_CALL client_version2(void);
KVT_API int   KVT_CALL client_write(const char *item);

/* ---- server end (device) ---- */
KVT_API int KVT_CALL server_start(unsigned short port);
KVT_API int KVT_CALL server_errmsg(uint32_t *code);
KVT_API int KVT_CALL server_current(const char *dir);
KVT_API int KVT_CALL server_dllver(char *out);
KVT_API int KVT_CALL server_end(void);
KVT_API int KVT_CALL server_debug_print(unsigned char flag);
KVT_API int KVT_CALL server_cng(unsigned char *count);
KVT_API int KVT_CALL server_account(const char *login, const char *password);
KVT_API int KVT_CALL server_cng_wait_ssl(unsigned char *out, int32_t request, uint32_t value);
KVT_API int KVT_CALL server_initstart(unsigned short port, const char *login, const char *password,
                                      const char *dir);
KVT_API int KVT_CALL server_initstart_v1_1(unsigned short port, const char *login, const char *password,
                                           const char *dir, const char *model);
KVT_API int KVT_CALL server_model(const char *model);

#ifdef __cplusplus
}
#endif

#endif
