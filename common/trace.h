// Trace lines on standard output, one write per line. Control bytes that
// come from a value are written as "\xNN" (lower-case hex); a format that
// ends in "\r\n" keeps it, and every line is followed by "\r\n".
#pragma once

#if defined(__GNUC__)
#define KVT_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define KVT_PRINTF(f, a)
#endif

void client_log(const char *format, ...) KVT_PRINTF(1, 2);
void server_log(const char *format, ...) KVT_PRINTF(1, 2);
