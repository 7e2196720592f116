# What `cmake --install` puts in place: the program, the driver library, the core and local
# modules, the public headers, the manual page morvel(1), and a CMake package so that a module
# author writes
#
#   find_package(Morvel REQUIRED)
#   morvel_add_module(mymodule mymodule.cc)
#
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MORVEL_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/morvel/modules)
set(MORVEL_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Morvel)

# The program finds the installed modules relative to itself, so an install under any prefix
# (or a package unpacked anywhere) finds them: the path from the program's folder.
file(RELATIVE_PATH MORVEL_MODULES_FROM_BIN /root/${CMAKE_INSTALL_BINDIR} /root/${MORVEL_INSTALL_MODULE_DIR})
target_compile_definitions(morvel PRIVATE MORVEL_VERSION="${PROJECT_VERSION}"
                                          MORVEL_MODULES_FROM_BIN="${MORVEL_MODULES_FROM_BIN}")

target_include_directories(morvel INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The public headers need C++20: whatever links Morvel::morvel is compiled as C++20 at least.
target_compile_features(morvel INTERFACE cxx_std_20)
set_target_properties(morvel_cmd PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
foreach(module ostrel local)
  if(TARGET ${module})
    set_target_properties(${module} PROPERTIES INSTALL_RPATH "$ORIGIN/../..")
    install(TARGETS ${module} LIBRARY DESTINATION ${MORVEL_INSTALL_MODULE_DIR})
  endif()
endforeach()

install(TARGETS morvel EXPORT MorvelTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS morvel_cmd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/driver/include/morvel ${PROJECT_SOURCE_DIR}/ostrel/include/ostrel
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/morvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Shell completion, in the folders bash-completion and zsh look in.
install(FILES ${PROJECT_SOURCE_DIR}/completions/morvel.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME morvel)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_morvel DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
# Editor support for *.mrvl, when the tree has it: everything under share/morvel/editors, and
# the Vim files (the folders ftdetect/, syntax/, ... of editors/vim) where Vim finds them.
if(EXISTS ${PROJECT_SOURCE_DIR}/editors)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/ DESTINATION ${CMAKE_INSTALL_DATADIR}/morvel/editors)
  if(EXISTS ${PROJECT_SOURCE_DIR}/editors/vim)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vim/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles)
  endif()
endif()
install(EXPORT MorvelTargets NAMESPACE Morvel:: DESTINATION ${MORVEL_INSTALL_CMAKE_DIR})

# The configured comments name the golden placeholders (@CASE@ ...) literally: "@" + NAME + "@"
# would otherwise be replaced by the variable NAME.
set(MORVEL_AT "@")
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/MorvelConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/MorvelConfig.cmake
                              INSTALL_DESTINATION ${MORVEL_INSTALL_CMAKE_DIR}
                              PATH_VARS CMAKE_INSTALL_BINDIR MORVEL_INSTALL_MODULE_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/MorvelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/MorvelConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/MorvelConfigVersion.cmake
        DESTINATION ${MORVEL_INSTALL_CMAKE_DIR})

# The Debian package: cpack -G DEB in the build folder makes morvel_VERSION_amd64.deb with
# everything above (installed under /usr).
set(CPACK_PACKAGE_NAME morvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "morvel developers <morvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "deployment driver: scripts in *.mrvl, modules for this machine and ssh hosts")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libstdc++6 (>= 12)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openssh-client, rsync")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_GENERATOR DEB)
include(CPack)
