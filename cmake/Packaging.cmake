# Debian packages of a Linux build: "cpack -G DEB" in a build configured with
# CMAKE_INSTALL_PREFIX=/usr makes three (scripts/packages.sh builds, checks and tries them):
#   interface  libhAcqKorbelanti.so in a directory of its own that /etc/ld.so.conf.d puts on the
#              loader's path, so HALCON opens it by its bare name; /etc/korbelanti/registry.reg
#   tools      kbacq, with the HALCON stand-in in a directory that only kbacq's run path names
#   simulator  the simulated camera SDK and a registry file that names it
# The interface is a plug-in that nothing links against, so it is no public library: it keeps
# out of the multiarch directory, whose rules (versioned SONAME, shlibs, a package named after
# the library) are those of libraries that programs link.
include(GNUInstallDirs)

set(KB_PACKAGE_SOURCE korbelanti)
set(KB_PACKAGE_INTERFACE korbelanti-interface)
set(KB_PACKAGE_TOOLS korbelanti-tools)
set(KB_PACKAGE_SIMULATOR korbelanti-simulator)
set(KB_PACKAGE_MAINTAINER "Korbelanti interface maintainers <maintainers@korbelanti.example>"
    CACHE STRING "Maintainer field of the Debian packages")

# Private directories below the library directory, one a package, all under the source
# package's name (where Debian expects a package's private libraries and run paths).
set(kb_private_dir ${CMAKE_INSTALL_LIBDIR}/${KB_PACKAGE_SOURCE})
set(kb_interface_dir ${kb_private_dir}/interface)
set(kb_tools_dir ${kb_private_dir}/kbacq)
set(kb_simulator_dir ${kb_private_dir}/simulator)
set(KB_INTERFACE_DIR ${CMAKE_INSTALL_PREFIX}/${kb_interface_dir})
set(KB_TOOLS_DIR ${CMAKE_INSTALL_PREFIX}/${kb_tools_dir})
set(KB_SIMULATOR_DIR ${CMAKE_INSTALL_PREFIX}/${kb_simulator_dir})
set(KB_SIMULATOR_REGISTRY ${KB_SIMULATOR_DIR}/registry.reg)
# kbacq check names the file where it lies (tools/CMakeLists.txt): both must be one path.
if(NOT KB_SIMULATOR_REGISTRY STREQUAL KB_INSTALLED_SIMULATOR_REGISTRY)
  message(FATAL_ERROR "kbacq looks for the simulator's registry at ${KB_INSTALLED_SIMULATOR_REGISTRY}, "
                      "the package installs it at ${KB_SIMULATOR_REGISTRY}")
endif()
# The interface reads this path when KB_REGISTRY_FILE is unset, whatever the install prefix.
set(KB_REGISTRY_DIR /etc/korbelanti)
set(KB_LDSO_CONF /etc/ld.so.conf.d/${KB_PACKAGE_INTERFACE}.conf)
string(SUBSTRING ${KB_LDSO_CONF} 1 -1 KB_LDSO_CONF_ITEM)
string(TIMESTAMP KB_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(kb_packaging_in ${PROJECT_SOURCE_DIR}/packaging)
set(kb_packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(kb_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
find_program(KB_GZIP gzip REQUIRED)

# Per package: the copyright file, the compressed changelog and the lintian overrides.
function(kb_package_docs component package)
  set(KB_PACKAGE_NAME ${package})
  set(out ${kb_packaging_out}/${package})
  configure_file(${kb_packaging_in}/copyright.in ${out}/copyright @ONLY)
  configure_file(${kb_packaging_in}/changelog.in ${out}/changelog @ONLY)
  add_custom_command(OUTPUT ${out}/changelog.gz
    COMMAND ${KB_GZIP} -9n < ${out}/changelog > ${out}/changelog.gz
    DEPENDS ${out}/changelog VERBATIM)
  add_custom_target(kb_changelog_${component} ALL DEPENDS ${out}/changelog.gz)
  install(FILES ${out}/copyright ${out}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  set(overrides ${kb_packaging_in}/lintian-overrides.${component}.in)
  if(EXISTS ${overrides})
    configure_file(${overrides} ${out}/lintian-overrides @ONLY)
    install(FILES ${out}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${package} COMPONENT ${component})
  endif()
endfunction()

# The interface.
install(TARGETS hAcqKorbelanti LIBRARY DESTINATION ${kb_interface_dir}
        PERMISSIONS ${kb_library_permissions} COMPONENT interface)
configure_file(${kb_packaging_in}/registry.reg.in ${kb_packaging_out}/registry.reg @ONLY)
configure_file(${kb_packaging_in}/ld.so.conf.in ${kb_packaging_out}/ld.so.conf @ONLY)
configure_file(${kb_packaging_in}/README.Debian.in
               ${kb_packaging_out}/${KB_PACKAGE_INTERFACE}/README.Debian @ONLY)
install(FILES ${kb_packaging_out}/registry.reg DESTINATION ${KB_REGISTRY_DIR} COMPONENT interface)
get_filename_component(kb_ldso_dir ${KB_LDSO_CONF} DIRECTORY)
get_filename_component(kb_ldso_name ${KB_LDSO_CONF} NAME)
install(FILES ${kb_packaging_out}/ld.so.conf DESTINATION ${kb_ldso_dir} RENAME ${kb_ldso_name}
        COMPONENT interface)
install(FILES ${kb_packaging_out}/${KB_PACKAGE_INTERFACE}/README.Debian
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KB_PACKAGE_INTERFACE} COMPONENT interface)
kb_package_docs(interface ${KB_PACKAGE_INTERFACE})
# Files under /etc are the user's: kept on upgrade, removed on purge. The loader's cache is
# rebuilt once the search path entry comes or goes.
file(WRITE ${kb_packaging_out}/control/interface/conffiles
     "${KB_REGISTRY_DIR}/registry.reg\n${KB_LDSO_CONF}\n")
file(WRITE ${kb_packaging_out}/control/interface/triggers "activate-noawait ldconfig\n")

# The tools: kbacq finds the stand-in through its run path alone.
file(RELATIVE_PATH kb_tools_from_bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${KB_TOOLS_DIR})
set_target_properties(kbacq PROPERTIES INSTALL_RPATH "$ORIGIN/${kb_tools_from_bin}")
install(TARGETS kbacq RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(TARGETS halcon LIBRARY DESTINATION ${kb_tools_dir}
        PERMISSIONS ${kb_library_permissions} COMPONENT tools)
configure_file(${kb_packaging_in}/README.Debian.tools.in
               ${kb_packaging_out}/${KB_PACKAGE_TOOLS}/README.Debian @ONLY)
install(FILES ${kb_packaging_out}/${KB_PACKAGE_TOOLS}/README.Debian
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KB_PACKAGE_TOOLS} COMPONENT tools)
kb_package_docs(tools ${KB_PACKAGE_TOOLS})
install(FILES ${kb_packaging_in}/kbacq.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME kbacq
        COMPONENT tools)

# kbacq(1) from kbacq's own help texts, rebuilt whenever kbacq is.
find_program(KB_HELP2MAN help2man)
if(KB_HELP2MAN)
  set(kb_manual ${kb_packaging_out}/kbacq.1.gz)
  # Its FILES and EXAMPLES name the packages' registry files.
  configure_file(${kb_packaging_in}/kbacq.h2m ${kb_packaging_out}/kbacq.h2m @ONLY)
  add_custom_command(OUTPUT ${kb_manual}
    COMMAND sh ${kb_packaging_in}/kbacq-manual.sh $<TARGET_FILE:kbacq> ${KB_HELP2MAN}
            ${PROJECT_VERSION} ${kb_packaging_out}/kbacq.h2m ${kb_manual}
    DEPENDS kbacq ${kb_packaging_in}/kbacq-manual.sh ${kb_packaging_out}/kbacq.h2m
    COMMENT "Manual page kbacq(1) from kbacq --help" VERBATIM)
  add_custom_target(kbacq_manual ALL DEPENDS ${kb_manual})
  install(FILES ${kb_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
else()
  message(STATUS "help2man not found: no manual page kbacq(1) (scripts/setup.sh installs it)")
endif()

# The simulator.
install(TARGETS KBCAMSDK LIBRARY DESTINATION ${kb_simulator_dir}
        PERMISSIONS ${kb_library_permissions} COMPONENT simulator)
configure_file(${kb_packaging_in}/simulator-registry.reg.in ${kb_packaging_out}/simulator.reg @ONLY)
install(FILES ${kb_packaging_out}/simulator.reg DESTINATION ${kb_simulator_dir}
        RENAME registry.reg COMPONENT simulator)
kb_package_docs(simulator ${KB_PACKAGE_SIMULATOR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KB_PACKAGE_SOURCE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL interface tools simulator)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KB_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${KB_PACKAGE_SOURCE})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: what the files link, as dpkg-shlibdeps finds it, and nothing more.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_INTERFACE_PACKAGE_NAME ${KB_PACKAGE_INTERFACE})
set(CPACK_DEBIAN_INTERFACE_DESCRIPTION
    "Korbelanti camera acquisition interface for HALCON
The HALCON image acquisition interface libhAcqKorbelanti.so, through which
HALCON's acquisition operators drive Korbelanti's USB and network cameras by
way of the maker's camera SDK. HALCON opens it by its bare name. The registry
file /etc/korbelanti/registry.reg names the directory of the camera SDK.")
set(CPACK_DEBIAN_INTERFACE_PACKAGE_CONTROL_EXTRA
    "${kb_packaging_out}/control/interface/conffiles;${kb_packaging_out}/control/interface/triggers")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${KB_PACKAGE_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "${KB_PACKAGE_INTERFACE}, ${KB_PACKAGE_SIMULATOR}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "command line for the Korbelanti acquisition interface
kbacq lists cameras, shows and sets parameters, grabs frames into PNG files
and checks the set-up, driving the interface as a HALCON program does. It
brings a stand-in for HALCON's library in a private directory, where no other
program finds it.")

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME ${KB_PACKAGE_SIMULATOR})
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION
    "simulated Korbelanti camera SDK, for a trial without a camera
A stand-in for the camera maker's SDK library libKBCAMSDK.so with two virtual
cameras that deliver deterministic frames, and a registry file that names it,
for the variable KB_REGISTRY_FILE:
${KB_SIMULATOR_REGISTRY}")

include(CPack)
