// NetBIOS as far as a program asks it about the machine's own adapters: enumerate the LAN
// adapters (NCBENUM), reset one (NCBRESET) and read its adapter status (NCBASTAT), whose
// first six bytes are the adapter's current hardware address. There is no NetBIOS name
// service or session traffic behind it. The adapters come from one link-view snapshot
// (compat/netcards/linkview.h), taken at each NCBENUM and at the first NCBASTAT after an
// NCBRESET, and held until the next one; an NCBRESET checks its LANA against the snapshot held.
// Only that snapshot and the test seams (netbios_seams.h) are kept.
//
// Choices, where Windows and Linux differ:
// - Adapters (LANA numbers 0, 1, ...): the Ethernet-like interfaces (hardware type 1, in the
//   process's own network namespace) that are not loopback, in the order the link view gives
//   them: the registered network cards first, then the others whose address is permanent,
//   then those with an address a user set, then those with kernel-random or stolen addresses,
//   each group by interface index. At most MAX_LANA + 1 adapters.
// - Commands complete at once. ASYNCH is accepted and ignored: the final code is returned
//   and stored, the post routine is not called and the event not signalled.
// - The return code is returned, and stored in ncb_retcode and ncb_cmd_cplt. A null NCB
//   answers NRC_INVADDRESS (nothing is stored).
// - NCBENUM: ncb_buffer must hold the count byte and one byte per adapter (the tool passes
//   a whole LANA_ENUM); less, or a null buffer: NRC_BUFLEN. ncb_length is set to the bytes
//   written.
// - NCBRESET: NRC_GOODRET for a valid LANA (the session and name limits are not kept),
//   NRC_BRIDGE for an invalid one.
// - NCBASTAT: only the local adapter ("*" as the first byte of ncb_callname) is answered; a
//   remote name times out (NRC_CMDTMO), as there is no NetBIOS on the network here. The
//   buffer must hold a whole ADAPTER_STATUS (60 bytes), else NRC_BUFLEN; the record names no
//   NetBIOS names (name_count 0) and ncb_length is set to its size. adapter_address is the
//   interface's current hardware address; adapter_type 0xFE (Ethernet), rev_major 3; the
//   counters are 0. Windows asks for an NCBRESET first in a process; not required here.
// - Other commands: NRC_ILLCMD.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compat/base/wintypes.h"

constexpr int NCBNAMSZ = 16;
constexpr int MAX_LANA = 254;

// Commands.
constexpr UCHAR NCBRESET = 0x32;
constexpr UCHAR NCBASTAT = 0x33;
constexpr UCHAR NCBENUM = 0x37;
constexpr UCHAR ASYNCH = 0x80;

// Return codes.
constexpr UCHAR NRC_GOODRET = 0x00;
constexpr UCHAR NRC_BUFLEN = 0x01;
constexpr UCHAR NRC_ILLCMD = 0x03;
constexpr UCHAR NRC_CMDTMO = 0x05;
constexpr UCHAR NRC_INCOMP = 0x06;
constexpr UCHAR NRC_BADDR = 0x07;
constexpr UCHAR NRC_SNUMOUT = 0x08;
constexpr UCHAR NRC_NORES = 0x09;
constexpr UCHAR NRC_SCLOSED = 0x0A;
constexpr UCHAR NRC_CMDCAN = 0x0B;
constexpr UCHAR NRC_DUPNAME = 0x0D;
constexpr UCHAR NRC_NAMTFUL = 0x0E;
constexpr UCHAR NRC_ACTSES = 0x0F;
constexpr UCHAR NRC_LOCTFUL = 0x11;
constexpr UCHAR NRC_REMTFUL = 0x12;
constexpr UCHAR NRC_ILLNN = 0x13;
constexpr UCHAR NRC_NOCALL = 0x14;
constexpr UCHAR NRC_NOWILD = 0x15;
constexpr UCHAR NRC_INUSE = 0x16;
constexpr UCHAR NRC_NAMERR = 0x17;
constexpr UCHAR NRC_SABORT = 0x18;
constexpr UCHAR NRC_NAMCONF = 0x19;
constexpr UCHAR NRC_IFBUSY = 0x21;
constexpr UCHAR NRC_TOOMANY = 0x22;
constexpr UCHAR NRC_BRIDGE = 0x23;
constexpr UCHAR NRC_CANOCCR = 0x24;
constexpr UCHAR NRC_CANCEL = 0x26;
constexpr UCHAR NRC_DUPENV = 0x30;
constexpr UCHAR NRC_ENVNOTDEF = 0x34;
constexpr UCHAR NRC_OSRESNOTAV = 0x35;
constexpr UCHAR NRC_MAXAPPS = 0x36;
constexpr UCHAR NRC_NOSAPS = 0x37;
constexpr UCHAR NRC_NORESOURCES = 0x38;
constexpr UCHAR NRC_INVADDRESS = 0x39;
constexpr UCHAR NRC_INVDDID = 0x3B;
constexpr UCHAR NRC_LOCKFAIL = 0x3C;
constexpr UCHAR NRC_OPENERR = 0x3F;
constexpr UCHAR NRC_SYSTEM = 0x40;
constexpr UCHAR NRC_PENDING = 0xFF;

// The network control block, laid out as on 64-bit Windows.
struct NCB {
  UCHAR ncb_command;
  UCHAR ncb_retcode;
  UCHAR ncb_lsn;
  UCHAR ncb_num;
  UCHAR* ncb_buffer;
  WORD ncb_length;
  UCHAR ncb_callname[NCBNAMSZ];
  UCHAR ncb_name[NCBNAMSZ];
  UCHAR ncb_rto;
  UCHAR ncb_sto;
  void (*ncb_post)(NCB*);
  UCHAR ncb_lana_num;
  UCHAR ncb_cmd_cplt;
  UCHAR ncb_reserve[18];
  HANDLE ncb_event;
};
using PNCB = NCB*;

struct LANA_ENUM {
  UCHAR length;
  UCHAR lana[MAX_LANA + 1];
};

struct ADAPTER_STATUS {
  UCHAR adapter_address[6];
  UCHAR rev_major;
  UCHAR reserved0;
  UCHAR adapter_type;
  UCHAR rev_minor;
  WORD duration;
  WORD frmr_recv;
  WORD frmr_xmit;
  WORD iframe_recv_err;
  WORD xmit_aborts;
  DWORD xmit_success;
  DWORD recv_success;
  WORD iframe_xmit_err;
  WORD recv_buff_unavail;
  WORD t1_timeouts;
  WORD ti_timeouts;
  DWORD reserved1;
  WORD free_ncbs;
  WORD max_cfg_ncbs;
  WORD max_ncbs;
  WORD xmit_buf_unavail;
  WORD max_dgram_size;
  WORD pending_sess;
  WORD max_cfg_sess;
  WORD max_sess;
  WORD max_sess_pkt_size;
  WORD name_count;
};

struct NAME_BUFFER {
  UCHAR name[NCBNAMSZ];
  UCHAR name_num;
  UCHAR name_flags;
};

static_assert(sizeof(NCB) == 96 && offsetof(NCB, ncb_buffer) == 8 && offsetof(NCB, ncb_lana_num) == 64 &&
              offsetof(NCB, ncb_event) == 88);
static_assert(sizeof(LANA_ENUM) == 256 && sizeof(ADAPTER_STATUS) == 60 && sizeof(NAME_BUFFER) == 18);

UCHAR Netbios(NCB* ncb);

// One adapter: its interface name and its current hardware address.
struct compat_netbios_adapter {
  std::string name;
  BYTE address[6];
};

// The machine's adapters in LANA order, from a snapshot of its own (interface names and
// current addresses); the seam's list when one is set.
std::vector<compat_netbios_adapter> compat_netbios_adapters();
