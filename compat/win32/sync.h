// Critical sections, thread-local storage slots, interlocked operations and thread/process ids.
// A CRITICAL_SECTION is recursive, as on Windows, and records its owner and recursion count.
// Leaving a section the caller does not hold does nothing.
// None of these functions allocate: base initialisation uses them before memory management exists.
#pragma once

#include "compat/base/wintypes.h"

struct CRITICAL_SECTION {
  LONG LockCount;       // threads inside or waiting, minus one (-1: free)
  LONG RecursionCount;  // entries held by the owner
  DWORD OwningThread;   // thread id of the owner, 0 when free
  DWORD SpinCount;
  alignas(16) unsigned char Opaque[48];  // the Linux mutex behind it
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

LONG InterlockedIncrement(LONG volatile* target);
LONG InterlockedDecrement(LONG volatile* target);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
void Sleep(DWORD milliseconds);
