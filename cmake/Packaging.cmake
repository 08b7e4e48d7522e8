# Installation, and three Debian packages from one `cpack -G DEB` in a build
# directory configured with KAVESH_PACKAGE: kavesh-cli (the command line, its
# manual page and bash completion), kavesh (the dialog) and kavesh-sim (the
# simulator). The library is linked in statically, so no package needs
# another; each package's own dependencies come from dpkg-shlibdeps.
include(GNUInstallDirs)
if(NOT KAVESH_BUILD_TOOLS)
  return()
endif()

set(kavesh_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(kavesh_generated ${PROJECT_BINARY_DIR}/packaging)
set(kavesh_doc ${CMAKE_INSTALL_DATADIR}/doc)

install(TARGETS kavesh-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(TARGETS kavesh-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
set(kavesh_components cli sim)
if(KAVESH_GUI)
  install(TARGETS kavesh RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
  install(FILES console/resources/kavesh.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT console)
  install(FILES console/resources/kavesh.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT console)
  list(APPEND kavesh_components console)
endif()

if(KAVESH_PACKAGE)
  find_program(KAVESH_HELP2MAN help2man REQUIRED)
  file(MAKE_DIRECTORY ${kavesh_generated})
  # Manual pages made from the programs' own help, so they say what the
  # programs do; the dialog's is written by hand.
  set(kavesh_pages)
  foreach(program_and_name IN ITEMS
          "kavesh-cli|check environment files and write them into Orvix device servers"
          "kavesh-sim|simulated Orvix device servers for tests and demonstrations")
    string(REPLACE "|" ";" parts "${program_and_name}")
    list(GET parts 0 program)
    list(GET parts 1 name)
    add_custom_command(OUTPUT ${kavesh_generated}/${program}.1.gz
                       COMMAND bash ${kavesh_packaging}/make_man_page $<TARGET_FILE:${program}> ${name}
                               ${PROJECT_VERSION} ${kavesh_generated}/${program}.1.gz
                               ${kavesh_packaging}/${program}.h2m
                       DEPENDS ${program} ${kavesh_packaging}/make_man_page ${kavesh_packaging}/${program}.h2m
                       VERBATIM)
    list(APPEND kavesh_pages ${kavesh_generated}/${program}.1.gz)
  endforeach()
  add_custom_command(OUTPUT ${kavesh_generated}/kavesh.1.gz
                     COMMAND gzip -9n -c ${kavesh_packaging}/kavesh.1 > ${kavesh_generated}/kavesh.1.gz
                     DEPENDS ${kavesh_packaging}/kavesh.1)
  configure_file(${kavesh_packaging}/changelog.in ${kavesh_generated}/changelog @ONLY)
  add_custom_command(OUTPUT ${kavesh_generated}/changelog.gz
                     COMMAND gzip -9n -c ${kavesh_generated}/changelog > ${kavesh_generated}/changelog.gz
                     DEPENDS ${kavesh_generated}/changelog)
  add_custom_target(kavesh_package_files ALL
                    DEPENDS ${kavesh_pages} ${kavesh_generated}/kavesh.1.gz ${kavesh_generated}/changelog.gz)

  set(kavesh_man1 ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${kavesh_generated}/kavesh-cli.1.gz DESTINATION ${kavesh_man1} COMPONENT cli)
  install(FILES ${kavesh_packaging}/kavesh-cli.bash RENAME kavesh-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
  install(FILES ${kavesh_generated}/kavesh-sim.1.gz DESTINATION ${kavesh_man1} COMPONENT sim)
  if(KAVESH_GUI)
    install(FILES ${kavesh_generated}/kavesh.1.gz DESTINATION ${kavesh_man1} COMPONENT console)
  endif()
  foreach(component IN LISTS kavesh_components)
    set(package_of_cli kavesh-cli)
    set(package_of_sim kavesh-sim)
    set(package_of_console kavesh)
    set(package ${package_of_${component}})
    install(FILES ${kavesh_packaging}/copyright ${kavesh_generated}/changelog.gz DESTINATION ${kavesh_doc}/${package}
            COMPONENT ${component})
  endforeach()
endif()

if(WIN32)
  # For Windows: one zip of the two programs with a README.
  # With Windows line ends, so that Notepad of every Windows version shows its lines.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kavesh_packaging}/README-windows.txt)
  file(READ ${kavesh_packaging}/README-windows.txt readme_text)
  string(REPLACE "\n" "\r\n" readme_text "${readme_text}")
  file(WRITE ${kavesh_generated}/README.txt "${readme_text}")
  install(FILES ${kavesh_generated}/README.txt DESTINATION . COMPONENT cli)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_NAME "kavesh")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_SYSTEM_NAME "windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${kavesh_components})
set(CPACK_PACKAGE_NAME "kavesh")
set(CPACK_PACKAGE_VENDOR "kavesh maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kavesh maintainers <maintainers@kavesh.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME "kavesh-cli")
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_CLI_DESCRIPTION "write prepared environments into Orvix device servers
kavesh-cli finds Orvix serial-to-Ethernet device servers on the local network
(by broadcast, or one device by address or host name), checks prepared
environment files (.kfg enciphered, or raw .bin) and writes them into the
devices: one device, every device of the file's product, or the devices of a
manifest with values of their own, with verification, retries and a record
of every write. It also backs devices up, shows what they hold and writes
their passwords and factory defaults. Made for production lines and CI.")

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME "kavesh")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SECTION "net")
# Beyond the libraries dpkg-shlibdeps finds: the plugins Qt loads at run time
# (the SVG icon, the X11 platform), and a font that has Hangul.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins, fonts-noto-cjk | fonts-nanum | fonts-unfonts-core")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION "operator's dialog that writes environments into Orvix device servers
kavesh is the desktop dialog of the kavesh tools: open a prepared environment
file, search the local network for Orvix serial-to-Ethernet device servers,
and write the file into the device or devices selected, with verification,
device details and backups. Its texts are English or Korean.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME "kavesh-sim")
set(CPACK_DEBIAN_SIM_DESCRIPTION "simulated Orvix device servers
kavesh-sim runs simulated Orvix serial-to-Ethernet device servers that answer
the devices' management protocol over UDP: searches, environment writes,
password writes and data reads, with faults to order (lost answers,
fragments, devices that store otherwise). For trying the kavesh tools and
testing them without hardware.")
include(CPack)
