#pragma once
// What a process holding secrets asks of the system.

namespace kavesh::platform {

// No core file of this process, whatever the limits it inherited: its
// memory holds the key base and passwords.
void forbid_core_dumps();

}  // namespace kavesh::platform
