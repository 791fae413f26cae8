// The call signatures and the method catalogue of the location types as X-macro lists: the one
// source of the registry's tables, its name texts and the types of its typed calls.
#pragma once

// X(letters): the argument letters of each call signature, in index order. F a pfa, L the
// stream record of the pfa before it, P a pointer, I an int, S the output buffer's size.
#define PFA_LOC_SIGNATURES(X) \
  X(F) \
  X(FF) \
  X(FFP) \
  X(FI) \
  X(FII) \
  X(FIP) \
  X(FL) \
  X(FLFL) \
  X(FLFLPP) \
  X(FLI) \
  X(FLP) \
  X(FLPI) \
  X(FLPII) \
  X(FLPIII) \
  X(FLPPI) \
  X(FLPPPI) \
  X(FLPPIPII) \
  X(FP) \
  X(FPP) \
  X(FPPP) \
  X(FPPS) \
  X(PP) \
  X(PPP) \
  X(PPPP) \
  X(PPPPP) \
  X(FPIPPPP) \
  X(FFIIIPP) \
  X(FPPPP) \
  X(P) \
  X(FLPP) \
  X(FIPP) \
  X(FIPPP) \
  X(FLFIIIPPP) \
  X(FFPPPP) \
  X(FPPPPP) \
  X(FIIIPP)

// X(name, signature letters, attributes): the methods in id order; attribute 1 marks a stream
// method, which a pfa with a borrowed stream calls on its donor.
#define PFA_LOC_METHODS(X) \
  X(PfaDeviceIdx, F, 0) \
  X(PfaHostIdx, F, 0) \
  X(PfaPathIdx, F, 0) \
  X(PfaClaimLocation, FPPP, 0) \
  X(PfaGetLocationString, FPPS, 0) \
  X(PfaGetNeutralLocation, FPPS, 0) \
  X(PfaFgetc, FL, 1) \
  X(PfaUngetc, FLI, 1) \
  X(PfaDbgShowStream, FL, 1) \
  X(PfaOpen, FLPIII, 1) \
  X(PfaFopen, FLPPIPII, 1) \
  X(PfaCloseFile, FL, 0) \
  X(PfaSetbuf, FLP, 1) \
  X(PfaSetvbuf, FLPII, 1) \
  X(PfaGetFilePosition, FLP, 1) \
  X(PfaSetFilePosition, FLP, 1) \
  X(PfaRewindFile, FL, 1) \
  X(PfaUnwindFile, FL, 1) \
  X(PfaReadFile, FLPPI, 1) \
  X(PfaFseek, FLPIII, 1) \
  X(PfaFgets, FLPPI, 1) \
  X(PfaWriteFile, FLPII, 1) \
  X(PfaFputs, FLP, 1) \
  X(PfaCopyThruCookie, FLFLPP, 1) \
  X(PfaFlushFile, FL, 1) \
  X(PfaDeleteFile, F, 0) \
  X(PfaTruncateFile, FLP, 1) \
  X(PfaMakeDir, F, 0) \
  X(PfaRemoveDir, F, 0) \
  X(PfaMoveDir, FF, 0) \
  X(PfaDirOpen, FLPPPI, 1) \
  X(PfaDirClose, FL, 1) \
  X(PfaDirReadNext, FLPPPI, 1) \
  X(PfaDirCacheEligible, FP, 1) \
  X(PfaDirCacheInvalid, FLP, 1) \
  X(PfaAccess, FII, 0) \
  X(PfaGetFileTime, FPPP, 0) \
  X(PfaGetMode, FP, 0) \
  X(PfaGetFileSize, FP, 0) \
  X(PfaGetOwners, FPPP, 0) \
  X(PfaChmod, FI, 0) \
  X(PfaChown, FPP, 0) \
  X(PfaGetAvailBlocks, FPP, 0) \
  X(PfaMakeHidden, F, 0) \
  X(PfaRenameFile, FPP, 0) \
  X(PfaTopLevelFolders, PP, 0) \
  X(PfaGetUIInfo, FFPPPP, 0) \
  X(PfaTopParentName, FP, 0) \
  X(PfaMakeParent, FF, 0) \
  X(PfaIsFolder, F, 0) \
  X(PfaGetBrowserConfigVals, PPP, 0) \
  X(PfaGetBrowserShortcuts, PPPPP, 0) \
  X(PfaDirHasDetailConfigs, FPP, 0) \
  X(PfaDirGetDetailConfigs, FPPPP, 0) \
  X(PfaDirSetDetailConfig, FPP, 0) \
  X(PfaDirFreeDetailConfigData, P, 0) \
  X(PfaDirAllowedDispModes, FPP, 0) \
  X(PfaDirNumDetailColumns, FP, 0) \
  X(PfaDirGetColumnInfo, FPIPPPP, 0) \
  X(PfaDirGetEntryInfo, FLFIIIPPP, 1) \
  X(PfaDirRlsEntryInfo, FP, 1) \
  X(PfaAltNameInDir, FPPP, 0) \
  X(PfaDirCanOpenSubset, F, 0) \
  X(PfaQuickSubclassCheck, FP, 0) \
  X(PfaCaseSensitiveLoc, F, 0) \
  X(PfaIsVirtualFolder, F, 0) \
  X(PfaLibrarySearch, FPP, 0) \
  X(PfaLocTagControl, FIP, 0) \
  X(PfaLocTagHint, FIP, 0) \
  X(PfaGetFileVersion, FIPP, 0) \
  X(PfaOpenTransaction, FIP, 0) \
  X(PfaAddTransactionHints, FIP, 0) \
  X(PfaTestTransaction, FIPPP, 0) \
  X(PfaCloseTransaction, FIPP, 0) \
  X(PfaTxnMsgGetInfo, PPPP, 0) \
  X(PfaTxnMsgFree, P, 0) \
  X(PfaGetNeutralData, FIPPP, 0) \
  X(PfaPutNeutralData, FIP, 0) \
  X(PfaLocDisallowsQuorvel, F, 0) \
  X(PfaGetPropertiesURL, FP, 0) \
  X(PfaLocUsesInstIndex, F, 0) \
  X(PfaLocSupportsMethod, FI, 0) \
  X(PfaGetTransactionOwner, FF, 0) \
  X(PfaSetContentHints, F, 0) \
  X(PfaFree, F, 0) \
  X(PfaLocIsTransient, F, 0) \
  X(PfaIsRemoteMounted, F, 0) \
  X(PfaGet2ndContentMsg, FPPPPP, 0) \
  X(PfaLocGetVersioning, F, 0) \
  X(PfaLocQuickPartCheck, FP, 0) \
  X(PfaLocQuickMarkupModel, FP, 0) \
  X(PfaGetContentNames, FPPPP, 0) \
  X(PfaDirGetCategoriesForType, FIIIPP, 0) \
  X(PfaGetProperty, FIP, 0) \
  X(PfaLockFile, FLI, 1)
