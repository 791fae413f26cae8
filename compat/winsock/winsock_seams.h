// WinSock's test seams: forced start-up and clean-up failures and the start-up count. Only the
// module's own sources and the tests include this header.
#pragma once

// Test seam: a non-zero `startup_error` is returned by the next WSAStartup calls; a non-zero
// `cleanup_error` makes WSACleanup fail with that last error. Zeros restore normal behaviour.
void compat_winsock_set_failures(int startup_error, int cleanup_error);
// The current start-up count, for tests.
int compat_winsock_startup_count();
