// Must not compile: the simulator reaching the operations.
#include "operations/exchange.h"
