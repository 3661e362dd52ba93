// What the port code needs from the picture module.
#pragma once
#include "quickdraw/qd_internal.h"

// Ends a recording left open on a port that is being disposed of: frees the recorder
// (the picture handle keeps the empty picture it was given at OpenPicture). Does
// nothing for a port that is not recording.
QD_INTERNAL void QDPictureAbandonPort(GrafPort* p);
