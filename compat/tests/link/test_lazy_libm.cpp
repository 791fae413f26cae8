// The lazily bound math functions, linked into this test program as into the tool: each call
// goes through the program's own definition, which must give libm's answer bit for bit (the
// right function under the right name and signature) and leave errno as libm leaves it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace {

void* libm() {
  static void* handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <class Function>
Function* real(const char* name) {
  return reinterpret_cast<Function*>(dlsym(libm(), name));
}

template <class T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Volatile, so the compiler neither folds the calls nor inlines its own versions of them.
volatile double inputs[] = {0.0, -0.0, 0.5, -0.75, 1.0, 2.5, -3.5, 1e-300, 1e300, 123456.789, INFINITY, NAN};

TEST(LazyLibm, TheProgramCallsItsOwnDefinitions) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&::sin), &info), 0);
  ASSERT_NE(libm(), nullptr);
  EXPECT_NE(reinterpret_cast<void*>(&::sin), dlsym(libm(), "sin"));
}

TEST(LazyLibm, OneArgumentFunctionsAnswerAsLibm) {
  struct Case {
    const char* name;
    double (*lazy)(double);
  };
  const Case cases[] = {{"acos", ::acos}, {"asin", ::asin}, {"atan", ::atan}, {"cos", ::cos},   {"sin", ::sin},
                        {"tan", ::tan},   {"floor", ::floor}, {"round", ::round}, {"log", ::log}};
  for (const Case& c : cases) {
    auto* reference = real<double(double)>(c.name);
    ASSERT_NE(reference, nullptr) << c.name;
    for (double x : inputs) EXPECT_TRUE(same_bits(c.lazy(x), reference(x))) << c.name << "(" << x << ")";
  }
}

TEST(LazyLibm, TwoArgumentAndFloatFunctionsAnswerAsLibm) {
  struct Case {
    const char* name;
    double (*lazy)(double, double);
  };
  const Case cases[] = {{"atan2", ::atan2}, {"fmod", ::fmod}, {"pow", ::pow}};
  for (const Case& c : cases) {
    auto* reference = real<double(double, double)>(c.name);
    ASSERT_NE(reference, nullptr) << c.name;
    for (double x : inputs)
      for (double y : inputs) EXPECT_TRUE(same_bits(c.lazy(x, y), reference(x, y))) << c.name << "(" << x << ", " << y << ")";
  }
  auto* expf_ref = real<float(float)>("expf");
  auto* tanhf_ref = real<float(float)>("tanhf");
  for (double x : inputs) {
    const auto f = static_cast<float>(x);
    EXPECT_TRUE(same_bits(::expf(f), expf_ref(f))) << "expf(" << f << ")";
    EXPECT_TRUE(same_bits(::tanhf(f), tanhf_ref(f))) << "tanhf(" << f << ")";
  }
}

TEST(LazyLibm, OutParametersAndErrnoAreLibms) {
  auto* sincos_ref = real<void(double, double*, double*)>("sincos");
  auto* modf_ref = real<double(double, double*)>("modf");
  for (double x : inputs) {
    double s = 0, c = 0, s_ref = 1, c_ref = 1;
    ::sincos(x, &s, &c);
    sincos_ref(x, &s_ref, &c_ref);
    EXPECT_TRUE(same_bits(s, s_ref) && same_bits(c, c_ref)) << "sincos(" << x << ")";
    double whole = 0, whole_ref = 1;
    EXPECT_TRUE(same_bits(::modf(x, &whole), modf_ref(x, &whole_ref))) << "modf(" << x << ")";
    EXPECT_TRUE(same_bits(whole, whole_ref)) << "modf(" << x << ")";
  }
  volatile double minus_one = -1.0, zero = 0.0;
  errno = 0;
  EXPECT_TRUE(std::isnan(::log(minus_one)));
  EXPECT_EQ(errno, EDOM);
  errno = 0;
  EXPECT_EQ(::log(zero), -INFINITY);
  EXPECT_EQ(errno, ERANGE);
}

}  // namespace
