# Dear ImGui for the Windows build, compiled from Debian's source package of the version the
# Linux build links (scripts/fetch-imgui-source unpacks it): the toolkit itself, its Win32 input
# backend, its Direct3D 11 and OpenGL 3 drawing backends, and its std::string text fields. Its
# text is drawn with the toolkit's own rasteriser (no FreeType on Windows).

set(BRINDLECAP_IMGUI_SOURCE ${PROJECT_SOURCE_DIR}/build/deps/imgui
    CACHE PATH "Dear ImGui's unpacked Debian source package (scripts/fetch-imgui-source)")
if(NOT EXISTS ${BRINDLECAP_IMGUI_SOURCE}/imgui.cpp OR NOT EXISTS ${BRINDLECAP_IMGUI_SOURCE}/.debian-version)
  message(FATAL_ERROR "Dear ImGui's source is missing at ${BRINDLECAP_IMGUI_SOURCE}: "
                      "scripts/install-deps windows (or make windows) fetches it")
endif()
file(READ ${BRINDLECAP_IMGUI_SOURCE}/.debian-version imgui_debian_version)
string(STRIP "${imgui_debian_version}" imgui_debian_version)
message(STATUS "Dear ImGui from Debian's source package ${imgui_debian_version}")

set(imgui ${BRINDLECAP_IMGUI_SOURCE})
add_library(brindlecap_imgui STATIC
  ${imgui}/imgui.cpp ${imgui}/imgui_draw.cpp ${imgui}/imgui_tables.cpp ${imgui}/imgui_widgets.cpp
  ${imgui}/backends/imgui_impl_win32.cpp ${imgui}/backends/imgui_impl_dx11.cpp
  ${imgui}/backends/imgui_impl_opengl3.cpp ${imgui}/misc/cpp/imgui_stdlib.cpp)
# Included as <imgui.h> and <imgui_impl_win32.h>, as on Linux; SYSTEM keeps its warnings out of ours.
target_include_directories(brindlecap_imgui SYSTEM PUBLIC ${imgui} ${imgui}/backends ${imgui}/misc/cpp)
# Direct3D 11 and its shader compiler are loaded at run time (the fallback needs the program to
# start without them): the backend's D3DCompile is src/window/shader_compiler_windows.cpp's, so
# d3dcompiler_47 is not linked. dwmapi and OpenGL are system libraries of every Windows.
target_link_libraries(brindlecap_imgui PUBLIC dwmapi opengl32 gdi32 imm32)
# Its code as Debian ships it: its warnings under C++23 are not ours to mend.
target_compile_options(brindlecap_imgui PRIVATE -w)
