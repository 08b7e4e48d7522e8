// Must not compile: a face reaching a layer past the front door.
#include "protocol/frame.h"
