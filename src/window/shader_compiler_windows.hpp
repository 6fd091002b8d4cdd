#pragma once
// The Direct3D shader compiler (d3dcompiler_47.dll), loaded when the Direct3D 11 renderer starts
// rather than imported: a Windows without it still starts the program, and the window falls back
// to OpenGL. The toolkit's Direct3D 11 backend calls D3DCompile by name; this file's D3DCompile
// takes the place of the import and forwards to the loaded library.

#include <windows.h>

#include <expected>
#include <string>

namespace brindlecap {

// Holds d3dcompiler_47.dll loaded from the system folder, and makes D3DCompile reach it, for as
// long as it lives. Only one may live at a time.
class ShaderCompiler {
  public:
    ShaderCompiler() = default;
    ~ShaderCompiler();
    ShaderCompiler(const ShaderCompiler&) = delete;
    ShaderCompiler& operator=(const ShaderCompiler&) = delete;

    // Loads the library from the system folder only (never along PATH or from the current
    // folder). Error: the library or its D3DCompile is missing.
    [[nodiscard]] std::expected<void, std::string> load();

  private:
    HMODULE library_ = nullptr;
};

}  // namespace brindlecap
