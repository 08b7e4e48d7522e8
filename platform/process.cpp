/*
 * Keeps this process from leaving a core file, by a zero size limit and by clearing its dumpable
 * flag.
 */
#include "platform/process.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace kavesh::platform {

void forbid_core_dumps() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace kavesh::platform
