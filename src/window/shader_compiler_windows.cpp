// d3dcompiler_47.dll at run time. The toolkit's Direct3D 11 backend calls D3DCompile, which the
// headers declare as a plain function: the definition below satisfies that call, so the linker
// never needs the import library and the .exe does not import the DLL.

#include "window/shader_compiler_windows.hpp"

#include <d3dcompiler.h>

#include <atomic>

#include <fmt/format.h>

namespace brindlecap {

namespace {

// Set while a ShaderCompiler holds the library.
std::atomic<pD3DCompile> loaded_compile{nullptr};

}  // namespace

ShaderCompiler::~ShaderCompiler() {
    if (library_ == nullptr) return;
    loaded_compile.store(nullptr);
    FreeLibrary(library_);
}

[[nodiscard]] std::expected<void, std::string> ShaderCompiler::load() {
    if (library_ != nullptr) return {};
    // The system folder only: a d3dcompiler_47.dll beside a downloaded .exe or in the current
    // folder must never be the one that runs.
    HMODULE library = LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr)
        return std::unexpected(fmt::format("cannot load d3dcompiler_47.dll (error {})", GetLastError()));
    auto compile =
        reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(library, "D3DCompile")));
    if (compile == nullptr) {
        FreeLibrary(library);
        return std::unexpected(std::string("d3dcompiler_47.dll has no D3DCompile"));
    }
    library_ = library;
    loaded_compile.store(compile);
    return {};
}

}  // namespace brindlecap

// The toolkit's call to the shader compiler. Without a loaded library it fails as the compiler
// would, and the backend reports that its shaders could not be created.
extern "C" HRESULT WINAPI D3DCompile(const void* data, SIZE_T data_size, const char* filename,
                                     const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                                     const char* entrypoint, const char* target, UINT sflags, UINT eflags,
                                     ID3DBlob** shader, ID3DBlob** error_messages) {
    const pD3DCompile compile = brindlecap::loaded_compile.load();
    if (compile == nullptr) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return compile(data, data_size, filename, defines, include, entrypoint, target, sflags, eflags, shader,
                   error_messages);
}
