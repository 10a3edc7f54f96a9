# What `cmake --install` places under the prefix, and the Debian package made of it (cpack -G DEB,
# scripts/package): the programs and tools in bin; the installation data the programs' working
# folders are prepared from (Morvello's demo audit files are also Tarsino's samples) and the
# scripts that prepare a working folder (the ones scripts/run uses) in share/vending-suite and
# lib/vending-suite; the menu entries and icons; the example installation file in the system's
# configuration folder. Nothing of the tests or benchmarks.
# `cmake --install` and cpack install what is built: they do not build every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(suite_installed_programs kestrix tarsino morvello auditdump auditimport auditmove progsim morvellodemo kestrix_templates)
foreach(program IN LISTS suite_installed_programs)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
# A stripped install (cpack's) also drops the compilers' notes, as Debian's packages have them.
install(CODE "set(suite_objcopy \"${CMAKE_OBJCOPY}\")
  set(suite_programs \"${suite_installed_programs}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program IN LISTS suite_programs)
      set(installed "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/${program}")
      if(EXISTS "${installed}")
        execute_process(COMMAND "${suite_objcopy}" --remove-section=.comment "${installed}")
      endif()
    endforeach()
  endif()
]])

install(DIRECTORY data/kestrix data/tarsino data/morvello data/morvello-demo
        DESTINATION share/vending-suite/data
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
        PATTERN Install.ini EXCLUDE)
install(PROGRAMS scripts/prepare-workdir scripts/prepare-kestrix scripts/prepare-tarsino scripts/prepare-morvello
        DESTINATION lib/vending-suite)
install(FILES scripts/suite-layout.sh scripts/given-files.sh DESTINATION lib/vending-suite)
foreach(program kestrix tarsino morvello)
  install(FILES packaging/${program}.desktop DESTINATION share/applications)
  install(FILES packaging/icons/${program}.svg DESTINATION share/icons/hicolor/scalable/apps)
endforeach()

# The installation file goes to the system's configuration folder: /etc for the prefix /usr (also
# below DESTDIR), PREFIX/etc otherwise, where lib/vending-suite/suite-layout.sh looks for it. It
# holds the installation's secrets: readable by its owner only here; the package gives it to the
# group allowed to program keys.
install(CODE "set(suite_install_ini \"${CMAKE_CURRENT_SOURCE_DIR}/data/kestrix/Install.ini\")")
install(CODE [[
  get_filename_component(suite_prefix_name "${CMAKE_INSTALL_PREFIX}" NAME)
  if(suite_prefix_name STREQUAL "usr")
    get_filename_component(suite_etc "${CMAKE_INSTALL_PREFIX}" DIRECTORY)
    string(REGEX REPLACE "/$" "" suite_etc "${suite_etc}")
    set(suite_conf_dir "${suite_etc}/etc/vending-suite")
  else()
    set(suite_conf_dir "${CMAKE_INSTALL_PREFIX}/etc/vending-suite")
  endif()
  file(INSTALL DESTINATION "${suite_conf_dir}" TYPE FILE FILES "${suite_install_ini}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
]])

# The Debian package (scripts/package builds and checks it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vending-suite)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Vending suite developers <suite@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cashless vending suite: key programmer, audit viewer, audit reports")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Three desktop programs for operators of vending machines that take cashless
media. Kestrix programs credit keys and Mifare cards through a programmer
unit on a serial port and collects the machines' audits; Tarsino inspects
audit files (EVA-DTS text); Morvello imports audit events into a database
and reports on them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, beside the libraries the programs link: the SQLite driver, the platform
# plugins a desktop needs, Qt's own texts in Italian, the fonts the reports are drawn with; and
# adduser, whose addgroup the installation makes the group kestrix with (and whose command it names).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, qt6-translations-l10n, fonts-liberation, adduser")
# Morvello and auditimport on a PostgreSQL server load Qt's PostgreSQL driver; the database file,
# the default, needs none of it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/conffiles
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man)
# The package's documents: its copyright and its changelog, compressed as Debian has it.
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog
                OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES packaging/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION share/doc/vending-suite)
# The users' guides, where the manual pages say they are: the operator's, Tarsino's, Morvello's and
# the administrator's.
install(FILES docs/kestrix-guide.md docs/tarsino-guide.md docs/morvello-guide.md docs/installing.md
        DESTINATION share/doc/vending-suite)
# A manual page for each program and tool, compressed as Debian has them.
foreach(program IN LISTS suite_installed_programs)
  execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/man/${program}.1
                  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz DESTINATION share/man/man1)
endforeach()
# The findings of lintian the package stands by, each with its reason.
install(FILES packaging/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME vending-suite)
include(CPack)
