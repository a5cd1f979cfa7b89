// Compiled by the layering test against the image layer alone: the film pipeline is a
// higher layer, so its header must not be found.
#include "image_processing/host_frame.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
