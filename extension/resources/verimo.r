// Verimo's own resources: string lists, the analysis window, the settings and
// copy-picture dialogs, menus, controls, the lead-derivation table and the
// button icons. Compiled by rezc into bundle/verimo.rsrc at build time.
// Strings are UTF-8 here and stored as Mac OS Roman, which has no
// multiplication sign: speeds and scales are written with a plain "x".

// ---------------------------------------------------------------------------
// String lists

resource 'STR#' (2900, "UI strings") {
  {
    /* 1 */ "Frontal Plane Axis",             // the window's entry in the host's menus
    /* 2 */ "Axis Settings",                  // the settings dialog's name
    /* 3 */ "Verimo",
    /* 4 */ "Frontal plane axis: ",           // snapshot title; the host's text follows
    /* 5 */ "Copy Axis Picture…",             // host menu entry: copy the display as a picture
    /* 6 */ "Make Axis Snapshot"              // host menu entry: titled snapshot of the display
  }
};

// Item n is shown in the header while the data status is n.
resource 'STR#' (2901, "Messages") {
  {
    /*  1 */ "No usable selection: select at least two samples of ECG data.",
    /*  2 */ "An input lead has no data at the start of the selection: click the lead's label and choose a channel with data.",
    /*  3 */ "Not enough memory for the lead data: select a shorter stretch of the recording.",
    /*  4 */ "The two lead channels have units that cannot be combined: assign two ECG channels recorded in the same kind of unit.",
    /*  5 */ "The lead data could not be read.",
    /*  6 */ "The lead data could not be read.",
    /*  7 */ "The selection spans blocks that cannot be joined: select data within one continuous block.",
    /*  8 */ "The lead data could not be read.",
    /*  9 */ "Reading the lead data…",
    /* 10 */ "The selection holds more than 16000 samples: only the first 16000 are analysed.",
    /* 11 */ "The axis picture could not be copied to the clipboard. Error ",
    /* 12 */ "The axis settings stored in this document come from another version and were not applied."
  }
};

resource 'STR#' (2902, "Labels") {
  {
    /*  1 */ "t = ",                          // left readout: t = <time>   axis <angle>
    /*  2 */ "   axis ",
    /*  3 */ "Selection ",                    // right readout: Selection <duration>   mean axis <angle>
    /*  4 */ "   mean axis ",
    /*  5 */ "I",
    /*  6 */ "II",
    /*  7 */ "III",
    /*  8 */ "aVR",
    /*  9 */ "aVL",
    /* 10 */ "aVF",
    /* 11 */ "Playing time: "                 // settings dialog; the duration follows
  }
};

// Item 3 is the alert shown when an operation fails unexpectedly.
resource 'STR#' (2015, "Extension alerts") {
  {
    /* 1 */ "Verimo",
    /* 2 */ "Frontal plane axis of the ECG",
    /* 3 */ "Verimo: an unexpected error stopped the last operation."
  }
};

// ---------------------------------------------------------------------------
// The analysis window: a document window with grow and zoom boxes, visible at
// once (the host activates it and the first activation records the show).
// 600 x 420 content; the layout keeps it at 300 x 200 or more.

resource 'WIND' (2900, "Frontal Plane Axis") {
  {60, 40, 480, 640},
  zoomDocProc,
  visible,
  goAway,
  0,
  "Frontal Plane Axis",
  noAutoCenter
};

// The settings button at the left end of the bottom strip (the layout moves
// it there) and the scroll bar over the samples (its bounds come from the
// layout too). Both are 16 pixels high, as the strip.
resource 'CNTL' (2900, "Settings button") {
  {0, 0, 16, 70}, 0, visible, 1, 0, pushButProc, 0, "Settings…"
};

resource 'CNTL' (2901, "Sample scroll bar") {
  {0, 0, 16, 200}, 0, visible, 0, 0, scrollBarProc, 0, ""
};

// ---------------------------------------------------------------------------
// Menus

// Lead channel pop-up: item 1 stands for no channel and stays disabled unless
// it is the current choice; the host appends one item per channel.
resource 'MENU' (2900, "Lead channel") {
  2900, textMenuProc, enabled, "Channel",
  {
    "None", disabled
  }
};

resource 'MENU' (2901, "Loop style") {
  2901, textMenuProc, enabled, "Loop Style",
  {
    "Points";
    "Connected line";
    "Alternate segments"
  }
};

// Playback speed, slowest first; item 6 is real time.
resource 'MENU' (2911, "Playback speed") {
  2911, textMenuProc, enabled, "Speed",
  {
    "1/1000x"; "1/100x"; "1/10x"; "1/5x"; "1/2x";
    "1x";
    "2x"; "5x"; "10x"; "100x"; "1000x"
  }
};

// The speed pop-up of the settings dialog (item 16). Classic pop-up control
// fields: value = title justification, max = title width (no title: the
// static text "Speed:" labels it), min = the 'MENU' id.
resource 'CNTL' (2916, "Speed pop-up") {
  {246, 78, 266, 190}, popupTitleLeftJust, visible, 0, 2911, popupMenuProc, 0, ""
};

// ---------------------------------------------------------------------------
// Settings dialog: modeless, created hidden; the settings button shows it.
// Item numbers are fixed by the code; the order on screen is by group:
// Display (10), a rule (13), Data (11), a rule (14), Playback (12).

resource 'DLOG' (2910, "Axis Settings") {
  {60, 660, 358, 960},
  noGrowDocProc,
  invisible,
  goAway,
  0,
  2910,
  "Axis Settings",
  noAutoCenter
};

resource 'DITL' (2910, "Axis Settings") {
  {
    /*  1 */ {152, 150, 168, 288}, CheckBox { enabled, "Spare option" };   // hidden at open
    /*  2 */ {84, 24, 100, 288}, CheckBox { enabled, "Lead traces" };
    /*  3 */ {30, 24, 46, 288}, CheckBox { enabled, "Line to the current sample" };
    /*  4 */ {172, 24, 188, 288}, CheckBox { enabled, "Remove offset (each lead starts at 0)" };
    /*  5 */ {48, 24, 64, 288}, CheckBox { enabled, "Mean axis vector" };
    /*  6 */ {224, 24, 240, 288}, CheckBox { enabled, "Loop at the end of the selection" };
    /*  7 */ {102, 42, 118, 288}, CheckBox { enabled, "Values at the current sample" };
    /*  8 */ {66, 24, 82, 288}, CheckBox { enabled, "Direction arrows on the loop" };
    /*  9 */ {120, 42, 136, 288}, CheckBox { enabled, "Amplitude scale" };
    /* 10 */ {10, 12, 26, 288}, StaticText { disabled, "Display" };
    /* 11 */ {152, 12, 168, 140}, StaticText { disabled, "Data" };
    /* 12 */ {204, 12, 220, 288}, StaticText { disabled, "Playback" };
    /* 13 */ {144, 12, 146, 288}, UserItem { disabled };                  // rule, drawn by the host
    /* 14 */ {196, 12, 198, 288}, UserItem { disabled };                  // rule, drawn by the host
    /* 15 */ {248, 24, 264, 74}, StaticText { disabled, "Speed:" };
    /* 16 */ {246, 78, 266, 190}, Control { enabled, 2916 };
    /* 17 */ {272, 24, 288, 288}, UserItem { disabled }                   // playing time
  }
};

// ---------------------------------------------------------------------------
// Copy-picture dialog: modal, created hidden and shown by the code. Item 4
// lies around the Copy button: the host draws the default-button outline.

resource 'DLOG' (2915, "Copy Axis Picture") {
  {120, 170, 256, 470},
  movableDBoxProc,
  invisible,
  noGoAway,
  0,
  2915,
  "Copy Axis Picture",
  noAutoCenter
};

resource 'DITL' (2915, "Copy Axis Picture") {
  {
    /* 1 */ {100, 206, 120, 276}, Button { enabled, "Copy" };
    /* 2 */ {100, 120, 120, 190}, Button { enabled, "Cancel" };
    /* 3 */ {12, 16, 44, 284}, StaticText { disabled, "Copy the axis display to the clipboard as a picture in:" };
    /* 4 */ {96, 202, 124, 280}, UserItem { disabled };
    /* 5 */ {50, 30, 66, 284}, RadioButton { enabled, "Screen size (1x)" };
    /* 6 */ {70, 30, 86, 284}, RadioButton { enabled, "Print size (4x)" }
  }
};

// ---------------------------------------------------------------------------
// Lead-derivation table 'cTab' 128, generated at build time by ctabgen.
include "leadtable.r";

// Button icons.
include "icons.r";
