// Must compile: what a face may include.
#include "kavesh/device_library.h"
#include "kavesh/env_file.h"
#include "station/station.h"
