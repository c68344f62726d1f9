// Named shared-memory objects, as the client package knows them.
//
// Names have the kernel form "Global\name" or "Local\name"; the backend maps
// them to its own objects. A mapping exists exactly while some process holds
// it: the last Close (or the death of the last holder) makes it vanish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Handle of one named shared-memory object held by this process.
struct SharedMapping;

// Opens an existing object that another holder keeps alive. Null when there
// is none (or it cannot be opened).
SharedMapping* OpenSharedMapping(const std::string& name);

// Creates the object with `size` zero bytes, readable and writable by every
// account. Creating a "Global\" name needs the right to create global
// objects; without it this fails. Should the object exist by now (another
// process was quicker), it is opened instead. Null on failure.
SharedMapping* CreateSharedMapping(const std::string& name, size_t size);

// Maps the first `size` bytes of the object. Null on failure, in particular
// when the object is smaller than `size` (nothing past its end is mapped).
void* MapSharedView(SharedMapping* mapping, size_t size);

// Unmaps a view returned by MapSharedView with the same size.
void UnmapSharedView(void* view, size_t size);

// Releases the handle; the object vanishes when this was its last holder.
// Null is ignored.
void CloseSharedMapping(SharedMapping* mapping);

// The login-session number used in "Local\" names; 0 when unknown.
uint32_t CurrentSessionId();

}  // namespace plat
