// The constants of the edit space of the selective and colorize steps, read by the host
// code (gamut/oklab.cpp, the band field) and by the device kernels (edit_space.glsl),
// which the kernel build compiles with this folder's layer on its include path. Written
// in the subset of C++ and GLSL both read: defines of single-precision literals and
// integers, so that the two sides cannot hold different values.
#ifndef TALVANE_GAMUT_EDIT_SPACE_CONSTANTS_H
#define TALVANE_GAMUT_EDIT_SPACE_CONSTANTS_H

// The roll into a display range: v / (v / EDIT_ASYMPTOTE + 1) x EDIT_ROLL_GAIN /
// EDIT_MIDGRAY x EDIT_DISPLAY_MIDGRAY, then the sRGB transfer. The asymptote is the
// mid-grey times a shoulder factor of 8; the inverse caps its value at the asymptote x
// 0.999.
#define EDIT_MIDGRAY 0.184f
#define EDIT_SHOULDER 8.0f
#define EDIT_ASYMPTOTE 1.472f
#define EDIT_ROLL_GAIN 1.125f
#define EDIT_DISPLAY_MIDGRAY 0.18f
#define EDIT_DECODE_CAP 1.470528f

// The band field over OkLab: EDIT_FIELD_CELLS cells along each axis, a and b over
// -EDIT_FIELD_AB_OFFSET ... -EDIT_FIELD_AB_OFFSET + EDIT_FIELD_AB_SPAN, L over
// -EDIT_FIELD_L_OFFSET ... -EDIT_FIELD_L_OFFSET + EDIT_FIELD_L_SPAN.
#define EDIT_FIELD_CELLS 64
#define EDIT_FIELD_AB_OFFSET 0.36f
#define EDIT_FIELD_AB_SPAN 0.67f
#define EDIT_FIELD_L_OFFSET 0.01f
#define EDIT_FIELD_L_SPAN 1.09f

// Rows of the matrices of the edit space: OkLab's from linear sRGB to LMS and from cube
// roots of LMS to Lab, and the edit space's own inverses (rounded differently from
// OkLab's published ones in three places).
#define EDIT_SRGB_TO_LMS_0 0.41222146f, 0.53633255f, 0.051445995f
#define EDIT_SRGB_TO_LMS_1 0.2119035f, 0.6806995f, 0.10739696f
#define EDIT_SRGB_TO_LMS_2 0.08830246f, 0.28171885f, 0.6299787f
#define EDIT_LMS_TO_LAB_0 0.21045426f, 0.7936178f, -0.004072047f
#define EDIT_LMS_TO_LAB_1 1.9779985f, -2.4285922f, 0.4505937f
#define EDIT_LMS_TO_LAB_2 0.025904037f, 0.78277177f, -0.80867577f
#define EDIT_LAB_TO_LMS_0 1.0f, 0.39633778f, 0.21580376f
#define EDIT_LAB_TO_LMS_1 1.0f, -0.105561346f, -0.06385417f
#define EDIT_LAB_TO_LMS_2 1.0f, -0.08948418f, -1.2914855f
#define EDIT_LMS_TO_SRGB_0 4.0767417f, -3.3077116f, 0.23096999f
#define EDIT_LMS_TO_SRGB_1 -1.268438f, 2.6097574f, -0.34131938f
#define EDIT_LMS_TO_SRGB_2 -0.0041960863f, -0.7034186f, 1.7076147f

#endif
