# The Windows build's libraries. fmt, CLI11 and nlohmann/json are used header-only from Debian's Linux headers:
# only their two folders are put on the include path (the whole of /usr/include would hide the
# MinGW C library behind glibc's headers). Everything is linked statically, so brindlecap.exe is
# one file with nothing to copy beside it.

set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder fmt CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: scripts/install-deps windows installs it")
  endif()
  file(MAKE_DIRECTORY ${host_headers})
  file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder} SYMBOLIC)
endforeach()

add_library(fmt_header_only INTERFACE)
target_include_directories(fmt_header_only SYSTEM INTERFACE ${host_headers})
target_compile_definitions(fmt_header_only INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS fmt_header_only)

add_library(cli11_header_only INTERFACE)
target_include_directories(cli11_header_only SYSTEM INTERFACE ${host_headers})
add_library(CLI11::CLI11 ALIAS cli11_header_only)

add_library(nlohmann_json_header_only INTERFACE)
target_include_directories(nlohmann_json_header_only SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json_header_only)

# 0x0A00: Windows 10, for GetFileInformationByHandleEx's classes and the console calls.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static -static-libgcc -static-libstdc++)
