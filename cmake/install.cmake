# What `cmake --install` puts under the prefix, and the Debian package that
# CPack makes of it (scripts/package.sh). Only the two programs and their
# data are installed: no tests, benchmarks or fuzz targets.
include(GNUInstallDirs)

# Installing builds nothing by itself (no test targets): package.sh builds
# tovik, tovik-cli and tovik_docs first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS tovik tovik-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# As Debian's own strip does, drop the compiler's version notes (.comment):
# they are of no use in an installed program.
find_program(TOVIK_OBJCOPY NAMES objcopy)
if(TOVIK_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program tovik tovik-cli)
        execute_process(COMMAND \"${TOVIK_OBJCOPY}\" --remove-section=.comment
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

set(data ${CMAKE_SOURCE_DIR}/data)
install(FILES ${data}/tovik.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data}/icons/tovik.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${data}/icons/tovik-48.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME tovik.png)
install(FILES ${data}/org.tovik.tovik.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Man pages and the changelog are installed compressed, without time stamps,
# as Debian wants them.
set(docs_dir ${CMAKE_BINARY_DIR}/docs)
set(compressed_docs "")
foreach(page tovik tovik-cli)
  configure_file(${data}/man/${page}.1.in ${docs_dir}/${page}.1 @ONLY)
  list(APPEND compressed_docs ${docs_dir}/${page}.1.gz)
  add_custom_command(OUTPUT ${docs_dir}/${page}.1.gz
    COMMAND sh -c [[gzip -9nc "$1" > "$2"]] gzip ${docs_dir}/${page}.1 ${docs_dir}/${page}.1.gz
    DEPENDS ${docs_dir}/${page}.1 VERBATIM)
endforeach()
add_custom_command(OUTPUT ${docs_dir}/changelog.gz
  COMMAND sh -c [[gzip -9nc "$1" > "$2"]] gzip ${data}/debian/changelog ${docs_dir}/changelog.gz
  DEPENDS ${data}/debian/changelog VERBATIM)
list(APPEND compressed_docs ${docs_dir}/changelog.gz)
add_custom_target(tovik_docs ALL DEPENDS ${compressed_docs})

install(FILES ${docs_dir}/tovik.1.gz ${docs_dir}/tovik-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${data}/tovik.ini.example ${data}/debian/copyright
              ${docs_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovik)
set(CPACK_PACKAGE_VENDOR "tovik maintainers")
set(CPACK_PACKAGE_CONTACT "tovik maintainers <maintainers@users.noreply.c-seed-715d96ee.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "POP3 mail checker with Japanese windows")
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tovik checks and collects mail from up to five POP3 accounts, over plain
POP3, POP3S or STARTTLS with certificate checks. It shows how many messages
wait on the server, retrieves them (pipelined when the server allows it)
and lists their subjects, decoded from ISO-2022-JP, UTF-8 and the other
charsets of today's mail; attachments are saved to a folder of their own,
and retrieved messages may be deleted on the server. Accounts are set up in
a dialog, with passwords kept in the desktop keyring. An optional background
check reports new mail through the desktop's notifications and the tray,
and tovik can start at login. The windows are in Japanese.

The command tovik-cli checks, fetches and reports new mail from a terminal
with distinct exit statuses for scripts, and decodes header lines as a
filter.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Finds the user's download directory (else ~/Downloads is used).
# xdg-open starts the browser for tovik-cli auth.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
