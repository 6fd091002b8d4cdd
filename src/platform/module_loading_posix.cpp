// Loading the window module with the dynamic loader.

#include <dlfcn.h>

#include "platform/module_loading.hpp"

namespace brindlecap::platform {

[[nodiscard]] Result<void*> load_library_symbol(const std::filesystem::path& library, const char* symbol) {
    // dlerror's text names the file and the reason (missing file, missing dependency, ...).
    auto dl_failure = [] {
        const char* reason = ::dlerror();
        return fail(ErrorKind::Other, reason ? reason : "unknown dynamic loader error");
    };
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return dl_failure();
    void* address = ::dlsym(handle, symbol);
    if (!address) return dl_failure();
    return address;
}

}  // namespace brindlecap::platform
