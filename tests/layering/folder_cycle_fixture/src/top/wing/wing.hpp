#pragma once
#include "entry.hpp"
