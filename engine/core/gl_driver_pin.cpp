/*
 * Finds the loaded libraries whose names contain _dri.so or libgallium and pins them, in sanitizer
 * builds only; a driver loaded after the call is not covered.
 */
#include "engine/core/gl_driver_pin.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>
#endif

namespace orv {

void keep_gl_driver_loaded() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Names first: dlopen must not run inside dl_iterate_phdr, which holds the loader's lock.
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                static_cast<std::vector<std::string>*>(out)->emplace_back(name);
            return 0;
        },
        &drivers);
    // RTLD_NOLOAD reaches only what is already loaded, and RTLD_NODELETE keeps it there whatever
    // is closed later, so the handle need not be kept.
    for (const auto& name : drivers) ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

}  // namespace orv
