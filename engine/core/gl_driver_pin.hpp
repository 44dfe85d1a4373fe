#pragma once

namespace orv {

// Under AddressSanitizer: keeps the GL driver libraries of the current context loaded until the
// process ends. Mesa unloads its driver when GLFW ends; the leak check at exit then cannot name
// the library the driver's own leftovers came from, and the driver suppressions of the sanitizer
// run would not match them. Elsewhere it does nothing.
void keep_gl_driver_loaded();

}  // namespace orv
