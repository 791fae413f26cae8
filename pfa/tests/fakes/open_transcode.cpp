// Test-only fake of the transcoding layer's settling of an encoding, as the append probe uses it:
// the stream is settled in the encoding asked for (unknown becomes UTF-8), and a Unicode
// encoding's mark goes into the buffer when not sniffing.
#include <string>

#include "baselib/unicode/uconv.h"
#include "pfa/streams/open_pending.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/tests/fakes/open_fakes.h"

void pfa_prepare_encoding(int* mark_length, pfa_stream* stream, int requested, int sniff, unsigned char* bytes) {
  open_fakes::prepare_calls.push_back(std::to_string(requested) + "/" + std::to_string(sniff));
  if (mark_length != nullptr) *mark_length = 0;
  if (stream->prepared) return;
  const int encoding = requested == -4 ? 1 : requested;
  if (!sniff && encoding >= 1 && encoding <= 5) {
    if (bytes == nullptr) return;
    const unsigned length = btk_write_bom(bytes, 4, static_cast<unsigned>(encoding));
    if (mark_length != nullptr) *mark_length = static_cast<int>(length);
    stream->bom_length = length;
  }
  stream->encoding = encoding;
  stream->prepared = 1;
}
