// Must not compile: production reaching the protocol.
#include "protocol/intake.h"
