// The record sizes of the chroma denoise's reduced grid, in f32 values a cell, read by
// the host code that sizes the buffers (gpu/denoise.cpp) and by the kernels that stride
// through them. Defines of integers only, which C++ and GLSL both read.
//   DENOISE_MOMENTS  the moments of stabilised YCoCg: Y, Y^2, Co, Cg, Y Co, Y Cg
//   DENOISE_MODEL    chroma's linear model on luma: slope and offset for Co, then for Cg
//   DENOISE_HULL     the chroma range: the least and the largest Co, then Cg
// The kernels read a model and a hull as one vec4.
#ifndef TALVANE_GPU_DENOISE_RECORDS_H
#define TALVANE_GPU_DENOISE_RECORDS_H

#define DENOISE_MOMENTS 6
#define DENOISE_MODEL 4
#define DENOISE_HULL 4

#endif
