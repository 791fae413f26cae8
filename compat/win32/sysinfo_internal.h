// Internal to compat/win32 and its tests: the count of a kernel CPU list.
#pragma once

// The CPUs a kernel CPU list names ("0-3,6,8-9", up to its end or first newline) as the C
// library counts them: each range "N-M" counts M - N + 1 (nothing when M < N), each lone
// number one; 0 when the text is not such a list.
long compat_count_cpu_list(const char* text);
