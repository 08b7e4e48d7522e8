// Must not compile: the same, spelt with spaces.
#  include "operations/exchange.h"
