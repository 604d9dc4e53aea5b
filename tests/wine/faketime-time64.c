/* Lets libfaketime reach 32-bit Wine. Wine's 32-bit ntdll is built with a
 * 64-bit time_t and reads the clock through glibc's __clock_gettime64, which
 * the libfaketime of Debian 12 (0.9.10) does not replace: under it, Windows
 * programs saw the real time. Preloaded before libfaketime, this gives that
 * entry point libfaketime's clock_gettime. Built for i386 by
 * tests/wine/run-parity.sh, without the C library's headers (the machine has
 * no 32-bit ones): the two timespec layouts of i386 are spelled out here. */

struct timespec32 {
  long tv_sec;
  long tv_nsec;
};

struct timespec64 {
  long long tv_sec;
  long tv_nsec;
  long padding;
};

extern int clock_gettime(int clock, struct timespec32* now);

int __clock_gettime64(int clock, struct timespec64* now) {
  struct timespec32 got;
  const int result = clock_gettime(clock, &got);
  if (result == 0) {
    now->tv_sec = got.tv_sec;
    now->tv_nsec = got.tv_nsec;
    now->padding = 0;
  }
  return result;
}
