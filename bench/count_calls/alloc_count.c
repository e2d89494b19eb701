/* Counts the heap allocations of a process it is preloaded into and writes
 * "ALLOCS <allocations> <frees>" to the file named by KVT_ALLOC_COUNT_OUT when
 * the process exits. Allocations are passed on to the C library's own
 * routines, so nothing else changes. Linux/glibc only: a benchmark tool. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);
extern void __libc_free(void *);

static atomic_ulong allocs;
static atomic_ulong frees;

void *malloc(size_t n) {
  atomic_fetch_add_explicit(&allocs, 1, memory_order_relaxed);
  return __libc_malloc(n);
}

void *calloc(size_t count, size_t n) {
  atomic_fetch_add_explicit(&allocs, 1, memory_order_relaxed);
  return __libc_calloc(count, n);
}

void *realloc(void *p, size_t n) {
  atomic_fetch_add_explicit(&allocs, 1, memory_order_relaxed);
  return __libc_realloc(p, n);
}

void *memalign(size_t align, size_t n) {
  atomic_fetch_add_explicit(&allocs, 1, memory_order_relaxed);
  return __libc_memalign(align, n);
}

void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void **out, size_t align, size_t n) {
  void *p = memalign(align, n);
  if (p == NULL) return 12; /* ENOMEM */
  *out = p;
  return 0;
}

void free(void *p) {
  if (p != NULL) atomic_fetch_add_explicit(&frees, 1, memory_order_relaxed);
  __libc_free(p);
}

/* Runs after main returns or exit() is called; a plain write, no FILE, so
 * the report does not allocate. */
__attribute__((destructor)) static void report(void) {
  const char *out = getenv("KVT_ALLOC_COUNT_OUT");
  if (out == NULL || out[0] == '\0') return;
  char line[96];
  int n = snprintf(line, sizeof line, "ALLOCS %lu %lu\n", (unsigned long)atomic_load(&allocs),
                   (unsigned long)atomic_load(&frees));
  int fd = open(out, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  if (n > 0) (void)!write(fd, line, (size_t)n);
  close(fd);
}
