# The Debian package: `cmake --build build --target package` (or `cpack` in
# the build folder) writes build/postlark_<version>_<arch>.deb from the
# install rules, under the prefix /usr whatever CMAKE_INSTALL_PREFIX says.
# The programs find their help pages from where they are (share/postlark/help/
# beside bin/) and carry their own texts inside, so the same files work under
# /usr and under /usr/local.

set(POSTLARK_PACKAGE_MAINTAINER "Postlark developers <postlark@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# The package's changelog (Debian's format; the package is native, so it is
# share/doc/postlark/changelog.gz). Its newest entry must name the version
# being built: a package whose changelog stops at an older version is wrong
# about itself.
find_program(POSTLARK_GZIP gzip REQUIRED)
set(changelog ${CMAKE_CURRENT_LIST_DIR}/changelog)
file(STRINGS ${changelog} changelog_head LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
if(NOT changelog_head MATCHES "^postlark \\(${version_pattern}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\"; "
                      "add an entry for version ${PROJECT_VERSION} on top")
endif()
set(changelog_packed ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_packed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${POSTLARK_GZIP} -9n -c ${changelog} > ${changelog_packed}
  DEPENDS ${changelog}
  COMMENT "Compressing the package changelog")
add_custom_target(package_changelog ALL DEPENDS ${changelog_packed})
# Not CMAKE_INSTALL_DOCDIR: that folder is named after the project, Postlark,
# and Debian's is named after the package.
install(FILES ${changelog_packed} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/postlark)

# What lintian need not report about this package, and why.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME postlark)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME postlark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Postlark)
set(CPACK_PACKAGE_CONTACT "${POSTLARK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# postlark_<version>_<arch>.deb, the name dpkg-deb and apt expect.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The long description as it stands in the control file: lines of at most
# 80 columns (CPack indents them by one), an empty line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "new-mail notifier for IMAP and POP3 mailboxes")
if(POSTLARK_GUI)
  set(CPACK_PACKAGE_DESCRIPTION
"Postlark watches one or more IMAP or POP3 mailboxes from the notification
area (system tray), at an interval, when asked, or at once where an IMAP
server announces new mail (IDLE), and tells when new mail has arrived: who
sent it and what it is about, in a window and as a desktop notification.
It can delete messages on the server, play a sound, keep its icon blinking
until the mail program is started, and start a download when a new
message's subject carries a download command. Connections can be secured
with TLS or STARTTLS; passwords are stored only in encrypted form.

On desktops without a notification area it shows a status window instead.
One instance runs per session: starting it again shows the running one.

The package holds the tray program (postlark) and a console checker for
machines without a desktop and for scripts (postlark-check), with English
and Simplified Chinese texts.")
else()
  set(CPACK_PACKAGE_DESCRIPTION
"Postlark watches one or more IMAP or POP3 mailboxes and tells when new mail has
arrived: who sent it and what it is about. This build holds only its
console checker (postlark-check), for machines without a desktop and for
scripts.")
endif()

# The Depends field comes from the libraries the programs link
# (dpkg-shlibdeps: Qt, OpenSSL, SQLite, libcurl, libcanberra, libsecret, ...). What is
# only loaded or started at run time is named here: xdg-open opens the help
# page and files, gio (libglib2.0-bin) starts a mail program given by its
# desktop entry id, qt6-translations-l10n holds Qt's own texts (standard buttons,
# file chooser) in Chinese, the sound theme holds the desktop's new-mail sound.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(POSTLARK_GUI)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libglib2.0-bin, qt6-translations-l10n, sound-theme-freedesktop")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland, libcanberra-pulse")
endif()

# The RelWithDebInfo build keeps its debug information in the build tree;
# the package gets the programs without it.
set(CPACK_STRIP_FILES ON)
# Folders and control files as Debian wants them, whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
