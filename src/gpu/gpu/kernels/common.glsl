// Shared by the kernels: the texel type of image buffers (32-bit float, or 16-bit with
// TEXEL_F16; arithmetic is always 32-bit), the flat index of one-dimensional kernels and
// the explicit clamp that GLSL leaves undefined for NaN.
#ifdef TEXEL_F16
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
#extension GL_EXT_shader_16bit_storage : require
#define texel float16_t
#else
#define texel float
#endif

// Workgroups of 64 over n items, laid out in rows of row_stride invocations.
uint flat_index(uint row_stride) { return gl_GlobalInvocationID.y * row_stride + gl_GlobalInvocationID.x; }

// clamp(v, 0, 1) with NaN giving 0.
float unit(float v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
