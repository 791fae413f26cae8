// The math functions that ICU's static archives call, for programs linked with the static
// runtime (tool/CMakeLists.txt): each loads glibc's libm on its first call and jumps to libm's
// own function from then on. ICU reaches them only from calendars, plural rules, units and the
// line-break engine, which a run of the tool never enters, so the tool starts without loading
// libm at all (loading it cost some 5% of a whole run). Results, errno and floating-point
// exceptions are libm's own: these are the same functions, bound later.
//
// Linked as an object ahead of the ICU archives, so its definitions satisfy their references
// and the linker (--as-needed) drops libm. A math function ICU starts to need that is not
// here brings libm back as a dependency; the end-to-end tests check the tool needs only libc.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// libm is part of glibc and always installed with it: failing to load it is a broken system,
// reported like the dynamic loader reports a missing library.
[[noreturn]] void libm_missing(const char* what) {
  std::fprintf(stderr, "error while loading libm.so.6: %s\n", what != nullptr ? what : "unknown error");
  std::abort();
}

void* libm_symbol(const char* name) {
  static void* const libm = [] {
    void* handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) libm_missing(dlerror());
    return handle;
  }();
  void* symbol = dlsym(libm, name);
  if (symbol == nullptr) libm_missing(dlerror());
  return symbol;
}

template <class Function>
Function* bind(const char* name) {
  return reinterpret_cast<Function*>(libm_symbol(name));
}

}  // namespace

// One definition per function: its libm counterpart is looked up once (thread-safe local
// static), under the name's default version, which is the version a link against libm binds.
#define MORVIK_LAZY_LIBM(result, name, params, args)          \
  extern "C" result name params {                             \
    static auto* const real = bind<result params>(#name);     \
    return real args;                                         \
  }

MORVIK_LAZY_LIBM(double, acos, (double x), (x))
MORVIK_LAZY_LIBM(double, asin, (double x), (x))
MORVIK_LAZY_LIBM(double, atan, (double x), (x))
MORVIK_LAZY_LIBM(double, atan2, (double y, double x), (y, x))
MORVIK_LAZY_LIBM(double, cos, (double x), (x))
MORVIK_LAZY_LIBM(double, sin, (double x), (x))
MORVIK_LAZY_LIBM(double, tan, (double x), (x))
MORVIK_LAZY_LIBM(void, sincos, (double x, double* s, double* c), (x, s, c))
MORVIK_LAZY_LIBM(double, floor, (double x), (x))
MORVIK_LAZY_LIBM(double, round, (double x), (x))
MORVIK_LAZY_LIBM(double, fmod, (double x, double y), (x, y))
MORVIK_LAZY_LIBM(double, modf, (double x, double* whole), (x, whole))
MORVIK_LAZY_LIBM(double, log, (double x), (x))
MORVIK_LAZY_LIBM(double, pow, (double x, double y), (x, y))
MORVIK_LAZY_LIBM(float, expf, (float x), (x))
MORVIK_LAZY_LIBM(float, tanhf, (float x), (x))

#undef MORVIK_LAZY_LIBM
