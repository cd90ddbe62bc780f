# The Windows build (cmake/mingw-w64.cmake, scripts/build-windows): the
# logic, corvane-cli and the unit tests that need neither Qt, a PC/SC daemon
# nor PostgreSQL. WinSCard is Windows' own; ICU is the system's icu.dll where
# there is one; the closest ASCII forms come from a table made here.
enable_language(RC)
find_package(Threads REQUIRED)

# Windows 10 and later: the console, the DLL search flags, icu.dll.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)

# What pcsc-lite's pkg-config target is on Linux.
add_library(corvane_winscard INTERFACE)
target_link_libraries(corvane_winscard INTERFACE winscard)
add_library(PkgConfig::PCSC ALIAS corvane_winscard)

# glibc's closest ASCII forms, for badge/ascii_form.cpp.
set(CORVANE_ASCII_FORMS ${CMAKE_BINARY_DIR}/generated/badge/ascii_forms.inc)
add_custom_command(OUTPUT ${CORVANE_ASCII_FORMS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/badge
  COMMAND ${CMAKE_SOURCE_DIR}/tools/ascii-forms > ${CORVANE_ASCII_FORMS}.tmp
  COMMAND ${CMAKE_COMMAND} -E rename ${CORVANE_ASCII_FORMS}.tmp ${CORVANE_ASCII_FORMS}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/ascii-forms
  COMMENT "Closest ASCII forms from glibc's iconv")

add_library(corvane_tag_types STATIC badge/tag_types.cpp)
target_include_directories(corvane_tag_types PUBLIC ${CMAKE_SOURCE_DIR})
add_library(corvane_options STATIC cli/option_table.cpp)
target_include_directories(corvane_options PUBLIC ${CMAKE_SOURCE_DIR})

list(FILTER CORVANE_LOGIC_SOURCES EXCLUDE REGEX "^desk/(pg|pg_store)\\.cpp$")
add_library(corvane_logic STATIC ${CORVANE_LOGIC_SOURCES} desk/shared_store_none.cpp
  ${CORVANE_ASCII_FORMS})
configure_file(res/version.h.in ${CMAKE_BINARY_DIR}/generated/res/version.h @ONLY)
target_link_libraries(corvane_logic PUBLIC corvane_tag_types corvane_options Threads::Threads
  PkgConfig::PCSC)
target_include_directories(corvane_logic PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

# The icon, from the same pictures as Linux's.
set(CORVANE_ICON ${CMAKE_BINARY_DIR}/generated/corvane.ico)
add_custom_command(OUTPUT ${CORVANE_ICON}
  COMMAND ${CMAKE_SOURCE_DIR}/tools/png-to-ico ${CORVANE_ICON} ${CMAKE_SOURCE_DIR}/res/icon16.png
          ${CMAKE_SOURCE_DIR}/res/icon32.png ${CMAKE_SOURCE_DIR}/res/icon48.png
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/png-to-ico ${CMAKE_SOURCE_DIR}/res/icon16.png
          ${CMAKE_SOURCE_DIR}/res/icon32.png ${CMAKE_SOURCE_DIR}/res/icon48.png)
add_custom_target(corvane_icon DEPENDS ${CORVANE_ICON})

# The program's details, icon and manifest (UTF-8 as the code page, Windows 10).
configure_file(res/packaging/windows/corvane-cli.rc.in
  ${CMAKE_BINARY_DIR}/generated/corvane-cli.rc @ONLY)
add_executable(corvane-cli ${CORVANE_CLI_SOURCES} ${CMAKE_BINARY_DIR}/generated/corvane-cli.rc)
target_include_directories(corvane-cli PRIVATE ${CMAKE_SOURCE_DIR}/res/packaging/windows)
target_link_libraries(corvane-cli PRIVATE corvane_logic PkgConfig::PCSC)
add_dependencies(corvane-cli corvane_icon)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/corvane-cli.rc PROPERTIES
  OBJECT_DEPENDS "${CORVANE_ICON};${CMAKE_SOURCE_DIR}/res/packaging/windows/corvane-cli.manifest")

# The badge desk's Win32 window, which corvane.exe opens for `--batch`.
add_library(corvane_win32_desk STATIC desk/win32_desk_window.cpp)
# comdlg32, ole32 and shell32 are loaded when first needed, not linked: a
# start then loads fewer libraries.
target_link_libraries(corvane_win32_desk PUBLIC corvane_logic PkgConfig::PCSC comctl32 gdi32 user32
  advapi32)
# The dialog on the Win32 window layer: the same logic and templates as
# Linux's, the GDI banner, the console in a window of its own, the profile in
# the registry, and the badge desk's window for `corvane --batch`.
add_library(corvane_dialog STATIC ${CORVANE_DIALOG_SOURCES})
target_link_libraries(corvane_dialog PUBLIC corvane_logic)
add_library(corvane_win32 STATIC ui/win32_window.cpp ui/win32_console.cpp ui/win32_text.cpp)
target_link_libraries(corvane_win32 PUBLIC corvane_dialog comctl32 gdi32 user32 advapi32)
configure_file(res/packaging/windows/corvane.rc.in ${CMAKE_BINARY_DIR}/generated/corvane.rc @ONLY)
add_executable(corvane WIN32 app/win32_main.cpp ${CMAKE_BINARY_DIR}/generated/corvane.rc)
target_include_directories(corvane PRIVATE ${CMAKE_SOURCE_DIR}/res/packaging/windows)
target_link_libraries(corvane PRIVATE corvane_win32 corvane_win32_desk PkgConfig::PCSC)
target_link_options(corvane PRIVATE -municode)
add_dependencies(corvane corvane_icon)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/corvane.rc PROPERTIES
  OBJECT_DEPENDS "${CORVANE_ICON};${CMAKE_SOURCE_DIR}/res/logo.bmp;${CMAKE_SOURCE_DIR}/res/packaging/windows/corvane.manifest")

if(CORVANE_TESTS)
  # ctest runs each test through Wine, inside tools/wine-rig.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-run)
  enable_testing()
  add_subdirectory(tests/windows)
  add_subdirectory(bench/windows)
endif()

# What the installer packs (res/packaging/windows/corvane.nsi).
install(TARGETS corvane corvane-cli RUNTIME DESTINATION .)

# The installer: build-windows/corvane-setup-VERSION.exe.
find_program(CORVANE_MAKENSIS makensis)
if(CORVANE_MAKENSIS)
  # The program without its debugging details, as it is installed.
  set(CORVANE_INSTALLER_BIN ${CMAKE_BINARY_DIR}/installer)
  foreach(program corvane-cli corvane)
    add_custom_command(OUTPUT ${CORVANE_INSTALLER_BIN}/${program}.exe
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_INSTALLER_BIN}
      COMMAND ${CMAKE_STRIP} -o ${CORVANE_INSTALLER_BIN}/${program}.exe $<TARGET_FILE:${program}>
      DEPENDS ${program})
  endforeach()
  set(CORVANE_INSTALLER_ICON ${CORVANE_ICON})
  set(CORVANE_INSTALLER_OUT ${CMAKE_BINARY_DIR}/corvane-setup-${PROJECT_VERSION}.exe)
  configure_file(res/packaging/windows/corvane.nsi.in ${CMAKE_BINARY_DIR}/generated/corvane.nsi
                 @ONLY)
  add_custom_command(OUTPUT ${CORVANE_INSTALLER_OUT}
    COMMAND ${CORVANE_MAKENSIS} -V2 -NOCD ${CMAKE_BINARY_DIR}/generated/corvane.nsi
    DEPENDS ${CORVANE_INSTALLER_BIN}/corvane-cli.exe ${CORVANE_INSTALLER_BIN}/corvane.exe
            ${CORVANE_ICON}
            ${CMAKE_BINARY_DIR}/generated/corvane.nsi
            ${CMAKE_SOURCE_DIR}/README.md
    COMMENT "The installer, corvane-setup-${PROJECT_VERSION}.exe")
  add_custom_target(installer ALL DEPENDS ${CORVANE_INSTALLER_OUT})
else()
  message(STATUS "makensis not found: no installer (scripts/setup --windows installs nsis)")
endif()
