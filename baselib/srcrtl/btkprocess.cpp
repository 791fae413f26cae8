// The library's default process stream. Its storage is a union whose destructor leaves the
// member alone, so the stream is built by the compiler and outlives every exit routine: a caller
// at exit still reaches a whole DefaultStream, not one torn down to its interfaces.
#include "baselib/srcrtl/btkprocess.h"

namespace {

union StdStreamStorage {
  btkProcess::DefaultStream stream;
  constexpr StdStreamStorage() : stream() {}
  ~StdStreamStorage() {}
};

constinit StdStreamStorage std_stream_storage;

}  // namespace

btkProcess::DefaultStream& btkProcess::StdStream = std_stream_storage.stream;
