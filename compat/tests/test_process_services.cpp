// The environment with Windows rules, WinSock bookkeeping, and the two ways the process ends
// on purpose: an unhandled exception and a forced crash.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>

#include "compat/crt/environ.h"
#include "compat/win32/exceptions.h"
#include "compat/winsock/winsock.h"
#include "compat/winsock/winsock_seams.h"

namespace {

TEST(Environment, NamesMatchWithoutCase) {
  ASSERT_EQ(crt::_putenv("MorvikProbe=one"), 0);
  ASSERT_NE(crt::getenv("MORVIKPROBE"), nullptr);
  EXPECT_STREQ(crt::getenv("morvikprobe"), "one");
  // A second spelling replaces the variable rather than adding a twin.
  ASSERT_EQ(crt::_putenv("MORVIKPROBE=two"), 0);
  EXPECT_STREQ(crt::getenv("MorvikProbe"), "two");
  EXPECT_EQ(::getenv("MorvikProbe"), nullptr);
  EXPECT_STREQ(::getenv("MORVIKPROBE"), "two");
  ASSERT_EQ(crt::_putenv("morvikprobe="), 0);
  EXPECT_EQ(crt::getenv("MORVIKPROBE"), nullptr);
}

TEST(Environment, PutenvCopiesItsText) {
  char text[] = "MORVIK_COPY=abc";
  ASSERT_EQ(crt::_putenv(text), 0);
  text[12] = 'x';
  EXPECT_STREQ(crt::getenv("MORVIK_COPY"), "abc");
  crt::_putenv("MORVIK_COPY=");
}

TEST(Environment, EmptyValueIsNotASetting) {
  // "NAME=" removes, so an empty value cannot be stored through _putenv; one set from outside
  // (setenv) is found with its empty value.
  setenv("MORVIK_EMPTY", "", 1);
  ASSERT_NE(crt::getenv("morvik_empty"), nullptr);
  EXPECT_STREQ(crt::getenv("morvik_empty"), "");
  unsetenv("MORVIK_EMPTY");
}

TEST(Environment, BadTextIsRefused) {
  for (const char* text : {static_cast<const char*>(nullptr), "NOEQUALS", "=value"}) {
    errno = 0;
    EXPECT_EQ(crt::_putenv(text), -1) << (text ? text : "(null)");
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(crt::getenv(""), nullptr);
  EXPECT_EQ(crt::getenv(nullptr), nullptr);
  EXPECT_EQ(crt::getenv("A=B"), nullptr);
}

TEST(WinSock, StartupCountsAndCleanupWithoutStartupFails) {
  WSADATA data;
  int before = compat_winsock_startup_count();
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(compat_winsock_startup_count(), before + 1);
  EXPECT_EQ(WSACleanup(), 0);
  while (compat_winsock_startup_count() > 0) WSACleanup();
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);
}

TEST(WinSock, SeamMakesCallsFail) {
  WSADATA data;
  compat_winsock_set_failures(WSASYSNOTREADY, WSAENETDOWN);
  EXPECT_EQ(WSAStartup(0x0101, &data), WSASYSNOTREADY);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
  compat_winsock_set_failures(0, 0);
}

TEST(ProcessEndDeathTest, RaiseExceptionNamesTheCodeAndAborts) {
  EXPECT_EXIT(RaiseException(EXCEPTION_NONCONTINUABLE_EXCEPTION, EXCEPTION_NONCONTINUABLE, 0, nullptr),
              testing::KilledBySignal(SIGABRT), "Unhandled exception 0xC0000025 \\(non-continuable\\)");
}

TEST(ProcessEndDeathTest, ForcedCrashIsARealSegmentationFault) {
  EXPECT_EXIT(compat_force_crash(), testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
