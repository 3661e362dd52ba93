// Picture files for the host (toolbox/picture). OpenPicture, ClosePicture, KillPicture
// and DrawPicture are declared in Quickdraw.h.
//
// A picture file is a 512-byte header (zeros) followed by the picture's bytes, the form
// image tools expect of a PICT file.
#pragma once
#include <toolbox/Quickdraw.h>

// Writes the picture to path atomically (a temporary file beside it, then a rename), so
// an existing file is either replaced whole or left as it was. noErr; paramErr for a
// NULL or invalid handle or path, or bytes that are not a picture; ioErr/fnfErr when
// the file cannot be written. TBLastPictureError then says what happened.
TB_API OSErr TBWritePictureFile(PicHandle picture, const char* path);
// Reads a picture file (with or without the 512-byte header) into a new handle. noErr;
// fnfErr (cannot open), ioErr (read error), paramErr (not a picture, or larger than
// 64 MB), memFullErr. Only the header is checked: DrawPicture stops cleanly on whatever
// the rest holds.
TB_API OSErr TBReadPictureFile(const char* path, PicHandle* outPicture);
// The frame a picture's header declares (an empty rectangle for an invalid handle).
TB_API Rect TBGetPictureFrame(PicHandle picture);
// The message of the last failing picture call of this thread (TBWritePictureFile,
// TBReadPictureFile, DrawPicture stopping on a malformed stream); "" after success.
TB_API const char* TBLastPictureError(void);
