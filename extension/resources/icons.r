// Icon families of the window's four 16 x 16 buttons: each id gives a
// colour icon ('ics8') and a black-and-white icon with its mask ('ics#'),
// both drawn from the art below. A button's icon is base + 2 * alternate +
// pressed: play 2900 (stop 2902 while playing), zoom in 2910, zoom out 2912,
// loop style 2920.
//
// Look: a bevelled grey square with a black frame, light at the top left and
// shaded at the bottom right; pressed, the square sinks (dark face, shading
// reversed) and the glyph turns white and moves one pixel down and right.
// In the 1-bit icons the light face is white and the pressed face black, so
// pressed reads as inverted there too.

legend button {
  '.' = none,                   // transparent: outside the rounded corners
  'k' = rgb($00, $00, $00),     // frame and glyph
  'w' = rgb($FF, $FF, $FF),     // highlight
  'g' = rgb($DD, $DD, $DD),     // face
  's' = rgb($88, $88, $88),     // shading
  'd' = rgb($44, $44, $44),     // pressed: shading at the top left
  'f' = rgb($77, $77, $77),     // pressed: face
  'h' = rgb($AA, $AA, $AA),     // pressed: light at the bottom right
  'W' = rgb($FF, $FF, $FF)      // pressed: glyph
};

icon (2900, "Play") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kwwwwwwwwwwwwwsk",
      "kwggggggggggggsk",
      "kwggggkgggggggsk",
      "kwggggkkggggggsk",
      "kwggggkkkgggggsk",
      "kwggggkkkkggggsk",
      "kwggggkkkkkgggsk",
      "kwggggkkkkkgggsk",
      "kwggggkkkkggggsk",
      "kwggggkkkgggggsk",
      "kwggggkkggggggsk",
      "kwggggkgggggggsk",
      "kwggggggggggggsk",
      "kssssssssssssssk",
      ".kkkkkkkkkkkkkk."
  }
};

icon (2901, "Play, pressed") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kddddddddddddddk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdfffffWffffffhk",
      "kdfffffWWfffffhk",
      "kdfffffWWWffffhk",
      "kdfffffWWWWfffhk",
      "kdfffffWWWWWffhk",
      "kdfffffWWWWWffhk",
      "kdfffffWWWWfffhk",
      "kdfffffWWWffffhk",
      "kdfffffWWfffffhk",
      "kdfffffWffffffhk",
      "kdhhhhhhhhhhhhhk",
      ".kkkkkkkkkkkkkk."
  }
};

icon (2902, "Stop") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kwwwwwwwwwwwwwsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwgggkkkkkkgggsk",
      "kwgggkkkkkkgggsk",
      "kwgggkkkkkkgggsk",
      "kwgggkkkkkkgggsk",
      "kwgggkkkkkkgggsk",
      "kwgggkkkkkkgggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kssssssssssssssk",
      ".kkkkkkkkkkkkkk."
  }
};

icon (2903, "Stop, pressed") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kddddddddddddddk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffWWWWWWffhk",
      "kdffffWWWWWWffhk",
      "kdffffWWWWWWffhk",
      "kdffffWWWWWWffhk",
      "kdffffWWWWWWffhk",
      "kdffffWWWWWWffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdhhhhhhhhhhhhhk",
      ".kkkkkkkkkkkkkk."
  }
};

icon (2910, "Zoom in") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kwwwwwwwwwwwwwsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwgggggkkgggggsk",
      "kwgggggkkgggggsk",
      "kwgggggkkgggggsk",
      "kwggkkkkkkkkggsk",
      "kwggkkkkkkkkggsk",
      "kwgggggkkgggggsk",
      "kwgggggkkgggggsk",
      "kwgggggkkgggggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kssssssssssssssk",
      ".kkkkkkkkkkkkkk."
  }
};

icon (2911, "Zoom in, pressed") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kddddddddddddddk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffWWffffhk",
      "kdffffffWWffffhk",
      "kdffffffWWffffhk",
      "kdfffWWWWWWWWfhk",
      "kdfffWWWWWWWWfhk",
      "kdffffffWWffffhk",
      "kdffffffWWffffhk",
      "kdffffffWWffffhk",
      "kdffffffffffffhk",
      "kdhhhhhhhhhhhhhk",
      ".kkkkkkkkkkkkkk."
  }
};

icon (2912, "Zoom out") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kwwwwwwwwwwwwwsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwggkkkkkkkkggsk",
      "kwggkkkkkkkkggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kwggggggggggggsk",
      "kssssssssssssssk",
      ".kkkkkkkkkkkkkk."
  }
};

icon (2913, "Zoom out, pressed") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kddddddddddddddk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdfffWWWWWWWWfhk",
      "kdfffWWWWWWWWfhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdhhhhhhhhhhhhhk",
      ".kkkkkkkkkkkkkk."
  }
};

icon (2920, "Loop style") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kwwwwwwwwwwwwwsk",
      "kwggggggggggggsk",
      "kwgggggkkkggggsk",
      "kwggggkgggkgggsk",
      "kwgggkgggggkggsk",
      "kwgggkgggggkggsk",
      "kwgggkggggkgggsk",
      "kwggkggggkggggsk",
      "kwggkgggkgggggsk",
      "kwgkgggkggggggsk",
      "kwgkgkkgggggggsk",
      "kwgkkgggggggggsk",
      "kwggggggggggggsk",
      "kssssssssssssssk",
      ".kkkkkkkkkkkkkk."
  }
};

icon (2921, "Loop style, pressed") {
  button, {
      ".kkkkkkkkkkkkkk.",
      "kddddddddddddddk",
      "kdffffffffffffhk",
      "kdffffffffffffhk",
      "kdffffffWWWfffhk",
      "kdfffffWfffWffhk",
      "kdffffWfffffWfhk",
      "kdffffWfffffWfhk",
      "kdffffWffffWffhk",
      "kdfffWffffWfffhk",
      "kdfffWfffWffffhk",
      "kdffWfffWfffffhk",
      "kdffWfWWffffffhk",
      "kdffWWffffffffhk",
      "kdhhhhhhhhhhhhhk",
      ".kkkkkkkkkkkkkk."
  }
};
