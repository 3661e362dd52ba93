// Opening resource files by path: the host's side of the Resource Manager.
// The classic calls open files through the File Manager, which this system
// does not have; these take a POSIX path instead. The TB prefix marks them as
// the stand-in's own.
#pragma once
#include <toolbox/MacTypes.h>
#include <toolbox/Resources.h>

// Permissions for TBOpenResFile (the File Manager's fsCurPerm, fsRdPerm, fsRdWrPerm).
enum : int8_t {
  kTBResPermDefault = 0,  // read-write
  kTBResPermRead = 1,
  kTBResPermReadWrite = 3,
};

// File Manager result codes the Resource Manager reports here.
enum : OSErr {
  dupFNErr = -48,  // TBCreateResFile: the file already exists
};

// Opens a resource file, reads and checks its whole map, puts it at the head of
// the search chain and makes it the current file. Returns its reference number,
// or -1 with ResError set (fnfErr: no such file; eofErr: truncated;
// mapReadErr: damaged map; ioErr: unreadable) and TBResErrorMessage naming the
// file and the fault. A file that is already open is not opened again: its
// reference number is returned and the current file does not change.
// Changes to a read-only file are refused with resAttrErr, as they are for a
// file whose map carries the read-only attribute.
TB_API int16_t TBOpenResFile(const char* path, int8_t permission);
// Creates a resource file with an empty map. dupFNErr when a non-empty file is
// already there (it is left alone). The file is not opened.
TB_API OSErr TBCreateResFile(const char* path);
// The reason for the last Resource Manager error, naming the file concerned;
// "" after a call that succeeded. Valid until the next Resource Manager call.
TB_API const char* TBResErrorMessage(void);
// The path a reference number was opened with, or NULL.
TB_API const char* TBResFilePath(int16_t refNum);

#ifdef __cplusplus
// Restores the current resource file when the scope ends (if it is still open).
class TBResourceFileSaver {
 public:
  TBResourceFileSaver() : saved_(CurResFile()) {}
  ~TBResourceFileSaver() {
    if (TBResFilePath(saved_)) UseResFile(saved_);
  }
  TBResourceFileSaver(const TBResourceFileSaver&) = delete;
  TBResourceFileSaver& operator=(const TBResourceFileSaver&) = delete;

 private:
  int16_t saved_;
};

// Makes refNum the current resource file for the scope:
// { TBWithResFile use(documentRef); ... Get1Resource(...) ... }
class TBWithResFile {
 public:
  explicit TBWithResFile(int16_t refNum) { UseResFile(refNum); }

 private:
  TBResourceFileSaver saver_;  // constructed first: saves the file current before the switch
};
#endif
