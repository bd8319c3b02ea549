# Installing the shell as a desktop application, and its Debian package.
#
# `cmake --install` lays out the shell the way a Linux desktop finds it: the program under bin, its desktop
# entry (the application menu's launcher), its icon in the hicolor theme in every size of the icon set, its
# AppStream metadata (the software centre's entry), its manual page, and the Debian copyright and changelog
# files. CPack's
# DEB generator makes the package `orvendale-music` from exactly these rules.
include(GNUInstallDirs)

# Names that have to agree across the installed files: the desktop entry's file name is what the launcher
# entry, the media player's DesktopEntry and the notifications' desktop-entry hint name (the desktop matches
# them to the entry's file name; src/platform/desktop_identity.h), the icon name is what the entry's Icon
# key and the engine's sound streams name, and the AppStream id is the application identifier of the
# compiled-in configuration. All three are the one reverse-DNS id.
set(ORV_DESKTOP_ID com.orvendale.music)
set(ORV_ICON_NAME com.orvendale.music)
set(ORV_APPSTREAM_ID com.orvendale.music)
# The release the package describes; its date goes into the AppStream releases and the Debian changelog.
set(ORV_RELEASE_DATE 2026-12-16)
set(ORV_RELEASE_DATE_RFC2822 "Wed, 16 Dec 2026 00:00:00 +0000")
set(ORV_PACKAGE_MAINTAINER "Orvendale <desktop@orvendale.com>")

set(ORV_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORV_PACKAGING_BINARY_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${ORV_PACKAGING_BINARY_DIR}/icons)
# Folders made by the install get the modes Debian expects (0755), whatever the umask was.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The AppStream file and the changelog carry the project's version.
configure_file(${ORV_PACKAGING_DIR}/${ORV_APPSTREAM_ID}.metainfo.xml.in
  ${ORV_PACKAGING_BINARY_DIR}/${ORV_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${ORV_PACKAGING_DIR}/changelog.in ${ORV_PACKAGING_BINARY_DIR}/changelog @ONLY)
configure_file(${ORV_PACKAGING_DIR}/orvendale-music.1.in ${ORV_PACKAGING_BINARY_DIR}/orvendale-music.1 @ONLY)
# Debian wants the changelog and manual pages compressed at the highest level and without a time stamp
# (gzip -n).
foreach(document changelog orvendale-music.1)
  add_custom_command(OUTPUT ${ORV_PACKAGING_BINARY_DIR}/${document}.gz
    COMMAND gzip -9 -n -f -k ${ORV_PACKAGING_BINARY_DIR}/${document}
    DEPENDS ${ORV_PACKAGING_BINARY_DIR}/${document}
    COMMENT "Compressing ${document}" VERBATIM)
endforeach()

# The icon sizes the icon set has: every image of icons/icon.ico (read from its directory here, so a
# re-made icon set with other sizes installs those), plus icons/icon.png at its own size.
set(ORV_ICON_ICO ${CMAKE_SOURCE_DIR}/icons/icon.ico)
set(ORV_ICON_PNG ${CMAKE_SOURCE_DIR}/icons/icon.png)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORV_ICON_ICO} ${ORV_ICON_PNG})
file(READ ${ORV_ICON_ICO} ico_header LIMIT 6 HEX)
# The image count: bytes 4 and 5, little-endian.
string(SUBSTRING "${ico_header}" 8 2 ico_count_low)
string(SUBSTRING "${ico_header}" 10 2 ico_count_high)
math(EXPR ico_count "0x${ico_count_high}${ico_count_low}")
if(ico_count EQUAL 0)
  message(FATAL_ERROR "${ORV_ICON_ICO} holds no images")
endif()
set(ORV_ICON_SIZES)
foreach(index RANGE 1 ${ico_count})
  math(EXPR entry "6 + 16 * (${index} - 1)")
  file(READ ${ORV_ICON_ICO} width_hex OFFSET ${entry} LIMIT 1 HEX)
  math(EXPR width "0x${width_hex}")
  if(width EQUAL 0)
    set(width 256)
  endif()
  list(APPEND ORV_ICON_SIZES ${width})
endforeach()
file(READ ${ORV_ICON_PNG} png_width_hex OFFSET 16 LIMIT 4 HEX)
math(EXPR ORV_ICON_PNG_SIZE "0x${png_width_hex}")

add_executable(ico_images ${ORV_PACKAGING_DIR}/ico_images.cpp)
set(ico_outputs)
foreach(size IN LISTS ORV_ICON_SIZES)
  list(APPEND ico_outputs ${ORV_PACKAGING_BINARY_DIR}/icons/${size}x${size}.png)
endforeach()
add_custom_command(OUTPUT ${ico_outputs}
  COMMAND ico_images ${ORV_ICON_ICO} ${ORV_PACKAGING_BINARY_DIR}/icons
  DEPENDS ico_images ${ORV_ICON_ICO}
  COMMENT "Writing the icon set's sizes as separate images" VERBATIM)
add_custom_target(orv_install_files ALL DEPENDS ${ico_outputs} ${ORV_PACKAGING_BINARY_DIR}/changelog.gz
  ${ORV_PACKAGING_BINARY_DIR}/orvendale-music.1.gz)

# The program.
install(TARGETS orvendale-music RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed program is a packaged one: its package-kind marker says DEB, so that pages asking for the
# bundle type get "deb". The build tree's program keeps its own marker; only the installed copy changes.
install(CODE "
  set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvendale-music\")
  execute_process(COMMAND \"$<TARGET_FILE:set_bundle_type>\" \"\${installed}\" DEB
    RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"could not record the package kind in \${installed}\")
  endif()
")

# The desktop entry, the icons and the AppStream metadata.
install(FILES ${ORV_PACKAGING_DIR}/${ORV_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS ORV_ICON_SIZES)
  install(FILES ${ORV_PACKAGING_BINARY_DIR}/icons/${size}x${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${ORV_ICON_NAME}.png)
endforeach()
if(NOT ORV_ICON_PNG_SIZE IN_LIST ORV_ICON_SIZES)
  install(FILES ${ORV_ICON_PNG}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${ORV_ICON_PNG_SIZE}x${ORV_ICON_PNG_SIZE}/apps
    RENAME ${ORV_ICON_NAME}.png)
endif()
install(FILES ${ORV_PACKAGING_BINARY_DIR}/${ORV_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, and Debian's copyright and changelog files.
install(FILES ${ORV_PACKAGING_BINARY_DIR}/orvendale-music.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ORV_PACKAGING_DIR}/copyright ${ORV_PACKAGING_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvendale-music)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvendale-music)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvendale)
set(CPACK_PACKAGE_CONTACT "${ORV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Orvendale Music service")
# CPack puts the summary first and indents the lines below it as Debian's control format wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Orvendale Music brings the Orvendale Music service to the Linux desktop:
one window with the service's pages, started from the application menu,
with the application's own icon and menus.
.
The pages are shown by Debian's Chromium web engine, which the shell starts
and drives itself; the engine's data lives in the user's data folder.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://music.orvendale.com/)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORV_PACKAGE_MAINTAINER}")
# The libraries the program links come from dpkg-shlibdeps (GTK 3 among them); the web engine is a program
# the shell starts, which no library lookup finds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS chromium)
# Debian ships programs stripped.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# `cpack` from the build folder leaves the package in packages/ there (`cpack -B` puts it elsewhere).
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
