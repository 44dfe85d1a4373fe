#pragma once

namespace orv {

// Under AddressSanitizer and ThreadSanitizer: keeps the GL driver libraries of the current context
// loaded until the process ends. Mesa unloads its driver when GLFW ends; a report made after that
// (the leak check at exit, a race found late) cannot name the library the driver's frames came
// from, and the driver suppressions of the sanitizer runs would not match them. Elsewhere it does
// nothing.
void keep_gl_driver_loaded();

}  // namespace orv
