/* Preloaded into a program under test (LD_PRELOAD): every allocation of at
   least HOVRA_FAIL_HELPER_MALLOC bytes made on a thread other than the
   process's first fails, as it does when a helper thread runs out of memory
   while the calling thread still has some. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* old, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

#define EXPORTED __attribute__((visibility("default")))

static size_t Threshold(void) {
  static size_t threshold = 0;
  if (threshold == 0) {
    const char* text = getenv("HOVRA_FAIL_HELPER_MALLOC");
    threshold = text != NULL ? strtoull(text, NULL, 10) : 0;
    if (threshold == 0) threshold = (size_t)-1;
  }
  return threshold;
}

static int Fails(size_t size) { return size >= Threshold() && syscall(SYS_gettid) != getpid(); }

EXPORTED void* malloc(size_t size) {
  if (Fails(size)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

EXPORTED void* calloc(size_t count, size_t size) {
  if (size != 0 && count > (size_t)-1 / size) return __libc_calloc(count, size);
  if (Fails(count * size)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(count, size);
}

EXPORTED void* realloc(void* old, size_t size) {
  if (Fails(size)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(old, size);
}

EXPORTED void* aligned_alloc(size_t alignment, size_t size) {
  if (Fails(size)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_memalign(alignment, size);
}

EXPORTED int posix_memalign(void** to, size_t alignment, size_t size) {
  if (Fails(size)) return ENOMEM;
  void* p = __libc_memalign(alignment, size);
  if (p == NULL) return ENOMEM;
  *to = p;
  return 0;
}
