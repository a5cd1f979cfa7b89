// Compiled by the layering test against the film layer: its own pipeline and the image
// layer's frame below it are both found.
#include "film_simulation/pipeline/pipeline.hpp"
#include "image_processing/host_frame.hpp"
