// Must not compile: the same, in angle brackets.
#include <protocol/frame.h>
