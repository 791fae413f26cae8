// The typed calls: one template over the signature catalogue. Each looks the method up with the
// signature its name gives and converts the slot back to exactly that signature, the one
// registration checked, so no method is ever called through a mismatched type.
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "platform/diag/diag.h"

namespace {

// Signatures whose second letter is L take the stream record of the (possibly donor) pfa there.
template <int Sig>
constexpr bool takes_stream = plm_letter_count(Sig) > 1 && plm_signature_letters[Sig][1] == 'L';

template <int Sig, class... Args>
int call_method(const char* who, int method, pfa* p, Args... args) {
  pfa_loc_fn fn = nullptr;
  const int found = pfaloc_get_func(method, &p, Sig, &fn);
  if (found == PFA_STREAM_MISSING) return PFA_STREAM_MISSING;
  if (found != 1) return PFA_NO_METHOD;
  const auto typed = reinterpret_cast<plm_function_t<Sig>>(fn);
  if constexpr (takes_stream<Sig>) {
    if (p->stream == nullptr) {
      dbg_err_crash(who, "pfa_stream missing");
      return PFA_STREAM_MISSING;
    }
    return typed(p, p->stream, args...);
  } else {
    return typed(p, args...);
  }
}

}  // namespace

int pfaloc_call_F(pfa* p, int method) { return call_method<PLM_CALL_F>("pfaloc_call_F", method, p); }

int pfaloc_call_FF(pfa* p, int method, pfa* second) {
  return call_method<PLM_CALL_FF>("pfaloc_call_FF", method, p, second);
}

int pfaloc_call_FP(pfa* p, int method, void* pointer) {
  return call_method<PLM_CALL_FP>("pfaloc_call_FP", method, p, pointer);
}

int pfaloc_call_FPP(pfa* p, int method, void* first, void* second) {
  return call_method<PLM_CALL_FPP>("pfaloc_call_FPP", method, p, first, second);
}

int pfaloc_call_FPPS(pfa* p, int method, void* first, void* second) {
  return call_method<PLM_CALL_FPPS>("pfaloc_call_FPPS", method, p, first, second, PFA_NAME_SIZE);
}

int pfaloc_call_FIPP(pfa* p, int value, void* first, void* second) {
  return call_method<PLM_CALL_FIPP>("pfaloc_call_FIPP", PfaGetFileVersion, p, value, first, second);
}

// The access test answers 0 (not accessible) for a null or invalid pfa, as the open path expects.
int pfaloc_call_FII(pfa* p, int first, int second) {
  if (!pfa_is_valid(p)) return 0;
  return call_method<PLM_CALL_FII>("pfaloc_call_FII", PfaAccess, p, first, second);
}

int pfaloc_call_FL(pfa* p, int method) { return call_method<PLM_CALL_FL>("pfaloc_call_FL", method, p); }

int pfaloc_call_FLI(pfa* p, int method, int value) {
  return call_method<PLM_CALL_FLI>("pfaloc_call_FLI", method, p, value);
}

int pfaloc_call_FLP(pfa* p, int method, void* pointer) {
  return call_method<PLM_CALL_FLP>("pfaloc_call_FLP", method, p, pointer);
}

int pfaloc_call_FLPII(pfa* p, void* pointer, int first, int second) {
  return call_method<PLM_CALL_FLPII>("pfaloc_call_FLPII", PfaWriteFile, p, pointer, first, second);
}

int pfaloc_call_FLPPI(pfa* p, int method, void* first, void* second, int value) {
  return call_method<PLM_CALL_FLPPI>("pfaloc_call_FLPPI", method, p, first, second, value);
}

int pfaloc_call_FLPPIPII(pfa* p, void* first, void* second, int third, void* fourth, int fifth, int sixth) {
  return call_method<PLM_CALL_FLPPIPII>("pfaloc_call_FLPPIPII", PfaFopen, p, first, second, third, fourth,
                                        fifth, sixth);
}

int pfaloc_call_FLPPPI(pfa* p, int method, void* first, void* second, void* third, int value) {
  return call_method<PLM_CALL_FLPPPI>("pfaloc_call_FLPPPI", method, p, first, second, third, value);
}

int pfaloc_call_FLPIII(pfa* p, int method, void* pointer, int first, int second, int third) {
  return call_method<PLM_CALL_FLPIII>("pfaloc_call_FLPIII", method, p, pointer, first, second, third);
}
